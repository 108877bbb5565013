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

/// Time for the pool's idle threads that moves only when the test moves it; a thread waiting for it looks
/// again every millisecond.
class FakeIdleClock final : public BackgroundPool::IdleClock {
public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(1000) + m_elapsed.load());
    }
    void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point) const override {
        condition.wait_for(lock, std::chrono::milliseconds(1));
    }
    void advance(std::chrono::milliseconds by) { m_elapsed = m_elapsed.load() + by; }

private:
    std::atomic<std::chrono::milliseconds> m_elapsed{std::chrono::milliseconds(0)};
};

} // namespace

// Ten threads left idle by a burst, then one short piece of work every second: one thread serves the
// trickle, and the nine others end once they have been idle for the idle lifetime.
TEST(BackgroundPool, IdleThreadsEndUnderASteadyTrickleOfWork) {
    const auto clock = std::make_shared<FakeIdleClock>();
    BackgroundPool pool(16, {}, clock);
    Gate gate;
    std::atomic<int> started{0};
    for (int i = 0; i < 10; ++i) {
        pool.submit(WorkItem::make([&] {
            ++started;
            gate.pass();
        }));
    }
    ASSERT_TRUE(pumpUntil([&] { return started.load() == 10; }));
    gate.open();
    ASSERT_TRUE(pool.waitUntilIdle(std::chrono::seconds(5)));
    ASSERT_EQ(pool.threadCount(), 10u);

    const int seconds = static_cast<int>(BackgroundPool::idleLifetime.count()) + 10;
    for (int second = 1; second <= seconds; ++second) {
        clock->advance(std::chrono::seconds(1));
        std::atomic<bool> done{false};
        pool.submit(WorkItem::make([&] { done = true; }));
        ASSERT_TRUE(pumpUntil([&] { return done.load() && pool.waitUntilIdle(std::chrono::seconds(0)); }));
    }
    EXPECT_TRUE(pumpUntil([&] { return pool.threadCount() == 1; })) << pool.threadCount() << " threads";
    // The thread that serves the trickle lives on.
    testsupport::pumpFor(20);
    EXPECT_EQ(pool.threadCount(), 1u);
}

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
