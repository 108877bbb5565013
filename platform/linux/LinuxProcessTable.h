#pragma once

#include "platform/ProcessTable.h"

namespace platform {

/// The process table of Linux: /proc for the facts, kill(2) for the signals, "/bin/ps" for start times and
/// "/usr/bin/pgrep" for pattern lookups.
class LinuxProcessTable final : public ProcessTable {
public:
    bool exists(pid_t pid) override;
    bool sendSignal(pid_t pid, int signal) override;
    std::vector<ProcessInfo> snapshot() override;
    std::vector<QByteArray> environment(pid_t pid) override;
    std::vector<QByteArray> argumentsAndEnvironment(pid_t pid) override;
    std::optional<QDateTime> startTime(pid_t pid) override;
    /// Runs pgrep, one lookup at a time: pgrep passes over itself only, so a lookup running beside another
    /// for the same pattern would find the other's pgrep as the newest match.
    std::optional<pid_t> newestMatching(const QString& pattern) override;
};

} // namespace platform
