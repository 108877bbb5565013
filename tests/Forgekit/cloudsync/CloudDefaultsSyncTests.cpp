/*
 * Tests CloudDefaultsSync, which copies entries between a local SettingsStore and a folder-backed
 * CloudKeyValueStore. It picks the direction by comparing the sync-key dates on the two sides.
 * Each test builds a Machine fixture holding settings, cloud store, sync instance and notification
 * center, then checks both the values that end up on each side and the exact debug lines, which
 * DebugLines captures and take() drains. A sync run brackets its work between start and end lines
 * and wraps each copied key in an unsubscribe and resubscribe of that key's observation.
 * Class-level calls go through the instance passed to setShared, and tests that set it clear it
 * before they end.
 */
#include "CloudSyncFixtures.h"

#include "Forgekit/Util/TypedKey.h"

#include <QJsonArray>
#include <future>
#include <thread>

using namespace forgekit;
using cloudtest::dateAt;
using cloudtest::DebugLines;
using cloudtest::Machine;
using cloudtest::now;
using cloudtest::PostCounter;
using cloudtest::subscribed;
using cloudtest::syncKey;
using cloudtest::unsubscribed;
using DataStore = CloudDefaultsSync::DataStore;

namespace {

// Pull lines end without a period and push lines end with one; the checks compare whole strings,
// so that difference matters.
const QString pullStart = QStringLiteral("[Nimbra] Started synchronization FROM iCloud");
const QString pullEnd = QStringLiteral("[Nimbra] Finished synchronization FROM iCloud");
const QString pushStart = QStringLiteral("[Nimbra] Started synchronization TO iCloud.");
const QString pushEnd = QStringLiteral("[Nimbra] Finished synchronization TO iCloud.");

// A nullopt value means "key absent", so the case table can describe a missing date by removing
// the key rather than storing null.
void setOrRemove(SettingsStore& store, const QString& key, const std::optional<QJsonValue>& value) {
    if (value)
        store.set(key, *value);
    else
        store.remove(key);
}

void setOrRemove(CloudKeyValueStore& store, const QString& key, const std::optional<QJsonValue>& value) {
    if (value)
        store.set(key, *value);
    else
        store.remove(key);
}

// FakeTime is per test, so now() and delayed cloud-file writes follow advanceMs instead of the
// wall clock.
class CloudDefaultsSyncTest : public ::testing::Test {
protected:
    testsupport::FakeTime time;
    DebugLines debug;
};

} // namespace

// The newer side wins; equal dates go to the cloud; a missing date or one that is not a date loses.
TEST_F(CloudDefaultsSyncTest, TheNewerSideWinsInWholeAndKeyedSyncs) {
    // local and cloud are the values put under the sync key on each side; expected is the side
    // whose data should win.
    struct Case {
        const char* name;
        std::optional<QJsonValue> local;
        std::optional<QJsonValue> cloud;
        DataStore expected;
    };
    // "local date is a number" shows that a value that is not a date loses even to an older real
    // date. "local newer by a millisecond" shows the comparison keeps millisecond precision.
    const std::vector<Case> cases{
        {"local newer", dateAt(200), dateAt(100), DataStore::local},
        {"local newer by a millisecond", SettingsStore::fromDate(QDateTime::fromMSecsSinceEpoch(100'001)),
         dateAt(100), DataStore::local},
        {"cloud newer", dateAt(100), dateAt(200), DataStore::remote},
        {"equal", dateAt(100), dateAt(100), DataStore::remote},
        {"cloud missing", dateAt(100), std::nullopt, DataStore::local},
        {"both missing", std::nullopt, std::nullopt, DataStore::local},
        {"local missing", std::nullopt, dateAt(100), DataStore::remote},
        {"cloud date is text", dateAt(100), QJsonValue(QStringLiteral("2099-01-01")), DataStore::local},
        {"cloud date is malformed", dateAt(100), QJsonObject{{QStringLiteral("$date"), QStringLiteral("x")}},
         DataStore::local},
        {"local date is a number", QJsonValue(4e9), dateAt(100), DataStore::remote},
    };
    // Each case runs twice, whole store and keyed, and each run gets fresh local and cloud
    // folders, so 10 cases make 20 machines and no state carries over.
    int folder = 0;
    for (const Case& c : cases) {
        for (const bool keyed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keyed ? ", keyed" : ", whole store"));
            Machine machine(QStringLiteral("local-%1").arg(folder),
                            cloudtest::folderIn(QStringLiteral("cloud-%1").arg(folder)));
            ++folder;
            setOrRemove(*machine.settings, syncKey, c.local);
            setOrRemove(*machine.cloud, syncKey, c.cloud);
            // Both sides hold different values for "k", so the value left on both sides afterward
            // shows which way the copy went.
            machine.settings->set(QStringLiteral("k"), QStringLiteral("local value"));
            machine.cloud->set(QStringLiteral("k"), QStringLiteral("cloud value"));
            // Checked before syncing, because a sync rewrites the dates it compares.
            EXPECT_EQ(machine.sync->dataStoreWithLatestData(), c.expected);

            // Drops the lines from setup so only the sync's own lines are compared.
            debug.take();
            if (keyed)
                machine.sync->syncKeys({QStringLiteral("k")});
            else
                machine.sync->syncAll();
            const QStringList lines = debug.take();
            // ASSERT rather than EXPECT, so first() and last() are never called on a short list.
            ASSERT_GE(lines.size(), 2);
            const bool pulled = c.expected == DataStore::remote;
            EXPECT_EQ(lines.first(), pulled ? pullStart : pushStart);
            EXPECT_EQ(lines.last(), pulled ? pullEnd : pushEnd);
            const QString winner = pulled ? QStringLiteral("cloud value") : QStringLiteral("local value");
            EXPECT_EQ(machine.settings->value(QStringLiteral("k")), QJsonValue(winner));
            EXPECT_EQ(machine.cloud->value(QStringLiteral("k")), QJsonValue(winner));
        }
    }
}

