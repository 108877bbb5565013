#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// Copying, moving, deleting, backing up and restoring files and folders. All run synchronously on the
// caller's thread. File-system failures are raised as `PlatformError` in the domain "NSPOSIXErrorDomain"
// with the C library's error number, where a function says it raises.

namespace forgekit {

enum class BackupOperation { copy, move };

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

/// Keeps what the file at `path` holds beside it, as "<path>.bad-<yyyyMMdd-HHmmss>" (with "-2", "-3", ...
/// when that exists), before a store writes over a file it could not use. Only a regular file of at most
/// `maxBytes` bytes is read (anything else is never opened); the copy is written atomically. None when the
/// copy is kept (its path then goes to `copy`, when given), else why not (for the caller's log): then the
/// file must not be written over.
std::optional<QString> keepCopyOfFile(const FilePath& path, qint64 maxBytes, FilePath* copy = nullptr);

} // namespace forgekit
