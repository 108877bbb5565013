#include "platform/linux/X11WindowHider.h"

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/X11Display.h"

#include <algorithm>
#include <vector>

// Xlib's headers define macros such as None, Bool and KeyPress; they come after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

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

// The X clients that the process `pid` has connected, as the server knows them (the X Resource extension):
// the part of a resource id that all of a client's windows share. Empty without the extension.
struct ClientIds {
    std::vector<XID> bases;
    XID mask = 0;
    /// Whether the server told the process's clients (none of them, perhaps).
    bool known = false;

    bool owns(Window window) const {
        return std::find(bases.begin(), bases.end(), window & ~mask) != bases.end();
    }
};

ClientIds clientsOfProcess(Display* display, pid_t pid) {
    ClientIds ids;
    int eventBase = 0;
    int errorBase = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase))
        return ids;
    XResClientIdSpec wanted{0, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &wanted, &count, &values) != Success)
        return ids;
    ids.known = true;
    std::vector<XID> clients;
    for (long i = 0; i < count; ++i) {
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID && XResGetClientPid(&values[i]) == pid)
            clients.push_back(values[i].spec.client);
    }
    XResClientIdsDestroy(count, values);
    if (clients.empty())
        return ids;
    // Every client's ids have the same mask; the server's list of clients tells it. (This older call gives
    // a true status on success, unlike the one above: what it fills in tells.)
    int clientCount = 0;
    XResClient* all = nullptr;
    XResQueryClients(display, &clientCount, &all);
    if (!all || clientCount == 0) {
        if (all)
            XFree(all);
        return ids;
    }
    ids.mask = all[0].resource_mask;
    XFree(all);
    for (const XID client : clients)
        ids.bases.push_back(client & ~ids.mask);
    return ids;
}

// A window that shows: mapped and viewable, and one that can be drawn in (a client's input-only and
// unmapped helper windows, among the root's children, are none of the user's).
bool isShownWindow(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
           attributes.c_class == InputOutput;
}

std::vector<Window> childrenOf(Display* display, Window window) {
    std::vector<Window> children;
    Window rootReturn = None;
    Window parentReturn = None;
    Window* list = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &rootReturn, &parentReturn, &list, &count) && list) {
        children.assign(list, list + count);
        XFree(list);
    }
    return children;
}

bool hasProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type,
                                          &format, &count, &remaining, &data) == Success &&
                       type != None;
    if (data)
        XFree(data);
    return found;
}

// The client windows at or below `window`: those that a window manager marked with WM_STATE, the
// first one on each path down (a client's own children are no clients).
void managedClientsBelow(Display* display, Window window, Atom wmState, std::vector<Window>& found,
                         int depth = 0) {
    if (hasProperty(display, window, wmState)) {
        found.push_back(window);
        return;
    }
    // Frames hold their client a level or two down; deeper trees are a client's own windows.
    if (depth >= 3)
        return;
    for (const Window child : childrenOf(display, window))
        managedClientsBelow(display, child, wmState, found, depth + 1);
}

} // namespace

forgekit::Fallible<X11WindowHider::Search> X11WindowHider::iconifyWindowsOf(pid_t pid) {
    if (!forgekit::isMainThread())
        return forgekit::runOnMainSync([pid] { return iconifyWindowsOf(pid); });
    const auto shared = forgekit::X11Display::shared(nullptr);
    if (!shared)
        return forgekit::Failed{shared.failure()};
    const auto& connection = *shared;
    Display* display = connection->display();
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    // X toolkit programs (xeyes, xclock) set no _NET_WM_PID: the server knows whose windows they are.
    const ClientIds clients = clientsOfProcess(display, pid);
    Search search;
    if (clients.known)
        search.x11Client = !clients.bases.empty();
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        const Window root = RootWindow(display, screen);
        // The window manager lists the clients' windows, shown or iconified.
        std::vector<Window> windows = windowListProperty(display, root, clientList);
        bool managed = !windows.empty();
        if (!managed) {
            // One that keeps no list still marks its clients, which sit in its frames; without any window
            // manager the root's children are the clients' own windows.
            const std::vector<Window> children = childrenOf(display, root);
            for (const Window child : children)
                managedClientsBelow(display, child, wmState, windows);
            managed = !windows.empty();
            if (!managed)
                windows = children;
        }
        for (const Window window : windows) {
            const auto owner = cardinalProperty(display, window, wmPid);
            const bool ours = owner ? *owner == static_cast<unsigned long>(pid)
                                    : clients.owns(window) && (managed || isShownWindow(display, window));
            if (ours && XIconifyWindow(display, window, screen))
                ++search.asked;
        }
    }
    XSync(display, False);
    // The round trip may have read events of the connection's other readers into Xlib's queue.
    connection->scheduleRead();
    return search;
}

} // namespace platform
