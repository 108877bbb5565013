#include "Forgekit/Util/SettingsStore.h"

#include "Forgekit/Extensions/FileCopying.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/ContextDelivery.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FileSystem.h"
#include "Forgekit/Util/Shared.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace forgekit {

namespace detail {

// What stands at a path, as far as telling one file from another goes: none when nothing is there, an empty
// stamp for something that cannot be looked at.
using PathStamp = std::optional<FileStamp>;

struct UnsavedChange {
    std::uint64_t number = 0;
    // What the file was when the change was made: a file that is still that one was written before it.
    PathStamp fileThen;
};

struct SettingsStoreState {
    QString path;
    QString folder;
    std::uint64_t serial = 0;

    mutable std::mutex mutex;
    QJsonObject values;
    QJsonObject defaults;
    // What the file held when last read or written, so that our own writes and unchanged files are skipped.
    bool fileExisted = false;
    // False while something stands at the path that is not a regular file within the size bound, or cannot
    // be read: it is left as it is, and nothing is written over it.
    bool fileUsable = true;
    QByteArray fileBytes;
    // Set when the file (or a value in it) could not be read: the file is copied aside before the next write.
    bool keepFileBeforeWrite = false;
    QSet<QString> reportedKeys;
    // A number per key that changes whenever the value a read of the key gives may have changed (see
    // `SettingsStore::value`); keys never changed have none (0). Taken from `lastGeneration`.
    QHash<QString, std::uint64_t> generations;
    std::uint64_t lastGeneration = 0;
    // The keys changed in memory since the file last took them, each with its latest change: a write takes
    // the changes up to the number it began with; of a change and one made to the file elsewhere, the later
    // one stays.
    std::map<QString, UnsavedChange> unsaved;
    std::uint64_t changes = 0;
    // A background write is scheduled and has not yet begun.
    bool writeScheduled = false;
    // What a write is putting into the file right now: the folder watch takes it for our own.
    std::optional<QByteArray> bytesBeingWritten;

    // Held for the whole of a file write, so that writes happen one at a time and a flush waits for one
    // that runs. Taken before `mutex`, never while holding it.
    std::mutex writeMutex;

    mutable std::mutex observersMutex;
    std::map<QString, std::shared_ptr<Subject<SettingsChange>>> observers;

    QPointer<QObject> watchContext;
};

} // namespace detail

namespace {

using State = detail::SettingsStoreState;

// The folder watch coalesces the several events of one replacement (and a slow writer's partial writes).
constexpr int kOutsideChangeDelayMs = 50;

// Every store alive, for `flushAll`.
std::mutex& storesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::weak_ptr<State>>& stores() {
    static std::vector<std::weak_ptr<State>> all;
    return all;
}

thread_local int suppressedPropagation = 0;

std::atomic<std::uint64_t> nextSerial{1};

std::mutex& standardMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SettingsStore>& standardStore() {
    static std::shared_ptr<SettingsStore> store;
    return store;
}

// Notes that the value of `key` may read differently from now on. Call with the lock held.
void bumpGenerationLocked(State& s, const QString& key) {
    s.generations.insert(key, ++s.lastGeneration);
}

QJsonValue effectiveValue(const QJsonObject& values, const QJsonObject& defaults, const QString& key) {
    const QJsonValue stored = values.value(key);
    return stored.isUndefined() ? defaults.value(key) : stored;
}

using detail::PathStamp;

PathStamp stampOf(const QString& path) {
    if (auto stamp = fileStampAt(FilePath(path)))
        return stamp;
    if (errno == ENOENT || errno == ENOTDIR)
        return std::nullopt;
    return FileStamp{};
}

struct FileContents {
    bool exists = false;
    bool usable = true;
    // What stood at the path once it was read.
    PathStamp stamp;
    QByteArray bytes;
    std::optional<QJsonObject> object; // none when the contents are not a JSON object
    QString problem;
};

// Why the settings must not come from the file just read at `path`: the settings decide what the program
// runs, so only a file of the user's own counts, through no link but one of the user's. None when it is the
// user's.
std::optional<QString> strangerProblem(const QString& path, const RegularFileRead& read) {
    const uid_t user = ::getuid();
    if (read.owner && *read.owner != user)
        return QStringLiteral("the file belongs to another user (uid %1)").arg(*read.owner);
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
        entry.st_uid != user)
        return QStringLiteral("it is a link made by another user (uid %1)").arg(entry.st_uid);
    return std::nullopt;
}

