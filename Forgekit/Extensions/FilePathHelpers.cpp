/*
 * Provides the program's file operations on top of POSIX calls: reading attributes and contents,
 * naming derived files (sizes, tags, backups), turning paths into URLs and home-relative text, and
 * copying, moving, backing up and restoring items. System errors become PlatformError values built
 * by fileError, and paths are checked for NUL bytes (by cPath or an equal test) before they reach
 * the kernel. Copies and moves go through transferInto and transferTo: the new item is built
 * complete under a hidden staging name beside the target and only then renamed into place, so a
 * failure leaves source and target as they were. The shared tmp and backups locations are set
 * lazily under one mutex and can be replaced with setTmp and setBackups.
 */
#include "Forgekit/Extensions/FilePathHelpers.h"

#include "Forgekit/Extensions/DoubleDescription.h"
#include "Forgekit/Extensions/StringConversions.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace forgekit {

namespace {

const QString errorDomain = QStringLiteral("NSPOSIXErrorDomain");

// Joins the caller's text and the system's reason for errno, as "Cannot read '/x': No such file or
// directory", under the POSIX error domain.
PlatformError fileError(int error, const QString& what) {
    return PlatformError(errorDomain, error, what + QStringLiteral(": ") + strerrorText(error));
}

QString quoted(const FilePath& path) {
    return QLatin1Char('\'') + path.string() + QLatin1Char('\'');
}

// The C string of the path. A path holding a NUL byte would name another file to the kernel.
const char* cPath(const FilePath& path) {
    // A std::string can hold NUL bytes, but c_str() ends at the first one, so "a\0b" would reach
    // the kernel as "a"; such a path is refused with EINVAL instead.
    if (path.native().find('\0') != std::string::npos)
        throw fileError(EINVAL, QStringLiteral("Invalid path ") + quoted(path));
    return path.native().c_str();
}

struct ItemStatus {
    struct statx info {};
};

// AT_SYMLINK_NOFOLLOW gives a link's own attributes, not its target's; STATX_BTIME only asks for
// the birth time, and a file system may still leave it out of stx_mask.
ItemStatus statItem(const FilePath& path) {
    ItemStatus status;
    if (::statx(AT_FDCWD, cPath(path), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status.info) !=
        0)
        throw fileError(errno, QStringLiteral("Cannot read the attributes of ") + quoted(path));
    return status;
}

// Whole seconds plus the nanosecond part: tv_sec 10 and tv_nsec 500000000 give 10.5.
double secondsOf(const struct statx_timestamp& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// Truncates to milliseconds: the last 999999 nanoseconds of a timestamp add nothing.
QDateTime dateOf(const struct statx_timestamp& time) {
    return QDateTime::fromMSecsSinceEpoch(time.tv_sec * 1000 + time.tv_nsec / 1'000'000);
}

// Only the S_IFMT bits count; permission bits are masked off before the switch.
QString typeName(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return QStringLiteral("regular");
    case S_IFDIR:
        return QStringLiteral("directory");
    case S_IFLNK:
        return QStringLiteral("symbolicLink");
    case S_IFCHR:
        return QStringLiteral("characterSpecial");
    case S_IFBLK:
        return QStringLiteral("blockSpecial");
    case S_IFIFO:
        return QStringLiteral("fifo");
    case S_IFSOCK:
        return QStringLiteral("socket");
    default:
        return QStringLiteral("unknown");
    }
}

// Something is at the path itself, a dangling symbolic link included.
bool entryExists(const FilePath& path) {
    // Uses lstat, not stat, so a link whose target is gone still counts; an empty path or one
    // holding a NUL is simply no entry, and nothing is thrown.
    struct stat info {};
    return path.native().find('\0') == std::string::npos && !path.isEmpty() &&
           ::lstat(path.native().c_str(), &info) == 0;
}

// Matches a trailing "_<width>x<height>" of a stem, as withSize writes it: "cat_640x480" loses
// "_640x480". The static keeps the pattern compiled once.
const QRegularExpression& sizeSuffix() {
    static const QRegularExpression pattern(QStringLiteral("_\\d+x\\d+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& tagsSuffix() {
    // Matches a trailing "_[...]" as withTags writes it; the match starts at the leftmost "_["
    // that can reach a final "]", so "a_[x]_[y]" loses "_[x]_[y]".
    static const QRegularExpression pattern(QStringLiteral("_\\[.+\\]$"));
    return pattern;
}

// Works on the stem only, so the extension is left for withExtensionOf: "cat_640x480.png" gives
// "cat".
QString stemWithout(const FilePath& path, const QRegularExpression& suffix) {
    QString stem = path.stem();
    stem.remove(suffix);
    return stem;
}

// A path without an extension gets the base alone, with no trailing dot.
QString withExtensionOf(const QString& base, const FilePath& path) {
    const auto extension = path.extension();
    return extension ? base + QLatin1Char('.') + *extension : base;
}

FilePath sibling(const FilePath& path, const QString& newName) {
    return path.parent() / newName;
}

// An odd value moves one step away from zero.
long long evenRounded(double value) {
    // llround, then the remainder of an odd value is added: 101.4 gives 101 then 102, 99.6 gives
    // 100 and stays, -3 gives -3 + (-1) = -4.
    const long long rounded = std::llround(value);
    return rounded + rounded % 2;
}

// Reads to the end with no size bound, retrying a read cut short by a signal (EINTR); the
// descriptor is closed before a read error is raised.
QByteArray readWholeFile(const FilePath& path) {
    const int fd = ::open(cPath(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fileError(errno, QStringLiteral("Cannot read ") + quoted(path));
    QByteArray contents;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            ::close(fd);
            throw fileError(error, QStringLiteral("Cannot read ") + quoted(path));
        }
        if (count == 0)
            break;
        contents.append(buffer, count);
    }
    ::close(fd);
    return contents;
}

// --- Copying and moving ---------------------------------------------------------------------------------

void removeTree(const FilePath& path) {
    // remove_all deletes links themselves, never what they lead to; a path that is already gone is
    // no error.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(cPath(path)), error);
    if (error)
        throw fileError(error.value(), QStringLiteral("Cannot delete ") + quoted(path));
}

// The target is opened with O_EXCL, so any entry already there, a link included, makes the open
// fail rather than be written through; it starts at 0600 and takes the source's mode only after
// all bytes are in.
void copyFileContents(const FilePath& source, const FilePath& target, const struct stat& info) {
    const int in = ::open(cPath(source), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw fileError(errno, QStringLiteral("Cannot read ") + quoted(source));
    const int out = ::open(cPath(target), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw fileError(error, QStringLiteral("Cannot create ") + quoted(target));
    }
    auto fail = [&](int error, const QString& what) {
        ::close(in);
        ::close(out);
        throw fileError(error, what);
    };
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(in, buffer, sizeof(buffer));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, QStringLiteral("Cannot read ") + quoted(source));
        }
        if (count == 0)
            break;
        // write may take fewer bytes than asked, so the loop sends the rest until all count bytes
        // are out.
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(out, buffer + written, static_cast<size_t>(count - written));
            if (step < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno, QStringLiteral("Cannot write ") + quoted(target));
            }
            written += step;
        }
    }
    ::fchmod(out, info.st_mode & 07777);
    // Times are set after the last write, since each write would move the modification time;
    // futimens takes the access time first, then the modification time.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(out, times);
    // close can report a write error the kernel deferred, so its failure counts as a failed write.
    if (::close(out) != 0) {
        const int error = errno;
        ::close(in);
        throw fileError(error, QStringLiteral("Cannot write ") + quoted(target));
    }
    ::close(in);
}

