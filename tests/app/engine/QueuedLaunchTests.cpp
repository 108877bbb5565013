// A launch of all items starts their child processes on the manager's launch thread: in name order, one item
// never twice, and a stop, restart or quit that comes while a child is being started still ends it.

#include "LaunchTestSupport.h"
#include "tests/app/engine/ItemStates.h"

#include "Forgekit/Util/Dispatch.h"
#include "app/engine/LaunchQueue.h"
#include "app/engine/Settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace dawnbox;
using namespace enginetests;
using testsupport::pumpUntil;

namespace {

// Holds every start of a child off the main thread where its capture folder is made until opened, and notes
// where each start ran.
class SpawnGate {
public:
    SpawnGate() {
        forgekit::setCaptureFolderFailureForTesting([this](const forgekit::FilePath&) {
            std::unique_lock lock(m_mutex);
            const bool onMainThread = forgekit::isMainThread();
            m_onMainThread.push_back(onMainThread);
            m_changed.notify_all();
            // Held on the main thread, a start would hold the test: it fails instead.
            if (!onMainThread)
                m_changed.wait(lock, [&] { return m_open; });
            return 0;
        });
    }
    ~SpawnGate() {
        open();
        forgekit::setCaptureFolderFailureForTesting({});
    }
    SpawnGate(const SpawnGate&) = delete;
    SpawnGate& operator=(const SpawnGate&) = delete;

    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    /// Waits until `count` starts have reached the gate.
    bool reached(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_onMainThread.size() >= count; });
    }
    std::vector<bool> onMainThread() {
        std::lock_guard lock(m_mutex);
        return m_onMainThread;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    std::vector<bool> m_onMainThread;
};

class QueuedLaunchTest : public LaunchTest {
protected:
    /// Looping script items, put in the manager.
    StartupManager::ItemList loopingItems(const std::vector<QString>& names) {
        StartupManager::ItemList items;
        for (const auto& name : names)
            items.push_back(scriptItem(name, loopingScript));
        manager.setStartupItems(items);
        return items;
    }
    /// Launches `items` with no delay and waits until the first start has reached `gate` and every item is on
    /// its way: a slow start of the first (a busy machine) may leave the others to the launch's next slice.
    bool launchUntilEveryItemIsOnItsWay(SpawnGate& gate, const StartupManager::ItemList& items) {
        manager.launchStartupItems(0);
        return gate.reached(1) && pumpUntil([&] {
                   return std::all_of(items.begin(), items.end(),
                                      [](const auto& item) { return item->launching(); });
               });
    }
    using LaunchTest::endAfterTest;
    void endAfterTest(const StartupManager::ItemList& items) {
        for (const auto& item : items)
            LaunchTest::endAfterTest(item);
    }
};

TEST_F(QueuedLaunchTest, ALaunchStartsChildrenOffTheMainLoopInNameOrderAndEachOnce) {
    SpawnGate gate;
    const auto items = loopingItems({QStringLiteral("c.sh"), QStringLiteral("a.sh"), QStringLiteral("b.sh")});
    std::vector<QString> landed;
    for (const auto& item : items)
        QObject::connect(item.get(), &StartupItem::processChanged, item.get(),
                         [&landed, raw = item.get()] { landed.push_back(raw->name()); });

    // Every item is on its way; none runs yet, and the launch goes on until they do.
    ASSERT_TRUE(launchUntilEveryItemIsOnItsWay(gate, items));
    for (const auto& item : items) {
        EXPECT_TRUE(item->launching());
        EXPECT_TRUE(item->spawnUnderWay());
        EXPECT_FALSE(item->process());
    }
    EXPECT_TRUE(manager.launchInProgress());
    EXPECT_FALSE(manager.allLaunched());

    gate.open();
    // A start by hand of an item whose child has started but not reached it yet starts nothing more.
    ASSERT_TRUE(gate.reached(3));
    items[1]->start();
    items[1]->startQueued();
    ASSERT_TRUE(pumpUntil([&] { return !manager.launchInProgress(); }));
    endAfterTest(items);
    EXPECT_TRUE(manager.allLaunched());
    EXPECT_EQ(landed,
              (std::vector<QString>{QStringLiteral("a.sh"), QStringLiteral("b.sh"), QStringLiteral("c.sh")}));
    EXPECT_EQ(gate.onMainThread(), std::vector<bool>(3, false));
    for (const auto& item : items) {
        EXPECT_EQ(item->status(), ExecutionStatus::running);
        EXPECT_FALSE(item->launching());
        EXPECT_TRUE(item->startTime().has_value());
    }
}

