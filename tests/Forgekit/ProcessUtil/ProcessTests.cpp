#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/Dispatch.h"
#include "ProcessGroups.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace forgekit;
using testsupport::pumpUntil;

namespace {

const FilePath binSh("/bin/sh");

ProcessPtr runShell(const QString& command) {
    return launchWithNullOutput(binSh, {QStringLiteral("-c"), command});
}

int openDescriptorCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

bool processGone(pid_t pid) {
    // Gone from /proc means reaped (a zombie still has its entry).
    struct stat info {};
    return stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0;
}

} // namespace

TEST(Process, ExitCodesAndSignalEndsGiveTheStatus) {
    const struct {
        const char* command;
        int status;
        int shellStatus;
    } cases[] = {
        {"exit 0", 0, 0},
        {"exit 1", 1, 1},
        {"exit 42", 42, 42},
        {"exit 255", 255, 255},
        {"exit 143", 143, 143},
        {"kill -TERM $$", 15, 128 + 15},
        {"kill -KILL $$", 9, 128 + 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto process = runShell(QString::fromUtf8(c.command));
        ASSERT_TRUE(process);
        EXPECT_EQ(process->shellStatus(), std::nullopt);
        ASSERT_TRUE(process->waitUntilExit(20.0));
        EXPECT_FALSE(process->isRunning());
        EXPECT_EQ(process->terminationStatus(), c.status);
        EXPECT_EQ(process->shellStatus(), c.shellStatus);
    }
}

// A child in a session of its own, started in another folder, under another first argument and told its own
// process id; a folder that cannot be entered fails the start.
TEST(Process, AChildLeadsASessionOfItsOwnWithTheFolderNameAndIdGiven) {
    const QString script = QStringLiteral(
        "test \"$(ps -o sid= -p $$ | tr -d ' ')\" = $$ || exit 11; test \"$(pwd)\" = /usr/bin || exit 12; "
        "test \"$0\" = given || exit 13; test \"$OWN_PID\" = $$ || exit 14; "
        "test \"$(env | grep -c '^OWN_PID=')\" = 1 || exit 15; test -t 0 && exit 16; exit 0");
    ProcessStartOptions options;
    options.group = ProcessGroup::session;
    options.workingDirectory = FilePath("/usr/bin");
    options.firstArgument = "given";
    options.ownProcessIdVariable = "OWN_PID";
    std::vector<std::string> environment = Process::currentEnvironmentEntries();
    environment.push_back("OWN_PID=stale");
    auto process =
        Process::startWithOptions(binSh, {"-c", script.toStdString()}, environment, options)->finish();
    ASSERT_TRUE(process);
    EXPECT_EQ(process->environmentValue("OWN_PID"), QByteArray::number(process->pid()));
    ASSERT_TRUE(process->waitUntilExit(20.0));
    EXPECT_EQ(process->shellStatus(), 0);

    options.workingDirectory = FilePath("/nonexistent-folder-of-this-test");
    errno = 0;
    EXPECT_FALSE(Process::startWithOptions(binSh, {"-c", "exit 0"}, {}, options)->finish());
    EXPECT_EQ(errno, ENOENT);
}

TEST(Process, TerminateWorksEvenFromAThreadThatBlocksSigterm) {
    // The launching thread's mask must not reach the child, or the stop below would never arrive.
    ProcessPtr process;
    std::thread launcher([&] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        process = launchWithNullOutput(FilePath("/bin/sleep"), {QStringLiteral("30")});
    });
    launcher.join();
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->isRunning());
    EXPECT_FALSE(process->waitUntilExit(0.05));
    process->terminate();
    ASSERT_TRUE(process->waitUntilExit(20.0));
    EXPECT_EQ(process->terminationStatus(), 15);
    // Once reaped, the pid may belong to someone else: nothing is sent any more.
    EXPECT_FALSE(process->sendSignal(SIGKILL));
    process->terminate();
}

