/*
 * Tests the timed values ExpiringBool and ExpiringOptional. Setting one with a number of seconds
 * stores the value and holds a scheduled work item that falls it back at the deadline: a bool
 * flips to the opposite of what was set, and an optional empties. FakeTime supplies the clock and
 * scheduler, so each test moves time with advanceSeconds, advanceMs or runReady and then reads
 * value(), task(), expiresAt() and description(). The tests fix which calls replace, cancel or
 * keep the held work item, what observers hear, and how long a pending fall-back keeps its owner
 * alive.
 */
#include "Forgekit/Util/ExpiringValue.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace forgekit;
using testsupport::FakeTime;

namespace {

// The date inside " (expires at <date>)", or an invalid date when the text shows no expiry.
QDateTime shownExpiry(const QString& description) {
    // Anchored at the end, so only a trailing expiry clause matches, and only a date shown with a
    // +0000 offset.
    static const QRegularExpression pattern(
        QStringLiteral(R"( \(expires at (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) \+0000\)$)"));
    const auto match = pattern.match(description);
    // An invalid date lets a caller tell "no expiry shown" apart with isValid().
    if (!match.hasMatch())
        return QDateTime();
    // fromString takes the text as local time, so the next step marks it as UTC without shifting
    // it, which makes it comparable with the fake clock's dates.
    QDateTime date = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    date.setTimeSpec(Qt::UTC);
    return date;
}

} // namespace

