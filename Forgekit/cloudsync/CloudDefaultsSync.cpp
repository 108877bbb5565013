/*
 * Keeps a local settings store and a cloud key-value store in step by comparing the dates both
 * sides hold under NimbraSyncKey and copying from the newer side, either every entry or a given
 * list of keys. runSync picks the direction on the caller's thread, then does the copying inside
 * m_queue.sync, which blocks until it is done. Each key written by a sync is unregistered from
 * observation beforehand and registered again afterwards, so every copied key ends up observed on
 * the local side. m_mutex guards the local store, the key lists and the observations, while debug
 * output goes through process-wide flags and a writer with a mutex of its own.
 */
#include "Forgekit/cloudsync/CloudDefaultsSync.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Shared.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace forgekit {

namespace {

// Process-wide switches, read and written atomically so any thread may flip them; debug lines are
// off until enabled.
std::atomic<bool> debugFlag{false};
std::atomic<bool> synchronizeOnChange{true};

std::mutex& debugWriterMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by debugWriterMutex() both where it is set and where it is called.
std::function<void(const QString&)>& debugWriter() {
    static std::function<void(const QString&)> writer;
    return writer;
}

const QString& fromCloud() {
    static const QString direction = QStringLiteral("FROM iCloud");
    return direction;
}

const QString& toCloud() {
    static const QString direction = QStringLiteral("TO iCloud.");
    return direction;
}

// The writer runs with the writer mutex held, so a writer must not call setDebugWriter or write a
// debug line itself.
void writeDebugLine(const QString& message) {
    if (!debugFlag.load())
        return;
    const QString line = QStringLiteral("[Nimbra] ") + message;
    std::lock_guard lock(debugWriterMutex());
    if (debugWriter()) {
        debugWriter()(line);
        return;
    }
    // The fallback path writes UTF-8 plus a newline and flushes, so each line appears at once.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// How a value shows in a debug line: texts as they are, dates and data readably, the rest as JSON.
QString describeValue(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Integral values below 2^53 in magnitude print as integers, with no exponent or decimal
        // point: 3.0 gives "3", while 2.5 takes the shortest form "2.5".
        if (number == std::trunc(number) && std::abs(number) < 9.007199254740992e15)
            return QString::number(value.toInteger(static_cast<qint64>(number)));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    if (const auto date = SettingsStore::toDate(value))
        return date->toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    // At most the first 32 bytes show as hex: 40 bytes give "length = 40", 64 hex digits and
    // "...".
    if (const auto data = SettingsStore::toData(value))
        return QStringLiteral("{length = %1, bytes = 0x%2}")
            .arg(data->size())
            .arg(QString::fromLatin1(data->left(32).toHex()) +
                 (data->size() > 32 ? QStringLiteral("...") : QString()));
    if (value.isNull())
        return QStringLiteral("<null>");
    // Wraps the value in a one-element array so QJsonDocument can write it, then strips the
    // brackets: {"a":1} becomes [{"a":1}], and mid(1, size - 2) gives back {"a":1}.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Checks the flag before describeValue so nothing is formatted while debugging is off; an absent
// value shows as "nil".
void writeKeyLine(const QString& key, const std::optional<QJsonValue>& value, const QString& direction) {
    if (!debugFlag.load())
        return;
    writeDebugLine(QStringLiteral("Synchronized key '%1' with value '%2' %3")
                       .arg(key, value ? describeValue(*value) : QStringLiteral("nil"), direction));
}

// An undefined value means the store lacks the key; this keeps that apart from a stored JSON null,
// which stays a present value.
std::optional<QJsonValue> present(const QJsonValue& value) {
    if (value.isUndefined())
        return std::nullopt;
    return value;
}

// The current time in the settings store's date form, used as a side's last-change date.
QJsonValue currentDate() {
    return SettingsStore::fromDate(Clock::current().now());
}

} // namespace

// Creation and state.

CloudDefaultsSync::CloudDefaultsSync(Sides sides)
    : m_cloud(sides.cloud ? std::move(sides.cloud) : CloudKeyValueStore::defaultStore())
    , m_notificationCenter(sides.notificationCenter ? std::move(sides.notificationCenter)
                                                    : defaultNotificationCenter())
    , m_queue(QStringLiteral("com.nimbra.queue"))
    , m_userDefaults(sides.userDefaults ? std::move(sides.userDefaults) : SettingsStore::standard()) {}

// The constructor is private because observeLocked relies on weak_from_this, which needs the
// instance to be owned by a shared_ptr from the start.
std::shared_ptr<CloudDefaultsSync> CloudDefaultsSync::create(Sides sides) {
    std::shared_ptr<CloudDefaultsSync> sync(new CloudDefaultsSync(std::move(sides)));
    std::weak_ptr<CloudDefaultsSync> weak = sync;
    // The callback holds only a weak pointer, so the subscription does not keep the instance
    // alive, and reports arriving after destruction are dropped.
    sync->m_cloudSubscription =
        sync->m_cloud->didChangeExternally().connect([weak](const CloudStoreNotification& notification) {
            if (auto self = weak.lock())
                self->keysDidChangeOnCloud(notification);
        });
    sync->m_cloud->synchronize();
    return sync;
}

// Running on the queue serializes teardown with queued sync work.
CloudDefaultsSync::~CloudDefaultsSync() {
    // On the queue's own thread (the last owner let go in queued work) this runs at once.
    m_queue.sync([this] {
        std::map<QString, Subscription> observations;
        {
            std::lock_guard lock(m_mutex);
            // The observations leave the members under the lock and are destroyed with this local
            // map, after the lock is released.
            observations = std::move(m_observations);
            m_observations.clear();
            m_registeredObservationKeys.clear();
        }
    });
}

namespace {
const Shared<CloudDefaultsSync>& sharedSync() {
    // The instance is made lazily by create() with default sides on the first shared() call.
    static const Shared<CloudDefaultsSync> owner([] { return CloudDefaultsSync::create(); });
    return owner;
}
} // namespace

std::shared_ptr<CloudDefaultsSync> CloudDefaultsSync::shared() {
    return sharedSync().pointer();
}

void CloudDefaultsSync::setShared(std::shared_ptr<CloudDefaultsSync> instance) {
    sharedSync().replace(std::move(instance));
}

bool CloudDefaultsSync::debugEnabled() {
    return debugFlag.load();
}

void CloudDefaultsSync::setDebugEnabled(bool enabled) {
    debugFlag.store(enabled);
}

bool CloudDefaultsSync::syncUbiquitousKeyValueStoreOnChange() {
    return synchronizeOnChange.load();
}

void CloudDefaultsSync::setSyncUbiquitousKeyValueStoreOnChange(bool enabled) {
    synchronizeOnChange.store(enabled);
}

const QString& CloudDefaultsSync::keysDidChangeOnCloudNotification() {
    static const QString name = QStringLiteral("NimbraKeysDidChangeOnCloudNotification");
    return name;
}

std::shared_ptr<const Signal<>> CloudDefaultsSync::defaultNotificationCenter() {
    static const auto center = std::make_shared<const Signal<>>();
    return center;
}

void CloudDefaultsSync::setDebugWriter(std::function<void(const QString&)> writer) {
    std::lock_guard lock(debugWriterMutex());
    debugWriter() = std::move(writer);
}

QStringList CloudDefaultsSync::monitoredKeys() const {
    std::lock_guard lock(m_mutex);
    return m_monitoredKeys;
}

QStringList CloudDefaultsSync::registeredObservationKeys() const {
    std::lock_guard lock(m_mutex);
    return m_registeredObservationKeys;
}

std::shared_ptr<SettingsStore> CloudDefaultsSync::userDefaults() const {
    std::lock_guard lock(m_mutex);
    return m_userDefaults;
}

std::optional<QJsonValue> CloudDefaultsSync::localValue(const QString& key) const {
    return present(userDefaults()->value(key));
}

std::optional<QJsonValue> CloudDefaultsSync::cloudValue(const QString& key) const {
    return present(m_cloud->value(key));
}

// Milliseconds become fractional seconds, so 1500 ms since the epoch gives 1.5.
std::optional<double> CloudDefaultsSync::timestampSeconds(const std::optional<QJsonValue>& entry) {
    if (!entry)
        return std::nullopt;
    const auto date = SettingsStore::toDate(*entry);
    if (!date)
        return std::nullopt;
    return static_cast<double>(date->toMSecsSinceEpoch()) / 1000.0;
}

void CloudDefaultsSync::writeLocalTimestamp() {
    userDefaults()->set(QString::fromLatin1(NimbraSyncKey), currentDate());
}

// Class-level operations.

void CloudDefaultsSync::sync(const QStringList& keys) {
    // An empty list selects the whole-store sync, not a sync of no keys.
    if (keys.isEmpty())
        shared()->syncAll();
    else
        shared()->syncKeys(keys);
}

void CloudDefaultsSync::syncWithKeys(const QStringList& keys) {
    shared()->syncKeys(keys);
}

void CloudDefaultsSync::syncWithKeys(const QStringList& keys, std::shared_ptr<SettingsStore> userDefaults) {
    shared()->syncKeys(keys, std::move(userDefaults));
}

namespace {
QStringList namesOf(const std::vector<SettingsKeyName>& keys) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(keys.size()));
    for (const auto& key : keys)
        names.append(key.name);
    return names;
}
} // namespace

