#pragma once

#include <memory>

namespace platform {

/// Where the agent that starts the application at login stands with the system.
enum class LaunchAgentStatus {
    notRegistered,
    enabled,
    requiresApproval, ///< registered, but the user has to allow it before it runs
    notFound,         ///< the application does not ship the agent
};

/// The agent that starts the application at login.
class LaunchAgentService {
public:
    virtual ~LaunchAgentService() = default;

    virtual LaunchAgentStatus status() const = 0;
    /// Makes the agent start the application at login. Throws forgekit::PlatformError on failure.
    virtual void registerService() = 0;
    /// Stops the agent from starting the application at login. Throws forgekit::PlatformError on failure.
    virtual void unregisterService() = 0;

    /// The agent installed at start-up (`installLinuxServices`) or by a test; null before.
    static std::shared_ptr<LaunchAgentService> shared();
    /// Installs `service` (nullptr: none).
    static void setShared(std::shared_ptr<LaunchAgentService> service);
};

} // namespace platform
