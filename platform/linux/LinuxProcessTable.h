#pragma once

#include "platform/ProcessTable.h"

namespace platform {

/// The process table of Linux: /proc for the facts (start times included), kill(2) for the signals.
class LinuxProcessTable final : public ProcessTable {
public:
    bool exists(pid_t pid) override;
    bool sendSignal(pid_t pid, int signal) override;
    std::vector<ProcessInfo> snapshot(const std::vector<QByteArray>& environmentNames = {},
                                      bool withExecutables = true) override;
    std::optional<forgekit::FilePath> executable(pid_t pid) override;
    std::vector<QByteArray> environment(pid_t pid) override;
    std::vector<QByteArray> argumentsAndEnvironment(pid_t pid) override;
    std::optional<QDateTime> startTime(pid_t pid) override;
};

} // namespace platform