TEST(Process, TerminationHandlerRunsOnceOffTheMainThreadAlsoWhenInstalledLate) {
    struct Record {
        std::atomic<int> calls{0};
        std::atomic<bool> onMain{false};
        std::atomic<int> status{-1};
    };
    auto record = [](Record& r) {
        return [&r](const ProcessPtr& p) {
            r.onMain = isMainThread();
            r.status = p->terminationStatus();
            ++r.calls;
        };
    };

    Record early;
    auto running = runShell(QStringLiteral("sleep 0.2; exit 3"));
    ASSERT_TRUE(running);
    running->setTerminationHandler(record(early));

    Record late;
    auto ended = runShell(QStringLiteral("exit 4"));
    ASSERT_TRUE(ended);
    ended->waitUntilExit();
    ended->setTerminationHandler(record(late));

    EXPECT_TRUE(pumpUntil([&] { return early.calls == 1 && late.calls == 1; }, 20000));
    testsupport::pumpFor(100);
    EXPECT_EQ(early.calls, 1);
    EXPECT_EQ(late.calls, 1);
    EXPECT_FALSE(early.onMain);
    EXPECT_FALSE(late.onMain);
    EXPECT_EQ(early.status, 3);
    EXPECT_EQ(late.status, 4);
}

TEST(Process, WaiterNeverReapsAChildItDidNotStart) {
    pid_t foreign = -1;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ASSERT_EQ(posix_spawn(&foreign, "/bin/true", nullptr, nullptr, argv, environ), 0);

    // Our own children end and are reaped while the foreign one sits as a zombie.
    for (int i = 0; i < 3; ++i) {
        auto own = runShell(QStringLiteral("exit 0"));
        ASSERT_TRUE(own);
        ASSERT_TRUE(own->waitUntilExit(20.0));
        EXPECT_TRUE(processGone(own->pid()));
    }
    int status = -1;
    EXPECT_EQ(waitpid(foreign, &status, 0), foreign);
    EXPECT_TRUE(WIFEXITED(status));
}

TEST(Process, DroppingTheObjectNeitherStopsTheChildNorLeavesAZombie) {
    auto process = launchWithNullOutput(FilePath("/bin/sleep"), {QStringLiteral("0.3")});
    ASSERT_TRUE(process);
    const pid_t pid = process->pid();
    process.reset();
    EXPECT_EQ(kill(pid, 0), 0);
    EXPECT_TRUE(pumpUntil([&] { return processGone(pid); }, 20000));
}

