/*
 * Declares the Linux process table, which overrides each ProcessTable method. By default, snapshot
 * reads no environment names, includes executables and gives no owner.
 */
#pragma once

#include "platform/ProcessTable.h"

namespace platform {

/// The process table of Linux: /proc for the facts (start times included), pidfds to hold processes.
class LinuxProcessTable final : public ProcessTable {
public:
    // Returns null when the process cannot be opened or its start cannot be read.
    ProcessHandlePtr hold(pid_t pid, std::optional<quint64> startTicks) override;
    std::vector<ProcessInfo> snapshot(const std::vector<QByteArray>& environmentNames = {},
                                      bool withExecutables = true,
                                      std::optional<uid_t> owner = std::nullopt) override;
    std::vector<ProcessInfo> snapshotSkipping(const std::vector<QByteArray>& environmentNames,
                                              bool withExecutables, std::optional<uid_t> owner,
                                              const KnownProcesses& known) override;
    std::optional<forgekit::FileIdentity> executableFile(pid_t pid) override;
    std::vector<QByteArray> environment(pid_t pid) override;
    std::vector<QByteArray> argumentsAndEnvironment(pid_t pid) override;
    std::optional<QDateTime> startTime(pid_t pid) override;
};

} // namespace platform
