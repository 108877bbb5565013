/*
 * Tests FolderWatcher, which watches whole folder trees per owner and delivers FolderEvent values
 * carrying a path, flags and an id. The fixture creates a fresh watched root for each test and
 * records every owner so TearDown can stop its stream. Recorder handlers collect the events, and
 * the tests wait for a path and flag to appear with pumpUntil. Timing tests use FakeTime, whose
 * scheduler shows a delivery that is held back. Those tests check latency, NoDefer, settle time,
 * whole batches and takeUndelivered. Other tests cover folders moved in or out, owner replacement,
 * failed watches, kernel queue overflow and the end of the root itself.
 */
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace forgekit;
using testsupport::pumpUntil;

namespace {

using W = FolderWatcher;

/// Collects the events of one owner.
struct Recorder {
    // Every event handed to this recorder's handler, kept in delivery order.
    std::vector<FolderEvent> events;
    // Latches to true once any delivery runs off the main thread and never goes back.
    bool offMain = false;

    // The handler captures this, so deliveries write into this Recorder's fields.
    W::Handler handler() {
        return [this](const FolderEvent& event) {
            offMain = offMain || !isMainThread();
            events.push_back(event);
        };
    }
    // ORs the flags of every event whose path matches exactly, so flags spread over several events
    // for one path still combine; gives 0 when none match.
    std::uint32_t flagsFor(const QString& path) const {
        std::uint32_t flags = 0;
        for (const auto& event : events) {
            if (event.path.string() == path)
                flags |= event.flags;
        }
        return flags;
    }
    // Needs every bit of flag; for a flag made of two bits, both must have been seen for path.
    bool saw(const QString& path, std::uint32_t flag) const { return (flagsFor(path) & flag) == flag; }
    // This is a plain prefix match, so callers add a trailing slash when they mean entries inside
    // folder, not a sibling that shares the prefix.
    bool sawUnder(const QString& folder) const {
        for (const auto& event : events) {
            if (event.path.string().startsWith(folder))
                return true;
        }
        return false;
    }
};

// Creates the file if it is absent without writing anything to it.
void touchWatched(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
}

// Writes one byte so that an existing file is modified.
void append(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("x");
}

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = testsupport::testRoot() + QStringLiteral("/watched");
        ASSERT_TRUE(QDir().mkpath(root));
    }
    // Stops every owner a test registered, including owners the test already stopped itself.
    void TearDown() override {
        for (const void* owner : owners)
            W::stop(owner);
    }

    // Registers the owner before watching, so TearDown stops it even when watch throws; an empty
    // path means the fixture root, and watching starts from sinceNow.
    void watch(const void* owner, Recorder& recorder, std::uint32_t flags = 0x12, double latency = 0.0,
               const QString& path = {}) {
        owners.push_back(owner);
        W::watch({FilePath(path.isEmpty() ? root : path)}, owner, W::sinceNow, flags, recorder.handler(),
                 latency);
    }

    QString root;
    std::vector<const void*> owners;
};

} // namespace

