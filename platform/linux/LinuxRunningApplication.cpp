#include "platform/linux/LinuxRunningApplication.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"
#include "platform/linux/ProcFs.h"
#include "platform/linux/X11WindowHider.h"

#include <QSocketNotifier>
#include <csignal>

namespace platform {

using forgekit::AppLogger;
using forgekit::PidFd;

namespace {

// A notifier that outlived its application, and the descriptor it watches: the notifier goes first. Runs
// wherever its last holder lets go: on the main loop, or where a loop that ends drops its pending work.
struct NotifierRelease {
    QSocketNotifier* notifier = nullptr;
    PidFd pidfd;
    // The launch's watch, whose descriptor the notifier may watch.
    std::shared_ptr<DetachedLaunch::EarlyEndWatch> watch;

    NotifierRelease(QSocketNotifier* notifier, PidFd pidfd,
                    std::shared_ptr<DetachedLaunch::EarlyEndWatch> watch)
        : notifier(notifier)
        , pidfd(std::move(pidfd))
        , watch(std::move(watch)) {}
    NotifierRelease(const NotifierRelease&) = delete;
    NotifierRelease& operator=(const NotifierRelease&) = delete;
    ~NotifierRelease() { delete notifier; }
};

} // namespace

std::shared_ptr<LinuxRunningApplication>
LinuxRunningApplication::make(pid_t pid, std::optional<quint64> startTicks,
                              std::optional<QString> bundleIdentifier, std::optional<QDateTime> launchDate,
                              std::shared_ptr<DetachedLaunch::EarlyEndWatch> watch) {
    // The pid was found earlier; the process it named may have ended and its pid gone to another since.
    PidFd pidfd = startTicks ? PidFd::openConfirmed(pid, *startTicks) : PidFd();
    const bool held = pidfd.isValid();
    auto application = std::make_shared<LinuxRunningApplication>(
        Token{}, pid, std::move(pidfd), startTicks, std::move(bundleIdentifier), std::move(launchDate));
    application->m_watchSettled = !watch;
    application->m_watch = std::move(watch);
    // One that ended already is reported as such once its launch's watch is over.
    if (!held && application->m_watchSettled) {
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

LinuxRunningApplication::LinuxRunningApplication(Token, pid_t pid, PidFd pidfd,
                                                 std::optional<quint64> startTicks,
                                                 std::optional<QString> bundleIdentifier,
                                                 std::optional<QDateTime> launchDate)
    : m_pid(pid)
    , m_pidfd(std::move(pidfd))
    , m_startTicks(startTicks)
    , m_bundleIdentifier(std::move(bundleIdentifier))
    , m_launchDate(std::move(launchDate)) {}

LinuxRunningApplication::~LinuxRunningApplication() {
    if (!m_notifier)
        return;
    // The notifier belongs to the main thread and its descriptor must outlive it. On the main thread it goes
    // at once (the descriptor after it), unless it has reported: the last reference may go within its report.
    if (forgekit::isMainThread() && !m_reported) {
        delete m_notifier;
        return;
    }
    if (forgekit::isMainThread())
        m_notifier->setEnabled(false);
    // Otherwise on a later turn of the main loop. A loop that ends before that turn drops the work undone,
    // which releases them all the same: neither the notifier nor the descriptor outlives the work. The work
    // holds the only reference: one kept here would be the last when the main loop is quicker than this
    // thread, and would delete the notifier here while the main loop watches it.
    forgekit::runOnMainActor(
        [release = std::make_shared<NotifierRelease>(m_notifier, std::move(m_pidfd), m_watch)] {});
}

bool LinuxRunningApplication::settleWatch() const {
    std::lock_guard lock(m_watchMutex);
    if (m_watchSettled)
        return true;
    if (!m_watch->isOver())
        return false;
    m_earlyExitStatus = m_watch->finish();
    m_watchSettled = true;
    return true;
}

bool LinuxRunningApplication::isTerminated() const {
    if (m_terminated)
        return true;
    // An end is an end once the launch's watch has told how it went (a moment after the end, at most).
    if (!settleWatch())
        return false;
    // The notifier tells the observers on the main loop; a reader need not wait for that turn of the loop.
    if (m_pidfd.hasEnded())
        m_terminated = true;
    return m_terminated;
}

std::optional<int> LinuxRunningApplication::earlyExitStatus() const {
    std::lock_guard lock(m_watchMutex);
    return m_earlyExitStatus;
}

bool LinuxRunningApplication::hide() {
    if (isTerminated())
        return false;
    const auto search = X11WindowHider::iconifyWindowsOf(m_pid);
    // Under Wayland only the windows of X11 clients can be reached. A process that is no client of the X
    // server at all has native Wayland windows, if any; one that is may just not have made its window yet.
    const bool native = search && search->asked == 0 && search->x11Client == false &&
                        qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    std::lock_guard lock(m_hideMutex);
    m_hideLimit.reset();
    if (!search)
        m_hideLimit = search.failure();
    if (native)
        m_hideLimit =
            QStringLiteral("it has no X11 window: it is no client of the X server, so its windows are "
                           "native Wayland windows, which no other program can hide");
    return search && search->asked > 0;
}

std::optional<QString> LinuxRunningApplication::hideLimit() const {
    std::lock_guard lock(m_hideMutex);
    return m_hideLimit;
}

bool LinuxRunningApplication::terminate() {
    return sendSignal(SIGTERM);
}

bool LinuxRunningApplication::forceTerminate() {
    return sendSignal(SIGKILL);
}

bool LinuxRunningApplication::sendSignal(int signal) {
    return m_pidfd.sendSignal(signal);
}

std::weak_ptr<LinuxRunningApplication> LinuxRunningApplication::weakSelf() {
    return std::static_pointer_cast<LinuxRunningApplication>(shared_from_this());
}

void LinuxRunningApplication::arm() {
    if (m_notifier || m_reported)
        return;
    std::weak_ptr<LinuxRunningApplication> weakWatch = weakSelf();
    if (!settleWatch()) {
        // The end is reported once the watch is over; then the process itself is watched.
        m_notifier = new QSocketNotifier(m_watch->descriptor(), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [weakWatch] {
            const auto self = weakWatch.lock();
            if (!self || !self->settleWatch())
                return;
            // The watch's descriptor stays open with the watch, after its notifier.
            self->m_notifier->setEnabled(false);
            self->m_notifier->deleteLater();
            self->m_notifier = nullptr;
            self->arm();
        });
        return;
    }
    if (!m_pidfd.isValid() || m_pidfd.hasEnded()) {
        reportTermination();
        return;
    }
    m_notifier = new QSocketNotifier(m_pidfd.get(), QSocketNotifier::Read);
    std::weak_ptr<LinuxRunningApplication> weak = weakWatch;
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
