#include "Forgekit/Util/SettingsStore.h"

#include "Forgekit/Extensions/FilePathHelpers.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/FilePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace forgekit {

namespace detail {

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

    mutable std::mutex observersMutex;
    std::map<QString, std::shared_ptr<Subject<SettingsChange>>> observers;

    QPointer<QObject> watchContext;
};

} // namespace detail

namespace {

using State = detail::SettingsStoreState;

// The folder watch coalesces the several events of one replacement (and a slow writer's partial writes).
constexpr int kOutsideChangeDelayMs = 50;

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

QJsonValue effectiveValue(const QJsonObject& values, const QJsonObject& defaults, const QString& key) {
    const QJsonValue stored = values.value(key);
    return stored.isUndefined() ? defaults.value(key) : stored;
}

struct FileContents {
    bool exists = false;
    bool usable = true;
    QByteArray bytes;
    std::optional<QJsonObject> object; // none when the contents are not a JSON object
    QString problem;
};

FileContents readFile(const QString& path) {
    FileContents contents;
    // Only a regular file of a sane size is read, never blocking: a FIFO at the path would stop the reading
    // thread (the main one) until someone writes to it, and a link to a device could be read without end.
    RegularFileRead read = readRegularFileChecked(FilePath(path), SettingsStore::maxFileBytes);
    contents.exists = read.outcome != RegularFileRead::Outcome::missing;
    if (!contents.exists) {
        contents.object = QJsonObject();
        return contents;
    }
    if (!read.bytes) {
        contents.usable = false;
        contents.problem = read.problem;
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
    s.fileExisted = contents.exists;
    s.fileUsable = contents.usable;
    s.fileBytes = contents.bytes;
    s.reportedKeys.clear();
    s.keepFileBeforeWrite = contents.usable && !contents.object;
    if (!contents.usable) {
        AppLogger::fault(
            QStringLiteral("Settings file cannot be read"),
            s.path + QStringLiteral(": ") + contents.problem +
                QStringLiteral("; it is left as it is and no setting is saved while it is there"));
        return {};
    }
    if (!contents.object) {
        AppLogger::fault(QStringLiteral("Settings file cannot be read"),
                         s.path + QStringLiteral(": ") + contents.problem);
        return {};
    }

    const QJsonObject before = std::exchange(s.values, *contents.object);

    QSet<QString> keys;
    for (auto it = before.begin(); it != before.end(); ++it)
        keys.insert(it.key());
    for (auto it = s.values.begin(); it != s.values.end(); ++it)
        keys.insert(it.key());
    std::vector<SettingsChange> changes;
    for (const QString& key : keys) {
        const QJsonValue oldValue = effectiveValue(before, s.defaults, key);
        const QJsonValue newValue = effectiveValue(s.values, s.defaults, key);
        if (oldValue != newValue)
            changes.push_back({key, newValue, oldValue});
    }
    return changes;
}

std::vector<SettingsChange> refreshLocked(State& s) {
    return adoptFileLocked(s, readFile(s.path));
}

bool keepCopyOfFileLocked(const State& s) {
    const QString stamp = Clock::current().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copyPath = s.path + QStringLiteral(".bad-") + stamp;
    for (int n = 2; QFileInfo::exists(copyPath); ++n)
        copyPath = s.path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    // Read as carefully as the settings themselves: the file may have been swapped for a FIFO since.
    const RegularFileRead read = readRegularFileChecked(FilePath(s.path), SettingsStore::maxFileBytes);
    QString problem = s.path + QStringLiteral(": ") + read.problem;
    if (read.bytes) {
        const auto error = writeFileAtomically(FilePath(copyPath), *read.bytes, LinkHandling::replace);
        if (!error)
            return true;
        problem = QString::fromUtf8(error->what());
    }
    AppLogger::fault(QStringLiteral("Settings file cannot be kept aside, not writing over it"), problem);
    return false;
}

void saveLocked(State& s) {
    if (s.fileExisted && !s.fileUsable)
        return; // said once, when it was read
    const QByteArray bytes = QJsonDocument(s.values).toJson(QJsonDocument::Indented);
    // A file we could not read back at the next start would cost every setting.
    if (bytes.size() > SettingsStore::maxFileBytes) {
        AppLogger::fault(QStringLiteral("Settings file cannot be written"),
                         s.path + QStringLiteral(": the settings pass the size limit of %1 bytes")
                                      .arg(SettingsStore::maxFileBytes));
        return;
    }
    QDir().mkpath(s.folder);
    if (s.keepFileBeforeWrite && QFileInfo::exists(s.path)) {
        if (!keepCopyOfFileLocked(s))
            return;
        s.keepFileBeforeWrite = false;
    }
    if (const auto error = writeFileAtomically(FilePath(s.path), bytes)) {
        AppLogger::fault(QStringLiteral("Settings file cannot be written"), QString::fromUtf8(error->what()));
        return;
    }
    s.fileExisted = true;
    s.fileUsable = true;
    s.fileBytes = bytes;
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
}

SettingsStore::~SettingsStore() {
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
    std::vector<SettingsChange> outside;
    SettingsChange change;
    {
        std::lock_guard lock(d->mutex);
        // Another writer may have changed the file since we last read it; writing our whole object without
        // taking its changes first would undo them.
        outside = refreshLocked(*d);
        change = {key, value, effectiveValue(d->values, d->defaults, key)};
        d->values.insert(key, value);
        saveLocked(*d);
    }
    notify(*d, outside);
    if (isPropagating())
        notify(*d, {change});
}

void SettingsStore::remove(const QString& key) {
    std::vector<SettingsChange> outside;
    std::optional<SettingsChange> change;
    {
        std::lock_guard lock(d->mutex);
        outside = refreshLocked(*d);
        if (d->values.contains(key)) {
            const QJsonValue oldValue = d->values.value(key);
            d->values.remove(key);
            change = SettingsChange{key, d->defaults.value(key), oldValue};
            saveLocked(*d);
        }
    }
    notify(*d, outside);
    if (change && isPropagating())
        notify(*d, {*change});
}

void SettingsStore::registerDefaults(const QJsonObject& defaults) {
    std::lock_guard lock(d->mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        d->defaults.insert(it.key(), it.value());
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
    AppLogger::fault(QStringLiteral("Settings value cannot be read, using the default"),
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
