/*
 * Carries byte messages between processes of one user over a local socket whose path is derived
 * from the port's name. The listening side makes a LocalListener, refuses connections from other
 * users and hands each accepted socket to `serve`. `serve` cuts request frames from a buffer kept
 * for that connection and writes a reply frame for each request that asks for one. The sending
 * side opens a new connection per message in `deliver`, writes one request frame under the send
 * deadline and, when a reply is wanted, reads one reply frame whose identifier must match.
 * `m_createMutex` guards `m_port` and `m_action`, which `listen` sets and the serving lambda and
 * `invalidate` read; ListeningPorts keeps listening ports alive, and `aboutToQuit` closes the
 * listener on its own thread.
 */
#include "Forgekit/Util/LocalMachPort.h"

#include "Forgekit/Extensions/Sha1.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/LocalListener.h"
#include "Forgekit/Util/LocalSocket.h"
#include "Forgekit/Util/LocalSocketAddress.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>
#include <QtEndian>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace forgekit {

namespace {

// A frame: four bytes of magic, one byte of flags, the message identifier and the payload's length (both
// 32-bit big-endian), then the payload. Requests and replies have different magic so that neither can be
// taken for the other.
constexpr char requestMagic[4] = {'F', 'K', 'M', 'Q'};
constexpr char replyMagic[4] = {'F', 'K', 'M', 'R'};
// Thirteen bytes: four of magic, one of flags, four of identifier and four of length.
constexpr qsizetype headerSize = 13;
// Lets a frame tell an empty payload from none at all, since a length of 0 stands for both.
constexpr quint8 hasDataFlag = 0x1;
constexpr quint8 wantsReplyFlag = 0x2;

struct Frame {
    quint8 flags = 0;
    qint32 identifier = 0;
    std::optional<QByteArray> payload;
};

// The data flag follows from `payload` itself, so callers pass only `wantsReplyFlag` or 0. For
// example, identifier 7 with payload "ab" and a wanted reply gives the magic, 0x03, 00 00 00 07,
// 00 00 00 02, then 'a' 'b': 15 bytes.
QByteArray encodeFrame(const char (&magic)[4], quint8 flags, qint32 identifier,
                       const std::optional<QByteArray>& payload) {
    QByteArray frame(magic, 4);
    frame.append(static_cast<char>(flags | (payload ? hasDataFlag : 0)));
    char numbers[8];
    qToBigEndian<qint32>(identifier, numbers);
    qToBigEndian<quint32>(payload ? static_cast<quint32>(payload->size()) : 0u, numbers + 4);
    frame.append(numbers, 8);
    if (payload)
        frame.append(*payload);
    return frame;
}

enum class ParseResult { incomplete, complete, malformed };

/// Takes one frame from the front of `buffer` when it holds a whole one.
ParseResult takeFrame(QByteArray& buffer, const char (&magic)[4], quint8 allowedFlags, Frame& frame) {
    // The magic is compared on whatever prefix has arrived, so a wrong first byte is refused
    // without waiting for a whole header; an empty buffer compares zero bytes and comes out as
    // incomplete.
    const qsizetype known = std::min<qsizetype>(buffer.size(), 4);
    if (std::memcmp(buffer.constData(), magic, static_cast<std::size_t>(known)) != 0)
        return ParseResult::malformed;
    if (buffer.size() < headerSize)
        return ParseResult::incomplete;
    const auto flags = static_cast<quint8>(buffer.at(4));
    const qint32 identifier = qFromBigEndian<qint32>(buffer.constData() + 5);
    const quint32 length = qFromBigEndian<quint32>(buffer.constData() + 9);
    // Unknown flags, a length over the limit, or a length without the data flag are refused as
    // soon as the header is in, so a claimed huge payload ends the connection instead of being
    // buffered.
    if ((flags & ~allowedFlags) != 0 || length > static_cast<quint32>(LocalMachPort::maximumMessageSize) ||
        (!(flags & hasDataFlag) && length != 0))
        return ParseResult::malformed;
    if (buffer.size() - headerSize < static_cast<qsizetype>(length))
        return ParseResult::incomplete;
    frame.flags = flags;
    frame.identifier = identifier;
    // A reused Frame must not keep the payload of an earlier one.
    frame.payload.reset();
    if (flags & hasDataFlag)
        frame.payload = buffer.mid(headerSize, static_cast<qsizetype>(length));
    // Any bytes of a following frame stay at the front for the next call.
    buffer.remove(0, headerSize + static_cast<qsizetype>(length));
    return ParseResult::complete;
}

// Zero, negative and NaN all give 0, because NaN fails `seconds > 0`. The result rounds up, so
// 0.0004 s gives 1 ms rather than 0 and 1.5 s gives 1500; anything at or past INT32_MAX ms is
// clamped.
int milliseconds(double seconds) {
    if (!(seconds > 0))
        return 0;
    return seconds * 1000 >= INT32_MAX ? INT32_MAX : static_cast<int>(std::ceil(seconds * 1000));
}

/// The ports that listen: each lives as long as the process, held here rather than by itself.
class ListeningPorts {
public:
    static void keep(std::shared_ptr<LocalMachPort> port) {
        // Made once on first use and never destroyed, so kept ports outlive static destruction at
        // exit; the mutex orders `listen` calls from different threads.
        static auto* const ports = new ListeningPorts;
        std::lock_guard lock(ports->m_mutex);
        ports->m_ports.push_back(std::move(port));
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<LocalMachPort>> m_ports;
};

// Logs the text as a fault, then throws PlatformError with code 1; callers rely on it never
// returning.
[[noreturn]] void fail(const QString& text) {
    AppLogger::fault(text, QString());
    throw PlatformError(text, 1, text);
}

/// Serves one connection: reads request frames and answers each through the port's action.
void serve(LocalSocket* socket, const LocalMachPort::Action& answer) {
    // Shared, because the handler is copied into both the readyRead and the disconnected
    // connections, and both must see the same bytes.
    auto buffer = std::make_shared<QByteArray>();
    auto handle = [socket, buffer, answer] {
        buffer->append(socket->readAll());
        // Handles every whole frame that one read brought in; a partial frame stays in the buffer
        // until more arrives.
        for (;;) {
            Frame frame;
            const ParseResult result = takeFrame(*buffer, requestMagic, hasDataFlag | wantsReplyFlag, frame);
            if (result == ParseResult::incomplete)
                return;
            // A bad frame ends the connection without an answer. The bytes after it are dropped,
            // and `abort` empties the socket's buffer, so the disconnected handler finds nothing
            // to parse.
            if (result == ParseResult::malformed) {
                buffer->clear();
                socket->abort();
                return;
            }
            // The action runs for every request, including those sent without waiting, whose reply
            // is then discarded.
            const std::optional<QByteArray> reply = answer(frame.payload);
            if ((frame.flags & wantsReplyFlag) && socket->state() == LocalSocket::ConnectedState) {
                // Dropping the connection instead of sending an oversized reply makes the sender
                // fail with `transportError`.
                if (reply && reply->size() > LocalMachPort::maximumMessageSize) {
                    socket->abort();
                    return;
                }
                // The reply echoes the request's identifier; `encodeFrame` adds the data flag when
                // there is a reply.
                socket->write(encodeFrame(replyMagic, 0, frame.identifier, reply));
                socket->flush();
            }
        }
    };
    // With the socket as context, the connection goes away when the socket is deleted.
    QObject::connect(socket, &LocalSocket::readyRead, socket, handle);
    // A message sent without waiting for a reply may still be unread when its sender has gone.
    QObject::connect(socket, &LocalSocket::disconnected, socket, [socket, handle] {
        if (socket->bytesAvailable() > 0)
            handle();
        // The socket is freed only once it has disconnected; until then it stays a child of the
        // listener.
        socket->deleteLater();
    });
    // Bytes already buffered when the handlers are connected would otherwise wait for a readyRead
    // that may never come.
    if (socket->bytesAvailable() > 0)
        handle();
}

} // namespace

// The constructor is private, so `make_shared` cannot reach it. Shared ownership is needed because
// `listen` calls `shared_from_this`.
std::shared_ptr<LocalMachPort> LocalMachPort::create(const QString& name) {
    return std::shared_ptr<LocalMachPort>(new LocalMachPort(name));
}

LocalMachPort::LocalMachPort(const QString& name)
    : m_portLocation(name) {
    // Without a QCoreApplication there is no quit signal, and a listening port stays open until
    // the process ends.
    if (auto* app = QCoreApplication::instance()) {
        // The observer belongs to the port, so destroying the port disconnects the lambda and its
        // raw `this` is never used afterwards. The direct connection runs `invalidate` on the
        // emitting thread, and `invalidate` posts the close to the listener's thread.
        m_terminationObserver = std::make_unique<QObject>();
        // The observer holds the port weakly: only listening keeps a port alive.
        QObject::connect(
            app, &QCoreApplication::aboutToQuit, m_terminationObserver.get(), [this] { invalidate(); },
            Qt::DirectConnection);
    }
}

LocalMachPort::~LocalMachPort() = default;

// `left(32)` keeps the first 32 characters of the digest.
QString LocalMachPort::socketPath(const QString& name) {
    // A digest keeps any name (slashes, dots, any length) to one short, safe file name.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/forgekit-port-") + sha1(name).left(32);
}

bool LocalMachPort::isListening() const {
    std::lock_guard lock(m_createMutex);
    return m_port && m_port->isListening();
}

void LocalMachPort::listen(Action action) {
    std::unique_lock lock(m_createMutex);
    // The action is replaced even when already listening, so a repeated `listen` only changes how
    // messages are answered.
    m_action = std::move(action);
    if (m_port)
        return;
    const QString path = socketPath(m_portLocation);
    {
        // A socket file that still answers belongs to another listener; one that does not is left over.
        const LocalSocketAddress address(path);
        LocalSocket probe;
        // The probe waits up to one second. Any result other than connected, whether nobody
        // listens or the connect failed, leads to removing the file.
        if (probe.connectToServer(address.path(), 1000) == LocalSocket::ConnectResult::connected)
            return;
        QFile::remove(address.path());
    }
    // Made without a parent on the calling thread, whose event loop then serves it.
    auto* server = new LocalListener();
    // Only the user may connect.
    if (server->listen(path, 0600).has_value()) {
        delete server;
        return;
    }
    m_port = server;
    // The lock is released first, so ListeningPorts' mutex is never taken while `m_createMutex` is
    // held.
    lock.unlock();
    ListeningPorts::keep(shared_from_this());

    // The handlers hold the port weakly and never extend its life; once it is gone, every message
    // gets an empty reply.
    std::weak_ptr<LocalMachPort> weak = weak_from_this();
    QObject::connect(server, &LocalListener::newConnection, server, [weak](LocalSocket* socket) {
        if (!socket->peerIsSameUser()) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        serve(socket, [weak](const std::optional<QByteArray>& data) -> std::optional<QByteArray> {
            const auto port = weak.lock();
            if (!port)
                return std::nullopt;
            // The action is copied under the lock so another thread can replace it meanwhile, and
            // it runs without the lock, so it may itself call `isListening` or `listen` without
            // deadlocking on the non-recursive mutex.
            Action action;
            {
                std::lock_guard guard(port->m_createMutex);
                action = port->m_action;
            }
            if (!action)
                return std::nullopt;
            // When `tryOrLogError` yields no value, the reply is empty.
            return tryOrLogError([&] { return action(data); }).value_or(std::nullopt);
        });
    });
}

void LocalMachPort::invalidate() {
    // A QPointer becomes null if the listener is deleted before the queued call runs.
    QPointer<LocalListener> server;
    {
        std::lock_guard lock(m_createMutex);
        server = m_port;
    }
    if (!server)
        return;
    // The server belongs to the thread that listens; close it there.
    QMetaObject::invokeMethod(
        server,
        [server] {
            if (!server)
                return;
            server->close();
            // `close` leaves accepted connections running, so they are aborted here. Each one's
            // queued disconnected then deletes it.
            for (auto* socket : server->findChildren<LocalSocket*>())
                socket->abort();
        },
        Qt::AutoConnection);
}

std::optional<QByteArray> LocalMachPort::send(const std::optional<QByteArray>& data, double sendTimeout,
                                              double receiveTimeout) {
    return deliver(data, sendTimeout, receiveTimeout, true);
}

void LocalMachPort::sendWithoutReply(const std::optional<QByteArray>& data, double sendTimeout,
                                     double receiveTimeout) {
    deliver(data, sendTimeout, receiveTimeout, false);
}

std::optional<QByteArray> LocalMachPort::deliver(const std::optional<QByteArray>& data, double sendTimeout,
                                                 double receiveTimeout, bool expectReply) {
    const LocalSocketAddress address(socketPath(m_portLocation));
    LocalSocket socket;
    bool connected = false;
    {
        std::lock_guard lock(m_createMutex);
        // A send time-out of 0 makes the connect non-blocking.
        connected = socket.connectToServer(address.path(), milliseconds(sendTimeout)) ==
                    LocalSocket::ConnectResult::connected;
    }
    // Any failure to connect, not only an absent listener, raises this error.
    if (!connected)
        fail(QStringLiteral("Could not create port ") + m_portLocation);

    // The message's size, never its content: messages may carry anything.
    AppLogger::debug(
        QStringLiteral("Sending ") +
            (data ? QString::number(data->size()) + QStringLiteral(" bytes") : QStringLiteral("nil")) +
            QStringLiteral(" to port ") + m_portLocation,
        QString());

    const auto failed = [this](int code) {
        fail(QStringLiteral("Could not send data to port ") + m_portLocation + QStringLiteral(" (error: ") +
             QString::number(code) + QStringLiteral(")"));
    };
    // Checked before writing; the listener would refuse such a frame as malformed anyway.
    if (data && data->size() > maximumMessageSize)
        failed(transportError);

    // From 1 to 100000; the reply must carry the same number.
    const auto identifier = static_cast<qint32>(::arc4random_uniform(100000) + 1);
    socket.write(encodeFrame(requestMagic, expectReply ? wantsReplyFlag : 0, identifier, data));
    // The deadline starts after connecting, so connecting and writing each get up to
    // `sendTimeout`.
    const QDeadlineTimer sendDeadline(milliseconds(sendTimeout));
    while (socket.bytesToWrite() > 0) {
        if (socket.state() != LocalSocket::ConnectedState)
            failed(transportError);
        // `waitForBytesWritten` returns true once any bytes are taken, so the loop goes on until
        // the queue is empty. Running out of time while still connected is a send time-out;
        // otherwise the connection broke.
        if (!socket.waitForBytesWritten(static_cast<int>(sendDeadline.remainingTime())) &&
            socket.bytesToWrite() > 0)
            failed(socket.state() == LocalSocket::ConnectedState ? sendTimeoutError : transportError);
    }
    // A socket that the peer closed drops what it could not send.
    if (socket.state() != LocalSocket::ConnectedState)
        failed(transportError);
    if (!expectReply) {
        // Everything is already written, so this closes at once.
        socket.disconnectFromServer();
        return std::nullopt;
    }

    const QDeadlineTimer receiveDeadline(milliseconds(receiveTimeout));
    QByteArray buffer;
    for (;;) {
        // Bytes that arrived during an earlier wait are parsed before waiting again.
        buffer.append(socket.readAll());
        Frame reply;
        const ParseResult result = takeFrame(buffer, replyMagic, hasDataFlag, reply);
        if (result == ParseResult::complete) {
            if (reply.identifier != identifier)
                failed(transportError);
            return reply.payload;
        }
        if (result == ParseResult::malformed)
            failed(transportError);
        // Checked after parsing, so a reply that came in together with the end of the stream is
        // still taken.
        if (socket.state() != LocalSocket::ConnectedState)
            failed(transportError);
        if (receiveDeadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(receiveDeadline.remainingTime()))) {
            // The wait can end on time while bytes have still been read; they get one more parse.
            if (socket.bytesAvailable() > 0)
                continue;
            failed(socket.state() == LocalSocket::ConnectedState ? receiveTimeoutError : transportError);
        }
    }
}

} // namespace forgekit
