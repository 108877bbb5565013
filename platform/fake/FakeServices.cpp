#include "platform/fake/FakeServices.h"

#include "Forgekit/Extensions/Bundles.h"
#include "platform/BundleInfo.h"

namespace platform {

FakeServices::FakeServices()
    : m_previousWorkspace(Workspace::shared())
    , m_previousProcessTable(ProcessTable::shared())
    , m_previousLaunchAgent(LaunchAgentService::shared())
    , m_previousSessionMonitor(SessionMonitor::installed())
    , m_previousBundleInfo(forgekit::BundleInfoProvider::shared()) {
    Workspace::setShared(workspace);
    ProcessTable::setShared(processTable);
    LaunchAgentService::setShared(launchAgent);
    SessionMonitor::setShared(sessionMonitor);
    forgekit::BundleInfoProvider::setShared(std::make_shared<BundleInfo>());
}

FakeServices::~FakeServices() {
    Workspace::setShared(m_previousWorkspace);
    ProcessTable::setShared(m_previousProcessTable);
    LaunchAgentService::setShared(m_previousLaunchAgent);
    SessionMonitor::setShared(m_previousSessionMonitor);
    forgekit::BundleInfoProvider::setShared(m_previousBundleInfo);
}

} // namespace platform
