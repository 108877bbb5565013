#include "app/engine/ItemFolder.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/ErrorText.h"
#include "app/engine/ItemTypeDetection.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace dawnbox {

using forgekit::AppLogger;
using forgekit::FilePath;

namespace {

// `path` with every link, "." and ".." resolved; none when it cannot be resolved (it does not exist).
std::optional<FilePath> resolved(const FilePath& path) {
    char* real = ::realpath(path.native().c_str(), nullptr);
    if (!real)
        return std::nullopt;
    FilePath result{std::string(real)};
    std::free(real);
    return result;
}

// The kernel's views of itself, of devices and of its settings: a file there is no program of the user's,
// and reading some of them has effects.
bool isPseudoFileSystem(const FilePath& path) {
    for (const char* top : {"/proc", "/sys", "/dev"}) {
        if (path.startsWith(FilePath(top)))
            return true;
    }
    struct statfs info {};
    if (::statfs(path.native().c_str(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// What one scan has taken so far, and what it left out.
struct Walk {
    ScanLimits limits;
    std::vector<FoundEntry> found;
    std::size_t entries = 0;
    bool full = false;
    std::optional<FilePath> firstTooDeep;
    /// The folders kept open for their entries to be read through.
    std::size_t foldersKept = 0;
};

// The folders whose entries are read through the folder, kept open by the entries (a deep tree of very many
// folders reads the rest of its entries by their paths).
constexpr std::size_t foldersKeptMax = 256;

void walk(const FilePath& folder, StartupItem::FolderComponents& relative, Walk& state) {
    const auto logFailure = [&folder](int error) {
        AppLogger::error(QStringLiteral("Failed to enumerate Dawnbox at ") + itemURL(folder).toString() +
                         QStringLiteral(": ") + forgekit::strerrorText(error));
    };
    // Open while its entries are looked at, and then while they are read: each is looked up in it, rather
    // than along its whole path.
    const std::shared_ptr<DIR> directory(::opendir(folder.native().c_str()), [](DIR* open) {
        if (open)
            ::closedir(open);
    });
    if (!directory) {
        logFailure(errno);
        return;
    }
    // Each name with the kind the file system tells along with it (DT_UNKNOWN where it tells none).
    std::vector<std::pair<std::string, unsigned char>> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        std::string name(entry->d_name);
        if (!name.empty() && name.front() != '.')
            names.emplace_back(std::move(name), entry->d_type);
        errno = 0;
        // A folder of millions of names is not read to its end: the scan takes no more than this of it.
        if (names.size() > state.limits.entries)
            break;
    }
    if (errno != 0)
        logFailure(errno);
    std::sort(names.begin(), names.end());
    if (state.found.empty())
        state.found.reserve(names.size());
    const std::shared_ptr<DIR> parent = state.foldersKept++ < foldersKeptMax ? directory : nullptr;

    for (const auto& [name, kind] : names) {
        if (state.entries >= state.limits.entries) {
            state.full = true;
            return;
        }
        const FilePath path = folder.appending(FilePath::Component(name));
        struct stat info {};
        bool infoRead = false;
        // Only what the list cannot tell is asked of each entry. An entry that went away since it was listed
        // cannot say what it is: it is left out silently (here, or when it is read).
        if (kind == DT_UNKNOWN) {
            if (::fstatat(::dirfd(directory.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            infoRead = true;
        }
        ++state.entries;
        if (infoRead ? S_ISDIR(info.st_mode) : kind == DT_DIR) {
            if (relative.size() >= state.limits.depth) {
                if (!state.firstTooDeep)
                    state.firstTooDeep = path;
                continue;
            }
            relative.emplace_back(name);
            walk(path, relative, state);
            relative.pop_back();
            if (state.full)
                return;
            continue;
        }
        state.found.push_back(
            {path, relative.empty() ? std::nullopt : std::optional(relative), info, infoRead, parent});
    }
}

} // namespace

bool isFolder(const FilePath& path) {
    struct stat info {};
    return ::stat(path.native().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString notAFileUrl(const QUrl& url) {
    return url.toString() + QStringLiteral(" is not a file URL");
}

std::optional<QString> itemFolderRefusal(const FilePath& folder) {
    const auto real = resolved(folder);
    if (!real)
        return std::nullopt;
    const QString where = real->native() == folder.native()
                              ? QString()
                              : QStringLiteral(" (it leads to ") + real->string() + QLatin1Char(')');
    if (real->native() == "/")
        return folder.string() + QStringLiteral(" is the top of the file system") + where;
    if (isPseudoFileSystem(*real))
        return folder.string() + QStringLiteral(" is a folder of the system's own, not of files") + where;
    if (const auto home = resolved(FilePath::home()); home && *home == *real)
        return folder.string() + QStringLiteral(" is the home folder itself") + where;
    return std::nullopt;
}

std::optional<QString> danglingLinkOnTheWay(const FilePath& folder) {
    for (FilePath current = folder; !current.isEmpty() && current.native() != "/";
         current = current.parent()) {
        struct stat info {};
        if (::lstat(current.native().c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue;
        if (current.exists())
            return std::nullopt;
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(current.native().c_str(), target.data(), target.size());
        target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return current.string() + QStringLiteral(" is a link to ") + FilePath(target).string() +
               QStringLiteral(", which does not exist");
    }
    return std::nullopt;
}

bool readEntryInfo(FoundEntry& entry) {
    if (entry.infoRead)
        return true;
    const auto name = entry.path.lastComponent();
    entry.infoRead = entry.parent && name ? ::fstatat(::dirfd(entry.parent.get()), name->native().c_str(),
                                                      &entry.info, AT_SYMLINK_NOFOLLOW) == 0
                                          : ::lstat(entry.path.native().c_str(), &entry.info) == 0;
    // The folder is needed no longer.
    entry.parent.reset();
    return entry.infoRead;
}

std::vector<FoundEntry> scanItemFolder(const FilePath& root, const ScanLimits& limits) {
    if (const auto refusal = itemFolderRefusal(root)) {
        AppLogger::fault(QStringLiteral("Not scanning Dawnbox: ") + *refusal +
                         QStringLiteral("; every file there would be a startup item. Choose another folder"));
        return {};
    }
    Walk state{limits, {}, 0, false, std::nullopt};
    StartupItem::FolderComponents relative;
    walk(root, relative, state);
    if (state.firstTooDeep)
        AppLogger::error(
            QStringLiteral("Dawnbox scan leaves out the folders more than %1 levels deep, the first "
                           "of them ")
                .arg(limits.depth) +
            state.firstTooDeep->string());
    if (state.full)
        AppLogger::fault(QStringLiteral("Dawnbox scan stopped after %1 entries: ").arg(limits.entries) +
                         itemURL(root).toString() +
                         QStringLiteral(" holds more than an item folder should; the rest is left out"));
    return std::move(state.found);
}

} // namespace dawnbox
