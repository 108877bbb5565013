#include "Forgekit/cloudsync/CloudKeyValueStore.h"

#include "Forgekit/Extensions/FileCopying.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/StringConversions.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FileSystem.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/Util/Shared.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace forgekit {

namespace detail {

struct CloudKeyValueStoreState {
    QString folder;
    QString path;

    mutable std::mutex mutex;
    // What the file held when last read or written with success.
    QJsonObject base;
    // Changes made here and not yet written; none removes the key.
    std::map<QString, std::optional<QJsonValue>> pending;
    // `base` with `pending` over it: what the store reads.
    QJsonObject values;
    // The file's bytes when last seen, good or bad, so that an unchanged file is not parsed again.
    std::optional<QByteArray> lastBytes;
    bool lastMissing = true;
    // The file as it was at the last read or write (none: missing), so that reads notice a newer file.
    std::optional<FileStamp> lastStamp;
    QString reportedProblem;
    bool keepFileBeforeWrite = false;
    bool writeScheduled = false;

    // The key of the folder watch; it outlives the store until the watch is stopped on the main loop.
    std::shared_ptr<int> watchToken = std::make_shared<int>(0);
};

} // namespace detail

namespace {

// A file that passes the size limit is still kept aside before it is written over; past this much it is
// left alone instead, and not written over.
constexpr qint64 keptCopyMaxBytes = 64 * CloudKeyValueStore::maxFileBytes;

using State = detail::CloudKeyValueStoreState;

// Changes made without a synchronize are written this long after the first of them.
constexpr int kDeferredWriteMs = 1000;
// The watch gathers the several events of one replacement.
constexpr double kWatchLatencySeconds = 0.2;
// A file that still changes after this many reads waits for the next change.
constexpr int kReadAttempts = 5;

std::mutex& readHookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& readHook() {
    static std::function<void()> hook;
    return hook;
}

QString programFolderName() {
    const AppIdentity& identity = AppIdentity::main();
    return identity.bundleIdentifier.isEmpty() ? identity.name : identity.bundleIdentifier;
}

std::optional<QString> absoluteFolder(const QString& text) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const auto path = filePath(text);
    if (!path || !path->isAbsolute())
        return std::nullopt;
    return path->string();
}

QJsonObject overlay(const QJsonObject& base, const std::map<QString, std::optional<QJsonValue>>& pending) {
    QJsonObject result = base;
    for (const auto& [key, value] : pending) {
        if (value)
            result.insert(key, *value);
        else
            result.remove(key);
    }
    return result;
}

QStringList changedKeys(const QJsonObject& before, const QJsonObject& after) {
    QSet<QString> keys;
    for (auto it = before.begin(); it != before.end(); ++it)
        keys.insert(it.key());
    for (auto it = after.begin(); it != after.end(); ++it)
        keys.insert(it.key());
    QStringList changed;
    for (const QString& key : keys) {
        if (before.value(key) != after.value(key))
            changed.append(key);
    }
    changed.sort();
    return changed;
}

std::optional<FileStamp> stampOf(const QString& path) {
    return fileStampAt(FilePath(path));
}

struct FileRead {
    std::optional<FileStamp> stamp;
    bool missing = false;
    std::optional<QByteArray> bytes; // none when the file could not be read
    std::optional<QJsonObject> object;
    QString problem;
    bool regularFile = false;
};

