// Launching items: real scripts, binaries and a fake shortcuts tool as child processes; applications, links
// and other files through the fake workspace.

#include "LaunchTestSupport.h"
#include "tests/app/engine/ItemStates.h"

#include "Forgekit/Util/AppIdentity.h"
#include "app/engine/ScriptRunner.h"
#include "app/engine/Settings.h"
#include "app/engine/ShortcutsManager.h"
#include "app/engine/StartupManager.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/linux/LinuxWorkspace.h"

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dawnbox;
using namespace enginetests;
using forgekit::FilePath;
using forgekit::LogLevel;
using testsupport::pumpUntil;

namespace {

QDateTime now() {
    return QDateTime::currentDateTime();
}

// Holds a started process until the file "<script>.go" appears, then exits with `code`.
QByteArray waitingScript(int code) {
    return "while [ ! -f \"$0.go\" ]; do sleep 0.05; done\nexit " + QByteArray::number(code) + "\n";
}

TEST_F(LaunchTest, ScriptsRunThroughTheInterpreterOfTheirExtensionUnlessExecutable) {
    struct Case {
        const char* name;
        QByteArray content;
        bool executable;
        QString launched; // empty: the script itself
        ExecutionStatus status;
        int exitCode;
        const char* output;
    };
    // The "#!" line plays no part: a non-executable script runs through its extension's interpreter.
    const std::vector<Case> cases = {
        {"ok.sh", "#!/usr/bin/perl\necho out\necho err >&2\nexit 0\n", false, QStringLiteral("/bin/sh"),
         ExecutionStatus::succeeded, 0, "out\n"},
        {"fails.sh", "echo out\nexit 1\n", false, QStringLiteral("/bin/sh"), ExecutionStatus::failed, 1,
         "out\n"},
        {"job.zsh", "print -r -- $ZSH_NAME\n", false, QStringLiteral("/bin/zsh"), ExecutionStatus::succeeded,
         0, "zsh\n"},
        {"job.py", "import sys\nprint('py')\nsys.exit(3)\n", false, QStringLiteral("/usr/bin/python3"),
         ExecutionStatus::failed, 3, "py\n"},
        {"job.pl", "print \"pl\\n\";\n", false, QStringLiteral("/usr/bin/perl"), ExecutionStatus::succeeded,
         0, "pl\n"},
        // Executable: runs as itself, whatever its extension says.
        {"self.py", "#!/bin/sh\necho self\n", true, QString(), ExecutionStatus::succeeded, 0, "self\n"},
        // Names are handed over as they are: no shell ever reads them, and an interpreter never takes the
        // item's path for an option.
        {"-e.pl", "print \"dash\\n\";\n", false, QStringLiteral("/usr/bin/perl"), ExecutionStatus::succeeded,
         0, "dash\n"},
        {"-self", "#!/bin/sh\necho dash\n", true, QString(), ExecutionStatus::succeeded, 0, "dash\n"},
        {"it's \"$(quoted)\" `x`;.sh", "echo quoted\n", false, QStringLiteral("/bin/sh"),
         ExecutionStatus::succeeded, 0, "quoted\n"},
        {"line\nbreak.sh", "echo line\n", false, QStringLiteral("/bin/sh"), ExecutionStatus::succeeded, 0,
         "line\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeItemFile(QString::fromUtf8(c.name), c.content, c.executable);
        const auto item = itemAt(path);
        ASSERT_EQ(item->type(), StartupItemType::script);
        const QDateTime before = now().addSecs(-1);

        item->start();
        endAfterTest(item);
        ASSERT_TRUE(item->process());
        EXPECT_EQ(item->status(), ExecutionStatus::running);
        EXPECT_FALSE(item->launching());
        ASSERT_TRUE(item->startTime().has_value());
        EXPECT_GE(*item->startTime(), before);
        EXPECT_EQ(item->process()->executablePath().string(), c.launched.isEmpty() ? path : c.launched);
        EXPECT_EQ(item->process()->arguments(), c.launched.isEmpty() ? QStringList() : QStringList{path});
        ASSERT_TRUE(item->stdoutFilePath().has_value());
        ASSERT_TRUE(item->stderrFilePath().has_value());

        ASSERT_TRUE(waitForEnd(item));
        EXPECT_EQ(item->status(), c.status);
        EXPECT_EQ(item->exitCode(), c.exitCode);
        EXPECT_GE(*item->endTime(), *item->startTime());
        EXPECT_EQ(item->stdoutText(), QString::fromUtf8(c.output));
    }
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Failed")).empty());
}

TEST_F(LaunchTest, RunTimesKeepTheirSubMillisecondPart) {
    testsupport::FakeTime time;
    const auto item = itemAt(writeItemFile(QStringLiteral("quick.sh"), "exit 0\n"));
    item->start();
    endAfterTest(item);
    // The run ends 0.4 ms of the clock's time after it started: a whole millisecond would round away.
    time.clock().advanceNanoseconds(400'000);
    ASSERT_TRUE(waitForEnd(item));
    ASSERT_TRUE(item->startTime().has_value());
    EXPECT_DOUBLE_EQ(item->startTime()->secondsTo(*item->endTime()), 0.0004);
}

TEST_F(LaunchTest, OutputAndErrorsGoToTheirOwnFiles) {
    const auto item = itemAt(writeItemFile(QStringLiteral("both.sh"), "echo to-out\necho to-err >&2\n"));
    item->start();
    endAfterTest(item);
    ASSERT_TRUE(waitForEnd(item));
    EXPECT_NE(item->stdoutFilePath(), item->stderrFilePath());
    EXPECT_EQ(item->stdoutText(), QStringLiteral("to-out\n"));
    EXPECT_EQ(item->stderrText(), QStringLiteral("to-err\n"));
}

// At the limit of open files a launch fails, and the log and the item say which limit was reached. The
// next launch, with room again, clears the reason.
TEST_F(LaunchTest, ALaunchAtTheLimitOfOpenFilesSaysSo) {
    if (testsupport::sanitizerChecksTypes())
        GTEST_SKIP() << "the undefined-behaviour sanitizer's type check needs a descriptor of its own, and "
                        "reports every object as of a wrong type at the limit of open files";
    const auto item = itemAt(writeItemFile(QStringLiteral("job.sh"), "#!/bin/sh\nexit 0\n", true));
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    const int lowestFree = testsupport::lowestFreeDescriptor();
    ASSERT_GE(lowestFree, 0);
    const auto open = static_cast<rlim_t>(lowestFree);
    const rlimit tight{open, original.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    item->start();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

    const QString reason =
        QStringLiteral("Too many open files (24): %1 has reached its limit of %2 open files")
            .arg(forgekit::AppIdentity::main().name)
            .arg(open);
    EXPECT_EQ(item->status(), ExecutionStatus::failed);
    ASSERT_TRUE(item->launchFailure().has_value());
    EXPECT_TRUE(item->launchFailure()->contains(reason)) << item->launchFailure()->toStdString();
    EXPECT_TRUE(logged(LogLevel::fault, QStringLiteral("Failed to launch process for ") +
                                            item->url().toString(QUrl::FullyEncoded)));
    EXPECT_TRUE(logged(LogLevel::fault, reason));

    item->start();
    endAfterTest(item);
    ASSERT_TRUE(waitForEnd(item));
    EXPECT_EQ(item->status(), ExecutionStatus::succeeded);
    EXPECT_FALSE(item->launchFailure().has_value());
}

// An item's job is to run: where no place can hold its output it runs without, and says why in the log and
// on the item; where only the temporary folder cannot, its output goes to the next place.
TEST_F(LaunchTest, ScriptsRunWhereTheirOutputCannotBeCapturedAndSaySo) {
    const QString marker = testsupport::testRoot() + QStringLiteral("/ran");
    const QString path = writeItemFile(
        QStringLiteral("job.sh"),
        "#!/bin/sh\necho lost\necho \"$__dawnbox_stdout\" >> '" + marker.toUtf8() + "'\n", true);
    // A login shell's environment holds the output variables of its own run; they name no file of the item.
    manager.setShellEnv(forgekit::ProcessEnvironment{
        {QStringLiteral("__dawnbox_stdout"), testsupport::testRoot() + QStringLiteral("/stale")}});
    const auto item = itemAt(path);
    manager.setStartupItems({item});
    {
        const testsupport::ScopedCaptureFolderFailure nowhere(EROFS);
        item->start();
        endAfterTest(item);
    }
    ASSERT_TRUE(waitForEnd(item));
    EXPECT_EQ(item->status(), ExecutionStatus::succeeded);
    EXPECT_EQ(testsupport::readFile(marker), QByteArray("\n"));
    EXPECT_FALSE(item->stdoutFilePath().has_value());
    EXPECT_FALSE(item->stderrFilePath().has_value());
    ASSERT_TRUE(item->outputNotCaptured().has_value());
    const QString reason = QStringLiteral("Cannot create a capture folder in ") +
                           qEnvironmentVariable("TMPDIR") + QStringLiteral(": Read-only file system (30)");
    EXPECT_TRUE(item->outputNotCaptured()->startsWith(reason)) << item->outputNotCaptured()->toStdString();
    EXPECT_TRUE(logged(LogLevel::fault, QStringLiteral("Output of ") +
                                            item->url().toString(QUrl::FullyEncoded) +
                                            QStringLiteral(" is not captured: ") + reason));

    // Only the temporary folder refused: the output is kept in the program's folder in the cache, and the
    // item says nothing of output lost.
    {
        const QString temporary = qEnvironmentVariable("TMPDIR");
        const testsupport::ScopedCaptureFolderFailure temporaryOnly(
            EROFS, [&](const FilePath& place) { return place.string() == temporary; });
        item->start();
        endAfterTest(item);
    }
    ASSERT_TRUE(pumpUntil([&] { return item->endTime().has_value(); }, 10000));
    EXPECT_EQ(item->status(), ExecutionStatus::succeeded);
    EXPECT_FALSE(item->outputNotCaptured().has_value());
    ASSERT_TRUE(item->stdoutFilePath().has_value());
    EXPECT_TRUE(item->stdoutFilePath()->startsWith(FilePath(qEnvironmentVariable("XDG_CACHE_HOME"))));
    EXPECT_EQ(item->stdoutText(), QStringLiteral("lost\n"));
    EXPECT_TRUE(
        logged(LogLevel::error, QStringLiteral("Output of ") + item->url().toString(QUrl::FullyEncoded) +
                                    QStringLiteral(" goes to ") + item->stdoutFilePath()->parent().string()));
}

TEST_F(LaunchTest, BinariesRunAsThemselves) {
    for (const auto& [program, status, code] : {std::tuple{"/bin/true", ExecutionStatus::succeeded, 0},
                                                std::tuple{"/bin/false", ExecutionStatus::failed, 1}}) {
        SCOPED_TRACE(program);
        const QString path =
            itemFolder() + QLatin1Char('/') + QFileInfo(QString::fromUtf8(program)).fileName();
        // A link, not a copy: a file just written may still be open for writing in a child that another
        // thread is spawning at that moment, and then cannot be run ("text file busy").
        ASSERT_TRUE(QFile::link(QString::fromUtf8(program), path));
        const auto item = itemAt(path);
        ASSERT_EQ(item->type(), StartupItemType::binary);
        item->start();
        endAfterTest(item);
        ASSERT_TRUE(item->process());
        EXPECT_EQ(item->process()->executablePath().string(), path);
        ASSERT_TRUE(waitForEnd(item));
        EXPECT_EQ(item->status(), status);
        EXPECT_EQ(item->exitCode(), code);
    }
}

TEST_F(LaunchTest, ScriptsGetTheLoginShellEnvironmentWhenKnown) {
    const QString path =
        writeItemFile(QStringLiteral("env.sh"), "printf '%s|%s' \"$DAWNBOX_MARK\" \"$HOME\"\n");

    manager.setShellEnv(
        forgekit::ProcessEnvironment{{QStringLiteral("DAWNBOX_MARK"), QStringLiteral("login")}});
    const auto withShell = itemAt(path);
    manager.setStartupItems({withShell});
    withShell->start();
    endAfterTest(withShell);
    ASSERT_TRUE(waitForEnd(withShell));
    EXPECT_EQ(withShell->stdoutText(), QStringLiteral("login|"));

    // None yet: the program's own environment.
    manager.setShellEnv(std::nullopt);
    const testsupport::EnvironmentOverride mark("DAWNBOX_MARK", QByteArray("own"));
    const auto withOwn = itemAt(path);
    manager.setStartupItems({withOwn});
    withOwn->start();
    endAfterTest(withOwn);
    ASSERT_TRUE(waitForEnd(withOwn));
    EXPECT_EQ(withOwn->stdoutText(), QStringLiteral("own|") + qEnvironmentVariable("HOME"));
}

TEST_F(LaunchTest, AScriptThatLostItsExecutableBitWithoutKnownExtensionFails) {
    const QString path = writeItemFile(QStringLiteral("tool"), "#!/bin/sh\necho never\n", true);
    const auto item = itemAt(path);
    ASSERT_EQ(item->type(), StartupItemType::script);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);

    item->start();
    EXPECT_EQ(item->status(), ExecutionStatus::failed);
    EXPECT_FALSE(item->process());
    EXPECT_FALSE(item->stdoutFilePath().has_value());
    EXPECT_FALSE(item->launching());
    EXPECT_TRUE(logged(LogLevel::fault, QStringLiteral("Failed to launch process for ") +
                                            item->url().toString(QUrl::FullyEncoded)));
}

TEST_F(LaunchTest, AScriptWhoseInterpreterIsMissingFailsNamingTheInterpreterOncePerLaunch) {
    struct Case {
        QString name;
        QByteArray content;
        bool executable;
        QString interpreter;
    };
    // An executable script whose "#!" line names a program that is not there.
    std::vector<Case> cases{{QStringLiteral("fish-test"), "#!/opt/dawnbox-none/fish -l\necho 1\n", true,
                             QStringLiteral("/opt/dawnbox-none/fish")}};
    // Scripts run through the runners of the real table whose interpreter this machine lacks (a plain Debian
    // machine has no fish, ruby, swift or osascript).
    for (const ScriptRunner runner : allScriptRunners()) {
        if (!QFileInfo::exists(interpreterPath(runner)))
            cases.push_back({QStringLiteral("job.") + fileExtension(runner), "print 1\n", false,
                             interpreterPath(runner)});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = writeItemFile(c.name, c.content, c.executable);
        const auto item = itemAt(path);
        ASSERT_EQ(item->type(), StartupItemType::script);
        const QString reason =
            QStringLiteral("Failed to launch process for ") + item->url().toString(QUrl::FullyEncoded) +
            QStringLiteral(": the interpreter ") + c.interpreter + QStringLiteral(" is not installed");
        for (int launch = 1; launch <= 2; ++launch) {
            item->start();
            EXPECT_EQ(item->status(), ExecutionStatus::failed);
            EXPECT_FALSE(item->process());
            EXPECT_FALSE(item->startTime().has_value());
            // The row's reason names the same cause as the log.
            EXPECT_EQ(item->launchFailure(), QStringLiteral("the interpreter ") + c.interpreter +
                                                 QStringLiteral(" is not installed"));
            EXPECT_EQ(testsupport::logSink().matching(reason, LogLevel::fault).size(),
                      static_cast<std::size_t>(launch));
            EXPECT_EQ(testsupport::logSink().matching(path).size(), static_cast<std::size_t>(launch))
                << "nothing else is logged about the launch";
        }
    }
}

// What another user placed (in an item folder they may write to) never runs as the user: an entry of theirs,
// or a link of the user's to a file of theirs, or a link of theirs to the user's own file. Each start fails
// with the reason on the row; the log says so once, however often the item is started.
TEST_F(LaunchTest, AnItemThatAnotherUserPlacedIsNotStarted) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const QString ran = testsupport::testRoot() + QStringLiteral("/ran");
    const QByteArray script = "#!/bin/sh\necho \"$0\" >> '" + QFile::encodeName(ran) + "'\n";
    const auto giveAway = [&](const QString& path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), other.uid, other.gid), 0)
            << std::strerror(errno);
    };
    const QString planted = writeItemFile(QStringLiteral("planted.sh"), script, true);
    giveAway(planted);
    const QString theirs =
        writeFileAt(testsupport::testRoot() + QStringLiteral("/theirs/tool.sh"), script, true);
    giveAway(theirs);
    const QString toTheirs = itemFolder() + QStringLiteral("/to-theirs.sh");
    ASSERT_TRUE(QFile::link(theirs, toTheirs));
    const QString mine = writeFileAt(testsupport::testRoot() + QStringLiteral("/mine/tool.sh"), script, true);
    const QString theirLink = itemFolder() + QStringLiteral("/their-link.sh");
    ASSERT_TRUE(QFile::link(mine, theirLink));
    giveAway(theirLink);
    const QString page = writeItemFile(QStringLiteral("page.link"), "https://example.com/\n");
    giveAway(page);
    // Nothing is opened for real, whatever happens.
    const WorkspaceGuard workspace(std::make_shared<platform::FakeWorkspace>());

    const struct {
        QString path;
        QString owned; // the file that belongs to the other user
    } cases[] = {{planted, planted}, {toTheirs, theirs}, {theirLink, theirLink}, {page, page}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto item = itemAt(c.path);
        const QString reason = c.owned + QStringLiteral(" belongs to user %1").arg(other.uid);
        for (int start = 0; start < 2; ++start) {
            item->start();
            endAfterTest(item);
            EXPECT_EQ(item->status(), ExecutionStatus::failed);
            EXPECT_EQ(item->launchFailure(), reason);
            EXPECT_FALSE(item->process());
            EXPECT_FALSE(item->launching());
        }
        EXPECT_EQ(testsupport::logSink()
                      .matching(QStringLiteral("Not starting ") + item->url().toString(QUrl::FullyEncoded) +
                                    QStringLiteral(": ") + reason,
                                LogLevel::fault)
                      .size(),
                  1u);
    }
    testsupport::pumpFor(200);
    EXPECT_FALSE(QFile::exists(ran)) << testsupport::readFile(ran).toStdString();

    // Root's files, and the user's, run.
    const auto own = itemAt(toTheirs);
    ASSERT_EQ(::lchown(QFile::encodeName(theirs).constData(), 0, 0), 0);
    own->start();
    endAfterTest(own);
    ASSERT_TRUE(waitForEnd(own));
    EXPECT_EQ(own->status(), ExecutionStatus::succeeded);
    EXPECT_FALSE(own->launchFailure());
}

