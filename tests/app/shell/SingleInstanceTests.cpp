// One instance per user: the hand-over, what a killed instance leaves behind, starts at the same moment,
// peers that must not be listened to, a full descriptor table, a crowd of peers and a deep socket folder.

#include "ShellTestSupport.h"

#include "Forgekit/Util/LocalListener.h"
#include "Forgekit/Util/LocalSocket.h"
#include "Forgekit/Util/LocalSocketAddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using dawnbox::InstanceRequest;
using dawnbox::SingleInstance;
using forgekit::LocalSocket;
using Role = dawnbox::SingleInstance::Role;

namespace {

QString socketPath() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/instance.socket");
}

// A socket file with nobody listening, as a killed program leaves it.
void leaveStaleSocket(const QString& path) {
    const int fd = testsupport::bindLocalSocket(path);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
}

// Connects `peer` to the instance socket, however long its path is (under a long XDG_RUNTIME_DIR).
LocalSocket::ConnectResult connectPeer(LocalSocket& peer) {
    const forgekit::LocalSocketAddress address(socketPath());
    return peer.connectToServer(address.path(), 1000);
}

// What arrives on `fd` within a few seconds, up to its end or a newline.
QByteArray readAnswer(int fd) {
    QByteArray answer;
    pollfd waiting{fd, POLLIN, 0};
    char byte = 0;
    while (!answer.endsWith('\n') && ::poll(&waiting, 1, 5000) == 1 && ::read(fd, &byte, 1) == 1)
        answer += byte;
    return answer;
}

// While it lives, this process can open no further descriptor: the limit is lowered to what is open, and
// what is left below it is taken.
class FullDescriptorTable {
public:
    FullDescriptorTable() {
        ::getrlimit(RLIMIT_NOFILE, &m_limit);
        int highest = 0;
        if (DIR* folder = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(folder))
                highest = std::max(highest, std::atoi(entry->d_name));
            ::closedir(folder);
        }
        rlimit lowered = m_limit;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 1;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        int fd = -1;
        while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0)
            m_taken.push_back(fd);
        m_full = errno == EMFILE;
    }
    ~FullDescriptorTable() {
        for (const int fd : m_taken)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    FullDescriptorTable(const FullDescriptorTable&) = delete;
    FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

    bool isFull() const { return m_full; }

private:
    rlimit m_limit{};
    std::vector<int> m_taken;
    bool m_full = false;
};

