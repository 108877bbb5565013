// The local socket against plain descriptors at the far end: what a peer sent before it left, writes to a
// peer that has gone, a write larger than the socket holds, waiting on a thread without an event loop, and
// connecting where nobody listens.

#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/LocalListener.h"
#include "Forgekit/Util/LocalSocket.h"

#include "Forgekit/Util/LocalSocketAddress.h"
#include "TestSupport.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using forgekit::LocalSocket;
using Connect = forgekit::LocalSocket::ConnectResult;

namespace {

// The socket under test on one end of a connected pair, a plain descriptor on the other. The socket has
// notifiers when the thread that makes the pair has an event loop.
struct ConnectedPair {
    ConnectedPair() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        socket.setSocketDescriptor(ends[0]);
        peer = ends[1];
        QObject::connect(&socket, &LocalSocket::readyRead, [this] { emitted.push_back("readyRead"); });
        QObject::connect(&socket, &LocalSocket::disconnected, [this] { emitted.push_back("disconnected"); });
    }
    ~ConnectedPair() { closePeer(); }
    ConnectedPair(const ConnectedPair&) = delete;
    ConnectedPair& operator=(const ConnectedPair&) = delete;

    void closePeer() {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }
    long disconnects() const { return std::count(emitted.begin(), emitted.end(), "disconnected"); }

    LocalSocket socket;
    int peer = -1;
    std::vector<std::string> emitted;
};

QByteArray numberedBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    return bytes;
}

// Writes all of `bytes` to `fd`, blocking, then closes it.
void writeAllAndClose(int fd, const QByteArray& bytes) {
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t done = ::write(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent));
        if (done <= 0)
            break;
        sent += done;
    }
    ::close(fd);
}

// What arrives on `fd` up to its end.
QByteArray readToEnd(int fd) {
    QByteArray received;
    char chunk[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        received.append(chunk, got);
    return received;
}

// Counts SIGPIPE while it lives, in place of its default action, which would end the test program.
class SigpipeCount {
public:
    SigpipeCount() {
        count() = 0;
        struct sigaction action {};
        action.sa_handler = [](int) {
            ++count();
        };
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, &m_previous);
    }
    ~SigpipeCount() { ::sigaction(SIGPIPE, &m_previous, nullptr); }
    SigpipeCount(const SigpipeCount&) = delete;
    SigpipeCount& operator=(const SigpipeCount&) = delete;

    static std::atomic<int>& count() {
        static std::atomic<int> raised{0};
        return raised;
    }

private:
    struct sigaction m_previous {};
};

// Collects Qt's warnings, from any thread, while it lives.
class QtMessagesSeen {
public:
    QtMessagesSeen() {
        messages().clear();
        m_previous = qInstallMessageHandler(&QtMessagesSeen::record);
    }
    ~QtMessagesSeen() { qInstallMessageHandler(m_previous); }
    QtMessagesSeen(const QtMessagesSeen&) = delete;
    QtMessagesSeen& operator=(const QtMessagesSeen&) = delete;

    static QStringList all() {
        std::lock_guard lock(mutex());
        return messages();
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        std::lock_guard lock(mutex());
        messages().append(message);
    }
    static std::mutex& mutex() {
        static std::mutex guard;
        return guard;
    }
    static QStringList& messages() {
        static QStringList seen;
        return seen;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// More than one turn of the loop reads, then the end: every byte stays readable after `disconnected`, which
// comes last and once; the wait functions see the same bytes on a thread without an event loop.
TEST(LocalSocket, WhatThePeerSentBeforeItLeftStaysReadable) {
    const QByteArray sent = numberedBytes(3 * 1024 * 1024 + 5);
    {
        SCOPED_TRACE("on the event loop");
        ConnectedPair pair;
        std::thread peer(writeAllAndClose, std::exchange(pair.peer, -1), sent);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return pair.disconnects() > 0; }, 10000));
        peer.join();
        EXPECT_EQ(pair.socket.state(), LocalSocket::UnconnectedState);
        EXPECT_EQ(pair.emitted.back(), "disconnected");
        EXPECT_EQ(pair.disconnects(), 1);
        EXPECT_EQ(pair.socket.bytesAvailable(), sent.size());
        EXPECT_TRUE(pair.socket.readAll() == sent);
    }
    {
        SCOPED_TRACE("waiting, without an event loop");
        std::thread blocking([&] {
            ConnectedPair pair;
            std::thread peer(writeAllAndClose, std::exchange(pair.peer, -1), sent);
            while (pair.socket.waitForReadyRead(5000)) {
            }
            peer.join();
            EXPECT_EQ(pair.socket.state(), LocalSocket::UnconnectedState);
            EXPECT_TRUE(pair.socket.readAll() == sent);
            EXPECT_TRUE(pair.emitted.empty());
        });
        blocking.join();
    }
}

