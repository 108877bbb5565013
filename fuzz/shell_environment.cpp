// The environment that the user's login shell prints, which its start files choose.

#include "FuzzSupport.h"
#include "app/engine/StartupManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dawnbox::parseShellEnvironment(QString::fromUtf8(fuzzsupport::bytes(data, size)));
    return 0;
}
