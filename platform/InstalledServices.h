#pragma once

#include <QString>
#include <memory>

namespace platform {

class LaunchAgentService;
class ProcessTable;
class Trash;
class Workspace;

/// Removes every installed platform service and the foundation's bundle facts, so that each accessor
/// (`Workspace::shared()` and its kin) gives none until the next installation (`installLinuxServices`, or a
/// test's doubles). Tests call it between tests. Main thread.
void resetInstalledServices();

/// How a fault entry names a service that is not installed.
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

namespace detail {
void reportMissingService(const char* service, const char* purpose);
} // namespace detail

/// Whether `service` (one of the installed services, taken earlier) is there: when not (it was taken before
/// the installation, or after a reset that work of the caller outlived), one fault entry "No <service> is
/// installed" says what it was wanted for (`purpose`, "to read an item's bundle identifier"), and the caller
/// goes without it instead of crashing. Any thread.
template <class Service>
bool isInstalled(const std::shared_ptr<Service>& service, const char* purpose) {
    static_assert(serviceName<Service> != nullptr, "name the service in serviceName");
    if (!service)
        detail::reportMissingService(serviceName<Service>, purpose);
    return static_cast<bool>(service);
}

/// The installed `Service` (`Service::shared()`); none, after the fault entry of `isInstalled`, when none
/// is installed.
template <class Service>
std::shared_ptr<Service> installed(const char* purpose) {
    auto service = Service::shared();
    isInstalled(service, purpose);
    return service;
}

} // namespace platform