TEST_F(FolderWatcherTest, ReportsChangesAtAnyDepthWithTheirFlags) {
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/before/inner")));
    Recorder recorder;
    int owner = 0;
    watch(&owner, recorder);

    const QString deep = root + QStringLiteral("/s1/s2/s3");
    // Each step makes one change and names the path and flag that must show up; steps with an
    // empty change check another event from the previous step's change.
    const struct {
        const char* name;
        std::function<void()> change;
        QString path;
        std::uint32_t flag;
    } steps[] = {
        {"create", [&] { touchWatched(root + QStringLiteral("/a")); }, root + QStringLiteral("/a"),
         W::eventFlagItemCreated},
        {"folder that existed before the watch",
         [&] { touchWatched(root + QStringLiteral("/before/inner/b")); },
         root + QStringLiteral("/before/inner/b"), W::eventFlagItemCreated},
        // The file is written before the new folders can be watched; it is reported all the same.
        {"new folders at depth",
         [&] {
             // mkpath creates s1, s2 and s3 in one go, and the file follows at once, before the
             // watcher can have added the new folders.
             QDir().mkpath(deep);
             touchWatched(deep + QStringLiteral("/f"));
         },
         deep + QStringLiteral("/f"), W::eventFlagItemCreated},
        {"new folder itself", [] {}, root + QStringLiteral("/s1/s2"), W::eventFlagItemCreated},
        {"modify", [&] { append(deep + QStringLiteral("/f")); }, deep + QStringLiteral("/f"),
         W::eventFlagItemModified},
        {"attributes", [&] { chmod((deep + QStringLiteral("/f")).toUtf8().constData(), 0600); },
         deep + QStringLiteral("/f"), W::eventFlagItemInodeMetaMod},
        {"rename from", [&] { QFile::rename(deep + QStringLiteral("/f"), deep + QStringLiteral("/g")); },
         deep + QStringLiteral("/f"), W::eventFlagItemRenamed},
        {"rename to", [] {}, deep + QStringLiteral("/g"), W::eventFlagItemRenamed},
        {"remove", [&] { QFile::remove(deep + QStringLiteral("/g")); }, deep + QStringLiteral("/g"),
         W::eventFlagItemRemoved},
        {"remove folder", [&] { QDir(root + QStringLiteral("/s1")).removeRecursively(); }, deep,
         W::eventFlagItemRemoved},
    };
    // Each step waits for its own event before the next change, since later steps rely on what
    // earlier ones made, such as f for modify and the tree for remove folder.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_TRUE(pumpUntil([&] { return recorder.saw(step.path, step.flag); }));
    }
    // Every delivery, across all steps, must have run on the main thread.
    EXPECT_FALSE(recorder.offMain);
    // Ids must strictly increase across every delivered event.
    for (std::size_t i = 1; i < recorder.events.size(); ++i)
        EXPECT_GT(recorder.events[i].id, recorder.events[i - 1].id);
    const auto& first = recorder.events.front();
    EXPECT_TRUE(first.description().contains(QStringLiteral("/watched/a")));
    // The description carries the flags in hex after 0x; for example, flags of 0x100 must show as
    // "0x100".
    EXPECT_TRUE(first.description().contains(QStringLiteral("0x") + QString::number(first.flags, 16)));
}

TEST_F(FolderWatcherTest, FoldersMovedOutAreForgottenAndFoldersMovedInAreWatched) {
    const QString outside = testsupport::testRoot() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/leaving")));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/arriving/sub")));
    Recorder recorder;
    int owner = 0;
    watch(&owner, recorder);

    // POSIX rename moves each whole folder across the boundary of the watched root in one step.
    ASSERT_EQ(
        rename((root + QStringLiteral("/leaving")).toUtf8(), (outside + QStringLiteral("/leaving")).toUtf8()),
        0);
    ASSERT_EQ(rename((outside + QStringLiteral("/arriving")).toUtf8(),
                     (root + QStringLiteral("/arriving")).toUtf8()),
              0);
    // Both moves are reported as renames at the folder's path inside root, whichever way the
    // folder went.
    EXPECT_TRUE(pumpUntil([&] {
        return recorder.saw(root + QStringLiteral("/leaving"), W::eventFlagItemRenamed) &&
               recorder.saw(root + QStringLiteral("/arriving"), W::eventFlagItemRenamed);
    }));
    // A file made inside the folder that moved out must not be reported, while one two levels down
    // in the folder that moved in must be.
    touchWatched(outside + QStringLiteral("/leaving/stray"));
    touchWatched(root + QStringLiteral("/arriving/sub/new"));
    EXPECT_TRUE(pumpUntil(
        [&] { return recorder.saw(root + QStringLiteral("/arriving/sub/new"), W::eventFlagItemCreated); }));
    // The extra pumping gives any stray events from the moved-out folder time to arrive before the
    // test asserts that none did.
    testsupport::pumpFor(100);
    EXPECT_FALSE(recorder.sawUnder(root + QStringLiteral("/leaving/")));
    EXPECT_FALSE(recorder.sawUnder(outside));
}

