#pragma once

// The freedesktop Trash: the user's home Trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash)
// for files on its file system, and the Trash at the top of any other file system ("$top/.Trash/$uid" or
// "$top/.Trash-$uid"), and the move back out of either.

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FileSystem.h"
#include "platform/Trash.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

/// A file that `moveToTrash` moved: its new place, and its identity, which tells it from anything put in
/// its place later.
struct TrashedFile {
    forgekit::FilePath path;
    forgekit::FileIdentity identity{};
};

/// Moves `path` (a symbolic link is moved as the link) into a Trash and writes its ".trashinfo" entry, never
/// copying it across file systems:
///
/// - a file on the file system of the home Trash goes into $XDG_DATA_HOME/Trash, its entry naming its
///   absolute path;
/// - a file on any other file system goes into that file system's Trash, found from the folder where it is
///   mounted ($top): "$top/.Trash/$uid" when "$top/.Trash" is a folder (not a link) of the administrator
///   (root) with the sticky bit, else "$top/.Trash-$uid"; its entry names its path relative to $top. Each
///   folder of the user's there ("$uid" or ".Trash-$uid", "files", "info") is made with mode 0700 when
///   missing, and used only when it is a real folder of the user's that nobody else may write to.
///
/// In the Trash the file keeps its name, with " (2)", " (3)", ... before the extension when the name is
/// taken there. A name too long for the Trash (the entry's name, the file's name and ".trashinfo", would
/// pass 255 bytes) loses the end of its stem there: never a part of a character, nor its extension unless
/// that would take half the room. The entry keeps the original path, name and all, for whatever restores
/// the file from the Trash (Dawnbox's put back names the destination itself: the item's own name).
///
/// The move never replaces anything (`forgekit::renameNoReplace`, so it works on file systems that cannot
/// rename that way too). There the name in the Trash is first taken with an empty file, which the file then
/// replaces: the side that could lose is the Trash, where only the user writes (every Trash folder passes
/// the rule below); a file saved at the original name in the meantime moves into the Trash in place of the
/// one that was there, whole, and can be put back. Every Trash folder the file goes into, and everything on
/// the way to it (each folder above it, each link that leads there), must be such that nobody but the user
/// and root can change it (`forgekit::checkAlongPath`; the user's private group may write to it), and the
/// folder must be the user's; otherwise nothing moves, and the error names the folder and why. Gives the
/// file's new place, always an absolute path directly inside that Trash's "files" folder, with the file's
/// identity; else why no Trash can be used or the move failed: the file then stays where it was, and the
/// Trash folders this move made are gone again.
forgekit::Fallible<TrashedFile> moveToTrash(const forgekit::FilePath& path);

/// A mounted file system, as the Trash tells them apart: the device and the mount (0 where the kernel does
/// not say).
struct Volume {
    std::uint64_t device = 0;
    std::uint64_t mount = 0;
    bool operator==(const Volume&) const = default;
};

/// The file system of `path` (links followed); none when it cannot be examined.
std::optional<Volume> volumeOf(const forgekit::FilePath& path);

/// For tests: `volumeOf` gives what `hook` makes of its real answer, so that a folder can stand for a file
/// system of its own. An empty function restores the real answers.
void setVolumeOfForTesting(
    std::function<std::optional<Volume>(const forgekit::FilePath& path, std::optional<Volume> real)> hook);

/// Moves `trashed` (a file inside a Trash's "files" folder) to `destination` without replacing anything
/// there, then removes its entry info/<name>.trashinfo from the same Trash. Only the file that was trashed
/// moves: the file at its place must have its device and inode and belong to the user, and its folder must
/// pass the rule that `moveToTrash` applies; anything else there is refused and left where it is.
///
/// The destination is the side that others (an editor saving there) may write to, so nothing there is ever
/// replaced, whatever the file system (`forgekit::moveNoReplace`): where it cannot rename without replacing,
/// a file is hard-linked to its name, which fails when the name is taken, and only then unlinked from the
/// Trash; a folder takes the place of an empty folder made there, which fails when anything was put into
/// it. What may be lost is on the Trash's side alone, where only the user writes: a crash between the two
/// steps leaves the file at its name and still in the Trash. None when it moved, else why not.
std::optional<QString> putBackFromTrash(const TrashedFile& trashed, const forgekit::FilePath& destination);

/// The freedesktop Trash as the platform's Trash: `moveToTrash` and `putBackFromTrash` above. It remembers
/// which file it moved to each place, so that only that file is put back.
class FreedesktopTrash final : public Trash {
public:
    forgekit::Fallible<forgekit::FilePath> moveToTrash(const forgekit::FilePath& path) override;
    std::optional<QString> putBack(const forgekit::FilePath& trashed,
                                   const forgekit::FilePath& destination) override;

private:
    std::mutex m_mutex;
    /// What was moved, by its place in the Trash.
    std::map<std::string, TrashedFile> m_trashed;
};

} // namespace platform
