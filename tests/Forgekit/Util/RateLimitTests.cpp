/*
 * Checks the rate-limiting helpers under a fake clock and scheduler. Debounce delivers the last
 * value once a burst has been quiet for the interval. Throttle delivers at most one value per
 * interval, the latest one. deliverOnMain queues every value for a later turn. Clearing a
 * SubscriptionBag, cancelling or destroying drops pending values too. One test uses real Qt timers
 * and a worker thread, and the last feeds the same helpers from a Qt signal.
 */
#include "Forgekit/Util/RateLimit.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace forgekit;
using testsupport::FakeTime;

TEST(RateLimit, DebounceDeliversOnlyTheLastOfABurst) {
    FakeTime time;
    SubscriptionBag bag;
    std::vector<int> received;
    // The boolean picks the mode: false debounces here, and true throttles in the next test. The
    // subscription goes into bag, which the next line checks.
    auto subject = rateLimitedSubject<int>(bag, false, 100, [&](const int& v) { received.push_back(v); });
    ASSERT_EQ(bag.size(), 1u);

    for (int i = 0; i < 10; ++i) {
        subject->send(i);
        time.advanceMs(10);
    }
    // The last value came at 90 ms and the loop ends at 100 ms: it goes out at 190 ms, not earlier.
    time.advanceMs(89);
    // At 189 ms, 99 ms after value 9, nothing has gone out yet.
    EXPECT_TRUE(received.empty());
    time.advanceMs(1);
    EXPECT_EQ(received, (std::vector<int>{9}));
    EXPECT_LE(time.scheduler().pendingCount(), 1u) << "a burst must not leave a timer per value";

    // After a quiet period the next value is debounced on its own.
    time.advanceMs(1000);
    subject->send(42);
    time.advanceMs(100);
    EXPECT_EQ(received, (std::vector<int>{9, 42}));
}

TEST(RateLimit, ThrottleDeliversTheLatestValueOfEachInterval) {
    FakeTime time;
    SubscriptionBag bag;
    std::vector<int> received;
    auto subject = rateLimitedSubject<int>(bag, true, 100, [&](const int& v) { received.push_back(v); });

    subject->send(1); // idle: goes out on the next turn, not inline
    EXPECT_TRUE(received.empty());
    // Running the work that is ready, with no clock advance, is enough to deliver an idle send.
    time.scheduler().runReady();
    EXPECT_EQ(received, (std::vector<int>{1}));

    time.advanceMs(10);
    subject->send(2);
    time.advanceMs(10);
    subject->send(3);
    time.advanceMs(79);
    // At 99 ms both 2 and 3 wait, because the interval that began with the delivery at 0 ms has
    // not ended.
    EXPECT_EQ(received, (std::vector<int>{1}));
    time.advanceMs(1); // 100 ms after the first delivery
    // Only the latest value of the interval goes out: 3 replaced 2, which is never delivered.
    EXPECT_EQ(received, (std::vector<int>{1, 3}));

    time.advanceMs(500); // nothing new: nothing more
    EXPECT_EQ(received, (std::vector<int>{1, 3}));
    subject->send(4);
    time.scheduler().runReady();
    EXPECT_EQ(received, (std::vector<int>{1, 3, 4}));
}

TEST(RateLimit, WithoutIntervalValuesArriveSynchronouslyOnTheSendersThread) {
    SubscriptionBag bag;
    std::vector<int> received;
    Qt::HANDLE deliveredOn = nullptr;
    // With no interval, the callback runs inside send on whatever thread called it, so neither a
    // clock nor an event loop is involved.
    auto subject = rateLimitedSubject<int>(bag, true, std::nullopt, [&](const int& v) {
        received.push_back(v);
        deliveredOn = QThread::currentThreadId();
    });
    Qt::HANDLE worker = nullptr;
    auto* thread = QThread::create([&] {
        worker = QThread::currentThreadId();
        subject->send(7);
    });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_EQ(received, (std::vector<int>{7}));
    EXPECT_EQ(deliveredOn, worker);

    bag.clear(); // the set holds the subscription: without it nothing is delivered
    subject->send(8);
    EXPECT_EQ(received, (std::vector<int>{7}));
}

TEST(RateLimit, CancellingDropsWhatWaits) {
    FakeTime time;
    SubscriptionBag bag;
    int debounced = 0;
    int throttled = 0;
    auto slow = rateLimitedSubject<int>(bag, false, 50, [&](const int&) { ++debounced; });
    auto fast = rateLimitedSubject<int>(bag, true, 50, [&](const int&) { ++throttled; });
    slow->send(1);
    fast->send(1);
    // Both subscriptions end while each holds a waiting value. Advancing past both intervals must
    // then deliver nothing.
    bag.clear();
    time.advanceMs(100);
    EXPECT_EQ(debounced, 0);
    EXPECT_EQ(throttled, 0);

    // The same for a helper owned directly, here one that carries no value.
    int fired = 0;
    {
        // A Debouncer without a value type, owned by this scope. Its destruction plays the part
        // that clearing the bag played above.
        Debouncer<> debouncer(50, [&] { ++fired; });
        debouncer.send();
        debouncer.send();
        time.advanceMs(50);
        EXPECT_EQ(fired, 1);
        // Still pending when the scope ends, and the advance below shows destruction dropped it.
        debouncer.send();
    }
    time.advanceMs(100);
    EXPECT_EQ(fired, 1);
}

