#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QLatin1String>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <vector>

// Helpers on file paths: queries, hashes, derived names, the "~" form for display, and copying, moving,
// deleting, backing up and restoring. All run synchronously on the caller's thread. File-system failures are
// raised as `PlatformError` in the domain "NSPOSIXErrorDomain" with the C library's error number, where a
// function says it raises.

namespace forgekit {

enum class BackupOperation { copy, move };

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

// Derived names: each result keeps the path's folder.

/// The name with a trailing "_<W>x<H>" of the stem replaced by the given size, each side rounded (halves
/// away from zero) and then made even away from zero: photo_10x20.png at 101.4 x 50 is photo_102x50.png.
FilePath withSize(const FilePath& path, double width, double height);
FilePath withSize(const FilePath& path, std::int64_t width, std::int64_t height);
FilePath withExtension(const FilePath& path, const QString& extension);
/// The name with a trailing "_[...]" of the stem replaced by the tags: x_[old].jpg with a, b is x_[a,b].jpg.
FilePath withTags(const FilePath& path, const QStringList& tags);
QString nameWithoutSize(const FilePath& path);
QString nameWithoutTags(const FilePath& path);
/// The stem, "_", the path's `versionHash` and the extension (an older hash suffix is dropped first); the
/// name unchanged when it has no stem and extension.
QString backupName(const FilePath& path);
/// `SharedPaths::backups()` / `backupName(path)`.
FilePath backupPath(const FilePath& path);

// Folders and the shell form.

/// The path of the text as it stands (no trimming, no "~"), made to exist with `FilePath::mkdir`.
FilePath dir(const QString& text, int permissions = 0755);
FilePath dir(const FilePath& path, int permissions = 0755);
/// The path text with a leading home folder written as "~" (for display).
QString shellString(const FilePath& path);
QString shellString(const QString& text);
/// A file URL's path in shell form; any other URL's full text.
QString shellString(const QUrl& url);
/// "^/*?" + the home folder + "(/)?", case-insensitive; none when that is not a valid pattern.
const std::optional<QRegularExpression>& homeDirectoryPrefixPattern();

// Copying, moving, deleting and backups. None of them ever removes or overwrites anything before the new
// copy is complete; a replaced item is swapped out atomically and removed afterwards.

/// Removes the item (a folder with its contents); nothing when nothing exists there. Raises on failure.
void deletePath(const FilePath& path);
/// Copies the item to `destination`, or into it when it is an existing folder, and returns the copy's path.
/// A copy onto the item itself does nothing and returns the source. Raises when the source is missing, when
/// something is in the way and `replace` is off, and on any failure.
FilePath copy(const FilePath& source, const FilePath& destination, bool replace = false);
/// As `copy`, but moves; the source is removed only once the item is complete at its new place.
FilePath move(const FilePath& source, const FilePath& destination, bool replace = false);
/// Copies or moves the item to `destination` (default: its `backupPath`) and returns that. An existing
/// backup is kept and returned unless `replace`. None when the item is missing (logged) or the copy or move
/// fails (reported as "Backup error ..." on standard output).
std::optional<FilePath> backup(const FilePath& path,
                               const std::optional<FilePath>& destination = std::nullopt,
                               bool replace = false, BackupOperation operation = BackupOperation::copy);
/// Moves the backup at `location` (default: the path's `backupPath` now) back to the path and returns where
/// it went; none when that fails, a missing backup included. The default location is found only while the
/// path's modification time is the one it had when the backup was made.
std::optional<FilePath> restore(const FilePath& path, const std::optional<FilePath>& location = std::nullopt,
                                bool replace = false);

} // namespace forgekit
