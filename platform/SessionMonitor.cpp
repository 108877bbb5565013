/*
 * Reads and replaces the session monitor through the process-wide holder that
 * installation<SessionMonitor>() makes on first use.
 */
#include "platform/SessionMonitor.h"

#include "platform/InstalledServices.h"

namespace platform {

std::shared_ptr<SessionMonitor> SessionMonitor::shared() {
    return installation<SessionMonitor>().get();
}

void SessionMonitor::setShared(std::shared_ptr<SessionMonitor> monitor) {
    installation<SessionMonitor>().install(std::move(monitor));
}

} // namespace platform