// Copies the item (links as links, folders with their contents) to a path where nothing is yet.
void copyTree(const FilePath& source, const FilePath& target) {
    // lstat, so a link at the source is copied as a link and never followed.
    struct stat info {};
    if (::lstat(cPath(source), &info) != 0)
        throw fileError(errno, QStringLiteral("Cannot read ") + quoted(source));
    if (S_ISLNK(info.st_mode)) {
        // One byte more than the link's recorded length; readlink adds no NUL, so only the
        // returned length bounds the text.
        std::vector<char> content(static_cast<size_t>(info.st_size) + 1);
        const ssize_t length = ::readlink(cPath(source), content.data(), content.size());
        if (length < 0)
            throw fileError(errno, QStringLiteral("Cannot read ") + quoted(source));
        if (::symlink(std::string(content.data(), static_cast<size_t>(length)).c_str(), cPath(target)) != 0)
            throw fileError(errno, QStringLiteral("Cannot create ") + quoted(target));
    } else if (S_ISDIR(info.st_mode)) {
        // The folder is made 0700 and gets the source's mode only after its contents are in: a
        // source folder without write permission would otherwise stop its children from being
        // created, and its times are set last because each added entry moves them.
        if (::mkdir(cPath(target), 0700) != 0)
            throw fileError(errno, QStringLiteral("Cannot create ") + quoted(target));
        DIR* folder = ::opendir(cPath(source));
        if (!folder)
            throw fileError(errno, QStringLiteral("Cannot list ") + quoted(source));
        // Names are collected and the stream closed before recursing, so at most one directory
        // stream is open at any depth.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..")
                names.push_back(entryName);
        }
        ::closedir(folder);
        for (const auto& entryName : names)
            copyTree(source.appending(entryName), target.appending(entryName));
        ::chmod(cPath(target), info.st_mode & 07777);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(AT_FDCWD, cPath(target), times, 0);
    } else if (S_ISREG(info.st_mode)) {
        copyFileContents(source, target, info);
    } else {
        // FIFOs, devices and sockets are refused with ENOTSUP; only links, folders and regular
        // files are copied.
        throw fileError(ENOTSUP, QStringLiteral("Cannot copy the special file ") + quoted(source));
    }
}

