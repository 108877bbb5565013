// Sheets and alerts over the main window on an X server: activated through the server and closed as a
// window manager closes a window, with WM_DELETE_WINDOW.

#include "../DialogsOverTheWindow.h"

#include <X11/Xlib.h>

namespace {

// Asks the window's client to close it, as a window manager does on Alt+F4.
void sendDeleteWindow(QWidget* window) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window->winId());
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
}

TEST(DialogsOverTheWindowOnX11, LeaveTheMainWindowsStateAloneAndItsEmptyTextInSight) {
    DAWNBOX_REQUIRE(testsupport::missingDisplay());
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    uitests::checkDialogsOverTheWindow(sendDeleteWindow);
}

} // namespace
