/*
 * Each call is recorded in `calls` before any scripted error is thrown, so failed calls are listed
 * too; a successful call moves `currentStatus` to enabled or notRegistered.
 */
#include "platform/fake/FakeLaunchAgentService.h"

namespace platform {

LaunchAgentStatus FakeLaunchAgentService::status() const {
    calls << QStringLiteral("status");
    return currentStatus;
}

void FakeLaunchAgentService::registerService() {
    calls << QStringLiteral("register");
    if (registerError)
        throw *registerError;
    currentStatus = LaunchAgentStatus::enabled;
}

void FakeLaunchAgentService::unregisterService() {
    calls << QStringLiteral("unregister");
    if (unregisterError)
        throw *unregisterError;
    // A missing agent stays notFound after unregistering.
    if (currentStatus != LaunchAgentStatus::notFound)
        currentStatus = LaunchAgentStatus::notRegistered;
}

} // namespace platform