// A script whose entry is no regular file (a device, or a FIFO) is never handed to its interpreter, which
// would read it without end: the start fails with the reason.
TEST_F(LaunchTest, AScriptThatIsNoRegularFileIsNeverRun) {
    const QString device = itemFolder() + QStringLiteral("/helper.sh");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString fifo = itemFolder() + QStringLiteral("/pipe.py");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0755), 0);
    const struct {
        QString path;
        QString kind;
    } cases[] = {{device, QStringLiteral("a character device")}, {fifo, QStringLiteral("a FIFO")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto item = itemAt(c.path);
        ASSERT_EQ(item->type(), StartupItemType::script);
        item->start();
        endAfterTest(item);
        EXPECT_EQ(item->status(), ExecutionStatus::failed);
        EXPECT_FALSE(item->process());
        const QString reason =
            c.path + QStringLiteral(" is not a regular file (") + c.kind + QLatin1Char(')');
        EXPECT_EQ(item->launchFailure(), reason);
        EXPECT_TRUE(logged(LogLevel::fault, QStringLiteral("Not starting ") +
                                                item->url().toString(QUrl::FullyEncoded) +
                                                QStringLiteral(": ") + reason));
    }
}

TEST_F(LaunchTest, StartDoesNothingWhileRunningOrTerminating) {
    const QString path = writeItemFile(QStringLiteral("wait.sh"), waitingScript(0));
    const auto item = itemAt(path);
    item->start();
    endAfterTest(item);
    const auto process = item->process();
    ASSERT_TRUE(process);

    int launchingChanges = 0;
    QObject::connect(item.get(), &StartupItem::launchingChanged, [&] { ++launchingChanges; });
    item->start();
    EXPECT_EQ(item->process(), process);
    EXPECT_EQ(launchingChanges, 0);

    // A stop under way: not even the end time is touched.
    const auto stopping = itemAt(path);
    const QDateTime ended = now();
    testsupport::itemState(*stopping).setEndTime(ended);
    testsupport::itemState(*stopping).setIsTerminating(true);
    stopping->start();
    EXPECT_EQ(stopping->status(), ExecutionStatus::notStarted);
    EXPECT_EQ(stopping->endTime(), ended);
    EXPECT_FALSE(stopping->process());
}

