#pragma once

#include <QImage>
#include <QString>
#include <memory>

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

/// The icon of a new item, chosen by its type. Called once by the item's initializer, on the main thread.
/// So far it gives only fixed images: file, content-type and default-application icons and favicons are not
/// looked up yet.
IconRef iconForItem(const std::shared_ptr<StartupItem>& item);

} // namespace dawnbox
