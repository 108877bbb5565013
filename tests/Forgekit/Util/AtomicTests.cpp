/*
 * Tests the Atomic wrapper, whose copies and assignments share one underlying cell rather than
 * copying a value. Writes through one handle are seen through every other, across threads as well.
 * toggle, modify, store and load all act on that shared cell.
 */
#include "Forgekit/Util/Atomic.h"

#include <QThread>
#include <gtest/gtest.h>

using forgekit::Atomic;

TEST(Atomic, WritesOnOneThreadAreSeenOnAnother) {
    Atomic<bool> ready(false);
    Atomic<int> value(0);
    // The lambda captures copies, which still share the test's cells, so its writes reach the main
    // thread.
    auto worker = QThread::create([ready, value]() mutable {
        value = 42;
        ready = true;
    });
    worker->start();
    // Spins, yielding, until the worker's write to `ready` is seen; value was stored before it.
    while (!ready.load())
        QThread::yieldCurrentThread();
    EXPECT_EQ(value.load(), 42);
    worker->wait();
    delete worker;
}

TEST(Atomic, CopiesShareOneCellAndToggleFlips) {
    Atomic<bool> flag(false);
    Atomic<bool> copy = flag;
    flag.toggle();
    EXPECT_TRUE(copy);
    copy.toggle();
    EXPECT_FALSE(flag);

    Atomic<int> counter(5);
    Atomic<int> other(0);
    other = counter; // assigning a wrapper shares its cell
    // modify mutates in place: 5 times 3 gives 15, seen through `other`.
    counter.modify([](int& v) { v *= 3; });
    EXPECT_EQ(other.load(), 15);
    other.store(1);
    EXPECT_EQ(static_cast<int>(counter), 1);
}
