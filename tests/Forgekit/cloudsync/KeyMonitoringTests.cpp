/*
 * Tests of how CloudDefaultsSync chooses which keys to watch, pushes local changes to the cloud
 * store, pulls cloud changes and resynchronises after notifications. Each test builds a Machine,
 * which is a settings store, a cloud store on a folder, a notification signal and a sync object
 * over them. The fixture's fake clock drives every date and timer. Its DebugLines captures the
 * "[Nimbra]" lines, which the tests count or compare. Machine::drain waits for the work the sync
 * queued, so the expectations after it see every push or pull already done.
 */
#include "CloudSyncFixtures.h"

using namespace forgekit;
using cloudtest::dateAt;
using cloudtest::DebugLines;
using cloudtest::Machine;
using cloudtest::now;
using cloudtest::PostCounter;
using cloudtest::subscribed;
using cloudtest::syncKey;
using cloudtest::unsubscribed;

namespace {

// Builds a notification shaped like a server-side external change that lists the given keys. The
// odd-input test copies it and breaks the name, the userInfo or the key list.
CloudStoreNotification changeOf(const QStringList& keys) {
    return {QString::fromLatin1(CloudKeyValueStore::didChangeExternallyNotification),
            QVariantMap{{QString::fromLatin1(CloudKeyValueStore::changedKeysKey), keys},
                        {QString::fromLatin1(CloudKeyValueStore::changeReasonKey),
                         CloudKeyValueStore::serverChange}}};
}

class KeyMonitoringTest : public ::testing::Test {
protected:
    testsupport::FakeTime time;
    DebugLines debug;
};

} // namespace

