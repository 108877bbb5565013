#pragma once

#include "Forgekit/Util/AppLogger.h"
#include "platform/LaunchAgentService.h"

#include <QStringList>
#include <optional>

namespace platform {

/// A launch agent with a scripted status and scripted failures that records the calls made to it.
class FakeLaunchAgentService : public LaunchAgentService {
public:
    LaunchAgentStatus status() const override;
    void registerService() override;
    void unregisterService() override;

    LaunchAgentStatus currentStatus = LaunchAgentStatus::notRegistered;
    /// Thrown by the next and every later call of the operation while set.
    std::optional<forgekit::PlatformError> registerError;
    std::optional<forgekit::PlatformError> unregisterError;
    /// "status", "register" and "unregister" in call order (failed calls too).
    mutable QStringList calls;
};

} // namespace platform
