/*
 * Tests writeFileAtomically, which returns an error object that is empty on success and carries an
 * errno code, a domain and a message naming the path. Replacing a file is expected to keep its
 * permission bits, while a new file takes 0666 less the umask. Each step of the write is made to
 * fail in turn, and every failure must leave the old contents whole and no extra entry in the
 * folder. Symbolic links are followed to where their chain ends, or replaced when asked, and a
 * link loop fails with ELOOP. Paths that cannot be written fail with their own errno, and a real
 * tmpfs filled to the brim must fail with ENOSPC and succeed once room is made.
 */
#include "Forgekit/Util/AtomicFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using forgekit::AtomicWriteStep;
using forgekit::FilePath;
using forgekit::LinkHandling;
using forgekit::writeFileAtomically;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

QString folder() {
    return testsupport::testRoot() + QStringLiteral("/files");
}

// Everything in the folder, hidden entries included.
QStringList entries(const QString& path = folder()) {
    // Hidden and system entries are listed too, so a leftover temporary file would show up in the
    // comparisons whatever its name.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// lstat reads the mode of a link itself rather than its target; if it fails, the zeroed struct
// yields mode 0.
mode_t fileModeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

} // namespace

TEST(AtomicFile, ReplacesTheFileKeepingItsPermissions) {
    const QString path = folder() + QStringLiteral("/settings.json");
    writeFile(path, "old contents");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // EXPECT_FALSE because success returns no error.
    EXPECT_FALSE(writeFileAtomically(FilePath(path), "new"));
    EXPECT_EQ(readFile(path), "new");
    // Owner read and write only, set just above, must survive the replacement as 0600.
    EXPECT_EQ(fileModeOf(path) & 07777, 0600u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("settings.json")});

    // A new file gets what the umask leaves of 0666.
    const testsupport::ScopedUmask umask(027);
    const QString fresh = folder() + QStringLiteral("/fresh");
    EXPECT_FALSE(writeFileAtomically(FilePath(fresh), ""));
    EXPECT_EQ(readFile(fresh), "");
    EXPECT_EQ(fileModeOf(fresh) & 07777, 0640u);
}

// Every step that can fail leaves the old file whole and no new file behind, and says why.
TEST(AtomicFile, AFailedStepLeavesTheOldFileWholeAndReportsTheFailure) {
    const QString path = folder() + QStringLiteral("/settings.json");
    // 2400 bytes, so that a partial overwrite or truncation would show in the comparison.
    const QByteArray old(2400, 'o');
    for (const AtomicWriteStep step : {AtomicWriteStep::create, AtomicWriteStep::write, AtomicWriteStep::sync,
                                       AtomicWriteStep::close, AtomicWriteStep::rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        writeFile(path, old);
        // Makes the chosen step fail with ENOSPC; failures() equal to 1 shows the injection was
        // hit exactly once.
        const testsupport::ScopedAtomicWriteFailure full(step, ENOSPC);

        const auto error = writeFileAtomically(FilePath(path), "{}");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ENOSPC);
        EXPECT_EQ(error->domain(), QStringLiteral("NSPOSIXErrorDomain"));
        EXPECT_TRUE(QString::fromUtf8(error->what()).contains(path)) << error->what();
        EXPECT_EQ(full.failures(), 1);
        EXPECT_EQ(readFile(path), old);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("settings.json")});
    }
}

