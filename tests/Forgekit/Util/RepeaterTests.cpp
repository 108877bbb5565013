/*
 * Checks Repeater under a fake clock. It runs an action once per period and keeps ticking until
 * stopped. A timeout or a tick count ends it with onFinish, while destruction ends it with
 * onCancel. It also checks the default name, and that ticks missed by a late loop are not run in a
 * burst. The last test checks that ticks run on the thread of the object given as runLoop.
 */
#include "Forgekit/Util/Repeater.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace forgekit;

TEST(Repeater, RunsOnEveryTickUntilStopped) {
    testsupport::FakeTime time;
    int runs = 0;
    // The first tick comes one period after construction, not at once, as the 999 ms check shows.
    Repeater repeater({.seconds = 1, .action = [&] {
                           ++runs;
                       }});
    time.advanceMs(999);
    EXPECT_EQ(runs, 0);
    time.advanceSeconds(4.001);
    // The clock now stands at 5 s, so the ticks at 1, 2, 3, 4 and 5 s have each run once.
    EXPECT_EQ(runs, 5);
    repeater.stop();
    EXPECT_TRUE(repeater.isStopped());
    time.advanceSeconds(5);
    EXPECT_EQ(runs, 5);
}

TEST(Repeater, TimeoutFinishesOnTheFirstTickPastIt) {
    testsupport::FakeTime time;
    std::vector<std::int64_t> runsAt;
    int finished = 0;
    Repeater repeater({.seconds = 1,
                       .timeout = 2.5,
                       .onFinish = [&] { ++finished; },
                       .action =
                           [&] {
                               runsAt.push_back(time.clock().monotonicMilliseconds());
                           }});
    const std::int64_t start = time.clock().monotonicMilliseconds();
    time.advanceSeconds(2.9);
    // With a 2.5 s timeout, the ticks at 1 s and 2 s run the action, and at 2.9 s the next tick
    // has not come yet.
    EXPECT_EQ(runsAt, (std::vector<std::int64_t>{start + 1000, start + 2000}));
    EXPECT_EQ(finished, 0);
    time.advanceSeconds(0.1);
    // The tick at 3 s, the first past the timeout, calls onFinish instead of the action and stops
    // the repeater.
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(repeater.isStopped());
    time.advanceSeconds(5);
    EXPECT_EQ(runsAt.size(), 2u);
    EXPECT_EQ(finished, 1);
}

TEST(Repeater, TickLimitRunsTheActionThatManyTimes) {
    testsupport::FakeTime time;
    for (const std::int64_t times : {1, 3}) {
        int runs = 0;
        int finished = 0;
        Repeater repeater({.seconds = 0.5,
                           .times = times,
                           .onFinish = [&] { ++finished; },
                           .action =
                               [&] {
                                   ++runs;
                               }});
        // Advancing exactly times periods reaches the last tick. That tick runs the action and
        // also calls onFinish.
        time.advanceSeconds(0.5 * static_cast<double>(times));
        EXPECT_EQ(runs, times);
        EXPECT_EQ(finished, 1);
        time.advanceSeconds(3);
        EXPECT_EQ(runs, times);
    }
}

TEST(Repeater, DestructionEndsTicksAndCallsOnCancelOnly) {
    testsupport::FakeTime time;
    int runs = 0;
    int finished = 0;
    int cancelled = 0;
    auto repeater = std::make_unique<Repeater>(Repeater::Parameters{.seconds = 1,
                                                                    .times = 10,
                                                                    .onFinish = [&] { ++finished; },
                                                                    .onCancel = [&] { ++cancelled; },
                                                                    .action =
                                                                        [&] {
                                                                            ++runs;
                                                                        }});
    time.advanceSeconds(1);
    // Destroyed after one run with nine ticks left, so onCancel runs once and onFinish never does.
    repeater.reset();
    time.advanceSeconds(20);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(finished, 0);

    // A repeater may be destroyed from its own action or finish callback.
    std::unique_ptr<Repeater> selfDestroying;
    // Runs at 1 s and 2 s bring runs to 1 + 2 = 3. The second tick's onFinish then destroys the
    // repeater from inside its own callback.
    selfDestroying =
        std::make_unique<Repeater>(Repeater::Parameters{.seconds = 1,
                                                        .times = 2,
                                                        .onFinish = [&] { selfDestroying.reset(); },
                                                        .action =
                                                            [&] {
                                                                ++runs;
                                                            }});
    time.advanceSeconds(5);
    EXPECT_EQ(selfDestroying, nullptr);
    EXPECT_EQ(runs, 3);
}

TEST(Repeater, NamesAndSkippedTicks) {
    testsupport::FakeTime time;
    Repeater unnamed({.seconds = 1, .times = 3});
    // Without a name, one is built from the period and the tick count.
    EXPECT_EQ(unnamed.name(), QStringLiteral("every 1.0 seconds for 3 times"));
    Repeater named({.seconds = 0.25, .name = QStringLiteral("poll")});
    EXPECT_EQ(named.name(), QStringLiteral("poll"));

    // Ticks keep to their schedule: when the loop was held up, the missed ticks are not run in a burst.
    int runs = 0;
    Repeater late({.seconds = 1, .action = [&] {
                       ++runs;
                   }});
    // Moves the clock 3.5 s without running any work, as if the loop had been blocked for three
    // and a half periods.
    time.clock().advanceNanoseconds(3'500'000'000);
    time.scheduler().runReady();
    // The ticks missed at 1, 2 and 3 s give a single run.
    EXPECT_EQ(runs, 1);
    time.advanceMs(499);
    EXPECT_EQ(runs, 1);
    time.advanceMs(1);
    // The next tick comes at 4 s, on the original one-second grid, not a full period after the
    // late run.
    EXPECT_EQ(runs, 2);
}

TEST(Repeater, TicksOnAnotherThreadsLoop) {
    QThread thread;
    thread.start();
    QObject loop;
    // Ticks run on the thread this object belongs to, which is the thread started above.
    loop.moveToThread(&thread);
    std::atomic<int> runs{0};
    std::atomic<bool> wrongThread{false};
    std::atomic<bool> finished{false};
    {
        Repeater repeater({.seconds = 0.01,
                           .times = 3,
                           .runLoop = &loop,
                           .onFinish = [&] { finished = true; },
                           .action =
                               [&] {
                                   wrongThread = wrongThread || QThread::currentThread() != &thread;
                                   ++runs;
                               }});
        EXPECT_TRUE(testsupport::pumpUntil([&] { return finished.load(); }));
    }
    EXPECT_EQ(runs.load(), 3);
    EXPECT_FALSE(wrongThread.load());
    // A QObject can only be moved from its own thread, so the move back runs there, blocking until
    // done. This happens before that thread stops and before loop is destroyed on the main thread.
    QMetaObject::invokeMethod(
        &loop, [&] { loop.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}