void CloudDefaultsSync::pushKeysToCloud(const std::vector<SettingsKeyName>& keys) {
    shared()->pushKeys(namesOf(keys));
}

void CloudDefaultsSync::pullKeysFromCloud(const std::vector<SettingsKeyName>& keys) {
    shared()->pullKeys(namesOf(keys));
}

void CloudDefaultsSync::pushKeysToCloud(const QStringList& keys) {
    shared()->pushKeys(keys);
}

void CloudDefaultsSync::pullKeysFromCloud(const QStringList& keys) {
    shared()->pullKeys(keys);
}

void CloudDefaultsSync::printStatus(const QString& status) {
    writeDebugLine(status);
}

void CloudDefaultsSync::printObservationStatus(const QString& key, bool subscribed) {
    if (subscribed)
        writeDebugLine(QStringLiteral("Subscribed '%1' for observation.").arg(key));
    else
        writeDebugLine(QStringLiteral("Unsubscribed '%1' from observation.").arg(key));
}

void CloudDefaultsSync::postNotificationAfterSyncFromCloud() {
    shared()->postNotification();
}

void CloudDefaultsSync::addKeysToBeMonitored(const QStringList& keys) {
    shared()->addMonitoredKeys(keys);
}

void CloudDefaultsSync::removeKeysFromBeingMonitored(const QStringList& keys) {
    shared()->removeMonitoredKeys(keys);
}

