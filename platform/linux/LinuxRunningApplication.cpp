#include "platform/linux/LinuxRunningApplication.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"
#include "platform/linux/ProcFs.h"
#include "platform/linux/X11WindowHider.h"

#include <QSocketNotifier>
#include <csignal>
#include <poll.h>
#include <unistd.h>

// glibc 2.36 declares the pidfd calls without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace platform {

using forgekit::AppLogger;

std::shared_ptr<LinuxRunningApplication>
LinuxRunningApplication::make(pid_t pid, std::optional<quint64> startTicks,
                              std::optional<QString> bundleIdentifier, std::optional<QDateTime> launchDate) {
    int pidfd = pid > 0 && startTicks ? ::pidfd_open(pid, 0) : -1;
    if (pidfd >= 0) {
        // The pid was found earlier; the process it named may have ended and its pid gone to another since.
        const auto current = ProcFs::startTicks(pid);
        if (!current || *current != *startTicks) {
            ::close(pidfd);
            pidfd = -1;
        }
    }
    auto application = std::make_shared<LinuxRunningApplication>(
        Token{}, pid, pidfd, startTicks, std::move(bundleIdentifier), std::move(launchDate));
    if (pidfd < 0) {
        application->m_terminated = true;
        application->m_reported = true;
        return application;
    }
    if (forgekit::isMainThread()) {
        application->arm();
    } else {
        std::weak_ptr<LinuxRunningApplication> weak = application;
        forgekit::runOnMainActor([weak] {
            if (auto self = weak.lock())
                self->arm();
        });
    }
    return application;
}

LinuxRunningApplication::LinuxRunningApplication(Token, pid_t pid, int pidfd,
                                                 std::optional<quint64> startTicks,
                                                 std::optional<QString> bundleIdentifier,
                                                 std::optional<QDateTime> launchDate)
    : m_pid(pid)
    , m_pidfd(pidfd)
    , m_startTicks(startTicks)
    , m_bundleIdentifier(std::move(bundleIdentifier))
    , m_launchDate(std::move(launchDate)) {}

LinuxRunningApplication::~LinuxRunningApplication() {
    if (!m_notifier) {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        return;
    }
    // The notifier belongs to the main thread and its descriptor must outlive it. It is released on a later
    // turn of the loop even on the main thread: the last reference may go while the notifier reports.
    QSocketNotifier* notifier = m_notifier;
    const int pidfd = m_pidfd;
    if (forgekit::isMainThread())
        notifier->setEnabled(false);
    forgekit::runOnMainActor([notifier, pidfd] {
        delete notifier;
        ::close(pidfd);
    });
}

bool LinuxRunningApplication::isTerminated() const {
    if (m_terminated)
        return true;
    // The notifier tells the observers on the main loop; a reader need not wait for that turn of the loop.
    pollfd entry{m_pidfd, POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)))
        m_terminated = true;
    return m_terminated;
}

bool LinuxRunningApplication::hide() {
    if (isTerminated())
        return false;
    const auto asked = X11WindowHider::iconifyWindowsOf(m_pid);
    if (!asked) {
        AppLogger::debug(QStringLiteral("Cannot hide ") + description() + QStringLiteral(": no X11 display"));
        return false;
    }
    // Under Wayland only the windows of X11 clients can be reached; a native client's are not.
    if (*asked == 0 && qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        AppLogger::debug(QStringLiteral("Cannot hide ") + description() + QStringLiteral(": no X11 window"));
        return false;
    }
    return true;
}

bool LinuxRunningApplication::terminate() {
    return sendSignal(SIGTERM);
}

bool LinuxRunningApplication::forceTerminate() {
    return sendSignal(SIGKILL);
}

bool LinuxRunningApplication::sendSignal(int signal) {
    return m_pidfd >= 0 && ::pidfd_send_signal(m_pidfd, signal, nullptr, 0) == 0;
}

std::weak_ptr<LinuxRunningApplication> LinuxRunningApplication::weakSelf() {
    return std::static_pointer_cast<LinuxRunningApplication>(shared_from_this());
}

void LinuxRunningApplication::arm() {
    if (m_notifier || m_reported || m_pidfd < 0)
        return;
    m_notifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read);
    std::weak_ptr<LinuxRunningApplication> weak = weakSelf();
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [weak] {
        if (auto self = weak.lock())
            self->reportTermination();
    });
}

void LinuxRunningApplication::reportTermination() {
    if (m_reported)
        return;
    m_reported = true;
    m_terminated = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    emit terminated();
}

} // namespace platform
