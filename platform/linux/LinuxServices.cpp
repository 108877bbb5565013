/*
 * Chooses and installs the Linux implementation of each platform service. installLinuxServices
 * sets every shared service in turn. The desktop activity is the X11 one when an X connection
 * opens; otherwise it is a silent one that reports itself unavailable, so the rest of start-up
 * goes on without it.
 */
#include "platform/linux/LinuxServices.h"

#include "Forgekit/Util/AppLogger.h"
#include "platform/DesktopActivity.h"
#include "platform/LaunchAgentService.h"
#include "platform/ProcessTable.h"
#include "platform/SessionMonitor.h"
#include "platform/SharingServices.h"
#include "platform/Trash.h"
#include "platform/UserNotificationCenter.h"
#include "platform/Workspace.h"
#include "platform/linux/BundleInfo.h"
#include "platform/linux/DesktopMotionSettings.h"
#include "platform/linux/DesktopNotifications.h"
#include "platform/linux/FreedesktopTrash.h"
#include "platform/linux/LinuxProcessTable.h"
#include "platform/linux/LinuxSessionMonitor.h"
#include "platform/linux/LinuxSharingServices.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/X11DesktopActivity.h"
#include "platform/linux/XdgAutostartAgent.h"

namespace platform {

namespace {

/// A desktop that reports nothing: where no X server answers.
class SilentDesktopActivity : public DesktopActivity {
public:
    // Never names a frontmost pid, so callers can tell from isAvailable that there is nothing to
    // observe.
    bool isAvailable() const override { return false; }
    std::optional<pid_t> frontmostApplicationPid() const override { return std::nullopt; }
};

std::shared_ptr<DesktopActivity> desktopActivity() {
    // Opening fails where no X server answers; the failure is logged, and the silent desktop is
    // used instead.
    auto x11 = X11DesktopActivity::open(nullptr);
    if (x11)
        return std::move(*x11);
    forgekit::AppLogger::info(QStringLiteral("Frontmost application and workspace changes are not observed:"),
                              x11.failure());
    return std::make_shared<SilentDesktopActivity>();
}

} // namespace

void installLinuxServices() {
    Workspace::setShared(std::make_shared<LinuxWorkspace>());
    ProcessTable::setShared(std::make_shared<LinuxProcessTable>());
    LaunchAgentService::setShared(XdgAutostartAgent::forApplication());
    SessionMonitor::setShared(std::make_shared<LinuxSessionMonitor>());
    SharingServices::setShared(std::make_shared<LinuxSharingServices>());
    DesktopActivity::setShared(desktopActivity());
    MotionSettings::setShared(std::make_shared<DesktopMotionSettings>());
    UserNotificationCenter::setShared(std::make_shared<DesktopNotifications>());
    Trash::setShared(std::make_shared<FreedesktopTrash>());
    // Runs after every shared service has been set.
    BundleInfo::install();
}

} // namespace platform