FileContents readFile(const QString& path) {
    FileContents contents;
    // Only a regular file of a sane size is read, never blocking: a FIFO at the path would stop the reading
    // thread (the main one) until someone writes to it, and a link to a device could be read without end.
    RegularFileRead read = readRegularFileChecked(FilePath(path), SettingsStore::maxFileBytes);
    contents.exists = read.outcome != RegularFileRead::Outcome::missing;
    // Taken after the read: should the file be replaced meanwhile, the stamp is of the newer file, and a
    // change made before that replacement yields to what the file holds.
    contents.stamp = stampOf(path);
    if (!contents.exists) {
        contents.object = QJsonObject();
        return contents;
    }
    if (!read.bytes) {
        contents.usable = false;
        contents.problem = read.problem;
        return contents;
    }
    if (auto problem = strangerProblem(path, read)) {
        contents.usable = false;
        contents.problem = std::move(*problem);
        return contents;
    }
    contents.bytes = std::move(*read.bytes);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(contents.bytes, &error);
    if (error.error != QJsonParseError::NoError)
        contents.problem = QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset);
    else if (!document.isObject())
        contents.problem = QStringLiteral("the top level is not an object");
    else
        contents.object = document.object();
    return contents;
}

// Takes the file's contents as the stored values when they differ from what was last seen, and returns the
// keys whose read value changed. Call with the lock held.
//
// Contents that cannot be read leave the values as they are: empty (all defaults) when the file is first
// read, the last good ones afterwards. A half-written or mistyped file must not reset every setting of a
// running program, nor make the next write drop the values it still knows. Something that cannot be read
// at all (not a regular file, too large, unreadable) is left alone: the values live in memory until a
// usable file or none takes its place.
std::vector<SettingsChange> adoptFileLocked(State& s, const FileContents& contents) {
    if (contents.exists == s.fileExisted && contents.usable == s.fileUsable && contents.bytes == s.fileBytes)
        return {};
    // What our own write is putting there is no change made elsewhere.
    if (contents.exists && contents.usable && s.bytesBeingWritten && contents.bytes == *s.bytesBeingWritten) {
        s.fileExisted = true;
        s.fileUsable = true;
        s.fileBytes = contents.bytes;
        return {};
    }
    s.fileExisted = contents.exists;
    s.fileUsable = contents.usable;
    const QByteArray previousBytes = std::exchange(s.fileBytes, contents.bytes);
    // A value reported as unreadable is reported again when the file has changed: its next read converts it
    // again.
    for (const QString& key : std::as_const(s.reportedKeys))
        bumpGenerationLocked(s, key);
    s.reportedKeys.clear();
    s.keepFileBeforeWrite = contents.usable && !contents.object;
    if (!contents.usable) {
        AppLogger::fault(
            QStringLiteral("Settings file cannot be read:"),
            s.path + QStringLiteral(": ") + contents.problem +
                QStringLiteral("; it is left as it is and no setting is saved while it is there"));
        return {};
    }
    if (!contents.object) {
        AppLogger::fault(QStringLiteral("Settings file cannot be read:"),
                         s.path + QStringLiteral(": ") + contents.problem);
        return {};
    }

    // Of a change not yet written and a change made to the same key in the file, the later one stays; keys
    // that the file's writer left alone keep our changes. The file's change is the later one when the file
    // is no longer the one that stood there when ours was made. Its time alone cannot tell: it comes from
    // the kernel's coarse clock, which lags ours by up to a tick, or from another machine's clock.
    QJsonObject adopted = *contents.object;
    if (!s.unsaved.empty()) {
        const QJsonObject known = QJsonDocument::fromJson(previousBytes).object();
        for (auto it = s.unsaved.begin(); it != s.unsaved.end();) {
            const QString& key = it->first;
            const bool changedThere = adopted.value(key) != known.value(key);
            if (changedThere && contents.stamp != it->second.fileThen) {
                it = s.unsaved.erase(it);
                continue;
            }
            const QJsonValue mine = s.values.value(key);
            if (mine.isUndefined())
                adopted.remove(key);
            else
                adopted.insert(key, mine);
            ++it;
        }
    }
    const QJsonObject before = std::exchange(s.values, std::move(adopted));

    QSet<QString> keys;
    for (auto it = before.begin(); it != before.end(); ++it)
        keys.insert(it.key());
    for (auto it = s.values.begin(); it != s.values.end(); ++it)
        keys.insert(it.key());
    std::vector<SettingsChange> changes;
    for (const QString& key : keys) {
        const QJsonValue oldValue = effectiveValue(before, s.defaults, key);
        const QJsonValue newValue = effectiveValue(s.values, s.defaults, key);
        if (oldValue != newValue) {
            bumpGenerationLocked(s, key);
            changes.push_back({key, newValue, oldValue});
        }
    }
    return changes;
}