TEST_F(LaunchTest, ANewRunKeepsThePreviousExitCodeUntilItEnds) {
    // Fails at once the first time, waits for its go file the second.
    const QString path =
        writeItemFile(QStringLiteral("again.sh"), "if [ -f \"$0.first\" ]; then\n" + waitingScript(0) +
                                                      "fi\ntouch \"$0.first\"\nexit 1\n");
    const auto item = itemAt(path);
    item->start();
    endAfterTest(item);
    ASSERT_TRUE(waitForEnd(item));
    ASSERT_EQ(item->status(), ExecutionStatus::failed);
    const auto firstStart = item->startTime();

    item->start();
    endAfterTest(item);
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_EQ(item->exitCode(), 1);
    EXPECT_FALSE(item->endTime().has_value());
    EXPECT_NE(item->startTime(), std::nullopt);

    testsupport::writeFile(path + QStringLiteral(".go"), {});
    ASSERT_TRUE(waitForEnd(item));
    EXPECT_EQ(item->status(), ExecutionStatus::succeeded);
    EXPECT_EQ(item->exitCode(), 0);
    EXPECT_GE(*item->startTime(), *firstStart);
}

TEST_F(LaunchTest, AnEndDuringAStopKeepsTheStopsStatus) {
    for (const bool alreadyTerminated : {false, true}) {
        SCOPED_TRACE(alreadyTerminated);
        const auto item = itemAt(writeItemFile(QStringLiteral("stopped.sh"), waitingScript(0)));
        item->start();
        endAfterTest(item);
        if (alreadyTerminated)
            testsupport::itemState(*item).setStatus(ExecutionStatus::terminated);
        else
            testsupport::itemState(*item).setIsTerminating(true);
        const ExecutionStatus status = item->status();
        item->process()->terminate();
        ASSERT_TRUE(waitForEnd(item));
        EXPECT_EQ(item->exitCode(), SIGTERM);
        EXPECT_EQ(item->status(), status);
    }
}

