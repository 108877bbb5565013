#pragma once

// The freedesktop Trash of the user ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash) and the move
// back out of it.

#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <optional>

namespace platform {

/// Moves `path` (a symbolic link is moved as the link) into the user's Trash and writes its ".trashinfo"
/// entry. Gives the file's new place, which is always an absolute path directly inside
/// $XDG_DATA_HOME/Trash/files. Gives none and sets `error` when the Trash folders cannot be made or the move
/// fails; nothing is moved when the Trash folders are unusable.
std::optional<forgekit::FilePath> moveToTrash(const forgekit::FilePath& path, QString* error = nullptr);

/// Renames `from` to `to` without ever replacing something at `to` (that fails with "File exists"). Where
/// the file system cannot rename that way, a file that is not a folder is linked at `to` and then unlinked
/// at `from`; a failure on the way leaves it at `from`.
bool moveNoReplace(const forgekit::FilePath& from, const forgekit::FilePath& to, QString* error = nullptr);

/// The link-then-unlink half of `moveNoReplace`, used where the file system cannot rename without replacing.
bool moveNoReplaceByLink(const forgekit::FilePath& from, const forgekit::FilePath& to,
                         QString* error = nullptr);

/// Moves `trashed` (a file inside a Trash's "files" folder) to `destination` without replacing anything
/// there, then removes its entry info/<name>.trashinfo from the same Trash.
bool putBackFromTrash(const forgekit::FilePath& trashed, const forgekit::FilePath& destination,
                      QString* error = nullptr);

} // namespace platform
