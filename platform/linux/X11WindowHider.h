#pragma once

#include "Forgekit/Util/Fallible.h"

#include <sys/types.h>

namespace platform {

/// Minimises the windows of a process on X11, through the program's own X connection (Qt's stays untouched).
/// A window that vanishes meanwhile costs an error that the connection's handler records and nothing more.
class X11WindowHider {
public:
    X11WindowHider() = delete;

    /// Asks the window manager to iconify every top-level window of the process `pid` (among the windows of
    /// the EWMH client list, or the root's children when no window manager keeps one): a window whose
    /// _NET_WM_PID is `pid`, or one without that property that shows and that a client of the process made
    /// (the server tells through the X Resource extension). Gives the number of windows asked for, or why
    /// there is no X display to talk to. Runs on the main thread (a call from another thread waits for it
    /// there).
    static forgekit::Fallible<int> iconifyWindowsOf(pid_t pid);
};

} // namespace platform
