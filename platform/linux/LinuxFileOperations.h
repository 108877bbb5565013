#pragma once

#include "platform/FileOperations.h"

namespace platform {

/// The file operations on the real file system: Forgekit's `systemFileOperations`, which says what they do.
FileOperations& linuxFileOperations();

} // namespace platform
