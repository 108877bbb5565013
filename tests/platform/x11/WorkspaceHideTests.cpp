// Runs against a real X server (Xvfb in CI), which has no window manager: hiding an application must send
// the ICCCM iconify request for each of its windows, and for no other window.

#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "TestSupport.h"
#include "platform/linux/LinuxRunningApplication.h"
#include "platform/linux/ProcFs.h"

#include <QDeadlineTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using forgekit::FilePath;
using platform::LinuxRunningApplication;
using platform::ProcFs;

namespace {

// A top-level window; with `ownerPid`, it names that process in _NET_WM_PID, as toolkits do (X toolkit
// programs such as xeyes name none).
Window makeWindow(Display* display, std::optional<unsigned long> ownerPid) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    if (ownerPid) {
        const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
        XChangeProperty(display, window, wmPid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&*ownerPid), 1);
    }
    XMapWindow(display, window);
    return window;
}

// The windows whose iconify request reached the root (where whoever manages windows would take it), once
// the first has come or 5 seconds have passed; `display` listens to the root's substructure.
std::vector<Window> iconifyRequests(Display* display) {
    const Atom changeState = XInternAtom(display, "WM_CHANGE_STATE", False);
    std::vector<Window> iconified;
    QDeadlineTimer deadline(5000);
    XSync(display, False);
    while (iconified.empty() && !deadline.hasExpired()) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == changeState &&
                event.xclient.data.l[0] == IconicState)
                iconified.push_back(event.xclient.window);
        }
        pollfd entry{ConnectionNumber(display), POLLIN, 0};
        ::poll(&entry, 1, 50);
    }
    return iconified;
}

} // namespace

TEST(WorkspaceHideX11, HideAsksToIconifyTheApplicationsWindowsOnly) {
    DAWNBOX_REQUIRE(testsupport::missingDisplay());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    // The request goes to the root window for whoever manages windows; listening there stands in for that.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    const auto child = forgekit::launchProcess(FilePath("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child);
    const Window ours = makeWindow(display, static_cast<unsigned long>(child->pid()));
    const Window other = makeWindow(display, static_cast<unsigned long>(::getpid()));
    XSync(display, False);

    const auto application = LinuxRunningApplication::make(child->pid(), ProcFs::startTicks(child->pid()),
                                                           QStringLiteral("shy"), std::nullopt);
    EXPECT_TRUE(application->hide());

    // hide() has made its requests by the time it returns.
    EXPECT_EQ(iconifyRequests(display), std::vector<Window>{ours});
    (void)other;

    XCloseDisplay(display);
    child->sendSignal(SIGKILL);
    child->waitUntilExit();
}