TEST(AtomicFile, LinksAreFollowedOrReplacedAsAsked) {
    const QString target = folder() + QStringLiteral("/real/target");
    writeFile(target, "target");
    const QString link = folder() + QStringLiteral("/link");
    // The relative target resolves against the link's own folder, giving files/real/target.
    ASSERT_EQ(::symlink("real/target", QFile::encodeName(link).constData()), 0);
    // A chain of two links, the last one dangling: the new file goes where the chain ends.
    const QString dangling = folder() + QStringLiteral("/dangling");
    ASSERT_EQ(::symlink("link-to-missing", QFile::encodeName(dangling).constData()), 0);
    // The chain runs dangling, then link-to-missing, then real/missing, which does not exist yet.
    ASSERT_EQ(::symlink("real/missing",
                        QFile::encodeName(folder() + QStringLiteral("/link-to-missing")).constData()),
              0);

    EXPECT_FALSE(writeFileAtomically(FilePath(link), "through the link"));
    // Following the link writes through it, and the link stays a link.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), "through the link");
    EXPECT_FALSE(writeFileAtomically(FilePath(dangling), "at the end"));
    EXPECT_EQ(readFile(folder() + QStringLiteral("/real/missing")), "at the end");

    // With replace, a regular file takes the link's place and the old target keeps its contents.
    EXPECT_FALSE(writeFileAtomically(FilePath(link), "instead of the link", LinkHandling::replace));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(link), "instead of the link");
    EXPECT_EQ(readFile(target), "through the link");

    // A loop of links names no file.
    const QString loop = folder() + QStringLiteral("/loop");
    // A link that points at itself.
    ASSERT_EQ(::symlink("loop", QFile::encodeName(loop).constData()), 0);
    const auto error = writeFileAtomically(FilePath(loop), "x");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ELOOP);
}

TEST(AtomicFile, WhatCannotBeReplacedFailsAndStays) {
    struct Case {
        const char* name;
        QString path;
        int error;
    };
    const QString occupied = folder() + QStringLiteral("/occupied");
    writeFile(occupied + QStringLiteral("/inside"), "inside");
    // Each path fails with its own errno: a non-empty folder gives EISDIR, a missing parent
    // ENOENT, a file used as a folder ENOTDIR, and a path ending in ".." has no file name, giving
    // EINVAL.
    const std::vector<Case> cases{
        {"a folder with contents", occupied, EISDIR},
        {"a missing folder", folder() + QStringLiteral("/missing/file"), ENOENT},
        {"a file where a folder belongs", occupied + QStringLiteral("/inside/file"), ENOTDIR},
        {"no name", folder() + QStringLiteral("/.."), EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = writeFileAtomically(FilePath(c.path), "x");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.error) << error->what();
    }
    EXPECT_EQ(readFile(occupied + QStringLiteral("/inside")), "inside");
    // None of the failures may leave a new entry in either folder.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("occupied")}));
    EXPECT_EQ(entries(occupied), QStringList{QStringLiteral("inside")});
}

// The same on a real file system that has no room left: a tmpfs of its own, filled up.
TEST(AtomicFile, AFullFileSystemLeavesTheOldFileWhole) {
    DAWNBOX_IN_MOUNT_NAMESPACE();
    const QString disk = testsupport::testRoot() + QStringLiteral("/disk");
    // Mounting can be unavailable; the test is then skipped with the reason.
    if (const auto problem = testsupport::mountTmpfs(disk, 64))
        GTEST_SKIP() << *problem;
    const QString path = disk + QStringLiteral("/settings.json");
    const QByteArray old(2400, 'o');
    writeFile(path, old);
    // After filling, no room is left for the 8192 new bytes, though the old file is already on
    // disk.
    testsupport::fillFileSystem(disk);

    const auto error = writeFileAtomically(FilePath(path), QByteArray(8192, 'n'));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ENOSPC) << error->what();
    EXPECT_EQ(readFile(path), old);
    // Only the filler and the untouched original may remain; no temporary file is left behind.
    EXPECT_EQ(entries(disk), (QStringList{QStringLiteral("filler"), QStringLiteral("settings.json")}));

    // With room again, the same write goes through.
    ASSERT_TRUE(QFile::remove(disk + QStringLiteral("/filler")));
    EXPECT_FALSE(writeFileAtomically(FilePath(path), QByteArray(8192, 'n')));
    EXPECT_EQ(readFile(path), QByteArray(8192, 'n'));
}
