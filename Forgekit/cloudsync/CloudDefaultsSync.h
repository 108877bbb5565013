#pragma once

#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/SerialQueue.h"
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/Util/TypedKey.h"
#include "Forgekit/cloudsync/CloudKeyValueStore.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace forgekit {

/// The name of a typed settings key, which is all the sync reads of one.
struct SettingsKeyName {
    // Implicit, so that a braced list of typed keys of different types converts.
    template <class T>
    SettingsKeyName(const TypedKey<T>& key)
        : name(key.name()) {}
    QString name;
};

/// Keeps chosen keys of a settings store (the local side, "user defaults") in step with the cloud key-value
/// store (the remote side), so that the same settings follow the user across machines.
///
/// Both sides keep the date of their last change under "NimbraSyncKey". A sync compares the two dates and
/// copies in one direction only, from the newer side: every key of that side, or a given list of keys.
/// Monitored keys are pushed as soon as they change here and pulled as soon as another machine changed them
/// (when the cloud's date is the newer one).
///
/// The class-level operations work on the shared instance; each has an instance form, so that two sync
/// objects can stand for two machines. The copying runs on the instance's serial queue ("com.nimbra.queue").
class CloudDefaultsSync : public std::enable_shared_from_this<CloudDefaultsSync> {
public:
    /// A side of the sync.
    enum class DataStore { local, remote };

    /// What an instance works on; empty members take the process-wide standard settings store, the default
    /// cloud store and the default notification centre.
    struct Sides {
        std::shared_ptr<SettingsStore> userDefaults;
        std::shared_ptr<CloudKeyValueStore> cloud;
        std::shared_ptr<const Signal<>> notificationCenter;
    };

    /// The key under which both sides hold the date of their last change.
    static constexpr const char* NimbraSyncKey = "NimbraSyncKey";

    /// A new instance: registers for the cloud store's changes made elsewhere and asks it to synchronize.
    static std::shared_ptr<CloudDefaultsSync> create(Sides sides = {});
    ~CloudDefaultsSync();
    CloudDefaultsSync(const CloudDefaultsSync&) = delete;
    CloudDefaultsSync& operator=(const CloudDefaultsSync&) = delete;

    // Process-wide values.

    /// The shared instance, made on first use.
    static std::shared_ptr<CloudDefaultsSync> shared();
    /// Replaces the shared instance; with nullptr the next `shared()` makes a fresh one.
    static void setShared(std::shared_ptr<CloudDefaultsSync> instance);
    /// Gates every debug line (off by default).
    static bool debugEnabled();
    static void setDebugEnabled(bool enabled);
    /// When on (the default), the cloud store synchronizes after each key written to it.
    static bool syncUbiquitousKeyValueStoreOnChange();
    static void setSyncUbiquitousKeyValueStoreOnChange(bool enabled);
    /// The name of the notification posted after settings were pulled from the cloud store.
    static const QString& keysDidChangeOnCloudNotification();
    /// Where instances post `keysDidChangeOnCloudNotification` unless given another centre: observers run
    /// synchronously on the posting thread.
    static std::shared_ptr<const Signal<>> defaultNotificationCenter();
    /// Where debug lines go (standard output unless replaced; nullptr puts standard output back).
    static void setDebugWriter(std::function<void(const QString& line)> writer);

    // Class-level operations, on the shared instance.

