/*
 * Exercises LocalMachPort, a named message port over a local socket in the user's runtime folder.
 * A listener made under a name answers each message through its action, and a sender made under
 * the same name uses send or sendWithoutReply. Sends block, so the helpers run them on a worker
 * thread while the main thread pumps the event loop the listener lives on. The tests cover socket
 * permissions, deep runtime folders, PlatformError failures with code 1, second and stale
 * listeners, hand-made malformed frames, request identifiers, and a listener in another process.
 */
#include "Forgekit/Util/LocalMachPort.h"
#include "Forgekit/Util/LocalSocketAddress.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QtEndian>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace forgekit;

namespace {

/// Runs `work` on another thread while the main loop (where the listener lives) keeps turning.
template <class F>
auto offMainThread(F work) -> decltype(work()) {
    // std::launch::async forces a real thread; a deferred launch would run work only inside get,
    // on the main thread, where it would block the listener it waits for.
    auto future = std::async(std::launch::async, std::move(work));
    // Polling with a zero wait keeps the main loop turning for up to 20 seconds; get then returns
    // the result or rethrows what work threw.
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    return future.get();
}

// Turns the PlatformError a failed send throws into a value, with nullopt meaning the send
// succeeded; the last argument is the receive time-out.
std::optional<PlatformError> sendFailure(const std::shared_ptr<LocalMachPort>& port, const QByteArray& data,
                                         double receiveTimeout = 2) {
    try {
        port->send(data, 2, receiveTimeout);
    } catch (const PlatformError& error) {
        return error;
    }
    return std::nullopt;
}

QString uniqueName() {
    // The process id and the counter keep names apart between tests and between test processes
    // running at once.
    static int counter = 0;
    return QStringLiteral("com.quietforge.test.port.") + QString::number(QCoreApplication::applicationPid()) +
           QLatin1Char('.') + QString::number(++counter);
}

// Builds a frame by hand: 4 magic bytes, 1 flag byte, a big-endian 32-bit identifier and a
// big-endian 32-bit length, so the header is 13 bytes, followed by the payload.
QByteArray rawRequest(const QByteArray& magic, quint8 flags, qint32 identifier, quint32 length,
                      const QByteArray& payload) {
    char numbers[8];
    qToBigEndian<qint32>(identifier, numbers);
    qToBigEndian<quint32>(length, numbers + 4);
    return magic + QByteArray(1, static_cast<char>(flags)) + QByteArray(numbers, 8) + payload;
}

} // namespace

TEST(LocalMachPort, AnswersThroughTheAction) {
    const QString name = uniqueName();
    auto listener = LocalMachPort::create(name);
    std::vector<std::optional<QByteArray>> received;
    // The action gets nullopt for a message sent without data; returning nullopt sends a reply the
    // sender sees as nullopt.
    listener->listen([&](const std::optional<QByteArray>& data) -> std::optional<QByteArray> {
        received.push_back(data);
        if (data == QByteArrayLiteral("silence"))
            return std::nullopt;
        return data ? QByteArrayLiteral("echo:") + *data : QByteArrayLiteral("nothing");
    });
    ASSERT_TRUE(listener->isListening());
    // Only the user may reach the socket.
    EXPECT_EQ(QFileInfo(LocalMachPort::socketPath(name)).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                   QFileDevice::WriteOther),
              QFileDevice::Permissions());

    auto sender = LocalMachPort::create(name);
    EXPECT_EQ(offMainThread([&] { return sender->send(QByteArrayLiteral("ping"), 2, 2); }),
              QByteArrayLiteral("echo:ping"));
    // A message sent as nullopt reaches the action as nullopt ("nothing"), unlike an empty byte
    // array, which arrives as empty ("echo:").
    EXPECT_EQ(offMainThread([&] { return sender->send(std::nullopt, 2, 2); }), QByteArrayLiteral("nothing"));
    EXPECT_EQ(offMainThread([&] { return sender->send(QByteArray(), 2, 2); }), QByteArrayLiteral("echo:"));
    EXPECT_EQ(offMainThread([&] { return sender->send(QByteArrayLiteral("silence"), 2, 2); }), std::nullopt);
    // A 3 MB payload, sent with longer time-outs, checks that large messages arrive whole.
    const QByteArray large(3 * 1024 * 1024, 'x');
    EXPECT_EQ(offMainThread([&] { return sender->send(large, 5, 5); }), QByteArrayLiteral("echo:") + large);

    offMainThread([&] {
        sender->sendWithoutReply(QByteArrayLiteral("one-way"), 2, 2);
        return 0;
    });
    // The one-way send gives no reply, so the test waits for the action's sixth call instead.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return received.size() == 6; }));
    EXPECT_EQ(received.back(), QByteArrayLiteral("one-way"));
    EXPECT_EQ(received.at(1), std::nullopt);
    EXPECT_EQ(received.at(2), QByteArray());

    // The message's content stays out of the log.
    const auto logged = testsupport::logSink().matching(QStringLiteral("Sending "), LogLevel::debug);
    for (const LogEntry& entry : logged)
        EXPECT_FALSE(entry.text().contains(QStringLiteral("ping")));
}

