#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

// Questions about files and folders: conversions between paths and URLs, what is at a path, reading a file,
// hashes, and the process's shared folders. All run synchronously on the caller's thread. File-system
// failures are raised as `PlatformError` in the domain "NSPOSIXErrorDomain" with the C library's error
// number, where a function says it raises.

namespace forgekit {

/// How `urlFromFilePath` decides whether a path names a folder (a folder URL ends in "/").
enum class DirectoryHint { isDirectory, notDirectory, checkFileSystem, inferFromPath };

/// Paths shared by the whole process, each made on first use.
struct SharedPaths {
    /// "/tmp" unless replaced.
    static FilePath tmp();
    static void setTmp(const FilePath& path);
    /// The user's cache folder / the program's name / "backups", unless replaced. The first read creates the
    /// folder, private to the user.
    static FilePath backups();
    static void setBackups(const FilePath& path);
    /// Where the desktop's applications are listed.
    static const FilePath& applications();
    static const FilePath& root();
};

/// Keys of `attributes`.
namespace FileAttributeKey {
inline constexpr QLatin1String type{"type"}; ///< "regular", "directory", "symbolicLink", "fifo", ...
inline constexpr QLatin1String size{"size"}; ///< qint64
inline constexpr QLatin1String modificationDate{"modificationDate"}; ///< QDateTime
inline constexpr QLatin1String creationDate{"creationDate"}; ///< QDateTime, where the file system keeps it
inline constexpr QLatin1String posixPermissions{"posixPermissions"};       ///< int
inline constexpr QLatin1String ownerAccountID{"ownerAccountID"};           ///< uint
inline constexpr QLatin1String groupOwnerAccountID{"groupOwnerAccountID"}; ///< uint
inline constexpr QLatin1String referenceCount{"referenceCount"};           ///< qint64 (hard links)
inline constexpr QLatin1String systemNumber{"systemNumber"};               ///< qint64 (device)
inline constexpr QLatin1String systemFileNumber{"systemFileNumber"};       ///< qint64 (inode)
} // namespace FileAttributeKey

// Conversions and queries.

/// The file URL of the path (relative paths are taken from the current folder); none when the path is not
/// valid UTF-8 text.
std::optional<QUrl> urlFromFilePath(const FilePath& path, DirectoryHint hint = DirectoryHint::inferFromPath);
/// The path of a file URL; none for any other URL.
std::optional<FilePath> filePath(const QUrl& url);
/// `filePath`, kept only when something exists there.
std::optional<FilePath> existingFilePath(const QUrl& url);
/// The path, kept only when something exists there (a symbolic link followed).
std::optional<FilePath> existingFilePath(const FilePath& path);
/// The path as the file system resolves it, to compare where two paths lead: its symbolic links resolved as
/// far as anything exists along it, "." and ".." and trailing slashes gone; where it cannot be resolved,
/// only tidied that way in its text.
FilePath resolvedPath(const FilePath& path);
/// The last component (empty for a path without one).
FilePath::Component name(const FilePath& path);
FilePath parent(const FilePath& path);
FilePath appendingComponent(const FilePath& path, const QString& text);
/// The path without the leading path that the text names (read like any outside path text: trimmed, "~"
/// expanded); the path unchanged when the text names no path or the path does not start with it.
FilePath removingPrefix(const FilePath& path, const QString& prefix);
FilePath removingPrefix(const FilePath& path, const FilePath& prefix);
/// Whether the lower-cased extension is one of `extensions`, which are compared as given (so give them in
/// lower case). False without an extension.
bool hasExtension(const FilePath& path, const QStringList& extensions);
/// Something exists at the path (links followed) and it is a folder.
bool isDirectory(const FilePath& path);
/// The attributes of the item itself (a symbolic link is not followed). Raises on failure.
QVariantMap attributes(const FilePath& path);
/// The item's size, read within 5 seconds on the global queue; none on failure or time-out (both logged).
std::optional<std::int64_t> fileSize(const FilePath& path);
/// The size of the regular file at `path` (a symbolic link to one followed), looked at on the caller's
/// thread without opening it; none for anything else and for what cannot be looked at (not logged).
std::optional<std::int64_t> regularFileSize(const FilePath& path);
/// Seconds since 1970 of the last modification; none when the item cannot be read.
std::optional<double> modificationTimestamp(const FilePath& path);
/// The folder's entries (hidden ones too, in the order the file system lists them) as paths; empty when
/// the path is not a folder or cannot be listed.
std::vector<FilePath> children(const FilePath& path);
/// Checks 10 times whether something exists at the path, sleeping a tenth of `seconds` after each miss.
bool waitUntilExists(const FilePath& path, double seconds);
/// The contents of the regular file at `path` (a symbolic link to one is followed) of at most `maxBytes`
/// bytes. Anything else (a folder, a FIFO, a device, a larger file) gives none and is never opened: opening
/// a FIFO waits for a writer and opening a device may act on it. None too when the file cannot be read.
std::optional<QByteArray> readRegularFile(const FilePath& path, qint64 maxBytes);

/// What kind of thing other than a regular file the mode `mode` (of stat(2)) describes: "a folder", "a FIFO",
/// "a character device", "a block device", "a socket", or "of an unknown kind".
QString kindOfItem(mode_t mode);

/// What `readRegularFileChecked` found at a path.
struct RegularFileRead {
    enum class Outcome {
        read,       ///< a regular file within the bound, read whole
        missing,    ///< nothing at the path (or a dangling link)
        notRegular, ///< a folder, FIFO, device or socket: never opened
        tooLarge,   ///< a regular file larger than the bound (or grown past it while read)
        unreadable, ///< a regular file that could not be read, or an error before its type was known
    };
    Outcome outcome = Outcome::unreadable;
    /// The contents, when read.
    std::optional<QByteArray> bytes;
    /// Why there are no contents, for a log entry ("not a regular file (a FIFO)", "larger than 4096
    /// bytes", "cannot be read: ..."); empty when read.
    QString problem;
    /// The user id of the file's owner, when read (the file that was read, at the end of any links).
    std::optional<std::uint32_t> owner;
};
/// `readRegularFile`, telling why it gave no contents.
RegularFileRead readRegularFileChecked(const FilePath& path, qint64 maxBytes);

// Hashes: 64 lower-case hexadecimal digits of a SHA-256 digest.

QString sha256(const QByteArray& data);
/// The digest of the file's contents; none when it cannot be read.
std::optional<QString> contentsSHA256(const FilePath& path);
/// The digest of the path's text.
QString pathSHA256(const FilePath& path);
/// The digest of the path's text followed by its modification timestamp as text ("0.0" when unreadable):
/// it changes whenever the file is modified.
QString versionHash(const FilePath& path);

// Folders.

/// The path of the text as it stands (no trimming, no "~"), made to exist with `FilePath::mkdir`.
FilePath dir(const QString& text, int permissions = 0755);
FilePath dir(const FilePath& path, int permissions = 0755);

} // namespace forgekit