TEST_F(LaunchTest, TheEndOfAReplacedRunChangesNothing) {
    const auto item = itemAt(writeItemFile(QStringLiteral("current.sh"), waitingScript(0)));
    item->start();
    endAfterTest(item);

    const auto old =
        forgekit::Process::launch(FilePath("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")},
                                  forgekit::Process::currentEnvironmentEntries());
    ASSERT_TRUE(old);
    old->waitUntilExit();
    testsupport::itemState(*item).launcher().handleProcessTermination(old);
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_FALSE(item->exitCode().has_value());
    EXPECT_FALSE(item->endTime().has_value());
}

TEST_F(LaunchTest, AnItemThatIsGoneIsNotTouchedByItsProcessesEnd) {
    forgekit::ProcessPtr process;
    {
        const auto item = itemAt(writeItemFile(QStringLiteral("orphan.sh"), "exit 0\n"));
        item->start();
        process = item->process();
    }
    ASSERT_TRUE(process);
    process->waitUntilExit();
    // The handler finds no item and does nothing; only reaching here without a crash is checked.
    testsupport::pumpFor(50);
}

class ShortcutLaunchTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        m_tool = FilePath(testsupport::testRoot() + QStringLiteral("/tool/shortcuts"));
        // Lists nothing; a run writes its arguments, one a line, beside the tool.
        writeFileAt(m_tool.string(),
                    "#!/bin/sh\n"
                    "[ \"$1\" = run ] || exit 0\n"
                    "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/run-args\"\n"
                    "echo ran\n",
                    true);
        ShortcutsManager::setToolPathForTesting(m_tool);
    }
    void TearDown() override {
        ShortcutsManager::setToolPathForTesting(FilePath("/usr/bin/shortcuts"));
        LaunchTest::TearDown();
    }

    QStringList runArguments() const {
        return QString::fromUtf8(
                   testsupport::readFile(m_tool.parent().string() + QStringLiteral("/run-args")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    FilePath m_tool;
};

TEST_F(ShortcutLaunchTest, ShortcutsRunThroughTheToolByIdentifierElseByName) {
    struct Case {
        QString identifier;
        QString expected;
    };
    // "--" ahead of the identifier: one read from a file that looks like an option stays an identifier.
    const std::vector<Case> cases = {{QStringLiteral("ID-1"), QStringLiteral("ID-1")},
                                     {QString(), QStringLiteral("Morning")},
                                     {QStringLiteral("--help"), QStringLiteral("--help")}};
    const auto item = itemAt(writeItemFile(QStringLiteral("Morning.shortcut"), "ID-1"));
    ASSERT_EQ(item->type(), StartupItemType::shortcut);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QFile::remove(m_tool.parent().string() + QStringLiteral("/run-args"));
        testsupport::itemState(*item).setShortcut(Shortcut{QStringLiteral("Morning"), c.identifier});
        item->start();
        endAfterTest(item);
        ASSERT_TRUE(item->process());
        EXPECT_EQ(item->process()->executablePath(), m_tool);
        ASSERT_TRUE(waitForEnd(item));
        EXPECT_EQ(item->status(), ExecutionStatus::succeeded);
        EXPECT_EQ(runArguments(), (QStringList{QStringLiteral("run"), QStringLiteral("--"), c.expected}));
        EXPECT_EQ(item->stdoutText(), QStringLiteral("ran\n"));
    }
}

TEST_F(ShortcutLaunchTest, AShortcutItemWithoutShortcutOrToolDoesNotRun) {
    const auto item = itemAt(writeItemFile(QStringLiteral("Evening.shortcut"), "ID-2"));
    testsupport::itemState(*item).setShortcut(std::nullopt);
    item->start();
    EXPECT_EQ(item->status(), ExecutionStatus::notStarted);
    EXPECT_FALSE(item->process());
    EXPECT_TRUE(logged(LogLevel::fault, QStringLiteral("Failed to extract shortcut from ") +
                                            item->url().toString(QUrl::FullyEncoded)));

    // Where no tool exists, as on a machine without the Shortcuts app.
    ShortcutsManager::setToolPathForTesting(
        FilePath(testsupport::testRoot() + QStringLiteral("/none/shortcuts")));
    testsupport::itemState(*item).setShortcut(Shortcut{QStringLiteral("Evening"), QStringLiteral("ID-2")});
    item->start();
    EXPECT_EQ(item->status(), ExecutionStatus::failed);
    EXPECT_TRUE(logged(LogLevel::fault, QStringLiteral("Failed to launch process for ")));
}

class AppLaunchTest : public AppItemTest {
protected:
    void SetUp() override {
        AppItemTest::SetUp();
        workspace->setDelivery(platform::FakeWorkspace::Delivery::background);
    }

    /// Starts the item and waits for the completion to be recorded.
    void startAndWait() {
        int statusChanges = 0;
        const auto connection =
            QObject::connect(item.get(), &StartupItem::statusChanged, [&] { ++statusChanges; });
        item->start();
        EXPECT_EQ(workspace->openRequests().size(), 1u);
        EXPECT_TRUE(pumpUntil([&] { return statusChanges >= 2; }));
        QObject::disconnect(connection);
    }
};

TEST_F(AppLaunchTest, AHiddenAppIsAskedToHideAtOnceAndThreeTimesAfter) {
    testsupport::FakeTime time;
    keys::hideAppOnLaunch().write({{QStringLiteral("mail"), true}});
    const auto app = workspace->addApplication(QStringLiteral("mail"));
    workspace->setOpenAnswer(item->filePath(), {app, std::nullopt});

    item->start();
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    const auto request = workspace->openRequests().at(0);
    EXPECT_FALSE(request.configuration.activates);
    EXPECT_TRUE(request.configuration.hides);

    ASSERT_TRUE(pumpUntil([&] { return app->hideCount() == 1; }));
    // Told once the workspace has taken the launch.
    EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("Launching app ") + item->path() +
                                           QStringLiteral(" with config hidden")));
    EXPECT_EQ(item->app(), app);
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_EQ(item->startTime(), app->launchDate());
    EXPECT_FALSE(item->endTime().has_value());
    for (int second = 1; second <= 3; ++second) {
        time.advanceMs(999);
        EXPECT_EQ(app->hideCount(), second);
        time.advanceMs(1);
        EXPECT_EQ(app->hideCount(), second + 1);
    }
    time.advanceSeconds(10);
    EXPECT_EQ(app->hideCount(), 4);
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Found no window")).empty());

    // The app quits: the observation marks the item terminated.
    app->setTerminated();
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    EXPECT_TRUE(item->endTime().has_value());
    EXPECT_FALSE(item->app());
    EXPECT_FALSE(item->appTerminatedObserver().isActive());
}

