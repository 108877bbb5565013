/*
 * Installs the fake services as the shared ones for its lifetime. The constructor saves whatever
 * was shared before, and the destructor puts those back, so the earlier services return when it is
 * destroyed.
 */
#include "platform/fake/FakeServices.h"

namespace platform {

FakeServices::FakeServices()
    : m_previousWorkspace(Workspace::shared())
    , m_previousProcessTable(ProcessTable::shared())
    , m_previousLaunchAgent(LaunchAgentService::shared())
    , m_previousSessionMonitor(SessionMonitor::shared()) {
    Workspace::setShared(workspace);
    ProcessTable::setShared(processTable);
    LaunchAgentService::setShared(launchAgent);
    SessionMonitor::setShared(sessionMonitor);
}

FakeServices::~FakeServices() {
    Workspace::setShared(m_previousWorkspace);
    ProcessTable::setShared(m_previousProcessTable);
    LaunchAgentService::setShared(m_previousLaunchAgent);
    SessionMonitor::setShared(m_previousSessionMonitor);
}

} // namespace platform