std::vector<SettingsChange> refreshLocked(State& s) {
    return adoptFileLocked(s, readFile(s.path));
}

void notify(const State& s, const std::vector<SettingsChange>& changes) {
    for (const SettingsChange& change : changes) {
        std::shared_ptr<Subject<SettingsChange>> subject;
        {
            std::lock_guard lock(s.observersMutex);
            const auto it = s.observers.find(change.key);
            if (it != s.observers.end())
                subject = it->second;
        }
        if (subject)
            subject->send(change);
    }
}

void refreshAndNotify(State& s) {
    std::vector<SettingsChange> changes;
    {
        std::lock_guard lock(s.mutex);
        changes = refreshLocked(s);
    }
    notify(s, changes);
}

// Outside changes that a background write took in reach the observers on the main loop, where the folder
// watch would have told them; elsewhere (a flush, or no application) on the calling thread.
void notifyOutsideChanges(const std::shared_ptr<State>& state, std::vector<SettingsChange> changes,
                          bool onMainLoop) {
    if (changes.empty())
        return;
    QObject* context = state->watchContext.data();
    if (!onMainLoop || !context || QThread::currentThread() == context->thread()) {
        notify(*state, changes);
        return;
    }
    std::weak_ptr<State> weak = state;
    QMetaObject::invokeMethod(
        context,
        [weak, changes = std::move(changes)] {
            if (auto s = weak.lock())
                notify(*s, changes);
        },
        Qt::QueuedConnection);
}

enum class WriteKind {
    // The scheduled write, on a background thread.
    background,
    // A flush, on the caller's thread.
    now,
};

