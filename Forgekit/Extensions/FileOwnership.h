#pragma once

#include "Forgekit/Util/Fallible.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FileSystem.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// Who besides this user could have placed or changed a file: what the program runs, loads or obeys must be
// the user's own or root's, reached only through links and folders that nobody else may change. One rule
// serves every such check (items, modules, the login entry, capture places, the item folder):
//
// - every entry on the way (the file, each link that leads to it, each hop of a chain of links, and every
//   folder above each of them up to "/") belongs to the user or to root;
// - nobody else may write to a file or folder: no write for everyone, and group write only where the group
//   is the user's own private group (see `isUsersPrivateGroup`) and no access ACL grants more (an ACL's
//   mask shows in the group bits: with an ACL, group write is write for named users and groups);
// - a folder with the sticky bit may be written to by others (as /tmp): there nobody may remove or rename
//   an entry of the user's or root's, and only such entries pass.
//
// - whoever mounted the file system an entry lies on (where the kernel says it: see `mountOwner`) owns the
//   entry, whatever owner it reports.
//
// Nothing on a path that passes can then change but by the user or root, so what was checked is what a
// later open or start by that path reaches. A check may accept named others as well (`OtherWriters`): the
// files installed with a program are trusted as far as the program itself is (`InstalledFiles.h`).
//
// The mend a refusal names ("chmod go-w") is offered only where the user can and should make it: not for an
// entry of another user, nor for a folder shared with its group on purpose (group write with the
// set-group-ID bit, as a distribution's /usr/local under its "staff" group); for root's, the text says whom
// to ask instead.

