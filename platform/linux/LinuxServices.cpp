#include "platform/Services.h"

#include "platform/BundleInfo.h"
#include "platform/LaunchAgentService.h"
#include "platform/ProcessTable.h"
#include "platform/SessionMonitor.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxProcessTable.h"
#include "platform/linux/LinuxSessionMonitor.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/XdgAutostartAgent.h"

namespace platform {

void installLinuxServices() {
    Workspace::setShared(std::make_shared<LinuxWorkspace>());
    ProcessTable::setShared(std::make_shared<LinuxProcessTable>());
    LaunchAgentService::setShared(XdgAutostartAgent::forApplication());
    SessionMonitor::setShared(std::make_shared<LinuxSessionMonitor>());
    BundleInfo::install();
}

} // namespace platform
