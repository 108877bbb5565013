#pragma once

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Util/Fallible.h"
#include "Forgekit/Util/FilePath.h"

// The files installed with a program (its modules, the data it ships) are trusted as far as the running
// program itself is, never further. Where a system lets a group write to the folders of the program (Debian's
// /usr/local, 2775 root:staff, for those who opt in), the members of that group could replace the program as
// well as its files: accepting what they alone could change trusts nobody new. Anyone else who could change
// an installed file (write for everyone, another group, another user) still makes it refused.

namespace forgekit {

/// Who besides this user and root could have placed or changed `program` (the file, the links leading to it
/// and every folder on the way), as far as they can be named: the owners and writing groups of those entries.
/// Collected up to the first entry that anyone may change, which the program's trust stops at.
OtherWriters otherWritersAlong(const FilePath& program);

/// The path of the running program, as the kernel knows it.
FilePath runningProgram();

/// The file at `path`, its links resolved, when nobody could have placed or changed it but this user, root
/// and those who could have replaced the running program (`otherWritersAlong(runningProgram())`); else why
/// not, as `onlyUsersOwnFile` says it.
Fallible<FilePath> trustedAsTheProgram(const FilePath& path);

} // namespace forgekit
