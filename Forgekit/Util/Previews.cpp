#include "Forgekit/Util/Previews.h"

#include <cstdlib>
#include <cstring>

namespace forgekit {

bool isRunningForPreviews() {
    // Read each time, so that the answer follows the environment (a test sets the flag for itself).
    const char* value = std::getenv("XCODE_RUNNING_FOR_PREVIEWS");
    return value && std::strcmp(value, "1") == 0;
}

} // namespace forgekit
