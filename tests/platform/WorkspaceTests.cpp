#include "platform/linux/LinuxWorkspace.h"

#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/QtSignal.h"
#include "WorkspaceTestSupport.h"
#include "platform/fake/FakeRunningApplication.h"
#include "platform/linux/DetachedLaunch.h"
#include "platform/linux/LinuxRunningApplication.h"
#include "platform/linux/LinuxRunningApplicationsMonitor.h"
#include "platform/linux/ProcFs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using forgekit::FilePath;
using forgekit::LogLevel;
using platform::DetachedLaunch;
using platform::LinuxRunningApplication;
using platform::LinuxRunningApplicationsMonitor;
using platform::LinuxWorkspace;
using platform::ProcFs;
using platform::RunningApplicationList;
using platform::RunningApplicationPtr;
using platform::WorkspaceError;
using platformtests::WorkspaceTestFolders;
using testsupport::logSink;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

struct Opened {
    std::mutex mutex;
    bool done = false;
    bool onMainThread = true;
    RunningApplicationPtr application;
    std::optional<WorkspaceError> error;
};

std::shared_ptr<Opened> startOpening(LinuxWorkspace& workspace, const FilePath& path) {
    auto opened = std::make_shared<Opened>();
    workspace.openApplication(
        path, {},
        [opened](const RunningApplicationPtr& application, const std::optional<WorkspaceError>& error) {
            std::lock_guard lock(opened->mutex);
            opened->application = application;
            opened->error = error;
            opened->onMainThread = forgekit::isMainThread();
            opened->done = true;
        });
    return opened;
}

bool finished(const std::shared_ptr<Opened>& opened) {
    std::lock_guard lock(opened->mutex);
    return opened->done;
}

std::shared_ptr<Opened> openAndWait(LinuxWorkspace& workspace, const FilePath& path) {
    auto opened = startOpening(workspace, path);
    EXPECT_TRUE(pumpUntil([&] { return finished(opened); }, 10000)) << path.native();
    return opened;
}

// Children of this process that ended and were never reaped.
int zombieChildren() {
    int count = 0;
    for (const pid_t pid : ProcFs::allProcessIds()) {
        if (ProcFs::parent(pid) != ::getpid())
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            if (close >= 0 && text.mid(close + 2, 1) == "Z")
                ++count;
        }
    }
    return count;
}

// The descriptors of this process that hold a process.
int openPidfds() {
    int count = 0;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + name);
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 &&
            QByteArray(target) == "anon_inode:[pidfd]")
            ++count;
    }
    return count;
}

class WorkspaceTest : public WorkspaceTestFolders {
protected:
    std::shared_ptr<LinuxWorkspace> workspace = std::make_shared<LinuxWorkspace>();

    // An application whose script has a child of its own running, counts its starts and then waits; asked to
    // end, it ends its child first, so that nothing of it is left behind.
    FilePath writeCountingApp(const QString& id) {
        const FilePath script = writeScript(root() / (id + QStringLiteral(".sh")),
                                            "sleep 30 &\ntrap 'kill $!' TERM\necho \"$$\" >> '" +
                                                starts().string().toUtf8() + "'\nwait\n");
        return writeEntry(id, "Type=Application\nExec=" + script.string().toUtf8() + "\n");
    }
    static FilePath starts() { return root() / "starts"; }
};

} // namespace

