/*
 * Tests the cancellation token and a main-loop sleep built on it. onCancel returns a subscription,
 * and destroying that subscription unregisters the handler. Cancelling twice notifies handlers
 * once, a handler added after cancellation runs at once, and finishing drops all handlers while
 * cancel still marks the task. sleepOnMain is driven by fake time: it wakes once, at exactly its
 * delay. Cancelling its task wakes it on the next scheduler turn, never inside cancel(), and
 * cancelling the returned wait itself means it never wakes.
 */
#include "Forgekit/Util/AsyncTask.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using forgekit::AsyncTask;
using forgekit::sleepOnMain;

TEST(AsyncTask, CancelTellsEachHandlerOnce) {
    const auto task = AsyncTask::make();
    int first = 0;
    int dropped = 0;
    auto kept = task->onCancel([&] { ++first; });
    {
        // The subscription dies at the end of this block, so this handler must never run.
        auto gone = task->onCancel([&] { ++dropped; });
    }
    EXPECT_FALSE(task->isCancelled());

    task->cancel();
    // The second cancel must not notify `first` again.
    task->cancel();
    EXPECT_TRUE(task->isCancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(dropped, 0);

    // A handler registered afterwards hears of it at once.
    int late = 0;
    auto lateSubscription = task->onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);

    EXPECT_FALSE(task->isFinished());
    // Cancellation and finishing are separate states: a cancelled task is not yet finished.
    task->finish();
    EXPECT_TRUE(task->isFinished());
}

TEST(AsyncTask, FinishedTaskDropsItsHandlers) {
    const auto task = AsyncTask::make();
    int calls = 0;
    auto subscription = task->onCancel([&] { ++calls; });
    task->finish();
    // Cancelling after finish still sets the flag but reaches no handler, since finish dropped
    // them.
    task->cancel();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(task->isCancelled());
}

TEST(SleepOnMain, WakesAfterItsTime) {
    testsupport::FakeTime time;
    int wakes = 0;
    sleepOnMain(100, nullptr, [&] { ++wakes; });
    // 99 ms is one short of the delay; the next millisecond brings it to exactly 100 and fires it.
    time.advanceMs(99);
    EXPECT_EQ(wakes, 0);
    time.advanceMs(1);
    EXPECT_EQ(wakes, 1);
    time.advanceSeconds(1);
    EXPECT_EQ(wakes, 1);
}

TEST(SleepOnMain, CancellationEndsTheWaitOnTheNextTurn) {
    testsupport::FakeTime time;
    const auto task = AsyncTask::make();
    int wakes = 0;
    sleepOnMain(100, task, [&] { ++wakes; });
    time.advanceMs(40);
    task->cancel();
    EXPECT_EQ(wakes, 0) << "never within cancel()";
    // runReady runs queued work without moving time, showing the wake is queued by cancel rather
    // than timed.
    time.scheduler().runReady();
    EXPECT_EQ(wakes, 1);
    // The timer that was due later wakes nobody a second time.
    time.advanceMs(100);
    EXPECT_EQ(wakes, 1);

    // A task cancelled before the wait begins makes it end on the next turn.
    sleepOnMain(100, task, [&] { ++wakes; });
    time.scheduler().runReady();
    EXPECT_EQ(wakes, 2);
}

TEST(SleepOnMain, CancellingTheWaitItselfDropsIt) {
    testsupport::FakeTime time;
    const auto task = AsyncTask::make();
    int wakes = 0;
    // The object sleepOnMain returns can itself be cancelled; afterwards neither the task's
    // cancellation nor the timer wakes it.
    sleepOnMain(100, task, [&] { ++wakes; })->cancel();
    time.advanceMs(50);
    task->cancel();
    time.advanceMs(200);
    EXPECT_EQ(wakes, 0);
}

TEST(SleepOnMain, RealLoop) {
    int wakes = 0;
    sleepOnMain(20, nullptr, [&] { ++wakes; });
    EXPECT_EQ(wakes, 0);
    // Waits on the real event loop, with 5000 as the bound, until the one wake arrives.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return wakes == 1; }, 5000));
}
