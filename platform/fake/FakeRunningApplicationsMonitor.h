#pragma once

#include "platform/Workspace.h"

namespace platform {

/// A monitor whose reports the test makes.
class FakeRunningApplicationsMonitor final : public RunningApplicationsMonitor {
    Q_OBJECT
public:
    using RunningApplicationsMonitor::RunningApplicationsMonitor;

    RunningApplicationList applications() const override { return m_applications; }

    /// Adds the applications to the list and reports them as started.
    void emitLaunched(const RunningApplicationList& applications);
    /// Removes the application from the list, reports it as ended and sends `didTerminate`.
    void emitTerminated(const RunningApplicationPtr& application);

private:
    RunningApplicationList m_applications;
};

} // namespace platform
