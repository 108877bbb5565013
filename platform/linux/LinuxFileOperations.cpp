/*
 * Forgekit's shared system file operations, handed out as the platform's.
 */
#include "platform/linux/LinuxFileOperations.h"

namespace platform {

FileOperations& linuxFileOperations() {
    return forgekit::systemFileOperations();
}

} // namespace platform