// A fresh hidden name beside `path`, where the new item is made before it takes the path's place.
FilePath stagingPath(const FilePath& path) {
    // Beside the path keeps the staging item in the same folder, and normally on the same file
    // system, which the renames into place need; random hex suffixes are tried until one names
    // nothing, a dangling link included.
    const QString base = QLatin1Char('.') + name(path).string() + QStringLiteral(".dawnbox-");
    for (;;) {
        const FilePath candidate =
            sibling(path, base + QString::number(QRandomGenerator::global()->generate(), 16));
        if (!entryExists(candidate))
            return candidate;
    }
}

// RENAME_NOREPLACE makes the rename fail with EEXIST instead of replacing an existing `to`; errno
// is left for the caller to read.
bool renameNoReplace(const FilePath& from, const FilePath& to) {
    return ::renameat2(AT_FDCWD, cPath(from), AT_FDCWD, cPath(to), RENAME_NOREPLACE) == 0;
}

// Once the new item stands in its place, the old one is only in the way: failing to remove it does not
// undo the work.
void removeReplaced(const FilePath& old) {
    // Failures are logged, not raised, so a finished transfer still reports success.
    try {
        removeTree(old);
    } catch (const PlatformError& error) {
        logFailure(QString::fromUtf8(error.what()));
    }
}

// Puts the finished item at `staged` in the place of the existing `target`, then removes the old item.
// Raises only while the old item is still at `target` and the new one at `staged`.
void swapIntoPlace(const FilePath& staged, const FilePath& target) {
    AppLogger::debug(QStringLiteral("Deleting path ") + shellString(target));
    // RENAME_EXCHANGE swaps both entries in one step, so `target` names a complete item
    // throughout; afterwards `staged` holds the old item, which is then removed.
    if (::renameat2(AT_FDCWD, cPath(staged), AT_FDCWD, cPath(target), RENAME_EXCHANGE) == 0) {
        removeReplaced(staged);
        return;
    }
    // EINVAL and ENOSYS mean the exchange is not available there; any other error is raised with
    // both items where they were.
    if (errno != EINVAL && errno != ENOSYS)
        throw fileError(errno, QStringLiteral("Cannot replace ") + quoted(target));
    // A file system without atomic exchange: set the old item aside, never removing it before the new one
    // stands in its place.
    const FilePath aside = stagingPath(target);
    if (!renameNoReplace(target, aside))
        throw fileError(errno, QStringLiteral("Cannot replace ") + quoted(target));
    // When the new item cannot take the place, the old one is renamed back from its aside name
    // before the error is raised.
    if (!renameNoReplace(staged, target)) {
        const int error = errno;
        renameNoReplace(aside, target);
        throw fileError(error, QStringLiteral("Cannot replace ") + quoted(target));
    }
    removeReplaced(aside);
}

// Same device and inode means one file, whatever paths lead to it.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when writing `target` would write over `source` itself: the same path, the same directory entry,
// or the file that a symbolic link at `source` points to.
bool isSameItem(const FilePath& source, const FilePath& target) {
    // Identical path text is caught without touching the file system.
    if (source == target)
        return true;
    struct stat targetInfo {};
    // No entry at the target means nothing of the source can be overwritten.
    if (target.native().find('\0') != std::string::npos || ::lstat(target.native().c_str(), &targetInfo) != 0)
        return false;
    struct stat sourceInfo {};
    // First the source entry itself, then, since stat follows links, what a link at the source
    // leads to: a source linking to /x/f and a target /x/f give true.
    if (::lstat(source.native().c_str(), &sourceInfo) == 0 && sameFile(sourceInfo, targetInfo))
        return true;
    return ::stat(source.native().c_str(), &sourceInfo) == 0 && sameFile(sourceInfo, targetInfo);
}