TEST_F(WorkspaceTest, OpensDetachedWithLaunchVariablesAndFollowsTheProcess) {
    const QString id = uniqueIdentifier(QStringLiteral("dawnbox-test-app"));
    const FilePath entry = writeCountingApp(id);
    const auto opened = openAndWait(*workspace, entry);
    ASSERT_TRUE(opened->application) << (opened->error ? opened->error->description().toStdString() : "");
    const RunningApplicationPtr application = opened->application;
    const pid_t pid = application->pid();
    endAfterTest(pid);

    EXPECT_FALSE(opened->onMainThread);
    EXPECT_EQ(application->bundleIdentifier(), id);
    ASSERT_TRUE(pumpUntil([] { return lines(starts()).size() == 1; }));
    EXPECT_EQ(lines(starts()).front(), QByteArray::number(pid));

    // Detached: a session of its own, which it leads; our child (and no process between) until it ends.
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_NE(::getsid(pid), ::getsid(0));
    EXPECT_EQ(ProcFs::parent(pid), ::getpid());
    EXPECT_EQ(zombieChildren(), 0);
    // The script replaces itself with its last command; /proc shows no environment while that happens.
    ASSERT_TRUE(
        pumpUntil([&] { return ProcFs::environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE").has_value(); }));
    EXPECT_EQ(ProcFs::environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE"), entry.native().c_str());
    EXPECT_EQ(ProcFs::environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE_PID"), QByteArray::number(pid));
    ASSERT_TRUE(application->launchDate());
    EXPECT_LE(std::abs(application->launchDate()->secsTo(QDateTime::currentDateTime())), 60);

    // The script's own child inherits the variables but is not the application; lookups give the same object.
    const auto listed = workspace->runningApplications(id);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front(), application);
    EXPECT_EQ(workspace->runningApplication(pid), application);
    const auto all = workspace->runningApplications();
    EXPECT_NE(std::find(all.begin(), all.end(), application), all.end());

    std::vector<bool> seen;
    bool allOnMain = true;
    auto observation = application->observeTerminated([&](bool terminated) {
        seen.push_back(terminated);
        allOnMain = allOnMain && forgekit::isMainThread();
    });
    int signalled = 0;
    const auto watch =
        forgekit::connectSignal(application.get(), &platform::RunningApplication::terminated, [&] {
            ++signalled;
            allOnMain = allOnMain && forgekit::isMainThread();
        });
    EXPECT_EQ(seen, std::vector<bool>{false});
    EXPECT_TRUE(application->terminate());
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_EQ(signalled, 1);
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(application->isTerminated());
    EXPECT_TRUE(workspace->runningApplications(id).empty());
    EXPECT_EQ(workspace->runningApplication(pid), nullptr);
    // Reaped by the waiter of children as it ended.
    EXPECT_TRUE(pumpUntil([] { return zombieChildren() == 0; }));
}

TEST_F(WorkspaceTest, AnApplicationThatRunsIsGivenInsteadOfASecondOne) {
    const QString id = uniqueIdentifier(QStringLiteral("once"));
    const FilePath entry = writeCountingApp(id);
    // Two requests at the same time, then one after the application is up.
    const auto first = startOpening(*workspace, entry);
    const auto second = startOpening(*workspace, entry);
    ASSERT_TRUE(pumpUntil([&] { return finished(first) && finished(second); }, 10000));
    ASSERT_TRUE(first->application);
    endAfterTest(first->application->pid());
    EXPECT_EQ(second->application, first->application);
    const auto third = openAndWait(*workspace, entry);
    EXPECT_EQ(third->application, first->application);

    pumpFor(200);
    EXPECT_EQ(lines(starts()).size(), 1);
}

TEST_F(WorkspaceTest, TerminateAsksAndForceTerminateEnds) {
    const QString id = uniqueIdentifier(QStringLiteral("stubborn"));
    const FilePath ready = root() / "ready";
    const FilePath script = writeScript(
        root() / "stubborn.sh", "trap '' TERM\ntouch '" + ready.string().toUtf8() + "'\nexec sleep 30\n");
    const FilePath entry = writeEntry(id, "Type=Application\nExec=" + script.string().toUtf8());
    const auto opened = openAndWait(*workspace, entry);
    ASSERT_TRUE(opened->application);
    endAfterTest(opened->application->pid());
    ASSERT_TRUE(pumpUntil([&] { return ready.exists(); }));

    EXPECT_TRUE(opened->application->terminate());
    pumpFor(300);
    EXPECT_FALSE(opened->application->isTerminated());
    EXPECT_TRUE(opened->application->forceTerminate());
    EXPECT_TRUE(pumpUntil([&] { return opened->application->isTerminated(); }));
}

TEST_F(WorkspaceTest, AnApplicationThatEndsAtOnceIsGivenAsTerminated) {
    const QString id = uniqueIdentifier(QStringLiteral("brief"));
    // Not /bin/true, which another test may be running: the open would answer with that process.
    const FilePath program = writeScript(root() / "brief.sh", "exit 0\n");
    const FilePath entry = writeEntry(id, "Type=Application\nExec=" + program.string().toUtf8() + "\n");
    const auto opened = openAndWait(*workspace, entry);
    ASSERT_TRUE(opened->application);
    ASSERT_TRUE(pumpUntil([&] { return opened->application->isTerminated(); }));
    std::vector<bool> seen;
    auto observation =
        opened->application->observeTerminated([&](bool terminated) { seen.push_back(terminated); });
    pumpFor(50);
    EXPECT_EQ(seen, std::vector<bool>{true});
}

TEST_F(WorkspaceTest, OpenFailuresAreReportedAsErrors) {
    const FilePath plain = write(root() / "not-executable", "#!/bin/sh\n");
    // A program of this run's own: an entry whose program runs already (a /bin/true of another test) is
    // answered with that process rather than launched.
    const QByteArray program = writeScript(root() / "never-started.sh", "exit 0\n").string().toUtf8();
    struct Case {
        const char* name;
        std::optional<QByteArray> entry;
        WorkspaceError::Kind kind;
        int errorNumber;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, WorkspaceError::Kind::entryNotFound, ENOENT},
        {"garbage", QByteArray("this is no key file"), WorkspaceError::Kind::entryNotFound, 0},
        {"link", QByteArray("Type=Link\nURL=https://example.com\n"), WorkspaceError::Kind::notAnApplication,
         0},
        {"noexec", QByteArray("Type=Application\n"), WorkspaceError::Kind::noExec, 0},
        {"openquote", "Type=Application\nExec=\"" + program + "\n", WorkspaceError::Kind::noExec, 0},
        {"absent", QByteArray("Type=Application\nExec=/nonexistent/dawnbox-program\n"),
         WorkspaceError::Kind::launchFailed, ENOENT},
        {"notonpath", QByteArray("Type=Application\nExec=dawnbox-no-such-program\n"),
         WorkspaceError::Kind::launchFailed, ENOENT},
        {"notexecutable", "Type=Application\nExec=" + plain.string().toUtf8() + "\n",
         WorkspaceError::Kind::launchFailed, EACCES},
        {"badfolder", "Type=Application\nExec=" + program + "\nPath=/nonexistent/folder\n",
         WorkspaceError::Kind::launchFailed, ENOENT},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const FilePath path =
            dataHome() / "applications" / (QString::fromUtf8(item.name) + QStringLiteral(".desktop"));
        if (item.entry)
            write(path, item.name == std::string("garbage") ? *item.entry
                                                            : "[Desktop Entry]\nName=x\n" + *item.entry);
        const auto opened = openAndWait(*workspace, path);
        EXPECT_FALSE(opened->application);
        ASSERT_TRUE(opened->error);
        EXPECT_EQ(opened->error->kind, item.kind);
        EXPECT_EQ(opened->error->errorNumber, item.errorNumber);
        EXPECT_FALSE(opened->error->description().isEmpty());
    }
    EXPECT_EQ(zombieChildren(), 0);
}

TEST_F(WorkspaceTest, ProcessesStartedElsewhereAreFoundByTheEntrysProgram) {
    const QString id = uniqueIdentifier(QStringLiteral("sleeper"));
    // Durations of this run's own: the same test running beside this one starts the same program.
    const QString duration = QStringLiteral("47.%1").arg(::getpid());
    const QString otherDuration = QStringLiteral("48.%1").arg(::getpid());
    writeEntry(id, "Type=Application\nExec=/bin/sleep " + duration.toUtf8() + "\n");
    const auto matching = forgekit::launchProcess(FilePath("/bin/sleep"), {duration});
    const auto other = forgekit::launchProcess(FilePath("/bin/sleep"), {otherDuration});
    ASSERT_TRUE(matching && other);
    // A spawned child shows the parent's arguments until its exec has happened.
    const auto execd = [](pid_t pid) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith("/bin/sleep");
    };
    ASSERT_TRUE(pumpUntil([&] { return execd(matching->pid()) && execd(other->pid()); }));

    const auto found = workspace->runningApplications(id);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->pid(), matching->pid());
    EXPECT_EQ(found.front()->bundleIdentifier(), id);
    EXPECT_EQ(workspace->runningApplication(matching->pid()), found.front());
    EXPECT_EQ(workspace->runningApplication(other->pid()), nullptr);

    matching->sendSignal(SIGKILL);
    other->sendSignal(SIGKILL);
    matching->waitUntilExit();
    other->waitUntilExit();
    EXPECT_TRUE(workspace->runningApplications(id).empty());
}

TEST_F(WorkspaceTest, BundleIdentifierIsTheDesktopFileId) {
    write(dataHome() / "applications" / "kde" / "edit.desktop", "[Desktop Entry]\n");
    const FilePath installed = write(sysData1() / "applications" / "browser.desktop", "[Desktop Entry]\n");
    const FilePath startup = root() / "Startup";
    write(startup / "Mine.desktop", "[Desktop Entry]\n");
    write(startup / "notes.txt", "text");
    QDir().mkpath((startup / "folder.desktop").string());
    QFile::link(installed.string(), (startup / "Browser").string());
    QFile::link((root() / "gone.desktop").string(), (startup / "Dangling.desktop").string());

    const std::vector<std::pair<FilePath, std::optional<QString>>> cases = {
        {dataHome() / "applications" / "kde" / "edit.desktop", QStringLiteral("kde-edit")},
        {startup / "Browser", QStringLiteral("browser")},
        {startup / "Mine.desktop", QStringLiteral("Mine")},
        {startup / "Missing.desktop", std::nullopt},
        {startup / "notes.txt", std::nullopt},
        {startup / "folder.desktop", std::nullopt},
        {startup / "Dangling.desktop", std::nullopt},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(workspace->bundleIdentifier(path), expected) << path.native();
}

TEST_F(WorkspaceTest, MonitorReportsStartsAndEndsAsDifferences) {
    const QString id = uniqueIdentifier(QStringLiteral("watched"));
    LinuxRunningApplicationsMonitor monitor(
        [workspace = workspace](bool full) { return workspace->watchApplications(full); }, 100, 100);
    std::vector<std::pair<RunningApplicationList, RunningApplicationList>> reports;
    RunningApplicationList terminated;
    QObject::connect(&monitor, &LinuxRunningApplicationsMonitor::changed,
                     [&](const RunningApplicationList& old, const RunningApplicationList& now) {
                         reports.emplace_back(old, now);
                     });
    QObject::connect(&monitor, &LinuxRunningApplicationsMonitor::didTerminate,
                     [&](const RunningApplicationPtr& application) { terminated.push_back(application); });
    const auto watch = monitor.want();
    ASSERT_TRUE(pumpUntil([&] { return monitor.hasStarted(); }));

    const auto opened = openAndWait(*workspace, writeCountingApp(id));
    ASSERT_TRUE(opened->application);
    const RunningApplicationPtr application = opened->application;
    endAfterTest(application->pid());
    const auto reported = [&](bool asEnded) {
        for (const auto& [old, now] : reports) {
            const auto& list = asEnded ? old : now;
            if (std::find(list.begin(), list.end(), application) != list.end())
                return true;
        }
        return false;
    };
    ASSERT_TRUE(pumpUntil([&] { return reported(false); }));
    const auto current = monitor.applications();
    EXPECT_NE(std::find(current.begin(), current.end(), application), current.end());

    // The monitor sees every application of the user, also those of tests running beside this one.
    const auto endsOfOurs = [&] {
        return std::count(terminated.begin(), terminated.end(), application);
    };
    application->terminate();
    ASSERT_TRUE(pumpUntil([&] { return endsOfOurs() > 0; }));
    EXPECT_TRUE(reported(true));
    pumpFor(300);
    EXPECT_EQ(endsOfOurs(), 1);
    const auto after = monitor.applications();
    EXPECT_EQ(std::find(after.begin(), after.end(), application), after.end());
}

// A process is read once and known by its stat file afterwards, but only while it runs the same program: one
// that replaces its program is read again.
TEST_F(WorkspaceTest, AProcessIsLookedAtAgainWhenItReplacesItsProgram) {
    const QString id = uniqueIdentifier(QStringLiteral("replaced"));
    const FilePath entry = writeEntry(id, "Type=Application\nExec=/bin/true\n");
    ASSERT_EQ(workspace->bundleIdentifier(entry), id);
    const FilePath go = root() / "go";
    ASSERT_EQ(::mkfifo(go.native().c_str(), 0600), 0);
    const auto child = forgekit::launchProcess(
        FilePath("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("read line < '%1'; exec env GIO_LAUNCHED_DESKTOP_FILE='%2' "
                                              "GIO_LAUNCHED_DESKTOP_FILE_PID=$$ sleep 30")
                                   .arg(go.string(), entry.string())});
    ASSERT_TRUE(child);
    const pid_t pid = child->pid();
    const std::shared_ptr<void> ending(nullptr, [&](void*) {
        child->sendSignal(SIGKILL);
        child->waitUntilExit();
    });
    const auto found = [&] {
        const auto running = workspace->runningApplications(id);
        return std::any_of(running.begin(), running.end(), [pid](const RunningApplicationPtr& application) {
            return application->pid() == pid;
        });
    };
    ASSERT_TRUE(pumpUntil([&] {
        const auto arguments = ProcFs::readArguments(pid);
        return !arguments.empty() && arguments.front() == "/bin/sh";
    }));
    EXPECT_FALSE(found());
    EXPECT_FALSE(workspace->runningApplication(pid));

    const int writer = ::open(go.native().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "\n", 1), 1);
    ::close(writer);
    EXPECT_TRUE(pumpUntil(found));
    const auto application = workspace->runningApplication(pid);
    ASSERT_TRUE(application);
    EXPECT_EQ(application->bundleIdentifier(), id);
}