// A stop of an item whose child is being started waits for it and ends it; one whose start has not begun
// drops the start. A restart ends the child being started and starts another.
TEST_F(QueuedLaunchTest, AStopOrRestartDuringAStartEndsWhatStarts) {
    auto gate = std::make_unique<SpawnGate>();
    const auto items = loopingItems({QStringLiteral("a.sh"), QStringLiteral("b.sh")});
    const auto& underWay = items[0];
    const auto& queued = items[1];
    ASSERT_TRUE(launchUntilEveryItemIsOnItsWay(*gate, items));

    std::optional<bool> queuedStopped;
    queued->stop([&](bool ended) { queuedStopped = ended; });
    EXPECT_EQ(queuedStopped, true);
    EXPECT_EQ(queued->status(), ExecutionStatus::terminated);
    EXPECT_FALSE(queued->launching());

    std::optional<bool> stopped;
    underWay->stop([&](bool ended) { stopped = ended; });
    testsupport::pumpFor(50);
    EXPECT_FALSE(stopped.has_value()) << "the stop waits for the child being started";
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return stopped.has_value(); }, 10000));
    endAfterTest(items);
    EXPECT_EQ(stopped, true);
    EXPECT_EQ(underWay->status(), ExecutionStatus::terminated);
    ASSERT_TRUE(underWay->process());
    EXPECT_FALSE(underWay->process()->isRunning());
    EXPECT_FALSE(queued->process()) << "a dropped start never runs";
    EXPECT_EQ(gate->onMainThread().size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return !manager.launchInProgress(); }));

    // A restart during a start.
    gate.reset();
    gate = std::make_unique<SpawnGate>();
    testsupport::itemState(*underWay).setStatus(ExecutionStatus::notStarted);
    underWay->startQueued();
    ASSERT_TRUE(gate->reached(1));
    std::optional<bool> restarted;
    underWay->restart([&](bool started) { restarted = started; });
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return restarted.has_value(); }, 10000));
    endAfterTest(underWay);
    EXPECT_EQ(restarted, true);
    EXPECT_EQ(gate->onMainThread().size(), 2u);
    ASSERT_TRUE(underWay->process());
    EXPECT_TRUE(underWay->process()->isRunning());
    EXPECT_EQ(underWay->status(), ExecutionStatus::running);
}

// At quit nothing starts any more; a child being started is waited for and then ends as a running item
// does.
TEST_F(QueuedLaunchTest, AQuitDuringAStartEndsWhatStartsAndStartsNothingMore) {
    keys::onCleanup().write({CleanupBehavior::terminateProcesses});
    SpawnGate gate;
    const auto items = loopingItems({QStringLiteral("a.sh"), QStringLiteral("b.sh"), QStringLiteral("c.sh")});
    ASSERT_TRUE(launchUntilEveryItemIsOnItsWay(gate, items));

    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.open();
    });
    manager.cleanUpOnQuit();
    opener.join();
    endAfterTest(items);
    // Known within the quit, and asked to end.
    ASSERT_TRUE(items[0]->process());
    EXPECT_TRUE(items[0]->process()->waitUntilExit(10));
    for (const auto& item : items) {
        EXPECT_FALSE(item->launching());
        EXPECT_FALSE(item->spawnUnderWay());
    }
    EXPECT_FALSE(items[1]->process());
    items[2]->startQueued();
    testsupport::pumpFor(100);
    EXPECT_FALSE(items[1]->process());
    EXPECT_FALSE(items[2]->process());
    EXPECT_FALSE(items[2]->launching());
    EXPECT_EQ(gate.onMainThread().size(), 1u);
}

