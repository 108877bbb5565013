/*
 * Reads and replaces the launch agent through the process-wide holder that
 * installation<LaunchAgentService>() makes on first use.
 */
#include "platform/LaunchAgentService.h"

#include "platform/InstalledServices.h"

namespace platform {

std::shared_ptr<LaunchAgentService> LaunchAgentService::shared() {
    return installation<LaunchAgentService>().get();
}

// Installing null leaves no agent installed.
void LaunchAgentService::setShared(std::shared_ptr<LaunchAgentService> service) {
    installation<LaunchAgentService>().install(std::move(service));
}

} // namespace platform
