#pragma once

#include "platform/fake/FakeLaunchAgentService.h"
#include "platform/fake/FakeProcessTable.h"
#include "platform/fake/FakeSessionMonitor.h"
#include "platform/fake/FakeWorkspace.h"

#include <memory>

namespace platform {

class LaunchAgentService;
class ProcessTable;
class SessionMonitor;
class Workspace;

/// Test doubles of the workspace, the process table, the login agent and the session monitor, installed for
/// the life of the object in place of the services in use before, which come back afterwards. Main thread.
class FakeServices {
public:
    FakeServices();
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    const std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    const std::shared_ptr<FakeProcessTable> processTable = std::make_shared<FakeProcessTable>();
    const std::shared_ptr<FakeLaunchAgentService> launchAgent = std::make_shared<FakeLaunchAgentService>();
    const std::shared_ptr<FakeSessionMonitor> sessionMonitor = std::make_shared<FakeSessionMonitor>();

private:
    std::shared_ptr<Workspace> m_previousWorkspace;
    std::shared_ptr<ProcessTable> m_previousProcessTable;
    std::shared_ptr<LaunchAgentService> m_previousLaunchAgent;
    std::shared_ptr<SessionMonitor> m_previousSessionMonitor;
};

} // namespace platform
