#pragma once

// Process groups and sessions as /proc tells them, and processes held through pidfds so that a test sees
// their end however soon their pids go to other processes.

#include "Forgekit/ProcessUtil/PidFd.h"

#include <QDir>
#include <cerrno>
#include <optional>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

/// The process group of `pid` (field 5 of /proc/<pid>/stat); none once it is gone.
inline std::optional<pid_t> processGroupOf(pid_t pid) {
    const auto group = forgekit::processStatNumber(pid, 2);
    return group ? std::optional<pid_t>(static_cast<pid_t>(*group)) : std::nullopt;
}

/// The session of `pid` (field 6 of /proc/<pid>/stat); none once it is gone.
inline std::optional<pid_t> sessionOf(pid_t pid) {
    const auto session = forgekit::processStatNumber(pid, 3);
    return session ? std::optional<pid_t>(static_cast<pid_t>(*session)) : std::nullopt;
}

/// The processes now whose field `index` of /proc/<pid>/stat (as `forgekit::processStatFields` counts them)
/// is `value`.
inline std::vector<pid_t> processesWithStatField(qsizetype index, pid_t value) {
    std::vector<pid_t> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = name.toInt(&isNumber);
        if (isNumber && forgekit::processStatNumber(pid, index) == static_cast<quint64>(value))
            found.push_back(pid);
    }
    return found;
}

/// The processes of the group `group` now.
inline std::vector<pid_t> processGroupMembers(pid_t group) {
    return processesWithStatField(2, group);
}

/// The children of `parent` now.
inline std::vector<pid_t> childProcesses(pid_t parent) {
    return processesWithStatField(1, parent);
}

/// Holds every one of `pids` that still runs.
inline std::vector<forgekit::PidFd> holdProcesses(const std::vector<pid_t>& pids) {
    std::vector<forgekit::PidFd> held;
    for (const pid_t pid : pids) {
        auto fd = forgekit::PidFd::open(pid);
        if (fd.isValid())
            held.push_back(std::move(fd));
    }
    return held;
}

inline bool allEnded(const std::vector<forgekit::PidFd>& processes) {
    for (const auto& process : processes) {
        if (!process.hasEnded())
            return false;
    }
    return true;
}

/// Whether this kernel signals a process group through a pidfd (Linux 6.9 and later): a group whose leader
/// has been reaped can be reached only so.
inline bool kernelSignalsGroupsThroughPidfds() {
    const auto self = forgekit::PidFd::open(::getpid());
    // Signal 0 sends nothing; an unknown flag is refused as invalid.
    return self.sendSignalToGroup(0) || errno != EINVAL;
}

} // namespace testsupport
