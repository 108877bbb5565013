#pragma once

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <functional>
#include <optional>

namespace forgekit {

/// What `writeFileAtomically` does with a symbolic link at the path it writes.
enum class LinkHandling {
    /// The file that the link (or chain of links) finally names is written; the link stays.
    follow,
    /// The link itself is replaced by the new file; nothing is written through it.
    replace,
};

/// Replaces the file at `path` with `bytes` so that the path holds either the old file, whole, or the new
/// one, whole, whatever happens on the way (a full disk, an I/O error, a crash):
///
/// 1. the bytes go into a new hidden file in the same folder, and every write is checked;
/// 2. the new file gets the old file's permissions (a new file: 0666 less the umask), is synced and closed,
///    each step checked;
/// 3. only then is it renamed over the path, and the folder is synced.
///
/// On any failure the new file is removed, whatever stood at the path stays as it was, and the failure is
/// given back (domain "NSPOSIXErrorDomain", the C error number, a text that names the path); the caller
/// logs it. None on success. Anything but a folder at the path is replaced; a folder stays and fails the
/// write. Safe to call from any thread.
///
/// Every atomic file write of the program goes through here: buffered writers such as QSaveFile can report
/// success after a write that failed for want of space, and then rename an empty file over a good one.
std::optional<PlatformError> writeFileAtomically(const FilePath& path, const QByteArray& bytes,
                                                 LinkHandling links = LinkHandling::follow);

/// The steps of `writeFileAtomically` that a test can make fail.
enum class AtomicWriteStep { create, write, sync, close, rename };

/// Until replaced, every atomic write asks `failure` before each step (for `AtomicWriteStep::write`, once
/// before the contents are written, when there are any); a non-zero answer makes that step fail with that C
/// error number, as the kernel would. An empty function makes nothing fail. For tests: a full disk on any
/// machine.
void setAtomicWriteFailureForTesting(std::function<int(AtomicWriteStep step, const FilePath& path)> failure);

} // namespace forgekit
