#pragma once

#include "platform/ProcessTable.h"

#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

/// A process table for tests: its processes live in memory, signals are recorded, and a process ends when
/// it is sent SIGKILL, or SIGTERM unless it ignores that. A process added with the pid of an earlier one
/// stands for a new process that reuses the pid: handles of the earlier one see it ended and never reach it.
class FakeProcessTable final : public ProcessTable {
public:
    struct Process {
        /// The user's own process unless `info.owner` is set otherwise. Without `info.startTicks`, `add`
        /// gives it a start of its own, later than any before. `info.environment` and `info.started` are
        /// filled from `environment` and `startTime`; its program's file is the file at `info.executable`
        /// (none without one).
        Process() { info.owner = ::geteuid(); }

        ProcessInfo info;
        std::vector<QByteArray> environment;
        std::optional<QDateTime> startTime;
        bool ignoresTerm = false;
    };

    FakeProcessTable();

    /// Adds or replaces the process `process.info.pid`.
    void add(Process process);
    /// Ends the process without a signal.
    void remove(pid_t pid);
    /// Every signal sent, with its pid, in order (signal 0 is no signal and not recorded); a signal sent to
    /// the group a process leads has the pid negated, as `kill` takes it.
    std::vector<std::pair<pid_t, int>> signalsSent() const;
    /// How many snapshots were taken.
    int snapshotCount() const;

    ProcessHandlePtr hold(pid_t pid, std::optional<quint64> startTicks) override;
    std::vector<ProcessInfo> snapshot(const std::vector<QByteArray>& environmentNames = {},
                                      bool withExecutables = true,
                                      std::optional<uid_t> owner = std::nullopt) override;
    std::optional<forgekit::FileIdentity> executableFile(pid_t pid) override;
    std::vector<QByteArray> environment(pid_t pid) override;
    std::vector<QByteArray> argumentsAndEnvironment(pid_t pid) override;
    std::optional<QDateTime> startTime(pid_t pid) override;

    struct State;

private:
    /// Shared with the handles, which may outlive the table.
    std::shared_ptr<State> m_state;
};

} // namespace platform
