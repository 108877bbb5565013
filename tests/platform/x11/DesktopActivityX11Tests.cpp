// Against a real X server (Xvfb in CI), which has no window manager: the test plays the window manager's
// part and publishes the active window and the current desktop on the root window itself.

#include "TestSupport.h"
#include "platform/linux/X11DesktopActivity.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using platform::X11DesktopActivity;

namespace {

// The fake window manager uses its own X connection; isOpen is false when no server could be
// reached. The destructor closes the display only if it was opened.
class FakeWindowManager {
public:
    FakeWindowManager()
        : m_display(XOpenDisplay(nullptr)) {}
    ~FakeWindowManager() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display; }

    // Each call makes a new, unmapped 10×10 child of the root and tags it with the pid as a single
    // 32-bit CARDINAL. Xlib takes format-32 data as longs, hence the unsigned long. XSync makes
    // the property exist on the server before the window is used.
    Window windowOf(unsigned long pid) {
        const Window window =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
        XChangeProperty(m_display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XSync(m_display, False);
        return window;
    }
    void activate(Window window) { setRoot("_NET_ACTIVE_WINDOW", XA_WINDOW, window); }
    void switchToDesktop(unsigned long desktop) { setRoot("_NET_CURRENT_DESKTOP", XA_CARDINAL, desktop); }

private:
    Atom atom(const char* name) { return XInternAtom(m_display, name, False); }
    // Replaces one 32-bit value on the root window. XSync sends it out before the test starts
    // waiting for the change to be seen.
    void setRoot(const char* name, Atom type, unsigned long value) {
        XChangeProperty(m_display, DefaultRootWindow(m_display), atom(name), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(m_display, False);
    }

    Display* m_display;
};

TEST(DesktopActivityX11, ReportsChangesOfTheFrontmostApplicationAndTheWorkspace) {
    // An unset or empty DISPLAY means there is no server; the test is skipped locally, but fails
    // under CI.
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        if (testsupport::isCI())
            FAIL() << "CI must provide an X server (DISPLAY is not set)";
        GTEST_SKIP() << "no X server";
    }
    FakeWindowManager manager;
    ASSERT_TRUE(manager.isOpen());
    // Desktop 0 and no active window (window 0) are published before the monitor opens. This fixes
    // a known starting state, so every later report is a real change.
    manager.switchToDesktop(0);
    manager.activate(0);

    auto opened = X11DesktopActivity::open(nullptr);
    ASSERT_TRUE(opened) << opened.failure().toStdString();
    auto activity = std::move(*opened);
    EXPECT_TRUE(activity->isAvailable());
    EXPECT_EQ(activity->frontmostApplicationPid(), std::nullopt);
    std::vector<std::optional<pid_t>> frontmost;
    int switches = 0;
    auto a =
        activity->frontmostApplicationChanged().connect([&](const auto& pid) { frontmost.push_back(pid); });
    auto b = activity->activeWorkspaceChanged().connect([&] { ++switches; });

    // Two windows share pid 4242. Activating the second one and then the browser should add only
    // one report, for 5151.
    const Window editor = manager.windowOf(4242);
    const Window editorSecond = manager.windowOf(4242);
    const Window browser = manager.windowOf(5151);
    manager.activate(editor);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return frontmost.size() == 1; }));
    EXPECT_EQ(frontmost[0], 4242);
    EXPECT_EQ(activity->frontmostApplicationPid(), 4242);

    manager.activate(editorSecond);
    manager.activate(browser);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return frontmost.size() == 2; }));
    EXPECT_EQ(frontmost[1], 5151) << "another window of the same application is no change";

    // The switch to desktop 2 counts once. Publishing 2 again must not count. The later
    // activate(0) reports no frontmost pid, and because it is sent after the repeated desktop,
    // waiting for it also gives the repeat time to be handled.
    manager.switchToDesktop(2);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return switches == 1; }));
    manager.switchToDesktop(2);
    manager.activate(0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return frontmost.size() == 3; }));
    EXPECT_EQ(frontmost[2], std::nullopt);
    EXPECT_EQ(switches, 1) << "publishing the same desktop again is no switch";
}

} // namespace
