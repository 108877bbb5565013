#pragma once

#include "platform/FileOperations.h"

namespace platform {

/// The file operations on the real file system: a rename that never replaces is `forgekit::renameNoReplace`
/// (`renameat2` with `RENAME_NOREPLACE`, and its fallbacks on file systems without it); a copy is written
/// through a new file made exclusively, its mode and times set and synced before it counts. They hold no
/// state: one serves the whole process.
FileOperations& linuxFileOperations();

} // namespace platform
