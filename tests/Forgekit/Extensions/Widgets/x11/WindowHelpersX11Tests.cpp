// Runs against a real X server (Xvfb in CI): an overlay window must ask to be on every workspace.

#include "Forgekit/Extensions/Widgets/WindowHelpers.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace forgekit;

namespace {
// Reads up to 64 items of a window property of the given type and gives them as unsigned 32-bit
// values. The result is empty when the read fails or the property is absent.
std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands 32-bit items over as longs, sign-extended.
        const auto* items = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            values.push_back(static_cast<std::uint32_t>(items[i]));
        XFree(data);
    }
    return values;
}
} // namespace

TEST(WindowHelpersX11, OverlaysAskForEveryWorkspace) {
    DAWNBOX_REQUIRE(testsupport::missingDisplay());
    // The window's id below is an X window only on the X platform.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto storyboard = std::make_shared<Storyboard>();
    storyboard->registerScene(QStringLiteral("Overlay"), [] { return std::make_unique<QWidget>(); });
    Storyboard::setMain(storyboard);
    QPointer<QWidget> slot;
    showStoryboardWindow(QStringLiteral("Overlay"), slot, nullptr, false, Qt::transparent,
                         WindowLevel::floating, false, true);
    ASSERT_NE(slot, nullptr);

    // A second connection of our own, separate from Qt's, so the properties are read as any other
    // client on the server sees them.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto window = static_cast<Window>(slot->winId());
    // In the EWMH standard, the desktop number 0xFFFFFFFF asks to be shown on all desktops.
    EXPECT_EQ(property(display, window, "_NET_WM_DESKTOP", XA_CARDINAL),
              std::vector<unsigned long>{0xFFFFFFFF});
    const auto states = property(display, window, "_NET_WM_STATE", XA_ATOM);
    // The sticky state is the second way a window manager can be told to keep the window on every
    // workspace, so both are checked.
    EXPECT_NE(std::find(states.begin(), states.end(), XInternAtom(display, "_NET_WM_STATE_STICKY", False)),
              states.end());
    XCloseDisplay(display);
    // The window is deleted and the main storyboard cleared so that later tests start without it.
    delete slot.data();
    Storyboard::setMain(nullptr);
}
