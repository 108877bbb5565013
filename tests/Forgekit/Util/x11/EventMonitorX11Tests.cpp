// Runs against a real X server (Xvfb in CI): key presses made with XTest must reach a global monitor as the
// flags-changed and key events of the whole session.

#include "Forgekit/Util/EventMonitor.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace forgekit;
using testsupport::pumpUntil;

namespace {

class XTestKeyboard {
public:
    XTestKeyboard()
        : m_display(XOpenDisplay(nullptr)) {}
    ~XTestKeyboard() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }
    unsigned keyCode(KeySym keysym) const { return XKeysymToKeycode(m_display, keysym); }
    void press(KeySym keysym, bool down) {
        XTestFakeKeyEvent(m_display, keyCode(keysym), down ? True : False, 0);
        XFlush(m_display);
    }

private:
    Display* m_display;
};

} // namespace

TEST(EventMonitorX11, GlobalMonitorSeesModifierAndKeyEventsOfTheSession) {
    DAWNBOX_REQUIRE(testsupport::missingDisplay());
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isOpen());
    // With no window of ours, this application is not the active one: the session's events go to global
    // monitors.
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);

    auto& hub = EventMonitorHub::shared();
    hub.setSource(nullptr);
    std::vector<InputEvent> events;
    GlobalEventMonitor monitor(EventMask::flagsChanged | EventMask::keyDown | EventMask::keyUp,
                               [&](const InputEvent& event) { events.push_back(event); });
    monitor.start();

    keyboard.press(XK_Shift_R, true);
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }, 5000)) << "no event from the X server";
    EXPECT_EQ(events[0].type, EventType::flagsChanged);
    EXPECT_EQ(events[0].modifierFlags & ~ModifierFlag::capsLock,
              ModifierFlag::shift | ModifierFlag::rightShift);
    EXPECT_EQ(events[0].keyCode, keyboard.keyCode(XK_Shift_R));
    EXPECT_EQ(hub.currentModifierFlags() & ~ModifierFlag::capsLock, 0x20004u);

    keyboard.press(XK_a, true);
    keyboard.press(XK_a, false);
    keyboard.press(XK_Shift_R, false);
    ASSERT_TRUE(pumpUntil([&] { return events.size() >= 4; }, 5000)) << events.size() << " events";
    EXPECT_EQ(events[1].type, EventType::keyDown);
    EXPECT_EQ(events[1].keyCode, keyboard.keyCode(XK_a));
    EXPECT_EQ(events[1].modifierFlags & ~ModifierFlag::capsLock, 0x20004u);
    EXPECT_EQ(events[2].type, EventType::keyUp);
    EXPECT_EQ(events[3].type, EventType::flagsChanged);
    EXPECT_EQ(events[3].modifierFlags & ~ModifierFlag::capsLock, 0u);

    // Each change arrives once.
    testsupport::pumpFor(100);
    EXPECT_EQ(events.size(), 4u);

    monitor.stop();
    keyboard.press(XK_Shift_L, true);
    keyboard.press(XK_Shift_L, false);
    testsupport::pumpFor(100);
    EXPECT_EQ(events.size(), 4u);
}
