/*
 * Lists the user's shortcuts by running a command-line tool, whose path tests may replace. Each
 * folder's listing and the whole folder-to-list map are cached on the main thread for one minute,
 * and the map is published through a shared Qt object. A fetch calls `getShortcutsMap` on a
 * background thread. That call answers from the map cache, or else asks the tool folder by folder
 * through the per-folder cache, and the map is then handed back to the main thread. When the
 * folder watcher sees a change in the shortcuts folder, it schedules one debounced invalidation.
 * The invalidation clears both caches and marks the manager's cache invalid; `refetch` marks it
 * valid again once the new map arrives.
 */
#include "app/engine/ShortcutsManager.h"

#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Previews.h"
#include "Forgekit/Util/Shared.h"
#include "Forgekit/Util/WorkItem.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <exception>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dawnbox {

using forgekit::AppLogger;
using forgekit::Clock;
using forgekit::FilePath;

namespace {

// A cached listing answers for this long before the tool is asked again.
constexpr std::int64_t cacheValidityNanoseconds = 60'000'000'000;
// Passed to `runProcess` as the time limit of each tool run.
constexpr double toolTimeLimitSeconds = 2.0;
// Events less than 100 ms apart collapse into one invalidation, because each new event cancels the
// pending one.
constexpr std::int64_t invalidationDelayMs = 100;
// Passed to the folder watcher as its latency.
constexpr double watchLatencySeconds = 0.9;
constexpr std::uint32_t watchFlags =
    forgekit::FolderWatcher::createFlagNoDefer | forgekit::FolderWatcher::createFlagFileEvents;

// Passed to the tool as a folder name to list the shortcuts kept outside any folder. It is
// appended after the real folders.
const QString noFolder = QStringLiteral("none");
const QString otherDisplayName = QStringLiteral("Other");

// Guards the tool path, which background listings read and tests write.
std::mutex toolPathMutex;
FilePath& toolPathStorage() {
    static FilePath path("/usr/bin/shortcuts");
    return path;
}

// The caches and the pending invalidation belong to the main thread; background listings reach them only
// through runOnMainSync and runOnMainAsync.
QHash<QString, CachedShortcuts>& folderCache() {
    static QHash<QString, CachedShortcuts> cache;
    return cache;
}
std::optional<CachedShortcutsMap>& mapCache() {
    static std::optional<CachedShortcutsMap> cache;
    return cache;
}
forgekit::WorkItemPtr& pendingInvalidation() {
    static forgekit::WorkItemPtr item;
    return item;
}

// Emptied with every shared instance, so that no test finds the listings of the one before it. The tool's
// path is a setting of the test that sets it.
const forgekit::SharedReset resetCaches([] {
    folderCache().clear();
    mapCache().reset();
    // `exchange` empties the slot before the cancel, so the slot never holds an item that has
    // already been cancelled.
    if (const auto pending = std::exchange(pendingInvalidation(), nullptr))
        pending->cancel();
});

// Uses monotonic time. With `lastUpdate` at 10 s, the cache is still fresh at 69 s (59 < 60) and
// stale from 70 s on.
bool isFresh(std::int64_t lastUpdate) {
    return Clock::current().monotonicNanoseconds() - lastUpdate < cacheValidityNanoseconds;
}

// Reads the map cache on the main thread and returns a copy, so a background caller never touches
// the cache directly.
std::optional<CachedShortcutsMap> validMapCache() {
    return forgekit::runOnMainSync([]() -> std::optional<CachedShortcutsMap> {
        const auto& cached = mapCache();
        if (cached && cached->isValid())
            return cached;
        return std::nullopt;
    });
}

bool isParenthesis(QChar c) {
    return c == QLatin1Char('(') || c == QLatin1Char(')');
}

// The tool's text without white space at both ends, cut into its non-empty lines.
QStringList nonEmptyLines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

bool CachedShortcuts::isValid() const {
    return isFresh(lastUpdate);
}

bool CachedShortcutsMap::isValid() const {
    return isFresh(lastUpdate);
}

// Returns none in previews, when the tool gives no output, or when the output holds no shortcut
// lines. An empty folder therefore looks like a failure and is not cached.
std::optional<QList<Shortcut>> listShortcuts(const std::optional<QString>& folder) {
    if (forgekit::isRunningForPreviews())
        return std::nullopt;
    AppLogger::debug(QStringLiteral("Getting shortcuts for folder ") +
                     folder.value_or(QStringLiteral("nil")));

    QStringList arguments{QStringLiteral("list"), QStringLiteral("--show-identifiers")};
    if (folder)
        arguments << QStringLiteral("--folder-name") << *folder;
    const auto output =
        forgekit::runProcess(ShortcutsManager::toolPath(), arguments, toolTimeLimitSeconds).outputString();
    if (!output)
        return std::nullopt;

    QList<Shortcut> shortcuts;
    for (const QString& line : nonEmptyLines(*output)) {
        // The last word of a line is the identifier, and the words before it are the name. For
        // "Morning Routine (ABC-123)" this gives the name "Morning Routine" and the identifier
        // "ABC-123". Because the split drops empty parts, runs of spaces inside a name become
        // single spaces.
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        QString identifier = words.takeLast();
        qsizetype begin = 0;
        qsizetype end = identifier.size();
        // Only parentheses at the two ends are stripped, however many there are; those inside the
        // identifier stay.
        while (begin < end && isParenthesis(identifier.at(begin)))
            ++begin;
        while (end > begin && isParenthesis(identifier.at(end - 1)))
            --end;
        shortcuts.append(Shortcut{words.join(QLatin1Char(' ')), identifier.mid(begin, end - begin)});
    }
    if (shortcuts.isEmpty())
        return std::nullopt;
    return shortcuts;
}

// If the tool cannot list the folders, the result is an empty map.
ShortcutsMap listAllShortcuts() {
    const auto output =
        forgekit::runProcess(ShortcutsManager::toolPath(),
                             {QStringLiteral("list"), QStringLiteral("--folders")}, toolTimeLimitSeconds)
            .outputString();
    if (!output)
        return {};
    QStringList folders = nonEmptyLines(*output);

    if (auto cached = validMapCache())
        return cached->shortcuts;

    folders.append(noFolder);
    ShortcutsMap result;
    for (const QString& folder : std::as_const(folders)) {
        // The per-folder cache is checked on the main thread. On a miss, the tool runs on this
        // thread, and the result is stored asynchronously so that this listing does not wait on
        // the main thread.
        auto shortcuts = forgekit::runOnMainSync([&folder]() -> std::optional<QList<Shortcut>> {
            const auto found = folderCache().constFind(folder);
            if (found != folderCache().constEnd() && found->isValid())
                return found->shortcuts;
            return std::nullopt;
        });
        if (!shortcuts) {
            shortcuts = listShortcuts(folder);
            // A folder whose listing fails or comes back empty is left out of the map.
            if (!shortcuts)
                continue;
            CachedShortcuts entry{*shortcuts, Clock::current().monotonicNanoseconds(), folder};
            forgekit::runOnMainAsync(
                [entry = std::move(entry)] { folderCache().insert(*entry.folder, entry); });
        }
        // "none" comes last, so the shortcuts outside any folder replace a real folder named "Other".
        result.insert(folder == noFolder ? otherDisplayName : folder, *shortcuts);
    }
    return result;
}

// The map is stored asynchronously, so it is cached only once the main thread runs the store; this
// call returns the map without waiting for that.
ShortcutsMap getShortcutsMap() {
    if (auto cached = validMapCache())
        return cached->shortcuts;
    ShortcutsMap shortcuts = listAllShortcuts();
    CachedShortcutsMap entry{shortcuts, Clock::current().monotonicNanoseconds()};
    forgekit::runOnMainAsync([entry = std::move(entry)] { mapCache() = entry; });
    return shortcuts;
}

// Nothing is watched unless ~/Library/Shortcuts exists. If the watcher fails to start, the failure
// is logged and not thrown to the caller. `owner` identifies the watch.
void watchShortcutsFolder(const void* owner) {
    const FilePath path(FilePath::home().string() + QStringLiteral("/Library/Shortcuts"));
    if (!path.exists())
        return;
    try {
        forgekit::FolderWatcher::watch({path}, owner, forgekit::FolderWatcher::sinceNow, watchFlags,
                                       handleShortcutsFolderEvent, watchLatencySeconds);
    } catch (const std::exception& error) {
        AppLogger::fault(QStringLiteral("Failed to start Shortcut watcher: ") + forgekit::describe(error));
    }
}

// The event's details are ignored. The new timer is scheduled before the old one is cancelled, so
// one invalidation is always pending.
void handleShortcutsFolderEvent(const forgekit::FolderEvent&) {
    if (forgekit::isRunningForPreviews())
        return;
    auto next = forgekit::runOnMainAfterMs(invalidationDelayMs, invalidateShortcutsCache);
    if (auto& pending = pendingInvalidation())
        pending->cancel();
    pendingInvalidation() = std::move(next);
}

// Clearing both caches makes the next fetch ask the tool again.
void invalidateShortcutsCache() {
    if (forgekit::isRunningForPreviews())
        return;
    ShortcutsManager::shared().setCacheIsValid(false);
    folderCache().clear();
    mapCache().reset();
}

// The first fetch leaves `cacheIsValid` unchanged; only `refetch` sets it once its map arrives.
ShortcutsManager::ShortcutsManager() {
    // Its properties change on the main thread, so it lives there even when first reached from elsewhere.
    if (auto* app = QCoreApplication::instance())
        moveToThread(app->thread());
    if (!forgekit::isRunningForPreviews())
        fetch(false);
}

ShortcutsManager& ShortcutsManager::shared() {
    // Kept for the process: background fetches may still publish to it while the process exits.
    static const forgekit::Shared<ShortcutsManager> owner(
        [] { return std::shared_ptr<ShortcutsManager>(new ShortcutsManager); });
    return owner.get();
}

void ShortcutsManager::refetch() {
    if (forgekit::isRunningForPreviews())
        return;
    fetch(true);
}

// The QPointer is checked on the main thread, so a manager destroyed during the background listing
// is never touched. Any map that arrives is published, even an empty one.
void ShortcutsManager::fetch(bool marksCacheValid) {
    // The manager may be gone (replaced, or at the end) by the time the list arrives: then nobody wants it.
    forgekit::runInBackground([self = QPointer<ShortcutsManager>(this), marksCacheValid] {
        ShortcutsMap map = getShortcutsMap();
        forgekit::runOnMainActor([self, marksCacheValid, map = std::move(map)] {
            if (!self)
                return;
            self->setShortcutsMap(map);
            if (marksCacheValid)
                self->setCacheIsValid(true);
        });
    });
}

// Emits the signal on every call, even when the map is unchanged.
void ShortcutsManager::setShortcutsMap(std::optional<ShortcutsMap> map) {
    m_shortcutsMap = std::move(map);
    emit shortcutsMapChanged();
}

void ShortcutsManager::setCacheIsValid(bool valid) {
    m_cacheIsValid = valid;
    emit cacheIsValidChanged();
}

// Returns a copy made under the lock, so the caller holds nothing that `setToolPathForTesting`
// could change.
FilePath ShortcutsManager::toolPath() {
    std::lock_guard lock(toolPathMutex);
    return toolPathStorage();
}

void ShortcutsManager::setToolPathForTesting(const FilePath& path) {
    std::lock_guard lock(toolPathMutex);
    toolPathStorage() = path;
}

// The tool counts as installed only if its path is a regular file that `access` reports as
// executable.
bool ShortcutsManager::toolInstalled() {
    const FilePath path = toolPath();
    struct stat info {};
    return ::stat(path.native().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.native().c_str(), X_OK) == 0;
}

// Uses the identifier, or the name when the identifier is empty. "--" ends the options, so a
// target that begins with '-' is taken as the shortcut and not as an option.
std::vector<std::string> ShortcutsManager::runArguments(const Shortcut& shortcut) {
    const QString target = shortcut.identifier.isEmpty() ? shortcut.name : shortcut.identifier;
    return {"run", "--", target.toStdString()};
}

} // namespace dawnbox
