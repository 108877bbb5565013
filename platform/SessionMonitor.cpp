#include "platform/SessionMonitor.h"

#include "Forgekit/Util/Shared.h"
#include "platform/linux/LinuxSessionMonitor.h"

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<SessionMonitor> sharedMonitor;
} // namespace

std::shared_ptr<SessionMonitor> SessionMonitor::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedMonitor)
        sharedMonitor = std::make_shared<LinuxSessionMonitor>();
    return sharedMonitor;
}

std::shared_ptr<SessionMonitor> SessionMonitor::installed() {
    std::lock_guard lock(sharedMutex);
    return sharedMonitor;
}

void SessionMonitor::setShared(std::shared_ptr<SessionMonitor> monitor) {
    std::lock_guard lock(sharedMutex);
    sharedMonitor = std::move(monitor);
}

namespace {
// Reset with every shared instance: the next use installs the default again.
const forgekit::SharedReset resetShared([] { SessionMonitor::setShared(nullptr); });
} // namespace

} // namespace platform