void CloudDefaultsSync::removeKeysFromBeingMonitored(const std::vector<SettingsKeyName>& keys) {
    shared()->removeMonitoredKeys(namesOf(keys));
}

void CloudDefaultsSync::setUp(const std::vector<SettingsKeyName>& keys,
                              std::shared_ptr<SettingsStore> userDefaults) {
    shared()->setUpKeys(namesOf(keys), std::move(userDefaults));
}

// Syncs.

void CloudDefaultsSync::syncAll() {
    runSync(nullptr);
}

void CloudDefaultsSync::syncKeys(const QStringList& keys) {
    runSync(&keys);
}

void CloudDefaultsSync::syncKeys(const QStringList& keys, std::shared_ptr<SettingsStore> userDefaults) {
    setUserDefaults(std::move(userDefaults));
    runSync(&keys);
}

// A null list means the whole store; otherwise the list decides which keys are pushed or pulled.
void CloudDefaultsSync::runSync(const QStringList* keys) {
    // The decision reads the two whole-store dates on the caller's thread, also for a keyed sync.
    const DataStore side = dataStoreWithLatestData();
    const QString& direction = side == DataStore::remote ? fromCloud() : toCloud();
    printStatus(QStringLiteral("Started synchronization ") + direction);
    // Captures by reference, which holds because sync() returns only after the work has finished.
    m_queue.sync([&] {
        if (!keys) {
            if (side == DataStore::remote)
                syncFromCloud();
            else
                syncToCloud(std::nullopt, std::nullopt);
        } else if (side == DataStore::remote) {
            pullKeys(*keys);
        } else {
            pushKeys(*keys);
        }
    });
    printStatus(QStringLiteral("Finished synchronization ") + direction);
}

// Ties go to the remote side: with both dates at 100.0 the result is remote. With no cloud date
// the result is local, even when the local date is missing too.
CloudDefaultsSync::DataStore CloudDefaultsSync::dataStoreWithLatestData() const {
    const auto remote = timestampSeconds(cloudValue(QString::fromLatin1(NimbraSyncKey)));
    const auto local = timestampSeconds(localValue(QString::fromLatin1(NimbraSyncKey)));
    if (!remote)
        return DataStore::local;
    if (!local)
        return DataStore::remote;
    return *local > *remote ? DataStore::local : DataStore::remote;
}

// Each key's value is read at the moment it is pushed, not collected up front.
void CloudDefaultsSync::pushKeys(const QStringList& keys) {
    for (const QString& key : keys)
        syncToCloud(key, localValue(key));
}

void CloudDefaultsSync::pullKeys(const QStringList& keys) {
    for (const QString& key : keys)
        syncKeyFromCloud(key, cloudValue(key));
}

void CloudDefaultsSync::syncToCloud(const std::optional<QString>& key,
                                    const std::optional<QJsonValue>& value) {
    // A keyed push advances only the cloud's date, so afterwards dataStoreWithLatestData returns
    // remote unless the local date is later.
    m_cloud->set(QString::fromLatin1(NimbraSyncKey), currentDate());
    if (key) {
        unregisterObserver(*key);
        // A missing local value removes the key from the cloud rather than writing a null.
        if (value)
            m_cloud->set(*key, *value);
        else
            m_cloud->remove(*key);
        writeKeyLine(*key, value, toCloud());
        // With the switch on, the cloud store synchronizes once per key, so a whole-store push of
        // n entries triggers n synchronizations.
        if (syncUbiquitousKeyValueStoreOnChange())
            m_cloud->synchronize();
        registerObserver(*key);
        return;
    }
    // Every local entry, the local date included: the cloud's date then ends equal to the local one.
    const QJsonObject local = userDefaults()->dictionaryRepresentation();
    for (auto it = local.begin(); it != local.end(); ++it) {
        unregisterObserver(it.key());
        m_cloud->set(it.key(), it.value());
        writeKeyLine(it.key(), it.value(), toCloud());
        if (syncUbiquitousKeyValueStoreOnChange())
            m_cloud->synchronize();
        registerObserver(it.key());
    }
}

