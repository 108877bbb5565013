// Finding and adopting running instances of items: real processes found and read through /proc,
// applications through the fake workspace; the captured output texts.

#include "LaunchTestSupport.h"
#include "tests/app/engine/ItemStates.h"

#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "app/engine/ProcessTracking.h"
#include "platform/fake/FakeServices.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/linux/ProcFs.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace dawnbox;
using namespace enginetests;
using forgekit::FilePath;
using testsupport::pumpUntil;

namespace {

// Clock ticks since boot, the unit of a process's start in /proc.
quint64 ticksSinceBoot() {
    // The first field of /proc/uptime is seconds since boot, which is multiplied by the kernel's
    // tick rate. For example, "12.50 40.00" at 100 ticks a second gives 1250 ticks, the unit that
    // ProcFs::startTicks reports.
    const QByteArray uptime = testsupport::readFile(QStringLiteral("/proc/uptime"));
    const double seconds = uptime.left(uptime.indexOf(' ')).toDouble();
    return static_cast<quint64>(seconds * static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// Waits until the process shows the program it was started with, so that a lookup can match it.
bool waitForArguments(pid_t pid, const QByteArray& argument) {
    // The match is on one whole argument, not a substring. The child shows the script's path only
    // once /bin/sh has replaced the forked copy of this program. The helper returns whatever
    // pumpUntil returns, so callers can assert on it.
    return pumpUntil([&] {
        const auto arguments = platform::ProcFs::readArguments(pid);
        return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
    });
}

// This is LaunchTest plus a helper that starts a script the way an earlier run of the program
// would have.
class TrackingTest : public LaunchTest {
protected:
    /// Starts `path` through its interpreter with captured output, as an earlier run of the program did.
    forgekit::ProcessPtr startCapturing(const QString& path) {
        // The process is handed to endAfterTest before any check. That way a failed launch or a
        // failed wait still leaves a started process ended after the test.
        auto process = forgekit::launchCapturingOutput(FilePath("/bin/sh"), {path});
        EXPECT_TRUE(process);
        endAfterTest(process);
        if (process) {
            // The lookups under test match a process by its arguments. Searching before the exec
            // could find nothing or the wrong program.
            EXPECT_TRUE(waitForArguments(process->pid(), path.toUtf8()));
        }
        return process;
    }
};

TEST_F(TrackingTest, AScriptStartedByAnEarlierRunIsAdoptedWithItsOutputFiles) {
    const QString path = writeItemFile(QStringLiteral("earlier run.sh"), loopingScript);
    const auto process = startCapturing(path);
    ASSERT_TRUE(process);
    // This is taken just after the start, so the start time read back from /proc must lie within a
    // few seconds of it.
    const QDateTime launched = QDateTime::currentDateTime();

    // A fresh item, as after a relaunch, looks itself up in the background.
    const auto item = StartupItem::create(QUrl::fromLocalFile(path), std::nullopt, true);
    // Nothing here asks for the lookup. The freshly created item starts it by itself, so the test
    // can only wait for a pid to appear.
    ASSERT_TRUE(pumpUntil([&] { return item->pid().has_value(); }, 10000));
    EXPECT_EQ(item->pid(), process->pid());
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_TRUE(item->isRunning());
    EXPECT_EQ(item->stdoutFilePath(), process->stdoutFilePath());
    EXPECT_EQ(item->stderrFilePath(), process->stderrFilePath());
    // An adopted instance gives the item a pid and output paths but no process object, unlike one
    // the item launched itself.
    EXPECT_FALSE(item->process());
    ASSERT_TRUE(item->startTime().has_value());
    // The kernel counts a start in hundredths of a second from a boot time known to the second only.
    EXPECT_LE(std::abs(item->startTime()->secondsTo(launched)), 5);
    // This waits because the script may not have written its first line when the pid is found.
    ASSERT_TRUE(pumpUntil([&] { return item->stdoutText() == QStringLiteral("started\n"); }));
    EXPECT_EQ(item->stderrText(), QString());
}

// The lookup and the facts of the process found come from the platform's process table.
TEST_F(LaunchTest, TheProcessTableFindsTheInstanceAndTellsItsFacts) {
    // The fake process table stands in for /proc. Pid 4321 exists only there, so finding it shows
    // that both the lookup and the facts go through the table.
    const platform::FakeServices fakes;
    const QString path = writeItemFile(QStringLiteral("tabled.sh"), loopingScript);
    const QString output = writeItemFile(QStringLiteral("out/stdout"), "from the table\n");
    const QDateTime started = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    platform::FakeProcessTable::Process process;
    process.info.pid = 4321;
    process.info.arguments = {"/bin/sh", path.toUtf8()};
    // Only the stdout variable is set, so the item learns a stdout file and its text, and its
    // stderr path stays empty.
    process.environment = {"__dawnbox_stdout=" + output.toUtf8()};
    process.startTime = started;
    fakes.processTable->add(process);

    const auto item = itemAt(path);
    testsupport::itemState(*item).tracker().fetchProcessInfo(item->url(), item->type());
    // One fetch takes exactly one snapshot of the table, however many facts it then reads from it.
    EXPECT_EQ(fakes.processTable->snapshotCount(), 1);
    ASSERT_TRUE(pumpUntil([&] { return item->pid().has_value(); }));
    EXPECT_EQ(item->pid(), 4321);
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_EQ(item->startTime(), started);
    EXPECT_EQ(item->stdoutText(), QStringLiteral("from the table\n"));
    EXPECT_FALSE(item->stderrFilePath());
}

TEST_F(TrackingTest, AScriptStartedByHandIsAdoptedWithoutOutputFiles) {
    const QString path = writeItemFile(QStringLiteral("by hand.sh"), loopingScript);
    // A terminal's environment, without the variables of captured output.
    const auto process = forgekit::Process::launch(FilePath("/bin/sh"), {path}, {"PATH=/usr/bin:/bin"},
                                                   forgekit::ProcessOutput::nullDevice(),
                                                   forgekit::ProcessOutput::nullDevice());
    ASSERT_TRUE(process);
    endAfterTest(process);
    ASSERT_TRUE(waitForArguments(process->pid(), path.toUtf8()));

    const auto item = itemAt(path);
    testsupport::itemState(*item).tracker().fetchProcessInfo(item->url(), item->type());
    ASSERT_TRUE(pumpUntil([&] { return item->pid().has_value(); }, 10000));
    EXPECT_EQ(item->pid(), process->pid());
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_FALSE(item->stdoutFilePath().has_value());
    EXPECT_FALSE(item->stderrFilePath().has_value());
    EXPECT_FALSE(item->stdoutText().has_value());
    EXPECT_TRUE(item->startTime().has_value());
}

TEST_F(TrackingTest, TheNewestOfTwoInstancesIsAdopted) {
    const QString path = writeItemFile(QStringLiteral("twice.sh"), loopingScript);
    const auto first = startCapturing(path);
    ASSERT_TRUE(first);
    // Instances are told apart by their start, counted in clock ticks.
    const auto firstStart = platform::ProcFs::startTicks(first->pid());
    ASSERT_TRUE(firstStart);
    ASSERT_TRUE(pumpUntil([&] { return ticksSinceBoot() > *firstStart + 1; }));
    const auto second = startCapturing(path);
    ASSERT_TRUE(second);

    const auto item = itemAt(path);
    testsupport::itemState(*item).tracker().fetchProcessInfo(item->url(), item->type());
    ASSERT_TRUE(pumpUntil([&] { return item->pid().has_value(); }, 10000));
    // Both instances match the item; the later start wins, and its output files come with it.
    EXPECT_EQ(item->pid(), second->pid());
    EXPECT_EQ(item->stdoutFilePath(), second->stdoutFilePath());
}

TEST_F(TrackingTest, NothingRunningMeansNothingAdopted) {
    const auto item = itemAt(writeItemFile(QStringLiteral("idle.sh"), loopingScript));
    testsupport::itemState(*item).tracker().fetchProcessInfo(item->url(), item->type());
    // This gives the background lookup time to finish. With no matching process, the item stays
    // notStarted and has no pid.
    testsupport::pumpFor(50);
    EXPECT_EQ(item->status(), ExecutionStatus::notStarted);
    EXPECT_FALSE(item->pid().has_value());
}

TEST_F(TrackingTest, ADeletedOutputFileLeavesOnlyItsPathEmpty) {
    const QString path = writeItemFile(QStringLiteral("deleted.sh"), loopingScript);
    const auto process = startCapturing(path);
    ASSERT_TRUE(process);
    // The stderr file is removed before adoption, so only that path is dropped; the stdout path is
    // still taken from the environment.
    ASSERT_TRUE(QFile::remove(process->stderrFilePath()->string()));

    const auto item = itemAt(path);
    testsupport::itemState(*item).tracker().adoptProcess(process->pid());
    EXPECT_EQ(item->stdoutFilePath(), process->stdoutFilePath());
    EXPECT_FALSE(item->stderrFilePath().has_value());
    EXPECT_FALSE(item->stderrText().has_value());
}

TEST_F(TrackingTest, OutputFilesAreFoundWhateverBytesTheEnvironmentHolds) {
    const QString root = testsupport::testRoot();
    const QString out = root + QStringLiteral("/out.txt");
    testsupport::writeFile(out, "o");
    // An error file whose name is no UTF-8 text.
    const std::string errorPath = QFile::encodeName(root).toStdString() + "/err-\xff.txt";
    {
        FILE* file = std::fopen(errorPath.c_str(), "w");
        ASSERT_TRUE(file);
        std::fclose(file);
    }
    // Qt cannot name it to remove it with the test's folder.
    const std::shared_ptr<void> removeErrorFile(nullptr,
                                                [&errorPath](void*) { std::remove(errorPath.c_str()); });
    // The environment mixes a Latin-1 byte and a cut-off UTF-8 sequence with the two output-file
    // variables. The file paths must still be read from the raw bytes.
    const auto process = forgekit::Process::launch(
        FilePath("/bin/sh"),
        {QStringLiteral("-c"), QString::fromLatin1(testsupport::shellWaitUntilSignalled)},
        {"PATH=/usr/bin:/bin", "LATIN=caf\xe9", "__dawnbox_stdout=" + QFile::encodeName(out).toStdString(),
         "__dawnbox_stderr=" + errorPath, "BROKEN=\xc3"},
        forgekit::ProcessOutput::nullDevice(), forgekit::ProcessOutput::nullDevice());
    ASSERT_TRUE(process);
    endAfterTest(process);
    // Until the child has replaced its program, it shows this program's arguments and environment.
    ASSERT_TRUE(waitForArguments(process->pid(), "-c"));

    // The stderr path is compared as native bytes, because its name has no UTF-8 form to compare
    // as text.
    const auto files = processOutputFilePaths(process->pid());
    EXPECT_EQ(files.stdoutFilePath, FilePath(out));
    ASSERT_TRUE(files.stderrFilePath.has_value());
    EXPECT_EQ(files.stderrFilePath->native(), errorPath);

    // The executable, the arguments, then the environment, as bytes.
    const auto pieces = readProcessEnvironment(process->pid());
    ASSERT_GE(pieces.size(), 4u);
    EXPECT_EQ(FilePath(pieces[0].toStdString()), platform::ProcFs::executablePath(process->pid()));
    EXPECT_EQ(pieces[1], "/bin/sh");
    EXPECT_EQ(pieces[2], "-c");
    EXPECT_NE(std::find(pieces.begin(), pieces.end(), QByteArray("LATIN=caf\xe9")), pieces.end());
}

TEST_F(TrackingTest, AProcessThatIsGoneGivesNothing) {
    const auto process = forgekit::Process::launch(FilePath("/bin/true"), {}, {});
    ASSERT_TRUE(process);
    process->waitUntilExit();
    // The process has exited, and 0 and -1 are never listed in /proc. Each pid must give empty
    // results rather than fail.
    for (const pid_t pid : {process->pid(), pid_t(0), pid_t(-1)}) {
        SCOPED_TRACE(pid);
        EXPECT_TRUE(readProcessEnvironment(pid).empty());
        const auto files = processOutputFilePaths(pid);
        EXPECT_FALSE(files.stdoutFilePath.has_value());
        EXPECT_FALSE(files.stderrFilePath.has_value());
        EXPECT_FALSE(processStartTime(pid).has_value());
    }
}

TEST_F(TrackingTest, TheStartTimeOfAnApplicationIsItsLaunchDate) {
    const auto process = forgekit::Process::launch(
        FilePath("/bin/sh"),
        {QStringLiteral("-c"), QString::fromLatin1(testsupport::shellWaitUntilSignalled)},
        {"PATH=/usr/bin:/bin"}, forgekit::ProcessOutput::nullDevice(), forgekit::ProcessOutput::nullDevice());
    ASSERT_TRUE(process);
    endAfterTest(process);
    // With no workspace application for this pid, the start time comes from /proc and must be
    // close to now.
    const auto fromProc = processStartTime(process->pid());
    ASSERT_TRUE(fromProc.has_value());
    EXPECT_LE(std::abs(fromProc->secsTo(QDateTime::currentDateTime())), 5);

    const auto workspace = std::make_shared<platform::FakeWorkspace>();
    WorkspaceGuard guard(workspace);
    const QDateTime launched(QDate(2020, 5, 1), QTime(8, 30));
    // Once the workspace lists an application with the same pid, its launch date takes the place
    // of the /proc start time.
    workspace->addApplication(
        std::make_shared<platform::FakeRunningApplication>(process->pid(), QStringLiteral("mail"), launched));
    EXPECT_EQ(processStartTime(process->pid()), launched);
}

using AppTrackingTest = AppItemTest;

TEST_F(AppTrackingTest, ARunningAppIsAdoptedAndMarkedTerminatedWhenItQuits) {
    // Fake time lets the end time be checked exactly: five seconds after adoption, it equals the
    // fake clock's now.
    testsupport::FakeTime time;
    // An unrelated application is added first, so the adoption must pick the one matching the
    // item, not the first one listed.
    workspace->addApplication(QStringLiteral("other"));
    const auto app = workspace->addApplication(QStringLiteral("mail"));
    testsupport::itemState(*item).tracker().fetchProcessInfo(item->url(), item->type());
    ASSERT_TRUE(pumpUntil([&] { return item->app() != nullptr; }));
    EXPECT_EQ(item->app(), app);
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_EQ(item->startTime(), app->launchDate());
    EXPECT_TRUE(item->appTerminatedObserver().isActive());

    time.advanceSeconds(5);
    // Termination arrives through the observer. Status, end time, the dropped app and the inactive
    // observer all change at once.
    app->setTerminated();
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    EXPECT_EQ(item->endTime(), time.clock().now());
    EXPECT_FALSE(item->app());
    EXPECT_FALSE(item->appTerminatedObserver().isActive());
}

TEST_F(AppTrackingTest, AnAppThatHasQuitWhenObservedIsMarkedAtOnce) {
    const auto app = workspace->addApplication(QStringLiteral("mail"));
    app->setTerminated();
    // The app quit before it was adopted, so adoption marks it terminated at once and leaves no
    // observer running.
    testsupport::itemState(*item).tracker().adoptRunningApp(app);
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    EXPECT_TRUE(item->endTime().has_value());
    EXPECT_FALSE(item->app());
    EXPECT_FALSE(item->appTerminatedObserver().isActive());
}

TEST_F(AppTrackingTest, MarkingTerminatedKeepsAnEarlierEnd) {
    const auto app = workspace->addApplication(QStringLiteral("mail"));
    testsupport::itemState(*item).tracker().adoptRunningApp(app);
    const QDateTime ended(QDate(2024, 1, 2), QTime(3, 4));
    testsupport::itemState(*item).setStatus(ExecutionStatus::terminated);
    testsupport::itemState(*item).setEndTime(ended);
    int statusChanges = 0;
    QObject::connect(item.get(), &StartupItem::statusChanged, [&] { ++statusChanges; });

    // The item is already terminated with an end time, so marking it again emits no statusChanged
    // and keeps that earlier end. It still drops the app and the observer.
    item->markAppTerminated();
    EXPECT_EQ(statusChanges, 0);
    EXPECT_EQ(item->endTime(), ended);
    EXPECT_FALSE(item->app());
    EXPECT_FALSE(item->appTerminatedObserver().isActive());
    // The dropped observation reports no more.
    app->setTerminated();
    EXPECT_EQ(statusChanges, 0);
}

TEST_F(LaunchTest, CapturedTextIsReadAsUtf8) {
    // The item's file is empty and no output paths are set, so both texts are absent rather than
    // empty.
    const auto item = itemAt(writeItemFile(QStringLiteral("text.sh"), ""));
    EXPECT_FALSE(item->stdoutText().has_value());
    EXPECT_FALSE(item->stderrText().has_value());

    struct Case {
        const char* name;
        QByteArray content;
        std::optional<QString> text;
    };
    // An empty file gives an empty text rather than none. A byte that is not valid UTF-8 becomes
    // U+FFFD instead of failing the read.
    const std::vector<Case> cases = {
        {"utf8", "grüße\n", QStringLiteral("grüße\n")},
        {"empty", "", QString()},
        {"latin1", "caf\xe9\n", QStringLiteral("caf\uFFFD\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::testRoot() + QStringLiteral("/out-") + QString::fromUtf8(c.name);
        testsupport::writeFile(path, c.content);
        testsupport::itemState(*item).setStdoutFilePath(FilePath(path));
        EXPECT_EQ(item->stdoutText(), c.text);
    }
    // Anything but a regular file is unreadable; a FIFO must not block.
    const QString fifo = testsupport::testRoot() + QStringLiteral("/fifo");
    // A FIFO with no writer would block an ordinary open. A directory and a missing file are tried
    // as well, and each must give no text.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path :
         {fifo, testsupport::testRoot(), testsupport::testRoot() + QStringLiteral("/gone")}) {
        testsupport::itemState(*item).setStderrFilePath(FilePath(path));
        EXPECT_FALSE(item->stderrText().has_value()) << path.toStdString();
    }
}

} // namespace
