/*
 * Keeps the login agent's registration in line with the wanted state and reports the agent's
 * status. The one-argument sync looks up the installed agent service and, when one is found, hands
 * it to the two-argument sync. That sync unregisters when the agent is unwanted or its status is
 * notFound, then registers when it is wanted. A std::exception from either step is logged, and the
 * next step still runs.
 */
#include "app/engine/LaunchAgent.h"

#include "Forgekit/Util/AppLogger.h"
#include "app/engine/Settings.h"
#include "platform/InstalledServices.h"
#include "platform/LaunchAgentService.h"

#include <exception>

namespace dawnbox {

using forgekit::AppLogger;
using platform::LaunchAgentStatus;

void syncLaunchAgent(int load) {
    if (const auto service =
            platform::installed<platform::LaunchAgentService>("to register the program's start at login"))
        syncLaunchAgent(load, *service);
}

void syncLaunchAgent(int load, platform::LaunchAgentService& service) {
    // Only 2 reads the setting; 1 means wanted, and 0 or 3 means unwanted.
    const bool wanted = load == 2 ? keys::loadAgent().read() : load == 1;
    // Unloading takes the agent away whatever its status: reading that would only read the entry for nothing.
    const LaunchAgentStatus status = wanted ? service.status() : LaunchAgentStatus::notRegistered;

    // A notFound agent is unregistered first and then registered again below.
    if (status == LaunchAgentStatus::notFound || !wanted) {
        try {
            service.unregisterService();
        } catch (const std::exception& error) {
            AppLogger::fault(QStringLiteral("Failed to unregister service: ") + forgekit::describe(error));
        }
        if (!wanted)
            return;
    }
    try {
        service.registerService();
    } catch (const std::exception& error) {
        AppLogger::fault(QStringLiteral("Failed to register service: ") + forgekit::describe(error));
    }
}

std::optional<LaunchAgentStatus> launchAgentStatus() {
    const auto service = platform::LaunchAgentService::shared();
    if (!service)
        return std::nullopt;
    return service->status();
}

} // namespace dawnbox