TEST_F(CloudDefaultsSyncTest, AWholeStorePushCopiesEveryLocalEntryAndObservesIt) {
    Machine machine(QStringLiteral("local"));
    const QJsonValue date = dateAt(1'700'000'000);
    // A registered default counts as a local entry, so it is pushed and observed like a set value.
    machine.settings->registerDefaults({{QStringLiteral("default"), 5}});
    machine.settings->set(QStringLiteral("list"), QJsonArray{1, QStringLiteral("two")});
    machine.settings->set(QStringLiteral("when"), date);
    machine.cloud->set(QStringLiteral("cloudOnly"), true);

    // No date on either side: push, and the cloud's date is the time of the push.
    time.advanceMs(5000);
    // No date on either side sends the run to push. "cloudOnly" survives because a whole-store
    // push adds and overwrites but does not remove cloud keys.
    machine.sync->syncAll();
    const QJsonObject cloud = machine.cloud->dictionaryRepresentation();
    EXPECT_EQ(cloud, (QJsonObject{{QStringLiteral("cloudOnly"), true},
                                  {QStringLiteral("default"), 5},
                                  {QStringLiteral("list"), QJsonArray{1, QStringLiteral("two")}},
                                  {QStringLiteral("when"), date},
                                  {syncKey, now()}}));
    // Only the copied keys are observed: the sync key and the cloud-only key get no observation.
    EXPECT_EQ(machine.sync->registeredObservationKeys(),
              (QStringList{QStringLiteral("default"), QStringLiteral("list"), QStringLiteral("when")}));
    EXPECT_EQ(debug.take(),
              (QStringList{
                  pushStart, unsubscribed(QStringLiteral("default")),
                  QStringLiteral("[Nimbra] Synchronized key 'default' with value '5' TO iCloud."),
                  subscribed(QStringLiteral("default")), unsubscribed(QStringLiteral("list")),
                  QStringLiteral("[Nimbra] Synchronized key 'list' with value '[1,\"two\"]' TO iCloud."),
                  subscribed(QStringLiteral("list")), unsubscribed(QStringLiteral("when")),
                  QStringLiteral(
                      "[Nimbra] Synchronized key 'when' with value '2023-11-14 22:13:20 +0000' TO iCloud."),
                  subscribed(QStringLiteral("when")), pushEnd}));

    // With a local date, the cloud's ends equal to it; a value given without a key is ignored.
    machine.settings->set(syncKey, dateAt(2'000'000'000));
    // With no key the call pushes the whole store and drops the value, so nothing named "ignored"
    // reaches the cloud.
    machine.sync->syncToCloud(std::nullopt, QJsonValue(QStringLiteral("ignored")));
    EXPECT_EQ(machine.cloud->value(syncKey), dateAt(2'000'000'000));
    // Five entries are cloudOnly, default, list, when and the sync key, the same set as before the
    // second push.
    EXPECT_EQ(machine.cloud->dictionaryRepresentation().size(), 5);
    // The file holds what the store reads.
    EXPECT_EQ(CloudKeyValueStore::create(machine.cloud->folder())->dictionaryRepresentation(),
              machine.cloud->dictionaryRepresentation());
}

TEST_F(CloudDefaultsSyncTest, AWholeStorePullCopiesEveryCloudEntryAndPostsNothing) {
    Machine machine(QStringLiteral("local"));
    PostCounter posts(*machine.center);
    // Local date 100 against cloud 200 makes this a pull.
    machine.settings->set(syncKey, dateAt(100));
    machine.settings->set(QStringLiteral("localOnly"), 1);
    machine.settings->set(QStringLiteral("a"), 1);
    machine.cloud->set(syncKey, dateAt(200));
    machine.cloud->set(QStringLiteral("a"), 2);
    machine.cloud->set(QStringLiteral("b"), QJsonObject{{QStringLiteral("x"), QJsonArray{}}});

    machine.sync->syncAll();
    EXPECT_EQ(machine.settings->value(syncKey), dateAt(200));
    EXPECT_EQ(machine.settings->value(QStringLiteral("a")), QJsonValue(2));
    EXPECT_EQ(machine.settings->value(QStringLiteral("b")), machine.cloud->value(QStringLiteral("b")));
    // A whole-store pull overwrites and adds but leaves local-only keys in place.
    EXPECT_EQ(machine.settings->value(QStringLiteral("localOnly")), QJsonValue(1));
    EXPECT_EQ(machine.sync->registeredObservationKeys(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // A whole-store pull posts no notification, unlike the keyed pull below, which posts two.
    EXPECT_EQ(posts.count, 0);
}

TEST_F(CloudDefaultsSyncTest, KeyedCopiesRemoveKeysTheSourceLacksAndSkipEqualValues) {
    Machine machine(QStringLiteral("local"));
    PostCounter posts(*machine.center);

    // Push (no cloud date): a key the user defaults lack leaves the cloud.
    machine.cloud->set(QStringLiteral("gone"), 1);
    // Both dates are missing, so this is a push; because the local side lacks "gone", the cloud
    // loses it and the line shows the value as 'nil'.
    machine.sync->syncKeys({QStringLiteral("gone")});
    EXPECT_TRUE(machine.cloud->value(QStringLiteral("gone")).isUndefined());
    EXPECT_EQ(debug.take(),
              (QStringList{pushStart, unsubscribed(QStringLiteral("gone")),
                           QStringLiteral("[Nimbra] Synchronized key 'gone' with value 'nil' TO iCloud."),
                           subscribed(QStringLiteral("gone")), pushEnd}));

    // Pull (cloud newer): a key the cloud lacks leaves the user defaults; a changed value is written.
    machine.cloud->set(syncKey, dateAt(2'000'000'000));
    machine.settings->set(QStringLiteral("localOnly"), true);
    machine.settings->set(QStringLiteral("changed"), QStringLiteral("old"));
    machine.cloud->set(QStringLiteral("changed"), QStringLiteral("new"));
    machine.sync->syncKeys({QStringLiteral("localOnly"), QStringLiteral("changed")});
    EXPECT_TRUE(machine.settings->value(QStringLiteral("localOnly")).isUndefined());
    EXPECT_EQ(machine.settings->value(QStringLiteral("changed")), QJsonValue(QStringLiteral("new")));
    EXPECT_EQ(
        debug.take(),
        (QStringList{pullStart, unsubscribed(QStringLiteral("localOnly")),
                     QStringLiteral("[Nimbra] Synchronized key 'localOnly' with value 'nil' FROM iCloud"),
                     subscribed(QStringLiteral("localOnly")), unsubscribed(QStringLiteral("changed")),
                     QStringLiteral("[Nimbra] Synchronized key 'changed' with value 'new' FROM iCloud"),
                     subscribed(QStringLiteral("changed")), pullEnd}));
    // Two posts, one for each of the two keys this keyed pull changed.
    EXPECT_EQ(posts.count, 2);

    // An equal value only moves the local date; an empty list copies nothing.
    machine.settings->set(syncKey, dateAt(1'000));
    time.advanceMs(1000);
    // "changed" already matches the cloud, so no key line is logged and no post is made. The local
    // date still becomes now(), the fake clock after the 1000 ms step.
    machine.sync->syncKeys({QStringLiteral("changed")});
    // An empty key list still logs the start and end lines.
    machine.sync->syncKeys({});
    EXPECT_EQ(debug.take(), (QStringList{pullStart, pullEnd, pullStart, pullEnd}));
    EXPECT_EQ(machine.settings->value(syncKey), now());
    EXPECT_EQ(posts.count, 2);

    // Neither side holding the key: nothing but the local date.
    machine.sync->syncKeyFromCloud(QStringLiteral("nowhere"), std::nullopt);
    EXPECT_TRUE(debug.take().isEmpty());
}

TEST_F(CloudDefaultsSyncTest, ObservationBookkeepingAndDebugLines) {
    Machine machine(QStringLiteral("local"));
    machine.sync->registerObserver(QStringLiteral("k"));
    // Registering twice logs twice but records the key once; the sync key is neither recorded nor
    // logged.
    machine.sync->registerObserver(QStringLiteral("k"));
    machine.sync->registerObserver(syncKey);
    EXPECT_EQ(machine.sync->registeredObservationKeys(), QStringList{QStringLiteral("k")});
    machine.sync->unregisterObserver(QStringLiteral("k"));
    // The second unregister still logs, although the key is already gone.
    machine.sync->unregisterObserver(QStringLiteral("k"));
    machine.sync->unregisterObserver(syncKey);
    EXPECT_TRUE(machine.sync->registeredObservationKeys().isEmpty());
    EXPECT_EQ(debug.take(),
              (QStringList{subscribed(QStringLiteral("k")), subscribed(QStringLiteral("k")),
                           unsubscribed(QStringLiteral("k")), unsubscribed(QStringLiteral("k"))}));

    // Both print functions are static and emit lines without any instance.
    CloudDefaultsSync::printStatus(QStringLiteral("status"));
    CloudDefaultsSync::printObservationStatus(QStringLiteral("x"), false);
    EXPECT_EQ(debug.take(),
              (QStringList{QStringLiteral("[Nimbra] status"), unsubscribed(QStringLiteral("x"))}));

    // The debug switch is class-wide, so after this no line appears from status printing, syncing
    // or adding monitored keys.
    CloudDefaultsSync::setDebugEnabled(false);
    CloudDefaultsSync::printStatus(QStringLiteral("status"));
    machine.settings->set(QStringLiteral("k"), 1);
    machine.sync->syncAll();
    machine.sync->addMonitoredKeys({QStringLiteral("m")});
    EXPECT_TRUE(debug.take().isEmpty());
}

TEST_F(CloudDefaultsSyncTest, ClassLevelOperationsWorkOnTheSharedInstance) {
    Machine machine(QStringLiteral("local"));
    CloudDefaultsSync::setShared(machine.sync);
    // The typed key carries a default of 3, but the stored 7 is what gets pushed.
    const TypedKey<int> volume(QStringLiteral("volume"), 3);

    machine.settings->set(QStringLiteral("volume"), 7);
    CloudDefaultsSync::pushKeysToCloud({volume});
    EXPECT_EQ(machine.cloud->value(QStringLiteral("volume")), QJsonValue(7));
    machine.cloud->set(QStringLiteral("volume"), 8);
    CloudDefaultsSync::pullKeysFromCloud({volume});
    EXPECT_EQ(machine.settings->value(QStringLiteral("volume")), QJsonValue(8));
    // The class-level push and pull copy keys without the started and finished bracket.
    EXPECT_EQ(debug.count(QStringLiteral("[Nimbra] Started")), 0);

    // Replacing the local side moves the observations of monitored keys with it.
    CloudDefaultsSync::addKeysToBeMonitored({QStringLiteral("volume")});
    // The replacement has the newer date, so syncWithKeys pushes its 9 and makes it the instance's
    // user defaults.
    auto replacement = std::make_shared<SettingsStore>(cloudtest::folderIn(QStringLiteral("replacement")) +
                                                       QStringLiteral("/settings.json"));
    replacement->set(QStringLiteral("volume"), 9);
    replacement->set(syncKey, dateAt(2'000'000'000));
    CloudDefaultsSync::syncWithKeys({QStringLiteral("volume")}, replacement);
    EXPECT_EQ(machine.sync->userDefaults(), replacement);
    EXPECT_EQ(machine.cloud->value(QStringLiteral("volume")), QJsonValue(9));
    replacement->set(QStringLiteral("volume"), 10);
    // drain() runs queued work, so an observed change to the replacement is pushed, while later
    // changes to the old settings no longer are.
    machine.drain();
    EXPECT_EQ(machine.cloud->value(QStringLiteral("volume")), QJsonValue(10));
    machine.settings->set(QStringLiteral("volume"), 11);
    machine.drain();
    EXPECT_EQ(machine.cloud->value(QStringLiteral("volume")), QJsonValue(10));

    // The typed key goes in as a SettingsKeyName; removing it empties the monitored set.
    CloudDefaultsSync::removeKeysFromBeingMonitored(std::vector<SettingsKeyName>{volume});
    EXPECT_TRUE(machine.sync->monitoredKeys().isEmpty());
    CloudDefaultsSync::sync();
    // Two started lines since the first check: one from syncWithKeys and one from sync().
    EXPECT_EQ(debug.count(QStringLiteral("[Nimbra] Started")), 2);
    // Clears the shared instance so later tests build their own.
    CloudDefaultsSync::setShared(nullptr);
}

TEST_F(CloudDefaultsSyncTest, AnInstanceReleasedByItsOwnQueuedWorkGoesWithoutWaitingForItself) {
    Machine machine(QStringLiteral("local"));
    machine.sync->addMonitoredKeys({QStringLiteral("k")});
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // The blocked task holds the serial queue, so the push queued by the next set waits behind it.
    machine.sync->nimbraQueue().async([opened] { opened.wait(); });
    machine.settings->set(QStringLiteral("k"), 1);

    // The queued push now holds the last reference.
    std::weak_ptr<CloudDefaultsSync> released = machine.sync;
    // The queued push keeps the instance alive after the fixture lets go of it.
    machine.sync.reset();
    EXPECT_FALSE(released.expired());
    gate.set_value();
    // Destruction happens when the queued push drops the last reference on the queue itself. If
    // the destructor waited for that queue, it would wait on itself, the pointer would never
    // expire and pumpUntil would fail.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return released.expired(); }));
    EXPECT_EQ(machine.cloud->value(QStringLiteral("k")), QJsonValue(1));
}

// A plain TEST: it gets no fixture, and the checks read class-wide settings and the shared
// instance as a fresh process has them.
TEST(CloudDefaultsSync, ANewInstanceStartsWithTheLibraryDefaults) {
    EXPECT_FALSE(CloudDefaultsSync::debugEnabled());
    EXPECT_TRUE(CloudDefaultsSync::syncUbiquitousKeyValueStoreOnChange());
    EXPECT_EQ(CloudDefaultsSync::keysDidChangeOnCloudNotification(),
              QStringLiteral("NimbraKeysDidChangeOnCloudNotification"));
    EXPECT_EQ(QString::fromLatin1(CloudDefaultsSync::NimbraSyncKey), QStringLiteral("NimbraSyncKey"));

    // The shared instance is made once, also when first asked for on several threads at the same time.
    std::vector<std::shared_ptr<CloudDefaultsSync>> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = CloudDefaultsSync::shared(); });
    for (auto& thread : threads)
        thread.join();
    const auto sync = seen.front();
    for (const auto& other : seen)
        EXPECT_EQ(other, sync);
    EXPECT_EQ(sync->userDefaults(), SettingsStore::standard());
    EXPECT_EQ(sync->cloudStore(), CloudKeyValueStore::defaultStore());
    EXPECT_EQ(sync->nimbraQueue().label(), QStringLiteral("com.nimbra.queue"));
    EXPECT_TRUE(sync->monitoredKeys().isEmpty());
    EXPECT_TRUE(sync->registeredObservationKeys().isEmpty());
    CloudDefaultsSync::setShared(nullptr);
}

TEST_F(CloudDefaultsSyncTest, WithoutSynchronizeOnChangeTheCloudFileIsWrittenLater) {
    Machine machine(QStringLiteral("local"));
    // Reads through a new store on the folder, so it sees the file and not the in-memory state.
    const auto inFile = [&] {
        return CloudKeyValueStore::create(machine.cloud->folder())->value(QStringLiteral("k"));
    };
    machine.settings->set(QStringLiteral("k"), 1);
    CloudDefaultsSync::setSyncUbiquitousKeyValueStoreOnChange(false);
    machine.sync->syncKeys({QStringLiteral("k")});
    // The switch is turned back on before the checks, so a failed expectation cannot leave it off
    // for other tests.
    CloudDefaultsSync::setSyncUbiquitousKeyValueStoreOnChange(true);
    EXPECT_EQ(machine.cloud->value(QStringLiteral("k")), QJsonValue(1));
    // With the switch off, the value is in memory but not yet on disk; the file catches up once
    // the fake clock passes a second.
    EXPECT_TRUE(inFile().isUndefined());
    time.advanceMs(1000);
    EXPECT_EQ(inFile(), QJsonValue(1));
}