// Rounding is half away from zero: 0.0125 s is 12.5 ms and gives 13, while 0.0004 s gives 0 and
// 0.0005 s gives 1. Negative, NaN and minus infinity give 0, and plus infinity or 1e300 saturate
// at the largest int64.
TEST(ExpiringValue, MillisecondsRoundHalfAwayFromZeroAndRefuseNonsense) {
    const struct {
        double seconds;
        std::int64_t ms;
    } cases[] = {
        {2.5, 2500},
        {0.0125, 13},
        {0.0004, 0},
        {0.0005, 1},
        {7.0, 7000},
        {0.0, 0},
        {-1.0, 0},
        {std::nan(""), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
        {1e300, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expiryMilliseconds(c.seconds), c.ms) << c.seconds;
}

TEST(ExpiringBool, NewValueHasNoExpiry) {
    auto flag = ExpiringBool::make(false);
    EXPECT_FALSE(flag->value());
    EXPECT_EQ(flag->description(), QStringLiteral("false"));
    // distantFuture() stands for "no expiry", and the next check pins it to the start of the year
    // 4001 in UTC.
    EXPECT_EQ(flag->expiresAt(), distantFuture());
    EXPECT_EQ(flag->expiresAt().toUTC().toString(Qt::ISODate), QStringLiteral("4001-01-01T00:00:00Z"));
    EXPECT_EQ(flag->task(), nullptr);
}

// Trace: the first setting's deadline is start+7 s, and the second setting at start+2 s moves it
// to start+9 s. At start+8.999 s the value is still true, so the first work item never ran, and
// one millisecond later it falls back.
TEST(ExpiringBool, ANewSettingReplacesThePendingFallBack) {
    FakeTime time;
    auto flag = ExpiringBool::make(false);
    std::vector<bool> before, after;
    auto s1 = flag->observeWillChange([&](bool v) { before.push_back(v); });
    auto s2 = flag->observe([&](bool v) { after.push_back(v); });

    flag->set(true, 7.0);
    const QDateTime start = time.clock().now();
    EXPECT_EQ(shownExpiry(flag->description()), start.addSecs(7));
    EXPECT_TRUE(flag->description().startsWith(QStringLiteral("true (expires at ")));

    time.advanceSeconds(2);
    flag->set(true, 7.0);
    EXPECT_EQ(flag->expiresAt(), start.addSecs(9));
    time.advanceMs(6999);
    EXPECT_TRUE(flag->value()) << "the first setting's fall-back must not run";
    time.advanceMs(1);
    EXPECT_FALSE(flag->value());

    // Every assignment is heard, equal ones and the automatic fall-back included.
    EXPECT_EQ(before, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(after, (std::vector<bool>{true, true, false}));
}

// A setting with no seconds cancels the held item, clears task(), and returns expiresAt() and
// description() to the no-expiry forms.
TEST(ExpiringBool, SettingWithoutExpiryDropsThePendingFallBack) {
    FakeTime time;
    auto flag = ExpiringBool::make(false);
    flag->set(true, 7.0);
    const WorkItemPtr first = flag->task();
    flag->set(true, std::nullopt);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(flag->task(), nullptr);
    EXPECT_EQ(flag->expiresAt(), distantFuture());
    EXPECT_EQ(flag->description(), QStringLiteral("true"));
    time.advanceSeconds(60);
    EXPECT_TRUE(flag->value());
}

// With zero seconds the value is set at once, but the fall-back waits for the scheduler's next
// turn, which runReady() supplies.
TEST(ExpiringBool, ZeroSecondsFallsBackOnALaterTurn) {
    FakeTime time;
    auto flag = ExpiringBool::make(false);
    flag->setTrue(0);
    EXPECT_TRUE(flag->value());
    time.scheduler().runReady();
    EXPECT_FALSE(flag->value());

    // The fall-back is the opposite of the value set, not the earlier value: setFalse on a false
    // flag turns it true after 500 ms.
    flag->setFalse(0.5);
    time.advanceMs(500);
    EXPECT_TRUE(flag->value());
}

// toggle(1) flips false to true and flips back when 1000 ms have passed, not at 999 ms.
TEST(ExpiringBool, ToggleFlipsBackAfterItsTimeAndItsHeldTaskCanRunAgain) {
    FakeTime time;
    auto flag = ExpiringBool::make(false);
    flag->toggle(1);
    EXPECT_TRUE(flag->value());
    time.advanceMs(999);
    EXPECT_TRUE(flag->value());
    time.advanceMs(1);
    EXPECT_FALSE(flag->value());

    // The work item that ran at its deadline is still held: it still shows, and expiring now runs it again.
    EXPECT_TRUE(flag->hasPendingExpiry());
    EXPECT_TRUE(shownExpiry(flag->description()).isValid());
    // Running the held item again flips the flag back to true, and this time the item is dropped
    // along with its date.
    flag->expireNow();
    EXPECT_TRUE(flag->value());
    EXPECT_EQ(flag->description(), QStringLiteral("true"));
    EXPECT_EQ(flag->task(), nullptr);
}

// expireNow with nothing held leaves the value alone. With a held item it falls back at once,
// cancels the item and clears task().
TEST(ExpiringBool, ExpireNowFallsBackAtOnceAndOnlyOnce) {
    FakeTime time;
    auto flag = ExpiringBool::make(false);
    flag->expireNow(); // nothing held: nothing happens
    EXPECT_FALSE(flag->value());

    flag->setTrue(60);
    const WorkItemPtr item = flag->task();
    flag->expireNow();
    EXPECT_FALSE(flag->value());
    EXPECT_EQ(flag->description(), QStringLiteral("false"));
    EXPECT_EQ(flag->task(), nullptr);
    EXPECT_TRUE(item->isCancelled());

    // The cancelled item's original deadline passes without effect, so the directly written true
    // stays.
    flag->setValue(true);
    time.advanceSeconds(60);
    EXPECT_TRUE(flag->value()) << "the expired fall-back must not run again at its deadline";
}

// setValue writes only the value: the held item and its date stay, and the fall-back still sets
// false at 5 s.
TEST(ExpiringBool, WritingTheValueDirectlyLeavesThePendingFallBack) {
    FakeTime time;
    auto flag = ExpiringBool::make(false);
    flag->setTrue(5);
    const WorkItemPtr item = flag->task();
    const QDateTime due = flag->expiresAt();
    flag->setValue(false);
    flag->setValue(true);
    EXPECT_EQ(flag->task(), item);
    EXPECT_EQ(flag->expiresAt(), due);
    time.advanceSeconds(5);
    EXPECT_FALSE(flag->value());
}

// expireNow is called from a worker thread, while the main thread waits for the worker by pumping
// events. The observer records whether the change happened on the application's thread.
TEST(ExpiringBool, ExpireNowFromAnotherThreadRunsOnTheMainThread) {
    FakeTime time;
    auto flag = ExpiringBool::make(false);
    flag->setTrue(60);
    std::atomic<bool> changedOnMain{false};
    auto s = flag->observe([&](bool) { changedOnMain = QThread::currentThread() == qApp->thread(); });
    auto* worker = QThread::create([flag] { flag->expireNow(); });
    worker->start();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return worker->isFinished(); }));
    worker->wait();
    delete worker;
    EXPECT_FALSE(flag->value());
    EXPECT_TRUE(changedOnMain);
    EXPECT_EQ(flag->task(), nullptr);
}

// The pending item holds its owner, so dropping the last outside pointer doesn't free the flag
// until the fall-back has run.
TEST(ExpiringBool, APendingFallBackKeepsTheObjectAliveUntilItHasRun) {
    FakeTime time;
    auto flag = ExpiringBool::make(false);
    std::weak_ptr<ExpiringBool> weak = flag;
    flag->setTrue(5);
    flag.reset();
    ASSERT_FALSE(weak.expired());
    time.advanceSeconds(5);
    // Once the fall-back has run, the held work item must not keep its owner alive any longer.
    EXPECT_TRUE(weak.expired());

    // Destroying an object cancels the work item it still holds.
    auto other = ExpiringBool::make(false);
    other->toggle(1);
    time.advanceSeconds(1);
    const WorkItemPtr ran = other->task();
    ASSERT_FALSE(ran->isCancelled());
    other.reset();
    EXPECT_TRUE(ran->isCancelled());
}

