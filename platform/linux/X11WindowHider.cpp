#include "platform/linux/X11WindowHider.h"

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/X11Display.h"

#include <vector>

// Xlib's headers define macros such as None, Bool and KeyPress; they come after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {

namespace {

std::vector<Window> windowListProperty(Display* display, Window window, Atom property) {
    std::vector<Window> windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1L << 20, False, XA_WINDOW, &type, &format, &count,
                           &remaining, &data) == Success &&
        data) {
        if (type == XA_WINDOW && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            windows.assign(values, values + count);
        }
        XFree(data);
    }
    return windows;
}

std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            value = *reinterpret_cast<const unsigned long*>(data);
        XFree(data);
    }
    return value;
}

} // namespace

std::optional<int> X11WindowHider::iconifyWindowsOf(pid_t pid) {
    if (!forgekit::isMainThread())
        return forgekit::runOnMainSync([pid] { return iconifyWindowsOf(pid); });
    const auto connection = forgekit::X11Display::shared(nullptr, nullptr);
    if (!connection)
        return std::nullopt;
    Display* display = connection->display();
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    int asked = 0;
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        const Window root = RootWindow(display, screen);
        std::vector<Window> windows = windowListProperty(display, root, clientList);
        if (windows.empty()) {
            Window rootReturn = None;
            Window parentReturn = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, root, &rootReturn, &parentReturn, &children, &count) && children) {
                windows.assign(children, children + count);
                XFree(children);
            }
        }
        for (const Window window : windows) {
            const auto owner = cardinalProperty(display, window, wmPid);
            if (owner && *owner == static_cast<unsigned long>(pid) && XIconifyWindow(display, window, screen))
                ++asked;
        }
    }
    XSync(display, False);
    // The round trip may have read events of the connection's other readers into Xlib's queue.
    connection->scheduleRead();
    return asked;
}

} // namespace platform