    /// No keys: the whole-store sync; else the keyed sync of `syncWithKeys`.
    static void sync(const QStringList& keys = {});
    static void syncWithKeys(const QStringList& keys);
    /// Replaces the shared instance's local side by `userDefaults` (it stays replaced), then the keyed sync.
    static void syncWithKeys(const QStringList& keys, std::shared_ptr<SettingsStore> userDefaults);
    /// Pushes (pulls) each key's value now, on the caller's thread.
    static void pushKeysToCloud(const std::vector<SettingsKeyName>& keys);
    static void pullKeysFromCloud(const std::vector<SettingsKeyName>& keys);
    static void pushKeysToCloud(const QStringList& keys);
    static void pullKeysFromCloud(const QStringList& keys);
    static void printStatus(const QString& status);
    static void printObservationStatus(const QString& key, bool subscribed);
    static void postNotificationAfterSyncFromCloud();
    static void addKeysToBeMonitored(const QStringList& keys);
    static void removeKeysFromBeingMonitored(const QStringList& keys);
    static void removeKeysFromBeingMonitored(const std::vector<SettingsKeyName>& keys);
    /// Syncs the keys now, monitors them, and syncs them again 800 ms after the last post of
    /// `keysDidChangeOnCloudNotification` in a burst.
    static void setUp(const std::vector<SettingsKeyName>& keys, std::shared_ptr<SettingsStore> userDefaults);

    // The same operations on this instance.

    void syncAll();
    void syncKeys(const QStringList& keys);
    void syncKeys(const QStringList& keys, std::shared_ptr<SettingsStore> userDefaults);
    /// The key-list push and pull; read the source side afresh for every key, on the caller's thread.
    void pushKeys(const QStringList& keys);
    void pullKeys(const QStringList& keys);
    void addMonitoredKeys(const QStringList& keys);
    void removeMonitoredKeys(const QStringList& keys);
    void setUpKeys(const QStringList& keys, std::shared_ptr<SettingsStore> userDefaults);
    void postNotification();

    // Instance operations.

    /// The side with the newer date: local only when its date is strictly later, or when the cloud has none.
    DataStore dataStoreWithLatestData() const;
    /// Pushes one key (with its value; none removes it from the cloud) or, without a key, every local entry.
    void syncToCloud(const std::optional<QString>& key, const std::optional<QJsonValue>& value);
    /// Pulls every cloud entry.
    void syncFromCloud();
    /// Pulls one key whose cloud value is given (none: the cloud store does not hold it).
    void syncKeyFromCloud(const QString& key, const std::optional<QJsonValue>& value);
    void registerObserver(const QString& key);
    void unregisterObserver(const QString& key);
    void willEnterForeground();
    /// The local side's report of a change of an observed key.
    void observeValue(const QString& keyPath, const std::shared_ptr<SettingsStore>& object);
    /// The cloud store's report of changes made elsewhere.
    void keysDidChangeOnCloud(const CloudStoreNotification& notification);

    // State.

    QStringList monitoredKeys() const;
    QStringList registeredObservationKeys() const;
    std::shared_ptr<SettingsStore> userDefaults() const;
    /// Replaces the local side; the observations move to the new store.
    void setUserDefaults(std::shared_ptr<SettingsStore> userDefaults);
    const std::shared_ptr<CloudKeyValueStore>& cloudStore() const { return m_cloud; }
    SerialQueue& nimbraQueue() { return m_queue; }

private:
    explicit CloudDefaultsSync(Sides sides);

    std::optional<QJsonValue> localValue(const QString& key) const;
    std::optional<QJsonValue> cloudValue(const QString& key) const;
    /// Seconds since 1970 of a timestamp entry; none when it is missing or not a date.
    static std::optional<double> timestampSeconds(const std::optional<QJsonValue>& entry);
    void writeLocalTimestamp();
    /// Observes `key` on the local side. Call with `m_mutex` held.
    Subscription observeLocked(const QString& key);
    void runSync(const QStringList* keys);

    const std::shared_ptr<CloudKeyValueStore> m_cloud;
    const std::shared_ptr<const Signal<>> m_notificationCenter;
    SerialQueue m_queue;

    // Guards the fields below. Held while observations are made and ended, never while values are read or
    // written (a write calls the observers).
    mutable std::mutex m_mutex;
    std::shared_ptr<SettingsStore> m_userDefaults;
    QStringList m_monitoredKeys;
    QStringList m_registeredObservationKeys;
    std::map<QString, Subscription> m_observations;

    Subscription m_cloudSubscription;
    SubscriptionBag m_subscriptions;
};

} // namespace forgekit