// Each block ends with the object freed while its work item can no longer run.
TEST(ExpiringBool, AFallBackThatWillNeverRunNoLongerKeepsTheObjectAlive) {
    // Cancelled by a setting without expiry, while the scheduler still holds the work item.
    {
        FakeTime time;
        auto flag = ExpiringBool::make(false);
        std::weak_ptr<ExpiringBool> weak = flag;
        flag->setTrue(7);
        flag->set(true);
        flag.reset();
        EXPECT_TRUE(weak.expired());
        // The scheduler still counts the cancelled item as pending, yet the flag has gone.
        EXPECT_EQ(time.scheduler().pendingCount(), 1u);
    }
    // Pending when its scheduler goes (a test's fake time ends, the application's loop is gone).
    std::weak_ptr<ExpiringBool> weak;
    {
        FakeTime time;
        auto flag = ExpiringBool::make(false);
        weak = flag;
        flag->setTrue(7);
        flag.reset();
        ASSERT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());

    // The same for an optional.
    std::weak_ptr<ExpiringOptional<int>> optional;
    {
        FakeTime time;
        auto value = ExpiringOptional<int>::make();
        optional = value;
        value->set(3, 7.0);
        value.reset();
        ASSERT_FALSE(optional.expired());
    }
    EXPECT_TRUE(optional.expired());
}

// An optional starts empty, described as "nil" and with no expiry.
TEST(ExpiringOptional, EmptyingAfterASettingLeavesTheEarlierFallBackPending) {
    FakeTime time;
    auto value = ExpiringOptional<int>::make();
    EXPECT_EQ(value->description(), QStringLiteral("nil"));
    EXPECT_EQ(value->expiresAt(), distantFuture());
    std::vector<std::optional<int>> heard;
    auto s = value->observe([&](const std::optional<int>& v) { heard.push_back(v); });

    value->set(5, 10.0);
    EXPECT_TRUE(value->description().startsWith(QStringLiteral("5 (expires at ")));
    EXPECT_EQ(shownExpiry(value->description()), time.clock().now().addSecs(10));

    // Nothing to expire: the held work item and its date stay.
    value->set(std::nullopt, 5.0);
    EXPECT_EQ(value->value(), std::nullopt);
    EXPECT_TRUE(value->hasPendingExpiry());
    time.advanceSeconds(10);
    EXPECT_EQ(heard, (std::vector<std::optional<int>>{5, std::nullopt, std::nullopt}));

    value->set(6, std::nullopt);
    EXPECT_EQ(value->description(), QStringLiteral("6"));
    EXPECT_EQ(value->expiresAt(), distantFuture());
}

// setOrExtend with nothing to store and nothing held does nothing.
TEST(ExpiringOptional, SetOrExtend) {
    FakeTime time;
    auto value = ExpiringOptional<QString>::make();
    value->setOrExtend(std::nullopt);
    EXPECT_EQ(value->task(), nullptr);

    value->setOrExtend(QStringLiteral("x")); // empty: stores it for one second
    EXPECT_EQ(value->value(), QStringLiteral("x"));
    // Trace: x is stored at 0 ms and would expire at 1000. At 800 ms the extension cancels that
    // item and sets the expiry to 1800 ms, so x is still there at 1799 ms and gone at 1800 ms.
    time.advanceMs(800);
    const WorkItemPtr first = value->task();
    value->setOrExtend(QStringLiteral("y")); // holding: keeps x, expiry one second from now
    EXPECT_EQ(value->value(), QStringLiteral("x"));
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(value->expiresAt(), time.clock().now().addSecs(1));
    time.advanceMs(999);
    EXPECT_EQ(value->value(), QStringLiteral("x"));
    time.advanceMs(1);
    EXPECT_EQ(value->value(), std::nullopt);
}

TEST(ExpiringOptional, StoringATaskCancelsTheReplacedOneAndExpireNowEmpties) {
    FakeTime time;
    auto value = ExpiringOptional<int>::make();
    value->set(1, 30.0);
    const WorkItemPtr scheduled = value->task();
    value->expireNow();
    EXPECT_EQ(value->value(), std::nullopt);
    EXPECT_TRUE(scheduled->isCancelled());

    // setTask cancels the item it replaces, even when the replacement is null.
    auto own = WorkItem::make([] {});
    value->setTask(own);
    value->setTask(nullptr);
    EXPECT_TRUE(own->isCancelled());
}
