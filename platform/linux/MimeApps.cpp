#include "platform/linux/MimeApps.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <filesystem>
#include <system_error>

using forgekit::FilePath;

namespace platform {

namespace {

const QString defaultGroup = QStringLiteral("Default Applications");
const QString addedGroup = QStringLiteral("Added Associations");
const QString removedGroup = QStringLiteral("Removed Associations");
const QString cacheGroup = QStringLiteral("MIME Cache");
// mimeinfo.cache lists every type of every installed entry: larger than an entry may be.
constexpr qint64 maxCacheBytes = 8 * 1024 * 1024;

QStringList currentDesktops() {
    QStringList desktops;
    for (const QString& name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts)) {
        const QString lowered = name.toLower();
        if (!lowered.contains(u'/') && !desktops.contains(lowered))
            desktops << lowered;
    }
    return desktops;
}

// The desktop-file IDs that `group` of `file` lists for `mimeType`.
QStringList idsFor(const KeyFile& file, const QString& group, const QString& mimeType) {
    QStringList ids;
    const KeyFile::Group* found = file.group(group);
    if (found == nullptr)
        return ids;
    for (const auto& entry : found->entries) {
        if (entry.key.compare(mimeType, Qt::CaseInsensitive) != 0)
            continue;
        for (const QString& id : KeyFile::splitList(entry.value)) {
            if (!id.isEmpty())
                ids << DesktopEntry::idFromName(id);
        }
    }
    return ids;
}

// The IDs of the entries stored in `folder` whose MimeType lists `mimeType`, in ID order.
QStringList scannedIds(const FilePath& folder, const QString& mimeType) {
    namespace fs = std::filesystem;
    QStringList ids;
    std::error_code error;
    // Symbolic links to folders are not followed, so a loop cannot keep the walk going.
    fs::recursive_directory_iterator it(folder.native(), fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        if (!path.ends_with(".desktop"))
            continue;
        const FilePath file(path);
        const auto entry = DesktopEntry::load(file);
        if (!entry || !entry->mimeTypes().contains(mimeType, Qt::CaseInsensitive))
            continue;
        ids << DesktopEntry::idForPath(file);
    }
    ids.sort();
    return ids;
}

class Resolver {
public:
    // The installed, usable entry with `id`; none when it is missing, Hidden or no application.
    std::optional<DesktopEntryFile> usable(const QString& id) {
        auto found = m_known.constFind(id);
        if (found == m_known.constEnd()) {
            auto entry = findDesktopEntry(id);
            if (entry && (entry->entry.hidden() || entry->entry.type() != u"Application"))
                entry.reset();
            found = m_known.insert(id, std::move(entry));
        }
        return *found;
    }

private:
    QHash<QString, std::optional<DesktopEntryFile>> m_known;
};

} // namespace

std::vector<FilePath> MimeApps::listFiles() {
    auto folders = xdgFolders("XDG_CONFIG_HOME", ".config", "XDG_CONFIG_DIRS", "/etc/xdg");
    for (const FilePath& folder : DesktopEntry::applicationFolders())
        folders.push_back(folder);
    const QStringList desktops = currentDesktops();
    std::vector<FilePath> files;
    for (const FilePath& folder : folders) {
        for (const QString& desktop : desktops)
            files.push_back(folder / (desktop + QStringLiteral("-mimeapps.list")));
        files.push_back(folder / "mimeapps.list");
    }
    return files;
}

QString MimeApps::schemeHandlerType(const QString& scheme) {
    return QStringLiteral("x-scheme-handler/") + scheme.toLower();
}

std::optional<DesktopEntryFile> MimeApps::defaultApplication(const QString& mimeType) {
    if (mimeType.isEmpty())
        return std::nullopt;
    Resolver resolver;

    std::vector<KeyFile> lists;
    for (const FilePath& path : listFiles()) {
        // A missing or unreadable list counts as an empty one.
        if (auto file = KeyFile::load(path))
            lists.push_back(std::move(*file));
    }

    // A removal holds for the files of lower precedence only: each file is read against the removals
    // of the files before it.
    auto firstUsable = [&](const QString& group) -> std::optional<DesktopEntryFile> {
        QSet<QString> removed;
        for (const KeyFile& list : lists) {
            for (const QString& id : idsFor(list, group, mimeType)) {
                if (removed.contains(id))
                    continue;
                if (auto entry = resolver.usable(id))
                    return entry;
            }
            for (const QString& id : idsFor(list, removedGroup, mimeType))
                removed.insert(id);
        }
        return std::nullopt;
    };
    if (auto entry = firstUsable(defaultGroup))
        return entry;
    if (auto entry = firstUsable(addedGroup))
        return entry;

    QSet<QString> removed;
    for (const KeyFile& list : lists) {
        for (const QString& id : idsFor(list, removedGroup, mimeType))
            removed.insert(id);
    }
    for (const FilePath& folder : DesktopEntry::applicationFolders()) {
        const auto cache = KeyFile::load(folder / "mimeinfo.cache", maxCacheBytes);
        const QStringList ids = cache ? idsFor(*cache, cacheGroup, mimeType) : scannedIds(folder, mimeType);
        for (const QString& id : ids) {
            if (removed.contains(id))
                continue;
            // The ID may name an entry of an earlier folder that overrides this folder's one; that
            // entry speaks for itself in its own folder.
            auto entry = resolver.usable(id);
            if (entry && entry->path.startsWith(folder))
                return entry;
        }
    }
    return std::nullopt;
}

} // namespace platform