// Writes the changes not yet in the file. The file is read first: changes made there by another writer are
// taken in rather than undone (changes of ours not yet written stay). No lock is held while the file is
// written, so readers and writers of the values never wait for the disk. True when nothing waits to be
// written afterwards.
bool writeUnsaved(const std::shared_ptr<State>& state, WriteKind kind) {
    State& s = *state;
    std::lock_guard writeLock(s.writeMutex);
    std::vector<SettingsChange> outside;
    QByteArray bytes;
    std::uint64_t upTo = 0;
    bool keepCopy = false;
    {
        std::lock_guard lock(s.mutex);
        if (kind == WriteKind::background)
            s.writeScheduled = false;
        if (s.unsaved.empty())
            return true;
        // Read with the lock held, like the folder watch does, so that both judge the file the same way.
        outside = refreshLocked(s);
        if (s.fileExisted && !s.fileUsable) {
            // Said once, when it was read; the values wait in memory for a usable file or none.
            notifyOutsideChanges(state, std::move(outside), kind == WriteKind::background);
            return false;
        }
        bytes = QJsonDocument(s.values).toJson(QJsonDocument::Indented);
        upTo = s.changes;
        keepCopy = s.keepFileBeforeWrite;
        s.bytesBeingWritten = bytes;
    }
    notifyOutsideChanges(state, std::move(outside), kind == WriteKind::background);

    std::optional<QString> failure;
    bool copyKept = false;
    // A file we could not read back at the next start would cost every setting.
    if (bytes.size() > SettingsStore::maxFileBytes) {
        failure =
            s.path +
            QStringLiteral(": the settings pass the size limit of %1 bytes").arg(SettingsStore::maxFileBytes);
    } else {
        QDir().mkpath(s.folder);
        if (keepCopy && QFileInfo::exists(s.path)) {
            const auto problem = keepCopyOfFile(FilePath(s.path), SettingsStore::maxFileBytes);
            copyKept = !problem;
            if (!copyKept) {
                AppLogger::fault(QStringLiteral("Settings file cannot be kept aside, not writing over it:"),
                                 *problem);
                std::lock_guard lock(s.mutex);
                s.bytesBeingWritten.reset();
                return false;
            }
        }
        if (const auto error = writeFileAtomically(FilePath(s.path), bytes))
            failure = QString::fromUtf8(error->what());
    }

    std::lock_guard lock(s.mutex);
    s.bytesBeingWritten.reset();
    if (copyKept)
        s.keepFileBeforeWrite = false;
    if (failure) {
        // Kept in memory, and tried again with the next change or flush.
        AppLogger::fault(QStringLiteral("Settings file cannot be written"), *failure);
        return false;
    }
    s.fileExisted = true;
    s.fileUsable = true;
    s.fileBytes = bytes;
    std::erase_if(s.unsaved, [upTo](const auto& item) { return item.second.number <= upTo; });
    return s.unsaved.empty();
}

// Notes a change of `key` for the next write and schedules that write unless one is scheduled. Call with the
// lock held.
void markUnsavedLocked(const std::shared_ptr<State>& state, const QString& key) {
    State& s = *state;
    s.unsaved[key] = {++s.changes, stampOf(s.path)};
    if (std::exchange(s.writeScheduled, true))
        return;
    std::weak_ptr<State> weak = state;
    runInBackgroundAfterMs(SettingsStore::writeDelayMs, [weak] {
        if (auto strong = weak.lock())
            writeUnsaved(strong, WriteKind::background);
    });
}

// An atomic replacement gives the file a new inode, which a file watch loses; the folder watch sees the
// replacement, and the file watch (re-made after every event) sees writers that rewrite the file in place.
void rewatch(QFileSystemWatcher& watcher, const QString& folder, const QString& path) {
    if (!watcher.directories().contains(folder) && QFileInfo(folder).isDir())
        watcher.addPath(folder);
    if (watcher.files().contains(path))
        watcher.removePath(path);
    if (QFileInfo(path).isFile())
        watcher.addPath(path);
}

void startWatching(const std::shared_ptr<State>& state) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The watch belongs to the main loop, and the application owns it so that it goes before the loop does.
    // Its watcher and timer are made on the main thread: a watcher made on another thread would hold a socket
    // notifier of that thread, which may not even run a Qt event loop.
    auto* context = new QObject;
    const QString folder = state->folder;
    const QString path = state->path;
    std::weak_ptr<State> weak = state;
    auto setUp = [context, app, folder, path, weak] {
        context->setParent(app);
        auto* watcher = new QFileSystemWatcher(context);
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setInterval(kOutsideChangeDelayMs);
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, timer, [timer] { timer->start(); });
        QObject::connect(watcher, &QFileSystemWatcher::fileChanged, timer, [timer] { timer->start(); });
        QObject::connect(timer, &QTimer::timeout, watcher, [weak, watcher, folder, path] {
            rewatch(*watcher, folder, path);
            if (auto s = weak.lock())
                refreshAndNotify(*s);
        });
        rewatch(*watcher, folder, path);
        // The program may end without destroying the store: what waits for the file goes there first.
        QObject::connect(app, &QCoreApplication::aboutToQuit, context, [weak] {
            if (auto s = weak.lock())
                writeUnsaved(s, WriteKind::now);
        });
    };
    if (QThread::currentThread() == app->thread()) {
        setUp();
    } else {
        context->moveToThread(app->thread());
        QMetaObject::invokeMethod(context, setUp, Qt::QueuedConnection);
    }
    state->watchContext = context;
}

} // namespace