void CloudDefaultsSync::syncFromCloud() {
    const auto store = userDefaults();
    // The stamp comes first, and a cloud entry for NimbraSyncKey in the loop then overwrites it.
    store->set(QString::fromLatin1(NimbraSyncKey), currentDate());
    // Every cloud entry, the cloud's date included: the local date then ends equal to the cloud's.
    const QJsonObject cloud = m_cloud->dictionaryRepresentation();
    for (auto it = cloud.begin(); it != cloud.end(); ++it) {
        unregisterObserver(it.key());
        store->set(it.key(), it.value());
        writeKeyLine(it.key(), it.value(), fromCloud());
        registerObserver(it.key());
    }
}

void CloudDefaultsSync::syncKeyFromCloud(const QString& key, const std::optional<QJsonValue>& value) {
    const auto store = userDefaults();
    // The local date is stamped on every pull, even when the key turns out unchanged.
    store->set(QString::fromLatin1(NimbraSyncKey), currentDate());
    const auto current = present(store->value(key));
    // Both absent, or both present and equal, count as no change: nothing is written and no
    // notification goes out.
    if (!current && !value)
        return;
    if (current && value && *current == *value)
        return;
    unregisterObserver(key);
    if (value)
        store->set(key, *value);
    else
        store->remove(key);
    writeKeyLine(key, value, fromCloud());
    // One notification per changed key, sent while the key is still unregistered; with the default
    // centre the observers run on this thread.
    postNotification();
    registerObserver(key);
}

void CloudDefaultsSync::postNotification() {
    m_notificationCenter->send();
}

void CloudDefaultsSync::willEnterForeground() {
    m_cloud->synchronize();
}

// Observation bookkeeping.

void CloudDefaultsSync::registerObserver(const QString& key) {
    // The date key is never observed, so stamping it never counts as a settings change.
    if (key == QLatin1String(NimbraSyncKey))
        return;
    {
        std::lock_guard lock(m_mutex);
        // A key already registered keeps its existing observation, but the status line is still
        // printed.
        if (!m_registeredObservationKeys.contains(key)) {
            m_observations[key] = observeLocked(key);
            m_registeredObservationKeys.append(key);
        }
    }
    printObservationStatus(key, true);
}

void CloudDefaultsSync::unregisterObserver(const QString& key) {
    if (key == QLatin1String(NimbraSyncKey))
        return;
    // The subscription is taken out under the lock and cancelled after it is released. For a key
    // that was not registered it stays default-constructed, and the status line still prints.
    Subscription observation;
    {
        std::lock_guard lock(m_mutex);
        if (m_registeredObservationKeys.removeOne(key)) {
            if (auto found = m_observations.find(key); found != m_observations.end()) {
                observation = std::move(found->second);
                m_observations.erase(found);
            }
        }
    }
    observation.cancel();
    printObservationStatus(key, false);
}

void CloudDefaultsSync::setUserDefaults(std::shared_ptr<SettingsStore> userDefaults) {
    // A null store is ignored, and handing in the current store changes nothing.
    if (!userDefaults)
        return;
    std::map<QString, Subscription> former;
    {
        std::lock_guard lock(m_mutex);
        if (userDefaults == m_userDefaults)
            return;
        m_userDefaults = std::move(userDefaults);
        // The observations move with the local side, so that every registered key stays observed and no
        // observation is left on a store that no longer is the local side.
        former = std::move(m_observations);
        m_observations.clear();
        // Each registered key gets a fresh observation on the new store. The former ones are
        // destroyed when this function returns, outside the lock.
        for (const QString& key : m_registeredObservationKeys)
            m_observations[key] = observeLocked(key);
    }
}

Subscription CloudDefaultsSync::observeLocked(const QString& key) {
    // Both captures are weak, so an observation keeps neither the sync nor the store alive. The
    // callback passes along the store it was made on, which is null once that store is gone.
    std::weak_ptr<CloudDefaultsSync> weak = weak_from_this();
    std::weak_ptr<SettingsStore> observed = m_userDefaults;
    return m_userDefaults->observe(key, [weak, observed, key](const SettingsChange&) {
        if (auto self = weak.lock())
            self->observeValue(key, observed.lock());
    });
}

} // namespace forgekit
