#pragma once

// The item folder as the manager reads it: which folders may not serve as one, why a folder cannot be made,
// and the walk of its entries, bounded so that no folder can take the machine.

#include "Forgekit/Util/FilePath.h"
#include "app/engine/StartupItem.h"

#include <QString>
#include <QUrl>
#include <cstddef>
#include <dirent.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace dawnbox {

/// How far one scan of the item folder goes.
struct ScanLimits {
    /// Folders this many levels below the item folder are the deepest whose entries are taken.
    std::size_t depth = 32;
    /// The most entries (files and folders) taken.
    std::size_t entries = 10000;
};

/// Whether something is at `path` (links followed) and it is a folder.
bool isFolder(const forgekit::FilePath& path);
/// The log's text for a URL that names no file: "<url> is not a file URL".
QString notAFileUrl(const QUrl& url);

/// Why `folder` may not serve as the item folder: it resolves (links followed) to "/", to a folder of a
/// pseudo file system (/proc, /sys, /dev, or a file system of their kinds mounted elsewhere), or to the
/// user's home folder itself. Every file there would be an item, started at login. None when it may, also
/// when it does not exist (yet).
std::optional<QString> itemFolderRefusal(const forgekit::FilePath& folder);

/// Why the item folder at `folder`, which does not exist, cannot be made: a link on the way that leads
/// nowhere ("<path> is a link to <target>, which does not exist"). None when nothing stands in the way.
std::optional<QString> danglingLinkOnTheWay(const forgekit::FilePath& folder);

/// One file (or link) that a scan found.
struct FoundEntry {
    forgekit::FilePath path;
    /// The folders between the item folder and the entry; none at the top level.
    std::optional<StartupItem::FolderComponents> folder;
    /// What lstat(2) told of the entry, once `readEntryInfo` has asked (the walk reads only names where the
    /// file system tells each entry's kind along with it).
    struct stat info;
    bool infoRead = false;
    /// The folder the entry was listed in, open until its info is read (none: it is read by its path).
    std::shared_ptr<DIR> parent;
};

/// Walks the item folder `root` depth first. Entries of each folder go in byte order of their names, so
/// that the list (and every "in list order" rule downstream) is the same on every scan, whatever order the
/// file system keeps. Hidden entries are left out with all they hold; a symbolic link is reported as itself
/// and never entered, so only real folders are walked (and they are no items). A folder that may not serve
/// (`itemFolderRefusal`) gives nothing; no folder deeper than `limits.depth` is entered, and the walk ends
/// after `limits.entries` entries. Each of these is logged once per scan, saying what was left out. The
/// walk reads the folders' lists of names alone where they tell each entry's kind (most file systems do).
std::vector<FoundEntry> scanItemFolder(const forgekit::FilePath& root, const ScanLimits& limits = {});

/// Reads `entry.info` unless the walk has; false when the entry has gone since it was listed.
bool readEntryInfo(FoundEntry& entry);

} // namespace dawnbox
