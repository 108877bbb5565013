#include "platform/linux/FreedesktopTrash.h"

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using forgekit::FilePath;
using forgekit::UniqueFd;

namespace platform {

namespace {

using forgekit::Failed;
using forgekit::Fallible;

// "<what>: <the error's description>".
QString errorText(const QString& what, int errorNumber) {
    return what + QStringLiteral(": ") + forgekit::strerrorText(errorNumber);
}

// The folder that holds the home Trash ($XDG_DATA_HOME, by default ~/.local/share).
FilePath dataHome() {
    return FilePath(QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                        .toStdString());
}

// `path`, or the nearest folder above it that exists.
FilePath nearestExisting(const FilePath& path) {
    FilePath current = path;
    struct stat info {};
    while (::stat(current.native().c_str(), &info) != 0 && !current.parent().isEmpty() &&
           current.parent() != current)
        current = current.parent();
    return current;
}

// The Trash folders that one move made: removed again, when still empty, unless the move used them, so that
// a failed move leaves no empty Trash behind.
class MadeFolders {
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders() {
        for (auto folder = m_made.rbegin(); folder != m_made.rend(); ++folder)
            ::rmdir(folder->native().c_str());
    }

    /// Makes `folder` with mode 0700 where nothing is; 0, or mkdir's error number (EEXIST counts as made).
    int make(const FilePath& folder) {
        if (::mkdir(folder.native().c_str(), 0700) == 0) {
            m_made.push_back(folder);
            return 0;
        }
        return errno == EEXIST ? 0 : errno;
    }
    /// The move used them: they stay.
    void keep() { m_made.clear(); }
    /// Takes on what `other` made.
    void adopt(MadeFolders& other) {
        m_made.insert(m_made.end(), other.m_made.begin(), other.m_made.end());
        other.m_made.clear();
    }

private:
    std::vector<FilePath> m_made;
};

// Why the Trash folder `folder` must not be used, as "<folder>: <why>"; none when it may. The user's files
// go into it and come out of it, so it must be the user's own folder, and nobody but the user and root may
// change it or anything on the way to it: every folder above it and every link that leads there
// (`forgekit::checkAlongPath`, where the user's private group may write). A link on the way is followed only
// when it passes too. `info` (when given) gets what the folder is.
std::optional<QString> trashFolderProblem(const FilePath& folder, struct stat* info = nullptr) {
    const forgekit::PathCheck check = forgekit::checkAlongPath(folder);
    const QString prefix = folder.string() + QStringLiteral(": ");
    if (check.problem)
        return prefix + *check.problem;
    if (!S_ISDIR(check.info.st_mode))
        return prefix + QStringLiteral("not a folder");
    if (check.info.st_uid != ::geteuid())
        return prefix + QStringLiteral("not this user's own folder");
    if (info)
        *info = check.info;
    return std::nullopt;
}

// Makes the Trash with its "files" and "info" folders. Without them Qt 6.4 still reports success after
// moving the file into a "files" folder of the working directory, so nothing is moved unless they are
// folders that pass `trashFolderProblem`. Nothing is made on a way that does not pass. None when the Trash
// can be used, else why not.
std::optional<QString> prepareTrash(const FilePath& trash, MadeFolders& made) {
    const forgekit::PathCheck above = forgekit::checkAlongPath(nearestExisting(trash.parent()));
    if (above.problem && !above.missing)
        return QStringLiteral("Cannot use the Trash folder ") + trash.string() + QStringLiteral(": ") +
               *above.problem;
    trash.parent().mkdir(true, 0700);
    for (const FilePath& folder : {trash, trash / "files", trash / "info"}) {
        made.make(folder);
        if (const auto problem = trashFolderProblem(folder))
            return QStringLiteral("Cannot use the Trash folder ") + *problem;
    }
    return std::nullopt;
}

// The longest name of a file in the Trash: its entry's name adds ".trashinfo" to it, and no name may pass
// NAME_MAX (255) bytes.
constexpr std::size_t maximumTrashNameBytes = NAME_MAX - (sizeof ".trashinfo" - 1);

// The first `bytes` bytes of `text`, cut before a character of UTF-8 that would be cut in two.
std::string leadingBytes(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    // A character takes at most 4 bytes; the bytes after its first are 10xxxxxx. A name that is no UTF-8 is
    // cut where it must be.
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        end = bytes;
    return text.substr(0, end);
}

// "name (2).ext", "name (3).ext", ...: the name the Trash gives the `number`th file of one name. A name too
// long for the Trash (its entry's name would pass the limit) loses the end of its stem, never its extension
// (unless the extension would take half the room); the entry keeps the whole original name.
std::string numberedName(const std::string& name, int number) {
    const auto dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    std::string extension = hasExtension ? name.substr(dot) : std::string();
    const std::string suffix = number <= 1 ? std::string() : " (" + std::to_string(number) + ")";
    if (stem.size() + suffix.size() + extension.size() <= maximumTrashNameBytes)
        return stem + suffix + extension;
    if (extension.size() + suffix.size() >= maximumTrashNameBytes / 2) {
        stem = name;
        extension.clear();
    }
    return leadingBytes(stem, maximumTrashNameBytes - suffix.size() - extension.size()) + suffix + extension;
}

// Removes the entry `info` that a move made before it failed. One that stays lists, in the Trash, a file
// that is not there.
void removeEntry(const FilePath& info) {
    if (::unlink(info.native().c_str()) != 0)
        forgekit::AppLogger::fault(
            QStringLiteral("Cannot remove the Trash entry of a file that was not moved"),
            info.string() + QStringLiteral(": ") + forgekit::strerrorText(errno));
}

// Moves `path` into `trash` (a Trash folder made already) with the bytes of its name as they are: first
// claims a free name by creating its info entry exclusively, as the Trash's format asks, then renames the
// file there without replacing anything. `entryPath` is the original place as the entry records it. The
// folders in `made` stay once the file is there. Gives the file's new place; none when the Trash lies on
// another file system than the file; else why the move failed.
Fallible<std::optional<FilePath>> moveIntoTrash(const FilePath& path, const FilePath& trash,
                                                const std::string& entryPath, MadeFolders& made) {
    const auto last = path.lastComponent();
    const QByteArray deletionDate = QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8();
    const QByteArray entry =
        "[Trash Info]\nPath=" + QByteArray::fromStdString(entryPath).toPercentEncoding("/") +
        "\nDeletionDate=" + deletionDate + "\n";
    for (int number = 1; number < 10000; ++number) {
        const std::string name = numberedName(last->native(), number);
        const FilePath info = trash / "info" / FilePath::Component(name + ".trashinfo");
        const FilePath destination = trash / "files" / FilePath::Component(name);
        const UniqueFd fd(
            ::open(info.native().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.isValid()) {
            if (errno == EEXIST)
                continue;
            return Failed{errorText(QStringLiteral("Cannot write the Trash entry ") + info.string(), errno)};
        }
        if (const int writeError = forgekit::writeAll(fd.get(), entry)) {
            removeEntry(info);
            return Failed{
                errorText(QStringLiteral("Cannot write the Trash entry ") + info.string(), writeError)};
        }
        const int renameError = forgekit::renameNoReplace(path, destination);
        if (renameError == 0) {
            made.keep();
            return std::optional(destination);
        }
        removeEntry(info);
        if (renameError == EEXIST)
            continue; // a file without its entry holds the name
        if (renameError == EXDEV)
            return std::optional<FilePath>();
        return Failed{errorText(QStringLiteral("Cannot trash ") + path.string(), renameError)};
    }
    return Failed{QStringLiteral("The Trash holds too many files named ") + last->string()};
}

using VolumeHook = std::function<std::optional<Volume>(const FilePath&, std::optional<Volume>)>;

std::mutex& volumeHookMutex() {
    static std::mutex mutex;
    return mutex;
}

VolumeHook& volumeHook() {
    static VolumeHook hook;
    return hook;
}

// The folder that holds the entry `path`, with every link, "." and ".." on the way resolved.
Fallible<FilePath> canonicalFolder(const FilePath& path) {
    const FilePath folder = path.parent().isEmpty() ? FilePath(std::string(".")) : path.parent();
    char* resolved = ::realpath(folder.native().c_str(), nullptr);
    if (!resolved)
        return Failed{errorText(QStringLiteral("Cannot find the folder of ") + path.string(), errno)};
    const FilePath result{std::string(resolved)};
    std::free(resolved);
    return result;
}

// The top folder of the file system that holds `folder` (a canonical path): where it is mounted.
FilePath topDirectory(const FilePath& folder, const Volume& volume) {
    FilePath top = folder;
    while (top.native() != "/") {
        const FilePath up = top.parent();
        const auto upVolume = volumeOf(up);
        if (!upVolume || *upVolume != volume)
            break;
        top = up;
    }
    return top;
}

// A folder that is this user's alone: a folder (no link), the user's, and no one else may add, remove or
// rename entries in it (the user's private group may: `forgekit::othersMayChange`).
bool isPrivateFolder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && !forgekit::othersMayChange(info);
}

// A folder of the Trash that only this user may use: made with mode 0700 when missing, and refused when it
// is a link, not a folder, someone else's, or open to others' changes. None when it can be used, else why
// not.
std::optional<QString> preparePrivateFolder(const FilePath& folder, MadeFolders& made) {
    if (const int makeError = made.make(folder))
        return errorText(QStringLiteral("Cannot make the Trash folder ") + folder.string(), makeError);
    struct stat info {};
    if (::lstat(folder.native().c_str(), &info) != 0)
        return errorText(QStringLiteral("Cannot use the Trash folder ") + folder.string(), errno);
    if (!isPrivateFolder(info))
        return QStringLiteral("Cannot use the Trash folder ") + folder.string() +
               QStringLiteral(": not a folder of this user alone");
    return std::nullopt;
}

// None when the Trash `trash` of a file system can be used, else why not.
std::optional<QString> prepareVolumeTrash(const FilePath& trash, MadeFolders& made) {
    for (const FilePath& folder : {trash, trash / "files", trash / "info"}) {
        if (auto problem = preparePrivateFolder(folder, made))
            return problem;
    }
    for (const FilePath& folder : {trash / "files", trash / "info"}) {
        if (const auto problem = trashFolderProblem(folder))
            return QStringLiteral("Cannot use the Trash folder ") + *problem;
    }
    return std::nullopt;
}

// The Trash of the file system mounted at `top`, as the freedesktop Trash specification has it: the
// user's folder in the administrator's shared "$top/.Trash" when that is a real folder (never a link) of
// root's with the sticky bit, else the user's own "$top/.Trash-$uid"; else why the latter cannot be used.
// The owner of a shared folder may rename what it holds, sticky or not: in a ".Trash" that another user
// made, that user could swap the user's folder for one of their own.
Fallible<FilePath> volumeTrash(const FilePath& top, MadeFolders& made) {
    const std::string uid = std::to_string(::getuid());
    const FilePath shared = top / ".Trash";
    struct stat info {};
    if (::lstat(shared.native().c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) &&
        info.st_uid == 0) {
        const FilePath mine = shared / FilePath::Component(uid);
        MadeFolders attempt;
        if (const auto problem = prepareVolumeTrash(mine, attempt); !problem) {
            made.adopt(attempt);
            return mine;
        }
    }
    const FilePath own = top / FilePath::Component(".Trash-" + uid);
    if (auto problem = prepareVolumeTrash(own, made))
        return Failed{std::move(*problem)};
    return own;
}

// Moves `path`, which lies in `folder` on `volume`, into the Trash of that file system. Its entry names
// the original place relative to the file system's top folder, so that the entry stays true wherever the
// file system is mounted next.
Fallible<FilePath> moveToVolumeTrash(const FilePath& path, const FilePath& folder, const Volume& volume) {
    const FilePath top = topDirectory(folder, volume);
    MadeFolders made;
    const auto trash = volumeTrash(top, made);
    if (!trash)
        return Failed{QStringLiteral("No Trash can be used for ") + path.string() +
                      QStringLiteral(" on the file system mounted at ") + top.string() +
                      QStringLiteral(": ") + trash.failure()};
    const FilePath original = folder / *path.lastComponent();
    const auto relative = original.removingPrefix(top);
    const auto moved = moveIntoTrash(path, *trash, relative ? relative->native() : original.native(), made);
    if (!moved)
        return Failed{moved.failure()};
    if (*moved)
        return **moved;
    return Failed{errorText(
        QStringLiteral("Cannot trash ") + path.string() + QStringLiteral(" into ") + trash->string(), EXDEV)};
}

} // namespace

std::optional<Volume> volumeOf(const FilePath& path) {
    std::optional<Volume> real;
    struct statx info {};
    if (!path.isEmpty() &&
        ::statx(AT_FDCWD, path.native().c_str(), 0, STATX_BASIC_STATS | STATX_MNT_ID, &info) == 0) {
        real = Volume{static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor)),
                      (info.stx_mask & STATX_MNT_ID) ? static_cast<std::uint64_t>(info.stx_mnt_id) : 0};
    }
    VolumeHook hook;
    {
        std::lock_guard lock(volumeHookMutex());
        hook = volumeHook();
    }
    return hook ? hook(path, real) : real;
}

