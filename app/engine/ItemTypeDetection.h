#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FileSystem.h"
#include "app/engine/Shortcut.h"
#include "app/engine/ShortcutsManager.h"
#include "app/engine/StartupItemType.h"

#include <QMimeType>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <ctime>
#include <optional>
#include <sys/stat.h>

// What an item folder entry is, and the values read from its content. Every reader accepts anything a user
// can put in the folder: it opens regular files only (never a FIFO, socket or device, whatever the name),
// follows symbolic links as the kernel does (a broken or looping link is a file that cannot be read), reads
// no more than its rule needs, and answers with its rule's fallback when the file cannot be read. Nothing
// here blocks beyond the reads of regular files, raises or logs, apart from `fileContainsByte`.

namespace dawnbox {

/// The most bytes of a link file that are read. A text link of more bytes cannot hold a URL of at most
/// 10240 characters even in UTF-32 with a byte-order mark, so such a file counts as unreadable.
inline constexpr qint64 maxLinkFileBytes = 4 * 10240 + 4;
/// The chunk size of `fileContainsByte`.
inline constexpr qint64 byteScanChunkBytes = 16384;
/// How much of a ".shortcut" file is read for the identifier.
inline constexpr qint64 shortcutFileBytes = 36;

/// The file URL of an item's path. A path that is UTF-8 text gives the URL that `QUrl::fromLocalFile` gives;
/// any other path keeps its bytes percent-encoded, so that `itemPath` gives the same file back.
QUrl itemURL(const forgekit::FilePath& path);
/// The path of a file URL as the kernel sees it (percent-encoded bytes decoded as bytes); none for other
/// URLs.
std::optional<forgekit::FilePath> itemPath(const QUrl& url);

/// The path extension without the dot; empty when there is none. Compared exactly wherever it is used.
QString itemExtension(const forgekit::FilePath& path);

/// Where an item file leads: alias files do not exist on this platform, so this is the path with its
/// symbolic links resolved, or the path itself where they cannot be resolved (a broken or looping link).
forgekit::FilePath resolvedItemTarget(const forgekit::FilePath& path);

/// The type of the item file at `url`. Never fails; a URL that names no local file is `other`. A ".webloc"
/// file is a link when its property list holds an address under "URL", or else when its whole text is a URL.

StartupItemType detectItemType(const QUrl& url);
StartupItemType detectItemType(const forgekit::FilePath& path);
/// The same with what lstat(2) said of the path already (a scan has read it), which spares reading it again.
StartupItemType detectItemType(const forgekit::FilePath& path, const struct stat& entry);

/// The first `count` bytes of the regular file at `path` (fewer when it is shorter); none for anything that
/// is no regular file or cannot be read.
std::optional<QByteArray> readFilePrefix(const forgekit::FilePath& path, qint64 count);

/// What can change an entry's type, as lstat(2) tells it: which version of which file it is (identity, size
/// and times), and its mode and owners (which decide whether it can be run). Two equal stamps of a settled
/// entry (see `isSettled`) are of an entry whose type is the same.
struct EntryStamp {
    forgekit::FileStamp file;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;

    bool operator==(const EntryStamp&) const = default;
};

EntryStamp entryStamp(const struct stat& entry);
/// True when the entry last changed more than a second ago: a change in the same tick of the file system's
/// clock as a reading could leave the stamp as it was.
bool isSettled(const EntryStamp& stamp);

/// What a scan read of an item's entry: the entry itself (lstat(2)) and, for a symbolic link, the file it
/// leads to (stat(2); none for a link that leads nowhere). Two equal stamps of a settled entry are of an
/// entry whose type, and whatever is derived from its content, are the same.
struct ItemStamp {
    EntryStamp entry;
    std::optional<EntryStamp> target;

    bool operator==(const ItemStamp&) const = default;
};

/// True when `byte` occurs anywhere in the file. Reads the file in chunks of `byteScanChunkBytes` and stops
/// at the first match; a file without the byte is read to its end. A file that cannot be opened gives false
/// without a message; a failed read is logged at fault level ("Failed to read file <path>: <error>") and
/// gives false.
bool fileContainsByte(const forgekit::FilePath& path, std::uint8_t byte);
bool fileContainsByte(const QUrl& url, std::uint8_t byte);

/// The path is executable for the current user (a symbolic link to an executable file counts) and is no
/// folder.
bool isExecutableFile(const forgekit::FilePath& path);
bool isExecutableFile(const QUrl& url);

/// The URL that a link item opens. None unless `type` is link. A ".webloc" file is read as a property list
/// whose dictionary's "URL" value is the URL text; a ".link", ".txt" or ".url" file is read as text, trimmed
/// of white space and line breaks. None when the file cannot be read or nothing parses as a URL. A file
/// address of "localhost" comes without its host.
std::optional<QUrl> readSiteURL(const forgekit::FilePath& path, StartupItemType type, const QString& ext);

/// Why a link item's address `url` cannot be opened; none when it can. A file address must name an absolute
/// path on this computer: one with the name of another host ("file://otherhost/…") or a relative path
/// ("file:evil.sh", which would be taken from wherever the program happens to run) names no file here.
std::optional<QString> linkAddressProblem(const QUrl& url);

/// The content type (a MIME type name) of an item's file. For an extensionless script: the content type of
/// the interpreter its "#!" line names, the executable type when that names no known interpreter, none when
/// the file has no such line or cannot be read. For any other item: what the MIME database gives for the
/// file (special files such as FIFOs have their "inode/..." types); none when nothing exists there.
std::optional<QString> readContentType(const forgekit::FilePath& path, StartupItemType type,
                                       const QString& ext);

/// The content type that the MIME database gives for whatever is at `path`, by its name and content (a
/// folder, a FIFO or a missing file have their "inode/..." types or the default one). For an item's icon.
QMimeType iconContentType(const forgekit::FilePath& path);

/// The executable content type.
QString executableContentType();

/// The shortcut that a ".shortcut" file names, looked up in the shared catalogue as it is now (reaching the
/// catalogue creates it; it is never asked to refresh). Never fails.
Shortcut shortcutForFile(const QUrl& url);
/// The same with a given catalogue (none: not published yet). The file's first `shortcutFileBytes` bytes,
/// as UTF-8 trimmed of white space and line breaks, are the identifier: the catalogue's shortcut with that
/// identifier, else a shortcut named after the file (its name without extension) with that identifier. An
/// unreadable or empty file, or bytes that are no UTF-8: the catalogue's first shortcut named after the
/// file, else a shortcut of that name with an empty identifier.
Shortcut shortcutForFile(const forgekit::FilePath& path, const std::optional<ShortcutsMap>& catalogue);

} // namespace dawnbox
