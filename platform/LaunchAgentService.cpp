#include "platform/LaunchAgentService.h"

#include "Forgekit/Util/Shared.h"
#include "platform/linux/XdgAutostartAgent.h"

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<LaunchAgentService> sharedService;
} // namespace

std::shared_ptr<LaunchAgentService> LaunchAgentService::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedService)
        sharedService = XdgAutostartAgent::forApplication();
    return sharedService;
}

void LaunchAgentService::setShared(std::shared_ptr<LaunchAgentService> service) {
    std::lock_guard lock(sharedMutex);
    sharedService = std::move(service);
}

namespace {
// Reset with every shared instance: the next use installs the default again.
const forgekit::SharedReset resetShared([] { LaunchAgentService::setShared(nullptr); });
} // namespace

} // namespace platform