// A claim made on another thread while the main loop serves the running instance.
Role claimElsewhere(const QString& path, const InstanceRequest& request, const QString& fallback = {}) {
    std::atomic<int> role{-1};
    std::unique_ptr<QThread> other(QThread::create([&] {
        SingleInstance instance(path, fallback);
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

// A later start hands the desktop's activation token and startup id, as its environment gives them, to the
// running instance, which reads them back; the request of an older program, without them, is taken as ever,
// and an older program ignores them.
TEST(SingleInstance, TheActivationTokenReachesTheRunningInstance) {
    QFile::remove(socketPath());
    SingleInstance first(socketPath());
    std::vector<InstanceRequest> received;
    QObject::connect(&first, &SingleInstance::requestReceived,
                     [&](const InstanceRequest& request) { received.push_back(request); });
    ASSERT_EQ(first.claim({}), Role::primary) << first.problem().toStdString();

    InstanceRequest request;
    request.activationToken = QStringLiteral("mutter-1234-token_with/odd+chars");
    request.startupId = QStringLiteral("gnome-shell-1234-host-dawnbox-1_TIME56789");
    EXPECT_EQ(claimElsewhere(socketPath(), request), Role::secondary);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return received.size() == 1; }));
    EXPECT_TRUE(received[0].reopen);
    EXPECT_EQ(received[0].activationToken, request.activationToken);
    EXPECT_EQ(received[0].startupId, request.startupId);

    const auto older = InstanceRequest::decode(R"({"reopen":true,"files":[]})");
    ASSERT_TRUE(older.has_value());
    EXPECT_FALSE(older->activationToken);
    EXPECT_FALSE(older->startupId);
    EXPECT_FALSE(InstanceRequest::decode(R"({"reopen":true,"files":[],"activationToken":7})").has_value());
    // What an older program reads of the new form: the keys it knows, as before.
    const QJsonObject encoded = QJsonDocument::fromJson(request.encode()).object();
    EXPECT_EQ(encoded.value(QStringLiteral("reopen")), QJsonValue(true));
    EXPECT_TRUE(encoded.value(QStringLiteral("files")).isArray());

    // From the later start's environment: XDG_ACTIVATION_TOKEN as the token, else DESKTOP_STARTUP_ID, which
    // gtk-launch sets to a Wayland session's token (and which an X11 session's activation ignores);
    // DESKTOP_STARTUP_ID as the startup id.
    const std::optional<QString> none;
    const QString token = QStringLiteral("wayland-token-1234");
    const QString id = QStringLiteral("gtk-launch-token-5678");
    const struct {
        const char* name;
        std::optional<QString> activationToken;
        std::optional<QString> startupId;
        std::optional<QString> sentToken;
    } cases[] = {
        {"startup id alone", none, id, id},
        {"both", token, id, token},
        {"token alone", token, none, token},
        {"neither", none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = [](const std::optional<QString>& value) {
            return value ? std::optional<QByteArray>(value->toUtf8()) : std::optional<QByteArray>();
        };
        const testsupport::EnvironmentOverride activation("XDG_ACTIVATION_TOKEN", bytes(c.activationToken));
        const testsupport::EnvironmentOverride startup("DESKTOP_STARTUP_ID", bytes(c.startupId));
        InstanceRequest fromEnvironment;
        dawnbox::addStartTokens(fromEnvironment);
        received.clear();
        EXPECT_EQ(claimElsewhere(socketPath(), fromEnvironment), Role::secondary);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return received.size() == 1; }));
        EXPECT_EQ(received[0].activationToken, c.sentToken);
        EXPECT_EQ(received[0].startupId, c.startupId);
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

// Without a runtime folder the socket goes to "<tmp>/dawnbox-<uid>" only while that is the user's alone: a
// folder that another user made there in advance (whatever its mode), one open to others, or a link leaves
// the socket to a place of the user's own, and the folder as it is. Two starts make one running instance,
// also when the folder made in advance is taken away between them.
TEST(SingleInstance, AShareableFallbackFolderIsPassedOverAndOneInstanceRuns) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const testsupport::EnvironmentOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    const QString temporary = testsupport::testRoot() + QStringLiteral("/shared-tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    ::chmod(QFile::encodeName(temporary).constData(), 01777);
    const QString shared = temporary + QStringLiteral("/dawnbox-%1").arg(::getuid());
    const QString name = QFileInfo(SingleInstance::privateSocketPath()).fileName();
    const auto folder = [&](mode_t mode, bool theirs) {
        return [&, mode, theirs] {
            ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), mode), 0);
            ::chmod(QFile::encodeName(shared).constData(), mode);
            if (theirs) {
                ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), other.uid, other.gid), 0);
            }
        };
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases{
        {"another user's folder", folder(0700, true)},
        {"another user's folder open to all", folder(0777, true)},
        {"a folder of the user's that others may enter", folder(0755, false)},
        {"a link to a folder of the user's",
         [&] {
             const QString mine = testsupport::testRoot() + QStringLiteral("/mine");
             ASSERT_TRUE(QDir().mkpath(mine));
             ::chmod(QFile::encodeName(mine).constData(), 0700);
             ASSERT_TRUE(QFile::link(mine, shared));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const QString chosen = SingleInstance::defaultSocketPath(temporary);
        EXPECT_EQ(chosen, SingleInstance::privateSocketPath());
        auto first = std::make_unique<SingleInstance>(chosen, SingleInstance::privateSocketPath());
        ASSERT_EQ(first->claim({}), Role::primary) << first->problem().toStdString();
        EXPECT_EQ(claimElsewhere(SingleInstance::defaultSocketPath(temporary), {},
                                 SingleInstance::privateSocketPath()),
                  Role::secondary);
        EXPECT_TRUE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

        // Taken away: the next start uses the free place, and finds the running instance all the same.
        if (!QFile::remove(shared)) {
            ASSERT_TRUE(QDir().rmdir(shared));
        }
        EXPECT_EQ(SingleInstance::defaultSocketPath(temporary), shared + QLatin1Char('/') + name);
        EXPECT_EQ(claimElsewhere(SingleInstance::defaultSocketPath(temporary), {},
                                 SingleInstance::privateSocketPath()),
                  Role::secondary);
        first.reset();
        QDir(shared).removeRecursively();
    }

    // A place that is taken between the choice and the claim: the claim moves to the user's own place.
    folder(0700, true)();
    SingleInstance late(shared + QLatin1Char('/') + name, SingleInstance::privateSocketPath());
    ASSERT_EQ(late.claim({}), Role::primary) << late.problem().toStdString();
    EXPECT_EQ(late.socketPath(), SingleInstance::privateSocketPath());
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Cannot keep the socket that makes Dawnbox run once in ") + shared,
                            forgekit::LogLevel::error)
                  .size(),
              1u);
}