SettingsStore::SettingsStore(const QString& filePath)
    : d(std::make_shared<State>()) {
    d->path = QFileInfo(filePath).absoluteFilePath();
    d->folder = QFileInfo(d->path).absolutePath();
    d->serial = nextSerial++;
    QDir().mkpath(d->folder);
    {
        std::lock_guard lock(d->mutex);
        // The remembered state is "no file", which differs from any file that exists, so the first read
        // always adopts it.
        refreshLocked(*d);
    }
    startWatching(d);
    std::lock_guard lock(storesMutex());
    std::erase_if(stores(), [](const std::weak_ptr<State>& store) { return store.expired(); });
    stores().push_back(d);
}

SettingsStore::~SettingsStore() {
    writeUnsaved(d, WriteKind::now);
    QPointer<QObject> context = d->watchContext;
    if (!context)
        return;
    if (context->thread() == QThread::currentThread())
        delete context.data();
    else
        context->deleteLater();
}

QString SettingsStore::standardFilePath() {
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = FilePath::home().string() + QStringLiteral("/.config");
    const AppIdentity& identity = AppIdentity::main();
    const QString folder = identity.bundleIdentifier.isEmpty() ? identity.name : identity.bundleIdentifier;
    return configHome + QLatin1Char('/') + folder + QStringLiteral("/settings.json");
}

namespace {
// The next use of the standard store opens a fresh one.
const SharedReset resetStandardStore([] { SettingsStore::setStandard(nullptr); });
} // namespace

std::shared_ptr<SettingsStore> SettingsStore::standard() {
    std::lock_guard lock(standardMutex());
    auto& store = standardStore();
    if (!store)
        store = std::make_shared<SettingsStore>(standardFilePath());
    return store;
}

void SettingsStore::setStandard(std::shared_ptr<SettingsStore> store) {
    std::shared_ptr<SettingsStore> previous;
    {
        std::lock_guard lock(standardMutex());
        previous = std::exchange(standardStore(), std::move(store));
    }
    // `previous` goes here, outside the lock.
}

std::uint64_t SettingsStore::serial() const {
    return d->serial;
}

QString SettingsStore::filePath() const {
    return d->path;
}

QJsonValue SettingsStore::value(const QString& key) const {
    std::lock_guard lock(d->mutex);
    return effectiveValue(d->values, d->defaults, key);
}

QJsonValue SettingsStore::value(const QString& key, std::uint64_t* generation) const {
    std::lock_guard lock(d->mutex);
    *generation = d->generations.value(key, 0);
    return effectiveValue(d->values, d->defaults, key);
}

QJsonValue SettingsStore::storedValue(const QString& key) const {
    std::lock_guard lock(d->mutex);
    return d->values.value(key);
}

