#include "Forgekit/ProcessUtil/CaptureFolders.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace forgekit;

namespace {

const FilePath captureTestShell("/bin/sh");

// The capture folder of a run of `command` that has ended.
FilePath endedRunFolder(const QString& command = QStringLiteral("echo out; echo err >&2")) {
    auto process = launchCapturingOutput(captureTestShell, {QStringLiteral("-c"), command});
    EXPECT_TRUE(process);
    if (!process)
        return {};
    EXPECT_TRUE(process->waitUntilExit(20.0));
    const auto folder = captureFolderOf(*process->stdoutFilePath());
    EXPECT_TRUE(folder);
    return folder.value_or(FilePath());
}

// The one folder inside the capture folder `folder`, named after the command.
QString innerOf(const FilePath& folder) {
    const QStringList names = QDir(folder.string()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return names.size() == 1 ? folder.string() + QLatin1Char('/') + names[0] : QString();
}

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// Sets the time of the last change of `path` (never through a link) to `secondsAgo` before now.
void ageEntry(const QString& path, int secondsAgo) {
    const timespec when{::time(nullptr) - secondsAgo, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, nativePath(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << std::strerror(errno);
}

// Ages the capture folder `folder`, what it holds included.
void ageCaptureFolder(const FilePath& folder, int secondsAgo) {
    const QString inner = innerOf(folder);
    for (const QString& file : QDir(inner).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::System))
        ageEntry(inner + QLatin1Char('/') + file, secondsAgo);
    ageEntry(inner, secondsAgo);
    ageEntry(folder.string(), secondsAgo);
}

constexpr int eightDaysSeconds = 8 * 24 * 3600;

} // namespace

// A folder goes only when it holds what a launch made and nothing else, and nothing in it is ever followed:
// whatever else is there, or a link anywhere, leaves the folder and everything in it (and behind a link) as
// it was.
TEST(CaptureFolders, AnEndedRunsFolderGoesAndAnythingElseStays) {
    const QString outside = testsupport::testRoot() + QStringLiteral("/outside");
    struct Case {
        const char* name;
        std::function<void(const FilePath& folder, const QString& inner)> prepare;
        CaptureRemoval outcome;
    };
    const Case cases[] = {
        {"ended run", [](const FilePath&, const QString&) {}, CaptureRemoval::removed},
        {"a stranger's file beside the output",
         [](const FilePath&, const QString& inner) {
             testsupport::writeFile(inner + QStringLiteral("/notes"));
         },
         CaptureRemoval::foreignContent},
        {"a file beside the command's folder",
         [](const FilePath& folder, const QString&) {
             testsupport::writeFile(folder.string() + QStringLiteral("/kept"));
         },
         CaptureRemoval::foreignContent},
        {"a link in place of a file",
         [&](const FilePath&, const QString& inner) {
             testsupport::writeFile(outside + QStringLiteral("/precious"), "mine");
             ASSERT_TRUE(QFile::remove(inner + QStringLiteral("/stdout")));
             ASSERT_EQ(::symlink(nativePath(outside + QStringLiteral("/precious")).constData(),
                                 nativePath(inner + QStringLiteral("/stdout")).constData()),
                       0);
         },
         CaptureRemoval::foreignContent},
        {"a link in place of the command's folder",
         [&](const FilePath& folder, const QString& inner) {
             ASSERT_TRUE(QDir().rename(inner, outside + QStringLiteral("/moved")));
             ASSERT_EQ(::symlink(nativePath(outside + QStringLiteral("/moved")).constData(),
                                 nativePath(folder.string() + QStringLiteral("/link")).constData()),
                       0);
         },
         CaptureRemoval::foreignContent},
        {"a link in place of the capture folder",
         [&](const FilePath& folder, const QString&) {
             ASSERT_TRUE(QDir().rename(folder.string(), outside + QStringLiteral("/whole")));
             ASSERT_EQ(::symlink(nativePath(outside + QStringLiteral("/whole")).constData(),
                                 nativePath(folder.string()).constData()),
                       0);
         },
         CaptureRemoval::notOwn},
        {"a folder open to others",
         [](const FilePath& folder, const QString&) {
             ASSERT_EQ(::chmod(nativePath(folder.string()).constData(), 0755), 0);
         },
         CaptureRemoval::notOwn},
        {"gone already",
         [](const FilePath& folder, const QString&) {
             ASSERT_TRUE(QDir(folder.string()).removeRecursively());
         },
         CaptureRemoval::missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(outside).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(outside));
        const FilePath folder = endedRunFolder();
        ASSERT_FALSE(folder.isEmpty());
        const QString inner = innerOf(folder);
        c.prepare(folder, inner);
        if (HasFatalFailure())
            return;
        const QStringList before = QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QStringList innerBefore =
            QDir(inner).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        EXPECT_EQ(removeCaptureFolderOfEndedRun(folder), c.outcome);
        const bool gone = c.outcome == CaptureRemoval::removed || c.outcome == CaptureRemoval::missing;
        struct stat info {};
        EXPECT_EQ(::lstat(nativePath(folder.string()).constData(), &info) != 0, gone);
        if (!gone) {
            EXPECT_EQ(QDir(inner).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                      innerBefore);
        }
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        if (QFileInfo::exists(outside + QStringLiteral("/precious"))) {
            EXPECT_EQ(testsupport::readFile(outside + QStringLiteral("/precious")), QByteArray("mine"));
        }
        QDir(folder.string()).removeRecursively();
        ::unlink(nativePath(folder.string()).constData());
    }
}

TEST(CaptureFolders, OnlyFoldersOfTheProgramsOwnNameAreTouched) {
    const FilePath folder = endedRunFolder();
    const QString renamed = folder.parent().string() + QStringLiteral("/mine-abcdef");
    ASSERT_TRUE(QDir().rename(folder.string(), renamed));
    EXPECT_EQ(removeCaptureFolderOfEndedRun(FilePath(renamed)), CaptureRemoval::notOwn);
    EXPECT_TRUE(QFileInfo::exists(renamed));
    EXPECT_TRUE(isCaptureFolderName("dawnbox-Ab3xYz"));
    for (const char* name :
         {"dawnbox-Ab3xY", "dawnbox-Ab3xYz1", "dawnbox-Ab3x.z", "dawnbox-", "other-Ab3xYz"})
        EXPECT_FALSE(isCaptureFolderName(name)) << name;
    EXPECT_FALSE(captureFolderOf(FilePath("/tmp/mine/cmd/stdout")));
}

// Another user's folder of that name (in a temporary folder all may write to) is theirs: left whole.
TEST(CaptureFolders, AnotherUsersFolderIsLeft) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const FilePath folder = endedRunFolder();
    const QString inner = innerOf(folder);
    for (const QString& path : {inner + QStringLiteral("/stdout"), inner, folder.string()})
        ASSERT_EQ(::lchown(nativePath(path).constData(), other.uid, other.gid), 0) << std::strerror(errno);
    EXPECT_EQ(removeCaptureFolderOfEndedRun(folder), CaptureRemoval::notOwn);
    EXPECT_TRUE(QFileInfo::exists(inner + QStringLiteral("/stdout")));
    ageCaptureFolder(folder, eightDaysSeconds);
    EXPECT_EQ(removeStaleCaptureFolders(staleCaptureFolderAge).removed, 0);
    EXPECT_TRUE(QFileInfo::exists(inner + QStringLiteral("/stdout")));
}

// At a start, the folders that earlier sessions left go once nothing has changed in them for a week and
// no process runs with them: not one whose recorded process still runs, nor one that a running process's
// environment names (a child the run left behind), nor a recent one.
TEST(CaptureFolders, StaleFoldersOfEndedRunsGoAtAStart) {
    const FilePath stale = endedRunFolder();
    const FilePath recent = endedRunFolder();
    const FilePath strangers = endedRunFolder();
    testsupport::writeFile(innerOf(strangers) + QStringLiteral("/notes"));
    // The recorded process runs on.
    auto running =
        launchCapturingOutput(captureTestShell, {QStringLiteral("-c"), QStringLiteral("exec sleep 60")});
    ASSERT_TRUE(running);
    const FilePath runningFolder = *captureFolderOf(*running->stdoutFilePath());
    // Its child outlived it, and its environment still names the folder.
    const FilePath named = endedRunFolder();
    const QString namedStdout = innerOf(named) + QStringLiteral("/stdout");
    // Started as itself: while a process replaces its program, its environment cannot be read.
    auto heir = launchProcess(FilePath("/bin/sleep"), {QStringLiteral("60")},
                              ProcessEnvironment{{QStringLiteral("__dawnbox_stdout"), namedStdout}});
    ASSERT_TRUE(heir);
    // Until the child has replaced its program, its environment shows this program's.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return testsupport::readFile(QStringLiteral("/proc/%1/environ").arg(heir->pid()))
            .contains(nativePath(namedStdout));
    }));
    for (const FilePath& folder : {stale, strangers, runningFolder, named})
        ageCaptureFolder(folder, eightDaysSeconds);

    const StaleCaptureSweep sweep = removeStaleCaptureFolders(staleCaptureFolderAge);
    EXPECT_EQ(sweep.removed, 1);
    EXPECT_EQ(sweep.left, 1);
    EXPECT_FALSE(QFileInfo::exists(stale.string()));
    for (const FilePath& folder : {recent, strangers, runningFolder, named})
        EXPECT_TRUE(QFileInfo::exists(innerOf(folder) + QStringLiteral("/stdout"))) << folder.native();
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Leaving the old output folder ") + strangers.string())
                  .size(),
              1u);
    running->terminate();
    heir->terminate();
    EXPECT_TRUE(running->waitUntilExit(20.0));
    EXPECT_TRUE(heir->waitUntilExit(20.0));
}