// A window without _NET_WM_PID belongs to the process whose connection made it, as the server tells; a window
// that names another process is that one's. Without a window, hiding asks nothing and says so.
TEST(WorkspaceHideX11, HideFindsTheWindowsOfAClientThatNamesNoProcess) {
    DAWNBOX_REQUIRE(testsupport::missingDisplay());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const auto self = LinuxRunningApplication::make(::getpid(), ProcFs::startTicks(::getpid()),
                                                    QStringLiteral("toolkit"), std::nullopt);
    EXPECT_FALSE(self->hide());

    const auto child = forgekit::launchProcess(FilePath("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child);
    const Window unnamed = makeWindow(display, std::nullopt);
    const Window another = makeWindow(display, static_cast<unsigned long>(child->pid()));
    XSync(display, False);

    EXPECT_TRUE(self->hide());
    EXPECT_EQ(iconifyRequests(display), std::vector<Window>{unnamed});
    (void)another;

    XCloseDisplay(display);
    child->sendSignal(SIGKILL);
    child->waitUntilExit();
}

// A window manager that keeps no client list (weston's, serving XWayland) puts each client window in a
// frame of its own, made by the window manager's connection, and marks the client with WM_STATE. Hiding
// finds the clients inside the frames, and asks for them, never for a frame: here the test's second
// connection is that window manager.
TEST(WorkspaceHideX11, HideFindsClientWindowsInsideTheFramesOfAWindowManagerWithoutAClientList) {
    DAWNBOX_REQUIRE(testsupport::missingDisplay());
    Display* display = XOpenDisplay(nullptr);
    Display* manager = XOpenDisplay(nullptr);
    ASSERT_TRUE(display && manager);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const Atom wmState = XInternAtom(manager, "WM_STATE", False);
    // The client `window` made a frame's child, and marked as managed.
    const auto frame = [&](Window window) {
        const Window frameWindow =
            XCreateSimpleWindow(manager, DefaultRootWindow(manager), 0, 0, 60, 80, 0, 0, 0);
        XSync(display, False);
        XReparentWindow(manager, window, frameWindow, 5, 25);
        const unsigned long state[2] = {NormalState, None};
        XChangeProperty(manager, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        XMapWindow(manager, frameWindow);
        XSync(manager, False);
        return frameWindow;
    };

    const auto child = forgekit::launchProcess(FilePath("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child);
    const Window named = makeWindow(display, static_cast<unsigned long>(child->pid()));
    const Window unnamed = makeWindow(display, std::nullopt);
    frame(named);
    frame(unnamed);
    // A window of the manager's own beside the frames, unmanaged, as a panel or a drag icon would be.
    XMapWindow(manager, XCreateSimpleWindow(manager, DefaultRootWindow(manager), 0, 0, 10, 10, 0, 0, 0));
    XSync(manager, False);

    // By _NET_WM_PID: the process has no connection of its own.
    const auto application = LinuxRunningApplication::make(child->pid(), ProcFs::startTicks(child->pid()),
                                                           QStringLiteral("framed"), std::nullopt);
    EXPECT_TRUE(application->hide());
    EXPECT_EQ(iconifyRequests(display), std::vector<Window>{named});
    // By the connection that made it: the frames, made by a connection of the same process, are not asked.
    const auto self = LinuxRunningApplication::make(::getpid(), ProcFs::startTicks(::getpid()),
                                                    QStringLiteral("toolkit"), std::nullopt);
    EXPECT_TRUE(self->hide());
    EXPECT_EQ(iconifyRequests(display), std::vector<Window>{unnamed});

    XCloseDisplay(manager);
    XCloseDisplay(display);
    child->sendSignal(SIGKILL);
    child->waitUntilExit();
}

// An application with no X11 window: on an X11 session it may just not have made one yet; in a Wayland
// session (XWayland serving the X11 clients) a process that is no client of the X server has native Wayland
// windows, which only it can hide, while one that is may just not have made its window yet.
TEST(WorkspaceHideX11, AnApplicationWithoutX11WindowTellsWhyUnderWayland) {
    DAWNBOX_REQUIRE(testsupport::missingDisplay());
    const auto child = forgekit::launchProcess(FilePath("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child);
    const auto application = LinuxRunningApplication::make(child->pid(), ProcFs::startTicks(child->pid()),
                                                           QStringLiteral("native"), std::nullopt);
    {
        testsupport::EnvironmentOverride session("WAYLAND_DISPLAY", std::nullopt);
        EXPECT_FALSE(application->hide());
        EXPECT_FALSE(application->hideLimit());
    }
    {
        testsupport::EnvironmentOverride session("WAYLAND_DISPLAY", QByteArray("wayland-0"));
        EXPECT_FALSE(application->hide());
        const auto limit = application->hideLimit();
        ASSERT_TRUE(limit);
        EXPECT_TRUE(limit->contains(QStringLiteral("no X11 window"))) << limit->toStdString();
        EXPECT_TRUE(limit->contains(QStringLiteral("no client of the X server"))) << limit->toStdString();
        EXPECT_TRUE(limit->contains(QStringLiteral("native Wayland window"))) << limit->toStdString();

        // This process is a client of the X server (its hiding opened a connection), with no window.
        const auto self = LinuxRunningApplication::make(::getpid(), ProcFs::startTicks(::getpid()),
                                                        QStringLiteral("x11"), std::nullopt);
        EXPECT_FALSE(self->hide());
        EXPECT_FALSE(self->hideLimit());
    }
    child->sendSignal(SIGKILL);
    child->waitUntilExit();
}
