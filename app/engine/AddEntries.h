#pragma once

// What the add flows write into the item folder, and how. The formats are the ones the item folder's scan
// reads back: a symbolic link to an application's desktop entry, a ".webloc" property list or a ".link" text
// for a URL, a script with its "#!" line, a ".shortcut" file holding a shortcut's identifier.
//
// Every entry lands directly in the item folder under a name of one path component, and never takes the
// place of anything that is already there: a taken name is reported, not replaced. Files appear whole (they
// are written aside and then renamed into place without replacing), with exactly the permissions asked for.

#include "Forgekit/Util/FilePath.h"
#include "app/engine/ScriptRunner.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace dawnbox {

/// The longest file name, in bytes, that an entry gets (the common file systems' limit).
inline constexpr qsizetype maxEntryNameBytes = 255;

/// The file name for an entry that the user named `name`, with `extension` (given with its dot, or empty)
/// appended: the name made safe by `forgekit::safeFilename` (which turns "/", ":", line breaks and the other
/// characters that cannot stand in a file name into "_"), with a leading "." or "-" turned into "_" as well
/// (so that "." and ".." name no folder, the entry is not hidden from the scan, and no command takes it for
/// an option), text that is no valid Unicode replaced by "_", and shortened at a character boundary until the
/// whole name fits `maxEntryNameBytes`. None when the name is empty.
std::optional<QString> entryFileName(const QString& name, const QString& extension = {});

/// The URL the text of the URL sheet stands for, by the same test that the item folder's scan applies to a
/// link file's text (`forgekit::url`: the trimmed text holds a ":", passes the strict URL parser and has at
/// most 10240 characters), so that every link the flow writes is read back as one. None otherwise; an empty
/// text is none as well.
std::optional<QUrl> entryURL(const QString& text);

/// The URL as written into a link entry: its fully encoded text (ASCII only, so that it reads back
/// unchanged whatever the reader's encoding).
QString entryURLText(const QUrl& url);

/// Whether a URL entry is a web location (".webloc"): its scheme begins with "http".
bool isWebLocation(const QUrl& url);

/// The seven lines of the ".webloc" property list for `url`: the XML declaration, the plist element, a
/// dictionary whose one key "URL" holds `entryURLText(url)` with "&", "<" and ">" written as entity
/// references; lines separated by a line feed, none after the last.
QByteArray webLocationContent(const QUrl& url);

/// A new script's content: "#!", the runner's interpreter path and a line feed; empty for none (Custom).
QByteArray scriptContent(const std::optional<ScriptRunner>& runner);
/// A new script's permissions: 0755 with a runner, 0644 for Custom.
int scriptPermissions(const std::optional<ScriptRunner>& runner);

/// The permissions of a new data file (a link or shortcut entry): read and write for all, less what the
/// process's file mode creation mask takes away (0644 under the usual mask, 0600 under a private one).
int defaultFilePermissions();

/// How the creation of an entry went.
struct EntryResult {
    enum class Status {
        created,
        /// Something of that name is already in the folder (a file, a folder, a broken link): left alone.
        nameTaken,
        /// The folder is missing, or writing failed (`errorNumber` says why).
        failed,
    };
    Status status = Status::failed;
    /// The C library's error number of a failure.
    int errorNumber = 0;
    /// Where the entry is (or would have been).
    forgekit::FilePath path;

    bool ok() const { return status == Status::created; }
    /// The reason of a failure, for a message.
    QString errorText() const;
};

/// Creates the file `fileName` (one path component) in `folder` with `content` and `permissions` (exact,
/// whatever the umask): written to a hidden name beside it, synced, then renamed into place without
/// replacing anything (`forgekit::renameNoReplace`, also on file systems that cannot rename that way).
EntryResult createEntryFile(const forgekit::FilePath& folder, const QString& fileName,
                            const QByteArray& content, int permissions);

/// Creates the URL entry `fileName` (a name and one of the link extensions, ".webloc" or ".link") in `folder`
/// as `createEntryFile` does, with the name taken as well when an entry of that name with another link
/// extension is there that the folder's scan reads as a link ("news.link" for "news.webloc"; "news.url" or
/// "news.txt" holding an address): the item list shows links without their extension, and two rows of one
/// name could not be told apart. The result's `path` is then that entry.
EntryResult createLinkEntry(const forgekit::FilePath& folder, const QString& fileName,
                            const QByteArray& content, int permissions);

/// Creates the symbolic link `fileName` (one path component) in `folder`, pointing at `target`.
EntryResult createEntryLink(const forgekit::FilePath& folder, const QString& fileName,
                            const forgekit::FilePath& target);

} // namespace dawnbox
