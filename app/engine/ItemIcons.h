#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>
#include <optional>

namespace dawnbox {

class StartupItem;

/// An icon as the engine knows it, without any widget: a theme icon name, an image file, or an image. The
/// user interface turns it into an icon of its own.
struct IconRef {
    QString themeName;
    QString filePath;
    QImage image;

    static IconRef named(const QString& themeName) { return IconRef{themeName, {}, {}}; }
    static IconRef file(const QString& path) { return IconRef{{}, path, {}}; }
    static IconRef fromImage(const QImage& image) { return IconRef{{}, {}, image}; }

    bool isNull() const { return themeName.isEmpty() && filePath.isEmpty() && image.isNull(); }
    bool operator==(const IconRef& other) const {
        return themeName == other.themeName && filePath == other.filePath && image == other.image;
    }
};

/// Theme names of the fixed images that items fall back to.
namespace itemIconNames {
/// Scripts without an icon of their own and other files.
inline constexpr const char* actionTemplate = "system-run";
/// Links without an icon of their own.
inline constexpr const char* network = "network-workgroup";
/// The executable content type.
inline constexpr const char* executable = "application-x-executable";
/// The shortcuts application.
inline constexpr const char* shortcutsApp = "applications-utilities";
} // namespace itemIconNames

/// The icon of a new item, chosen by its type: an application's or binary's file icon (of the resolved
/// target), a script's content-type icon, a link's cached or default-application icon (a web link's favicon
/// follows later), the shortcuts application's icon, and otherwise the fixed images. Called by the item when
/// its icon is first read (a link's when the item is made), on the main thread.
IconRef iconForItem(const std::shared_ptr<StartupItem>& item);

/// The icon of the file at `path`: for a desktop entry its Icon key (a theme name or an absolute path),
/// otherwise, and for an entry without one, the icon of the file's MIME type.
IconRef fileIcon(const forgekit::FilePath& path);
/// The icon of the MIME type `mimeType`: its icon name, else its generic icon name; null for a type the
/// MIME database does not know.
IconRef contentTypeIcon(const QString& mimeType);
/// The icon every shortcut item shares, computed once.
const IconRef& shortcutsAppIcon();

/// The process's one cache of link icons, keyed by URL: default-application icons and stored favicons.
/// Thread-safe; entries live as long as the process, or until `resetSharedInstances()` empties the cache.
class IconCache {
public:
    std::optional<IconRef> object(const QUrl& url) const;
    void insert(const QUrl& url, IconRef icon);
    void clear();

private:
    mutable std::mutex m_mutex;
    QHash<QUrl, IconRef> m_icons;
};

/// The cache of link icons, created on first use.
IconCache& iconCache();

} // namespace dawnbox
