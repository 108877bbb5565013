/*
 * Lists the installed applications' desktop entries. Each folder is walked recursively for
 * .desktop files, and each file is named by its desktop-file ID relative to the folder it was
 * found in. The first readable entry of an ID wins, so earlier folders take precedence. The wanted
 * entries are then ordered by name, with the ID breaking ties.
 */
#include "platform/linux/InstalledApplications.h"

#include <QCollator>
#include <QDirIterator>
#include <QSet>
#include <algorithm>

namespace platform {

namespace {

// The desktop-file ID of `path` below `folder`: its relative path with "/" turned into "-", less ".desktop".
QString idBelow(const forgekit::FilePath& folder, const forgekit::FilePath& path) {
    const auto relative = path.removingPrefix(folder);
    // No relative path, or an empty one, gives no ID, and the caller then skips the file.
    if (!relative || relative->isEmpty())
        return {};
    QStringList parts;
    // For folder /a and path /a/kde/org.x.desktop, the parts kde and org.x.desktop join as
    // kde-org.x.desktop.
    for (const auto& component : relative->components())
        parts << component.string();
    return DesktopEntry::idFromName(parts.join(u'-'));
}

} // namespace

std::vector<DesktopEntryFile> installedApplications(const std::vector<forgekit::FilePath>& folders) {
    std::vector<DesktopEntryFile> found;
    QSet<QString> seen;
    for (const forgekit::FilePath& folder : folders) {
        QDirIterator it(folder.string(), {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const forgekit::FilePath path(it.next());
            const QString id = idBelow(folder, path);
            // Empty IDs and IDs already taken are skipped before the file is read at all.
            if (id.isEmpty() || seen.contains(id))
                continue;
            auto entry = DesktopEntry::load(path);
            if (!entry)
                continue;
            // An entry of this ID, readable, hides later ones whatever it says about itself.
            seen.insert(id);
            // The filtering comes after the ID is marked seen, so a Hidden or NoDisplay entry
            // still masks that ID in later folders.
            if (entry->type() != QLatin1String("Application") || entry->hidden() || entry->noDisplay())
                continue;
            found.push_back(DesktopEntryFile{id, path, std::move(*entry)});
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(found.begin(), found.end(), [&](const DesktopEntryFile& a, const DesktopEntryFile& b) {
        const int order = collator.compare(a.entry.name(), b.entry.name());
        // IDs are unique in the list, so entries with equal names still get one fixed order.
        return order != 0 ? order < 0 : a.id < b.id;
    });
    return found;
}

std::vector<DesktopEntryFile> installedApplications() {
    return installedApplications(DesktopEntry::applicationFolders());
}

} // namespace platform
