#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace platform {

/// One process as the process table showed it at one moment.
struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    /// The effective user id.
    uid_t owner = 0;
    /// The argument list exactly as the process was given it (empty arguments kept), as bytes.
    std::vector<QByteArray> arguments;
    /// The program the process runs; none when it cannot be read (another user's process) or was not asked
    /// for.
    std::optional<forgekit::FilePath> executable;
    /// The start in clock ticks since boot. With the pid it names one process: a later process that reuses
    /// the pid starts later.
    std::optional<quint64> startTicks;
    /// When the process started (wall clock).
    std::optional<QDateTime> started;
    /// The entries ("NAME=value", as bytes) of the process's environment whose names `snapshot` was asked
    /// for, in the environment's order; empty when it has none of them or cannot be read.
    std::vector<QByteArray> environment;
};

/// What the system tells about other processes, and the signals it delivers to them. Nothing here needs the
/// process to be ours; a process that has ended or cannot be read gives empty answers. Any thread.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    /// Whether a signal can reach `pid`.
    virtual bool exists(pid_t pid) = 0;
    /// Sends `signal` to `pid`; a pid below 1 (a process group, or every process) is refused. Returns whether
    /// the signal was sent.
    virtual bool sendSignal(pid_t pid, int signal) = 0;

    /// Every process that is not a thread of the kernel, read in one pass, so that any number of lookups can
    /// be answered from one reading. Of each environment only the entries named in `environmentNames` are
    /// kept (the environment is not read at all without names); executables are read only when asked for.
    virtual std::vector<ProcessInfo> snapshot(const std::vector<QByteArray>& environmentNames = {},
                                              bool withExecutables = true) = 0;
    /// The program `pid` runs; none when it cannot be read.
    virtual std::optional<forgekit::FilePath> executable(pid_t pid) = 0;
    /// The process's environment entries ("NAME=value") as bytes.
    virtual std::vector<QByteArray> environment(pid_t pid) = 0;
    /// The executable's path, the arguments and the environment entries, in this order and as bytes, with
    /// empty pieces left out; empty when the process cannot be read.
    virtual std::vector<QByteArray> argumentsAndEnvironment(pid_t pid) = 0;
    /// When the process started; none when it cannot tell.
    virtual std::optional<QDateTime> startTime(pid_t pid) = 0;

    /// The table in use: the Linux one unless another was installed.
    static std::shared_ptr<ProcessTable> shared();
    /// Installs `table` (nullptr restores the Linux one).
    static void setShared(std::shared_ptr<ProcessTable> table);
};

} // namespace platform
