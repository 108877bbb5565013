#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

// Who besides this user could have placed or changed a file: what the program runs, loads or obeys must be
// the user's own or root's, in folders that nobody else may change.

namespace forgekit {

/// "belongs to user N".
QString belongsToUserText(uid_t owner);

/// The owner of the file or folder that `info` describes, when it is neither this user (the effective one)
/// nor root.
std::optional<uid_t> foreignOwner(const struct stat& info);

/// Why someone other than this user and root could change the file or folder that `info` describes:
/// "belongs to user N", or "may be written to by others" when its group or everyone may write to it. A
/// folder with the sticky bit may be written to by others (as /tmp): there nobody may remove or rename
/// what another made. None when only this user and root can change it.
std::optional<QString> othersMayChange(const struct stat& info);

/// The file at `path`, its symbolic links resolved, when nobody but this user and root can have placed or
/// changed it: it and every folder above it up to "/" pass `othersMayChange`. None otherwise, with why in
/// `problem` (when given): "/opt/pub/lib belongs to user 1001", "/opt/pub may be written to by others", or
/// "<path> does not exist". A program loads or trusts the returned path, never `path` again: a link on the
/// way could be swapped meanwhile by whoever may change the folder it lies in.
std::optional<FilePath> onlyUsersOwnFile(const FilePath& path, QString* problem = nullptr);

} // namespace forgekit
