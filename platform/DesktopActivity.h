#pragma once

#include "Forgekit/Util/Observable.h"

#include <memory>
#include <optional>
#include <sys/types.h>

namespace platform {

/// Where the user's attention is on the desktop: which application is frontmost and which workspace shows.
/// Lives on the main thread and reports there.
class DesktopActivity {
public:
    virtual ~DesktopActivity() = default;

    /// Whether the desktop reports these changes at all; without an X server nothing is ever reported.
    virtual bool isAvailable() const = 0;
    /// The process id of the application whose window is active; none when none is or it is not known.
    virtual std::optional<pid_t> frontmostApplicationPid() const = 0;

    /// Sent with the new frontmost application's process id whenever another application becomes frontmost
    /// (switching between windows of one application sends nothing).
    const forgekit::Signal<std::optional<pid_t>>& frontmostApplicationChanged() const { return m_frontmost; }
    /// Sent whenever another workspace becomes the active one.
    const forgekit::Signal<>& activeWorkspaceChanged() const { return m_workspace; }

    /// The reports installed at start-up (`installLinuxServices`) or by a test; null before. Main thread.
    static std::shared_ptr<DesktopActivity> shared();
    /// Installs `activity` (nullptr: none).
    static void setShared(std::shared_ptr<DesktopActivity> activity);

protected:
    forgekit::Signal<std::optional<pid_t>> m_frontmost;
    forgekit::Signal<> m_workspace;
};

} // namespace platform
