// One instance per user: the hand-over, what a killed instance leaves behind, starts at the same moment,
// and peers that must not be listened to.

#include "ShellTestSupport.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using dawnbox::InstanceRequest;
using dawnbox::SingleInstance;
using Role = dawnbox::SingleInstance::Role;

namespace {

QString socketPath() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/instance.socket");
}

// A socket file with nobody listening, as a killed program leaves it.
void leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A claim made on another thread while the main loop serves the running instance.
Role claimElsewhere(const QString& path, const InstanceRequest& request) {
    std::atomic<int> role{-1};
    std::unique_ptr<QThread> other(QThread::create([&] {
        SingleInstance instance(path);
        role = static_cast<int>(instance.claim(request));
    }));
    other->start();
    testsupport::pumpUntil([&] { return role >= 0; }, 15000);
    other->wait();
    return static_cast<Role>(role.load());
}

} // namespace

TEST(SingleInstance, RequestsSurviveTheRoundTrip) {
    InstanceRequest request;
    request.reopen = false;
    request.files = {QStringLiteral("/a b/c.link"), QStringLiteral("/\"quoted\"\n")};
    const auto decoded = InstanceRequest::decode(request.encode().trimmed());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->reopen);
    EXPECT_EQ(decoded->files, request.files);
    for (const QByteArray& bad :
         {QByteArray("garbage"), QByteArray("[]"), QByteArray(R"({"reopen":1,"files":[]})"),
          QByteArray(R"({"reopen":true,"files":[1]})"), QByteArray(R"({"files":[]})")})
        EXPECT_FALSE(InstanceRequest::decode(bad).has_value()) << bad.constData();
}

TEST(SingleInstance, ALaterStartHandsOverEvenAfterAKilledInstanceLeftItsSocket) {
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "stale socket" : "fresh");
        QFile::remove(socketPath());
        if (stale)
            leaveStaleSocket(socketPath());
        SingleInstance first(socketPath());
        std::vector<InstanceRequest> received;
        QObject::connect(&first, &SingleInstance::requestReceived,
                         [&](const InstanceRequest& request) { received.push_back(request); });
        ASSERT_EQ(first.claim({}), Role::primary) << first.problem().toStdString();

        InstanceRequest request;
        request.files = {QStringLiteral("/x.link")};
        EXPECT_EQ(claimElsewhere(socketPath(), request), Role::secondary);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return received.size() == 1; }));
        EXPECT_EQ(received[0].files, request.files);
    }
}

TEST(SingleInstance, StartsAtTheSameMomentMakeOneRunningInstance) {
    // A socket left behind makes the race harder: each start may take it for stale.
    leaveStaleSocket(socketPath());
    constexpr int starts = 6;
    std::atomic<int> primaries{0};
    std::atomic<int> secondaries{0};
    std::atomic<int> done{0};
    std::vector<std::unique_ptr<SingleInstance>> winners(starts);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < starts; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            auto instance = std::make_unique<SingleInstance>(socketPath());
            const Role role = instance->claim({});
            if (role == Role::primary) {
                ++primaries;
                // Served by the main loop from now on.
                instance->moveToThread(QCoreApplication::instance()->thread());
                winners[static_cast<size_t>(i)] = std::move(instance);
            } else if (role == Role::secondary) {
                ++secondaries;
            }
            ++done;
        }));
        threads.back()->start();
    }
    testsupport::pumpUntil([&] { return done == starts; }, 30000);
    for (auto& thread : threads)
        thread->wait();
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(secondaries, starts - 1);
}

TEST(SingleInstance, WhatCannotBeMadeSafeIsReportedAndNothingIsRemoved) {
    const QString root = testsupport::testRoot();
    // A folder that others may write to.
    const QString open = root + QStringLiteral("/open");
    QDir().mkpath(open);
    QFile::setPermissions(open, QFileDevice::Permissions(0x7777));
    ::chmod(QFile::encodeName(open).constData(), 0777);
    SingleInstance inOpenFolder(open + QStringLiteral("/x.socket"));
    EXPECT_EQ(inOpenFolder.claim({}), Role::failed);
    EXPECT_TRUE(inOpenFolder.problem().contains(QStringLiteral("other users")));

    // A file where the folder should be.
    testsupport::writeFile(root + QStringLiteral("/plain"), "keep me");
    SingleInstance underFile(root + QStringLiteral("/plain/x.socket"));
    EXPECT_EQ(underFile.claim({}), Role::failed);
    EXPECT_EQ(testsupport::readFile(root + QStringLiteral("/plain")), QByteArray("keep me"));

    // A folder where the socket should be.
    QDir().mkpath(socketPath());
    SingleInstance onFolder(socketPath());
    EXPECT_EQ(onFolder.claim({}), Role::failed);
    EXPECT_TRUE(QFileInfo(socketPath()).isDir());
}

TEST(SingleInstance, NonsenseFromAPeerIsDroppedAndTheInstanceServesOn) {
    SingleInstance first(socketPath());
    int received = 0;
    QObject::connect(&first, &SingleInstance::requestReceived, [&] { ++received; });
    ASSERT_EQ(first.claim({}), Role::primary);

    for (const QByteArray& nonsense :
         {QByteArray("not json\n"), QByteArray(SingleInstance::maximumRequestBytes + 10, 'x')}) {
        QLocalSocket peer;
        peer.connectToServer(socketPath());
        ASSERT_TRUE(peer.waitForConnected(1000));
        peer.write(nonsense);
        peer.flush();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_EQ(peer.readAll(), QByteArray());
    }
    EXPECT_EQ(received, 0);
    EXPECT_EQ(claimElsewhere(socketPath(), {}), Role::secondary);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return received == 1; }));
}

TEST(SingleInstance, ARequestFromAnotherUserIsRefused) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::getuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root to act as another user";
    // Reachable by anyone (the test's own folders are not), so that only the check of the peer stands in the
    // way.
    QTemporaryDir folder(QStringLiteral("/tmp/dawnbox-peer-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    const QString path = folder.path() + QStringLiteral("/x.socket");
    SingleInstance first(path);
    int received = 0;
    QObject::connect(&first, &SingleInstance::requestReceived, [&] { ++received; });
    ASSERT_EQ(first.claim({}), Role::primary);
    ::chmod(QFile::encodeName(path).constData(), 0777);

    const uid_t user = nobody->pw_uid;
    const QByteArray request = InstanceRequest{}.encode();
    const pid_t child = ::fork();
    if (child == 0) {
        // The other user's start: connect, ask, and report whether an answer came.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(user) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        if (::write(fd, request.constData(), static_cast<size_t>(request.size())) != request.size())
            ::_exit(4);
        char answer[8];
        ::_exit(::read(fd, answer, sizeof answer) > 0 ? 1 : 0);
    }
    int status = -1;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user got no answer";
    EXPECT_EQ(received, 0);
    EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("Refused a request from another user")).size(),
              1u);
}