// After its first look the watch reads only the processes started since: it finds an entry's program started
// elsewhere, and a process that replaces its program with an application's while it is young; an application
// that ends leaves its list.
TEST_F(WorkspaceTest, TheWatchFindsWhatStartedSinceItsLastLook) {
    const QString id = uniqueIdentifier(QStringLiteral("since"));
    const QString duration = QStringLiteral("46.%1").arg(::getpid());
    const FilePath entry = writeEntry(id, "Type=Application\nExec=/bin/sleep " + duration.toUtf8() + "\n");
    ASSERT_EQ(workspace->bundleIdentifier(entry), id);
    const QString launchedId = uniqueIdentifier(QStringLiteral("launched"));
    const FilePath launchedEntry = writeEntry(launchedId, "Type=Application\nExec=/bin/true\n");
    // However slow the machine, the shell below is young when it replaces its program.
    workspace->setYoungMillisecondsForTesting(600000);
    workspace->watchApplications(true);

    const FilePath go = root() / "go";
    ASSERT_EQ(::mkfifo(go.native().c_str(), 0600), 0);
    const auto byProgram = forgekit::launchProcess(FilePath("/bin/sleep"), {duration});
    const auto replacing = forgekit::launchProcess(
        FilePath("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("read line < '%1'; exec env GIO_LAUNCHED_DESKTOP_FILE='%2' "
                                              "GIO_LAUNCHED_DESKTOP_FILE_PID=$$ sleep 30")
                                   .arg(go.string(), launchedEntry.string())});
    ASSERT_TRUE(byProgram && replacing);
    const auto ending = qScopeGuard([&] {
        for (const auto& child : {byProgram, replacing}) {
            child->sendSignal(SIGKILL);
            child->waitUntilExit();
        }
    });
    const auto pidsOf = [&](const QString& identifier) {
        std::vector<pid_t> pids;
        for (const auto& application : workspace->watchApplications(false)) {
            if (application->bundleIdentifier() == identifier)
                pids.push_back(application->pid());
        }
        return pids;
    };
    EXPECT_TRUE(pumpUntil([&] { return pidsOf(id) == std::vector<pid_t>{byProgram->pid()}; }));
    EXPECT_TRUE(pidsOf(launchedId).empty());

    const int writer = ::open(go.native().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "\n", 1), 1);
    ::close(writer);
    EXPECT_TRUE(pumpUntil([&] { return pidsOf(launchedId) == std::vector<pid_t>{replacing->pid()}; }));

    byProgram->sendSignal(SIGKILL);
    byProgram->waitUntilExit();
    EXPECT_TRUE(pumpUntil([&] { return pidsOf(id).empty(); }));
}