FileRead readFile(const QString& path) {
    FileRead read;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const auto before = stampOf(path);
        if (!before) {
            const int error = errno;
            if (error == ENOENT) {
                read.missing = true;
                read.object = QJsonObject();
                return read;
            }
            read.problem = QStringLiteral("cannot be examined: ") + strerrorText(error);
            return read;
        }
        read.stamp = before;
        RegularFileRead file = readRegularFileChecked(FilePath(path), CloudKeyValueStore::maxFileBytes);
        read.regularFile = file.outcome != RegularFileRead::Outcome::notRegular;
        if (file.outcome == RegularFileRead::Outcome::notRegular ||
            file.outcome == RegularFileRead::Outcome::tooLarge) {
            read.problem = file.problem;
            return read;
        }
        {
            std::lock_guard lock(readHookMutex());
            if (readHook())
                readHook()();
        }
        if (stampOf(path) != before)
            continue;
        if (!file.bytes) {
            read.problem = file.problem;
            return read;
        }
        read.bytes = std::move(file.bytes);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*read.bytes, &error);
        if (error.error != QJsonParseError::NoError)
            read.problem =
                QStringLiteral("not JSON (%1 at offset %2)").arg(error.errorString()).arg(error.offset);
        else if (!document.isObject())
            read.problem = QStringLiteral("the top level is not an object");
        else
            read.object = document.object();
        return read;
    }
    read.problem = QStringLiteral("kept changing while being read");
    read.stamp.reset(); // read again at the next chance
    return read;
}

// Takes what the file holds as the base when it can be used, and returns the keys whose value (as the store
// reads it) changed. Call with the lock held.
QStringList adoptLocked(State& s, const FileRead& read) {
    s.lastStamp = read.stamp;
    if (read.missing == s.lastMissing && read.bytes == s.lastBytes && read.object) {
        // The file holds again what was last taken from it: nothing changed, and any trouble is over.
        s.reportedProblem.clear();
        s.keepFileBeforeWrite = false;
        return {};
    }
    if (!read.object) {
        const QString problem =
            read.problem + QStringLiteral(" [") +
            (read.bytes ? QString::fromLatin1(
                              QCryptographicHash::hash(*read.bytes, QCryptographicHash::Sha1).toHex())
                        : QString()) +
            QLatin1Char(']');
        if (problem != s.reportedProblem) {
            s.reportedProblem = problem;
            AppLogger::fault(
                QStringLiteral("Cloud store file cannot be used, keeping the values read before:"),
                s.path + QStringLiteral(": ") + read.problem +
                    (read.regularFile ? QString()
                                      : QStringLiteral("; it is left as it is, and the store's changes are "
                                                       "not written while it is there")));
        }
        // Whatever the file holds stays readable for the user: it is copied aside before we write over it.
        if (read.regularFile)
            s.keepFileBeforeWrite = true;
        return {};
    }
    s.reportedProblem.clear();
    s.keepFileBeforeWrite = false;
    s.lastMissing = read.missing;
    s.lastBytes = read.bytes;
    s.base = *read.object;
    const QJsonObject before = std::exchange(s.values, overlay(s.base, s.pending));
    return changedKeys(before, s.values);
}

// Writes `base` with the pending changes over it. Call with the lock held.
bool writeLocked(State& s) {
    const QJsonObject next = overlay(s.base, s.pending);
    const QByteArray bytes = QJsonDocument(next).toJson(QJsonDocument::Indented);
    if (bytes.size() > CloudKeyValueStore::maxFileBytes) {
        AppLogger::fault(QStringLiteral("Cloud store not written: its values pass the size limit:"),
                         s.path + QStringLiteral(": ") + QString::number(bytes.size()) +
                             QStringLiteral(" bytes"));
        return false;
    }
    // Only a regular file (through any links) or nothing is ever replaced: a FIFO, a device, a folder, or
    // whatever cannot be examined stays as it is. The read said so once.
    struct stat info {};
    if (::stat(QFile::encodeName(s.path).constData(), &info) == 0 ? !S_ISREG(info.st_mode) : errno != ENOENT)
        return false;
    if (s.keepFileBeforeWrite && S_ISREG(info.st_mode)) {
        // A file too large to use is kept aside too.
        FilePath copy;
        if (const auto problem = keepCopyOfFile(FilePath(s.path), keptCopyMaxBytes, &copy)) {
            AppLogger::fault(QStringLiteral("Cloud store file cannot be kept aside, not writing over it:"),
                             *problem);
            return false;
        }
        AppLogger::error(
            QStringLiteral("Cloud store file kept aside: what it held is in ") + copy.string() +
                QStringLiteral(", and the file now holds the values read before it and the changes "
                               "made here"),
            s.path);
    }
    if (const auto error = writeFileAtomically(FilePath(s.path), bytes)) {
        AppLogger::fault(QStringLiteral("Cloud store file cannot be written:"),
                         QString::fromUtf8(error->what()));
        return false;
    }
    s.keepFileBeforeWrite = false;
    s.reportedProblem.clear();
    s.base = next;
    s.pending.clear();
    s.values = next;
    s.lastBytes = bytes;
    s.lastMissing = false;
    s.lastStamp = stampOf(s.path);
    return true;
}