// Adding drops duplicates and keeps the order of first appearance. The sync key is monitored but
// never observed, so it logs no subscription line. Adding a key a second time logs nothing.
TEST_F(KeyMonitoringTest, AddingAndRemovingMonitoredKeys) {
    Machine machine(QStringLiteral("local"));
    machine.sync->addMonitoredKeys({QStringLiteral("a"), QStringLiteral("a"), syncKey, QStringLiteral("b")});
    machine.sync->addMonitoredKeys({QStringLiteral("a")});
    EXPECT_EQ(machine.sync->monitoredKeys(),
              (QStringList{QStringLiteral("a"), syncKey, QStringLiteral("b")}));
    EXPECT_EQ(machine.sync->registeredObservationKeys(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(debug.take(), (QStringList{subscribed(QStringLiteral("a")), subscribed(QStringLiteral("b"))}));

    // A key observed because a copy wrote it, but not monitored, stays observed.
    machine.sync->registerObserver(QStringLiteral("copied"));
    debug.take();
    // Only "a" is both monitored and observed, so it is the only key that logs an unsubscription.
    // "copied" stays observed, and removing the sync key logs nothing.
    machine.sync->removeMonitoredKeys({QStringLiteral("copied"), QStringLiteral("a"), syncKey});
    EXPECT_EQ(machine.sync->monitoredKeys(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(machine.sync->registeredObservationKeys(),
              (QStringList{QStringLiteral("b"), QStringLiteral("copied")}));
    EXPECT_EQ(debug.take(), QStringList{unsubscribed(QStringLiteral("a"))});
}

// A set of a monitored key is pushed on its own, without a full synchronisation, so no "Started"
// line appears. A set of a key that is only observed never reaches the cloud.
TEST_F(KeyMonitoringTest, LocalChangesOfMonitoredKeysArePushedOneByOne) {
    Machine machine(QStringLiteral("local"));
    machine.settings->registerDefaults({{QStringLiteral("withDefault"), 7}});
    machine.sync->addMonitoredKeys({QStringLiteral("k"), QStringLiteral("withDefault")});
    machine.sync->registerObserver(QStringLiteral("observedOnly"));

    // Moves the fake clock on, so the sync date written by the push is this later time in both
    // stores.
    time.advanceMs(1000);
    machine.settings->set(QStringLiteral("k"), 1);
    machine.settings->set(QStringLiteral("observedOnly"), 1);
    machine.drain();
    EXPECT_EQ(machine.cloud->value(QStringLiteral("k")), QJsonValue(1));
    EXPECT_TRUE(machine.cloud->value(QStringLiteral("observedOnly")).isUndefined());
    EXPECT_EQ(machine.settings->value(syncKey), now());
    EXPECT_EQ(machine.cloud->value(syncKey), now());
    EXPECT_EQ(debug.count(QStringLiteral("[Nimbra] Started")), 0);

    // Removed with no default: removed from the cloud. Removed with a default: the default is pushed.
    machine.settings->remove(QStringLiteral("k"));
    // Sets the key to 8 and then removes it. The removal falls back to the registered default, so
    // 7, not 8, ends up in the cloud.
    machine.settings->set(QStringLiteral("withDefault"), 8);
    machine.settings->remove(QStringLiteral("withDefault"));
    machine.drain();
    EXPECT_TRUE(machine.cloud->value(QStringLiteral("k")).isUndefined());
    EXPECT_EQ(machine.cloud->value(QStringLiteral("withDefault")), QJsonValue(7));
}

// A change made elsewhere is pulled only when the cloud's date is strictly later than the local one (or the
// local side has none), and only for monitored keys; the copy's own writes are not pushed back.
TEST_F(KeyMonitoringTest, CloudChangesArePulledWhenTheCloudIsNewer) {
    // local and cloud are the sync dates written to each store before the change arrives. nullopt
    // means that store has no sync date. pulls is the outcome the case expects.
    struct Case {
        const char* name;
        std::optional<QJsonValue> local;
        std::optional<QJsonValue> cloud;
        bool pulls;
    };
    // In the "cloud date is text" case the cloud holds a string instead of a stored date. It never
    // counts as newer, however late it reads.
    const std::vector<Case> cases{
        {"cloud newer", dateAt(100), dateAt(200), true},
        {"local missing", std::nullopt, dateAt(200), true},
        {"equal", dateAt(200), dateAt(200), false},
        {"cloud older", dateAt(300), dateAt(200), false},
        {"cloud missing", dateAt(100), std::nullopt, false},
        {"cloud date is text", dateAt(100), QJsonValue(QStringLiteral("3000-01-01")), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own settings folder and cloud folder (local-0/cloud-0,
        // local-1/cloud-1 and so on), so no case sees another's values or dates.
        Machine machine(QStringLiteral("local-%1").arg(n),
                        cloudtest::folderIn(QStringLiteral("cloud-%1").arg(n)));
        ++n;
        // Drops the lines of earlier cases, so the count of "gone" lines below covers this case
        // only.
        debug.take();
        PostCounter posts(*machine.center);
        // "changed" differs between the stores, "same" is equal in both and "gone" exists only
        // locally. "unmonitored" exists only in the cloud and must never be copied.
        machine.settings->set(QStringLiteral("changed"), QStringLiteral("old"));
        machine.settings->set(QStringLiteral("same"), QStringLiteral("same"));
        machine.settings->set(QStringLiteral("gone"), QStringLiteral("local"));
        machine.cloud->set(QStringLiteral("changed"), QStringLiteral("new"));
        machine.cloud->set(QStringLiteral("same"), QStringLiteral("same"));
        machine.cloud->set(QStringLiteral("unmonitored"), 1);
        if (c.local)
            machine.settings->set(syncKey, *c.local);
        if (c.cloud)
            machine.cloud->set(syncKey, *c.cloud);
        machine.sync->addMonitoredKeys(
            {QStringLiteral("gone"), QStringLiteral("same"), QStringLiteral("changed")});
        // A snapshot that shows afterwards that neither a pull nor a skipped change writes
        // anything back to the cloud.
        const QJsonObject cloudBefore = machine.cloud->dictionaryRepresentation();

        time.advanceMs(1000);
        machine.sync->keysDidChangeOnCloud(
            changeOf({QStringLiteral("changed"), QStringLiteral("same"), QStringLiteral("gone"),
                      QStringLiteral("unmonitored"), syncKey}));
        machine.drain();
        if (c.pulls) {
            EXPECT_EQ(machine.settings->value(QStringLiteral("changed")), QJsonValue(QStringLiteral("new")));
            EXPECT_TRUE(machine.settings->value(QStringLiteral("gone")).isUndefined());
            EXPECT_EQ(machine.settings->value(syncKey), now());
            // One post per changed value, in monitoring order, and one at the end.
            EXPECT_EQ(posts.count, 3);
            // A key missing from the cloud is pulled as a removal, and the debug line shows its
            // value as 'nil'.
            EXPECT_EQ(debug.count(QStringLiteral("[Nimbra] Synchronized key 'gone' with value 'nil' FROM")),
                      1);
        } else {
            EXPECT_EQ(machine.settings->value(QStringLiteral("changed")), QJsonValue(QStringLiteral("old")));
            EXPECT_EQ(machine.settings->value(QStringLiteral("gone")), QJsonValue(QStringLiteral("local")));
            EXPECT_EQ(posts.count, 0);
        }
        EXPECT_TRUE(machine.settings->value(QStringLiteral("unmonitored")).isUndefined());
        // Holds in all six cases: the sync pushes back neither the pulled values nor a new date.
        EXPECT_EQ(machine.cloud->dictionaryRepresentation(), cloudBefore);
    }
}

// A notification with another name, one with no userInfo and one whose changed keys are a single
// string, not a list, all do nothing. They make no post and leave the local date at 100.
TEST_F(KeyMonitoringTest, OddCloudChangesAreIgnoredOrPostOnce) {
    Machine machine(QStringLiteral("local"));
    PostCounter posts(*machine.center);
    machine.settings->set(syncKey, dateAt(100));
    machine.cloud->set(syncKey, dateAt(200));
    machine.settings->set(QStringLiteral("k"), 1);
    machine.cloud->set(QStringLiteral("k"), 2);
    machine.sync->addMonitoredKeys({QStringLiteral("k")});

    CloudStoreNotification otherName = changeOf({QStringLiteral("k")});
    otherName.name = QStringLiteral("SomethingElse");
    CloudStoreNotification noInfo = changeOf({QStringLiteral("k")});
    noInfo.userInfo.reset();
    CloudStoreNotification notAList = changeOf({});
    notAList.userInfo->insert(QString::fromLatin1(CloudKeyValueStore::changedKeysKey), QStringLiteral("k"));
    for (const auto& notification : {otherName, noInfo, notAList})
        machine.sync->keysDidChangeOnCloud(notification);
    EXPECT_EQ(posts.count, 0);
    EXPECT_EQ(machine.settings->value(syncKey), dateAt(100));

    // Only unmonitored keys: nothing copied, one post.
    machine.sync->keysDidChangeOnCloud(changeOf({QStringLiteral("other")}));
    EXPECT_EQ(posts.count, 1);
    EXPECT_EQ(machine.settings->value(syncKey), dateAt(100));

    // A monitored key whose value is already here: only the local date moves, one post.
    machine.settings->set(QStringLiteral("k"), 2);
    machine.drain();
    // drain lets the push of k = 2 finish first, and that push writes a new sync date. Resetting
    // the local date to 100 makes the cloud's date the later one again, so the change is processed
    // and moves the local date to now.
    machine.settings->set(syncKey, dateAt(100));
    machine.sync->keysDidChangeOnCloud(changeOf({QStringLiteral("k")}));
    EXPECT_EQ(posts.count, 2);
    EXPECT_EQ(machine.settings->value(syncKey), now());
}

// setUpKeys synchronises at once, which pushes k = 1 to the empty cloud and logs one "Started"
// line. Posts at 0, 300 and 600 ms are one burst. The resync fires 800 ms after the last one, at
// 1400 ms: nothing happens at 1399 ms and one resync happens at 1400 ms.
TEST_F(KeyMonitoringTest, SetUpResyncsOnce800MillisecondsAfterTheLastPostOfABurst) {
    Machine machine(QStringLiteral("local"));
    const QString started = QStringLiteral("[Nimbra] Started synchronization");
    machine.settings->set(QStringLiteral("k"), 1);
    machine.sync->setUpKeys({QStringLiteral("k")}, machine.settings);
    EXPECT_EQ(machine.sync->monitoredKeys(), QStringList{QStringLiteral("k")});
    EXPECT_EQ(machine.cloud->value(QStringLiteral("k")), QJsonValue(1));
    EXPECT_EQ(debug.count(started), 1);

    machine.sync->postNotification();
    time.advanceMs(300);
    machine.sync->postNotification();
    time.advanceMs(300);
    machine.sync->postNotification();
    time.advanceMs(799);
    EXPECT_EQ(debug.count(started), 1);
    time.advanceMs(1);
    EXPECT_EQ(debug.count(started), 2);
    time.advanceMs(5000);
    EXPECT_EQ(debug.count(started), 2);

    // A second set-up makes a second subscription: each burst then syncs twice.
    machine.sync->setUpKeys({QStringLiteral("k")}, machine.settings);
    // The second set-up synchronises at once (count 3). One post followed by 800 ms then fires
    // both subscriptions, which brings the count from 3 to 5.
    EXPECT_EQ(debug.count(started), 3);
    machine.sync->postNotification();
    time.advanceMs(800);
    EXPECT_EQ(debug.count(started), 5);
}

// After a pull the local date is the newer one, so the resync pushes; after a change that pulled nothing
// the cloud's date is still the newer one, so the resync pulls.
TEST_F(KeyMonitoringTest, TheResyncAfterACloudChangeFollowsWhatWasPulled) {
    Machine machine(QStringLiteral("local"));
    machine.settings->set(QStringLiteral("k"), 1);
    machine.sync->setUpKeys({QStringLiteral("k")}, machine.settings);
    time.advanceMs(1000);

    machine.cloud->set(QStringLiteral("k"), 2);
    // The cloud's date is the clock at this moment. The clock then moves 1000 ms, so the local
    // date written by the pull is the later one.
    machine.cloud->set(syncKey, SettingsStore::fromDate(Clock::current().now()));
    time.advanceMs(1000);
    machine.sync->keysDidChangeOnCloud(changeOf({QStringLiteral("k"), syncKey}));
    EXPECT_EQ(machine.settings->value(QStringLiteral("k")), QJsonValue(2));
    debug.take();
    time.advanceMs(800);
    // The local date is newer after the pull, so the resync pushes.
    EXPECT_EQ(debug.lines().first(), QStringLiteral("[Nimbra] Started synchronization TO iCloud."));
    EXPECT_EQ(machine.cloud->value(syncKey), now());

    time.advanceMs(1000);
    machine.cloud->set(syncKey, SettingsStore::fromDate(Clock::current().now()));
    time.advanceMs(1000);
    // Only an unmonitored key and the sync key change, so nothing is pulled and the local date
    // stays behind. The cloud's date, set 1000 ms earlier, remains the newer one, so the resync
    // pulls.
    machine.sync->keysDidChangeOnCloud(changeOf({QStringLiteral("unmonitored"), syncKey}));
    debug.take();
    time.advanceMs(800);
    EXPECT_EQ(debug.lines().first(), QStringLiteral("[Nimbra] Started synchronization FROM iCloud"));
}
