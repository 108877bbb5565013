/*
 * Exercises Setting, the change publisher and ObservableSettings bindings against the standard
 * SettingsStore through TypedKey. FakeTime stands in for real waiting. advanceMs moves the clock,
 * so the ten-millisecond delivery of outside changes and the binding intervals can be checked to
 * the millisecond. scheduler().runReady runs deliveries queued for the next turn. WriteCounter
 * records every write that reaches the store for a key, so a test can show that a binding wrote a
 * property back once, or never echoed a value it received.
 */
#include "Forgekit/Util/Setting.h"
#include "TestSupport.h"

#include <QJsonValue>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

using namespace forgekit;
using testsupport::FakeTime;

namespace {

/// Counts the writes that reach the store for one key, equal values included.
struct WriteCounter {
    // The subscription starts in the initializer. Because writes is declared first, it already
    // exists when the subscription is made. Because the subscription is declared last, it ends
    // before writes is destroyed.
    explicit WriteCounter(const TypedKey<int>& key)
        : subscription(observeChanges<int>(
              key, false, [this](const SettingChange<int>& change) { writes.push_back(change.newValue); })) {}
    std::vector<int> writes;
    Subscription subscription;
};

// Two properties to bind to. initObservers does nothing, so each binding comes from a test's own
// bind call.
class Preferences : public ObservableSettings {
public:
    Observable<int> level{0};
    Observable<QString> label;

    void initObservers() override {}
};

} // namespace

TEST(Setting, StartsWithTheStoredValueOrTheDefaultWithoutWaiting) {
    FakeTime time;
    const TypedKey<int> key(QStringLiteral("level"), 3);
    {
        Setting<int> setting(key);
        EXPECT_EQ(setting.value(), 3);
        EXPECT_FALSE(setting.storage().oldValue);
    }
    // This value is stored before the second Setting exists, so 8 must come from the read at
    // construction, not from a later delivery.
    key.write(8);
    Setting<int> setting(key);
    EXPECT_EQ(setting.value(), 8);
    EXPECT_FALSE(setting.storage().oldValue);
    time.advanceMs(10); // the record of the current value changes nothing
    EXPECT_EQ(setting.value(), 8);
    EXPECT_FALSE(setting.storage().oldValue);
}

TEST(Setting, WriteIsStoredAtOnceAndSeenByEveryReaderOfTheKey) {
    FakeTime time;
    const TypedKey<int> key(QStringLiteral("level"), 1);
    Setting<int> writer(key);
    Setting<int> reader(key);
    std::vector<SettingChange<int>> heard;
    auto subscription =
        defaultsChangePublisher<int>(key, [&](const SettingChange<int>& change) { heard.push_back(change); });

    // The writer's cache, the store and the publisher all change inside setValue, and the
    // publisher reports new 5 with old 1.
    writer.setValue(5);
    EXPECT_EQ(writer.value(), 5);
    EXPECT_EQ(writer.storage().oldValue, 1);
    EXPECT_EQ(key.read(), 5);
    EXPECT_EQ(SettingsStore::standard()->storedValue(QStringLiteral("level")), QJsonValue(5));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (SettingChange<int>{5, 1}));

    time.advanceMs(10);
    // The reader learns of the write only through the delayed delivery, which also gives it the
    // replaced value 1.
    EXPECT_EQ(reader.value(), 5);
    EXPECT_EQ(reader.storage().oldValue, 1);
    // The writer's own record brings nothing new.
    EXPECT_EQ(writer.value(), 5);
    EXPECT_EQ(writer.storage().oldValue, 1);

    // modify edits the current value in place: 5 times 3 gives 15, and 5 becomes the old value.
    writer.modify([](int& value) { value *= 3; });
    EXPECT_EQ(writer.value(), 15);
    EXPECT_EQ(writer.storage().oldValue, 5);
    EXPECT_EQ(key.read(), 15);
}

TEST(Setting, WriteSoonAfterConstructionIsNotUndoneByTheFirstRecord) {
    FakeTime time;
    const TypedKey<int> key(QStringLiteral("level"), 1);
    Setting<int> setting(key);
    // The write at 4 ms falls before the first record is due at 10 ms. Reading 2 at 54 ms shows
    // that the record did not bring back the value 1.
    time.advanceMs(4);
    setting.setValue(2);
    time.advanceMs(50);
    EXPECT_EQ(setting.value(), 2);
    EXPECT_EQ(key.read(), 2);
}