TEST(SingleInstance, NonsenseFromAPeerIsDroppedAndTheInstanceServesOn) {
    SingleInstance first(socketPath());
    int received = 0;
    QObject::connect(&first, &SingleInstance::requestReceived, [&] { ++received; });
    ASSERT_EQ(first.claim({}), Role::primary);

    for (const QByteArray& nonsense :
         {QByteArray("not json\n"), QByteArray(SingleInstance::maximumRequestBytes + 10, 'x')}) {
        LocalSocket peer;
        ASSERT_EQ(connectPeer(peer), LocalSocket::ConnectResult::connected);
        peer.write(nonsense);
        peer.flush();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return peer.state() == LocalSocket::UnconnectedState; }));
        EXPECT_EQ(peer.readAll(), QByteArray());
    }
    EXPECT_EQ(received, 0);
    EXPECT_EQ(claimElsewhere(socketPath(), {}), Role::secondary);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return received == 1; }));
}

TEST(SingleInstance, ARequestFromAnotherUserIsRefused) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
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

    const QByteArray request = InstanceRequest{}.encode();
    const pid_t child = ::fork();
    if (child == 0) {
        // The other user's start: connect, ask, and report whether an answer came.
        // Without supplementary groups where that is allowed (a user namespace may forbid it).
        (void)::setgroups(0, nullptr);
        if (::setgid(other.gid) != 0 || ::setuid(other.uid) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        // The instance may have dropped the connection already: that is a refusal too, not a SIGPIPE.
        const ssize_t sent =
            ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
            ::_exit(0);
        if (sent != request.size())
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

TEST(SingleInstance, AFullDescriptorTableDelaysLaterStartsButNeverEndsTheRunningInstance) {
    if (testsupport::sanitizerChecksTypes())
        GTEST_SKIP() << "the undefined-behaviour sanitizer's type check needs a descriptor of its own, and "
                        "reports every object as of a wrong type while the descriptor table is full";
    SingleInstance first(socketPath());
    int received = 0;
    QObject::connect(&first, &SingleInstance::requestReceived, [&] { ++received; });
    ASSERT_EQ(first.claim({}), Role::primary);

    // Later starts whose sockets exist already: connecting takes no further descriptor.
    constexpr int starts = 3;
    std::vector<int> peers;
    for (int i = 0; i < starts; ++i)
        peers.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const QByteArray request = InstanceRequest{}.encode();
    // A long path is reached through a descriptor of its folder, which is opened while there is room.
    const forgekit::LocalSocketAddress address(socketPath());
    {
        FullDescriptorTable full;
        ASSERT_TRUE(full.isFull());
        for (const int peer : peers) {
            ASSERT_EQ(testsupport::connectLocalSocket(peer, address.path()), 0) << std::strerror(errno);
            ASSERT_EQ(::write(peer, request.constData(), static_cast<size_t>(request.size())),
                      request.size());
        }
        // The instance tries to take them, and tries again, while no descriptor is to be had.
        testsupport::pumpFor(10 * forgekit::LocalListener::firstRetryDelayMs);
        EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("Cannot take a connection on")).size(), 1u);
        EXPECT_TRUE(QFileInfo::exists(socketPath())) << "the socket was given up";
        EXPECT_EQ(received, 0);
    }

    // Free again: the starts that waited are served, and later ones too.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return received == starts; }, 10000)) << received;
    for (const int peer : peers) {
        EXPECT_EQ(readAnswer(peer), QByteArray("ok\n"));
        ::close(peer);
    }
    EXPECT_EQ(claimElsewhere(socketPath(), {}), Role::secondary);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return received == starts + 1; }));
}

