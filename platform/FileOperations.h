#pragma once

// The file operations that the item folder's move is made of are Forgekit's (Forgekit/Util/FileOperations.h);
// the platform offers them under its own names, beside its other services.

#include "Forgekit/Util/FileOperations.h"

namespace platform {

using forgekit::EntryInfo;
using forgekit::FileError;
using forgekit::FileOperations;

} // namespace platform
