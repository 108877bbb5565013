#include "Forgekit/Extensions/Widgets/X11WorkspaceState.h"

#include <QGuiApplication>
#include <QWidget>

// Xlib's macros (None, Bool, Status) clash with Qt's names, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace forgekit {

bool showOnAllWorkspaces(QWidget* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || !window)
        return false;
    const auto handle = static_cast<Window>(window->winId());
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom sticky = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
    constexpr unsigned long allDesktops = 0xFFFFFFFF;

    if (!window->isVisible()) {
        // The window manager reads these when the window is mapped.
        XChangeProperty(display, handle, desktop, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&allDesktops), 1);
        XChangeProperty(display, handle, state, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(&sticky), 1);
    } else {
        // A mapped window asks the window manager.
        const auto request = [&](Atom type, long first, long second) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = handle;
            event.xclient.message_type = type;
            event.xclient.format = 32;
            event.xclient.data.l[0] = first;
            event.xclient.data.l[1] = second;
            event.xclient.data.l[3] = 1; // from an application
            XSendEvent(display, DefaultRootWindow(display), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &event);
        };
        request(desktop, static_cast<long>(allDesktops), 1);
        request(state, 1 /* add */, static_cast<long>(sticky));
    }
    XFlush(display);
    return true;
}

} // namespace forgekit
