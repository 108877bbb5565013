// Items whose processes already run when the folder is scanned, with real processes: what is adopted (and
// what never is), a launch at login after a relaunch, renamed items, names of every kind of byte and very
// long paths.

#include "LaunchTestSupport.h"
#include "ProcessGroups.h"
#include "tests/app/engine/ItemStates.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/ProcessLookup.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "platform/fake/FakeProcessTable.h"
#include "platform/linux/ProcFs.h"

#include <QDir>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

using namespace dawnbox;
using namespace enginetests;
using forgekit::FilePath;
using forgekit::LogLevel;
using testsupport::pumpUntil;

namespace {

// Writes a file whose path may be any bytes; executable or not.
FilePath writeRaw(const std::string& path, const QByteArray& content, bool executable) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, content.constData(), static_cast<size_t>(content.size())), content.size());
        ::close(fd);
    }
    return FilePath(path);
}

StartupItemPtr itemWithPath(const StartupManager::ItemList& items, const FilePath& path) {
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const StartupItemPtr& item) { return item->filePath() == path; });
    return found == items.end() ? nullptr : *found;
}

// Waits until the process shows `argument` among its arguments (it has started its own program).
bool showsArgument(pid_t pid, const QByteArray& argument) {
    return pumpUntil([&] {
        const auto arguments = platform::ProcFs::readArguments(pid);
        return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
    });
}

// A process table that answers from another one.
class ForwardingTable : public platform::ProcessTable {
public:
    explicit ForwardingTable(std::shared_ptr<platform::ProcessTable> table)
        : m_table(std::move(table)) {}
    platform::ProcessHandlePtr hold(pid_t pid, std::optional<quint64> startTicks) override {
        return m_table->hold(pid, startTicks);
    }
    std::vector<platform::ProcessInfo> snapshot(const std::vector<QByteArray>& names, bool withExecutables,
                                                std::optional<uid_t> owner) override {
        return m_table->snapshot(names, withExecutables, owner);
    }
    std::optional<forgekit::FileIdentity> executableFile(pid_t pid) override {
        return m_table->executableFile(pid);
    }
    std::vector<QByteArray> environment(pid_t pid) override { return m_table->environment(pid); }
    std::vector<QByteArray> argumentsAndEnvironment(pid_t pid) override {
        return m_table->argumentsAndEnvironment(pid);
    }
    std::optional<QDateTime> startTime(pid_t pid) override { return m_table->startTime(pid); }

protected:
    std::shared_ptr<platform::ProcessTable> m_table;
};

// A process table that answers from another one (an empty fake unless told) and counts its readings; a
// reading (or, when told so, only the hold of one process) does not end until the test lets it.
class HungTable : public ForwardingTable {
public:
    explicit HungTable(
        std::shared_ptr<platform::ProcessTable> table = std::make_shared<platform::FakeProcessTable>(),
        pid_t hungHold = 0)
        : ForwardingTable(std::move(table))
        , m_hungHold(hungHold) {}
    platform::ProcessHandlePtr hold(pid_t pid, std::optional<quint64> startTicks) override {
        if (pid == m_hungHold)
            awaitRelease();
        return m_table->hold(pid, startTicks);
    }
    std::vector<platform::ProcessInfo> snapshot(const std::vector<QByteArray>& names, bool withExecutables,
                                                std::optional<uid_t> owner) override {
        ++m_readings;
        if (m_hungHold == 0)
            awaitRelease();
        return m_table->snapshot(names, withExecutables, owner);
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_condition.notify_all();
    }
    /// The readings begun so far.
    int readings() const { return m_readings; }

    /// Installs `table` for the life of the object; it is released, and the table installed before comes
    /// back, when the object goes.
    class Installed {
    public:
        explicit Installed(std::shared_ptr<HungTable> table = std::make_shared<HungTable>())
            : m_table(std::move(table))
            , m_previous(platform::ProcessTable::shared()) {
            platform::ProcessTable::setShared(m_table);
        }
        ~Installed() {
            m_table->release();
            platform::ProcessTable::setShared(m_previous);
        }
        HungTable& operator*() const { return *m_table; }
        HungTable* operator->() const { return m_table.get(); }

    private:
        std::shared_ptr<HungTable> m_table;
        std::shared_ptr<platform::ProcessTable> m_previous;
    };

private:
    void awaitRelease() {
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_released; });
    }

    const pid_t m_hungHold;
    std::atomic<int> m_readings = 0;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_released = false;
};

// The real process table, telling what each reading was told it need not read and which processes it
// listed without reading them.
class WatchedTable : public ForwardingTable {
public:
    WatchedTable()
        : ForwardingTable(platform::ProcessTable::shared()) {}
    std::vector<platform::ProcessInfo> snapshotSkipping(const std::vector<QByteArray>& names,
                                                        bool withExecutables, std::optional<uid_t> owner,
                                                        const platform::KnownProcesses& known) override {
        ignored = known.ignored;
        unread.clear();
        platform::KnownProcesses watched = known;
        watched.holds = [&](pid_t pid, std::uint64_t identity) {
            const bool held = known.holds(pid, identity);
            if (held)
                unread.insert(pid);
            return held;
        };
        ++readings;
        return m_table->snapshotSkipping(names, withExecutables, owner, watched);
    }

    /// Of the latest reading (read by the test once the scan's lookups have ended).
    std::unordered_set<pid_t> ignored;
    std::unordered_set<pid_t> unread;
    int readings = 0;
};

class RunningItemsTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        keys::dawnboxPath().write(QUrl::fromLocalFile(itemFolder()));
    }

    /// Scans with `scanner` and waits until the scan's lookups have reached the items.
    static void scan(StartupManager& scanner) {
        scanner.loadStartupItems();
        EXPECT_TRUE(pumpUntil([&] { return !scanner.lookupsRunning(); }, 10000));
    }

    /// Starts every item of a first manager, as an earlier run of the program did.
    StartupManager::ItemList startAll() {
        scan(earlierRun);
        const auto items = earlierRun.startupItems();
        for (const auto& item : items) {
            item->start();
            endAfterTest(item);
            EXPECT_TRUE(item->process()) << item->path().toStdString();
        }
        return items;
    }

    StartupManager earlierRun;
};

TEST_F(RunningItemsTest, ATailOrAnEditorOfAStoppedScriptIsNeverAdoptedOrSignalled) {
    const QString path = writeItemFile(QStringLiteral("stopped.sh"), loopingScript);
    // The third follower needs its file to exist: `tail -f` ends at once on a missing file.
    writeItemFile(QStringLiteral("stopped.sh.bak"), loopingScript);
    // An "editor" that holds the file: a program named vim (a link to tail) following it.
    const QString editor = testsupport::testRoot() + QStringLiteral("/bin/vim");
    QDir().mkpath(testsupport::testRoot() + QStringLiteral("/bin"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/tail"), editor));
    std::vector<forgekit::ProcessPtr> watchers;
    for (const auto& [program, arguments] :
         {std::pair{QStringLiteral("/usr/bin/tail"), QStringList{QStringLiteral("-f"), path}},
          std::pair{editor, QStringList{QStringLiteral("-f"), path}},
          std::pair{QStringLiteral("/usr/bin/tail"),
                    QStringList{QStringLiteral("-f"), path + QStringLiteral(".bak")}}}) {
        auto watcher =
            forgekit::Process::launch(FilePath(program), arguments, {}, forgekit::ProcessOutput::nullDevice(),
                                      forgekit::ProcessOutput::nullDevice());
        ASSERT_TRUE(watcher);
        endAfterTest(watcher);
        ASSERT_TRUE(showsArgument(watcher->pid(), "-f"));
        watchers.push_back(watcher);
    }

    scan(manager);
    for (const auto& item : manager.startupItems()) {
        EXPECT_EQ(item->status(), ExecutionStatus::notStarted) << item->path().toStdString();
        EXPECT_FALSE(item->pid().has_value());
    }
    // Stopping everything (as Quit does) reaches none of them.
    manager.stopAll();
    ASSERT_TRUE(pumpUntil([&] { return !manager.stopInProgress(); }));
    testsupport::pumpFor(50);
    for (const auto& watcher : watchers)
        EXPECT_TRUE(watcher->isRunning());
}

TEST_F(RunningItemsTest, AProgramThatOnlyCallsItselfByAScriptsPathIsNeverAdoptedOrSignalled) {
    const QString path = writeItemFile(QStringLiteral("named.sh"), loopingScript, true);
    // Any program may put any text in its first argument: `exec -a <path> sleep`.
    const auto impostor = forgekit::Process::launch(
        FilePath("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" sleep 300"), path}, {},
        forgekit::ProcessOutput::nullDevice(), forgekit::ProcessOutput::nullDevice());
    ASSERT_TRUE(impostor);
    endAfterTest(impostor);
    ASSERT_TRUE(pumpUntil([&] {
        const auto arguments = platform::ProcFs::readArguments(impostor->pid());
        return !arguments.empty() && arguments.front() == QFile::encodeName(path);
    }));

    scan(manager);
    const auto item = manager.startupItems().front();
    EXPECT_EQ(item->status(), ExecutionStatus::notStarted);
    EXPECT_FALSE(item->pid());
    manager.stopAll();
    ASSERT_TRUE(pumpUntil([&] { return !manager.stopInProgress(); }));
    testsupport::pumpFor(50);
    EXPECT_TRUE(impostor->isRunning());
}

// A one-shot script leaves a child in the background, which inherits the output variables and outlives it:
// a program of its own, or a subshell, which is a fork of the script and shows the script's own arguments.
// At the next login that child is not the script: the script is started again and the child left alone.
TEST_F(RunningItemsTest, ABackgroundChildOfAFinishedScriptIsNotTheScript) {
    const QString children = testsupport::testRoot() + QStringLiteral("/children");
    const auto endChildren = qScopeGuard([&] {
        for (const QByteArray& line : testsupport::readFile(children).split('\n')) {
            if (!line.isEmpty())
                ::kill(line.toInt(), SIGKILL);
        }
    });
    const struct {
        const char* name;
        QByteArray background;
        /// The program the background child runs, or null for a subshell that stays a copy of the shell.
        const char* program;
    } cases[] = {
        {"program", "sleep 300 &", "sleep"},
        {"subshell", "( while :; do sleep 1; done ) &", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(children);
        const QString path = writeItemFile(
            QStringLiteral("oneshot.sh"),
            "#!/bin/sh\n" + c.background + "\necho $! >> '" + QFile::encodeName(children) + "'\n", true);
        StartupManager firstRun;
        scan(firstRun);
        ASSERT_EQ(firstRun.startupItems().size(), 1u);
        const auto earlier = firstRun.startupItems().front();
        earlier->start();
        endAfterTest(earlier);
        ASSERT_TRUE(waitForEnd(earlier));
        EXPECT_EQ(earlier->status(), ExecutionStatus::succeeded);
        const pid_t child = testsupport::readFile(children).trimmed().toInt();
        ASSERT_GT(child, 0);
        // Until its exec a program's child is a copy of the script's shell, the script itself as far as
        // anyone can tell; in the middle of the exec its environment cannot be read for a moment.
        ASSERT_TRUE(pumpUntil([&] {
            const auto arguments = platform::ProcFs::readArguments(child);
            return (!c.program || (!arguments.empty() && arguments.front() == c.program)) &&
                   platform::ProcFs::environmentValue(child, forgekit::Process::stdoutVariable).has_value();
        }));

        StartupManager nextLogin;
        nextLogin.loadStartupItems();
        nextLogin.launchStartupItems();
        ASSERT_TRUE(pumpUntil([&] { return !nextLogin.launchInProgress(); }, 10000));
        const auto item = nextLogin.startupItems().front();
        endAfterTest(item);
        EXPECT_NE(item->pid(), child);
        ASSERT_TRUE(item->process()) << "the script was not started";
        ASSERT_TRUE(waitForEnd(item));
        EXPECT_EQ(item->status(), ExecutionStatus::succeeded);
        EXPECT_EQ(platform::ProcFs::startTicks(child).has_value(), true) << "the child was ended";
        for (const QByteArray& line : testsupport::readFile(children).split('\n')) {
            if (!line.isEmpty())
                ::kill(line.toInt(), SIGKILL);
        }
        // Ended: the guard must not signal their numbers again, which may have gone to other processes.
        QFile::remove(children);
        QFile::remove(path);
    }
}

// A script found running at the next login ends with what it started when an earlier run of Dawnbox
// started it (its capture folder records it); one started otherwise is asked alone, as any process found.
TEST_F(RunningItemsTest, AnAdoptedScriptStopsWithItsChildrenOnlyWhenDawnboxStartedIt) {
    const QString path = writeItemFile(QStringLiteral("server.sh"), "#!/bin/sh\nsleep 300 &\nwait\n", true);
    for (const bool startedByDawnbox : {true, false}) {
        SCOPED_TRACE(startedByDawnbox ? "started by Dawnbox" : "started by hand");
        forgekit::ProcessPtr script;
        if (startedByDawnbox) {
            StartupManager firstRun;
            scan(firstRun);
            firstRun.startupItems().front()->start();
            script = firstRun.startupItems().front()->process();
        } else {
            // In a group of its own as well, so that only the choice of what to signal tells the two apart.
            auto environment = forgekit::Process::currentEnvironmentEntries();
            std::erase_if(environment,
                          [](const std::string& entry) { return entry.starts_with("__dawnbox_"); });
            script = forgekit::Process::launch(
                FilePath(path.toStdString()), {}, environment, forgekit::ProcessOutput::nullDevice(),
                forgekit::ProcessOutput::nullDevice(), forgekit::ProcessGroup::own);
        }
        ASSERT_TRUE(script);
        endAfterTest(script);
        ASSERT_TRUE(pumpUntil([&] { return testsupport::childProcesses(script->pid()).size() == 1; }));
        const auto sleep = testsupport::holdProcesses(testsupport::childProcesses(script->pid()));
        const auto cleanUp = qScopeGuard([&] {
            for (const auto& process : sleep)
                process.sendSignal(SIGKILL);
        });

        StartupManager nextLogin;
        scan(nextLogin);
        const auto item = nextLogin.startupItems().front();
        ASSERT_EQ(item->pid(), script->pid());
        std::optional<bool> stopped;
        item->stop([&](bool result) { stopped = result; });
        ASSERT_TRUE(pumpUntil([&] { return stopped.has_value(); }));
        EXPECT_EQ(stopped, true);
        EXPECT_TRUE(script->waitUntilExit(5));
        if (startedByDawnbox) {
            EXPECT_TRUE(pumpUntil([&] { return testsupport::allEnded(sleep); })) << "its child outlived it";
        } else {
            testsupport::pumpFor(100);
            EXPECT_FALSE(testsupport::allEnded(sleep)) << "a process found running was signalled with others";
        }
    }
}

TEST_F(RunningItemsTest, NamesOfEveryKindAreAdoptedWhenTheyRun) {
    const std::string folder = QFile::encodeName(itemFolder()).toStdString();
    const std::vector<FilePath> paths = {
        // Characters of regular expressions, run through the interpreter of its extension.
        writeRaw(folder + "/(a+)[b]*.sh", "echo hi\nwhile :; do sleep 1; done\n", false),
        // A line break in the name, run as itself.
        writeRaw(folder + "/line\nbreak", "#!/bin/sh\necho hi\nwhile :; do sleep 1; done\n", true),
        // Bytes that are no UTF-8 text; it becomes another program, so only its capture folder tells.
        writeRaw(folder + "/caf\xe9-\xff", "#!/bin/sh\necho hi\nexec sleep 1000\n", true),
    };
    // Qt cannot name them all to remove them with the test's folder.
    const std::shared_ptr<void> removeFiles(nullptr, [&paths](void*) {
        for (const FilePath& path : paths)
            ::unlink(path.native().c_str());
    });
    const auto earlier = startAll();
    ASSERT_EQ(earlier.size(), paths.size());

    // After a relaunch a fresh manager finds each one's own process.
    StartupManager relaunched;
    scan(relaunched);
    for (const FilePath& path : paths) {
        SCOPED_TRACE(path.native());
        const auto before = itemWithPath(earlier, path);
        const auto after = itemWithPath(relaunched.startupItems(), path);
        ASSERT_TRUE(before && after);
        ASSERT_TRUE(before->process());
        EXPECT_EQ(after->pid(), before->process()->pid());
        EXPECT_EQ(after->status(), ExecutionStatus::running);
        EXPECT_EQ(after->stdoutFilePath(), before->stdoutFilePath());
        EXPECT_TRUE(pumpUntil([&] { return after->stdoutText() == QStringLiteral("hi\n"); }));
    }
}

TEST_F(RunningItemsTest, AFolderOfOddEntriesIsScannedAndLookedUpWithoutBlocking) {
    const std::string folder = QFile::encodeName(itemFolder()).toStdString();
    ASSERT_EQ(::mkfifo((folder + "/pipe.sh").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/dev/zero", (folder + "/zero.sh").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (folder + "/zero").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (folder + "/dangling.sh").c_str()), 0);
    ASSERT_EQ(::symlink("loop.sh", (folder + "/loop.sh").c_str()), 0);
    ASSERT_EQ(::symlink("/", (folder + "/root.sh").c_str()), 0);
    writeRaw(folder + "/empty", "", true);
    writeRaw(folder + "/#!", "#!", true);
    writeRaw(folder + "/long line", "#!" + QByteArray(100000, 'x'), true);

    scan(manager);
    EXPECT_EQ(manager.startupItems().size(), 10u);
    for (const auto& item : manager.startupItems())
        EXPECT_EQ(item->status(), ExecutionStatus::notStarted) << item->path().toStdString();
}

TEST_F(RunningItemsTest, ALaunchAtLoginStartsNothingThatRunsAlready) {
    writeItemFile(QStringLiteral("first.sh"), loopingScript);
    writeItemFile(QStringLiteral("second"), "#!/bin/sh\necho hi\nexec sleep 1000\n", true);
    const auto earlier = startAll();
    // The launch waits for the lookups at most two seconds; a busy machine's /proc may take longer to read,
    // which is not what this test is about.
    testsupport::FakeTime time;

    // A relaunch that keeps the login flag: scan, then launch all at once with no delay.
    StartupManager relaunched;
    relaunched.loadStartupItems();
    relaunched.launchStartupItems();
    ASSERT_TRUE(pumpUntil([&] { return !relaunched.launchInProgress(); }, 10000));
    ASSERT_EQ(relaunched.startupItems().size(), earlier.size());
    for (const auto& item : relaunched.startupItems()) {
        SCOPED_TRACE(item->name().toStdString());
        endAfterTest(item);
        EXPECT_FALSE(item->process()) << "started a second time";
        EXPECT_EQ(item->status(), ExecutionStatus::running);
        EXPECT_TRUE(item->pid());
    }
}

// The process table read while the program starts up serves the first scan's lookups, however the two
// overlap: a launch at login waits for it, then adopts what runs and starts nothing twice.
TEST_F(RunningItemsTest, AReadingOfTheProcessTableBegunAheadServesTheNextScan) {
    writeItemFile(QStringLiteral("first.sh"), loopingScript);
    const auto earlier = startAll();
    ASSERT_EQ(earlier.size(), 1u);
    HungTable::Installed table(std::make_shared<HungTable>(platform::ProcessTable::shared()));
    // The launch waits for the lookups at most two seconds, counted while the reading is held and then made:
    // a busy machine's /proc may take longer to read.
    testsupport::FakeTime time;

    StartupManager relaunched;
    relaunched.readProcessTableAhead();
    ASSERT_TRUE(pumpUntil([&] { return table->readings() == 1; }));
    // The scan is done with its part while the reading still runs.
    relaunched.loadStartupItems();
    relaunched.launchStartupItems(0);
    const auto item = relaunched.startupItems().front();
    endAfterTest(item);
    EXPECT_TRUE(relaunched.lookupsRunning());
    EXPECT_EQ(item->status(), ExecutionStatus::notStarted);

    table->release();
    ASSERT_TRUE(pumpUntil([&] { return !relaunched.launchInProgress(); }, 10000));
    EXPECT_FALSE(item->process()) << "started a second time";
    EXPECT_EQ(item->pid(), earlier.front()->process()->pid());
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_EQ(table->readings(), 1);

    // The scans after it read the table afresh (for what does not run: an item that runs looks for nothing).
    writeItemFile(QStringLiteral("second.sh"), loopingScript);
    scan(relaunched);
    EXPECT_EQ(table->readings(), 2);
}

// The manager keeps a scan's lookups until the next scan, but not what they read: a busy session's process
// table is large.
TEST_F(RunningItemsTest, AScanLetsGoOfTheProcessTableOnceItsLookupsEnd) {
    writeItemFile(QStringLiteral("first.sh"), loopingScript);
    const auto table = std::make_shared<platform::FakeProcessTable>();
    const auto restore = qScopeGuard(
        [previous = platform::ProcessTable::shared()] { platform::ProcessTable::setShared(previous); });
    platform::ProcessTable::setShared(table);
    // An argument of a process of the user's, which the table's reading shares as long as it is kept.
    const QByteArray argument = QByteArray("/usr/bin/some-program-").append(QByteArray::number(::getpid()));
    {
        platform::FakeProcessTable::Process process;
        process.info.pid = 4242;
        process.info.arguments = {argument, "--option"};
        table->add(std::move(process));
    }

    scan(manager);
    EXPECT_EQ(table->snapshotCount(), 1);
    table->remove(4242);
    EXPECT_TRUE(argument.isDetached()) << "the reading is still held";
}

// A reading begun long before a scan would miss what started since: only a recent one serves.
TEST_F(RunningItemsTest, AReadingBegunAheadServesOnlyWhileItIsRecent) {
    testsupport::FakeTime time;
    writeItemFile(QStringLiteral("first.sh"), loopingScript);
    for (const double age : {0.5, 1.5}) {
        SCOPED_TRACE(age);
        HungTable::Installed table(std::make_shared<HungTable>(platform::ProcessTable::shared()));
        table->release();
        manager.readProcessTableAhead();
        ASSERT_TRUE(pumpUntil([&] { return table->readings() == 1; }));
        time.clock().advanceNanoseconds(static_cast<std::int64_t>(age * 1e9));
        scan(manager);
        EXPECT_EQ(table->readings(), age < StartupManager::readAheadLimitSeconds ? 1 : 2);
    }
}

// A scan's lookup reads the process table on another thread and hands its finding back later. When it saw
// the item's own run, which has ended by then, the run stays ended: whether the lookup began before the
// launch or after it.
TEST_F(RunningItemsTest, ALookupThatSawARunWhichHasEndedSinceLeavesItEnded) {
    for (const bool launchedBeforeTheScan : {false, true}) {
        SCOPED_TRACE(launchedBeforeTheScan ? "launched before the scan" : "launched while the scan looked");
        const QString name = launchedBeforeTheScan ? QStringLiteral("before.sh") : QStringLiteral("while.sh");
        const QString path = writeItemFile(name, "exit 3\n");
        StartupManager scanner;
        StartupItemPtr item;
        const auto startAndEnd = [&] {
            item = scanner.startupItems().front();
            item->start();
            endAfterTest(item);
            ASSERT_TRUE(item->process());
            ASSERT_TRUE(pumpUntil([&] { return item->endTime().has_value(); }, 10000));
        };
        if (launchedBeforeTheScan) {
            scan(scanner);
            ASSERT_NO_FATAL_FAILURE(startAndEnd());
        }
        const auto fake = std::make_shared<platform::FakeProcessTable>();
        HungTable::Installed table(std::make_shared<HungTable>(fake));
        scanner.loadStartupItems();
        if (!launchedBeforeTheScan) {
            ASSERT_NO_FATAL_FAILURE(startAndEnd());
        }
        ASSERT_EQ(item->status(), ExecutionStatus::failed);

        // What the lookup reads: the run as it was while it ran.
        platform::FakeProcessTable::Process run;
        run.info.pid = item->process()->pid();
        run.info.startTicks = item->process()->startTicks();
        run.info.arguments = {"/bin/sh", QFile::encodeName(path)};
        fake->add(std::move(run));
        table->release();
        ASSERT_TRUE(pumpUntil([&] { return !scanner.lookupsRunning(); }, 10000));
        EXPECT_EQ(item->status(), ExecutionStatus::failed);
        EXPECT_TRUE(item->endTime().has_value());
        EXPECT_EQ(item->exitCode(), 3);
        EXPECT_FALSE(item->isRunning());
        ASSERT_TRUE(QFile::remove(path));
    }
}

TEST_F(RunningItemsTest, ALaunchWaitsForHungLookupsAtMostTwoSeconds) {
    testsupport::FakeTime time;
    HungTable::Installed table;
    const QString path = writeItemFile(QStringLiteral("waiting.sh"), "exit 0\n");

    manager.loadStartupItems();
    manager.launchStartupItems(0);
    const auto item = manager.startupItems().front();
    EXPECT_TRUE(manager.launchInProgress());
    time.advanceMs(1999);
    EXPECT_EQ(item->status(), ExecutionStatus::notStarted);
    time.advanceMs(1);
    // The child starts off the main loop; the launch ends once it has.
    ASSERT_TRUE(pumpUntil([&] { return !manager.launchInProgress(); }));
    endAfterTest(item);
    EXPECT_NE(item->status(), ExecutionStatus::notStarted);
    EXPECT_TRUE(logged(LogLevel::error, QStringLiteral("still looking for ") + path));
}

// Each item of a launch waits for its own lookup alone: the first starts while the lookup of a later one
// still runs, and that one, found running, is adopted and not started.
TEST_F(RunningItemsTest, AnItemOfALaunchWaitsForItsOwnLookupAlone) {
    testsupport::FakeTime time;
    writeItemFile(QStringLiteral("a-first.sh"), "exit 0\n");
    const QString running = writeItemFile(QStringLiteral("b-running.sh"), "exit 0\n");
    const auto fake = std::make_shared<platform::FakeProcessTable>();
    platform::FakeProcessTable::Process instance;
    instance.info.pid = 4243;
    instance.info.arguments = {"/bin/sh", QFile::encodeName(running)};
    fake->add(std::move(instance));
    HungTable::Installed table(std::make_shared<HungTable>(fake, 4243));

    manager.loadStartupItems();
    manager.launchStartupItems(0);
    const auto first =
        itemWithPath(manager.startupItems(), FilePath(itemFolder().toStdString() + "/a-first.sh"));
    const auto second = itemWithPath(manager.startupItems(), FilePath(running.toStdString()));
    ASSERT_TRUE(first && second);
    endAfterTest(first);
    endAfterTest(second);
    ASSERT_TRUE(pumpUntil([&] { return first->status() != ExecutionStatus::notStarted; }))
        << "the first item waits for the lookups of others";
    EXPECT_TRUE(first->process());
    testsupport::pumpFor(50);
    time.advanceMs(100);
    EXPECT_EQ(second->status(), ExecutionStatus::notStarted);
    EXPECT_TRUE(manager.launchInProgress());

    table->release();
    ASSERT_TRUE(pumpUntil([&] { return !manager.launchInProgress(); }));
    EXPECT_FALSE(second->process()) << "started a second time";
    EXPECT_EQ(second->pid(), 4243);
    EXPECT_FALSE(logged(LogLevel::error, QStringLiteral("still looking for")));
}

// A rescan reads nothing of an entry that has not changed since the lookup's key was made from it: the key
// is kept. An entry that changed gets a key made anew (here its "#!" line names another interpreter, which
// runs it now).
TEST_F(RunningItemsTest, ARescanKeepsTheKeyOfAnUnchangedEntryOnly) {
    const QString path = writeItemFile(QStringLiteral("kept.sh"), "#!/bin/sh\nexit 0\n", true);
    const auto fake = std::make_shared<platform::FakeProcessTable>();
    const auto restore = qScopeGuard(
        [previous = platform::ProcessTable::shared()] { platform::ProcessTable::setShared(previous); });
    platform::ProcessTable::setShared(fake);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    ASSERT_TRUE(pumpUntil([&] { return isSettled(entryStamp(info)); }, 5000));

    scan(manager);
    const auto item = manager.startupItems().front();
    const auto key = item->keptInstanceKey();
    ASSERT_TRUE(key);
    scan(manager);
    EXPECT_EQ(item->keptInstanceKey(), key) << "made again from an unchanged entry";

    writeItemFile(QStringLiteral("kept.sh"), "#!/usr/bin/awk -f\nBEGIN { exit 0 }\n", true);
    platform::FakeProcessTable::Process instance;
    instance.info.pid = 4244;
    instance.info.arguments = {"/usr/bin/awk", "-f", QFile::encodeName(path)};
    fake->add(std::move(instance));
    scan(manager);
    EXPECT_EQ(item->pid(), 4244) << "looked up with the key of the entry as it was";
    EXPECT_FALSE(item->keptInstanceKey()) << "kept before the entry settled";
}

TEST_F(RunningItemsTest, CancellingALaunchThatWaitsForLookupsStartsNothing) {
    testsupport::FakeTime time;
    writeItemFile(QStringLiteral("cancelled.sh"), "exit 0\n");
    {
        HungTable::Installed table;
        manager.loadStartupItems();
        manager.launchStartupItems(0);
        manager.cancelLaunchAndStop();
        time.advanceMs(3000);
    }
    ASSERT_TRUE(pumpUntil([&] { return !manager.lookupsRunning(); }));
    EXPECT_EQ(manager.startupItems().front()->status(), ExecutionStatus::notStarted);
    EXPECT_FALSE(manager.launchInProgress());
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("process lookups")).empty());
}

TEST_F(RunningItemsTest, ARenamedOrMovedRunningScriptStaysOneTrackedRun) {
    // Without children of its own, which would outlive it when it is killed.
    const QString path = writeItemFile(QStringLiteral("before.sh"), "echo started\nexec sleep 1000\n");
    scan(manager);
    const auto item = manager.startupItems().front();
    item->start();
    endAfterTest(item);
    const auto process = item->process();
    ASSERT_TRUE(process);
    ASSERT_TRUE(pumpUntil([&] { return item->stdoutText() == QStringLiteral("started\n"); }));
    testsupport::itemState(*item).setTerminationTimestamps({1, 2});
    // Its settings are keyed by its path; the mode keeps the kill below from restarting it.
    keys::keepAlive().write({{path, true}});
    keys::keepAliveMode().write({{path, KeepAliveMode::onSuccess}});

    QDir().mkpath(itemFolder() + QStringLiteral("/moved"));
    const QString renamed = itemFolder() + QStringLiteral("/moved/after.sh");
    ASSERT_TRUE(QFile::rename(path, renamed));
    scan(manager);
    ASSERT_EQ(manager.startupItems().size(), 1u);
    const auto moved = manager.startupItems().front();
    EXPECT_NE(moved, item);
    EXPECT_EQ(moved->name(), QStringLiteral("after.sh"));
    EXPECT_EQ(moved->status(), ExecutionStatus::running);
    EXPECT_EQ(moved->process(), process);
    EXPECT_EQ(moved->startTime(), item->startTime());
    EXPECT_EQ(moved->stdoutText(), QStringLiteral("started\n"));
    EXPECT_EQ(moved->terminationTimestamps(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(item->process());
    // The settings went along to the new path.
    EXPECT_EQ(keys::keepAlive().read(), (std::map<QString, bool>{{renamed, true}}));
    EXPECT_EQ(keys::keepAliveMode().read(),
              (std::map<QString, KeepAliveMode>{{renamed, KeepAliveMode::onSuccess}}));

    // The run's end reaches the item that holds it now.
    process->sendSignal(SIGKILL);
    ASSERT_TRUE(waitForEnd(moved));
    EXPECT_EQ(moved->status(), ExecutionStatus::failed);
    EXPECT_EQ(moved->exitCode(), SIGKILL);
    EXPECT_EQ(item->status(), ExecutionStatus::running);

    // A run that has ended stays behind with its old name.
    ASSERT_TRUE(QFile::rename(renamed, path));
    scan(manager);
    ASSERT_EQ(manager.startupItems().size(), 1u);
    EXPECT_EQ(manager.startupItems().front()->status(), ExecutionStatus::notStarted);
    EXPECT_FALSE(manager.startupItems().front()->process());
}

TEST_F(RunningItemsTest, AVeryLongPathLaunchesAndItsOutputIsFoundAfterARelaunch) {
    // A script path of exactly 300 bytes (or a little more under a very long temporary folder), longer
    // than a file name may be, whatever the length of the item folder's own path: folders of 100 bytes,
    // and a file name that takes the rest.
    const QString stem = QStringLiteral("long-running"), suffix = QStringLiteral(".sh");
    QString folder = itemFolder();
    const qsizetype shortest = stem.size() + suffix.size();
    const qsizetype length = std::max<qsizetype>(300, QFile::encodeName(folder).size() + 1 + shortest);
    while (QFile::encodeName(folder).size() + 1 + 100 + 1 + shortest <= length)
        folder += QStringLiteral("/") + QString(100, QLatin1Char('d'));
    const qsizetype nameLength = length - QFile::encodeName(folder).size() - 1;
    const QString name = stem + QString(nameLength - shortest, QLatin1Char('n')) + suffix;
    const QString path = writeFileAt(folder + QStringLiteral("/") + name, loopingScript);
    ASSERT_EQ(QFile::encodeName(path).size(), length);

    const auto earlier = startAll();
    ASSERT_EQ(earlier.size(), 1u);
    const auto item = earlier.front();
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    ASSERT_TRUE(item->stdoutFilePath());
    EXPECT_LE(item->stdoutFilePath()->parent().lastComponent()->native().size(), 255u);
    ASSERT_TRUE(pumpUntil([&] { return item->stdoutText() == QStringLiteral("started\n"); }));

    StartupManager relaunched;
    scan(relaunched);
    const auto found = relaunched.startupItems().front();
    EXPECT_EQ(found->pid(), item->process()->pid());
    EXPECT_EQ(found->stdoutFilePath(), item->stdoutFilePath());
    EXPECT_EQ(found->stdoutText(), QStringLiteral("started\n"));
}

} // namespace

// A rescan costs what changed, not what runs: an item that runs looks for nothing, and its process is not
// read for the others' lookups; an item that does not run still finds what was started by hand since.
TEST_F(RunningItemsTest, ARescanLooksUpOnlyWhatDoesNotRunAndReadsNoRunningItem) {
    writeItemFile(QStringLiteral("a-running.sh"), loopingScript);
    const QString byHand = writeItemFile(QStringLiteral("b-by-hand.sh"), loopingScript);
    scan(manager);
    const auto running = manager.startupItems().front();
    running->start();
    endAfterTest(running);
    ASSERT_TRUE(running->holdsLiveProcess());
    const auto started =
        forgekit::Process::launch(FilePath("/bin/sh"), {byHand}, {}, forgekit::ProcessOutput::nullDevice(),
                                  forgekit::ProcessOutput::nullDevice());
    ASSERT_TRUE(started);
    endAfterTest(started);
    ASSERT_TRUE(showsArgument(started->pid(), QFile::encodeName(byHand)));
    const auto table = std::make_shared<WatchedTable>();
    const auto restore = qScopeGuard(
        [previous = platform::ProcessTable::shared()] { platform::ProcessTable::setShared(previous); });
    platform::ProcessTable::setShared(table);

    scan(manager);
    EXPECT_EQ(manager.fetchProcessInfoWorkItems().size(), 1u) << "the running item looked itself up";
    EXPECT_EQ(table->ignored, std::unordered_set<pid_t>{running->process()->pid()});
    const auto other = manager.startupItems().back();
    EXPECT_EQ(other->pid(), started->pid());
    EXPECT_EQ(other->status(), ExecutionStatus::running);
    EXPECT_EQ(running->status(), ExecutionStatus::running);
    EXPECT_FALSE(running->pid()) << "its own run adopted";
}

// A scan reads again only the processes that are new since the scan before it: what it read then is kept
// (the first arguments and the output variables of each process that had run for a while), and serves a
// new entry whose instance ran before the entry came.
TEST_F(RunningItemsTest, AScanReadsOnlyTheProcessesNewSinceTheScanBefore) {
    const QString path = itemFolder() + QStringLiteral("/late.sh");
    const QString elsewhere = testsupport::testRoot() + QStringLiteral("/late.sh");
    // The instance runs the script at the entry's path, which is gone (into another folder) before the first
    // scan and back before the second.
    writeItemFile(QStringLiteral("late.sh"), loopingScript);
    const auto instance =
        forgekit::Process::launch(FilePath("/bin/sh"), {path}, {}, forgekit::ProcessOutput::nullDevice(),
                                  forgekit::ProcessOutput::nullDevice());
    ASSERT_TRUE(instance);
    endAfterTest(instance);
    // It has read its script once it waits on its pipe (descriptor 3).
    ASSERT_TRUE(pumpUntil([&] {
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/3").arg(instance->pid()))
            .contains(QStringLiteral("/wait."));
    }));
    ASSERT_TRUE(QFile::rename(path, elsewhere));
    writeItemFile(QStringLiteral("other.sh"), loopingScript);
    const auto table = std::make_shared<WatchedTable>();
    const auto restore = qScopeGuard(
        [previous = platform::ProcessTable::shared()] { platform::ProcessTable::setShared(previous); });
    platform::ProcessTable::setShared(table);
    // What has just started may still be replacing its program: it is kept once it has run for a while.
    testsupport::pumpFor(2100);

    scan(manager);
    ASSERT_EQ(table->readings, 1);
    EXPECT_FALSE(table->unread.count(instance->pid()));
    ASSERT_TRUE(QFile::rename(elsewhere, path));
    scan(manager);
    ASSERT_EQ(table->readings, 2);
    EXPECT_TRUE(table->unread.count(instance->pid())) << "read again";
    EXPECT_TRUE(table->unread.count(::getppid()));
    const auto late = itemWithPath(manager.startupItems(), FilePath(path.toStdString()));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->pid(), instance->pid());
    EXPECT_EQ(late->status(), ExecutionStatus::running);
}

// At a start at login without delays the scan begins the launch with the first item in name order, before it
// has made the items of the rest of the folder; the launch then starts the others, each once. With a delay
// the scan starts nothing.
TEST_F(RunningItemsTest, AtLoginTheScanStartsTheFirstItemBeforeTheRestOfTheFolder) {
    for (const char* name : {"B.sh", "a.sh", "c.sh"})
        writeItemFile(QString::fromLatin1(name), loopingScript);
    const FilePath record(testsupport::testRoot().toStdString() + "/login-launch");
    const auto path = [this](const char* name) {
        return FilePath(itemFolder().toStdString() + '/' + name);
    };

    keys::startupDelay().write(5);
    StartupManager delayed;
    delayed.launchFirstItemWithNextScan(record);
    scan(delayed);
    for (const auto& item : delayed.startupItems())
        EXPECT_FALSE(item->spawnUnderWay() || item->process()) << item->name().toStdString();
    keys::startupDelay().write(0);

    StartupManager login;
    bool firstAhead = false;
    bool restWaited = true;
    QObject::connect(&login, &StartupManager::startupItemsChanged, &login, [&] {
        for (const auto& item : login.startupItems()) {
            if (item->filePath() == path("a.sh"))
                firstAhead = item->spawnUnderWay() || item->process();
            else
                restWaited = restWaited && !item->spawnUnderWay() && !item->process();
        }
    });
    login.launchFirstItemWithNextScan(record);
    login.loadStartupItems();
    EXPECT_TRUE(firstAhead) << "the first item waited for the list";
    EXPECT_TRUE(restWaited);
    login.launchStartupItemsAtLogin(record);
    ASSERT_TRUE(pumpUntil([&] { return !login.launchInProgress(); }, 10000));
    std::set<pid_t> pids;
    for (const auto& item : login.startupItems()) {
        endAfterTest(item);
        ASSERT_TRUE(item->holdsLiveProcess()) << item->name().toStdString();
        pids.insert(item->process()->pid());
    }
    EXPECT_EQ(pids.size(), 3u);
    EXPECT_FALSE(QFile::exists(record.string())) << "the launch's record outlived it";
}

// The first item is looked up before it is started: one that runs already is adopted, not started again. One
// started by an earlier run of the program, which its capture folder tells (a name that another entry could
// share), is left to the scan's lookups, which adopt it as well.
TEST_F(RunningItemsTest, AtLoginAFirstItemThatRunsIsAdoptedNotStarted) {
    const QString path = writeItemFile(QStringLiteral("a.sh"), loopingScript);
    writeItemFile(QStringLiteral("b.sh"), loopingScript);
    const FilePath record(testsupport::testRoot().toStdString() + "/login-launch");
    const auto launchAtLogin = [&](StartupManager& login) {
        login.launchFirstItemWithNextScan(record);
        login.loadStartupItems();
        const auto first = itemWithPath(login.startupItems(), FilePath(path.toStdString()));
        const auto second =
            itemWithPath(login.startupItems(), FilePath(itemFolder().toStdString() + "/b.sh"));
        EXPECT_TRUE(first && second);
        const bool adoptedByTheScan = first && first->status() == ExecutionStatus::running;
        login.launchStartupItemsAtLogin(record);
        EXPECT_TRUE(pumpUntil([&] { return !login.launchInProgress(); }, 10000));
        for (const auto& item : login.startupItems())
            endAfterTest(item);
        if (first && second) {
            EXPECT_FALSE(first->process()) << "started a second time";
            EXPECT_TRUE(second->isRunning());
        }
        return std::pair(first, adoptedByTheScan);
    };

    const auto byHand =
        forgekit::Process::launch(FilePath("/bin/sh"), {path}, {}, forgekit::ProcessOutput::nullDevice(),
                                  forgekit::ProcessOutput::nullDevice());
    ASSERT_TRUE(byHand);
    endAfterTest(byHand);
    ASSERT_TRUE(showsArgument(byHand->pid(), QFile::encodeName(path)));
    {
        StartupManager login;
        const auto [first, adoptedByTheScan] = launchAtLogin(login);
        EXPECT_TRUE(adoptedByTheScan);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->pid(), byHand->pid());
        const auto second =
            itemWithPath(login.startupItems(), FilePath(itemFolder().toStdString() + "/b.sh"));
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->holdsLiveProcess());
    }
    byHand->sendSignal(SIGKILL);
    ASSERT_TRUE(byHand->waitUntilExit(5));

    // (b.sh runs on from the launch before: the next launch adopts it.)
    ASSERT_TRUE(QFile::remove(itemFolder() + QStringLiteral("/b.sh")));
    const auto earlier = startAll();
    ASSERT_EQ(earlier.size(), 1u);
    writeItemFile(QStringLiteral("b.sh"), loopingScript);
    StartupManager login;
    const auto [first, adoptedByTheScan] = launchAtLogin(login);
    EXPECT_FALSE(adoptedByTheScan);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pid(), earlier.front()->process()->pid());
}
