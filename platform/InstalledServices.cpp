/*
 * Clears the platform's installed services and the foundation's bundle info provider, and writes
 * the fault entry for a service that is asked for but not installed.
 */
#include "platform/InstalledServices.h"

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/Util/AppLogger.h"
#include "platform/DesktopActivity.h"
#include "platform/LaunchAgentService.h"
#include "platform/MotionSettings.h"
#include "platform/ProcessTable.h"
#include "platform/SessionMonitor.h"
#include "platform/SharingServices.h"
#include "platform/Trash.h"
#include "platform/UserNotificationCenter.h"
#include "platform/Workspace.h"

namespace platform {

// Installing null into each holder leaves none there, so every later shared() gives null until
// something is installed again.
void resetInstalledServices() {
    Workspace::setShared(nullptr);
    ProcessTable::setShared(nullptr);
    LaunchAgentService::setShared(nullptr);
    SessionMonitor::setShared(nullptr);
    SharingServices::setShared(nullptr);
    DesktopActivity::setShared(nullptr);
    MotionSettings::setShared(nullptr);
    UserNotificationCenter::setShared(nullptr);
    Trash::setShared(nullptr);
    forgekit::BundleInfoProvider::setShared(nullptr);
}

namespace detail {

// The service name fills the placeholder, e.g. "No workspace is installed"; the purpose, read as
// UTF-8, goes with it as the entry's second argument.
void reportMissingService(const char* service, const char* purpose) {
    forgekit::AppLogger::fault(QStringLiteral("No %1 is installed").arg(QLatin1String(service)),
                               QString::fromUtf8(purpose));
}

} // namespace detail

} // namespace platform
