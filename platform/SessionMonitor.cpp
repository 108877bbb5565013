#include "platform/SessionMonitor.h"

#include "Forgekit/Util/Shared.h"

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<SessionMonitor> sharedMonitor;
} // namespace

std::shared_ptr<SessionMonitor> SessionMonitor::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedMonitor;
}

void SessionMonitor::setShared(std::shared_ptr<SessionMonitor> monitor) {
    std::lock_guard lock(sharedMutex);
    sharedMonitor = std::move(monitor);
}

namespace {
// Reset with every shared instance: nothing is installed until the next installation.
const forgekit::SharedReset resetShared([] { SessionMonitor::setShared(nullptr); });
} // namespace

} // namespace platform
