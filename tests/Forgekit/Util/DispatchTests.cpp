/*
 * Tests the dispatch layer: running work on the main thread at once, synchronously or after a
 * delay, running work on a background pool, cancelling WorkItems, timeouts, and concurrentPerform.
 * Main-thread work queued from elsewhere or delayed runs only while the test pumps the Qt event
 * loop with pumpUntil or pumpFor. So most checks set the work up, pump, then inspect shared
 * atomics. FakeTime and FakeClock replace the clock and scheduler, so delays can be stepped
 * forward without waiting. A separate helper program checks what happens to work still under way
 * at process exit.
 */
#include "Forgekit/Util/BackgroundPool.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/MainScheduler.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace forgekit;
using testsupport::logSink;
using testsupport::pumpUntil;

TEST(Dispatch, RunOnMainAsyncIsInlineOnMainAndDeferredElsewhere) {
    bool ran = false;
    runOnMainAsync([&] { ran = true; });
    // On the main thread the work has already run when the call returns, before any pumping.
    EXPECT_TRUE(ran);

    std::atomic<bool> ranFromWorker{false};
    std::atomic<bool> returnedFirst{false};
    auto worker = QThread::create([&] {
        runOnMainAsync([&] { ranFromWorker = true; });
        // The main thread is blocked in wait() until this worker ends, so the work cannot have run
        // yet. If returnedFirst is true, the call did not wait for the work.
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
        // runOnMainSync blocks the worker until the main loop runs the closure and hands back its
        // result.
        value = runOnMainSync([&] {
            onMain = isMainThread();
            return 42;
        });
        try {
            // The exception is thrown on the main thread and must come out of the call in the
            // worker.
            runOnMainSync([]() -> int { throw std::runtime_error("x"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    worker->start();
    // The main thread must pump rather than call wait() at once. The worker is blocked until the
    // main loop runs its closure, so wait() alone would never return.
    EXPECT_TRUE(pumpUntil([&] { return worker->isFinished(); }));
    worker->wait();
    delete worker;
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(caught);
}

TEST(Dispatch, ZeroDelayStillQueuesAndCancelPreventsRun) {
    std::vector<int> order;
    // A zero delay is still queued rather than run inline, so 1 is pushed before 2.
    runOnMainAfterMs(0, [&] { order.push_back(2); });
    order.push_back(1);
    auto cancelled = runOnMainAfterSeconds(0.01, [&] { order.push_back(99); });
    cancelled->cancel();
    EXPECT_TRUE(pumpUntil([&] { return order.size() == 2; }));
    // The extra 50 ms give the cancelled 10 ms timer time to have fired, had it not been
    // cancelled.
    testsupport::pumpFor(50);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Dispatch, ACancelledWorkItemLetsGoOfItsBodyOnceNoRunUsesIt) {
    // Not yet run: the body goes with the cancel, although the item is still held.
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watched = held;
    // The body's capture holds the only other reference to held, so watched shows whether the item
    // still keeps its body.
    auto item = WorkItem::make([held = std::move(held)] {});
    item->cancel();
    EXPECT_TRUE(watched.expired());
    // perform() on a cancelled item neither runs the body nor marks the item finished.
    item->perform();
    EXPECT_FALSE(item->hasFinished());

    // Cancelled from another thread while it runs: the run keeps the body until it returns.
    auto captured = std::make_shared<int>(2);
    watched = captured;
    std::atomic<bool> running{false};
    std::atomic<bool> release{false};
    std::atomic<bool> sawBody{false};
    auto runningItem = WorkItem::make([captured = std::move(captured), &running, &release, &sawBody] {
        running = true;
        while (!release.load())
            QThread::msleep(1);
        sawBody = *captured == 2;
    });
    auto* worker = QThread::create([&] { runningItem->perform(); });
    worker->start();
    ASSERT_TRUE(pumpUntil([&] { return running.load(); }));
    runningItem->cancel();
    // The body is still in use by the run, so the cancel must not free it yet.
    EXPECT_FALSE(watched.expired());
    release = true;
    worker->wait();
    delete worker;
    EXPECT_TRUE(sawBody);
    EXPECT_TRUE(runningItem->hasFinished());
    // Once the run returns, the deferred release takes place.
    EXPECT_TRUE(watched.expired());
}

TEST(Dispatch, WorkThatItsQueueDropsWithoutRunningIsCancelled) {
    struct Case {
        const char* queue;
        // Schedules the item on one kind of queue and then makes that queue drop it without
        // running it.
        std::function<void(const WorkItemPtr&)> scheduleAndDrop;
    };
    const std::vector<Case> cases = {
        {"a main-loop timer whose context has gone when it fires",
         [](const WorkItemPtr& item) {
             auto* context = new QObject;
             QtMainScheduler::startTimer(context, 5'000'000, Qt::PreciseTimer, item);
             delete context;
         }},
        {"a chain of timers whose context goes between two timers",
         [](const WorkItemPtr& item) {
             auto* context = new QObject;
             QtMainScheduler::startTimer(context, 60'000'000'000, Qt::PreciseTimer, item, 1);
             testsupport::pumpFor(20);
             delete context;
         }},
        {"a fake scheduler that goes",
         [](const WorkItemPtr& item) {
             testsupport::FakeTime time;
             MainScheduler::current().schedule(60'000'000'000, item);
         }},
        {"a background pool closed with the item queued",
         [](const WorkItemPtr& item) {
             BackgroundPool pool(1, [](std::function<void()>) { return false; });
             pool.submit(item);
             pool.close();
         }},
        {"a background pool closed with the item delayed",
         [](const WorkItemPtr& item) {
             BackgroundPool pool(1);
             pool.submitAfter(60'000'000'000, item);
             pool.close();
         }},
        {"a closed background pool",
         [](const WorkItemPtr& item) {
             BackgroundPool pool(1);
             pool.close();
             pool.submit(item);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> watched = held;
        bool ran = false;
        auto item = WorkItem::make([held = std::move(held), &ran] { ran = true; });
        // Each case checks the same three outcomes: the item is marked cancelled, its captures are
        // freed, and its body never ran.
        c.scheduleAndDrop(item);
        // A timer lets go of its work only as it fires, however late a busy machine lets the loop get to it.
        pumpUntil([&] { return item->isCancelled(); });
        EXPECT_TRUE(item->isCancelled());
        EXPECT_TRUE(watched.expired()) << "what the body held lives on";
        EXPECT_FALSE(ran);
    }

    // Work that ran is not cancelled afterwards.
    auto item = WorkItem::make([] {});
    // A zero delay runs on the next pumps; the extra 20 ms pumping afterwards checks that nothing
    // cancels the item later.
    MainScheduler::current().schedule(0, item);
    ASSERT_TRUE(pumpUntil([&] { return item->hasFinished(); }));
    testsupport::pumpFor(20);
    EXPECT_FALSE(item->isCancelled());
}

TEST(Dispatch, DelayedMainWorkFollowsTheInjectedScheduler) {
    testsupport::FakeTime time;
    int runs = 0;
    // Under FakeTime, due work runs inside advanceMs itself, so the count can be checked right
    // after, without pumping.
    runOnMainAfterMs(3000, [&] { ++runs; });
    time.advanceMs(2999);
    // Due exactly at 3000 ms: 2999 leaves it pending, and the next millisecond runs it.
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
    // One day in nanoseconds, 86,400 times 10^9, the unit that advanceNanoseconds takes.
    constexpr std::int64_t day = 24LL * 3600 * 1'000'000'000;
    int runs = 0;
    // 30 days is 2,592,000 seconds, far more than one 5 ms timer covers, so the scheduler must
    // chain timers and check the clock each time.
    runOnMainAfterSeconds(30.0 * 24 * 3600, [&] { ++runs; });
    testsupport::pumpFor(50);
    EXPECT_EQ(runs, 0);
    // The clock is moved to one second before the due time.
    clock->advanceNanoseconds(30 * day - 1'000'000'000);
    testsupport::pumpFor(50);
    EXPECT_EQ(runs, 0) << "ran a second early";
    clock->advanceNanoseconds(1'000'000'000);
    EXPECT_TRUE(pumpUntil([&] { return runs == 1; }));

    // A delay past the end of the clock never comes, in the background either.
    std::atomic<int> pooled{0};
    // A delay of the largest int64 milliseconds cannot be reached, so the work must never run.
    auto never = runInBackgroundAfterMs(std::numeric_limits<std::int64_t>::max(), [&] { ++pooled; });
    testsupport::pumpFor(50);
    EXPECT_EQ(pooled, 0);
    // The cancel frees the closure, which refers to the local pooled counter, before the test
    // ends.
    never->cancel();
}

TEST(Dispatch, RunWithTimeout) {
    EXPECT_EQ(runWithTimeout(QStringLiteral("quick"), 2.0, [] { return 5; }), 5);

    // A 0.05-second limit against a 400 ms sleep forces the timeout. The call returns nullopt and
    // logs a fault.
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
    // The ten-second limit bounds a pool that fails to grow, since the items would otherwise wait
    // forever.
    EXPECT_TRUE(pumpUntil([&] { return finished.load() == count; }, 10000));
}

TEST(Dispatch, BackgroundDelayAndCancel) {
    std::atomic<int> runs{0};
    // Both items have the same 20 ms delay, given once in milliseconds and once in seconds.
    auto item = runInBackgroundAfterMs(20, [&] { ++runs; });
    auto cancelled = runInBackgroundAfterSeconds(0.02, [&] { runs += 100; });
    cancelled->cancel();
    EXPECT_FALSE(item->wait(5.0));
    testsupport::pumpFor(60);
    // A count of 1 shows that the cancelled item never added its 100.
    EXPECT_EQ(runs, 1);
}

TEST(Dispatch, TheEndOfTheProcessWaitsForBackgroundWorkAndServesItsHandBacks) {
    // The helper leaves work under way as main ends; that work uses a static, calls the main thread and
    // hands back a result. Everything happens before the statics go; what is not due or comes later never
    // runs, and lets go of what it holds.
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(EXIT_HELPER_PATH), QStringList());
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(helper.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The lines must come in exactly this order and with no extras. The last line is the count of
    // finished work.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("intact"), QStringLiteral("answered"),
                                  QStringLiteral("handed back"), QStringLiteral("delayed released"),
                                  QStringLiteral("late released"), QStringLiteral("finished=1")}));
}

TEST(Dispatch, ConcurrentPerformRunsEachIndexOnceWhereverItRuns) {
    const auto caller = std::this_thread::get_id();
    std::atomic<int> calls{0};
    // A count of zero runs the body no times at all.
    concurrentPerform(0, 3, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls.load(), 0);

    // Without helpers the caller runs them all.
    std::vector<std::thread::id> ranOn(50);
    // The second argument is the number of helpers; with 0, every index runs on the calling
    // thread.
    concurrentPerform(ranOn.size(), 0, [&](std::size_t index) { ranOn[index] = std::this_thread::get_id(); });
    for (const auto& thread : ranOn)
        EXPECT_EQ(thread, caller);

    // With helpers, each index once, and the helpers take part: the first index taken waits until a second
    // thread has run one.
    std::vector<std::atomic<int>> runs(200);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    const auto threadCount = [&] {
        std::lock_guard lock(mutex);
        return threads.size();
    };
    concurrentPerform(runs.size(), 3, [&](std::size_t index) {
        ++runs[index];
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // Index 0 holds its thread, for up to five seconds, until some other thread has run an
        // index. This forces a helper to take part.
        if (index == 0) {
            QDeadlineTimer limit(5000);
            while (threadCount() < 2 && !limit.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (std::size_t index = 0; index < runs.size(); ++index)
        EXPECT_EQ(runs[index].load(), 1) << index;
    EXPECT_GE(threadCount(), 2u);

    // A failure on any thread reaches the caller once every index has run.
    std::vector<std::atomic<int>> attempts(100);
    // Indices 3, 13, up to 93 throw, ten failures in all. Still, every index runs once, and one
    // exception reaches the caller.
    EXPECT_THROW(concurrentPerform(attempts.size(), 3,
                                   [&](std::size_t index) {
                                       ++attempts[index];
                                       if (index % 10 == 3)
                                           throw std::runtime_error("unreadable");
                                   }),
                 std::runtime_error);
    for (std::size_t index = 0; index < attempts.size(); ++index)
        EXPECT_EQ(attempts[index].load(), 1) << index;

    // From a thread of the queue itself.
    std::atomic<int> sum{0};
    auto outer =
        runInBackground([&] { concurrentPerform(100, 3, [&](std::size_t index) { sum += index; }); });
    EXPECT_FALSE(outer->wait(5.0));
    EXPECT_EQ(sum.load(), 4950);
}