TEST(SingleInstance, ACrowdOfUnfinishedRequestsIsBoundedAndLeavesTheInstanceServing) {
    SingleInstance first(socketPath());
    int received = 0;
    QObject::connect(&first, &SingleInstance::requestReceived, [&] { ++received; });
    ASSERT_EQ(first.claim({}), Role::primary);

    // Each sends as much as one request may hold, and never ends it: together more than the bound.
    constexpr qint64 fitting = SingleInstance::maximumBufferedBytes / SingleInstance::maximumRequestBytes;
    constexpr int crowd = static_cast<int>(fitting) + 2;
    std::vector<std::unique_ptr<LocalSocket>> peers;
    for (int i = 0; i < crowd; ++i) {
        peers.push_back(std::make_unique<LocalSocket>());
        ASSERT_EQ(connectPeer(*peers.back()), LocalSocket::ConnectResult::connected);
        peers.back()->write(QByteArray(SingleInstance::maximumRequestBytes, 'x'));
    }
    const auto dropped = [&] {
        return std::count_if(peers.begin(), peers.end(),
                             [](const auto& peer) { return peer->state() == LocalSocket::UnconnectedState; });
    };
    const auto settled = [&] {
        return std::all_of(peers.begin(), peers.end(), [](const auto& peer) {
            return peer->state() == LocalSocket::UnconnectedState || peer->bytesToWrite() == 0;
        });
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] { return settled() && dropped() >= crowd - fitting; }, 10000))
        << dropped() << " of " << crowd << " dropped";
    EXPECT_EQ(received, 0);

    // Once the crowd has gone, what it held is free again.
    peers.clear();
    EXPECT_EQ(claimElsewhere(socketPath(), {}), Role::secondary);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return received == 1; }));
}

TEST(SingleInstance, ASocketFolderTooDeepForASocketAddressStillMakesOneInstance) {
    const QString folder = testsupport::testRoot() + QLatin1Char('/') + QString(60, QLatin1Char('d')) +
                           QLatin1Char('/') + QString(60, QLatin1Char('e'));
    const QString path = folder + QStringLiteral("/instance.socket");
    ASSERT_GT(QFile::encodeName(path).size(), qsizetype(sizeof(sockaddr_un::sun_path)));

    SingleInstance first(path);
    std::vector<InstanceRequest> received;
    QObject::connect(&first, &SingleInstance::requestReceived,
                     [&](const InstanceRequest& request) { received.push_back(request); });
    ASSERT_EQ(first.claim({}), Role::primary) << first.problem().toStdString();
    EXPECT_TRUE(QFileInfo(path).exists());

    InstanceRequest request;
    request.files = {QStringLiteral("/deep.link")};
    EXPECT_EQ(claimElsewhere(path, request), Role::secondary);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].files, request.files);
}