TEST(LocalSocket, AWriteToAPeerThatHasGoneClosesTheSocketWithoutSigpipe) {
    const SigpipeCount sigpipes;
    struct Case {
        const char* name;
        std::function<void(LocalSocket&)> send;
    };
    const std::vector<Case> cases{
        {"flush",
         [](LocalSocket& socket) {
             socket.flush();
             // Closed at once, announced later: never from inside the call.
             EXPECT_EQ(socket.state(), LocalSocket::UnconnectedState);
         }},
        {"waitForBytesWritten",
         [](LocalSocket& socket) {
             EXPECT_FALSE(socket.waitForBytesWritten(1000));
         }},
        {"the event loop",
         [](LocalSocket&) {
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedPair pair;
        pair.closePeer();
        pair.socket.write(QByteArray(4096, 'x'));
        c.send(pair.socket);
        EXPECT_TRUE(pair.emitted.empty());
        EXPECT_TRUE(testsupport::pumpUntil([&] { return pair.disconnects() == 1; }));
        EXPECT_EQ(pair.socket.state(), LocalSocket::UnconnectedState);
        EXPECT_EQ(pair.socket.bytesToWrite(), 0);
    }
    EXPECT_EQ(SigpipeCount::count(), 0);
}

// Far more than the socket holds: `flush` sends a part, the loop the rest, and the socket closes after the
// last byte.
TEST(LocalSocket, AWriteLargerThanTheSocketHoldsArrivesWholeAndThenTheSocketCloses) {
    const QByteArray data = numberedBytes(8 * 1024 * 1024);
    ConnectedPair pair;
    pair.socket.write(data);
    pair.socket.flush();
    EXPECT_GT(pair.socket.bytesToWrite(), 0);
    QByteArray received;
    std::thread reader([&, fd = pair.peer] { received = readToEnd(fd); });
    pair.socket.disconnectFromServer();
    EXPECT_EQ(pair.socket.state(), LocalSocket::ConnectedState);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return pair.disconnects() == 1; }, 20000));
    reader.join();
    EXPECT_EQ(pair.socket.state(), LocalSocket::UnconnectedState);
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

TEST(LocalSocket, WaitsWorkOnAThreadWithoutAnEventLoop) {
    const QtMessagesSeen warnings;
    std::thread blocking([] {
        ConnectedPair pair;
        EXPECT_FALSE(pair.socket.waitForReadyRead(50));
        EXPECT_EQ(pair.socket.state(), LocalSocket::ConnectedState);
        EXPECT_FALSE(pair.socket.waitForBytesWritten(50)) << "nothing was queued";

        // Both ways: the queued request goes out while the answer is waited for.
        pair.socket.write("ping");
        std::thread peer([fd = pair.peer] {
            char request[4];
            if (::read(fd, request, sizeof request) == 4 && std::memcmp(request, "ping", 4) == 0)
                (void)::write(fd, "pong", 4);
        });
        EXPECT_TRUE(pair.socket.waitForReadyRead(5000));
        peer.join();
        EXPECT_EQ(pair.socket.bytesToWrite(), 0);
        EXPECT_EQ(pair.socket.read(2), QByteArray("po"));
        EXPECT_EQ(pair.socket.readAll(), QByteArray("ng"));
    });
    blocking.join();
    EXPECT_EQ(QtMessagesSeen::all(), QStringList());
}

TEST(LocalSocket, ConnectTellsNobodyListeningFromOtherFailures) {
    // The test's folder by a name short enough for a socket address whatever the length of TMPDIR (through
    // a descriptor of the folder where its path is too long), so that each case fails for its own reason.
    const forgekit::LocalSocketAddress reachable(testsupport::testRoot() + QStringLiteral("/x"));
    const QString root = reachable.path().chopped(2);
    const auto bindAt = [](const QString& path) {
        const int fd = testsupport::bindLocalSocket(path);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        return fd;
    };
    forgekit::LocalListener listener;
    ASSERT_EQ(listener.listen(root + QStringLiteral("/listening.socket")), std::nullopt);
    // Left by a program that ended without removing it.
    ::close(bindAt(root + QStringLiteral("/left-over.socket")));
    testsupport::writeFile(root + QStringLiteral("/plain"), "x");
    // A listener that takes nothing: its queue holds one connection, the next must wait for room.
    const int full = bindAt(root + QStringLiteral("/full.socket"));
    ASSERT_EQ(::listen(full, 0), 0);
    LocalSocket first;
    ASSERT_EQ(first.connectToServer(root + QStringLiteral("/full.socket"), 0), Connect::connected);

    struct Case {
        QString path;
        int timeoutMs;
        Connect result;
        int error;
    };
    const std::vector<Case> cases{
        {QStringLiteral("/listening.socket"), 1000, Connect::connected, 0},
        {QStringLiteral("/missing.socket"), 1000, Connect::nobodyListens, ENOENT},
        {QStringLiteral("/left-over.socket"), 1000, Connect::nobodyListens, ECONNREFUSED},
        {QStringLiteral("/plain/x.socket"), 1000, Connect::failed, ENOTDIR},
        {QLatin1Char('/') + QString(120, QLatin1Char('n')), 1000, Connect::failed, ENAMETOOLONG},
        {QStringLiteral("/full.socket"), 0, Connect::failed, EAGAIN},
        {QStringLiteral("/full.socket"), 100, Connect::failed, EAGAIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " within " + std::to_string(c.timeoutMs) + " ms");
        LocalSocket socket;
        EXPECT_EQ(socket.connectToServer(root + c.path, c.timeoutMs), c.result);
        EXPECT_EQ(socket.state(), c.result == Connect::connected ? LocalSocket::ConnectedState
                                                                 : LocalSocket::UnconnectedState);
        EXPECT_EQ(socket.errorString(), c.error ? forgekit::strerrorText(c.error) : QString());
    }
    ::close(full);
}
