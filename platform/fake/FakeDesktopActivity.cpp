/*
 * Stores the activated pid for `frontmostApplicationPid` before reporting it; a workspace switch
 * is reported with nothing stored.
 */
#include "platform/fake/FakeDesktopActivity.h"

namespace platform {

void FakeDesktopActivity::activateApplication(std::optional<pid_t> pid) {
    m_pid = pid;
    m_frontmost.send(pid);
}

void FakeDesktopActivity::switchWorkspace() {
    m_workspace.send();
}

} // namespace platform
