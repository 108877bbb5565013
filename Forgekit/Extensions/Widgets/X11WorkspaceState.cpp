/*
 * Two Xlib requests to the window manager, made on the display that Qt's X11 native interface
 * exposes; both return false when the application runs without X11. `showOnAllWorkspaces` writes
 * the EWMH properties directly on a window that is not yet visible, or sends client messages to
 * the root for a visible one. `completeStartup` asks for activation using the user-action time
 * parsed from the startup id, then ends launch feedback with a "remove" message split into 20-byte
 * client messages from a temporary window.
 */
#include "Forgekit/Extensions/Widgets/X11WorkspaceState.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstring>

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
    // Xlib reads format-32 property data as an array of longs, so the value is held in an unsigned
    // long.
    constexpr unsigned long allDesktops = 0xFFFFFFFF;

    if (!window->isVisible()) {
        // The window manager reads these when the window is mapped.
        XChangeProperty(display, handle, desktop, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&allDesktops), 1);
        // Appending keeps any states already set on the window instead of replacing them.
        XChangeProperty(display, handle, state, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(&sticky), 1);
    } else {
        // A mapped window asks the window manager.
        const auto request = [&](Atom type, long first, long second) {
            // Zero-initialised so that the data fields left unset are sent as 0.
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
        // For the desktop request the second field is the source indication; for the state
        // request, 1 means add and the sticky atom is the state to change.
        request(desktop, static_cast<long>(allDesktops), 1);
        request(state, 1 /* add */, static_cast<long>(sticky));
    }
    XFlush(display);
    return true;
}

bool completeStartup(QWidget* window, const QByteArray& startupId) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || startupId.isEmpty())
        return false;
    const Window root = DefaultRootWindow(display);
    // The time of the user's action that made the start; none (CurrentTime) when the id does not carry it.
    unsigned long time = CurrentTime;
    // The last "_TIME" counts: "app_TIME12345" gives 12345 from the text after its five
    // characters; "app_TIMEx" does not parse and leaves CurrentTime.
    if (const qsizetype at = startupId.lastIndexOf("_TIME"); at >= 0) {
        bool ok = false;
        const unsigned long carried = startupId.mid(at + 5).toULong(&ok);
        time = ok ? carried : CurrentTime;
    }
    if (window && window->isVisible()) {
        const auto handle = static_cast<Window>(window->winId());
        // The window carries the startup id as UTF-8 text before its activation is asked for.
        XChangeProperty(display, handle, XInternAtom(display, "_NET_STARTUP_ID", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(startupId.constData()),
                        static_cast<int>(startupId.size()));
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = handle;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // from an application
        event.xclient.data.l[1] = static_cast<long>(time);
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    // "remove: ID=<id>", the value quoted, sent to the root in pieces of 20 bytes (the last with its
    // terminating 0), the first as _NET_STARTUP_INFO_BEGIN; each names a window of the sender.
    QByteArray quoted = startupId;
    // Backslashes are escaped first, so those added before quotes are not doubled: a"b becomes
    // a\"b.
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    // The terminating 0 is appended explicitly because a QByteArray's own terminator is not
    // counted in its size.
    const QByteArray message = "remove: ID=\"" + quoted + "\"" + '\0';
    // A 1×1 window placed off screen names the sender, and is destroyed once the pieces are sent.
    const Window sender = XCreateSimpleWindow(display, root, -100, -100, 1, 1, 0, 0, 0);
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    // A 45-byte message goes as pieces at offsets 0, 20 and 40; the last copies 5 bytes, and the
    // rest stays 0 from `event{}`.
    for (qsizetype offset = 0; offset < message.size(); offset += 20) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = sender;
        event.xclient.message_type = offset == 0 ? begin : more;
        event.xclient.format = 8;
        std::memcpy(event.xclient.data.b, message.constData() + offset,
                    static_cast<size_t>(std::min<qsizetype>(20, message.size() - offset)));
        XSendEvent(display, root, False, PropertyChangeMask, &event);
    }
    XDestroyWindow(display, sender);
    // Sends the queued requests now, since nothing else may flush the display soon.
    XFlush(display);
    return true;
}

} // namespace forgekit