// A look at the running applications reads every process of the user: the monitor looks only while it is
// wanted. What runs when a watch begins is where the watch starts from; ends are reported whenever they come.
TEST_F(WorkspaceTest, MonitorLooksOnlyWhileWanted) {
    std::mutex mutex;
    RunningApplicationList shown;
    std::atomic<int> looks{0};
    LinuxRunningApplicationsMonitor monitor(
        [&](bool) {
            ++looks;
            std::lock_guard lock(mutex);
            return shown;
        },
        20, 20);
    std::vector<std::pair<RunningApplicationList, RunningApplicationList>> reports;
    RunningApplicationList ended;
    QObject::connect(&monitor, &LinuxRunningApplicationsMonitor::changed,
                     [&](const RunningApplicationList& old, const RunningApplicationList& now) {
                         reports.emplace_back(old, now);
                     });
    QObject::connect(&monitor, &LinuxRunningApplicationsMonitor::didTerminate,
                     [&](const RunningApplicationPtr& application) { ended.push_back(application); });
    const auto show = [&](RunningApplicationList applications) {
        std::lock_guard lock(mutex);
        shown = std::move(applications);
    };
    const auto reportedAsStarted = [&](const RunningApplicationPtr& application) {
        return std::any_of(reports.begin(), reports.end(), [&](const auto& report) {
            return std::find(report.second.begin(), report.second.end(), application) != report.second.end();
        });
    };
    const auto fake = [](pid_t pid) {
        return std::make_shared<platform::FakeRunningApplication>(pid, QStringLiteral("app%1").arg(pid));
    };
    const auto first = fake(101);
    show({first});

    pumpFor(100);
    EXPECT_EQ(looks, 0);
    EXPECT_FALSE(monitor.isWanted());

    auto hold = monitor.want();
    auto secondHold = monitor.want();
    ASSERT_TRUE(pumpUntil([&] { return monitor.hasStarted(); }));
    EXPECT_TRUE(reports.empty()) << "what ran when the watch began was reported as started";
    const auto second = fake(102);
    show({first, second});
    ASSERT_TRUE(pumpUntil([&] { return reportedAsStarted(second); }));
    secondHold.cancel();
    const int looksWithOneHold = looks;
    ASSERT_TRUE(pumpUntil([&] { return looks > looksWithOneHold; }));

    hold.cancel();
    EXPECT_FALSE(monitor.isWanted());
    pumpFor(50); // a look begun before lets go of its thread
    const int looksWhenLetGo = looks;
    pumpFor(200);
    EXPECT_EQ(looks, looksWhenLetGo);
    // An application of the list that ends is reported all the same.
    first->setTerminated();
    ASSERT_TRUE(pumpUntil([&] { return ended == RunningApplicationList{first}; }));

    // Started while nobody watched: the next watch starts from there.
    const auto third = fake(103);
    show({second, third});
    const auto reportsBefore = reports.size();
    hold = monitor.want();
    ASSERT_TRUE(pumpUntil([&] { return monitor.hasStarted(); }));
    EXPECT_EQ(reports.size(), reportsBefore);
    EXPECT_FALSE(reportedAsStarted(third));
    EXPECT_EQ(monitor.applications(), (RunningApplicationList{second, third}));
}

