/*
 * Tests launching child processes whose output is captured to files. Each launch gets a private
 * capture folder, in the temporary folder named by TMPDIR or, failing that, in the program's cache
 * folder. Inside it is one folder named after the command, holding stdout, stderr and a record of
 * the started child. runProcess and shell launch, wait, read both outputs and remove the folder,
 * while launchCapturingOutput keeps it. A CaptureReport passed in collects why a start failed,
 * each place that was refused, and whether no place was left. The tests list TMPDIR to check what
 * each launch leaves there.
 */
#include "Forgekit/ProcessUtil/PidFd.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppIdentity.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace forgekit;

namespace {

// The shell is the command for most tests, so their scripts are passed after "-c".
const FilePath sh("/bin/sh");

// captureFolderPlaces lists this same TMPDIR value first (see the places test), so the tests look
// for capture folders here.
QString temporaryFolder() {
    return QString::fromLocal8Bit(qgetenv("TMPDIR"));
}

// The checks that this list is empty hold only when the temporary folder holds nothing but capture
// folders between tests.
QStringList captureFolders() {
    return QDir(temporaryFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Permissions are set after writing, so even a mode without write permission still gets its
// content. The ASSERT inside ends only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    file.setPermissions(permissions);
}

// Empty lines are dropped and the rest sorted, so the order of the env output and its final
// newline do not matter.
QStringList sortedLines(const QByteArray& text) {
    auto lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// Runs `echo kept` with its output captured and gives the capture folder it got (none when it did not
// start), once the output is checked to be kept there.
std::optional<FilePath> keptOutputFolder(CaptureReport& report) {
    auto process =
        launchCapturingOutput(sh, {QStringLiteral("-c"), QStringLiteral("echo kept")}, std::nullopt, &report);
    EXPECT_TRUE(process) << report.failure.toStdString();
    if (!process)
        return std::nullopt;
    EXPECT_TRUE(process->waitUntilExit(20.0));
    EXPECT_EQ(process->capturedOutputText(), QByteArray("kept\n"));
    // The stdout file lies at <place>/<capture folder>/<command folder>/stdout, so two parents up
    // is the capture folder.
    return process->stdoutFilePath()->parent().parent();
}

} // namespace

TEST(ProcessRunner, CapturedOutputFollowsTheFolderFormatAndStays) {
    auto process =
        launchCapturingOutput(sh, {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 2")});
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->waitUntilExit(20.0));
    // An exit code of 2 is reported as is.
    EXPECT_EQ(process->terminationStatus(), 2);

    const auto stdoutPath = process->stdoutFilePath();
    const auto stderrPath = process->stderrFilePath();
    ASSERT_TRUE(stdoutPath && stderrPath);
    EXPECT_EQ(stdoutPath->lastComponent()->native(), "stdout");
    EXPECT_EQ(stderrPath->parent(), stdoutPath->parent());
    const FilePath inner = stdoutPath->parent();
    // The slash in the path and the characters ';', '>' and '&' each become '_', and the arguments
    // go in parentheses, joined by spaces.
    EXPECT_EQ(inner.lastComponent()->string(), QStringLiteral("_bin_sh(-c echo out_ echo err __2_ exit 2)"));
    const FilePath outer = inner.parent();
    EXPECT_EQ(outer.parent().string(), temporaryFolder());
    struct stat info {};
    ASSERT_EQ(stat(outer.native().c_str(), &info), 0);
    // Masking with 07777 also takes in the setuid, setgid and sticky bits, so the folder must be
    // exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    EXPECT_EQ(process->capturedOutputText(), QByteArray("out\n"));
    EXPECT_EQ(process->capturedErrorText(), QByteArray("err\n"));
    // A launched item's output outlives the process.
    EXPECT_TRUE(stdoutPath->exists());
}

// The child started with a capture folder is recorded in it, so that it is known later from its children
// (which inherit its output variables): its pid and start, readable by the user alone.
TEST(ProcessRunner, TheFolderRecordsTheChildStartedWithIt) {
    // With exec, the pid stays that of the sleeping process, so it is still running when its start
    // ticks are read below.
    auto process = launchCapturingOutput(sh, {QStringLiteral("-c"), QStringLiteral("exec sleep 30")});
    ASSERT_TRUE(process);
    const FilePath folder = process->stdoutFilePath()->parent();
    ASSERT_TRUE(process->startTicks());
    // The pid with its start ticks names this one process, even if the pid is later reused by
    // another.
    EXPECT_EQ(process->startTicks(), processStartTicks(process->pid()));
    EXPECT_EQ(readLaunchRecord(folder), (LaunchRecord{process->pid(), *process->startTicks()}));
    struct stat info {};
    ASSERT_EQ(stat((folder / launchRecordFileName).native().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The child is ended before the record is replaced, so the cases below are read from the
    // folder of an ended run.
    process->sendSignal(SIGKILL);
    ASSERT_TRUE(process->waitUntilExit(20.0));

    // Anything else in the place of a record is none.
    const QString record = (folder / launchRecordFileName).string();
    // Given "no line end" for "12 34", a valid record is two positive numbers on one line ending
    // with a newline. Each case breaks one part of that form.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"no line end", "12 34"},
        {"one number", "12\n"},
        {"three numbers", "12 34 56\n"},
        {"not numbers", "a b\n"},
        {"no pid", "0 34\n"},
        {"a negative pid", "-12 34\n"},
        {"too long", QByteArray(100, '1') + " 34\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(record);
        writeFile(record, c.content, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_FALSE(readLaunchRecord(folder));
    }
    QFile::remove(record);
    // A missing record is none as well.
    EXPECT_FALSE(readLaunchRecord(folder));
    // A FIFO is never opened (it would wait for a writer).
    ASSERT_EQ(::mkfifo(record.toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(readLaunchRecord(folder));
}

TEST(ProcessRunner, FolderNamesAreMadeSafeAndEachLaunchGetsItsOwnFolder) {
    const QStringList arguments{QStringLiteral("a/b"), QStringLiteral("c\td"), QStringLiteral("(x)")};
    auto first = launchCapturingOutput(FilePath("/bin/true"), arguments);
    auto second = launchCapturingOutput(FilePath("/bin/true"), arguments);
    ASSERT_TRUE(first && second);
    const FilePath firstInner = first->stdoutFilePath()->parent();
    const FilePath secondInner = second->stdoutFilePath()->parent();
    EXPECT_EQ(firstInner.lastComponent()->string(), QStringLiteral("_bin_true(a_b c_d (x))"));
    // The same command gives the same inner name, but each launch gets its own capture folder
    // around it.
    EXPECT_EQ(firstInner.lastComponent(), secondInner.lastComponent());
    EXPECT_NE(firstInner.parent(), secondInner.parent());

    auto noArguments = launchCapturingOutput(FilePath("/bin/true"), {});
    ASSERT_TRUE(noArguments);
    // Without arguments the parentheses stay, empty.
    EXPECT_EQ(noArguments->stdoutFilePath()->parent().lastComponent()->string(),
              QStringLiteral("_bin_true()"));
}

TEST(ProcessRunner, OverlongFolderNamesAreShortenedAndStayApart) {
    // "_bin_true(" + arguments + ")" may take 255 bytes as it is.
    const QString fits(244, QLatin1Char('x'));
    EXPECT_EQ(captureFolderName(FilePath("/bin/true"), {fits.toStdString()}),
              "_bin_true(" + fits.toStdString() + ")");

    // Two commands that differ only far beyond what a name can hold, one of them not even UTF-8.
    const std::string longPath = "/items/" + std::string(300, 'y');
    const std::vector<std::vector<std::string>> argumentLists = {
        {longPath + "/a.sh"}, {longPath + "/b.sh"}, {longPath + "/\xff.sh"}};
    std::set<std::string> names;
    for (const auto& arguments : argumentLists) {
        const std::string name = captureFolderName(FilePath("/bin/echo"), arguments);
        EXPECT_LE(name.size(), maxFileNameBytes);
        // The start of the name is kept as is: "/items/" becomes "_items_" before the shortening
        // cuts in.
        EXPECT_TRUE(name.starts_with("_bin_echo(_items_yyy"));
        // A second call with the same arguments gives the same name, and the set of three names
        // below shows the shortened names still differ.
        EXPECT_EQ(name, captureFolderName(FilePath("/bin/echo"), arguments));
        names.insert(name);

        CaptureReport report;
        // The byte variant passes arguments unconverted, so the \xff argument, which is not UTF-8,
        // reaches the child unchanged.
        auto process =
            launchCapturingOutputWithArgumentBytes(FilePath("/bin/echo"), arguments, std::nullopt, &report);
        ASSERT_TRUE(process) << report.failure.toStdString();
        ASSERT_TRUE(process->waitUntilExit(20.0));
        EXPECT_EQ(process->stdoutFilePath()->parent().lastComponent()->native(), name);
        // echo writes back its argument, which shows the bytes reached the child unchanged.
        EXPECT_EQ(process->capturedOutputText(), QByteArray::fromStdString(arguments.front() + "\n"));
    }
    EXPECT_EQ(names.size(), argumentLists.size());
}

TEST(ProcessRunner, ChildGetsTheGivenEnvironmentWithFreshCapturePaths) {
    const ProcessEnvironment given{{QStringLiteral("FOO"), QStringLiteral("bar baz")},
                                   {QStringLiteral("__dawnbox_stdout"), QStringLiteral("/stale")},
                                   // A name that no environment entry can carry is left out.
                                   {QStringLiteral("A=B"), QStringLiteral("c")}};
    auto process = launchCapturingOutput(FilePath("/usr/bin/env"), {}, given);
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->waitUntilExit(20.0));
    const QString out = process->stdoutFilePath()->string();
    const QString err = process->stderrFilePath()->string();
    EXPECT_NE(out, QStringLiteral("/stale"));
    // Exactly three lines: the stale __dawnbox_stdout is replaced by the real path, "A=B" is left
    // out, and nothing of this program's own environment is added.
    EXPECT_EQ(sortedLines(*process->capturedOutputText()),
              (QStringList{QStringLiteral("FOO=bar baz"), QStringLiteral("__dawnbox_stderr=") + err,
                           QStringLiteral("__dawnbox_stdout=") + out}));
    const ProcessEnvironment expected{{QStringLiteral("FOO"), QStringLiteral("bar baz")},
                                      {QStringLiteral("__dawnbox_stderr"), err},
                                      {QStringLiteral("__dawnbox_stdout"), out}};
    // environment() reports what the child got, not what was given.
    EXPECT_EQ(process->environment(), expected);

    // Without an environment the child inherits this program's own.
    qputenv("FORGEKIT_PROCESS_TEST", "inherited");
    // The variable is set only around the launch: the child takes its environment when it starts,
    // so unsetting it afterwards does not change what it printed.
    auto inheriting =
        runProcess(sh, {QStringLiteral("-c"), QStringLiteral("echo \"$FORGEKIT_PROCESS_TEST\"")});
    qunsetenv("FORGEKIT_PROCESS_TEST");
    // outputString trims surrounding whitespace, so echo's newline is gone.
    EXPECT_EQ(inheriting.outputString(), QStringLiteral("inherited"));
}

TEST(ProcessRunner, BadLaunchesGiveNoneAndLeaveNothingBehind) {
    const QString root = testsupport::testRoot();
    // Without the execute bit the script cannot start. The next file is executable but has no "#!"
    // line, and the case below expects that too to fail rather than be run by a shell.
    writeFile(root + QStringLiteral("/plain.sh"), "#!/bin/sh\nexit 0\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeFile(root + QStringLiteral("/noheader"), "exit 0\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(root + QStringLiteral("/folder"));

    const struct {
        const char* name;
        QString path;
        QStringList arguments;
    } cases[] = {
        {"missing", root + QStringLiteral("/missing"), {}},
        {"relative missing", QStringLiteral("missing-tool"), {}},
        {"empty", QString(), {}},
        {"folder", root + QStringLiteral("/folder"), {}},
        {"not executable", root + QStringLiteral("/plain.sh"), {}},
        {"no interpreter line", root + QStringLiteral("/noheader"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureReport report;
        EXPECT_FALSE(launchCapturingOutput(FilePath(c.path), c.arguments, std::nullopt, &report));
        // The path appears as given, so an empty one gives "Cannot start : ".
        EXPECT_TRUE(
            report.failure.startsWith(QStringLiteral("Cannot start ") + c.path + QStringLiteral(": ")))
            << report.failure.toStdString();
        // A failure to start is not a placement problem, so no place is marked as refused.
        EXPECT_FALSE(report.noPlace);
        EXPECT_TRUE(report.refusals.isEmpty());
        const auto status = runProcess(FilePath(c.path), c.arguments);
        EXPECT_FALSE(status.success);
        EXPECT_FALSE(status.process);
        EXPECT_FALSE(status.output);
        EXPECT_FALSE(status.error);
        // No capture folder remains in the temporary folder after any failed start.
        EXPECT_TRUE(captureFolders().isEmpty()) << captureFolders().join(QLatin1Char(',')).toStdString();
    }
    // Failures are reported only through the report and the status, never to the log.
    EXPECT_TRUE(testsupport::logSink().entries().empty());

    // No place at all to make a capture folder in.
    const testsupport::ScopedCaptureFolderFailure noPlace(EROFS);
    CaptureReport report;
    EXPECT_FALSE(launchCapturingOutput(FilePath("/bin/true"), {}, std::nullopt, &report));
    EXPECT_TRUE(report.noPlace);
    EXPECT_TRUE(report.failure.startsWith(QStringLiteral("Cannot create a capture folder in ") + root))
        << report.failure.toStdString();
    // runProcess fails the same way when there is no place.
    EXPECT_FALSE(runProcess(FilePath("/bin/true"), {}).success);
}

// Where the temporary folder cannot hold a capture folder, the output goes to the program's folder in the
// cache; never to the runtime folder, which the session's other services need. Each refusal says why.
TEST(ProcessRunner, OutputGoesToTheCacheWhereTheTemporaryFolderCannotHoldIt) {
    const QString root = testsupport::testRoot();
    // The fallback is $XDG_CACHE_HOME/<program name>/output.
    const QString cacheOutput = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/") +
                                AppIdentity::main().name + QStringLiteral("/output");
    writeFile(root + QStringLiteral("/a-file"), "", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const auto places = captureFolderPlaces();
    // There are exactly two places, temporary first. The runtime folder is not among them.
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].string(), temporaryFolder());
    EXPECT_EQ(places[1].string(), cacheOutput);

    // Missing and a file fail as the kernel makes them; a read-only folder is refused through the seam
    // (the tests run as root, who may write anywhere).
    const struct {
        const char* name;
        QString temporary;
        bool refuseTemporary;
        QString refusal;
    } cases[] = {
        {"missing", root + QStringLiteral("/missing"), false,
         QStringLiteral("No such file or directory (2)")},
        {"a file", root + QStringLiteral("/a-file"), false, QStringLiteral("Not a directory (20)")},
        {"read-only", temporaryFolder(), true, QStringLiteral("Read-only file system (30)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The TMPDIR override lasts for this case only.
        testsupport::EnvironmentOverride temporary("TMPDIR", c.temporary.toUtf8());
        const testsupport::ScopedCaptureFolderFailure failure(
            EROFS, [&](const FilePath& place) { return c.refuseTemporary && place.string() == c.temporary; });
        CaptureReport report;
        const auto kept = keptOutputFolder(report);
        ASSERT_TRUE(kept);
        const FilePath folder = *kept;
        EXPECT_EQ(folder.parent().string(), cacheOutput);
        struct stat info {};
        ASSERT_EQ(::stat(folder.native().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        // There is exactly one refusal, ending with the system's message and its errno, e.g. "Not
        // a directory (20)".
        EXPECT_EQ(report.refusals.join(QLatin1Char('|')).toStdString(),
                  (QStringLiteral("Cannot create a capture folder in ") + c.temporary + QStringLiteral(": ") +
                   c.refusal)
                      .toStdString());
        EXPECT_FALSE(report.noPlace);
        // The failure stays empty because the launch succeeded in the cache.
        EXPECT_TRUE(report.failure.isEmpty());
    }
    // The program's folder in the cache was made private.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(cacheOutput).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Nothing was ever put in the runtime folder.
    EXPECT_TRUE(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).isEmpty());
}

// A temporary folder of another user's, writable by all with or without the sticky bit, is passed over,
// saying why: its owner could swap each new capture folder for one whose files lead to the user's own.
TEST(ProcessRunner, ATemporaryFolderOfAnotherUserIsPassedOver) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    for (const mode_t mode : {mode_t(0777), mode_t(01777)}) {
        SCOPED_TRACE(QString::number(mode, 8).toStdString());
        // The folder name carries the mode in octal, e.g. "others-1777".
        const QString folder = testsupport::testRoot() + QStringLiteral("/others-%1").arg(mode, 0, 8);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray native = QFile::encodeName(folder);
        ASSERT_EQ(::chown(native.constData(), other.uid, other.gid), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(native.constData(), mode), 0);
        testsupport::EnvironmentOverride temporary("TMPDIR", native);

        CaptureReport report;
        const auto kept = keptOutputFolder(report);
        ASSERT_TRUE(kept);
        // back() is the cache place.
        EXPECT_EQ(kept->parent().string(), captureFolderPlaces().back().string());
        EXPECT_EQ(report.refusals.join(QLatin1Char('|')).toStdString(),
                  (QStringLiteral("Cannot create a capture folder in ") + folder + QStringLiteral(": ") +
                   folder + QStringLiteral(" belongs to user %1").arg(other.uid))
                      .toStdString());
        // Nothing at all was created inside the other user's folder.
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
}

// A full temporary folder is no reason to fill the next place as well (output that never ends would fill
// each in turn): that run's output is not kept anywhere, and the report says why. A folder or a file that
// cannot be made for want of room or quota counts the same.
TEST(ProcessRunner, AFullTemporaryFolderKeepsNoOutputAndFillsNoOtherPlace) {
    const QString cacheOutput = captureFolderPlaces().back().string();
    // Running out of space and running out of quota are handled alike.
    for (const int error : {ENOSPC, EDQUOT}) {
        SCOPED_TRACE(error);
        const testsupport::ScopedCaptureFolderFailure full(
            error, [](const FilePath& place) { return place.string() == temporaryFolder(); });
        CaptureReport report;
        EXPECT_FALSE(launchCapturingOutput(sh, {QStringLiteral("-c"), QStringLiteral("exit 0")}, std::nullopt,
                                           &report));
        EXPECT_TRUE(report.noPlace);
        // A single refusal shows that the cache place was never tried.
        ASSERT_EQ(report.refusals.size(), 1) << report.refusals.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(report.refusals[0].startsWith(QStringLiteral("Cannot create a capture folder in ") +
                                                  temporaryFolder()));
        EXPECT_FALSE(QFileInfo::exists(cacheOutput));
    }
}

TEST(ProcessRunner, ATemporaryFolderOnAFullFileSystemKeepsNoOutput) {
    // The tmpfs is mounted in a namespace of its own, so it does not hide the real temporary
    // folder from other processes.
    DAWNBOX_IN_MOUNT_NAMESPACE();
    const QString cacheOutput = captureFolderPlaces().back().string();
    if (const auto problem = testsupport::mountTmpfs(temporaryFolder(), 256))
        GTEST_SKIP() << *problem;
    // On a really full file system, the refusal's wording differs from the simulated one: "Cannot
    // keep output" rather than "Cannot create".
    testsupport::fillFileSystem(temporaryFolder());
    CaptureReport report;
    EXPECT_FALSE(
        launchCapturingOutput(sh, {QStringLiteral("-c"), QStringLiteral("exit 0")}, std::nullopt, &report));
    EXPECT_TRUE(report.noPlace);
    ASSERT_EQ(report.refusals.size(), 1);
    EXPECT_TRUE(report.refusals[0].startsWith(QStringLiteral("Cannot keep output in ") + temporaryFolder() +
                                              QStringLiteral(": the file system is full")))
        << report.refusals[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(cacheOutput));
    EXPECT_TRUE(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).isEmpty());
}

TEST(ProcessRunner, RunProcessReadsBothOutputsAndRemovesItsFolder) {
    const auto quiet = runProcess(FilePath("/bin/true"), {});
    EXPECT_TRUE(quiet.success);
    // An empty output is present as an empty array, not absent.
    EXPECT_EQ(quiet.output, QByteArray(""));
    EXPECT_EQ(quiet.error, QByteArray(""));
    ASSERT_TRUE(quiet.process);
    EXPECT_FALSE(quiet.process->isRunning());

    const auto failing =
        shell(sh, QStringLiteral("printf ' \\t two words\\n\\n'; printf 'oops\\n' >&2; exit 3"), 20.0);
    EXPECT_FALSE(failing.success);
    // The leading space and tab and the trailing blank lines are trimmed, and exit code 3 makes
    // the run fail.
    EXPECT_EQ(failing.outputString(), QStringLiteral("two words"));
    EXPECT_EQ(failing.errorString(), QStringLiteral("oops"));

    const auto binary = shell(sh, QStringLiteral("printf '\\377\\376'"));
    EXPECT_TRUE(binary.success);
    EXPECT_EQ(binary.output, QByteArray("\xff\xfe"));
    // Bytes that are not UTF-8 give no string, while the raw output keeps them.
    EXPECT_FALSE(binary.outputString());

    // Both runs removed their capture folders.
    EXPECT_TRUE(captureFolders().isEmpty());
}

TEST(ProcessRunner, WithoutWaitingTheRunCountsAsSuccessAndKeepsItsFolder) {
    // The final false means runProcess does not wait. The run counts as a success, gives no
    // outputs, and keeps its folder for the caller.
    const auto status = runProcess(sh, {QStringLiteral("-c"), QStringLiteral("sleep 0.2; exit 1")},
                                   std::nullopt, std::nullopt, false);
    EXPECT_TRUE(status.success);
    EXPECT_FALSE(status.output);
    EXPECT_FALSE(status.error);
    ASSERT_TRUE(status.process);
    ASSERT_TRUE(status.process->waitUntilExit(20.0));
    EXPECT_EQ(status.process->terminationStatus(), 1);
    // Only this run's folder is left, since every earlier test in this file left none behind.
    EXPECT_EQ(captureFolders().size(), 1);
}

TEST(ProcessRunner, TimeLimitStopsTheCommandAndReportsFailure) {
    QElapsedTimer timer;
    timer.start();
    const auto status = runProcess(sh, {QStringLiteral("-c"), QStringLiteral("exec sleep 30")}, 0.5);
    const auto elapsed = timer.elapsed();
    // At least the 0.5 s limit passed, and far less than the 30 s sleep.
    EXPECT_GE(elapsed, 500);
    EXPECT_LT(elapsed, 20000);
    EXPECT_FALSE(status.success);
    // The output is read even after the limit ended the run.
    EXPECT_EQ(status.output, QByteArray(""));
    ASSERT_TRUE(status.process);
    ASSERT_TRUE(status.process->waitUntilExit(20.0));
    // 15 is the signal number of SIGTERM, so the limit ended the child with SIGTERM rather than
    // SIGKILL.
    EXPECT_EQ(status.process->terminationStatus(), 15);

    // A limit longer than the run changes nothing.
    const auto inTime = runProcess(sh, {QStringLiteral("-c"), QStringLiteral("exit 0")}, 20.0);
    EXPECT_TRUE(inTime.success);
    EXPECT_EQ(inTime.output, QByteArray(""));
}
