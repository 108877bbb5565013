/*
 * Answers questions about paths and files with direct POSIX calls. statx through statItem feeds
 * attributes and modificationTimestamp and raises on failure, while isDirectory, regularFileSize
 * and children use stat or readdir and report failure as false, none or empty instead. SharedPaths
 * keeps the process's tmp and backups folders in two optionals behind one mutex, each filled on
 * first read unless its setter ran first. readRegularFileChecked turns the errno left by
 * openRegularFile and readAll into an Outcome with a problem text; readRegularFile and
 * contentsSHA256 build on it, and versionHash builds on the modification timestamp.
 */
#include "Forgekit/Extensions/FileQueries.h"

#include "Forgekit/Extensions/DoubleDescription.h"
#include "Forgekit/Extensions/FileErrors.h"
#include "Forgekit/Extensions/StringConversions.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace forgekit {

using namespace filedetail;

namespace {

// The statx buffer is zero-filled before the call, so fields the kernel did not report stay zero
// and stx_mask tells which ones were filled.
struct ItemStatus {
    struct statx info {};
};

// AT_SYMLINK_NOFOLLOW describes a link itself rather than its target, and birth time is requested
// on top of the basic stats. Any failure raises with errno, so a caller that wants none instead
// must catch, as modificationTimestamp does.
ItemStatus statItem(const FilePath& path) {
    ItemStatus status;
    if (::statx(AT_FDCWD, cPath(path), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status.info) !=
        0)
        throw fileError(errno, QStringLiteral("Cannot read the attributes of ") + quoted(path));
    return status;
}

// Example: tv_sec 10 and tv_nsec 500000000 give 10.5.
double secondsOf(const struct statx_timestamp& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

QDateTime dateOf(const struct statx_timestamp& time) {
    // Truncates to milliseconds: tv_sec 2 and tv_nsec 1999999 give 2001 ms.
    return QDateTime::fromMSecsSinceEpoch(time.tv_sec * 1000 + time.tv_nsec / 1'000'000);
}

// S_IFMT keeps only the file-type bits, so permission bits never affect the name.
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

// Guards tmpPath and backupsPath only; applications and root are function-local statics and need
// no lock.
std::mutex sharedPathsMutex;
std::optional<FilePath> tmpPath;
std::optional<FilePath> backupsPath;

} // namespace

FilePath SharedPaths::tmp() {
    std::lock_guard lock(sharedPathsMutex);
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
        // The folder is created while the lock is held, so concurrent first readers create it
        // once. A path given through setBackups is returned as it is and never created here.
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
    static const FilePath path("/usr/share/applications");
    return path;
}

const FilePath& SharedPaths::root() {
    static const FilePath path("/");
    return path;
}

std::optional<QUrl> urlFromFilePath(const FilePath& path, DirectoryHint hint) {
    const QString text = path.string();
    // Refuses a path whose bytes do not survive the round trip through QString (not valid UTF-8)
    // or that holds a NUL, since the URL would then name a different file.
    if (text.toUtf8() != QByteArray::fromStdString(path.native()) ||
        path.native().find('\0') != std::string::npos)
        return std::nullopt;
    // A relative path is anchored at the process's current folder at the time of the call; an
    // empty path stays empty.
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
        // Reads the trailing slash before the loop below strips it.
        folder = absolute.endsWith(QLatin1Char('/'));
        break;
    }
    // Strips every trailing slash but keeps a lone "/", then adds exactly one back for folders:
    // "/a/b//" gives "/a/b/" with inferFromPath and "/a/b" with notDirectory.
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
    const auto path = filePath(url);
    return path ? existingFilePath(*path) : std::nullopt;
}

std::optional<FilePath> existingFilePath(const FilePath& path) {
    return path.exists() ? std::optional<FilePath>(path) : std::nullopt;
}

FilePath resolvedPath(const FilePath& path) {
    std::error_code error;
    const std::filesystem::path native(path.native());
    // weakly_canonical resolves links and dot components along the part that exists and normalises
    // the rest; on error the text is only normalised lexically, without touching the disk.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(native, error);
    if (error)
        resolved = native.lexically_normal();
    std::string text = resolved.string();
    // lexically_normal keeps the slash of "/a/b/", so it is dropped here to make both spellings
    // compare equal; "/" keeps its single slash.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return FilePath(text);
}

FilePath::Component name(const FilePath& path) {
    return path.lastComponent().value_or(FilePath::Component());
}

FilePath parent(const FilePath& path) {
    return path.parent();
}

FilePath appendingComponent(const FilePath& path, const QString& text) {
    return path / text;
}

FilePath removingPrefix(const FilePath& path, const QString& prefix) {
    // When the text gives no path, the input path comes back unchanged.
    if (const auto prefixPath = filePath(prefix))
        return removingPrefix(path, *prefixPath);
    return path;
}

FilePath removingPrefix(const FilePath& path, const FilePath& prefix) {
    return path.removingPrefix(prefix).value_or(path);
}

bool hasExtension(const FilePath& path, const QStringList& extensions) {
    const auto extension = path.extension();
    // Only the path's extension is lower-cased, and the list is compared case-sensitively, so an
    // entry "JPG" never matches.
    return extension && extensions.contains(extension->toLower(), Qt::CaseSensitive);
}

