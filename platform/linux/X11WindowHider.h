#pragma once

#include "Forgekit/Util/Fallible.h"

#include <optional>
#include <sys/types.h>

namespace platform {

/// Minimises the windows of a process on X11, through the program's own X connection (Qt's stays untouched).
/// A window that vanishes meanwhile costs an error that the connection's handler records and nothing more.
class X11WindowHider {
public:
    X11WindowHider() = delete;

    /// What a request found.
    struct Search {
        /// The windows asked to iconify.
        int asked = 0;
        /// Whether the process is a client of the X server (has a connection of its own to it), as the X
        /// Resource extension tells; none where the server cannot tell.
        std::optional<bool> x11Client;
    };

    /// Asks the window manager to iconify every top-level window of the process `pid`: a window whose
    /// _NET_WM_PID is `pid`, or one without that property that a client of the process made (the server
    /// tells through the X Resource extension). The top-level windows are those of the EWMH client list;
    /// where no window manager keeps one (weston's, which puts each client window in a frame of its own),
    /// the windows marked WM_STATE by a window manager at or below the root's children, and where there
    /// is none either (no window manager), the root's children that show. Gives what it found, or why there
    /// is no X display to talk to. Runs on the main thread (a call from another thread waits for it there).
    static forgekit::Fallible<Search> iconifyWindowsOf(pid_t pid);
};

} // namespace platform