TEST(RateLimit, DeliverOnMainKeepsEveryValueInOrderOnALaterTurn) {
    FakeTime time;
    Subject<int> source;
    std::vector<int> received;
    Subscription subscription;
    subscription = deliverOnMain(source, [&](const int& v) {
        received.push_back(v);
        if (v == 2)
            subscription.cancel(); // the rest of the batch must not reach a cancelled observer
    });
    source.send(1);
    source.send(2);
    source.send(3);
    // The three sends are only queued, so the callback waits for the scheduler's next turn.
    EXPECT_TRUE(received.empty());
    time.scheduler().runReady();
    // 1 and 2 arrive in order within that single turn, and 3 is dropped after the cancel.
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
}

TEST(RateLimit, RealTimersDeliverOnTheMainThreadFromAnyThread) {
    // Real clock and Qt timers: only a lower bound on the time is checked.
    Subject<QString> source;
    std::mutex mutex;
    std::vector<QString> received;
    std::atomic<bool> onMain{true};
    auto subscription = debounce(source, 30, [&](const QString& v) {
        // Stays true only if every delivery ran on the application's thread, even though the
        // values were sent from a worker.
        onMain = onMain && QThread::currentThread() == qApp->thread();
        std::lock_guard lock(mutex);
        received.push_back(v);
    });
    QElapsedTimer clock;
    clock.start();
    auto* thread = QThread::create([&] {
        for (int i = 0; i < 5; ++i)
            source.send(QString::number(i));
    });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        std::lock_guard lock(mutex);
        return !received.empty();
    }));
    // The single delivery cannot come sooner than the 30 ms interval. No upper bound is checked
    // because real timers can be late.
    EXPECT_GE(clock.elapsed(), 30);
    // Keeps the loop running past another interval, so that a second, stray delivery would show
    // up.
    testsupport::pumpFor(60);
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, (std::vector<QString>{QStringLiteral("4")}));
    EXPECT_TRUE(onMain);
}

namespace {

// A QObject whose signal carries a name and a count. rename emits it with a count of 1.
class Named : public QObject {
    Q_OBJECT

public:
    void rename(const char* name) { emit renamed(QString::fromLatin1(name), 1); }

signals:
    void renamed(const QString& name, int times);
};

} // namespace

// The same helpers take a Qt signal as the source, with the signal's arguments as the values.
TEST(RateLimit, QtSignalsFeedTheHelpers) {
    FakeTime time;
    Named source;
    const auto rename = [&](const char* name) {
        source.rename(name);
    };
    QStringList debounced;
    QStringList throttled;
    QStringList delivered;
    // Each helper takes the object and a signal pointer in place of a Subject, and its callback
    // receives both signal arguments.
    auto debouncing =
        debounce(&source, &Named::renamed, 100, [&](const QString& name, int) { debounced << name; });
    auto throttling =
        throttle(&source, &Named::renamed, 100, [&](const QString& name, int) { throttled << name; });
    auto delivering = deliverOnMain(&source, &Named::renamed, [&](const QString& name, int times) {
        EXPECT_EQ(times, 1);
        delivered << name;
    });

    rename("a");
    rename("b");
    EXPECT_TRUE(delivered.isEmpty()) << "never within the emission";
    time.scheduler().runReady();
    EXPECT_EQ(delivered, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    // Throttle was idle, so its first delivery waits for the turn, and by then b has replaced a.
    EXPECT_EQ(throttled, QStringList{QStringLiteral("b")});
    time.advanceMs(50);
    rename("c");
    time.advanceMs(99);
    EXPECT_TRUE(debounced.isEmpty());
    time.advanceMs(1);
    EXPECT_EQ(debounced, QStringList{QStringLiteral("c")});
    // Throttle's interval runs from its delivery at 0 ms, so c, sent at 50 ms, goes out at 100 ms.
    // Debounce waits until 150 ms, 100 ms after c.
    EXPECT_EQ(throttled, QStringList({QStringLiteral("b"), QStringLiteral("c")}));

    // Ending a subscription ends its deliveries, and only its own.
    debouncing.cancel();
    rename("d");
    time.advanceMs(200);
    EXPECT_EQ(debounced, QStringList{QStringLiteral("c")});
    // deliverOnMain still gets d on a later turn, because only the debouncing subscription was
    // cancelled.
    EXPECT_EQ(delivered, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                      QStringLiteral("d")}));
}

#include "RateLimitTests.moc"