// After its first look the monitor looks only when a look may find something; it looks at once when the
// window shows, and often while it does.
TEST_F(WorkspaceTest, MonitorLooksWhenThereMayBeNewsAndAtOnceWhenTheWindowShows) {
    std::atomic<int> looks{0};
    std::atomic<bool> news{false};
    LinuxRunningApplicationsMonitor monitor(
        [&](bool) {
            ++looks;
            return RunningApplicationList();
        },
        20, 3600000);
    monitor.setNewsCheck([&] { return news.load(); });
    monitor.setWindowShown(true);
    const auto hold = monitor.want();
    ASSERT_TRUE(pumpUntil([&] { return monitor.hasStarted(); }));
    pumpFor(200);
    EXPECT_EQ(looks, 1) << "looked again with nothing new";
    news = true;
    ASSERT_TRUE(pumpUntil([&] { return looks > 1; }));

    // Hidden: the next look is an hour away, but a window that shows is not kept waiting.
    monitor.setWindowShown(false);
    pumpFor(100);
    const int hidden = looks;
    pumpFor(200);
    EXPECT_EQ(looks, hidden);
    monitor.setWindowShown(true);
    EXPECT_TRUE(pumpUntil([&] { return looks > hidden; }, 1000));
}

// An application that nobody holds any more lets go of its process at once, and of everything that watched
// it; also one let go of within the report of its own end, a turn of the main loop later.
TEST_F(WorkspaceTest, AnApplicationLetGoOfClosesItsPidfd) {
    const QString id = uniqueIdentifier(QStringLiteral("released"));
    const FilePath entry = writeCountingApp(id);
    RunningApplicationPtr application = std::exchange(openAndWait(*workspace, entry)->application, nullptr);
    ASSERT_TRUE(application);
    endAfterTest(application->pid());
    // Watched from the main loop from now on.
    auto observation = application->observeTerminated([](bool) {});
    observation.cancel();
    const int held = openPidfds();
    application.reset();
    // The application's own (the waiter of children holds its own until the program ends).
    EXPECT_EQ(openPidfds(), held - 1) << "a pidfd outlived the application";
    EXPECT_EQ(zombieChildren(), 0);

    application = openAndWait(*workspace, entry)->application;
    ASSERT_TRUE(application);
    endAfterTest(application->pid());
    bool ended = false;
    auto holder = std::make_shared<RunningApplicationPtr>(std::exchange(application, nullptr));
    auto ending = (*holder)->observeTerminated([&ended, holder](bool terminated) mutable {
        if (terminated) {
            ended = true;
            holder->reset();
        }
    });
    const int heldToTheEnd = openPidfds();
    ASSERT_TRUE((*holder)->forceTerminate());
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    EXPECT_TRUE(pumpUntil([&] { return openPidfds() <= heldToTheEnd - 1; }));
}

