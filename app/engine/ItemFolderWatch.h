#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "Forgekit/Util/WorkItem.h"

#include <vector>

namespace dawnbox {

class StartupManager;

/// The watch of the item folder for its manager (see `StartupManager::watchItemFolder`): it asks the manager
/// for a scan when the folder's entries change, ends with the folder, and looks for its return. Main thread.
class ItemFolderWatch {
public:
    explicit ItemFolderWatch(StartupManager& manager);
    ~ItemFolderWatch();
    ItemFolderWatch(const ItemFolderWatch&) = delete;
    ItemFolderWatch& operator=(const ItemFolderWatch&) = delete;

    /// Watches the current item folder (`StartupManager::watchItemFolder`).
    void watch();
    /// Takes the changes that the folder's watch has been told of and not delivered, which the scan about to
    /// begin covers, so that they cause no scan of their own. False when they show the folder gone: its items
    /// then stay until the look for its return.
    bool takeWatchedChanges();

private:
    /// One delivery of the watch of the folder `root`.
    void handleFolderEvents(const forgekit::FilePath& root, const std::vector<forgekit::FolderEvent>& events);
    /// What the delivery `events` of the watch of the folder `root` tells, apart from the scan it calls for,
    /// which is the result: the folder gone (its watch ends, and its return is looked for), or back already
    /// (watched again).
    bool noteFolderEvents(const forgekit::FilePath& root, const std::vector<forgekit::FolderEvent>& events);
    /// Whether a change of the mode, owner or times alone of the entry at `path` can change what the
    /// folder's scan finds.
    bool metadataChangeMatters(const forgekit::FilePath& path) const;
    /// Looks for the item folder again after `StartupManager::folderReturnCheckSeconds`.
    void scheduleFolderReturnCheck();
    /// Watches and scans the item folder when it is back; else looks again later.
    void lookForFolderReturn();

    StartupManager& m_manager;
    /// The watch of the item folder runs.
    bool m_watching = false;
    /// The next look for a missing item folder.
    forgekit::WorkItemPtr m_folderReturnCheck;
    /// The item folder has gone, and a scan has shown it missing since.
    bool m_folderGoneScanned = true;
    /// The folder the watch watches, as it reports it.
    forgekit::FilePath m_watchedRoot;
};

} // namespace dawnbox
