#pragma once

#include "Forgekit/Util/Observable.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace forgekit {

namespace detail {
struct CloudKeyValueStoreState;
} // namespace detail

/// A notification of the cloud key-value store: its name and the information it carries.
struct CloudStoreNotification {
    QString name;
    std::optional<QVariantMap> userInfo;
};

/// The key-value store that follows the user across machines: one JSON object in one file of a sync folder
/// that any file-sync tool can carry. Every machine (or every store object on the same folder) reads and
/// writes the same file.
///
/// - Values are JSON values; dates and data use the settings store's tagged forms
///   (`SettingsStore::fromDate`, `SettingsStore::fromData`), so every kind of setting round-trips unchanged.
/// - `set` and `remove` change the store at once; the file is written by `synchronize` (and, without one, a
///   second after the first unwritten change). A write takes the changes made elsewhere first, under a lock
///   on the folder, and replaces the file atomically: writers on one machine never undo each other.
/// - Reads always see the file's latest version: a file replaced since the last look is read again first.
/// - The folder is watched: when the file was changed elsewhere, `didChangeExternally` reports on a later
///   turn of the main loop the keys whose value changed, and only those. Our own writes report nothing.
/// - A file that cannot be used (not JSON, not an object, truncated, too large, not a regular file, still
///   changing after several reads) changes nothing: the last good values stay, one fault entry is logged per
///   distinct problem, and before the next write the file is copied to "<file>.bad-<timestamp>". A file that
///   changed while being read is read again.
/// - Thread-safe.
class CloudKeyValueStore : public std::enable_shared_from_this<CloudKeyValueStore> {
public:
    /// The name of the notification that reports changes made elsewhere.
    static constexpr const char* didChangeExternallyNotification =
        "CloudKeyValueStoreDidChangeExternallyNotification";
    /// The notification's entry holding the changed keys (a QStringList).
    static constexpr const char* changedKeysKey = "CloudKeyValueStoreChangedKeysKey";
    /// The notification's entry holding the reason of the change (an int, always `serverChange`).
    static constexpr const char* changeReasonKey = "CloudKeyValueStoreChangeReasonKey";
    static constexpr int serverChange = 0;

    /// The environment variable that names the sync folder; it wins over the setting. The program's
    /// "<PREFIX>_CLOUD_DIR" (DAWNBOX_CLOUD_DIR for Dawnbox; see `AppIdentity`).
    static QByteArray folderEnvironmentVariable();
    /// The setting (in the standard settings store) that names the sync folder.
    static constexpr const char* folderSettingKey = "cloudSyncFolder";
    /// Files larger than this are refused.
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

    /// `$XDG_DATA_HOME` (default `~/.local/share`), the program's bundle identifier (its name when it has
    /// none), "cloud".
    static QString defaultFolder();
    /// The folder named by the environment variable, else by the setting, else the default. A name that is
    /// not an absolute path ("~/" counts as one) is ignored.
    static QString configuredFolder();
    /// The process-wide store, created over `configuredFolder()` on first use (a `Shared`: again after
    /// `resetSharedInstances()`).
    static std::shared_ptr<CloudKeyValueStore> defaultStore();
    /// Replaces the process-wide store; with nullptr the next `defaultStore()` creates a fresh one.
    static void setDefaultStore(std::shared_ptr<CloudKeyValueStore> store);

    /// A store over the file in `folder` (created if missing), read at once and watched from the main loop.
    static std::shared_ptr<CloudKeyValueStore> create(const QString& folder);
    ~CloudKeyValueStore();
    CloudKeyValueStore(const CloudKeyValueStore&) = delete;
    CloudKeyValueStore& operator=(const CloudKeyValueStore&) = delete;

    QString folder() const;
    /// The store's file: the folder, the program's bundle identifier (or name), ".json".
    QString filePath() const;

    /// The value under `key`; undefined when there is none.
    QJsonValue value(const QString& key) const;
    QJsonObject dictionaryRepresentation() const;
    /// Stores `value` under `key`; an undefined value removes the key.
    void set(const QString& key, const QJsonValue& value);
    void remove(const QString& key);

    /// Takes the changes made elsewhere and writes the changes made here. False when the file could not be
    /// written (the changes stay and are written by the next call).
    bool synchronize();

    /// Reports changes made elsewhere, on the main thread.
    const Signal<CloudStoreNotification>& didChangeExternally() const;

    /// Called after each read of the file, before it is checked for a change made during the read.
    static void setReadHookForTesting(std::function<void()> hook);

private:
    explicit CloudKeyValueStore(const QString& folder);
    void startWatching();
    /// Reads the file again and reports what changed.
    void refresh() const;
    /// `refresh` when the file is not the one last read or written.
    void refreshIfChanged() const;
    void report(const QStringList& keys) const;
    void scheduleWrite();

    std::shared_ptr<detail::CloudKeyValueStoreState> d;
    Signal<CloudStoreNotification> m_didChangeExternally;
};

} // namespace forgekit
