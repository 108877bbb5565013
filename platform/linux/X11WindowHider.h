#pragma once

#include <optional>
#include <sys/types.h>

namespace platform {

/// Minimises the windows of a process on X11, through a connection of our own (Qt's stays untouched).
class X11WindowHider {
public:
    X11WindowHider() = delete;

    /// Asks the window manager to iconify every top-level window whose _NET_WM_PID is `pid` (the windows of
    /// the EWMH client list, or the root's children when no window manager keeps one). Gives the number of
    /// windows asked for, or none when there is no X display to talk to.
    static std::optional<int> iconifyWindowsOf(pid_t pid);
};

} // namespace platform