// An application whose windows are never found (none made yet, or none that tells its process) is not
// hidden, and nothing but the log could say so: the last request says it once.
TEST_F(AppLaunchTest, AHiddenAppWithoutWindowsIsLoggedAfterTheLastRequest) {
    testsupport::FakeTime time;
    keys::hideAppOnLaunch().write({{QStringLiteral("mail"), true}});
    const auto app = workspace->addApplication(QStringLiteral("mail"));
    app->setHideResult(false);
    workspace->setOpenAnswer(item->filePath(), {app, std::nullopt});
    item->start();
    ASSERT_TRUE(pumpUntil([&] { return app->hideCount() == 1; }));
    time.advanceMs(2999);
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Found no window")).empty());
    time.advanceMs(1);
    EXPECT_EQ(app->hideCount(), 4);
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Found no window of ") + app->description() +
                                QStringLiteral(" to hide within 3 seconds of its launch"),
                            LogLevel::error)
                  .size(),
              1u);
}

// Where the session or the application is not X11, the windows cannot be hidden: the last request says why,
// once, as a warning, and never that no window was found.
TEST_F(AppLaunchTest, AHiddenAppThatCannotBeHiddenHereSaysWhyOnce) {
    testsupport::FakeTime time;
    keys::hideAppOnLaunch().write({{QStringLiteral("mail"), true}});
    for (const QString& limit : {QStringLiteral("no X server (DISPLAY is not set)"),
                                 QStringLiteral("it has no X11 window (a native Wayland window)")}) {
        SCOPED_TRACE(limit.toStdString());
        testsupport::logSink().clear();
        const auto app = workspace->addApplication(QStringLiteral("mail"));
        app->setHideResult(false);
        app->setHideLimit(limit);
        workspace->setOpenAnswer(item->filePath(), {app, std::nullopt});
        item->start();
        ASSERT_TRUE(pumpUntil([&] { return app->hideCount() == 1; }));
        time.advanceSeconds(10);
        EXPECT_EQ(app->hideCount(), 4);
        const auto told = testsupport::logSink().matching(QStringLiteral("hide "));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].level, LogLevel::warning);
        EXPECT_EQ(told[0].text(),
                  QStringLiteral("Cannot hide ") + app->description() + QStringLiteral(": ") + limit);
        EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Found no window")).empty());
        app->setTerminated();
    }
}

