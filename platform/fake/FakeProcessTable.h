#pragma once

#include "platform/ProcessTable.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

/// A process table for tests: its processes live in memory, signals are recorded, and a process ends when
/// it is sent SIGKILL, or SIGTERM unless it ignores that.
class FakeProcessTable final : public ProcessTable {
public:
    struct Process {
        /// `info.environment` and `info.started` are filled from `environment` and `startTime`.
        ProcessInfo info;
        std::vector<QByteArray> environment;
        std::optional<QDateTime> startTime;
        bool ignoresTerm = false;
    };

    /// Adds or replaces the process `process.info.pid`.
    void add(Process process);
    /// Ends the process without a signal.
    void remove(pid_t pid);
    /// Every signal sent, with its pid, in order (signal 0 is no signal and not recorded).
    std::vector<std::pair<pid_t, int>> signalsSent() const;
    /// How many snapshots were taken.
    int snapshotCount() const;

    bool exists(pid_t pid) override;
    bool sendSignal(pid_t pid, int signal) override;
    std::vector<ProcessInfo> snapshot(const std::vector<QByteArray>& environmentNames = {},
                                      bool withExecutables = true) override;
    std::optional<forgekit::FilePath> executable(pid_t pid) override;
    std::vector<QByteArray> environment(pid_t pid) override;
    std::vector<QByteArray> argumentsAndEnvironment(pid_t pid) override;
    std::optional<QDateTime> startTime(pid_t pid) override;

private:
    mutable std::mutex m_mutex;
    std::map<pid_t, Process> m_processes;
    std::vector<std::pair<pid_t, int>> m_signals;
    int m_snapshots = 0;
};

} // namespace platform