TEST_F(FolderWatcherTest, NoDeferDeliversAQuietPeriodsFirstChangeAtOnceAndGathersTheRest) {
    // FakeTime moves the clock only when the test advances it, so a pending scheduler entry is a
    // delivery waiting for the latency.
    testsupport::FakeTime time;
    Recorder recorder;
    int owner = 0;
    // A latency of 3.0 seconds becomes 3000 ms on the fake clock, as the advances below of 2999
    // and then 1 show.
    watch(&owner, recorder, W::createFlagNoDefer | W::createFlagFileEvents, 3.0);

    touchWatched(root + QStringLiteral("/first"));
    // The first change after a quiet period arrives without any advance of the fake clock.
    ASSERT_TRUE(pumpUntil([&] { return recorder.events.size() == 1; }));

    touchWatched(root + QStringLiteral("/second"));
    chmod((root + QStringLiteral("/second")).toUtf8().constData(), 0600);
    // These changes come within the latency of the first delivery, so they are held as a single
    // scheduled delivery.
    ASSERT_TRUE(pumpUntil([&] { return time.scheduler().pendingCount() == 1; }));
    // Real pumping lets the chmod event join the held delivery before the clock moves.
    testsupport::pumpFor(50);
    time.advanceMs(2999);
    EXPECT_EQ(recorder.events.size(), 1u);
    time.advanceMs(1);
    ASSERT_EQ(recorder.events.size(), 2u);
    // Changes to one path within a delivery come as one event.
    EXPECT_EQ(recorder.events[1].path.string(), root + QStringLiteral("/second"));
    EXPECT_EQ(recorder.events[1].flags & (W::eventFlagItemCreated | W::eventFlagItemInodeMetaMod),
              W::eventFlagItemCreated | W::eventFlagItemInodeMetaMod);

    // A further full latency leaves the watcher quiet again, so the third change is delivered at
    // once and nothing is scheduled.
    time.advanceMs(3000);
    touchWatched(root + QStringLiteral("/third"));
    EXPECT_TRUE(pumpUntil([&] { return recorder.events.size() == 3; }));
    EXPECT_EQ(time.scheduler().pendingCount(), 0u);
}

TEST_F(FolderWatcherTest, WithoutNoDeferEveryChangeWaitsTheLatency) {
    testsupport::FakeTime time;
    Recorder recorder;
    int owner = 0;
    // Without NoDefer even the first change waits: 0.9 seconds is 900 ms, so nothing arrives at
    // 899 ms and the event arrives at 900.
    watch(&owner, recorder, W::createFlagFileEvents, 0.9);

    touchWatched(root + QStringLiteral("/a"));
    ASSERT_TRUE(pumpUntil([&] { return time.scheduler().pendingCount() == 1; }));
    time.advanceMs(899);
    EXPECT_TRUE(recorder.events.empty());
    time.advanceMs(1);
    EXPECT_TRUE(recorder.saw(root + QStringLiteral("/a"), W::eventFlagItemCreated));
}

TEST_F(FolderWatcherTest, BatchesHandOverEachDeliveryWhole) {
    testsupport::FakeTime time;
    std::vector<std::vector<FolderEvent>> batches;
    int owner = 0;
    owners.push_back(&owner);
    W::watchBatches(
        {FilePath(root)}, &owner, W::sinceNow, W::createFlagNoDefer | W::createFlagFileEvents,
        [&](const std::vector<FolderEvent>& events) { batches.push_back(events); }, 3.0);

    touchWatched(root + QStringLiteral("/first"));
    ASSERT_TRUE(pumpUntil([&] { return batches.size() == 1; }));
    // The twenty files created after the first delivery are held, then handed over as one batch in
    // creation order.
    for (int i = 0; i < 20; ++i)
        touchWatched(root + QStringLiteral("/later-%1").arg(i));
    ASSERT_TRUE(pumpUntil([&] { return time.scheduler().pendingCount() == 1; }));
    testsupport::pumpFor(50);
    time.advanceMs(3000);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1].size(), 20u);
    EXPECT_EQ(batches[1].front().path.string(), root + QStringLiteral("/later-0"));
}

// With a settle time the first change after a quiet period waits that long for those that follow it (a
// write under one name and a rename), and later changes still wait the latency from that delivery.
TEST_F(FolderWatcherTest, ASettleTimeGathersWhatFollowsTheFirstChange) {
    testsupport::FakeTime time;
    std::vector<std::vector<FolderEvent>> batches;
    int owner = 0;
    owners.push_back(&owner);
    W::watchBatches(
        {FilePath(root)}, &owner, W::sinceNow, W::createFlagNoDefer | W::createFlagFileEvents,
        [&](const std::vector<FolderEvent>& events) { batches.push_back(events); }, 3.0, 0.05);

    // With a settle time of 0.05 seconds the first change is held for 50 ms instead of being
    // delivered at once.
    touchWatched(root + QStringLiteral("/saved.part"));
    ASSERT_TRUE(pumpUntil([&] { return time.scheduler().pendingCount() == 1; }));
    time.advanceMs(49);
    EXPECT_TRUE(batches.empty());
    // A rename inside the 50 ms window joins the first batch, which then holds the old name before
    // the new one.
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/saved.part"), root + QStringLiteral("/saved.sh")));
    testsupport::pumpFor(50);
    time.advanceMs(1);
    ASSERT_EQ(batches.size(), 1u);
    QStringList paths;
    for (const auto& event : batches[0])
        paths << event.path.string();
    EXPECT_EQ(paths, QStringList({root + QStringLiteral("/saved.part"), root + QStringLiteral("/saved.sh")}));

    // The clock stands at 50 ms from the first delivery, and this change waits the full 3000 ms
    // latency from that delivery.
    touchWatched(root + QStringLiteral("/later"));
    ASSERT_TRUE(pumpUntil([&] { return time.scheduler().pendingCount() == 1; }));
    time.advanceMs(2999);
    EXPECT_EQ(batches.size(), 1u);
    time.advanceMs(1);
    EXPECT_EQ(batches.size(), 2u);
}

