#include "Forgekit/Util/BackgroundPool.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace forgekit;
using testsupport::logSink;
using testsupport::pumpUntil;

namespace {

/// Work that blocks until the test opens the gate.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_condition.notify_all();
    }
    void pass() {
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

} // namespace

TEST(BackgroundPool, GrowsUpToItsBoundAndQueuesTheRest) {
    BackgroundPool pool(4);
    Gate gate;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < 20; ++i) {
        pool.submit(WorkItem::make([&] {
            ++started;
            gate.pass();
            ++finished;
        }));
    }
    ASSERT_TRUE(pumpUntil([&] { return started.load() == 4; }));
    EXPECT_EQ(pool.threadCount(), 4u);
    EXPECT_EQ(pool.queuedCount(), 16u);
    gate.open();
    EXPECT_TRUE(pumpUntil([&] { return finished.load() == 20; }));
    EXPECT_EQ(pool.peakThreadCount(), 4u);
}

TEST(BackgroundPool, ARefusedThreadLeavesTheWorkQueuedForTheThreadsThereAre) {
    // The system grants one thread and refuses every further one.
    std::atomic<int> granted{0};
    std::atomic<int> refused{0};
    BackgroundPool pool(8, [&](std::function<void()> body) {
        if (granted.load() >= 1) {
            ++refused;
            return false;
        }
        ++granted;
        std::thread(std::move(body)).detach();
        return true;
    });
    Gate gate;
    std::atomic<int> finished{0};
    for (int i = 0; i < 10; ++i) {
        pool.submit(WorkItem::make([&] {
            gate.pass();
            ++finished;
        }));
    }
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(pool.threadCount(), 1u);
    gate.open();
    EXPECT_TRUE(pumpUntil([&] { return finished.load() == 10; }));
    EXPECT_EQ(logSink().matching(QStringLiteral("refused a background thread"), LogLevel::fault).size(), 1u);
}

TEST(BackgroundPool, WorkWithoutAnyThreadRunsOnceTheSystemGrantsOneAgain) {
    std::atomic<bool> grant{false};
    BackgroundPool pool(8, [&](std::function<void()> body) {
        if (!grant.load())
            return false;
        std::thread(std::move(body)).detach();
        return true;
    });
    std::atomic<int> runs{0};
    pool.submit(WorkItem::make([&] { ++runs; }));
    EXPECT_EQ(pool.threadCount(), 0u);
    EXPECT_EQ(pool.queuedCount(), 1u);
    // No further submission comes: the pool tries again by itself.
    grant = true;
    EXPECT_TRUE(pumpUntil([&] { return runs.load() == 1; }));
}

TEST(BackgroundPool, IdleOnlyWithNothingQueuedOrUnderWay) {
    BackgroundPool pool(1);
    EXPECT_TRUE(pool.waitUntilIdle(std::chrono::milliseconds(0)));
    Gate gate;
    std::atomic<int> finished{0};
    for (int i = 0; i < 2; ++i) {
        pool.submit(WorkItem::make([&] {
            gate.pass();
            ++finished;
        }));
    }
    // Delayed work does not count until it is due.
    pool.submitAfter(60'000'000'000, WorkItem::make([] {}));
    EXPECT_FALSE(pool.waitUntilIdle(std::chrono::milliseconds(20)));
    gate.open();
    EXPECT_TRUE(pool.waitUntilIdle(std::chrono::seconds(5)));
    EXPECT_EQ(finished.load(), 2);
}

TEST(BackgroundPool, AClosedPoolLetsWorkUnderWayEndAndStartsNoMore) {
    BackgroundPool pool(1);
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    pool.submit(WorkItem::make([&] {
        started = true;
        gate.pass();
        finished = true;
    }));
    ASSERT_TRUE(pumpUntil([&] { return started.load(); }));
    auto queued = WorkItem::make([] {});
    pool.submit(queued);
    auto delayed = WorkItem::make([] {});
    pool.submitAfter(1'000'000, delayed);

    pool.close();
    EXPECT_TRUE(pool.isClosed());
    EXPECT_TRUE(queued->isCancelled());
    EXPECT_TRUE(delayed->isCancelled());
    auto later = WorkItem::make([] {});
    pool.submit(later);
    EXPECT_TRUE(later->isCancelled());
    EXPECT_FALSE(finished.load());

    gate.open();
    EXPECT_TRUE(pool.waitUntilIdle(std::chrono::seconds(5)));
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(queued->hasFinished());
    EXPECT_FALSE(later->hasFinished());
    // Its thread does not end before the pool does: at the end of the process a thread's exit work would
    // meet the destruction of the statics.
    testsupport::pumpFor(20);
    EXPECT_EQ(pool.threadCount(), 1u);
}