TEST_F(AppLaunchTest, AnAppWithoutIdentifierOpensActivatedAndIsNeverHidden) {
    workspace->setBundleIdentifier(item->filePath(), std::nullopt);
    keys::hideAppOnLaunch().write({{QStringLiteral("mail"), true}});
    const auto app = workspace->addApplication(std::nullopt);
    workspace->setOpenAnswer(item->filePath(), {app, std::nullopt});

    startAndWait();
    const auto request = workspace->openRequests().at(0);
    EXPECT_TRUE(request.configuration.activates);
    EXPECT_FALSE(request.configuration.hides);
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_EQ(app->hideCount(), 0);
    // Nothing could ask for hiding (it goes by the bundle identifier): no error either.
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("No bundle ID"), LogLevel::error).empty());
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("cannot hide"), LogLevel::error).empty());
}

TEST_F(AppLaunchTest, AnAppThatHasQuitAlreadySucceeds) {
    const auto app = workspace->addApplication(QStringLiteral("mail"));
    app->setTerminated();
    workspace->setOpenAnswer(item->filePath(), {app, std::nullopt});
    startAndWait();
    EXPECT_EQ(item->status(), ExecutionStatus::succeeded);
    EXPECT_EQ(item->startTime(), app->launchDate());
    EXPECT_TRUE(item->endTime().has_value());
    EXPECT_FALSE(item->app());
    EXPECT_FALSE(item->appTerminatedObserver().isActive());
}

TEST_F(AppLaunchTest, AFailedOpenFails) {
    workspace->setOpenAnswer(item->filePath(),
                             {nullptr, platform::WorkspaceError{platform::WorkspaceError::Kind::launchFailed,
                                                                0, QStringLiteral("no such program")}});
    startAndWait();
    EXPECT_EQ(item->status(), ExecutionStatus::failed);
    EXPECT_TRUE(logged(LogLevel::fault, QStringLiteral("Failed to open app ") +
                                            item->url().toString(QUrl::FullyEncoded) +
                                            QStringLiteral(": no such program")));

    // Neither application nor error: failed, and nothing is logged.
    testsupport::logSink().clear();
    workspace->setOpenAnswer(item->filePath(), {nullptr, std::nullopt});
    item->start();
    ASSERT_TRUE(pumpUntil([&] { return item->status() == ExecutionStatus::failed; }));
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Failed")).empty());
}