void setVolumeOfForTesting(
    std::function<std::optional<Volume>(const FilePath&, std::optional<Volume>)> hook) {
    std::lock_guard lock(volumeHookMutex());
    volumeHook() = std::move(hook);
}

namespace {

// Moves `path`, which exists, into the Trash of its file system: gives its new place, else why not.
Fallible<FilePath> moveIntoItsTrash(const FilePath& path) {
    const auto last = path.lastComponent();
    if (!last || last->native().empty() || last->native() == "." || last->native() == "..")
        return Failed{QStringLiteral("Cannot trash ") + path.string()};
    const FilePath home = dataHome();
    if (!home.isAbsolute())
        return Failed{QStringLiteral("The data folder is not an absolute path: ") + home.string()};
    const auto folder = canonicalFolder(path);
    if (!folder)
        return folder;
    const auto volume = volumeOf(*folder);
    if (!volume)
        return Failed{errorText(QStringLiteral("Cannot examine ") + folder->string(), errno)};

    // A file on the file system of the home Trash goes there, with its absolute path in the entry.
    const FilePath trash = home / "Trash";
    if (volumeOf(nearestExisting(trash)) == volume) {
        MadeFolders made;
        if (auto problem = prepareTrash(trash, made))
            return Failed{std::move(*problem)};
        FilePath absolute = path;
        if (!path.isAbsolute()) {
            char* current = ::getcwd(nullptr, 0);
            absolute = FilePath(std::string(current ? current : "/")) / path;
            std::free(current);
        }
        const auto moved = moveIntoTrash(path, trash, absolute.native(), made);
        if (!moved)
            return Failed{moved.failure()};
        if (*moved)
            return **moved;
        // Else the Trash folder itself lies elsewhere.
    }
    // Any other file goes to the Trash of its own file system; a move across file systems would copy it.
    return moveToVolumeTrash(path, *folder, *volume);
}

} // namespace

