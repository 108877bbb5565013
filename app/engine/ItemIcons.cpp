/*
 * Chooses each item's icon by its type and keeps link icons in one process-wide cache guarded by a
 * mutex. Desktop entries take their icon through the workspace service, and other files take their
 * MIME type's icon. A link not yet cached takes its default application's icon, or, for web
 * schemes, starts a favicon fetch whose image arrives later through applyFavicon. The cache is
 * emptied with every shared reset.
 */
#include "app/engine/ItemIcons.h"

#include "Forgekit/Util/Shared.h"
#include "app/engine/Favicons.h"
#include "app/engine/ItemState.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/StartupItem.h"
#include "platform/InstalledServices.h"
#include "platform/Workspace.h"

#include <QMimeDatabase>

namespace dawnbox {

using forgekit::FilePath;

namespace {

IconRef namedIcon(const char* name) {
    return IconRef::named(QString::fromLatin1(name));
}

IconRef mimeIcon(const QMimeType& mime) {
    // An invalid type gives a null icon; the specific icon name wins over the generic one, and
    // with both empty the caller picks its own fallback.
    if (!mime.isValid())
        return {};
    if (const QString name = mime.iconName(); !name.isEmpty())
        return IconRef::named(name);
    if (const QString name = mime.genericIconName(); !name.isEmpty())
        return IconRef::named(name);
    return {};
}

} // namespace

IconRef fileIcon(const FilePath& path) {
    if (itemExtension(path) == QLatin1String("desktop")) {
        const auto workspace = platform::installed<platform::Workspace>("to read an application's icon");
        // Without the workspace service or an icon for the entry, the MIME icon is used; a value
        // such as "/usr/share/x.png" becomes a file icon, while "firefox" becomes a theme name.
        if (const auto icon = workspace ? workspace->applicationIcon(path) : std::nullopt)
            return icon->startsWith(QLatin1Char('/')) ? IconRef::file(*icon) : IconRef::named(*icon);
    }
    return mimeIcon(iconContentType(path));
}

IconRef contentTypeIcon(const QString& mimeType) {
    return mimeIcon(QMimeDatabase().mimeTypeForName(mimeType));
}

const IconRef& shortcutsAppIcon() {
    // There is no shortcuts application to ask on this platform; its place is taken by a theme icon.
    static const IconRef icon = namedIcon(itemIconNames::shortcutsApp);
    return icon;
}

std::optional<IconRef> IconCache::object(const QUrl& url) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_icons.constFind(url);
    if (found == m_icons.constEnd())
        return std::nullopt;
    // A copy is returned, taken under the lock, so the caller keeps it after the lock is released.
    return *found;
}

void IconCache::insert(const QUrl& url, IconRef icon) {
    std::lock_guard lock(m_mutex);
    m_icons.insert(url, std::move(icon));
}

void IconCache::clear() {
    std::lock_guard lock(m_mutex);
    m_icons.clear();
}

IconCache& iconCache() {
    static IconCache cache;
    return cache;
}

namespace {
// Emptied with every shared instance, so that no test finds the icons of the one before it.
const forgekit::SharedReset resetIconCache([] { iconCache().clear(); });
} // namespace

IconRef StartupItem::scriptIcon(const StartupItem& item) {
    // The item's own content type comes first, then the executable type; a null result here leaves
    // the fallback to iconForItem.
    if (const auto& type = item.utType()) {
        if (IconRef icon = contentTypeIcon(*type); !icon.isNull())
            return icon;
    }
    return contentTypeIcon(executableContentType());
}

std::optional<IconRef> StartupItem::linkIcon(const std::shared_ptr<StartupItem>& item,
                                             const std::optional<QUrl>& url) {
    if (!url)
        return std::nullopt;
    if (auto cached = iconCache().object(*url))
        return cached;
    // The prefix test sends both http and https to the favicon fetch. A failed lookup is not
    // cached, so it is tried again the next time.
    if (!url->scheme().startsWith(QLatin1String("http"))) {
        const auto workspace =
            platform::installed<platform::Workspace>("to find the application that opens a link");
        if (!workspace)
            return std::nullopt;
        const auto application = workspace->defaultApplicationFor(*url);
        if (!application)
            return std::nullopt;
        IconRef icon = fileIcon(*application);
        if (icon.isNull())
            return std::nullopt;
        iconCache().insert(*url, icon);
        return icon;
    }
    // The item is held weakly so that a pending fetch does not keep a removed item alive; until
    // the image arrives, iconForItem shows the network icon.
    fetchFavicon(*url, [weak = std::weak_ptr<StartupItem>(item), url = *url](std::optional<QImage> image) {
        if (image)
            applyFavicon(weak, url, *image);
    });
    return std::nullopt;
}

void StartupItem::applyFavicon(const std::weak_ptr<StartupItem>& item, const QUrl& url, const QImage& image) {
    const IconRef icon = IconRef::fromImage(image);
    // The icon is cached under the fetched URL even when the item is gone or its link has changed.
    iconCache().insert(url, icon);
    // An item whose link was edited meanwhile shows the icon of its new address.
    if (const auto self = item.lock(); self && self->siteURL() == url)
        ItemState(*self).setIcon(icon);
}

IconRef iconForItem(const std::shared_ptr<StartupItem>& item) {
    switch (item->type()) {
    case StartupItemType::app:
    case StartupItemType::binary: {
        // The resolved target supplies the icon, so a link to a binary shows its target's icon.
        const IconRef icon = fileIcon(resolvedItemTarget(item->filePath()));
        return icon.isNull() ? namedIcon(itemIconNames::executable) : icon;
    }
    case StartupItemType::script: {
        const IconRef icon = StartupItem::scriptIcon(*item);
        return icon.isNull() ? namedIcon(itemIconNames::actionTemplate) : icon;
    }
    case StartupItemType::other:
        return namedIcon(itemIconNames::actionTemplate);
    case StartupItemType::link:
        return StartupItem::linkIcon(item, item->siteURL()).value_or(namedIcon(itemIconNames::network));
    case StartupItemType::shortcut:
        return shortcutsAppIcon();
    }
    // Reached only for a type value outside the cases above, giving a null icon.
    return {};
}

} // namespace dawnbox
