#pragma once

#include "Forgekit/Util/Fallible.h"
#include "platform/DesktopActivity.h"

#include <QString>
#include <memory>

union _XEvent; // Xlib's XEvent

namespace platform {

/// The frontmost application and the active workspace as an EWMH window manager publishes them on the root
/// window (`_NET_ACTIVE_WINDOW` with that window's `_NET_WM_PID`, and `_NET_CURRENT_DESKTOP`), watched on the
/// program's shared X connection.
class X11DesktopActivity : public DesktopActivity {
public:
    /// Connects to `displayName` (the DISPLAY variable when null); else why no X server answers.
    static forgekit::Fallible<std::unique_ptr<X11DesktopActivity>> open(const char* displayName);
    ~X11DesktopActivity() override;

    bool isAvailable() const override { return true; }
    std::optional<pid_t> frontmostApplicationPid() const override { return m_frontmostPid; }

private:
    struct Impl;
    explicit X11DesktopActivity(std::unique_ptr<Impl> impl);
    void readEvent(_XEvent& event);
    void finishBatch();

    std::unique_ptr<Impl> m_impl;
    std::optional<pid_t> m_frontmostPid;
    std::optional<unsigned long> m_workspaceNumber;
};

} // namespace platform