// Taking the undelivered changes hands over, within the call, what the kernel has queued and what waits for a
// later delivery, and they are not delivered; it counts as a delivery, so a change right after it waits the
// latency.
TEST_F(FolderWatcherTest, TakingTheUndeliveredChangesHandsOverEverythingToldSoFar) {
    testsupport::FakeTime time;
    std::vector<std::vector<FolderEvent>> batches;
    int owner = 0;
    int stranger = 0;
    owners.push_back(&owner);
    W::watchBatches(
        {FilePath(root)}, &owner, W::sinceNow, W::createFlagNoDefer | W::createFlagFileEvents,
        [&](const std::vector<FolderEvent>& events) { batches.push_back(events); }, 3.0);
    // Before any change, both the watching owner and an owner that never watched get nothing back.
    EXPECT_TRUE(W::takeUndelivered(&owner).empty());
    EXPECT_TRUE(W::takeUndelivered(&stranger).empty());

    // Queued in the kernel, not yet read.
    touchWatched(root + QStringLiteral("/queued"));
    // Nothing pumps between the write and the call, so the event must be read from the kernel
    // queue within takeUndelivered.
    auto taken = W::takeUndelivered(&owner);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.front().path.string(), root + QStringLiteral("/queued"));

    // Taking counted as a delivery: the next change is gathered until the latency has passed.
    touchWatched(root + QStringLiteral("/gathered"));
    ASSERT_TRUE(pumpUntil([&] { return time.scheduler().pendingCount() == 1; }));
    // The gathered change already waits on a scheduled delivery, and taking it hands it over as
    // well.
    taken = W::takeUndelivered(&owner);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.front().path.string(), root + QStringLiteral("/gathered"));
    // Advancing past the latency shows that the scheduled delivery has nothing left to deliver.
    time.advanceMs(3000);
    EXPECT_TRUE(batches.empty()) << "what was taken is not delivered";
}

TEST_F(FolderWatcherTest, EachOwnerKeepsOneStream) {
    Recorder replaced;
    Recorder current;
    Recorder other;
    int ownerA = 0;
    int ownerB = 0;
    int stranger = 0;
    watch(&ownerA, replaced);
    // The second watch for ownerA replaces the first, so the replaced recorder must never see an
    // event.
    watch(&ownerA, current);
    watch(&ownerB, other);
    // Stopping an owner that has no stream must leave the other streams running.
    W::stop(&stranger);

    touchWatched(root + QStringLiteral("/one"));
    EXPECT_TRUE(pumpUntil([&] { return !current.events.empty() && !other.events.empty(); }));
    testsupport::pumpFor(100);
    EXPECT_TRUE(replaced.events.empty());

    // Stopping the same owner twice is allowed; afterwards only ownerB's stream reports the new
    // file.
    W::stop(&ownerA);
    W::stop(&ownerA);
    touchWatched(root + QStringLiteral("/two"));
    EXPECT_TRUE(pumpUntil([&] { return other.saw(root + QStringLiteral("/two"), W::eventFlagItemCreated); }));
    testsupport::pumpFor(100);
    EXPECT_FALSE(current.saw(root + QStringLiteral("/two"), W::eventFlagItemCreated));
}

