#pragma once

#include "Forgekit/Util/FilePath.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace forgekit {

// The tidying of capture folders, the "<place>/<program>-XXXXXX" folders that `launchCapturingOutput` makes,
// each holding one folder named after the command with its "stdout", "stderr" and "process" files.

/// Whether `name` has the form of a capture folder's name: the program's name prefix, "-" and six letters
/// or digits ("dawnbox-Ab3xYz").
bool isCaptureFolderName(std::string_view name);

/// The capture folder that holds `outputFile`, an output file that a launch capturing output made (the file
/// a started process holds): its folder's folder. None when that folder's name is no capture folder's.
std::optional<FilePath> captureFolderOf(const FilePath& outputFile);

/// How the removal of a capture folder went.
enum class CaptureRemoval {
    /// The folder and what the launch put in it are gone.
    removed,
    /// Nothing is at the path any more.
    missing,
    /// It is not a capture folder of the user's: no such name, no folder (a link, say), another user's or
    /// open to others. Left as it is.
    notOwn,
    /// It holds something that no launch puts there (another file, a link in place of a file): left whole.
    foreignContent,
    /// A step failed (the reason is in errno's text that the caller logs): what was removed stays removed.
    failed,
};

/// Removes the capture folder `folder` of a run that has ended: only when it is a folder of the user's own,
/// private, with a capture folder's name, holding at most one folder that holds nothing but the regular
/// files "stdout", "stderr" and "process". Works through descriptors from the folder above it down
/// (`openat` with `O_NOFOLLOW`, `unlinkat`): a link anywhere in it is never followed, and a folder holding
/// anything else is left whole. Blocks on the file system: call it off the main thread.
CaptureRemoval removeCaptureFolderOfEndedRun(const FilePath& folder);

/// What `removeStaleCaptureFolders` did.
struct StaleCaptureSweep {
    int removed = 0;
    /// Folders old enough that were left for what they hold.
    int left = 0;
};

/// Removes, from each of `captureFolderPlaces`, the capture folders that earlier runs of this program left:
/// those of the user's own (private, a capture folder's name) in which nothing changed for `age` or longer,
/// whose launch record names no process that still runs and whose files no running process's environment
/// names (`__dawnbox_stdout`, `__dawnbox_stderr`). Removal is as in `removeCaptureFolderOfEndedRun`; each
/// folder left for what it holds is logged. Reads /proc; call it off the main thread.
StaleCaptureSweep removeStaleCaptureFolders(std::chrono::seconds age);

/// A week: capture folders unchanged that long count as stale when the program starts.
inline constexpr std::chrono::seconds staleCaptureFolderAge = std::chrono::hours(24 * 7);

} // namespace forgekit