TEST(LocalMachPort, WorksInARuntimeFolderDeeperThanASocketAddressHolds) {
    // A 200-character folder name makes the socket path longer than sun_path in sockaddr_un holds,
    // yet the port must still listen and connect.
    const QString folder = testsupport::testRoot() + QLatin1Char('/') + QString(200, QLatin1Char('r'));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    testsupport::EnvironmentOverride runtime("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    const QString name = uniqueName();
    // socketPath puts the socket directly in XDG_RUNTIME_DIR.
    ASSERT_EQ(QFileInfo(LocalMachPort::socketPath(name)).absolutePath(), folder);

    auto listener = LocalMachPort::create(name);
    listener->listen([](const std::optional<QByteArray>& data) { return data; });
    ASSERT_TRUE(listener->isListening());
    EXPECT_TRUE(QFileInfo(LocalMachPort::socketPath(name)).exists());
    auto sender = LocalMachPort::create(name);
    EXPECT_EQ(offMainThread([&] { return sender->send(QByteArrayLiteral("deep"), 2, 2); }),
              QByteArrayLiteral("deep"));
}

TEST(LocalMachPort, FailuresRaiseErrorsWithCodeOne) {
    const QString name = uniqueName();
    auto sender = LocalMachPort::create(name);
    // Nobody listens under this name yet, so the send fails; the error names the port, and exactly
    // one fault entry is logged.
    const auto nobody = offMainThread([&] { return sendFailure(sender, QByteArrayLiteral("ping")); });
    ASSERT_TRUE(nobody.has_value());
    EXPECT_EQ(nobody->code(), 1);
    EXPECT_EQ(nobody->domain(), QStringLiteral("Could not create port ") + name);
    EXPECT_EQ(
        testsupport::logSink().matching(QStringLiteral("Could not create port "), LogLevel::fault).size(),
        1u);

    // A listener that takes too long: the receive time-out.
    auto listener = LocalMachPort::create(name);
    listener->listen([](const std::optional<QByteArray>& data) {
        // Sleeping 300 ms outlasts the 0.05 s receive time-out below, giving error -2.
        QThread::msleep(300);
        return data;
    });
    const auto slow = offMainThread([&] { return sendFailure(sender, QByteArrayLiteral("ping"), 0.05); });
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(slow->code(), 1);
    EXPECT_EQ(slow->domain(),
              QStringLiteral("Could not send data to port ") + name + QStringLiteral(" (error: -2)"));

    // A message beyond the limit is refused before anything is sent.
    const auto tooLarge = offMainThread(
        [&] { return sendFailure(sender, QByteArray(LocalMachPort::maximumMessageSize + 1, 'x')); });
    ASSERT_TRUE(tooLarge.has_value());
    // The same -4 code also marks the reply under a wrong identifier below.
    EXPECT_TRUE(tooLarge->domain().endsWith(QStringLiteral("(error: -4)")));
}

TEST(LocalMachPort, ASecondListenerOnTheNameGetsNoPort) {
    const QString name = uniqueName();
    auto first = LocalMachPort::create(name);
    // The first listener holds the socket and the second finds it in use; a send through the
    // second still reaches the first's action, because sending goes by name.
    first->listen([](const std::optional<QByteArray>&) { return QByteArrayLiteral("first"); });
    auto second = LocalMachPort::create(name);
    second->listen([](const std::optional<QByteArray>&) { return QByteArrayLiteral("second"); });
    EXPECT_TRUE(first->isListening());
    EXPECT_FALSE(second->isListening());
    EXPECT_EQ(offMainThread([&] { return second->send(std::nullopt, 2, 2); }), QByteArrayLiteral("first"));

    // A socket left over by a listener that died is taken over.
    const QString stale = uniqueName();
    // A socket file that is bound and then closed without listening stands for one left by a dead
    // listener; a new listener must replace it instead of failing like the second above.
    const LocalSocketAddress staleAddress(LocalMachPort::socketPath(stale));
    const QByteArray stalePath = QFile::encodeName(staleAddress.path());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The value-initialised address keeps the copied path zero-terminated.
    std::memcpy(address.sun_path, stalePath.constData(), static_cast<std::size_t>(stalePath.size()));
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(descriptor);
    auto revived = LocalMachPort::create(stale);
    revived->listen([](const std::optional<QByteArray>&) { return QByteArrayLiteral("revived"); });
    EXPECT_TRUE(revived->isListening());
    EXPECT_EQ(offMainThread([&] { return revived->send(std::nullopt, 2, 2); }), QByteArrayLiteral("revived"));
}

TEST(LocalMachPort, MalformedFramesEndTheConnectionWithoutAnAnswer) {
    const QString name = uniqueName();
    auto listener = LocalMachPort::create(name);
    int calls = 0;
    listener->listen([&](const std::optional<QByteArray>& data) {
        ++calls;
        return data;
    });

    // Each frame breaks a rule of the listener's framing, from bytes that are not a frame at all
    // to a reply magic sent where requests go.
    const std::vector<QByteArray> hostile{
        QByteArrayLiteral("GET / HTTP/1.1\r\n\r\n"),
        rawRequest("FKMQ", 0x3, 7, 0xFFFFFFFFu, QByteArray()),     // claims 4 GiB
        rawRequest("FKMQ", 0x80, 7, 0, QByteArray()),              // unknown flag
        rawRequest("FKMQ", 0x2, 7, 5, QByteArrayLiteral("abcde")), // length without data
        rawRequest("FKMR", 0x3, 7, 1, QByteArrayLiteral("a")),     // a reply where a request belongs
    };
    const LocalSocketAddress address(LocalMachPort::socketPath(name));
    for (const QByteArray& bytes : hostile) {
        QLocalSocket socket;
        socket.connectToServer(address.path());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.flush();
        // waitForReadyRead(1) lets the socket notice the close; the listener must drop the
        // connection without writing anything.
        EXPECT_TRUE(testsupport::pumpUntil([&] {
            socket.waitForReadyRead(1);
            return socket.state() == QLocalSocket::UnconnectedState;
        }));
        EXPECT_EQ(socket.readAll(), QByteArray());
    }
    // None of the malformed frames reached the action.
    EXPECT_EQ(calls, 0);

    // Well-formed messages are still answered.
    auto sender = LocalMachPort::create(name);
    EXPECT_EQ(offMainThread([&] { return sender->send(QByteArrayLiteral("fine"), 2, 2); }),
              QByteArrayLiteral("fine"));
    EXPECT_EQ(calls, 1);
}

TEST(LocalMachPort, SendsFramedRequestsWithIdentifiersInRange) {
    // A listener of our own that answers each request with a reply frame under the given identifier.
    const QString name = uniqueName();
    const LocalSocketAddress address(LocalMachPort::socketPath(name));
    // A plain QLocalServer stands in for the listener, so the test reads the raw frames and
    // chooses each reply's identifier.
    QLocalServer server;
    ASSERT_TRUE(server.listen(address.path()));
    std::vector<qint32> identifiers;
    bool wrongIdentifier = false;
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&] {
        QLocalSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [&, socket] {
            // The requests here are sent without data, so the 13-byte header is all that is read.
            if (socket->bytesAvailable() < 13)
                return;
            const QByteArray header = socket->read(13);
            ASSERT_EQ(header.left(4), QByteArrayLiteral("FKMQ"));
            // Offset 5 skips the 4 magic bytes and the flag byte.
            const qint32 identifier = qFromBigEndian<qint32>(header.constData() + 5);
            identifiers.push_back(identifier);
            // Replies with flag 0x1 and "ok" as data; once wrongIdentifier is set, the reply
            // carries the next identifier, which the sender must not accept.
            socket->write(rawRequest("FKMR", 0x1, wrongIdentifier ? identifier + 1 : identifier, 2, "ok"));
        });
    });

    auto sender = LocalMachPort::create(name);
    offMainThread([&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(sender->send(std::nullopt, 2, 2), QByteArrayLiteral("ok"));
        return 0;
    });
    ASSERT_EQ(identifiers.size(), 20u);
    for (const qint32 identifier : identifiers) {
        EXPECT_GE(identifier, 1);
        // Every identifier must lie between 1 and 100000.
        EXPECT_LE(identifier, 100000);
    }

    // A reply to another message is not taken for this one's.
    wrongIdentifier = true;
    const auto mismatch = offMainThread([&] { return sendFailure(sender, QByteArrayLiteral("x")); });
    ASSERT_TRUE(mismatch.has_value());
    // A reply under the wrong identifier fails the send with error -4.
    EXPECT_TRUE(mismatch->domain().endsWith(QStringLiteral("(error: -4)")));
}