// Holds an exclusive lock on the folder: the writers of one machine read, merge and write one at a time.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!m_fd.isValid())
            return;
        while (::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    UniqueFd m_fd;
};

} // namespace

QString CloudKeyValueStore::defaultFolder() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = FilePath::home().string() + QStringLiteral("/.local/share");
    return dataHome + QLatin1Char('/') + programFolderName() + QStringLiteral("/cloud");
}

QByteArray CloudKeyValueStore::folderEnvironmentVariable() {
    return AppIdentity::main().environmentVariable("CLOUD_DIR");
}

QString CloudKeyValueStore::configuredFolder() {
    if (auto folder = absoluteFolder(qEnvironmentVariable(folderEnvironmentVariable())))
        return *folder;
    const QJsonValue setting = SettingsStore::standard()->value(QString::fromLatin1(folderSettingKey));
    if (setting.isString()) {
        if (auto folder = absoluteFolder(setting.toString()))
            return *folder;
    }
    return defaultFolder();
}

namespace {
const Shared<CloudKeyValueStore>& defaultStoreOwner() {
    static const Shared<CloudKeyValueStore> owner(
        [] { return CloudKeyValueStore::create(CloudKeyValueStore::configuredFolder()); });
    return owner;
}
} // namespace

std::shared_ptr<CloudKeyValueStore> CloudKeyValueStore::defaultStore() {
    return defaultStoreOwner().pointer();
}

void CloudKeyValueStore::setDefaultStore(std::shared_ptr<CloudKeyValueStore> store) {
    defaultStoreOwner().replace(std::move(store));
}

void CloudKeyValueStore::setReadHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(readHookMutex());
    readHook() = std::move(hook);
}

CloudKeyValueStore::CloudKeyValueStore(const QString& folder)
    : d(std::make_shared<State>()) {
    d->folder = QDir::cleanPath(QDir(folder).absolutePath());
    d->path = d->folder + QLatin1Char('/') + programFolderName() + QStringLiteral(".json");
}

std::shared_ptr<CloudKeyValueStore> CloudKeyValueStore::create(const QString& folder) {
    std::shared_ptr<CloudKeyValueStore> store(new CloudKeyValueStore(folder));
    if (!QDir().mkpath(store->d->folder))
        AppLogger::fault(QStringLiteral("Cloud store folder cannot be created:"), store->d->folder);
    {
        std::lock_guard lock(store->d->mutex);
        adoptLocked(*store->d, readFile(store->d->path));
    }
    store->startWatching();
    return store;
}

CloudKeyValueStore::~CloudKeyValueStore() {
    bool unwritten;
    {
        std::lock_guard lock(d->mutex);
        unwritten = !d->pending.empty();
    }
    if (unwritten) {
        FolderLock folderLock(d->folder);
        std::lock_guard lock(d->mutex);
        adoptLocked(*d, readFile(d->path));
        writeLocked(*d);
    }
    auto token = d->watchToken;
    auto stop = [token] {
        FolderWatcher::stop(token.get());
    };
    if (isMainThread())
        stop();
    else
        runOnMainActor(stop);
}

