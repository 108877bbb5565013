#include "Forgekit/Util/BackgroundPool.h"
#include "TestSupport.h"

#include <atomic>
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