// Without an X server nothing can be hidden, and the application tells why (its launcher says it once);
// hiding itself logs nothing.
TEST_F(WorkspaceTest, HideWithoutDisplayDoesNothingButTellsWhy) {
    const std::optional<QByteArray> display =
        qEnvironmentVariableIsSet("DISPLAY") ? std::optional<QByteArray>(qgetenv("DISPLAY")) : std::nullopt;
    qunsetenv("DISPLAY");

    const auto child = forgekit::launchProcess(FilePath("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child);
    const auto application = LinuxRunningApplication::make(child->pid(), ProcFs::startTicks(child->pid()),
                                                           QStringLiteral("quiet"), std::nullopt);
    EXPECT_FALSE(application->hideLimit());
    EXPECT_FALSE(application->hide());
    EXPECT_EQ(application->hideLimit(), QStringLiteral("no X server (DISPLAY is not set)"));
    EXPECT_TRUE(logSink().matching(QStringLiteral("hide")).empty());
    EXPECT_FALSE(application->isTerminated());

    if (display)
        qputenv("DISPLAY", *display);
    child->sendSignal(SIGKILL);
    child->waitUntilExit();
}

TEST_F(WorkspaceTest, DetachedProgramsGetNoDescriptorOrSignalStateOfOurs) {
    // The limit of open files that this program raised for itself, from a usual 256.
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    const auto restoreLimit = qScopeGuard([&] {
        forgekit::restoreDescriptorLimit();
        ::setrlimit(RLIMIT_NOFILE, &original);
    });
    const bool raises = original.rlim_max > 256;
    if (raises) {
        const rlimit usual{256, original.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
        ASSERT_TRUE(forgekit::raiseDescriptorLimit());
    }
    // A descriptor without close-on-exec, a blocked and an ignored signal in the launching thread.
    const int descriptor = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(::dup2(descriptor, 57), 0);
    sigset_t blocked;
    sigset_t previousMask;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    const auto previousHandler = ::signal(SIGUSR2, SIG_IGN);

    DetachedLaunch::Request request;
    request.program = FilePath("/bin/sleep");
    request.arguments = {QStringLiteral("napper"), QStringLiteral("30")};
    request.environment = forgekit::Process::currentEnvironmentEntries();
    request.workingDirectory = root();
    const auto started = DetachedLaunch::start(request);

    ::signal(SIGUSR2, previousHandler);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(57);
    ::close(descriptor);
    ASSERT_TRUE(started);
    endAfterTest(started.pid);

    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1/fd/57").arg(started.pid)));
    // The name and the folder it was given. (For a moment after its exec, a program shows no arguments yet.)
    ASSERT_TRUE(pumpUntil([&] { return !ProcFs::readArguments(started.pid).empty(); }));
    EXPECT_EQ(ProcFs::readArguments(started.pid).front(), "napper");
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(started.pid)),
              QFileInfo(root().string()).canonicalFilePath());
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/0").arg(started.pid)),
              QStringLiteral("/dev/null"));
    QFile status(QStringLiteral("/proc/%1/status").arg(started.pid));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QByteArray text = status.readAll();
    EXPECT_TRUE(text.contains("SigBlk:\t0000000000000000")) << text.toStdString();
    EXPECT_TRUE(text.contains("SigIgn:\t0000000000000000")) << text.toStdString();
    if (raises) {
        const QByteArray limits = testsupport::readFile(QStringLiteral("/proc/%1/limits").arg(started.pid));
        EXPECT_TRUE(
            QString::fromLatin1(limits).contains(QRegularExpression(QStringLiteral("Max open files +256 "))))
            << limits.toStdString();
    }
    EXPECT_EQ(zombieChildren(), 0);
}

