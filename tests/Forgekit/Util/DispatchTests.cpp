#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/MainScheduler.h"
#include "TestSupport.h"

#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using namespace forgekit;
using testsupport::logSink;
using testsupport::pumpUntil;

TEST(Dispatch, RunOnMainAsyncIsInlineOnMainAndDeferredElsewhere) {
    bool ran = false;
    runOnMainAsync([&] { ran = true; });
    EXPECT_TRUE(ran);

    std::atomic<bool> ranFromWorker{false};
    std::atomic<bool> returnedFirst{false};
    auto worker = QThread::create([&] {
        runOnMainAsync([&] { ranFromWorker = true; });
        returnedFirst = !ranFromWorker.load();
    });
    worker->start();
    worker->wait();
    EXPECT_TRUE(returnedFirst);
    EXPECT_TRUE(pumpUntil([&] { return ranFromWorker.load(); }));
    delete worker;
}

TEST(Dispatch, RunOnMainSyncReturnsValueAndPassesFailures) {
    std::atomic<int> value{0};
    std::atomic<bool> caught{false};
    std::atomic<bool> onMain{false};
    auto worker = QThread::create([&] {
        value = runOnMainSync([&] {
            onMain = isMainThread();
            return 42;
        });
        try {
            runOnMainSync([]() -> int { throw std::runtime_error("x"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    worker->start();
    EXPECT_TRUE(pumpUntil([&] { return worker->isFinished(); }));
    worker->wait();
    delete worker;
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(caught);
}

TEST(Dispatch, ZeroDelayStillQueuesAndCancelPreventsRun) {
    std::vector<int> order;
    runOnMainAfterMs(0, [&] { order.push_back(2); });
    order.push_back(1);
    auto cancelled = runOnMainAfterSeconds(0.01, [&] { order.push_back(99); });
    cancelled->cancel();
    EXPECT_TRUE(pumpUntil([&] { return order.size() == 2; }));
    testsupport::pumpFor(50);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Dispatch, DelayedMainWorkFollowsTheInjectedScheduler) {
    testsupport::FakeTime time;
    int runs = 0;
    runOnMainAfterMs(3000, [&] { ++runs; });
    time.advanceMs(2999);
    EXPECT_EQ(runs, 0);
    time.advanceMs(1);
    EXPECT_EQ(runs, 1);
}

TEST(Dispatch, DelaysLongerThanOneQtTimerWaitTheirWholeTime) {
    // The real scheduler with each timer cut to 5 ms, so that a 30-day delay runs as its chain of timers;
    // what is left is measured on a fake clock.
    auto clock = std::make_shared<testsupport::FakeClock>();
    Clock::setCurrent(clock);
    MainScheduler::setCurrent(std::make_shared<QtMainScheduler>(5));
    constexpr std::int64_t day = 24LL * 3600 * 1'000'000'000;
    int runs = 0;
    runOnMainAfterSeconds(30.0 * 24 * 3600, [&] { ++runs; });
    testsupport::pumpFor(50);
    EXPECT_EQ(runs, 0);
    clock->advanceNanoseconds(30 * day - 1'000'000'000);
    testsupport::pumpFor(50);
    EXPECT_EQ(runs, 0) << "ran a second early";
    clock->advanceNanoseconds(1'000'000'000);
    EXPECT_TRUE(pumpUntil([&] { return runs == 1; }));

    // A delay past the end of the clock never comes, in the background either.
    std::atomic<int> pooled{0};
    auto never = runInBackgroundAfterMs(std::numeric_limits<std::int64_t>::max(), [&] { ++pooled; });
    testsupport::pumpFor(50);
    EXPECT_EQ(pooled, 0);
    never->cancel();
}

TEST(Dispatch, RunWithTimeout) {
    EXPECT_EQ(runWithTimeout(QStringLiteral("quick"), 2.0, [] { return 5; }), 5);

    auto slow = runWithTimeout(QStringLiteral("slow work"), 0.05, [] {
        QThread::msleep(400);
        return 1;
    });
    EXPECT_FALSE(slow.has_value());
    EXPECT_EQ(logSink().matching(QStringLiteral("slow work timed out"), LogLevel::fault).size(), 1u);

    auto failing =
        runWithTimeout(QStringLiteral("failing"), 2.0, []() -> int { throw std::runtime_error("bad"); });
    EXPECT_FALSE(failing.has_value());
    EXPECT_EQ(logSink().matching(QStringLiteral("Error: bad"), LogLevel::fault).size(), 1u);
}

TEST(Dispatch, BackgroundPoolGrowsWhenWorkBlocks) {
    // Twenty items that each wait for all the others can only finish when each gets its own thread.
    constexpr int count = 20;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < count; ++i) {
        runInBackground([&] {
            ++started;
            while (started.load() < count)
                QThread::msleep(1);
            ++finished;
        });
    }
    EXPECT_TRUE(pumpUntil([&] { return finished.load() == count; }, 10000));
}

TEST(Dispatch, BackgroundDelayAndCancel) {
    std::atomic<int> runs{0};
    auto item = runInBackgroundAfterMs(20, [&] { ++runs; });
    auto cancelled = runInBackgroundAfterSeconds(0.02, [&] { runs += 100; });
    cancelled->cancel();
    EXPECT_FALSE(item->wait(5.0));
    testsupport::pumpFor(60);
    EXPECT_EQ(runs, 1);
}

TEST(Dispatch, StrerrorText) {
    EXPECT_EQ(strerrorText(ENOENT), QString::fromUtf8(std::strerror(ENOENT)) + QStringLiteral(" (2)"));
    EXPECT_EQ(strerrorText(123456), QStringLiteral("unknown error 123456"));
}

TEST(Dispatch, SecondsSinceAndUntil) {
    testsupport::FakeTime time;
    const auto minuteAgo = Clock::current().now().addSecs(-60);
    EXPECT_DOUBLE_EQ(secondsSince(minuteAgo), 60.0);
    EXPECT_DOUBLE_EQ(secondsUntil(minuteAgo), -60.0);
}