TEST(Process, FiveHundredRunningChildrenFitUnderTheCommonDescriptorLimit) {
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit limited = original;
    limited.rlim_cur = std::min<rlim_t>(1024, original.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
    const int before = openDescriptorCount();

    std::vector<ProcessPtr> children;
    for (int i = 0; i < 500; ++i) {
        auto child = launchCapturingOutput(FilePath("/bin/sleep"), {QStringLiteral("60")});
        if (!child)
            break;
        children.push_back(std::move(child));
    }
    const int during = openDescriptorCount();
    for (auto& child : children)
        child->terminate();
    bool allStopped = true;
    for (auto& child : children)
        allStopped = child->waitUntilExit(30.0) && child->terminationStatus() == 15 && allStopped;
    setrlimit(RLIMIT_NOFILE, &original);

    EXPECT_EQ(children.size(), 500u);
    // One pidfd per running child, plus the waiter's own descriptor at most.
    EXPECT_LE(during - before, 501);
    EXPECT_TRUE(allStopped);
    EXPECT_LE(openDescriptorCount(), before + 1);
}

// A child gets its standard input, output and error and no other descriptor of the program, however many
// it holds (a pidfd for every running item) and also one opened without close-on-exec; its output goes to
// its capture files.
TEST(Process, AChildGetsItsStandardDescriptorsAlone) {
    std::vector<UniqueFd> held;
    for (int i = 0; i < 300; ++i)
        held.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const UniqueFd stray(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(stray.isValid());

    const auto child = launchCapturingOutput(FilePath("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child);
    const auto guard = qScopeGuard([&] { child->sendSignal(SIGKILL); });
    const QString folder = QStringLiteral("/proc/%1/fd").arg(child->pid());
    const auto descriptors = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    };
    // The program's own start opens files for a moment (its libraries, its locale), so the descriptors are
    // read once it sleeps: blocked in the sleep's system call, as /proc tells.
    const auto sleeping = [&] {
        QFile call(QStringLiteral("/proc/%1/syscall").arg(child->pid()));
        if (!call.open(QIODevice::ReadOnly))
            return false;
        const QByteArray number = call.readAll().split(' ').value(0);
        return number == QByteArray::number(SYS_clock_nanosleep) ||
               number == QByteArray::number(SYS_nanosleep);
    };
    ASSERT_TRUE(testsupport::pumpUntil(sleeping, 10000));
    EXPECT_EQ(descriptors(), QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(QFile::symLinkTarget(folder + QStringLiteral("/1")), child->stdoutFilePath()->string());
    EXPECT_EQ(QFile::symLinkTarget(folder + QStringLiteral("/2")), child->stderrFilePath()->string());
}

// A child leading a group of its own takes along what it started, in the foreground and in the background,
// but not what left the group on purpose; its standard input is the null device.
TEST(Process, AGroupLeaderTakesWhatItStartedAlongButNotWhatLeftTheGroup) {
    const QString detachedFile = testsupport::testRoot() + QStringLiteral("/detached");
    auto process = Process::launch(
        binSh,
        {QStringLiteral("-c"),
         QStringLiteral("sleep 300 & setsid sleep 301 & echo $! > '%1'; sleep 302").arg(detachedFile)},
        Process::currentEnvironmentEntries(), ProcessOutput::nullDevice(), ProcessOutput::nullDevice(),
        ProcessGroup::own);
    ASSERT_TRUE(process);
    const pid_t leader = process->pid();
    // A test that stops early leaves none of its sleeps behind.
    const auto ending = qScopeGuard([&] {
        if (!::testing::Test::HasFailure())
            return;
        ::kill(-leader, SIGKILL);
        bool read = false;
        const pid_t detached = testsupport::readFile(detachedFile).trimmed().toInt(&read);
        if (read && detached > 0)
            ::kill(detached, SIGKILL);
    });
    EXPECT_TRUE(process->leadsGroup());
    EXPECT_EQ(testsupport::processGroupOf(leader), leader);
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/0").arg(leader)), QStringLiteral("/dev/null"));
    // The leader and its two sleeps in the group; the third sleep in a session of its own.
    ASSERT_TRUE(pumpUntil([&] { return testsupport::processGroupMembers(leader).size() == 3; }));
    ASSERT_TRUE(pumpUntil([&] { return !testsupport::readFile(detachedFile).trimmed().isEmpty(); }));
    const pid_t detached = testsupport::readFile(detachedFile).trimmed().toInt();
    const auto daemon = testsupport::holdProcesses({detached});
    ASSERT_EQ(daemon.size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return testsupport::sessionOf(detached) == detached; }));
    const auto members = testsupport::holdProcesses(testsupport::processGroupMembers(leader));

    process->terminate();
    ASSERT_TRUE(process->waitUntilExit(20.0));
    EXPECT_EQ(process->terminationStatus(), SIGTERM);
    EXPECT_TRUE(pumpUntil([&] { return testsupport::allEnded(members); }));
    EXPECT_FALSE(daemon.front().hasEnded());
    daemon.front().sendSignal(SIGKILL);
}

// Once the leader has been reaped its pid may go to another process, whose group could take the same id:
// the group is then reached only through the leader's pidfd, which names that very group, and only while
// members of it are left. A leader whose group is empty when it ends keeps no descriptor.
TEST(Process, AGroupOutlivingItsLeaderIsReachedOnlyThroughThePidfd) {
    // The waiter's own descriptor is made with the first child.
    ASSERT_TRUE(runShell(QStringLiteral("exit 0"))->waitUntilExit(20.0));
    const int before = openDescriptorCount();
    auto alone = Process::launch(binSh, {QStringLiteral("-c"), QStringLiteral("exit 0")},
                                 Process::currentEnvironmentEntries(), ProcessOutput::nullDevice(),
                                 ProcessOutput::nullDevice(), ProcessGroup::own);
    ASSERT_TRUE(alone);
    ASSERT_TRUE(alone->waitUntilExit(20.0));
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_FALSE(alone->sendSignal(SIGTERM));

    if (!testsupport::kernelSignalsGroupsThroughPidfds())
        GTEST_SKIP() << "this kernel signals no process group through a pidfd (Linux 6.9)";
    const QString childFile = testsupport::testRoot() + QStringLiteral("/child");
    auto process = Process::launch(
        binSh, {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $! > '%1'").arg(childFile)},
        Process::currentEnvironmentEntries(), ProcessOutput::nullDevice(), ProcessOutput::nullDevice(),
        ProcessGroup::own);
    ASSERT_TRUE(process);
    // A test that stops early leaves no sleep behind.
    const auto ending = qScopeGuard([&] {
        bool read = false;
        const pid_t child = testsupport::readFile(childFile).trimmed().toInt(&read);
        if (::testing::Test::HasFailure() && read && child > 0)
            ::kill(child, SIGKILL);
    });
    ASSERT_TRUE(process->waitUntilExit(20.0));
    ASSERT_TRUE(pumpUntil([&] { return !testsupport::readFile(childFile).trimmed().isEmpty(); }));
    const auto child = testsupport::holdProcesses({testsupport::readFile(childFile).trimmed().toInt()});
    ASSERT_EQ(child.size(), 1u);
    EXPECT_TRUE(processGone(process->pid()));

    EXPECT_TRUE(process->sendSignal(SIGKILL));
    EXPECT_TRUE(pumpUntil([&] { return child.front().hasEnded(); }));
    EXPECT_TRUE(pumpUntil([&] { return !process->sendSignal(0); }));
    process.reset();
    EXPECT_EQ(openDescriptorCount(), before + 1) << "the held child";
}

// The program raises its soft limit of open descriptors to the hard one; what it starts keeps the limit it
// would have had, and a relaunch in its place gets it back first. Where even the raised limit is reached,
// a launch says so.
TEST(Process, ChildrenKeepTheDescriptorLimitFromBeforeTheRaise) {
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max < 1024)
        GTEST_SKIP() << "a hard limit of open files below 1024";
    const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &original); });
    const rlimit usual{256, original.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);

    const auto raise = raiseDescriptorLimit();
    ASSERT_TRUE(raise);
    EXPECT_EQ(raise->before.soft, 256u);
    EXPECT_EQ(raise->soft, original.rlim_max);
    EXPECT_EQ(raise->error, 0);
    EXPECT_EQ(descriptorLimit(), original.rlim_max);
    const auto limitOfChild = runProcess(binSh, {QStringLiteral("-c"), QStringLiteral("ulimit -n")});
    EXPECT_EQ(limitOfChild.outputString(), QStringLiteral("256"));

    const auto captureFolders = [] {
        QStringList found;
        for (const QByteArray& variable : {QByteArray("TMPDIR"), QByteArray("XDG_RUNTIME_DIR")})
            found += QDir(QFile::decodeName(qgetenv(variable)))
                         .entryList({AppIdentity::main().namePrefix() + QStringLiteral("-*")}, QDir::Dirs);
        return found;
    };
    const QStringList before = captureFolders();
    // At the limit: each place and the launch itself say which limit it is.
    const int lowestFree = testsupport::lowestFreeDescriptor();
    ASSERT_GE(lowestFree, 0);
    const rlimit tight{static_cast<rlim_t>(lowestFree), original.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    CaptureReport report;
    EXPECT_FALSE(launchCapturingOutput(binSh, {QStringLiteral("-c"), QStringLiteral("exit 0")}, std::nullopt,
                                       &report));
    EXPECT_TRUE(report.failure.contains(QStringLiteral("Too many open files (24): %1 has reached its limit "
                                                       "of %2 open files")
                                            .arg(AppIdentity::main().name)
                                            .arg(tight.rlim_cur)))
        << report.failure.toStdString();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    // Each place opens and makes its new folder, which cannot be opened, and goes again.
    EXPECT_EQ(captureFolders(), before);

    restoreDescriptorLimit();
    EXPECT_EQ(descriptorLimit(), 256u);
}

