#pragma once

#include "platform/DesktopActivity.h"

namespace platform {

/// A desktop for tests: the test says when the frontmost application or the workspace changes.
class FakeDesktopActivity : public DesktopActivity {
public:
    bool isAvailable() const override { return true; }
    std::optional<pid_t> frontmostApplicationPid() const override { return m_pid; }

    /// Makes `pid` frontmost and reports it.
    void activateApplication(std::optional<pid_t> pid);
    /// Reports a switch to another workspace.
    void switchWorkspace();

private:
    std::optional<pid_t> m_pid;
};

} // namespace platform