// A folder cannot be copied into itself.
void checkNotInside(const FilePath& source, const FilePath& target) {
    // Only a source that resolves to a folder can contain the target; any other source, or a
    // resolution error, passes quietly.
    std::error_code error;
    const auto from = std::filesystem::canonical(std::filesystem::path(cPath(source)), error);
    if (error || !std::filesystem::is_directory(from, error))
        return;
    // weakly_canonical, because the target usually does not exist yet.
    const auto into = std::filesystem::weakly_canonical(std::filesystem::path(cPath(target)), error);
    if (error)
        return;
    // The target is inside when every component of the source leads the target: "/a/b" into
    // "/a/b/c" fails, while "/a/bc" passes because components compare whole.
    const auto [fromEnd, intoEnd] = std::mismatch(from.begin(), from.end(), into.begin(), into.end());
    if (fromEnd == from.end())
        throw fileError(EINVAL,
                        QStringLiteral("Cannot copy ") + quoted(source) + QStringLiteral(" into itself"));
}

struct Transfer {
    BackupOperation operation;
    QString verb;
    QString toItself;
};

// Pairs the operation with the texts transferTo and transferInto log for it.
Transfer transferOf(BackupOperation operation) {
    if (operation == BackupOperation::copy)
        return {operation, QStringLiteral("Copying path "),
                QStringLiteral("Trying to copy path to itself: ")};
    return {operation, QStringLiteral("Moving path "), QStringLiteral("Trying to move path to itself: ")};
}

// Copies or moves `source` to exactly `target`. The item is first made complete under a hidden name beside
// the target and only then takes the target's place, so a failure leaves both the source and whatever was
// at the target as they were; a move removes its source only after that.
FilePath transferTo(const Transfer& transfer, const FilePath& source, const FilePath& target, bool replace) {
    // Writing onto the source would destroy it, so this is logged as a fault and the source
    // returned untouched.
    if (isSameItem(source, target)) {
        AppLogger::fault(transfer.toItself + source.string());
        return source;
    }
    AppLogger::debug(transfer.verb + shellString(source) + QStringLiteral(" to ") + shellString(target));
    // Checked before anything changes: an existing target with replace false raises EEXIST.
    const bool targetExists = entryExists(target);
    if (targetExists && !replace)
        throw fileError(EEXIST, QStringLiteral("Cannot put ") + quoted(source) + QStringLiteral(" at ") +
                                    quoted(target));
    const bool moving = transfer.operation == BackupOperation::move;
    // A move to a free target on the same file system is one rename; EXDEV (another file system)
    // falls through to copying.
    if (moving && !targetExists) {
        if (renameNoReplace(source, target))
            return target;
        if (errno != EXDEV)
            throw fileError(errno, QStringLiteral("Cannot move ") + quoted(source) + QStringLiteral(" to ") +
                                       quoted(target));
    }

    const FilePath staged = stagingPath(target);
    bool movedWhole = false;
    // A move onto an existing target first renames the source to the staging name; across file
    // systems (EXDEV) it is copied there instead.
    if (moving && renameNoReplace(source, staged)) {
        movedWhole = true;
    } else if (moving && errno != EXDEV) {
        throw fileError(errno, QStringLiteral("Cannot move ") + quoted(source) + QStringLiteral(" to ") +
                                   quoted(target));
    } else {
        try {
            // checkNotInside raises before copying starts; any partial staging copy is removed so
            // no hidden leftovers stay beside the target.
            checkNotInside(source, target);
            copyTree(source, staged);
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(staged.native()), ignored);
            throw;
        }
    }
    // Puts a renamed source back, or deletes a staged copy; the old target is unchanged either
    // way, since swapIntoPlace raises only while it is still in place.
    auto undo = [&] {
        if (movedWhole) {
            renameNoReplace(staged, source);
        } else {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(staged.native()), ignored);
        }
    };
    try {
        if (!targetExists) {
            if (!renameNoReplace(staged, target))
                throw fileError(errno, QStringLiteral("Cannot create ") + quoted(target));
        } else {
            swapIntoPlace(staged, target);
        }
    } catch (...) {
        undo();
        throw;
    }
    // A move that had to copy removes its source only once the copy stands at the target; should
    // this removal fail, the item is at both places and the error is raised.
    if (moving && !movedWhole)
        removeTree(source);
    return target;
}

FilePath transferInto(BackupOperation operation, const FilePath& source, const FilePath& destination,
                      bool replace) {
    const Transfer transfer = transferOf(operation);
    // Compares the destination as given, before a folder destination is resolved to a path inside
    // it.
    if (destination == source) {
        AppLogger::fault(transfer.toItself + source.string());
        return source;
    }
    if (!source.exists()) {
        AppLogger::fault(QStringLiteral("Path doesn't exist: ") + source.string());
        throw fileError(ENOENT, QStringLiteral("Cannot find ") + quoted(source));
    }
    // A folder destination receives the item under the source's name: "/a/x.txt" to folder "/b"
    // goes to "/b/x.txt"; any other destination is the exact target.
    const FilePath target = isDirectory(destination) ? destination / name(source) : destination;
    return transferTo(transfer, source, target, replace);
}

