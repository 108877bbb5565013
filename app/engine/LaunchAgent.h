#pragma once

#include "platform/LaunchAgentService.h"

#include <optional>

namespace dawnbox {

/// Brings the login agent's registration in line with what is wanted: 0 unregisters it, 1 registers it,
/// 2 follows the setting "loadAgent" (any other value acts as 0), on the platform's agent service. Failures
/// end in one fault entry each and are not retried; a failed unregistration before a registration does not
/// prevent the registration.
void syncLaunchAgent(int load);
/// The same on a given agent service.
void syncLaunchAgent(int load, platform::LaunchAgentService& service);

/// Where the login agent stands with the system now (requiresApproval: the desktop's list of startup
/// applications turned it off); none while no agent service is installed.
std::optional<platform::LaunchAgentStatus> launchAgentStatus();

} // namespace dawnbox
