#pragma once

#include "Forgekit/ProcessUtil/PidFd.h"
#include "platform/Workspace.h"

#include <atomic>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace platform {

/// A running application on Linux: a process held through a pidfd, so that its end is seen on the main loop
/// as it happens and no signal ever reaches another process that later gets the same pid.
class LinuxRunningApplication final : public RunningApplication {
public:
    /// Takes hold of the process `pid` that started at `startTicks` (see `ProcFs::startTicks`). A
    /// process that has ended already (or no longer has that start: its pid went to another), one that cannot
    /// be held, and one without a known start give an application that is terminated from the start.
    static std::shared_ptr<LinuxRunningApplication> make(pid_t pid, std::optional<quint64> startTicks,
                                                         std::optional<QString> bundleIdentifier,
                                                         std::optional<QDateTime> launchDate);
    ~LinuxRunningApplication() override;

    pid_t pid() const override { return m_pid; }
    std::optional<QString> bundleIdentifier() const override { return m_bundleIdentifier; }
    std::optional<QDateTime> launchDate() const override { return m_launchDate; }
    std::optional<quint64> startTicks() const { return m_startTicks; }
    bool isTerminated() const override;

    bool hide() override;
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
    /// Main thread: watches the pidfd.
    void arm();
    /// Main thread: records the end and tells the observers, once.
    void reportTermination();

    const pid_t m_pid;
    forgekit::PidFd m_pidfd;
    const std::optional<quint64> m_startTicks;
    const std::optional<QString> m_bundleIdentifier;
    const std::optional<QDateTime> m_launchDate;

    mutable std::atomic<bool> m_terminated{false};
    // Main thread only.
    QSocketNotifier* m_notifier = nullptr;
    bool m_reported = false;
};

} // namespace platform
