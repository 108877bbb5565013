#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FileSystem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <unordered_set>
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
    /// What tells this process from a later one that reuses its pid without reading any of it (on Linux the
    /// inode of its /proc folder); 0 where the table cannot tell.
    std::uint64_t identity = 0;
};

/// What a caller of `ProcessTable::snapshotSkipping` knows already of the processes.
struct KnownProcesses {
    /// Processes that are neither read nor listed: the caller tracks them on its own.
    std::unordered_set<pid_t> ignored;
    /// Whether the caller still holds what it read of the process `pid` with the identity given (see
    /// `ProcessInfo::identity`, never 0 here): such a process is neither read nor in the result, and the
    /// question itself tells the caller that it is still there.
    std::function<bool(pid_t pid, std::uint64_t identity)> holds;
};

/// One process held so that it stays that process: its end shows, and a signal reaches it and never a later
/// process that gets the same pid. On Linux a pidfd. Any thread.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;

    virtual pid_t pid() const = 0;
    /// When the process started (see `ProcessInfo::startTicks`).
    virtual quint64 startTicks() const = 0;
    /// True once the process has ended. Never blocks.
    virtual bool hasEnded() const = 0;
    /// Sends `signal` to the process held. Returns whether it was sent; never once the process is gone.
    virtual bool sendSignal(int signal) = 0;
    /// Sends `signal` to every process of the group that the process held leads (processes that left the
    /// group are not in it), where the system can name that very group through the hold (on Linux 6.9 and
    /// later); to the process alone where it leads no group or the system cannot. Returns whether it was
    /// sent.
    virtual bool sendSignalToGroup(int signal) = 0;
};

using ProcessHandlePtr = std::shared_ptr<ProcessHandle>;

/// What the system tells about other processes, and the one way to signal them: through a `ProcessHandle`.
/// Nothing here needs the process to be ours; a process that has ended or cannot be read gives empty answers.
/// Any thread.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    /// Takes hold of the process `pid` that started at `startTicks`, as a snapshot or an earlier hold told;
    /// null when it has ended, or when the pid names another process now (it was reused). Without
    /// `startTicks`, of whichever process has the pid now. A pid below 1 gives null.
    virtual ProcessHandlePtr hold(pid_t pid, std::optional<quint64> startTicks) = 0;

    /// Every process that is not a thread of the kernel, read in one pass, so that any number of lookups can
    /// be answered from one reading. Of each environment only the entries named in `environmentNames` are
    /// kept (the environment is not read at all without names); executables are read only when asked for.
    /// With an `owner`, only the processes whose effective user that is: the others are not read at all.
    virtual std::vector<ProcessInfo> snapshot(const std::vector<QByteArray>& environmentNames = {},
                                              bool withExecutables = true,
                                              std::optional<uid_t> owner = std::nullopt) = 0;
    /// `snapshot`, reading only what `known` does not tell: so that a caller who reads the table again and
    /// again pays for the processes that are new since it last read it, not for every process. A table that
    /// cannot tell processes apart without reading them (`ProcessInfo::identity` 0) reads all but the
    /// ignored.
    virtual std::vector<ProcessInfo> snapshotSkipping(const std::vector<QByteArray>& environmentNames,
                                                      bool withExecutables, std::optional<uid_t> owner,
                                                      const KnownProcesses& known);
    /// The file of the program `pid` runs (a program replaced on disk since keeps its old file); none when it
    /// cannot be read, as for another user's process.
    virtual std::optional<forgekit::FileIdentity> executableFile(pid_t pid) = 0;
    /// The process's environment entries ("NAME=value") as bytes.
    virtual std::vector<QByteArray> environment(pid_t pid) = 0;
    /// The executable's path, the arguments and the environment entries, in this order and as bytes, with
    /// empty pieces left out; empty when the process cannot be read.
    virtual std::vector<QByteArray> argumentsAndEnvironment(pid_t pid) = 0;
    /// When the process started; none when it cannot tell.
    virtual std::optional<QDateTime> startTime(pid_t pid) = 0;

    /// The table installed at start-up (`installLinuxServices`) or by a test; null before.
    static std::shared_ptr<ProcessTable> shared();
    /// Installs `table` (nullptr: none).
    static void setShared(std::shared_ptr<ProcessTable> table);
};

} // namespace platform
