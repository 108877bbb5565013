#pragma once

#include "Forgekit/Util/Shared.h"

#include <memory>

// The platform's services are installed: the program installs the Linux ones at start-up
// (`installLinuxServices`), a test its doubles. Each is held by one `forgekit::InstalledService`, which gives
// none before the installation and after a reset (`forgekit::resetSharedInstances()` and
// `forgekit::resetInstalledServices()` both remove every installed service); the interface's `shared()` and
// `setShared()` are views of that holder.

namespace platform {

class DesktopActivity;
class LaunchAgentService;
class MotionSettings;
class ProcessTable;
class SessionMonitor;
class SharingServices;
class Trash;
class UserNotificationCenter;
class Workspace;

/// How a fault entry names a service that is not installed: "No <service> is installed".
template <class Service>
inline constexpr const char* serviceName = nullptr;
template <>
inline constexpr const char* serviceName<Workspace> = "workspace";
template <>
inline constexpr const char* serviceName<ProcessTable> = "process table";
template <>
inline constexpr const char* serviceName<LaunchAgentService> = "launch agent service";
template <>
inline constexpr const char* serviceName<Trash> = "Trash";
template <>
inline constexpr const char* serviceName<SessionMonitor> = "session monitor";
template <>
inline constexpr const char* serviceName<SharingServices> = "sharing service";
template <>
inline constexpr const char* serviceName<DesktopActivity> = "desktop activity service";
template <>
inline constexpr const char* serviceName<MotionSettings> = "motion settings service";
template <>
inline constexpr const char* serviceName<UserNotificationCenter> = "notification centre";

/// The one holder of the installed `Service` for the process, made on first use.
template <class Service>
const forgekit::InstalledService<Service>& installation() {
    static_assert(serviceName<Service> != nullptr, "name the service in serviceName");
    static const forgekit::InstalledService<Service> holder(serviceName<Service>);
    return holder;
}

/// Whether `service` (one of the installed services, taken earlier) is there; when not, the fault entry
/// "No <service> is installed" says what it was wanted for (`forgekit::InstalledService::isInstalled`). Any
/// thread.
template <class Service>
bool isInstalled(const std::shared_ptr<Service>& service, const char* purpose) {
    return installation<Service>().isInstalled(service, purpose);
}

/// The installed `Service`; none, after the fault entry of `isInstalled`, when none is installed.
template <class Service>
std::shared_ptr<Service> installed(const char* purpose) {
    return installation<Service>().get(purpose);
}

} // namespace platform
