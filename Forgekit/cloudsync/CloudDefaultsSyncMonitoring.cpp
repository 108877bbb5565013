// The keys that stay in step as they change: local changes pushed at once, changes made on other machines
// pulled as they arrive, and the set-up from typed settings keys.

#include "Forgekit/cloudsync/CloudDefaultsSync.h"

#include "Forgekit/Util/RateLimit.h"

namespace forgekit {

namespace {

// A burst of pulls leads to one keyed sync this long after its last notification.
constexpr std::int64_t kResyncDebounceMs = 800;

} // namespace

// Keeps a list of monitored settings keys in step with the cloud store. Adding or removing a key
// changes the shared list under the mutex, then registers or unregisters that key's observer on
// the serial queue. A local change to a monitored key that has a registered observer is queued:
// the local sync time is stamped, then the value is pushed. A cloud notification pulls only the
// changed monitored keys, and only when the remote stamp is newer than the local one or there is
// no local stamp. `setUpKeys` installs a debounced resync, sets the defaults store, pulls the keys
// once, then monitors them.
void CloudDefaultsSync::addMonitoredKeys(const QStringList& keys) {
    m_queue.sync([&] {
        for (const QString& key : keys) {
            {
                std::lock_guard lock(m_mutex);
                // Duplicates are skipped so that each key gets one observer; the lock is released
                // before `registerObserver` runs.
                if (m_monitoredKeys.contains(key))
                    continue;
                m_monitoredKeys.append(key);
            }
            registerObserver(key);
        }
    });
}

void CloudDefaultsSync::removeMonitoredKeys(const QStringList& keys) {
    m_queue.sync([&] {
        for (const QString& key : keys) {
            {
                std::lock_guard lock(m_mutex);
                // A key that was never monitored removes nothing, so there is no observer to
                // unregister.
                if (m_monitoredKeys.removeAll(key) == 0)
                    continue;
            }
            unregisterObserver(key);
        }
    });
}

void CloudDefaultsSync::observeValue(const QString& keyPath, const std::shared_ptr<SettingsStore>& object) {
    if (keyPath.isEmpty() || !object)
        return;
    {
        std::lock_guard lock(m_mutex);
        // This check runs before queueing, and the queued block checks again because the observer
        // may be unregistered in the meantime.
        if (!m_monitoredKeys.contains(keyPath))
            return;
    }
    m_queue.async([self = shared_from_this(), keyPath] {
        {
            std::lock_guard lock(self->m_mutex);
            if (!self->m_registeredObservationKeys.contains(keyPath))
                return;
        }
        self->writeLocalTimestamp();
        self->syncToCloud(keyPath, self->localValue(keyPath));
    });
}

void CloudDefaultsSync::keysDidChangeOnCloud(const CloudStoreNotification& notification) {
    if (notification.name != QLatin1String(CloudKeyValueStore::didChangeExternallyNotification) ||
        !notification.userInfo)
        return;
    const QVariant changed =
        notification.userInfo->value(QString::fromLatin1(CloudKeyValueStore::changedKeysKey));
    if (changed.metaType() != QMetaType::fromType<QStringList>())
        return;
    const QStringList changedKeys = changed.toStringList();

    const auto remote = timestampSeconds(cloudValue(QString::fromLatin1(NimbraSyncKey)));
    if (!remote)
        return;
    const auto local = timestampSeconds(localValue(QString::fromLatin1(NimbraSyncKey)));
    // For example, a remote stamp of 100 against a local 100 pulls nothing, 101 against 100 pulls,
    // and a missing local stamp pulls whenever there is a remote stamp.
    if (local && !(*remote > *local))
        return;

    m_queue.sync([&] {
        for (const QString& key : monitoredKeys()) {
            if (changedKeys.contains(key))
                syncKeyFromCloud(key, cloudValue(key));
        }
    });
    // This posts only after the synchronous queue block has returned, so every pull has already
    // run.
    postNotification();
}

void CloudDefaultsSync::setUpKeys(const QStringList& keys, std::shared_ptr<SettingsStore> userDefaults) {
    std::weak_ptr<CloudDefaultsSync> weak = weak_from_this();
    // The block holds a weak pointer because the subscription is stored in this object, and a
    // strong pointer would keep the object alive.
    Subscription resync = debounce(*m_notificationCenter, kResyncDebounceMs, [weak, keys] {
        if (auto self = weak.lock())
            self->syncKeys(keys);
    });
    {
        std::lock_guard lock(m_mutex);
        m_subscriptions.push_back(std::move(resync));
    }
    setUserDefaults(std::move(userDefaults));
    syncKeys(keys);
    addMonitoredKeys(keys);
}

} // namespace forgekit