// What this program ignores or handles reaches no child: its program starts with every signal at its default
// and none blocked. The start the child is known by is the one /proc gives it.
TEST(Process, AChildStartsWithDefaultSignalsAndItsStartKnown) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction handle {};
    handle.sa_handler = [](int) {
    };
    struct sigaction previousIgnored {};
    struct sigaction previousHandled {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previousIgnored), 0);
    ASSERT_EQ(::sigaction(SIGUSR2, &handle, &previousHandled), 0);
    const auto restore = qScopeGuard([&] {
        ::sigaction(SIGUSR1, &previousIgnored, nullptr);
        ::sigaction(SIGUSR2, &previousHandled, nullptr);
    });
    const ProcessStatus status =
        runProcess(FilePath("/bin/cat"), {QStringLiteral("/proc/self/status")}, 20.0);
    ASSERT_TRUE(status.success);
    ASSERT_TRUE(status.output);
    for (const char* line : {"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"})
        EXPECT_TRUE(status.output->contains(line)) << line << " in " << status.output->toStdString();
    // The starts of a batch share one reading of what is ignored, and reset it the same.
    LaunchBatch batch;
    for (int round = 0; round < 2; ++round) {
        const auto child =
            launchCapturingOutputWithArgumentBytes(FilePath("/bin/cat"), {"/proc/self/status"}, std::nullopt,
                                                   nullptr, ProcessGroup::inherited, {}, &batch);
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->waitUntilExit(20.0));
        QFile output(QFile::decodeName(QByteArray::fromStdString(child->stdoutFilePath()->native())));
        ASSERT_TRUE(output.open(QIODevice::ReadOnly));
        EXPECT_TRUE(output.readAll().contains("SigIgn:\t0000000000000000"));
    }

    for (int round = 0; round < 50; ++round) {
        const auto child = launchWithNullOutput(FilePath("/bin/sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(child);
        const auto guard = qScopeGuard([&] { child->sendSignal(SIGKILL); });
        EXPECT_EQ(child->startTicks(), processStartTicks(child->pid()));
    }
}

// Starts that do not wait for their children's exec still tell a failed one, and the children of starts made
// one after the other all run, however late each start is finished.
TEST(Process, AStartNotWaitedForEndsAsALaunchWould) {
    auto failed = Process::startWithArgumentBytes(FilePath("/nonexistent/program"), {}, {});
    errno = 0;
    EXPECT_FALSE(failed->finish());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(failed->finish());

    std::vector<std::unique_ptr<Process::Starting>> starts;
    for (int index = 0; index < 24; ++index)
        starts.push_back(Process::startWithArgumentBytes(FilePath("/bin/sh"), {"-c", "exit 3"}, {},
                                                         ProcessOutput::nullDevice(),
                                                         ProcessOutput::nullDevice(), ProcessGroup::own));
    for (auto& start : starts) {
        const auto process = start->finish();
        ASSERT_TRUE(process);
        EXPECT_EQ(start->finish(), process);
        ASSERT_TRUE(process->waitUntilExit(20.0));
        EXPECT_EQ(process->terminationStatus(), 3);
    }
}
