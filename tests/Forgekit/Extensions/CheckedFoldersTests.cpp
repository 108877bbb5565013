// The checks of one batch share the walks of their folders and find what a whole walk finds.

#include "Forgekit/Extensions/CheckedFolders.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace forgekit;

namespace {

void setMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

FilePath pathOf(const QString& path) {
    return FilePath(path.toStdString());
}

} // namespace

// Every kind of entry of a folder that passed, of one that others may write to and of one with the sticky
// bit: each check of the batch gives what the whole walk gives, the link followed out of the folder
// included.
TEST(CheckedFolders, AnEntrysCheckIsTheWholeWalks) {
    const testsupport::ScopedAccounts privateGroup(testsupport::privateGroupOnly());
    const QString root = testsupport::testRoot();
    setMode(root, 0755);
    const QString items = root + QStringLiteral("/items");
    const QString open = root + QStringLiteral("/open");
    const QString sticky = root + QStringLiteral("/sticky");
    for (const QString& folder : {items, open, sticky})
        testsupport::writeFile(folder + QStringLiteral("/plain"), "x");
    testsupport::writeFile(items + QStringLiteral("/writable"), "x");
    setMode(items + QStringLiteral("/writable"), 0666);
    ASSERT_TRUE(QFile::link(open + QStringLiteral("/plain"), items + QStringLiteral("/outward")));
    ASSERT_TRUE(QFile::link(QStringLiteral("plain"), items + QStringLiteral("/inward")));
    ASSERT_TRUE(QFile::link(items + QStringLiteral("/loop"), items + QStringLiteral("/loop")));
    setMode(items, 0700);
    setMode(open, 0777);
    setMode(sticky, 01777);

    CheckedFolders batch;
    for (const QString& path : {items + QStringLiteral("/plain"), items + QStringLiteral("/writable"),
                                items + QStringLiteral("/outward"), items + QStringLiteral("/inward"),
                                items + QStringLiteral("/loop"), items + QStringLiteral("/missing"),
                                items + QStringLiteral("/.."), items, open + QStringLiteral("/plain"),
                                sticky + QStringLiteral("/plain"), sticky + QStringLiteral("/missing")}) {
        SCOPED_TRACE(path.toStdString());
        // Twice: the first check walks the folder, the second goes on from the folder held.
        for (int round = 0; round < 2; ++round) {
            const PathCheck whole = checkAlongPath(pathOf(path));
            const PathCheck shared = batch.check(pathOf(path));
            EXPECT_EQ(shared.problem, whole.problem);
            EXPECT_EQ(shared.missing, whole.missing);
            EXPECT_EQ(shared.error, whole.error);
            EXPECT_EQ(shared.resolved, whole.resolved);
            EXPECT_EQ(shared.info.st_ino, whole.info.st_ino);
        }
    }
}

// A folder that passed is not walked again within the batch (only the user or root can have changed it); the
// next batch walks it again, and refuses what it finds open.
TEST(CheckedFolders, ABatchWalksAFolderOnce) {
    const QString root = testsupport::testRoot();
    setMode(root, 0755);
    const QString items = root + QStringLiteral("/items");
    testsupport::writeFile(items + QStringLiteral("/a"), "x");
    testsupport::writeFile(items + QStringLiteral("/b"), "x");
    setMode(items, 0700);

    CheckedFolders batch;
    EXPECT_FALSE(batch.check(pathOf(items + QStringLiteral("/a"))).problem);
    setMode(items, 0777);
    EXPECT_FALSE(batch.check(pathOf(items + QStringLiteral("/b"))).problem);
    CheckedFolders next;
    EXPECT_EQ(next.check(pathOf(items + QStringLiteral("/b"))).problem,
              items + QStringLiteral(" may be written to by others (chmod go-w ") + items + QLatin1Char(')'));
}