bool isDirectory(const FilePath& path) {
    struct stat info {};
    // Empty paths and embedded NULs are rejected before stat, which would read the C string only
    // up to the first NUL and test a different path; stat follows links.
    return !path.isEmpty() && path.native().find('\0') == std::string::npos &&
           ::stat(path.native().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

QVariantMap attributes(const FilePath& path) {
    const auto status = statItem(path);
    const auto& info = status.info;
    QVariantMap result;
    result.insert(FileAttributeKey::type, typeName(info.stx_mode));
    result.insert(FileAttributeKey::size, static_cast<qint64>(info.stx_size));
    result.insert(FileAttributeKey::modificationDate, dateOf(info.stx_mtime));
    // Birth time is added only when the kernel reports it in stx_mask, so this key may be absent.
    if (info.stx_mask & STATX_BTIME)
        result.insert(FileAttributeKey::creationDate, dateOf(info.stx_btime));
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the type bits.
    result.insert(FileAttributeKey::posixPermissions, static_cast<int>(info.stx_mode & 07777));
    result.insert(FileAttributeKey::ownerAccountID, static_cast<uint>(info.stx_uid));
    result.insert(FileAttributeKey::groupOwnerAccountID, static_cast<uint>(info.stx_gid));
    result.insert(FileAttributeKey::referenceCount, static_cast<qint64>(info.stx_nlink));
    // Major goes in the upper 32 bits and minor in the lower: major 8, minor 1 gives 34359738369.
    result.insert(FileAttributeKey::systemNumber,
                  static_cast<qint64>((static_cast<quint64>(info.stx_dev_major) << 32) | info.stx_dev_minor));
    result.insert(FileAttributeKey::systemFileNumber, static_cast<qint64>(info.stx_ino));
    return result;
}

std::optional<std::int64_t> fileSize(const FilePath& path) {
    // attributes does not follow links, so for a symbolic link this is the size of the link
    // itself. The path is captured by value, so the closure holds its own copy.
    return runWithTimeout(QStringLiteral("fileSize(") + path.string() + QLatin1Char(')'), 5.0,
                          [path] { return attributes(path).value(FileAttributeKey::size).toLongLong(); });
}

std::optional<std::int64_t> regularFileSize(const FilePath& path) {
    struct stat info {};
    // Same guards as isDirectory, but this needs S_ISREG after stat has followed any link.
    if (path.isEmpty() || path.native().find('\0') != std::string::npos ||
        ::stat(path.native().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

std::optional<double> modificationTimestamp(const FilePath& path) {
    try {
        return secondsOf(statItem(path).info.stx_mtime);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

std::vector<FilePath> children(const FilePath& path) {
    std::vector<FilePath> result;
    if (!isDirectory(path))
        return result;
    // opendir can still fail after isDirectory succeeded, for instance without read permission or
    // when the folder vanished between the two calls.
    DIR* folder = ::opendir(path.native().c_str());
    if (!folder)
        return result;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string entryName = entry->d_name;
        // Skips the two dot entries; the rest keep readdir's order.
        if (entryName != "." && entryName != "..")
            result.push_back(path.appending(entryName));
    }
    ::closedir(folder);
    return result;
}

bool waitUntilExists(const FilePath& path, double seconds) {
    // Each miss, the last one included, sleeps a tenth of seconds, so a path that never appears
    // costs about the full time: 2.0 gives ten checks 0.2 s apart.
    const auto pause = std::chrono::duration<double>(seconds / 10);
    for (int check = 0; check < 10; ++check) {
        if (path.exists())
            return true;
        std::this_thread::sleep_for(pause);
    }
    return false;
}

// S_IFREG and S_IFLNK have no case and fall to "of an unknown kind".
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

namespace {

// The result carries no bytes and no owner.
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

// ENOENT means missing and EFBIG too large; any other nonzero errno is unreadable. No open
// descriptor with error zero means openRegularFile refused the type, which is described from the
// mode it saw.
RegularFileRead readRegularFileChecked(const FilePath& path, qint64 maxBytes) {
    const RegularFileOpen file = openRegularFile(path, maxBytes);
    if (!file.isOpen()) {
        if (file.error == ENOENT)
            return failedRead(RegularFileRead::Outcome::missing, QStringLiteral("does not exist"));
        if (file.error == EFBIG)
            return tooLargeRead(maxBytes);
        return file.error != 0 ? unreadableRead(file.error) : notRegularRead(file.info.st_mode);
    }
    QByteArray data;
    // A file that grew past the bound since the look is refused as well.
    if (const int error = readAll(file.fd.get(), data, maxBytes))
        return error == EFBIG ? tooLargeRead(maxBytes) : unreadableRead(error);
    RegularFileRead result;
    result.outcome = RegularFileRead::Outcome::read;
    result.bytes = std::move(data);
    // The owner comes from the stat taken when the file was opened, at the end of any links.
    result.owner = file.info.st_uid;
    return result;
}

std::optional<QByteArray> readRegularFile(const FilePath& path, qint64 maxBytes) {
    // Drops outcome and problem, keeping only the contents or none.
    return readRegularFileChecked(path, maxBytes).bytes;
}

QString sha256(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

std::optional<QString> contentsSHA256(const FilePath& path) {
    // No size bound: the whole file is held in memory before it is hashed.
    if (const auto bytes = readRegularFile(path, std::numeric_limits<qint64>::max()))
        return sha256(*bytes);
    return std::nullopt;
}

QString pathSHA256(const FilePath& path) {
    return sha256(QByteArray::fromStdString(path.native()));
}

QString versionHash(const FilePath& path) {
    // A missing or unreadable file hashes with timestamp 0, so every such state of one path gives
    // the same hash.
    const QString timestamp = doubleDescription(modificationTimestamp(path).value_or(0.0));
    return sha256(QByteArray::fromStdString(path.native()) + timestamp.toUtf8());
}

FilePath dir(const QString& text, int permissions) {
    return dir(FilePath(text), permissions);
}

FilePath dir(const FilePath& path, int permissions) {
    // Returns the path without checking that the folder now exists.
    path.mkdir(true, permissions);
    return path;
}

} // namespace forgekit