namespace forgekit {

/// "belongs to user N".
QString belongsToUserText(uid_t owner);

/// The owner of the file or folder that `info` describes, when it is neither this user (the effective one)
/// nor root.
std::optional<uid_t> foreignOwner(const struct stat& info);

/// True when `group` is this user's own private group, which gives nobody else write: it is the user's
/// primary group or bears the user's name, the user belongs to it, and no one but the user and root does,
/// neither as a member the group database lists nor by having it as their primary group. A group the
/// database does not know, or a user it does not know, is nobody's private group. An answer from the
/// system's accounts is kept for two seconds.
bool isUsersPrivateGroup(gid_t group);

/// Why someone other than this user and root could change the file, link or folder that `info` describes
/// (`accessAcl`: it carries an access ACL beyond its mode): "belongs to user N", or "may be written to by
/// others" (see the rule above). A link's own mode means nothing: only its owner counts. None when only this
/// user and root can change it.
std::optional<QString> othersMayChange(const struct stat& info, bool accessAcl = false);

/// Who besides this user and root may change a file or folder: the other users who own it and the groups
/// (none the user's private one) that may write to it.
struct OtherWriters {
    std::vector<uid_t> owners;
    std::vector<gid_t> groups;
    bool operator==(const OtherWriters&) const = default;
};

/// What `checkAlongPath` found.
struct PathCheck {
    /// The file the path leads to, by a path with no link in it; none when the walk did not reach it.
    std::optional<FilePath> resolved;
    /// What lstat says of `resolved` (when reached).
    struct stat info {};
    /// Why someone other than this user and root could have placed or changed the file, a link on the way or
    /// a folder above either, naming the first such entry and, where the user can mend it, how:
    /// "/opt/pub/lib belongs to user 1001", "/opt/pub may be written to by others (chmod go-w /opt/pub)",
    /// "/srv/pub may be written to by others; it belongs to root: ask the administrator"
    /// (`askAdministrator`),
    /// "/mnt/x is on a file system that user 1001 mounted", or "<path> does not exist". None when nobody but
    /// this user and root could.
    std::optional<QString> problem;
    /// The problem is only that the path leads nowhere: a name on the way is missing from a folder where
    /// nobody else could add it. (A name missing from a folder that others may add to, as /tmp, is a problem
    /// of its own: someone else could place it there.)
    bool missing = false;
    /// The problem is only that an entry on the way, which passed the rule, is no folder: the path leads
    /// nowhere unless the user or root changes that entry.
    bool notAFolder = false;
    /// The entry that `problem` names belongs to root, which alone can mend it: the text asks the user to ask
    /// the administrator; a caller may say what else the user can do.
    bool askAdministrator = false;
    /// The error that stopped the walk before it could tell (say, EMFILE at the limit of open files), which
    /// `problem` names; 0 when the walk told.
    int error = 0;
    /// Who could change the entry that `problem` names, where that is only other users who own it or groups
    /// that may write to it; none where everyone may, or an ACL may let anyone, or the problem is another.
    std::optional<OtherWriters> refusedFor;
};

/// Walks `path` one entry at a time from "/" (a relative path from the current folder), following each link
/// from the folder it lies in, and applies the rule above to every entry it meets, the file it ends at
/// included. Stops at the first entry that fails. Never opens the file itself for reading, so a FIFO or a
/// device is never touched.
PathCheck checkAlongPath(const FilePath& path);
/// As above, but an entry that nobody besides this user and root may change but `accepted` passes too (write
/// for everyone, or through an ACL, never does).
PathCheck checkAlongPath(const FilePath& path, const OtherWriters& accepted);
/// `checkAlongPath(path, accepted)`; where the path leads to a folder that passes, `reachedFolder` gets it
/// open (`O_PATH`), for `checkAlongPathFrom`.
PathCheck checkAlongPath(const FilePath& path, UniqueFd* reachedFolder, const OtherWriters& accepted = {});
/// `checkAlongPath` of `path`, the entry `name` of a folder that passed: the walk goes on from that folder
/// (`folderCheck`, as `checkAlongPath` found it, open as `folderFd`) as the walk of `path` would have gone on
/// from it. Nothing above that folder is looked at again: it passed, so only the user or root can have
/// changed it since.
PathCheck checkAlongPathFrom(const PathCheck& folderCheck, int folderFd, const std::string& name,
                             const FilePath& path, const OtherWriters& accepted = {});

/// The file at `path`, its symbolic links resolved, when nobody but this user and root can have placed or
/// changed it or anything on the way to it (`checkAlongPath`); else why not. A program loads or trusts the
/// returned path, never `path` again.
Fallible<FilePath> onlyUsersOwnFile(const FilePath& path);

/// The user who mounted the file system on the device `device`, where the mount table says it (a FUSE file
/// system's `user_id=` in /proc/self/mountinfo); none where it says none. Whoever mounted a file system
/// decides what it shows, owners and modes included: what lies on one that another user mounted is theirs,
/// whatever owner its files report, and what lies on one that root mounted is root's. `checkAlongPath` asks
/// it wherever the walk enters another FUSE file system (with a table given for testing: wherever it enters
/// another file system on an anonymous device).
std::optional<uid_t> mountOwner(dev_t device);
/// For tests: until replaced, `mountOwner` reads `table` (text as in /proc/self/mountinfo) instead of the
/// kernel's mount table; none restores that.
void setMountTableForTesting(std::optional<QByteArray> table);

/// A user account as the rule reads it.
struct UserAccount {
    uid_t uid = 0;
    gid_t primaryGroup = 0;
    std::string name;
};
/// A group as the rule reads it: the members the group database lists by name.
struct GroupAccount {
    gid_t gid = 0;
    std::string name;
    std::vector<std::string> members;
};
/// The accounts the rule reads in place of the system's (passwd and group through the C library).
struct AccountDatabase {
    std::vector<UserAccount> users;
    std::vector<GroupAccount> groups;
};
/// Until replaced, `isUsersPrivateGroup` reads `accounts` instead of the system's accounts; none restores
/// the system's. For tests, which must not depend on the machine's groups.
void setAccountsForTesting(std::optional<AccountDatabase> accounts);
/// Until replaced, what `owner` owns counts as root's as well; none ends that. Gives the one it replaces. For
/// tests: in a user namespace of their own the machine's root has no id, and its files show as the kernel's
/// overflow id.
std::optional<uid_t> setRootStandInForTesting(std::optional<uid_t> owner);

} // namespace forgekit