// An application that Dawnbox launches and that ends in its first moments ended its launch: with a non-zero
// status or by a signal it failed (said once in the log), with 0 it handed over; an end after those moments
// ends a run. The same end gives the same state however soon the launch's completion sees it.
TEST_F(LaunchTest, AnAppThatEndsAtOnceFailsByItsStatusThroughTheRealLauncher) {
    const auto workspace = std::make_shared<platform::LinuxWorkspace>();
    WorkspaceGuard guard(workspace);
    const struct {
        const char* name;
        QByteArray script;
        int watchMilliseconds;
        ExecutionStatus status;
        std::optional<int> exitCode;
    } cases[] = {
        {"exit-255", "exit 255", platform::RunningApplication::earlyEndMilliseconds, ExecutionStatus::failed,
         255},
        {"exit-0", "exit 0", platform::RunningApplication::earlyEndMilliseconds, ExecutionStatus::succeeded,
         0},
        {"killed", "kill -KILL $$", platform::RunningApplication::earlyEndMilliseconds,
         ExecutionStatus::failed, 128 + SIGKILL},
        // The program sleeps well past the watch: however late it is seen, it ended a run.
        {"later", "sleep 1\nexit 3", 100, ExecutionStatus::terminated, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        testsupport::logSink().clear();
        workspace->setEarlyEndMillisecondsForTesting(row.watchMilliseconds);
        const QString program = testsupport::testRoot() + QStringLiteral("/") + QString::fromLatin1(row.name);
        testsupport::writeFile(program, "#!/bin/sh\n" + row.script + "\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto item = itemAt(writeItemFile(
            QString::fromLatin1(row.name) + QStringLiteral(".desktop"),
            "[Desktop Entry]\nType=Application\nName=Short\nExec=" + QFile::encodeName(program) + "\n"));
        item->start();
        ASSERT_TRUE(pumpUntil(
            [&] { return item->status() != ExecutionStatus::running && !item->launching(); }, 10000));
        EXPECT_EQ(item->status(), row.status);
        EXPECT_EQ(item->exitCode(), row.exitCode);
        EXPECT_TRUE(item->endTime().has_value());
        EXPECT_FALSE(item->app());
        const auto failures = testsupport::logSink().matching(QStringLiteral(" ended with status "));
        if (row.status != ExecutionStatus::failed) {
            EXPECT_TRUE(failures.empty());
            EXPECT_FALSE(item->launchFailure());
            continue;
        }
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].level, LogLevel::error);
        const QString reason =
            QStringLiteral("it ended with status %1 within 3 seconds of its launch").arg(*row.exitCode);
        // The line names the item as the launch's line does, and says that the app ended, not that it
        // failed to launch.
        EXPECT_TRUE(
            failures[0].text().startsWith(QStringLiteral("App ") + item->path() + QStringLiteral(" (")))
            << failures[0].text().toStdString();
        EXPECT_TRUE(failures[0].text().contains(QStringLiteral("pid "))) << failures[0].text().toStdString();
        EXPECT_TRUE(failures[0].text().endsWith(
            QStringLiteral(") ended with status %1 within 3 seconds of its launch").arg(*row.exitCode)))
            << failures[0].text().toStdString();
        EXPECT_EQ(failures[0].text().count(u'('), 1) << failures[0].text().toStdString();
        EXPECT_EQ(item->launchFailure(), reason);
    }
}

TEST_F(LaunchTest, LinksAndOtherFilesOpenWithTheirHandler) {
    const auto workspace = std::make_shared<platform::FakeWorkspace>();
    WorkspaceGuard guard(workspace);
    const auto site = itemAt(writeItemFile(QStringLiteral("site.url"), "https://example.com/page\n"));
    // Its text passes as a URL, but it holds no property list to take a target from.
    const auto noTarget =
        itemAt(writeItemFile(QStringLiteral("plain.webloc"), "https://example.com/plain\n"));
    const auto other = itemAt(writeItemFile(QStringLiteral("notes.data"), "plain"));
    // What the add-URL flow writes for a web address.
    const auto location =
        itemAt(writeItemFile(QStringLiteral("location.webloc"),
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>URL</key><string>https://example.com/location</string></dict></plist>\n"));
    ASSERT_EQ(site->type(), StartupItemType::link);
    ASSERT_EQ(noTarget->type(), StartupItemType::link);
    ASSERT_FALSE(noTarget->siteURL().has_value());
    ASSERT_EQ(other->type(), StartupItemType::other);
    ASSERT_EQ(location->type(), StartupItemType::link);
    EXPECT_TRUE(location->isWebLink());

    // The opener's answer is the run's outcome: until it comes the item is launching.
    workspace->setDelivery(platform::FakeWorkspace::Delivery::held);
    const auto all = {site, noTarget, other, location};
    for (const auto& item : all)
        item->start();
    EXPECT_EQ(workspace->openedUrls(),
              (std::vector<QUrl>{QUrl(QStringLiteral("https://example.com/page")), noTarget->url(),
                                 other->url(), QUrl(QStringLiteral("https://example.com/location"))}));
    testsupport::pumpFor(50);
    for (const auto& item : all) {
        EXPECT_TRUE(item->launching());
        EXPECT_EQ(item->status(), ExecutionStatus::notStarted);
    }
    workspace->completePendingOpens();
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(all.begin(), all.end(), [](const auto& item) { return !item->launching(); });
    }));
    for (const auto& item : all) {
        EXPECT_EQ(item->status(), ExecutionStatus::succeeded);
        EXPECT_FALSE(item->startTime().has_value());
        EXPECT_FALSE(item->endTime().has_value());
    }
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Failed")).empty());

    // An opener that finds no way to open it: failed, and the log says why.
    workspace->setDelivery(platform::FakeWorkspace::Delivery::background);
    workspace->setOpenResult(false);
    site->start();
    other->start();
    ASSERT_TRUE(pumpUntil([&] { return !site->launching() && !other->launching(); }));
    EXPECT_EQ(site->status(), ExecutionStatus::failed);
    EXPECT_EQ(other->status(), ExecutionStatus::failed);
    // The two opens end on background threads, in either order.
    const auto failures = testsupport::logSink().matching(QStringLiteral("Failed to open"), LogLevel::fault);
    ASSERT_EQ(failures.size(), 2u);
    const auto logged = [&](const QString& start) {
        return std::any_of(failures.begin(), failures.end(),
                           [&](const auto& entry) { return entry.text().startsWith(start); });
    };
    EXPECT_TRUE(logged(QStringLiteral(
        "Failed to open https://example.com/page: No application opens https://example.com/page")));
    EXPECT_TRUE(logged(QStringLiteral("Failed to open ") + other->url().toString()));
}