// --- Shared paths ---------------------------------------------------------------------------------------

std::mutex sharedPathsMutex;
// Unset until first asked for or set; both are read and written only under sharedPathsMutex.
std::optional<FilePath> tmpPath;
std::optional<FilePath> backupsPath;

} // namespace

FilePath SharedPaths::tmp() {
    std::lock_guard lock(sharedPathsMutex);
    // "/tmp" unless setTmp ran before the first call.
    if (!tmpPath)
        tmpPath = FilePath("/tmp");
    return *tmpPath;
}

void SharedPaths::setTmp(const FilePath& path) {
    std::lock_guard lock(sharedPathsMutex);
    tmpPath = path;
}

FilePath SharedPaths::backups() {
    std::lock_guard lock(sharedPathsMutex);
    if (!backupsPath) {
        // Made only the first time the default is worked out; a path given to setBackups is used
        // as it is, without creating it.
        const FilePath caches(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
        backupsPath = caches / AppIdentity::main().name / "backups";
        // Private to the user: backups are moved back into the user's files by `restore`, so nobody else may
        // place or replace anything here.
        backupsPath->mkdir(true, 0700);
    }
    return *backupsPath;
}

void SharedPaths::setBackups(const FilePath& path) {
    std::lock_guard lock(sharedPathsMutex);
    backupsPath = path;
}

const FilePath& SharedPaths::applications() {
    // Built once on first use and shared by every caller.
    static const FilePath path("/usr/share/applications");
    return path;
}

const FilePath& SharedPaths::root() {
    static const FilePath path("/");
    return path;
}

std::optional<QUrl> urlFromFilePath(const FilePath& path, DirectoryHint hint) {
    const QString text = path.string();
    // A path whose bytes do not round-trip through UTF-8 text, or which holds a NUL, cannot be
    // named faithfully by a URL, so none is returned.
    if (text.toUtf8() != QByteArray::fromStdString(path.native()) ||
        path.native().find('\0') != std::string::npos)
        return std::nullopt;
    // A relative path is made absolute from the current folder; an empty path stays empty.
    QString absolute =
        text.isEmpty() || path.isAbsolute() ? text : QDir::currentPath() + QLatin1Char('/') + text;
    bool folder = false;
    switch (hint) {
    case DirectoryHint::isDirectory:
        folder = true;
        break;
    case DirectoryHint::notDirectory:
        folder = false;
        break;
    case DirectoryHint::checkFileSystem:
        folder = isDirectory(path);
        break;
    case DirectoryHint::inferFromPath:
        // Only a trailing slash of the text decides here.
        folder = absolute.endsWith(QLatin1Char('/'));
        break;
    }
    // Trailing slashes are stripped, keeping "/" alone, then exactly one is added for a folder:
    // "docs//" with inferFromPath becomes "<current folder>/docs/".
    while (absolute.size() > 1 && absolute.endsWith(QLatin1Char('/')))
        absolute.chop(1);
    if (folder && !absolute.endsWith(QLatin1Char('/')))
        absolute += QLatin1Char('/');
    return QUrl::fromLocalFile(absolute);
}

std::optional<FilePath> filePath(const QUrl& url) {
    return FilePath::fromUrl(url);
}

std::optional<FilePath> existingFilePath(const QUrl& url) {
    auto path = filePath(url);
    if (!path || !path->exists())
        return std::nullopt;
    return path;
}

FilePath::Component name(const FilePath& path) {
    // A path with no last component gives an empty component rather than none.
    return path.lastComponent().value_or(FilePath::Component());
}

FilePath parent(const FilePath& path) {
    return path.parent();
}

FilePath appendingComponent(const FilePath& path, const QString& text) {
    return path / text;
}

FilePath removingPrefix(const FilePath& path, const QString& prefix) {
    // A prefix that cannot be turned into a path leaves the path unchanged.
    if (const auto prefixPath = filePath(prefix))
        return removingPrefix(path, *prefixPath);
    return path;
}

FilePath removingPrefix(const FilePath& path, const FilePath& prefix) {
    // The path is returned unchanged when the prefix does not lead it.
    return path.removingPrefix(prefix).value_or(path);
}

bool hasExtension(const FilePath& path, const QStringList& extensions) {
    const auto extension = path.extension();
    // The extension is lowercased but the list is compared case-sensitively, so the list must hold
    // lower-case entries: "IMG.JPG" matches {"jpg"} but not {"JPG"}.
    return extension && extensions.contains(extension->toLower(), Qt::CaseSensitive);
}

bool isDirectory(const FilePath& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as one; an empty path or one with a NUL is
    // false without touching the disk.
    return !path.isEmpty() && path.native().find('\0') == std::string::npos &&
           ::stat(path.native().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

QVariantMap attributes(const FilePath& path) {
    // Describes the entry itself, never a link's target; statItem's errors reach the caller.
    const auto status = statItem(path);
    const auto& info = status.info;
    QVariantMap result;
    result.insert(FileAttributeKey::type, typeName(info.stx_mode));
    result.insert(FileAttributeKey::size, static_cast<qint64>(info.stx_size));
    result.insert(FileAttributeKey::modificationDate, dateOf(info.stx_mtime));
    // Only when the file system reported a birth time; otherwise the key is absent.
    if (info.stx_mask & STATX_BTIME)
        result.insert(FileAttributeKey::creationDate, dateOf(info.stx_btime));
    result.insert(FileAttributeKey::posixPermissions, static_cast<int>(info.stx_mode & 07777));
    result.insert(FileAttributeKey::ownerAccountID, static_cast<uint>(info.stx_uid));
    result.insert(FileAttributeKey::groupOwnerAccountID, static_cast<uint>(info.stx_gid));
    result.insert(FileAttributeKey::referenceCount, static_cast<qint64>(info.stx_nlink));
    // Major number in the high 32 bits, minor in the low: major 8 and minor 1 give 34359738369.
    result.insert(FileAttributeKey::systemNumber,
                  static_cast<qint64>((static_cast<quint64>(info.stx_dev_major) << 32) | info.stx_dev_minor));
    result.insert(FileAttributeKey::systemFileNumber, static_cast<qint64>(info.stx_ino));
    return result;
}

std::optional<std::int64_t> fileSize(const FilePath& path) {
    // The attribute read runs through runWithTimeout under the label "fileSize(<path>)" with 5.0
    // as its limit.
    return runWithTimeout(QStringLiteral("fileSize(") + path.string() + QLatin1Char(')'), 5.0,
                          [path] { return attributes(path).value(FileAttributeKey::size).toLongLong(); });
}

std::optional<double> modificationTimestamp(const FilePath& path) {
    try {
        // Any error statItem raises, a missing file included, gives none.
        return secondsOf(statItem(path).info.stx_mtime);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

std::vector<FilePath> children(const FilePath& path) {
    std::vector<FilePath> result;
    // Empty for a non-folder or a folder that cannot be opened; "." and ".." are left out and
    // order is whatever readdir gives.
    if (!isDirectory(path))
        return result;
    DIR* folder = ::opendir(path.native().c_str());
    if (!folder)
        return result;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            result.push_back(path.appending(entryName));
    }
    ::closedir(folder);
    return result;
}

bool waitUntilExists(const FilePath& path, double seconds) {
    // Ten looks, each followed by a pause of a tenth of `seconds`: with 2.0, a look every 0.2 s,
    // and false after the tenth pause without a final look.
    const auto pause = std::chrono::duration<double>(seconds / 10);
    for (int check = 0; check < 10; ++check) {
        if (path.exists())
            return true;
        std::this_thread::sleep_for(pause);
    }
    return false;
}

namespace {

// Reached only with modes already found not regular, for the problem text of notRegularRead.
QString kindOfItem(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFIFO:
        return QStringLiteral("a FIFO");
    case S_IFCHR:
        return QStringLiteral("a character device");
    case S_IFBLK:
        return QStringLiteral("a block device");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("of an unknown kind");
    }
}

// bytes stays unset on every outcome built here.
RegularFileRead failedRead(RegularFileRead::Outcome outcome, const QString& problem) {
    RegularFileRead result;
    result.outcome = outcome;
    result.problem = problem;
    return result;
}

RegularFileRead notRegularRead(mode_t mode) {
    return failedRead(RegularFileRead::Outcome::notRegular,
                      QStringLiteral("not a regular file (") + kindOfItem(mode) + QLatin1Char(')'));
}

RegularFileRead tooLargeRead(qint64 maxBytes) {
    return failedRead(RegularFileRead::Outcome::tooLarge,
                      QStringLiteral("larger than %1 bytes").arg(maxBytes));
}

RegularFileRead unreadableRead(int error) {
    return failedRead(RegularFileRead::Outcome::unreadable,
                      QStringLiteral("cannot be read: ") + strerrorText(error));
}

} // namespace

RegularFileRead readRegularFileChecked(const FilePath& path, qint64 maxBytes) {
    // Look before opening: opening a FIFO waits for a writer, and opening a device may act on it.
    const auto& native = path.native();
    // Refused as unreadable with EINVAL before any system call.
    if (native.empty() || native.find('\0') != std::string::npos)
        return unreadableRead(EINVAL);
    struct stat info {};
    // stat follows links, so a link to a regular file is read; ENOENT, a dangling link included,
    // counts as missing.
    if (::stat(native.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return failedRead(RegularFileRead::Outcome::missing, QStringLiteral("does not exist"));
        return unreadableRead(error);
    }
    if (!S_ISREG(info.st_mode))
        return notRegularRead(info.st_mode);
    // The size stat reports is checked before opening; reading checks again below.
    if (info.st_size > maxBytes)
        return tooLargeRead(maxBytes);
    // Without blocking: should a FIFO have taken the file's place since the look, the open returns at once.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT
                   ? failedRead(RegularFileRead::Outcome::missing, QStringLiteral("does not exist"))
                   : unreadableRead(error);
    }
    // The path may have been replaced by something else between the look and the open.
    struct stat opened {};
    // fstat looks at the opened descriptor, which is what the reads come from, so a swap after the
    // look is caught here.
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return unreadableRead(error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return notRegularRead(opened.st_mode);
    }
    // maxBytes 10, stat saw 8 bytes, file now 12: the first read brings 12, 0 + 12 > 10, and the
    // result is tooLarge.
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            return unreadableRead(error);
        }
        if (count == 0)
            break;
        // A file that grew past the bound since the look is refused as well.
        if (data.size() + count > maxBytes) {
            ::close(fd);
            return tooLargeRead(maxBytes);
        }
        data.append(buffer, count);
    }
    ::close(fd);
    // bytes is set only on this path, so a set value always means the whole file was read.
    RegularFileRead result;
    result.outcome = RegularFileRead::Outcome::read;
    result.bytes = std::move(data);
    return result;
}

std::optional<QByteArray> readRegularFile(const FilePath& path, qint64 maxBytes) {
    // The reason for a refusal is dropped; only the bytes of a successful read come back.
    return readRegularFileChecked(path, maxBytes).bytes;
}

QString sha256(const QByteArray& data) {
    // 64 lower-case hex characters.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

std::optional<QString> contentsSHA256(const FilePath& path) {
    try {
        // Hashes the whole file, with no size bound; any read error gives none.
        return sha256(readWholeFile(path));
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

QString pathSHA256(const FilePath& path) {
    // Hashes the path's own bytes, not the file's contents.
    return sha256(QByteArray::fromStdString(path.native()));
}

QString versionHash(const FilePath& path) {
    // A missing file or unreadable time hashes with 0.0, so the hash changes whenever the path or
    // its modification time does.
    const QString timestamp = doubleDescription(modificationTimestamp(path).value_or(0.0));
    return sha256(QByteArray::fromStdString(path.native()) + timestamp.toUtf8());
}

FilePath withSize(const FilePath& path, double width, double height) {
    // "cat_640x480.png" with 51.2 by 33 loses its old suffix, rounds to 52 and 34, and gives
    // "cat_52x34.png" in the same folder.
    const QString size =
        QString::number(evenRounded(width)) + QLatin1Char('x') + QString::number(evenRounded(height));
    return sibling(path, withExtensionOf(stemWithout(path, sizeSuffix()) + QLatin1Char('_') + size, path));
}

FilePath withSize(const FilePath& path, std::int64_t width, std::int64_t height) {
    return withSize(path, static_cast<double>(width), static_cast<double>(height));
}

FilePath withExtension(const FilePath& path, const QString& extension) {
    // The stem is kept and any existing extension replaced by the given one.
    return sibling(path, path.stem() + QLatin1Char('.') + extension);
}

FilePath withTags(const FilePath& path, const QStringList& tags) {
    // "doc_[a,b].txt" with tags x and y gives "doc_[x,y].txt"; a name without tags just gains the
    // suffix.
    const QString base = stemWithout(path, tagsSuffix()) + QStringLiteral("_[") +
                         tags.join(QLatin1Char(',')) + QLatin1Char(']');
    return sibling(path, withExtensionOf(base, path));
}

QString nameWithoutSize(const FilePath& path) {
    return withExtensionOf(stemWithout(path, sizeSuffix()), path);
}

QString nameWithoutTags(const FilePath& path) {
    return withExtensionOf(stemWithout(path, tagsSuffix()), path);
}

QString backupName(const FilePath& path) {
    const auto extension = path.extension();
    QString stem = path.stem();
    // A name without an extension, or with an empty stem, is used as it stands, without a hash.
    if (!extension || stem.isEmpty())
        return name(path).string();
    const QString hash = versionHash(path);
    // Removing this same hash first keeps the name stable: "photo.jpg" gives "photo_<h>.jpg", and
    // a stem already holding "_<h>" does not get it twice.
    stem.remove(QLatin1Char('_') + hash);
    return stem + QLatin1Char('_') + hash + QLatin1Char('.') + *extension;
}

FilePath backupPath(const FilePath& path) {
    // Asking for the backups folder creates it on first use when no other folder was set.
    return SharedPaths::backups() / backupName(path);
}

FilePath dir(const QString& text, int permissions) {
    return dir(FilePath(text), permissions);
}

FilePath dir(const FilePath& path, int permissions) {
    // The path is returned so a caller can create and use it in one expression.
    path.mkdir(true, permissions);
    return path;
}

const std::optional<QRegularExpression>& homeDirectoryPrefixPattern() {
    // Built once, so every later call uses the home folder as it was at first use;
    // case-insensitive, so "/HOME/ANN/x" matches a home of "/home/ann" too.
    static const std::optional<QRegularExpression> pattern = []() -> std::optional<QRegularExpression> {
        // The home folder goes in as it stands, unescaped.
        QRegularExpression expression(QStringLiteral("^/*?") + FilePath::home().string() +
                                          QStringLiteral("(/)?"),
                                      QRegularExpression::CaseInsensitiveOption);
        // An invalid pattern gives none, and shellString then falls back to a plain text search.
        if (!expression.isValid())
            return std::nullopt;
        return expression;
    }();
    return pattern;
}

QString shellString(const QString& text) {
    if (const auto& pattern = homeDirectoryPrefixPattern()) {
        QString result = text;
        // Only a home at the start is replaced, keeping one slash after it: "/home/ann/docs" gives
        // "~/docs" and "/home/ann" gives "~".
        return result.replace(*pattern, QStringLiteral("~\\1"));
    }
    // The fallback replaces the first occurrence of the home text anywhere in the string.
    const QString home = FilePath::home().string();
    const auto at = text.indexOf(home);
    if (home.isEmpty() || at < 0)
        return text;
    return text.left(at) + QLatin1Char('~') + text.mid(at + home.size());
}

QString shellString(const FilePath& path) {
    return shellString(path.string());
}

QString shellString(const QUrl& url) {
    // A URL that is not a local file is shown encoded, without any home replacement.
    if (!url.isLocalFile())
        return QString::fromUtf8(url.toEncoded());
    return shellString(url.toLocalFile());
}

void deletePath(const FilePath& path) {
    // An absent path is no error and nothing is logged.
    if (!path.exists())
        return;
    AppLogger::debug(QStringLiteral("Deleting path ") + shellString(path));
    removeTree(path);
}

FilePath copy(const FilePath& source, const FilePath& destination, bool replace) {
    return transferInto(BackupOperation::copy, source, destination, replace);
}

FilePath move(const FilePath& source, const FilePath& destination, bool replace) {
    return transferInto(BackupOperation::move, source, destination, replace);
}

std::optional<FilePath> backup(const FilePath& path, const std::optional<FilePath>& destination, bool replace,
                               BackupOperation operation) {
    // The default target lies in the backups folder and is worked out before the source is
    // checked.
    const FilePath target = destination ? *destination : backupPath(path);
    if (!path.exists()) {
        AppLogger::fault(QStringLiteral("Path doesn't exist: ") + path.string());
        return std::nullopt;
    }
    AppLogger::debug(QStringLiteral("Backing up path ") + shellString(path) + QStringLiteral(" to ") +
                     shellString(target));
    // An existing backup is kept when replace is false, and its path returned as though made now.
    if (target.exists() && !replace)
        return target;
    try {
        // transferTo rather than transferInto, so a target that is a folder is replaced, never
        // entered.
        transferTo(transferOf(operation), path, target, replace);
        return target;
    } catch (const std::exception& error) {
        // Errors are printed to standard output as "Backup error <text>" and give none instead of
        // raising.
        const QByteArray line =
            QStringLiteral("Backup error %1\n").arg(QString::fromUtf8(error.what())).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fflush(stdout);
        return std::nullopt;
    }
}

std::optional<FilePath> restore(const FilePath& path, const std::optional<FilePath>& location, bool replace) {
    const FilePath from = location ? *location : backupPath(path);
    try {
        // Goes through move, so if `path` is an existing folder the backup is put inside it under
        // its own name; any error gives none.
        return move(from, path, replace);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace forgekit