TEST_F(FolderWatcherTest, AFailedWatchThrowsAndLeavesTheEarlierStreamRunning) {
    Recorder recorder;
    Recorder never;
    int owner = 0;
    watch(&owner, recorder);
    touchWatched(root + QStringLiteral("/file"));
    // A missing path, a regular file and an empty path must each throw PlatformError for an owner
    // that already has a stream.
    for (const QString& bad :
         {root + QStringLiteral("/missing"), root + QStringLiteral("/file"), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(W::watch({FilePath(bad)}, &owner, W::sinceNow, 0x12, never.handler(), 0.0),
                     PlatformError);
    }
    // Clearing the events shows that the earlier stream still delivers changes made after the
    // failed attempts.
    recorder.events.clear();
    touchWatched(root + QStringLiteral("/later"));
    EXPECT_TRUE(
        pumpUntil([&] { return recorder.saw(root + QStringLiteral("/later"), W::eventFlagItemCreated); }));
    EXPECT_TRUE(never.events.empty());
}

TEST_F(FolderWatcherTest, LostEventsCountAsAChangeAndNothingIsMissedAfterwards) {
    // Reads the kernel's inotify queue limit, and falls back to 16384 when the file cannot be
    // opened or parsed.
    int queueLimit = 16384;
    if (FILE* limit = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limit, "%d", &queueLimit) != 1)
            queueLimit = 16384;
        std::fclose(limit);
    }
    // Both files exist before watching starts, so the loop below only changes their times.
    touchWatched(root + QStringLiteral("/a"));
    touchWatched(root + QStringLiteral("/b"));
    Recorder recorder;
    int owner = 0;
    watch(&owner, recorder);

    // Alternating files keep the kernel from merging the events; nothing is read until the queue overflowed.
    const QByteArray a = (root + QStringLiteral("/a")).toUtf8();
    const QByteArray b = (root + QStringLiteral("/b")).toUtf8();
    // utimensat with null times sets both times to now, and 64 events past the limit make sure the
    // queue overflows.
    for (int i = 0; i < queueLimit + 64; ++i)
        ASSERT_EQ(utimensat(AT_FDCWD, (i % 2 ? a : b).constData(), nullptr, 0), 0);
    // This folder's creation is lost with the overflow.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/late")));

    // The long timeout of 20000 allows time for the overflowed queue to be read, and the overflow
    // is reported on root with MustScanSubDirs.
    ASSERT_TRUE(pumpUntil([&] { return recorder.saw(root, W::eventFlagMustScanSubDirs); }, 20000));
    const auto flags = recorder.flagsFor(root);
    EXPECT_NE(flags & 0x1B00, 0u);
    EXPECT_NE(flags & W::eventFlagKernelDropped, 0u);

    // After the overflow the watcher must still watch late, whose creation it never saw.
    touchWatched(root + QStringLiteral("/late/inside"));
    EXPECT_TRUE(pumpUntil(
        [&] { return recorder.saw(root + QStringLiteral("/late/inside"), W::eventFlagItemCreated); }));
}

TEST_F(FolderWatcherTest, ARemovedMovedOrReplacedFolderEndsItsWatchWithALogEntry) {
    const QString elsewhere = testsupport::testRoot() + QStringLiteral("/elsewhere");
    const struct {
        const char* name;
        std::function<void()> change;
        std::uint32_t flag;
    } cases[] = {
        {"removed", [&] { QDir(root).removeRecursively(); }, W::eventFlagItemRemoved},
        {"moved away", [&] { rename(root.toUtf8(), elsewhere.toUtf8()); }, W::eventFlagItemRenamed},
        {"replaced",
         [&] {
             QDir().mkpath(elsewhere);
             rename(elsewhere.toUtf8(), root.toUtf8());
         },
         W::eventFlagItemRemoved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh root with no elsewhere and an empty log, so the log entry
        // found belongs to this case.
        QDir(root).removeRecursively();
        QDir(elsewhere).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
        testsupport::logSink().clear();
        Recorder recorder;
        int owner = 0;
        watch(&owner, recorder);

        c.change();
        ASSERT_TRUE(pumpUntil([&] { return recorder.saw(root, c.flag); }));
        // Ending the watch must leave an error-level log entry that contains "Stopped watching".
        EXPECT_FALSE(
            testsupport::logSink().matching(QStringLiteral("Stopped watching"), LogLevel::error).empty());

        // Files made in a recreated root, and in elsewhere if it still exists, must not be
        // reported, which shows the watch has ended.
        QDir().mkpath(root);
        touchWatched(root + QStringLiteral("/after"));
        if (QDir(elsewhere).exists())
            touchWatched(elsewhere + QStringLiteral("/after"));
        testsupport::pumpFor(200);
        EXPECT_FALSE(recorder.sawUnder(root + QStringLiteral("/")));
        // Stops this case's owner before the next case starts a new stream.
        W::stop(&owner);
    }
}
