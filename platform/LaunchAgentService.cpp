#include "platform/LaunchAgentService.h"

#include "Forgekit/Util/Shared.h"

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<LaunchAgentService> sharedService;
} // namespace

std::shared_ptr<LaunchAgentService> LaunchAgentService::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedService;
}

void LaunchAgentService::setShared(std::shared_ptr<LaunchAgentService> service) {
    std::lock_guard lock(sharedMutex);
    sharedService = std::move(service);
}

namespace {
// Reset with every shared instance: nothing is installed until the next installation.
const forgekit::SharedReset resetShared([] { LaunchAgentService::setShared(nullptr); });
} // namespace

} // namespace platform
