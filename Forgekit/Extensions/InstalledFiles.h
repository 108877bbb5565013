#pragma once

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Util/Fallible.h"
#include "Forgekit/Util/FilePath.h"

#include <optional>
#include <vector>

// The files installed with a program (its modules, the data it ships) are trusted as far as the running
// program itself is, never further. Where a system lets a group write to the folders of the program (Debian's
// /usr/local, 2775 root:staff, for those who opt in), the members of that group could replace the program as
// well as its files: accepting what they alone could change trusts nobody new. Anyone else who could change
// an installed file (write for everyone, another group, another user) still makes it refused.
//
// The same holds for the system's own programs, whoever runs them: a group that may write to a folder of the
// programs root runs (Debian's "staff", whose members by Debian's own word can replace any program on
// everyone's PATH) is as trusted as root. What a start executes, and what is installed with this program,
// accept those groups by the one rule below (`systemProgramWriters`).

namespace forgekit {

/// Who besides this user and root could have placed or changed `program` (the file, the links leading to it
/// and every folder on the way), as far as they can be named: the owners and writing groups of those entries.
/// Collected up to the first entry that anyone may change, which the program's trust stops at.
OtherWriters otherWritersAlong(const FilePath& program);

/// The folders of the programs that root runs: Debian's PATH for root (/usr/local/sbin, /usr/local/bin,
/// /usr/sbin, /usr/bin, /sbin, /bin).
std::vector<FilePath> systemProgramFolders();
/// The groups besides root's that may write to `systemProgramFolders` or a folder above one (as far as they
/// can be named: see `otherWritersAlong`), which could replace what root runs. Only groups: a folder of the
/// system that another user owns is no policy but a fault. Read again once two seconds old.
OtherWriters systemProgramWriters();
/// Until replaced, `systemProgramFolders` gives `folders`; none restores Debian's. For tests.
void setSystemProgramFoldersForTesting(std::optional<std::vector<FilePath>> folders);

/// The path of the running program, as the kernel knows it.
FilePath runningProgram();

/// The file at `path`, its links resolved, when nobody could have placed or changed it but this user, root,
/// those who could have replaced the running program (`otherWritersAlong(runningProgram())`) and those who
/// could replace the system's (`systemProgramWriters`); else why not, as `onlyUsersOwnFile` says it.
Fallible<FilePath> trustedAsTheProgram(const FilePath& path);

} // namespace forgekit