TEST(LocalMachPort, TwoProcessesExchangeMessagesUntilTheListenerQuits) {
    const QString name = uniqueName();
    QProcess child;
    // The helper inherits this test's own runtime folder, where the port lives.
    child.start(QStringLiteral(PORT_HELPER_PATH), {name});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    const auto waitForLine = [&](const QByteArray& line) {
        return testsupport::pumpUntil(
            [&] {
                // Output accumulates across reads, so a line split over two reads is still found.
                child.waitForReadyRead(10);
                output += child.readAllStandardOutput();
                return output.contains(line + '\n');
            },
            20000);
    };
    ASSERT_TRUE(waitForLine("listening")) << output.toStdString();

    auto sender = LocalMachPort::create(name);
    // These sends run on the main thread, since the listener lives in the child process and not on
    // this event loop.
    EXPECT_EQ(sender->send(QByteArrayLiteral("ping"), 2, 2), QByteArrayLiteral("ping"));
    EXPECT_EQ(sender->send(QByteArrayLiteral("quit"), 2, 2), QByteArrayLiteral("bye"));
    ASSERT_TRUE(waitForLine("invalidated")) << output.toStdString();
    // Once the helper's port is invalidated, a further send must fail.
    EXPECT_TRUE(sendFailure(sender, QByteArrayLiteral("ping")).has_value());

    child.closeWriteChannel();
    EXPECT_TRUE(child.waitForFinished(10000));
}
