#pragma once

#include "Forgekit/ProcessUtil/PidFd.h"
#include "platform/Workspace.h"
#include "platform/linux/DetachedLaunch.h"

#include <atomic>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace platform {

/// A running application on Linux: a process held through a pidfd, so that its end is seen on the main loop
/// as it happens and no signal ever reaches another process that later gets the same pid. One launched here
/// comes with the watch of its first moments (`DetachedLaunch::EarlyEndWatch`): its end is reported once the
/// watch is over, with the exit status when it ended within the watch, so that whoever sees it ended knows
/// how its launch went.
class LinuxRunningApplication final : public RunningApplication {
public:
    /// Takes hold of the process `pid` that started at `startTicks` (see `ProcFs::startTicks`). A
    /// process that has ended already (or no longer has that start: its pid went to another), one that cannot
    /// be held, and one without a known start give an application that is terminated from the start (once
    /// `watch`, the watch of its launch here when given, is over).
    static std::shared_ptr<LinuxRunningApplication>
    make(pid_t pid, std::optional<quint64> startTicks, std::optional<QString> bundleIdentifier,
         std::optional<QDateTime> launchDate, std::shared_ptr<DetachedLaunch::EarlyEndWatch> watch = nullptr);
    ~LinuxRunningApplication() override;

    pid_t pid() const override { return m_pid; }
    std::optional<QString> bundleIdentifier() const override { return m_bundleIdentifier; }
    std::optional<QDateTime> launchDate() const override { return m_launchDate; }
    std::optional<quint64> startTicks() const { return m_startTicks; }
    bool isTerminated() const override;
    std::optional<int> earlyExitStatus() const override;

    bool hide() override;
    std::optional<QString> hideLimit() const override;
    bool terminate() override;
    bool forceTerminate() override;

private:
    struct Token {};

public:
    LinuxRunningApplication(Token, pid_t pid, forgekit::PidFd pidfd, std::optional<quint64> startTicks,
                            std::optional<QString> bundleIdentifier, std::optional<QDateTime> launchDate);

protected:
    void prepareObservation() override { arm(); }

private:
    bool sendSignal(int signal);
    std::weak_ptr<LinuxRunningApplication> weakSelf();
    /// Main thread: watches the launch's watch while it is not over, then the pidfd.
    void arm();
    /// Takes what the watch of the launch found once it is over. True when there is nothing (more) to wait
    /// for. Any thread.
    bool settleWatch() const;
    /// Main thread: records the end and tells the observers, once.
    void reportTermination();

    const pid_t m_pid;
    forgekit::PidFd m_pidfd;
    const std::optional<quint64> m_startTicks;
    const std::optional<QString> m_bundleIdentifier;
    const std::optional<QDateTime> m_launchDate;

    mutable std::mutex m_watchMutex;
    mutable std::shared_ptr<DetachedLaunch::EarlyEndWatch> m_watch;
    mutable bool m_watchSettled = true;
    mutable std::optional<int> m_earlyExitStatus;

    mutable std::mutex m_hideMutex;
    std::optional<QString> m_hideLimit;

    mutable std::atomic<bool> m_terminated{false};
    // Main thread only.
    QSocketNotifier* m_notifier = nullptr;
    bool m_reported = false;
};

} // namespace platform