// The watch of a launched program's first moments tells how it ended when it ended by then. It costs no
// process: the program is our child, in a session of its own, reaped as it ends.
TEST_F(WorkspaceTest, TheWatchOfALaunchTellsAnEarlyEndAndCostsNoProcess) {
    const struct {
        const char* name;
        const char* script;
        int watchMilliseconds;
        std::optional<int> exitStatus;
    } cases[] = {
        {"exit 7", "exit 7", 3000, 7},
        {"exit 0", "exit 0", 3000, 0},
        {"signal", "kill -TERM $$", 3000, 128 + SIGTERM},
        {"runs on", "exec sleep 30", 100, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        DetachedLaunch::Request request;
        request.program = FilePath("/bin/sh");
        request.arguments = {QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(row.script)};
        request.environment = forgekit::Process::currentEnvironmentEntries();
        request.watchEarlyEndMilliseconds = row.watchMilliseconds;
        const auto started = DetachedLaunch::start(request);
        ASSERT_TRUE(started);
        ASSERT_TRUE(started.earlyEnd);
        endAfterTest(started.pid);
        EXPECT_FALSE(started.exitStatus);
        ASSERT_TRUE(pumpUntil([&] { return started.earlyEnd->isOver(); }, 10000));
        EXPECT_EQ(started.earlyEnd->finish(), row.exitStatus);
        EXPECT_EQ(started.earlyEnd->finish(), row.exitStatus);
        EXPECT_TRUE(pumpUntil([] { return zombieChildren() == 0; }));
    }

    // Dropped while it watches: the leader stops and is reaped at once; the program runs on.
    DetachedLaunch::Request request;
    request.program = FilePath("/bin/sleep");
    request.arguments = {QStringLiteral("sleep"), QStringLiteral("30")};
    request.environment = forgekit::Process::currentEnvironmentEntries();
    request.watchEarlyEndMilliseconds = 60000;
    auto started = DetachedLaunch::start(request);
    ASSERT_TRUE(started && started.earlyEnd);
    endAfterTest(started.pid);
    EXPECT_FALSE(started.earlyEnd->isOver());
    EXPECT_FALSE(started.earlyEnd->finish());
    // Nothing watches beside the program: no process of ours is in its session but the program itself.
    for (const pid_t pid : ProcFs::allProcessIds()) {
        if (pid != started.pid && ProcFs::parent(pid) == ::getpid()) {
            EXPECT_NE(::getsid(pid), started.pid) << pid;
        }
    }
    started.earlyEnd.reset();
    EXPECT_EQ(zombieChildren(), 0);
    EXPECT_EQ(::kill(started.pid, 0), 0);
}

// The last holder of an application may let go of it on another thread. Its notifier belongs to the main
// thread and goes there, also when the main loop takes the release before the other thread is done.
TEST_F(WorkspaceTest, AnApplicationLetGoOfOnAnotherThreadLeavesItsNotifierToTheMainThread) {
    const auto child = forgekit::launchProcess(FilePath("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child);
    const auto ending = qScopeGuard([&] {
        child->sendSignal(SIGKILL);
        child->waitUntilExit();
    });
    static std::atomic<int> fromAnotherThread = 0;
    fromAnotherThread = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (message.contains(QStringLiteral("from another thread")))
                ++fromAnotherThread;
        });
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    const auto startTicks = ProcFs::startTicks(child->pid());
    ASSERT_TRUE(startTicks);
    for (int round = 0; round < 3000 && fromAnotherThread == 0; ++round) {
        auto application =
            LinuxRunningApplication::make(child->pid(), startTicks, QStringLiteral("held"), std::nullopt);
        std::atomic<bool> released = false;
        std::thread releaser([&] {
            application.reset();
            released = true;
        });
        // The main loop takes the release as soon as it is posted.
        while (!released)
            QCoreApplication::processEvents();
        releaser.join();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(fromAnotherThread, 0);
}