void CloudKeyValueStore::startWatching() {
    std::weak_ptr<CloudKeyValueStore> weak = weak_from_this();
    const auto token = d->watchToken;
    const FilePath folder(d->folder);
    const std::string file = FilePath(d->path).native();
    auto watch = [weak, token, folder, file] {
        if (weak.expired())
            return;
        try {
            FolderWatcher::watch(
                {folder}, token.get(), FolderWatcher::sinceNow, FolderWatcher::createFlagFileEvents,
                [weak, file, folderPath = folder.native()](const FolderEvent& event) {
                    const auto& path = event.path.native();
                    const bool rescan = event.flags & FolderWatcher::eventFlagMustScanSubDirs;
                    if (path != file && path != folderPath && !rescan)
                        return;
                    if (auto store = weak.lock())
                        store->refresh();
                },
                kWatchLatencySeconds);
        } catch (const PlatformError& error) {
            AppLogger::fault(QStringLiteral("Cloud store folder cannot be watched, changes made elsewhere "
                                            "arrive with the next synchronize"),
                             describe(error));
        }
    };
    if (isMainThread())
        watch();
    else
        runOnMainActor(watch);
}

QString CloudKeyValueStore::folder() const {
    return d->folder;
}

QString CloudKeyValueStore::filePath() const {
    return d->path;
}

QJsonValue CloudKeyValueStore::value(const QString& key) const {
    refreshIfChanged();
    std::lock_guard lock(d->mutex);
    return d->values.value(key);
}

QJsonObject CloudKeyValueStore::dictionaryRepresentation() const {
    refreshIfChanged();
    std::lock_guard lock(d->mutex);
    return d->values;
}

void CloudKeyValueStore::set(const QString& key, const QJsonValue& value) {
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    {
        std::lock_guard lock(d->mutex);
        d->pending[key] = value;
        d->values.insert(key, value);
    }
    scheduleWrite();
}

void CloudKeyValueStore::remove(const QString& key) {
    {
        std::lock_guard lock(d->mutex);
        d->pending[key] = std::nullopt;
        d->values.remove(key);
    }
    scheduleWrite();
}

bool CloudKeyValueStore::synchronize() {
    QStringList changed;
    bool written = true;
    {
        FolderLock folderLock(d->folder);
        std::lock_guard lock(d->mutex);
        changed = adoptLocked(*d, readFile(d->path));
        if (!d->pending.empty())
            written = writeLocked(*d);
    }
    report(changed);
    return written;
}

const Signal<CloudStoreNotification>& CloudKeyValueStore::didChangeExternally() const {
    return m_didChangeExternally;
}

void CloudKeyValueStore::refresh() const {
    QStringList changed;
    {
        std::lock_guard lock(d->mutex);
        changed = adoptLocked(*d, readFile(d->path));
    }
    report(changed);
}

void CloudKeyValueStore::refreshIfChanged() const {
    QStringList changed;
    {
        std::lock_guard lock(d->mutex);
        if (stampOf(d->path) == d->lastStamp)
            return;
        changed = adoptLocked(*d, readFile(d->path));
    }
    report(changed);
}

void CloudKeyValueStore::report(const QStringList& keys) const {
    if (keys.isEmpty())
        return;
    CloudStoreNotification notification{
        QString::fromLatin1(didChangeExternallyNotification),
        QVariantMap{{QString::fromLatin1(changedKeysKey), keys},
                    {QString::fromLatin1(changeReasonKey), serverChange}},
    };
    // Always on a later turn of the main loop, also from the main thread: the report must not reach its
    // observers in the middle of a read that found the change.
    std::weak_ptr<const CloudKeyValueStore> weak = weak_from_this();
    runOnMainActor([weak, notification] {
        if (auto store = weak.lock())
            store->m_didChangeExternally.send(notification);
    });
}

void CloudKeyValueStore::scheduleWrite() {
    {
        std::lock_guard lock(d->mutex);
        if (d->writeScheduled)
            return;
        d->writeScheduled = true;
    }
    std::weak_ptr<CloudKeyValueStore> weak = weak_from_this();
    runOnMainAfterMs(kDeferredWriteMs, [weak] {
        auto store = weak.lock();
        if (!store)
            return;
        bool unwritten;
        {
            std::lock_guard lock(store->d->mutex);
            store->d->writeScheduled = false;
            unwritten = !store->d->pending.empty();
        }
        if (unwritten)
            store->synchronize();
    });
}

} // namespace forgekit
