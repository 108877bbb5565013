#include "app/engine/ItemFolderWatch.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "app/engine/ItemFolder.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/StartupManager.h"

#include <QPointer>
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace dawnbox {

using forgekit::AppLogger;
using forgekit::FilePath;
using forgekit::FolderWatcher;

namespace {

constexpr double watchLatencySeconds = 3.0;
// The first change after a quiet period waits this long for those that follow it: many editors and tools save
// a file by writing it under another name and renaming it, and the scan of the first event alone would show
// the temporary name, with the saved file following only in the next batch, seconds later.
constexpr double watchSettleSeconds = 0.1;
constexpr std::uint32_t watchFlags = FolderWatcher::createFlagNoDefer | FolderWatcher::createFlagFileEvents;
constexpr std::uint32_t rescanFlags =
    FolderWatcher::eventFlagItemCreated | FolderWatcher::eventFlagItemRemoved |
    FolderWatcher::eventFlagItemRenamed | FolderWatcher::eventFlagItemModified;
constexpr std::uint32_t goneFlags = FolderWatcher::eventFlagItemRemoved | FolderWatcher::eventFlagItemRenamed;

// The path as the folder watch reports its root: without trailing slashes.
FilePath watchedRoot(const FilePath& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return FilePath(std::move(text));
}

} // namespace

ItemFolderWatch::ItemFolderWatch(StartupManager& manager)
    : m_manager(manager) {}

ItemFolderWatch::~ItemFolderWatch() {
    if (m_folderReturnCheck)
        m_folderReturnCheck->cancel();
}

bool ItemFolderWatch::takeWatchedChanges() {
    // What the folder's watch has been told of so far, and not yet delivered, this scan covers: it is taken
    // now with no rescan of its own. So an entry that an add flow writes and then scans is scanned once, and
    // not again when the watch reports it.
    if (!m_watching)
        return true;
    noteFolderEvents(m_watchedRoot, FolderWatcher::takeUndelivered(&m_manager));
    // The folder went meanwhile: its items stay until the look for its return, as when the watch reports it
    // on its own.
    return m_watching || !m_folderReturnCheck;
}

void ItemFolderWatch::watch() {
    if (m_folderReturnCheck)
        std::exchange(m_folderReturnCheck, nullptr)->cancel();
    const QUrl url = m_manager.dawnboxPath();
    const auto path = itemPath(url);
    if (!path) {
        AppLogger::fault(QStringLiteral("Failed to watch Dawnbox: ") + notAFileUrl(url));
        return;
    }
    if (const auto refusal = itemFolderRefusal(*path)) {
        AppLogger::fault(QStringLiteral("Failed to watch Dawnbox: ") + *refusal);
        return;
    }
    const FilePath root = watchedRoot(*path);
    m_watchedRoot = root;
    try {
        // One rescan per delivery, however many of its events call for one: a burst of changes within the
        // latency costs one scan (two when the burst begins a quiet period, whose first changes come after
        // the settle time).
        FolderWatcher::watchBatches(
            {*path}, &m_manager, FolderWatcher::sinceNow, watchFlags,
            [this, root](const std::vector<forgekit::FolderEvent>& events) {
                handleFolderEvents(root, events);
            },
            watchLatencySeconds, watchSettleSeconds);
    } catch (const std::exception& error) {
        m_watching = false;
        AppLogger::fault(QStringLiteral("Failed to watch Dawnbox: ") + forgekit::describe(error));
        // A folder that is not there yet is watched once it is.
        if (!isFolder(*path))
            scheduleFolderReturnCheck();
        return;
    }
    m_watching = true;
}

void ItemFolderWatch::handleFolderEvents(const FilePath& root,
                                         const std::vector<forgekit::FolderEvent>& events) {
    if (noteFolderEvents(root, events))
        m_manager.loadStartupItems();
}

bool ItemFolderWatch::noteFolderEvents(const FilePath& root,
                                       const std::vector<forgekit::FolderEvent>& events) {
    bool rescan = false;
    bool rootGone = false;
    for (const auto& event : events) {
        if (event.path == root && (event.flags & goneFlags) != 0)
            rootGone = true;
        // A new mode or owner is a change too: it decides whether an item can be run, or a folder read.
        if ((event.flags & rescanFlags) == 0 &&
            ((event.flags & FolderWatcher::eventFlagItemInodeMetaMod) == 0 ||
             !metadataChangeMatters(event.path)))
            continue;
        AppLogger::debug(QStringLiteral("Event: ") + event.description());
        rescan = true;
    }
    if (rootGone) {
        // The watch has ended with the folder it watched. A folder back at the path already (moved away
        // and back) is watched again at once, before a scan. Else it is looked for, and the items stay as
        // they are until the first look: a folder that comes back by then (replaced in one go, or moved
        // away and back) keeps its items with their runs; one still gone then is scanned as missing.
        m_watching = false;
        if (!isFolder(root)) {
            m_folderGoneScanned = false;
            scheduleFolderReturnCheck();
            return false;
        }
        watch();
    }
    return rescan;
}

bool ItemFolderWatch::metadataChangeMatters(const FilePath& path) const {
    struct stat info {};
    // Gone: its removal is reported of its own.
    if (::lstat(path.native().c_str(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
        return true;
    const auto& items = m_manager.startupItems();
    const auto known = std::find_if(items.begin(), items.end(),
                                    [&path](const StartupItemPtr& item) { return item->filePath() == path; });
    // No item: a hidden file, say.
    if (known == items.end())
        return false;
    const auto& stamp = (*known)->stamp();
    if (!stamp)
        return true;
    const EntryStamp now = entryStamp(info);
    return now.mode != stamp->entry.mode || now.owner != stamp->entry.owner ||
           now.group != stamp->entry.group;
}

void ItemFolderWatch::scheduleFolderReturnCheck() {
    if (m_folderReturnCheck)
        return;
    // The watch lives as long as its manager.
    m_folderReturnCheck = forgekit::runOnMainAfterSeconds(StartupManager::folderReturnCheckSeconds,
                                                          [manager = QPointer(&m_manager), this] {
                                                              if (manager)
                                                                  lookForFolderReturn();
                                                          });
}

void ItemFolderWatch::lookForFolderReturn() {
    m_folderReturnCheck.reset();
    const auto path = itemPath(m_manager.dawnboxPath());
    if (!path || !isFolder(*path)) {
        // Gone for good, it seems: the window says so, once.
        if (!std::exchange(m_folderGoneScanned, true))
            m_manager.loadStartupItems();
        scheduleFolderReturnCheck();
        return;
    }
    AppLogger::info(QStringLiteral("Dawnbox is back at ") + m_manager.dawnboxPath().toString());
    // Watched first, so that nothing between the scan and the watch goes unseen.
    watch();
    m_manager.loadStartupItems();
}

} // namespace dawnbox
