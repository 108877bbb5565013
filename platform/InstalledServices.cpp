#include "platform/InstalledServices.h"

#include "Forgekit/Extensions/Bundles.h"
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

} // namespace platform