// A file address in a link names a file of this computer by its absolute path, or nothing: one of another
// host or with a relative path (which would be taken from the program's working folder) opens nothing, and
// the item fails saying why.
TEST_F(LaunchTest, ALinkToAFileOfNoAbsolutePathHereOpensNothingAndSaysWhy) {
    const auto workspace = std::make_shared<platform::FakeWorkspace>();
    WorkspaceGuard guard(workspace);
    workspace->setDelivery(platform::FakeWorkspace::Delivery::inlined);
    const QString local = writeItemFile(QStringLiteral("target.txt"), "here");
    struct Case {
        const char* name;
        QByteArray text;
        const char* reason; // none: opened
    };
    const std::vector<Case> cases{
        {"relative.link", "file:evil.sh\n", "the file address has no absolute path (evil.sh)"},
        {"remote.link", "file://otherhost/home/u/evil.sh\n",
         "the file address names another computer (otherhost)"},
        {"localhost.link", "file://localhost" + QFile::encodeName(local) + "\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::logSink().clear();
        const auto link = itemAt(writeItemFile(QString::fromLatin1(c.name), c.text));
        ASSERT_EQ(link->type(), StartupItemType::link);
        const std::size_t before = workspace->openedUrls().size();
        link->start();
        ASSERT_TRUE(pumpUntil([&] { return !link->launching(); }));
        if (!c.reason) {
            EXPECT_EQ(link->status(), ExecutionStatus::succeeded);
            EXPECT_EQ(workspace->openedUrls().back(), QUrl::fromLocalFile(local));
            continue;
        }
        EXPECT_EQ(link->status(), ExecutionStatus::failed);
        EXPECT_EQ(workspace->openedUrls().size(), before);
        const auto failures =
            testsupport::logSink().matching(QStringLiteral("Failed to open "), LogLevel::fault);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_TRUE(failures[0].text().contains(link->path()) &&
                    failures[0].text().contains(QString::fromLatin1(c.reason)))
            << failures[0].text().toStdString();
    }
}

// An application that takes no file or URL (its Exec line has no field code for one), the default for a
// file's type and a link's scheme, would start without what it was to open and pass for done: each item is
// Failed, its reason says why and the log says so once; the application never starts.
TEST_F(LaunchTest, AnOpenWithAnApplicationThatTakesNoFileFails) {
    const QString ran = testsupport::testRoot() + QStringLiteral("/ran");
    const QString program = testsupport::testRoot() + QStringLiteral("/terminal.sh");
    testsupport::writeFile(program, "#!/bin/sh\ntouch '" + QFile::encodeName(ran) + "'\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    testsupport::writeFile(
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/no-files.desktop"),
        "[Desktop Entry]\nType=Application\nName=XTerm\nExec=" + QFile::encodeName(program) + "\n");
    testsupport::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
                           "[Default Applications]\ntext/plain=no-files.desktop\n"
                           "x-scheme-handler/https=no-files.desktop\n");
    WorkspaceGuard guard(std::make_shared<platform::LinuxWorkspace>(
        platform::UrlOpener(FilePath(testsupport::testRoot() + QStringLiteral("/no-opener")))));

    const auto notes = itemAt(writeItemFile(QStringLiteral("notes.txt"), "to do\n"));
    const auto site = itemAt(writeItemFile(QStringLiteral("site.url"), "https://example.com/page\n"));
    ASSERT_EQ(notes->type(), StartupItemType::other);
    ASSERT_EQ(site->type(), StartupItemType::link);
    const struct {
        StartupItemPtr item;
        QString opened;
        QString target;
    } cases[] = {
        {notes, notes->url().toString(QUrl::FullyEncoded), notes->path()},
        {site, QStringLiteral("https://example.com/page"), QStringLiteral("https://example.com/page")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->name().toStdString());
        c.item->start();
        ASSERT_TRUE(pumpUntil([&] { return !c.item->launching(); }, 10000));
        EXPECT_EQ(c.item->status(), ExecutionStatus::failed);
        const QString reason = QStringLiteral("XTerm cannot open ") + c.target +
                               QStringLiteral(": it takes no file or URL to open");
        EXPECT_EQ(c.item->launchFailure(), reason);
        EXPECT_EQ(testsupport::logSink()
                      .matching(QStringLiteral("Failed to open ") + c.opened + QStringLiteral(": ") + reason,
                                LogLevel::fault)
                      .size(),
                  1u);
    }
    testsupport::pumpFor(200);
    EXPECT_FALSE(QFile::exists(ran));
}

// With no handler for https and none for the file's type, xdg-open ends with "no method available": the
// items that it could not open are Failed, and the log says why.
TEST_F(LaunchTest, WhatNothingOpensEndsAsFailedWithTheOpenersAnswer) {
    // No mimeapps lists at all; an opener in xdg-open's place that knows no way to open anything.
    const QString empty = testsupport::testRoot() + QStringLiteral("/no-desktop");
    QDir().mkpath(empty);
    testsupport::EnvironmentOverride environment("XDG_DATA_DIRS", QFile::encodeName(empty));
    environment.set("XDG_CONFIG_DIRS", QFile::encodeName(empty));
    const QString opener = testsupport::testRoot() + QStringLiteral("/xdg-open");
    testsupport::writeFile(
        opener, "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WorkspaceGuard guard(std::make_shared<platform::LinuxWorkspace>(platform::UrlOpener(FilePath(opener))));

    const auto site = itemAt(writeItemFile(QStringLiteral("site.url"), "https://example.com/page\n"));
    const auto other = itemAt(writeItemFile(QStringLiteral("notes.data"), "plain"));
    for (const auto& item : {site, other}) {
        SCOPED_TRACE(item->name().toStdString());
        item->start();
        EXPECT_TRUE(item->launching());
        ASSERT_TRUE(pumpUntil([&] { return !item->launching(); }, 10000));
        EXPECT_EQ(item->status(), ExecutionStatus::failed);
    }
    const auto failures = testsupport::logSink().matching(QStringLiteral("Failed to open"), LogLevel::fault);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(
        failures[0].text().trimmed().toStdString(),
        "Failed to open https://example.com/page: No application opens https://example.com/page (xdg-open "
        "found none)");
    EXPECT_TRUE(failures[1].text().startsWith(QStringLiteral("Failed to open ") + other->url().toString() +
                                              QStringLiteral(": No application opens ") + other->path()));
}

} // namespace
