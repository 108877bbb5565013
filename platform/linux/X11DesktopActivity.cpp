#include "platform/linux/X11DesktopActivity.h"

#include "Forgekit/Util/X11Display.h"

#include <utility>

// Xlib's headers define macros such as None and Bool; they come after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

std::optional<unsigned long> singleValue(Display* display, Window window, Atom property, Atom expectedType) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, False, expectedType, &type, &format, &count,
                           &remaining, &data) == Success &&
        data) {
        if (type == expectedType && format == 32 && count == 1)
            value = *reinterpret_cast<const unsigned long*>(data);
        XFree(data);
    }
    return value;
}

} // namespace

struct X11DesktopActivity::Impl {
    std::shared_ptr<forgekit::X11Display> connection;
    forgekit::Subscription reading;
    bool activeChanged = false;
    bool desktopChanged = false;
    Window root = 0;
    Atom activeWindow = 0;
    Atom currentDesktop = 0;
    Atom wmPid = 0;

    Display* display() const { return connection->display(); }

    std::optional<pid_t> frontmostPid() const {
        const auto window = singleValue(display(), root, activeWindow, XA_WINDOW);
        if (!window || *window == 0)
            return std::nullopt;
        const auto pid = singleValue(display(), static_cast<Window>(*window), wmPid, XA_CARDINAL);
        if (!pid || *pid == 0)
            return std::nullopt;
        return static_cast<pid_t>(*pid);
    }

    std::optional<unsigned long> workspace() const {
        return singleValue(display(), root, currentDesktop, XA_CARDINAL);
    }
};

forgekit::Fallible<std::unique_ptr<X11DesktopActivity>> X11DesktopActivity::open(const char* displayName) {
    // The shared connection's error handler records errors on it (the active window may be gone by the time
    // its process id is read) instead of ending the program.
    auto connection = forgekit::X11Display::shared(displayName);
    if (!connection)
        return forgekit::Failed{connection.failure()};
    auto impl = std::make_unique<Impl>();
    impl->connection = std::move(*connection);
    Display* display = impl->display();
    impl->root = DefaultRootWindow(display);
    impl->activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    impl->currentDesktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    impl->wmPid = XInternAtom(display, "_NET_WM_PID", False);
    // Other users of the connection select the same mask on the root window (the hotkey service watches
    // workspace switches too); a selection replaces the client's earlier one, so it must stay this mask.
    XSelectInput(display, impl->root, PropertyChangeMask);
    XSync(display, False);
    return std::unique_ptr<X11DesktopActivity>(new X11DesktopActivity(std::move(impl)));
}

X11DesktopActivity::X11DesktopActivity(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {
    m_frontmostPid = m_impl->frontmostPid();
    m_workspaceNumber = m_impl->workspace();
    m_impl->reading =
        m_impl->connection->addReader([this](XEvent& event) { readEvent(event); }, [this] { finishBatch(); });
    // Reading the starting values may have queued events already.
    m_impl->connection->scheduleRead();
}

X11DesktopActivity::~X11DesktopActivity() = default;

void X11DesktopActivity::readEvent(XEvent& event) {
    if (event.type != PropertyNotify || event.xproperty.window != m_impl->root)
        return;
    if (event.xproperty.atom == m_impl->activeWindow)
        m_impl->activeChanged = true;
    else if (event.xproperty.atom == m_impl->currentDesktop)
        m_impl->desktopChanged = true;
}

void X11DesktopActivity::finishBatch() {
    // One batch of events gives at most one report of each kind, with the values as they are now.
    const bool activeChanged = std::exchange(m_impl->activeChanged, false);
    const bool desktopChanged = std::exchange(m_impl->desktopChanged, false);
    if (activeChanged) {
        const auto pid = m_impl->frontmostPid();
        if (pid != m_frontmostPid) {
            m_frontmostPid = pid;
            m_frontmost.send(pid);
        }
    }
    if (desktopChanged) {
        const auto workspace = m_impl->workspace();
        if (workspace != m_workspaceNumber) {
            m_workspaceNumber = workspace;
            m_workspace.send();
        }
    }
}

} // namespace platform