TEST(Setting, ChangesByOthersArriveTenMillisecondsAfterTheLastOne) {
    FakeTime time;
    const TypedKey<int> key(QStringLiteral("level"), 1);
    auto setting = std::make_unique<Setting<int>>(key);
    time.advanceMs(10);

    key.write(2);
    // Written at 10 ms, the value is still 1 at 19 ms and becomes 2 at 20 ms.
    time.advanceMs(9);
    EXPECT_EQ(setting->value(), 1);
    time.advanceMs(1);
    EXPECT_EQ(setting->value(), 2);
    EXPECT_EQ(setting->storage().oldValue, 1);

    // Three changes within 5 ms: only the last reaches the cache, with the value it replaced.
    key.write(3);
    time.advanceMs(2);
    key.write(4);
    time.advanceMs(3);
    SettingsStore::standard()->set(QStringLiteral("level"), 5);
    // Writes come at +0, +2 and +5 ms, and each one restarts the wait, so delivery comes at +15.
    // The value is still 2 after 9 ms and 5 after one more. The old value is 4, the one the last
    // write replaced, not the cached 2.
    time.advanceMs(9);
    EXPECT_EQ(setting->value(), 2);
    time.advanceMs(1);
    EXPECT_EQ(setting->value(), 5);
    EXPECT_EQ(setting->storage().oldValue, 4);

    // A change pending when the setting goes away is dropped with it.
    key.write(6);
    setting.reset();
    // The pending delivery comes due with no setting left to receive it.
    time.advanceMs(20);
}

TEST(Setting, ChangePublisherReportsOnlyRealChanges) {
    const TypedKey<QString> key(QStringLiteral("name"), QStringLiteral("a"));
    std::vector<SettingChange<QString>> heard;
    auto subscription = defaultsChangePublisher<QString>(
        key, [&](const SettingChange<QString>& change) { heard.push_back(change); });
    EXPECT_TRUE(heard.empty());

    // This value equals the default, so it is no change. The second "b" is equal too. That leaves
    // three reports, the removal among them as c going back to a.
    key.write(QStringLiteral("a")); // equal to the default it held
    key.write(QStringLiteral("b"));
    key.write(QStringLiteral("b"));
    key.write(QStringLiteral("c"));
    SettingsStore::standard()->remove(QStringLiteral("name")); // back to the default

    const std::vector<SettingChange<QString>> expected{
        {QStringLiteral("b"), QStringLiteral("a")},
        {QStringLiteral("c"), QStringLiteral("b")},
        {QStringLiteral("a"), QStringLiteral("c")},
    };
    EXPECT_EQ(heard, expected);

    subscription.cancel();
    key.write(QStringLiteral("d"));
    EXPECT_EQ(heard.size(), 3u);
}

// The transformer's second function is empty, so even a two-way binding can only read. The label
// set to 99 never reaches the store, which sees only the test's own write of 4.
TEST(ObservableSettings, ReadOnlyTransformingBindingCopiesTheKeyAndNeverWritesIt) {
    FakeTime time;
    const TypedKey<int> key(QStringLiteral("level"), 2);
    WriteCounter counter(key);
    Preferences preferences;
    EXPECT_TRUE(preferences.apply);
    preferences.bind(
        key, &Preferences::label,
        SettingTransformer<int, QString>{[](const int& v) { return QString::number(v * 10); }, {}},
        BindingDirection::twoWay);

    EXPECT_EQ(preferences.label.get(), QString()); // delivered on the next turn, not inline
    time.scheduler().runReady();
    // The default 2 times ten.
    EXPECT_EQ(preferences.label.get(), QStringLiteral("20"));

    key.write(4);
    time.scheduler().runReady();
    EXPECT_EQ(preferences.label.get(), QStringLiteral("40"));
    EXPECT_TRUE(preferences.apply);

    preferences.label = QStringLiteral("99");
    time.advanceMs(100);
    EXPECT_EQ(counter.writes, (std::vector<int>{4}));
    EXPECT_EQ(key.read(), 4);
}

