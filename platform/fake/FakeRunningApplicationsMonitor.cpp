/*
 * Keeps the application list in step with the reports the test makes; `changed` takes the ended
 * applications first and the started ones second.
 */
#include "platform/fake/FakeRunningApplicationsMonitor.h"

#include <algorithm>

namespace platform {

void FakeRunningApplicationsMonitor::emitLaunched(const RunningApplicationList& applications) {
    m_applications.insert(m_applications.end(), applications.begin(), applications.end());
    emit changed({}, applications);
}

void FakeRunningApplicationsMonitor::emitTerminated(const RunningApplicationPtr& application) {
    std::erase(m_applications, application);
    emit changed({application}, {});
    emit didTerminate(application);
}

} // namespace platform
