#pragma once

#include "platform/Workspace.h"

#include <mutex>

namespace platform {

/// A running application for tests: nothing runs; its end is set by the test (or by the terminate requests,
/// as configured), and the requests made of it are counted.
class FakeRunningApplication final : public RunningApplication {
public:
    explicit FakeRunningApplication(pid_t pid, std::optional<QString> bundleIdentifier = std::nullopt,
                                    std::optional<QDateTime> launchDate = QDateTime::currentDateTime());

    pid_t pid() const override { return m_pid; }
    std::optional<QString> bundleIdentifier() const override { return m_bundleIdentifier; }
    std::optional<QDateTime> launchDate() const override { return m_launchDate; }
    bool isTerminated() const override;

    bool hide() override;
    std::optional<QString> hideLimit() const override;
    /// Ends the application when `quitsOnTerminate` (the default).
    bool terminate() override;
    /// Always ends the application.
    bool forceTerminate() override;

    /// Ends the application (`terminated` is sent on the calling thread) or, with false, makes it run again.
    void setTerminated(bool terminated = true);
    /// Whether `terminate` ends the application; false stands for one that ignores SIGTERM.
    void setQuitsOnTerminate(bool quits);
    /// The answer of `hide`.
    void setHideResult(bool result);
    /// Why `hide` finds no window, as `hideLimit` tells it after a request.
    void setHideLimit(std::optional<QString> limit);

    int hideCount() const;
    int terminateCount() const;
    int forceTerminateCount() const;

private:
    const pid_t m_pid;
    const std::optional<QString> m_bundleIdentifier;
    const std::optional<QDateTime> m_launchDate;

    mutable std::mutex m_mutex;
    bool m_terminated = false;
    bool m_quitsOnTerminate = true;
    bool m_hideResult = true;
    std::optional<QString> m_hideLimit;
    bool m_hideAsked = false;
    int m_hideCount = 0;
    int m_terminateCount = 0;
    int m_forceTerminateCount = 0;
};

} // namespace platform