TEST(ObservableSettings, TwoWayBindingWritesPropertyChangesButNeverEchoesTheStore) {
    FakeTime time;
    const TypedKey<int> key(QStringLiteral("level"), 2);
    const TypedKey<int> lossy(QStringLiteral("lossy"), 0);
    WriteCounter levelWrites(key);
    WriteCounter lossyWrites(lossy);
    Preferences preferences;
    preferences.bind(key, &Preferences::level, BindingDirection::twoWay);
    // Stored tenths shown as whole numbers: writing back what came from the store would change it.
    preferences.bind(lossy, &Preferences::label,
                     SettingTransformer<int, QString>{[](const int& v) { return QString::number(v / 10); },
                                                      [](const QString& text) {
                                                          return text.toInt() * 10;
                                                      }},
                     BindingDirection::twoWay);
    time.scheduler().runReady();
    EXPECT_EQ(preferences.level.get(), 0) << "without a transformer only real changes are copied";
    EXPECT_EQ(preferences.label.get(), QStringLiteral("0"));

    key.write(7);
    lossy.write(75);
    // 75 shows as "7" by integer division. Writing that back would store 70, so the single write
    // of 75 shows the binding does not echo what it received.
    time.advanceMs(50);
    EXPECT_EQ(preferences.level.get(), 7);
    EXPECT_EQ(preferences.label.get(), QStringLiteral("7"));
    EXPECT_EQ(levelWrites.writes, (std::vector<int>{7}));
    EXPECT_EQ(lossyWrites.writes, (std::vector<int>{75}));
    EXPECT_EQ(lossy.read(), 75);

    preferences.level = 9;
    // "3" goes back through the second function as 30.
    preferences.label = QStringLiteral("3");
    EXPECT_EQ(key.read(), 7); // written on the next turn
    time.advanceMs(50);
    EXPECT_EQ(key.read(), 9);
    EXPECT_EQ(lossy.read(), 30);
    EXPECT_EQ(levelWrites.writes, (std::vector<int>{7, 9}));
    EXPECT_EQ(lossyWrites.writes, (std::vector<int>{75, 30}));

    // A change made inside withoutApplying is not written, and apply is true again once it
    // returns.
    preferences.withoutApplying([&] { preferences.level = 11; });
    EXPECT_TRUE(preferences.apply);
    time.advanceMs(50);
    EXPECT_EQ(key.read(), 9);
}

TEST(ObservableSettings, BindingWithIntervalDebouncesBothWays) {
    FakeTime time;
    const TypedKey<int> key(QStringLiteral("level"), 0);
    WriteCounter counter(key);
    Preferences preferences;
    preferences.bind(key, &Preferences::level, BindingDirection::twoWay, 30);

    key.write(1);
    // Writes come at 0 and 10 ms, and the 30 ms wait counts from the last one. So the property
    // takes 2 at 40 ms and never sees 1.
    time.advanceMs(10);
    key.write(2);
    time.advanceMs(29);
    EXPECT_EQ(preferences.level.get(), 0);
    time.advanceMs(1);
    EXPECT_EQ(preferences.level.get(), 2);

    preferences.level = 5;
    time.advanceMs(10);
    preferences.level = 6;
    time.advanceMs(30);
    // 1 and 2 are the test's own writes. Of the property's 5 and 6, set ten milliseconds apart,
    // only the last is written, 30 ms later.
    EXPECT_EQ(counter.writes, (std::vector<int>{1, 2, 6}));
}

TEST(ObservableSettings, NothingReachesADestroyedObject) {
    FakeTime time;
    const TypedKey<int> key(QStringLiteral("level"), 0);
    WriteCounter counter(key);
    auto preferences = std::make_unique<Preferences>();
    preferences->bind(key, &Preferences::level, BindingDirection::twoWay);
    preferences->bind(key, &Preferences::label,
                      SettingTransformer<int, QString>{[](const int& v) { return QString::number(v); },
                                                       [](const QString& text) {
                                                           return text.toInt();
                                                       }},
                      BindingDirection::twoWay, 20);

    preferences->level = 4; // a write back is pending
    key.write(1);           // and so are deliveries to the properties
    // Destroying the object drops the write back of 4 and the pending deliveries, so the counter
    // holds only the test's own writes.
    preferences.reset();
    time.advanceMs(100);
    key.write(2);
    time.advanceMs(100);
    EXPECT_EQ(counter.writes, (std::vector<int>{1, 2}));
}