// Files renamed while the children of a launch are being started: what the start under way finds, and the
// start that had not begun, reach the items of the new names (a start not begun would run the old path).
TEST_F(QueuedLaunchTest, ARenameDuringAStartHandsTheStartToTheRenamedItem) {
    keys::dawnboxPath().write(QUrl::fromLocalFile(itemFolder()));
    SpawnGate gate;
    const QString underWayPath = writeItemFile(QStringLiteral("a.sh"), loopingScript);
    const QString queuedPath = writeItemFile(QStringLiteral("b.sh"), loopingScript);
    const auto scan = [&] {
        manager.loadStartupItems();
        ASSERT_TRUE(pumpUntil([&] { return !manager.lookupsRunning(); }));
    };
    scan();
    const StartupManager::ItemList before = manager.startupItems();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_TRUE(launchUntilEveryItemIsOnItsWay(gate, before));

    ASSERT_TRUE(QFile::rename(underWayPath, itemFolder() + QStringLiteral("/c.sh")));
    ASSERT_TRUE(QFile::rename(queuedPath, itemFolder() + QStringLiteral("/d.sh")));
    scan();
    const StartupManager::ItemList after = manager.startupItems();
    ASSERT_EQ(after.size(), 2u);
    const auto& underWay = after[0];
    const auto& queued = after[1];
    ASSERT_EQ(underWay->name(), QStringLiteral("c.sh"));
    for (const auto& item : after)
        EXPECT_TRUE(item->launching());
    for (const auto& item : before)
        EXPECT_FALSE(item->launching());

    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return !manager.launchInProgress() && !queued->launching(); }));
    endAfterTest(before);
    endAfterTest(after);
    // The start under way ran the old path: whether it found the file or not, the renamed item learns it.
    EXPECT_FALSE(underWay->launching());
    EXPECT_NE(underWay->status(), ExecutionStatus::notStarted);
    EXPECT_TRUE(underWay->process() || underWay->launchFailure());
    EXPECT_EQ(queued->status(), ExecutionStatus::running);
    ASSERT_TRUE(queued->process());
    EXPECT_TRUE(queued->process()->isRunning());
    for (const auto& item : before) {
        EXPECT_FALSE(item->process());
        EXPECT_FALSE(item->launchFailure());
        EXPECT_EQ(item->status(), ExecutionStatus::notStarted);
    }
}

// Keep-alive restarts start their children off the main loop as well, on the manager's restart threads. A
// cancel of the launch leaves them alone.
TEST_F(QueuedLaunchTest, KeepAliveRestartsStartOffTheMainLoop) {
    testsupport::FakeTime time;
    SpawnGate gate;
    StartupManager::ItemList items;
    std::map<QString, bool> keepAlive;
    for (const auto& name : {QStringLiteral("a.sh"), QStringLiteral("b.sh"), QStringLiteral("c.sh")}) {
        items.push_back(scriptItem(name, "exit 1\n"));
        keepAlive[items.back()->path()] = true;
    }
    keys::keepAlive().write(keepAlive);
    manager.setStartupItems(items);
    std::vector<forgekit::ProcessPtr> first;
    for (const auto& item : items) {
        item->start();
        first.push_back(item->process());
    }
    ASSERT_TRUE(pumpUntil(
        [&] {
            return std::all_of(items.begin(), items.end(),
                               [](const auto& item) { return item->status() == ExecutionStatus::failed; });
        },
        10000));

    time.advanceSeconds(3);
    ASSERT_TRUE(gate.reached(4));
    EXPECT_EQ(gate.onMainThread(), (std::vector<bool>{true, true, true, false}));
    manager.cancelLaunchAndStop();
    for (const auto& item : items) {
        EXPECT_TRUE(item->spawnUnderWay());
        EXPECT_TRUE(item->launching());
    }
    keys::keepAlive().write({});
    gate.open();
    ASSERT_TRUE(pumpUntil(
        [&] {
            return std::none_of(items.begin(), items.end(),
                                [](const auto& item) { return item->launching(); });
        },
        10000));
    EXPECT_EQ(gate.onMainThread(), (std::vector<bool>{true, true, true, false, false, false}));
    for (std::size_t index = 0; index < items.size(); ++index) {
        ASSERT_TRUE(items[index]->process());
        EXPECT_NE(items[index]->process(), first[index]);
        endAfterTest(items[index]);
    }
}

