/*
 * Implements a non-blocking Unix-domain stream socket on a raw descriptor, with its own read and
 * write buffers. It serves an event loop through QSocketNotifiers, and a thread without one
 * through the blocking wait calls. `connectToServer` and `setSocketDescriptor` hand the descriptor
 * to `attach`, which resets the state and, when the thread has an event dispatcher, makes a read
 * notifier and a write notifier that starts disabled. `m_written` marks how much of the front of
 * `m_writeBuffer` is already sent, and the write notifier is enabled only while bytes remain. When
 * the peer ends the stream or a send fails, what is still readable is read and the descriptor
 * closes; `disconnected` follows directly from the notifier handlers and queued otherwise.
 */
#include "Forgekit/Util/LocalSocket.h"

#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace forgekit {

namespace {

// The read buffer grows by this much before each `recv`.
constexpr qsizetype readChunk = 64 * 1024;
// What one turn of the loop reads, so that a peer that keeps writing cannot hold the loop up.
constexpr qsizetype readPerTurn = 1024 * 1024;

// An expired deadline gives 0, so `poll` returns at once; large values are clamped to the range of
// int.
int remainingMs(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, INT32_MAX));
}

bool setNonBlocking(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

LocalSocket::LocalSocket(QObject* parent)
    : QObject(parent) {}

LocalSocket::~LocalSocket() {
    closeDescriptor();
}

LocalSocket::ConnectResult LocalSocket::connectToServer(const QString& path, int timeoutMs) {
    // A missing file (ENOENT) and a file nobody accepts on (ECONNREFUSED) both count as nobody
    // listening.
    const auto fail = [this](int error) {
        m_errorString = strerrorText(error);
        return error == ENOENT || error == ECONNREFUSED ? ConnectResult::nobodyListens
                                                        : ConnectResult::failed;
    };
    if (m_descriptor.isValid())
        return fail(EISCONN);
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty())
        return fail(ENOENT);
    // `sun_path` must keep room for the terminating zero that `address{}` supplies; with a
    // 108-byte `sun_path`, a 107-byte name fits and a 108-byte one is refused.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return fail(ENAMETOOLONG);
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));

    // A connect blocks only while the listener's queue is full, and for no longer than the send time-out.
    const bool wait = timeoutMs > 0;
    // With a time-out, the socket stays blocking, and SO_SNDTIMEO bounds the connect. Without one,
    // a connect to a full queue fails at once.
    UniqueFd descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0));
    if (!descriptor.isValid())
        return fail(errno);
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (;;) {
        if (wait) {
            // At least 1 ms, because a zero timeval means no limit at all. For example, 1500 ms
            // left gives {1, 500000}.
            const int left = std::max(remainingMs(deadline), 1);
            const timeval limit{left / 1000, (left % 1000) * 1000};
            ::setsockopt(descriptor.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        }
        if (::connect(descriptor.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int error = errno;
        // A signal came in while waiting for room; the socket is still unconnected.
        if (error == EINTR && !deadline.hasExpired())
            continue;
        return fail(error);
    }
    if (wait) {
        // Clears the limit and switches to non-blocking mode, since the socket's later sends and
        // receives use non-blocking calls.
        const timeval none{};
        ::setsockopt(descriptor.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
        if (!setNonBlocking(descriptor.get()))
            return fail(errno);
    }
    // From here on, `m_descriptor` owns the descriptor and closes it.
    attach(descriptor.release());
    return ConnectResult::connected;
}

void LocalSocket::setSocketDescriptor(int descriptor) {
    // An already attached socket or a negative descriptor is ignored; otherwise the socket takes
    // ownership.
    if (m_descriptor.isValid() || descriptor < 0)
        return;
    setNonBlocking(descriptor);
    attach(descriptor);
}

void LocalSocket::attach(int descriptor) {
    // Clears buffers and errors left from any earlier connection.
    m_descriptor.reset(descriptor);
    m_closing = false;
    m_errorString.clear();
    m_readBuffer = QByteArray();
    m_writeBuffer = QByteArray();
    m_written = 0;
    // A thread without an event loop has no use for notifiers, and Qt warns about them there.
    if (!QAbstractEventDispatcher::instance())
        return;
    // The notifiers are children of the socket and go with it.
    m_readNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LocalSocket::onReadable);
    m_writeNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    // Off until bytes are queued; a writable socket would otherwise fire it on every turn of the
    // loop.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LocalSocket::onWritable);
}

// False without a descriptor or when the credentials cannot be read. Otherwise it compares the
// peer's user with this process's real user.
bool LocalSocket::peerIsSameUser() const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (!m_descriptor.isValid() ||
        ::getsockopt(m_descriptor.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

QByteArray LocalSocket::read(qint64 maxSize) {
    // With 10 bytes buffered, `read(4)` returns the first 4 and leaves 6.
    if (maxSize >= m_readBuffer.size())
        return readAll();
    if (maxSize <= 0)
        return {};
    QByteArray front = m_readBuffer.left(maxSize);
    m_readBuffer.remove(0, maxSize);
    return front;
}

QByteArray LocalSocket::readAll() {
    return std::exchange(m_readBuffer, QByteArray());
}

// Nothing is sent here; the bytes go out on `flush`, a wait, or the write notifier. Ignored when
// closed, closing, or empty.
void LocalSocket::write(const QByteArray& data) {
    if (!m_descriptor.isValid() || m_closing || data.isEmpty())
        return;
    if (m_written == m_writeBuffer.size()) {
        m_writeBuffer = data;
    } else {
        // Drops the part already sent so that `m_written` can restart at 0. For example, 10 bytes
        // with 6 sent, plus 5 new ones, leaves 9 bytes.
        m_writeBuffer.remove(0, m_written);
        m_writeBuffer.append(data);
    }
    m_written = 0;
    updateWriteNotifier();
}

// Returns whether any bytes were taken, not whether all were. A failed send takes the peer-gone
// path.
bool LocalSocket::flush() {
    if (!m_descriptor.isValid())
        return false;
    bool tookAny = false;
    if (!sendQueued(&tookAny)) {
        closeAfterPeerLeft();
        return tookAny;
    }
    // Finishes a `disconnectFromServer` once the queue is empty.
    if (m_closing && bytesToWrite() == 0)
        closeAndAnnounceLater();
    else
        updateWriteNotifier();
    return tookAny;
}

bool LocalSocket::waitForReadyRead(int msecs) {
    const qint64 had = bytesAvailable();
    const QDeadlineTimer deadline(std::max(msecs, 0));
    while (m_descriptor.isValid()) {
        // Also watches for writability, so queued bytes keep going out while waiting for a reply.
        pollfd watched{m_descriptor.get(), static_cast<short>(POLLIN | (bytesToWrite() > 0 ? POLLOUT : 0)),
                       0};
        const int ready = ::poll(&watched, 1, remainingMs(deadline));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (watched.revents & POLLOUT))
            flush();
        if (ready > 0 && m_descriptor.isValid() &&
            (watched.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            qsizetype added = 0;
            // At the end of the stream, the socket closes and the loop stops; the result still
            // counts what arrived.
            if (!readAvailable(&added, readPerTurn))
                closeAndAnnounceLater();
        }
        // True only when the buffer grew past what it held on entry.
        if (bytesAvailable() > had)
            return true;
        if (deadline.hasExpired())
            return false;
    }
    return bytesAvailable() > had;
}

bool LocalSocket::waitForBytesWritten(int msecs) {
    const QDeadlineTimer deadline(std::max(msecs, 0));
    while (m_descriptor.isValid() && bytesToWrite() > 0) {
        if (flush())
            return true;
        if (!m_descriptor.isValid() || deadline.hasExpired())
            return false;
        // The end of the stream or an error shows as well; the next send reports it.
        pollfd watched{m_descriptor.get(), POLLOUT, 0};
        if (::poll(&watched, 1, remainingMs(deadline)) < 0 && errno != EINTR)
            return false;
    }
    // Reached when nothing was queued or the socket closed.
    return false;
}

void LocalSocket::disconnectFromServer() {
    if (!m_descriptor.isValid())
        return;
    // While closing, `write` refuses new data. The socket closes now if the queue is empty, and
    // later from `flush` or the write notifier if not.
    m_closing = true;
    flush();
}

void LocalSocket::abort() {
    // Unread and unsent data are both dropped; `closeDescriptor` clears the write buffer.
    m_readBuffer = QByteArray();
    if (m_descriptor.isValid())
        closeAndAnnounceLater();
}

bool LocalSocket::readAvailable(qsizetype* added, qsizetype limit) {
    *added = 0;
    // The limit is checked between chunks, so one call may read up to a chunk past it. With full
    // chunks, a limit of 1 MiB takes sixteen receives.
    while (*added < limit) {
        const qsizetype before = m_readBuffer.size();
        m_readBuffer.resize(before + readChunk);
        // The buffer grows by a chunk, and afterwards shrinks back to what was actually received.
        const ssize_t got = ::recv(m_descriptor.get(), m_readBuffer.data() + before, readChunk, MSG_DONTWAIT);
        m_readBuffer.resize(before + std::max<qsizetype>(got, 0));
        if (got > 0) {
            *added += got;
            continue;
        }
        // Returns true while the stream is open, both on would-block and when the limit is
        // reached.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // The peer ended the stream, or it broke.
        return false;
    }
    return true;
}

bool LocalSocket::sendQueued(bool* tookAny) {
    while (bytesToWrite() > 0) {
        const ssize_t sent = ::send(m_descriptor.get(), m_writeBuffer.constData() + m_written,
                                    static_cast<std::size_t>(bytesToWrite()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            m_written += sent;
            *tookAny = true;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false;
    }
    // Releases the buffer's memory once everything is sent.
    if (bytesToWrite() == 0) {
        m_writeBuffer = QByteArray();
        m_written = 0;
    }
    return true;
}

void LocalSocket::updateWriteNotifier() {
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(m_descriptor.isValid() && bytesToWrite() > 0);
}

void LocalSocket::closeDescriptor() {
    if (!m_descriptor.isValid())
        return;
    // Perhaps inside the notifier's own signal: it goes on a later turn of the loop.
    for (QSocketNotifier** notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    // `m_readBuffer` is kept, so bytes already read stay readable after the close.
    m_descriptor.reset();
    m_closing = false;
    m_writeBuffer = QByteArray();
    m_written = 0;
}

void LocalSocket::closeAfterPeerLeft() {
    // What the peer sent before it went stays readable.
    qsizetype added = 0;
    readAvailable(&added, std::numeric_limits<qsizetype>::max());
    closeAndAnnounceLater();
}

void LocalSocket::closeAndAnnounceLater() {
    // No notifiers means no event loop to deliver a queued signal. This must be checked before
    // `closeDescriptor` clears them.
    const bool hasLoop = m_readNotifier != nullptr;
    closeDescriptor();
    // Queued, so receivers see `disconnected` only after the current call returns, for example
    // after `abort` inside a readyRead handler.
    if (hasLoop)
        QMetaObject::invokeMethod(
            this, [this] { emit disconnected(); }, Qt::QueuedConnection);
}

void LocalSocket::onReadable() {
    const QPointer<LocalSocket> self(this);
    qsizetype added = 0;
    const bool open = readAvailable(&added, readPerTurn);
    if (added > 0) {
        emit readyRead();
        // The receiver may have closed or deleted the socket.
        if (!self || !m_descriptor.isValid())
            return;
    }
    // The peer ended the stream or it broke; the socket closes only after the final bytes were
    // announced.
    if (!open) {
        closeDescriptor();
        emit disconnected();
    }
}

void LocalSocket::onWritable() {
    const QPointer<LocalSocket> self(this);
    bool tookAny = false;
    if (sendQueued(&tookAny)) {
        // Completes a pending `disconnectFromServer`.
        if (m_closing && bytesToWrite() == 0) {
            closeDescriptor();
            emit disconnected();
        } else {
            updateWriteNotifier();
        }
        return;
    }
    // The peer has gone: what it sent before is read, announced, and the socket closes.
    qsizetype added = 0;
    readAvailable(&added, std::numeric_limits<qsizetype>::max());
    if (added > 0) {
        emit readyRead();
        if (!self || !m_descriptor.isValid())
            return;
    }
    closeDescriptor();
    emit disconnected();
}

} // namespace forgekit
