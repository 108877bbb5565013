#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "app/engine/Shortcut.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dawnbox {

/// The user's shortcuts by folder display name: each folder under its own name, those outside any folder
/// under "Other".
using ShortcutsMap = QMap<QString, QList<Shortcut>>;

/// One folder's listing as cached.
struct CachedShortcuts {
    QList<Shortcut> shortcuts;
    /// When the listing was stored, on the monotonic clock (`Clock::current()`), in nanoseconds.
    std::int64_t lastUpdate = 0;
    /// The folder's name as passed to the tool.
    std::optional<QString> folder;

    /// True while the listing is less than 60 seconds old.
    bool isValid() const;
};

/// The whole catalogue as cached.
struct CachedShortcutsMap {
    ShortcutsMap shortcuts;
    /// When the map was stored, on the monotonic clock, in nanoseconds.
    std::int64_t lastUpdate = 0;

    /// True while the map is less than 60 seconds old.
    bool isValid() const;
};

/// Asks the shortcuts tool for the shortcuts of `folder` ("none" for those outside any folder; no folder
/// arguments when absent). Blocks for up to 2 seconds. None when the tool printed nothing usable or no
/// shortcut, and in a run for interface previews.
std::optional<QList<Shortcut>> listShortcuts(const std::optional<QString>& folder);

/// Lists every folder and its shortcuts, using the folder cache and the map cache where they are valid.
/// Runs on a background thread (it waits for the main thread to read the caches); an unusable folder list
/// gives an empty map. Folders without shortcuts are left out.
ShortcutsMap listAllShortcuts();

/// The map cache when valid, else a new `listAllShortcuts` result, which becomes the map cache (also when
/// empty). Runs on a background thread.
ShortcutsMap getShortcutsMap();

/// Watches the user's Shortcuts folder (home + "/Library/Shortcuts") for `owner` (the application delegate)
/// and invalidates the caches 100 ms after the last change. Does nothing when the folder does not exist; a
/// refused watch is logged. Main thread only.
void watchShortcutsFolder(const void* owner);

/// The Shortcuts folder watch's handler: (re)schedules one cache invalidation 100 ms from now, cancelling
/// the one it replaces, so that a burst of changes leads to one invalidation. Main thread only.
void handleShortcutsFolderEvent(const forgekit::FolderEvent& event);

/// Marks the manager's cache as invalid and empties the folder and map caches; the published map stays and
/// nothing is fetched. Main thread only.
void invalidateShortcutsCache();

/// The catalogue of the user's shortcuts as the interface shows it. Its properties change on the main thread
/// only, and each assignment signals its observers, also when the value is unchanged.
class ShortcutsManager : public QObject {
    Q_OBJECT

public:
    /// The one catalogue, created (and fetching) on first use.
    static ShortcutsManager& shared();

    /// The catalogue as last published; absent until the first fetch has been published.
    std::optional<ShortcutsMap> shortcutsMap() const { return m_shortcutsMap; }
    /// False after the Shortcuts folder changed, until the next `refetch` has published.
    bool cacheIsValid() const { return m_cacheIsValid; }

    /// Fetches the catalogue in the background and publishes it, then marks the cache valid. Returns at once.
    void refetch();

    /// The shortcuts tool; "/usr/bin/shortcuts" unless a test put another in its place.
    static forgekit::FilePath toolPath();
    static void setToolPathForTesting(const forgekit::FilePath& path);
    /// Whether the shortcuts tool is installed: `toolPath()` is a file this user may run. Linux has no such
    /// tool, so the window offers to add and stop shortcuts only where one has been put in its place.
    static bool toolInstalled();
    /// The tool's arguments that run `shortcut`: "run", "--" and its identifier, or its name when the
    /// identifier is empty. ("--": the identifier comes from a file and must never be read as an option.)
    static std::vector<std::string> runArguments(const Shortcut& shortcut);

signals:
    void shortcutsMapChanged();
    void cacheIsValidChanged();

private:
    ShortcutsManager();

    void fetch(bool marksCacheValid);
    void setShortcutsMap(std::optional<ShortcutsMap> map);
    void setCacheIsValid(bool valid);

    friend void invalidateShortcutsCache();

    std::optional<ShortcutsMap> m_shortcutsMap;
    bool m_cacheIsValid = true;
};

} // namespace dawnbox