QJsonObject SettingsStore::dictionaryRepresentation() const {
    std::lock_guard lock(d->mutex);
    QJsonObject all = d->defaults;
    for (auto it = d->values.begin(); it != d->values.end(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

void SettingsStore::set(const QString& key, const QJsonValue& value) {
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    SettingsChange change;
    {
        std::lock_guard lock(d->mutex);
        change = {key, value, effectiveValue(d->values, d->defaults, key)};
        d->values.insert(key, value);
        bumpGenerationLocked(*d, key);
        markUnsavedLocked(d, key);
    }
    if (isPropagating())
        notify(*d, {change});
}

void SettingsStore::remove(const QString& key) {
    std::optional<SettingsChange> change;
    {
        std::lock_guard lock(d->mutex);
        if (d->values.contains(key)) {
            const QJsonValue oldValue = d->values.value(key);
            d->values.remove(key);
            change = SettingsChange{key, d->defaults.value(key), oldValue};
            bumpGenerationLocked(*d, key);
            markUnsavedLocked(d, key);
        }
    }
    if (change && isPropagating())
        notify(*d, {*change});
}

bool SettingsStore::flush() {
    return writeUnsaved(d, WriteKind::now);
}

void SettingsStore::flushAll() {
    std::vector<std::shared_ptr<State>> all;
    {
        std::lock_guard lock(storesMutex());
        for (const auto& store : stores()) {
            if (auto state = store.lock())
                all.push_back(std::move(state));
        }
    }
    for (const auto& state : all)
        writeUnsaved(state, WriteKind::now);
}

bool SettingsStore::hasUnsavedChanges() const {
    std::lock_guard lock(d->mutex);
    return !d->unsaved.empty();
}

void SettingsStore::registerDefaults(const QJsonObject& defaults) {
    std::lock_guard lock(d->mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        d->defaults.insert(it.key(), it.value());
        bumpGenerationLocked(*d, it.key());
    }
}

Subscription SettingsStore::observe(const QString& key,
                                    std::function<void(const SettingsChange&)> observer) const {
    std::shared_ptr<Subject<SettingsChange>> subject;
    {
        std::lock_guard lock(d->observersMutex);
        auto& slot = d->observers[key];
        if (!slot)
            slot = std::make_shared<Subject<SettingsChange>>();
        subject = slot;
    }
    return subject->connect(std::move(observer));
}

Subscription SettingsStore::observe(const QString& key, const QObject* context,
                                    std::function<void(const SettingsChange&)> observer) const {
    return subscribeInContext<SettingsChange>(context, std::move(observer),
                                              [this, &key](std::function<void(const SettingsChange&)> send) {
                                                  return observe(key, std::move(send));
                                              });
}

void SettingsStore::withoutPropagation(const std::function<void()>& work) {
    struct Scope {
        Scope() { ++suppressedPropagation; }
        ~Scope() { --suppressedPropagation; }
    } scope;
    work();
}

bool SettingsStore::isPropagating() {
    return suppressedPropagation == 0;
}

void SettingsStore::reportUnreadableValue(const QString& key, const QString& problem) {
    {
        std::lock_guard lock(d->mutex);
        if (d->reportedKeys.contains(key))
            return;
        d->reportedKeys.insert(key);
        if (d->fileExisted && d->fileUsable)
            d->keepFileBeforeWrite = true;
    }
    AppLogger::fault(QStringLiteral("Settings value cannot be read, using the default:"),
                     key + QStringLiteral(": ") + problem);
}

void SettingsStore::reload() {
    refreshAndNotify(*d);
}

QJsonValue SettingsStore::fromDate(const QDateTime& date) {
    return QJsonObject{{QStringLiteral("$date"), static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0}};
}

std::optional<QDateTime> SettingsStore::toDate(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const QJsonValue seconds = object.value(QStringLiteral("$date"));
    // Beyond about 285 000 years the milliseconds leave 64 bits.
    if (!value.isObject() || object.size() != 1 || !seconds.isDouble() ||
        !(std::abs(seconds.toDouble()) < 9e12))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds.toDouble() * 1000.0));
}

QJsonValue SettingsStore::fromData(const QByteArray& data) {
    return QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(data.toBase64())}};
}

std::optional<QByteArray> SettingsStore::toData(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const QJsonValue text = object.value(QStringLiteral("$data"));
    if (!value.isObject() || object.size() != 1 || !text.isString())
        return std::nullopt;
    auto decoded =
        QByteArray::fromBase64Encoding(text.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace forgekit
