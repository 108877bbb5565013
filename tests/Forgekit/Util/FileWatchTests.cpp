/*
 * Tests FileWatch::watch, which calls its callback when a watched file changes, using real time
 * and the event pumping helpers. Writes that come close together are reported as one call, held
 * back by FileWatch::pacingMs. Cancelling one Subscription stops only that watcher. Removing the
 * file is reported once and ends the watch, and a file that does not exist gives an inactive
 * Subscription.
 */
#include "Forgekit/Util/FileWatch.h"
#include "TestSupport.h"

#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>

using namespace forgekit;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

// Opens in append mode so each call adds to the file instead of truncating it; a failed open ends
// only this helper, through the fatal assert.
void append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

} // namespace

TEST(FileWatch, TellsEachWatcherOfWritesUntilItsWatchEnds) {
    const QString path = testsupport::testRoot() + QStringLiteral("/stdout");
    testsupport::writeFile(path);
    int first = 0;
    int second = 0;
    Subscription one = FileWatch::watch(FilePath(path), [&] { ++first; });
    Subscription two = FileWatch::watch(FilePath(path), [&] { ++second; });
    ASSERT_TRUE(one.isActive() && two.isActive());
    pumpFor(50);
    EXPECT_EQ(first + second, 0) << "a file that keeps still costs nothing";

    // Many writes between two readings are told once.
    for (int i = 0; i < 100; ++i)
        append(path, "line\n");
    // The hundred appends give one call to each watcher, and waiting a further pacing interval
    // shows that no second call arrives late.
    ASSERT_TRUE(pumpUntil([&] { return first == 1 && second == 1; }));
    pumpFor(FileWatch::pacingMs + 100);
    EXPECT_EQ(first, 1);

    // One watcher ends; the other is still told, truncation included.
    one.cancel();
    ASSERT_TRUE(QFile::resize(path, 0));
    ASSERT_TRUE(pumpUntil([&] { return second == 2; }));
    EXPECT_EQ(first, 1);

    // Removing the file is told, and ends the watch.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(pumpUntil([&] { return second == 3; }));
    // Recreating the file after removal must not bring the ended watch back, so the count stays at
    // 3.
    testsupport::writeFile(path, "again\n");
    pumpFor(FileWatch::pacingMs + 100);
    EXPECT_EQ(second, 3);
    two.cancel();
}

TEST(FileWatch, AFileThatCannotBeWatchedGivesNoWatch) {
    bool called = false;
    const Subscription missing = FileWatch::watch(
        FilePath(testsupport::testRoot() + QStringLiteral("/missing")), [&] { called = true; });
    EXPECT_FALSE(missing.isActive());
    pumpFor(20);
    EXPECT_FALSE(called);
}
