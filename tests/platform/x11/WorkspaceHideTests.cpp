// Runs against a real X server (Xvfb in CI), which has no window manager: hiding an application must send
// the ICCCM iconify request for each of its windows, and for no other window.

#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "TestSupport.h"
#include "platform/linux/LinuxRunningApplication.h"
#include "platform/linux/ProcFs.h"

#include <QDeadlineTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using forgekit::FilePath;
using platform::LinuxRunningApplication;
using platform::ProcFs;

namespace {

Window makeWindow(Display* display, unsigned long ownerPid) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    XChangeProperty(display, window, wmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&ownerPid), 1);
    XMapWindow(display, window);
    return window;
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

    // hide() has made its requests by the time it returns; collect what reached the root.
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
    EXPECT_EQ(iconified, std::vector<Window>{ours});
    (void)other;

    XCloseDisplay(display);
    child->sendSignal(SIGKILL);
    child->waitUntilExit();
}