Fallible<TrashedFile> moveToTrash(const FilePath& path) {
    struct stat sourceInfo {};
    if (path.isEmpty() || ::lstat(path.native().c_str(), &sourceInfo) != 0)
        return Failed{
            errorText(QStringLiteral("Cannot trash ") + path.string(), path.isEmpty() ? ENOENT : errno)};
    const auto moved = moveIntoItsTrash(path);
    if (!moved)
        return Failed{moved.failure()};
    return TrashedFile{*moved, forgekit::fileIdentity(sourceInfo)};
}

namespace {

// The folder of `path`, opened; `path` names an entry (never "." or ".." at its end).
UniqueFd openParentFolder(const FilePath& path) {
    const FilePath folder = path.parent().isEmpty() ? FilePath(std::string(".")) : path.parent();
    return UniqueFd(::open(folder.native().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

std::optional<QString> putBackFromTrash(const TrashedFile& trashed, const FilePath& destination) {
    const FilePath& path = trashed.path;
    const auto name = path.lastComponent();
    if (!name || name->native().empty() || name->native() == "." || name->native() == "..")
        return errorText(QStringLiteral("Cannot put back ") + path.string(), EINVAL);
    // Every step happens in the folder that was checked, wherever its path leads meanwhile; as it is the
    // user's alone, reached only through folders and links that nobody else can change, nobody else can
    // change what it holds.
    struct stat checked {};
    const FilePath trashFolder = path.parent().isEmpty() ? FilePath(std::string(".")) : path.parent();
    if (const auto problem = trashFolderProblem(trashFolder, &checked))
        return QStringLiteral("Cannot put back ") + path.string() +
               QStringLiteral(": cannot use the Trash folder ") + *problem;
    const UniqueFd folder = openParentFolder(path);
    struct stat folderInfo {};
    if (folder.get() < 0 || ::fstat(folder.get(), &folderInfo) != 0)
        return errorText(QStringLiteral("Cannot put back ") + path.string(), errno);
    if (forgekit::fileIdentity(folderInfo) != forgekit::fileIdentity(checked) || !isPrivateFolder(folderInfo))
        return QStringLiteral("Cannot put back ") + path.string() +
               QStringLiteral(": its folder in the Trash is not this user's alone");
    struct stat info {};
    if (::fstatat(folder.get(), name->native().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errorText(QStringLiteral("Cannot put back ") + path.string(), errno);
    if (forgekit::fileIdentity(info) != trashed.identity)
        return QStringLiteral("Cannot put back ") + path.string() +
               QStringLiteral(": it is not the file that was moved to the Trash; it stays there");
    // The items that run are the user's and root's: those come back (a file given to another user since
    // it went would not run, nor come back).
    if (const auto owner = forgekit::foreignOwner(info))
        return QStringLiteral("Cannot put back ") + path.string() + QStringLiteral(": it ") +
               forgekit::belongsToUserText(*owner) + QStringLiteral("; it stays there");
    if (const int moveError = forgekit::moveNoReplace(folder.get(), name->native().c_str(), AT_FDCWD,
                                                      destination.native().c_str())) {
        // Nothing is replaced: what is there keeps the name until the user gives one of the two another.
        if (moveError == EEXIST || moveError == ENOTEMPTY) {
            const auto taken = destination.lastComponent();
            return QStringLiteral("An item named \u201C") + (taken ? taken->string() : destination.string()) +
                   QStringLiteral("\u201D is already in ") + destination.parent().string() +
                   QStringLiteral(": rename that one, then put this one back");
        }
        return errorText(QStringLiteral("Cannot move ") + path.string() + QStringLiteral(" to ") +
                             destination.string(),
                         moveError);
    }

    const auto folderName = path.parent().lastComponent();
    if (!folderName || folderName->native() != "files")
        return std::nullopt;
    // The file is back already; an entry that cannot be removed only leaves a stale line in the Trash view.
    const UniqueFd entries(
        ::openat(folder.get(), "../info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat entriesInfo {};
    struct stat entry {};
    const std::string entryName = name->native() + ".trashinfo";
    if (entries.get() >= 0 && ::fstat(entries.get(), &entriesInfo) == 0 && isPrivateFolder(entriesInfo) &&
        ::fstatat(entries.get(), entryName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(entry.st_mode))
        ::unlinkat(entries.get(), entryName.c_str(), 0);
    return std::nullopt;
}

forgekit::Fallible<FilePath> FreedesktopTrash::moveToTrash(const FilePath& path) {
    auto trashed = platform::moveToTrash(path);
    if (!trashed)
        return Failed{trashed.failure()};
    std::lock_guard lock(m_mutex);
    m_trashed[trashed->path.native()] = *trashed;
    return trashed->path;
}

std::optional<QString> FreedesktopTrash::putBack(const FilePath& trashed, const FilePath& destination) {
    TrashedFile file;
    {
        std::lock_guard lock(m_mutex);
        const auto known = m_trashed.find(trashed.native());
        if (known == m_trashed.end())
            return QStringLiteral("Cannot put back ") + trashed.string() +
                   QStringLiteral(": it was not moved to the Trash here");
        file = known->second;
    }
    if (auto error = putBackFromTrash(file, destination))
        return error;
    std::lock_guard lock(m_mutex);
    m_trashed.erase(trashed.native());
    return std::nullopt;
}

} // namespace platform