// A queue of several threads runs its pieces side by side, and lands each on the main thread.
TEST(LaunchQueue, SeveralThreadsRunPiecesSideBySide) {
    constexpr int pieces = 3;
    LaunchQueue queue(pieces);
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int metAll = 0;
    int landed = 0;
    for (int piece = 0; piece < pieces; ++piece) {
        queue.queue(
            [&] {
                std::unique_lock lock(mutex);
                ++arrived;
                changed.notify_all();
                // Each piece waits for the others: in turn, the first would wait alone.
                if (changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == pieces; }))
                    ++metAll;
            },
            [&](bool ran) {
                EXPECT_TRUE(ran);
                EXPECT_TRUE(forgekit::isMainThread());
                ++landed;
            });
    }
    EXPECT_EQ(queue.pendingCount(), static_cast<std::size_t>(pieces));
    ASSERT_TRUE(pumpUntil([&] { return landed == pieces; }, 20000));
    EXPECT_EQ(metAll, pieces);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

// A cancelled launch drops the starts that have not begun.
TEST_F(QueuedLaunchTest, ACancelDropsStartsThatHaveNotBegun) {
    SpawnGate gate;
    const auto items = loopingItems({QStringLiteral("a.sh"), QStringLiteral("b.sh")});
    ASSERT_TRUE(launchUntilEveryItemIsOnItsWay(gate, items));
    manager.cancelLaunchAndStop();
    EXPECT_FALSE(manager.launchInProgress());
    EXPECT_FALSE(items[1]->launching());
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return !items[0]->launching(); }));
    endAfterTest(items);
    EXPECT_TRUE(items[0]->process());
    EXPECT_FALSE(items[1]->process());
    EXPECT_EQ(items[1]->status(), ExecutionStatus::notStarted);
    EXPECT_FALSE(manager.allLaunched());
}

// What a start found reaches the row and the log as it does for a start within the call.
TEST_F(QueuedLaunchTest, FailuresReachTheRowAsForAStartWithinTheCall) {
    const struct {
        QString name;
        QByteArray content;
        bool executable;
        int captureError; // 0: the capture folder is made
    } cases[] = {
        {QStringLiteral("gone-shell"), "#!/opt/dawnbox-none/sh\necho 1\n", true, 0},
        {QStringLiteral("tool"),
         QByteArray("\x7f"
                    "ELF\0\0\0",
                    7),
         true, 0},
        {QStringLiteral("lost.sh"), loopingScript, false, ENOSPC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = writeItemFile(c.name, c.content, c.executable);
        forgekit::setCaptureFolderFailureForTesting(
            [&](const forgekit::FilePath&) { return c.captureError; });
        const auto direct = itemAt(path);
        direct->start();
        endAfterTest(direct);
        const QString url = direct->url().toString(QUrl::FullyEncoded);
        const std::size_t loggedDirectly = testsupport::logSink().matching(url).size();
        const auto queued = itemAt(path);
        manager.setStartupItems({queued});
        queued->startQueued();
        ASSERT_TRUE(pumpUntil([&] { return !queued->launching(); }));
        endAfterTest(queued);
        forgekit::setCaptureFolderFailureForTesting({});

        EXPECT_EQ(queued->status(), direct->status());
        EXPECT_EQ(queued->launchFailure(), direct->launchFailure());
        EXPECT_EQ(queued->outputNotCaptured(), direct->outputNotCaptured());
        EXPECT_EQ(bool(queued->process()), bool(direct->process()));
        EXPECT_TRUE(direct->launchFailure() || direct->outputNotCaptured());
        EXPECT_GT(loggedDirectly, 0u);
        EXPECT_EQ(testsupport::logSink().matching(url).size(), 2 * loggedDirectly);
    }
}

} // namespace
