#pragma once

#include "Forgekit/Util/FilePath.h"
#include "platform/ProcessTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

/// What one read of /proc/<pid>/stat tells of a process, with its owner.
struct ProcessStat {
    pid_t parent = 0;
    /// The session the process belongs to (the process id of its leader).
    pid_t session = 0;
    /// The effective user id.
    uid_t owner = 0;
    /// See `ProcessInfo::startTicks`.
    quint64 startTicks = 0;
    bool kernelThread = false;
    /// The program's name, as the kernel shortens it.
    std::string command;
    /// Where the argument and environment areas lie in the process's memory: new ones with every program the
    /// process runs (0 while it is replacing its program, and for a process this one may not inspect).
    quint64 argumentsStart = 0;
    quint64 environmentStart = 0;

    /// The same process running the same program as when `other` was read: facts read from its files then
    /// still hold.
    bool sameProgramAs(const ProcessStat& other) const {
        return startTicks == other.startTicks && owner == other.owner && command == other.command &&
               argumentsStart == other.argumentsStart && environmentStart == other.environmentStart;
    }
};

/// What /proc tells about other processes, by process id: the Linux facts behind `LinuxProcessTable` and the
/// workspace. Nothing here needs the process to be ours; a process that has ended or belongs to another user
/// gives empty answers.
class ProcFs {
public:
    ProcFs() = delete;

    /// Whether `pid` runs: it is there and has not ended (a zombie, not yet reaped, has).
    static bool exists(pid_t pid);

    /// Every process that is not a thread of the kernel, each read once (see `ProcessTable::snapshot`), but
    /// for what `known` tells (see `ProcessTable::snapshotSkipping`). A process that ends while it is read is
    /// left out. Each process costs one look at its /proc folder (its identity is that folder's inode) before
    /// anything is read of it; a thread of the kernel, once read, costs only that look from then on.
    static std::vector<ProcessInfo> snapshot(const std::vector<QByteArray>& environmentNames,
                                             bool withExecutables, std::optional<uid_t> owner = std::nullopt,
                                             const KnownProcesses* known = nullptr);

    /// The id that the kernel gave to the newest process or thread of this process's namespace (the last
    /// field of /proc/loadavg): ids are given in a cycle, so one that has not changed since an earlier read
    /// means no process has started since, and the processes started since have the ids after it. None when
    /// it cannot be read.
    static std::optional<pid_t> newestProcessId();
    /// The newest id that a /proc/loadavg content `text` tells; none when it is not the form the kernel
    /// writes.
    static std::optional<pid_t> parseNewestProcessId(std::string_view text);

    /// The process ids in /proc, in no particular order.
    static std::vector<pid_t> allProcessIds();
    /// One read of the process's stat file; none when it has ended.
    static std::optional<ProcessStat> stat(pid_t pid);
    /// The owner of the process (the effective user id); none when it has ended.
    static std::optional<uid_t> owner(pid_t pid);
    /// The parent's process id.
    static std::optional<pid_t> parent(pid_t pid);
    /// The start of the process in clock ticks since boot, from /proc/<pid>/stat. With the pid it identifies
    /// a process: a later process that reuses the pid has a later start.
    static std::optional<quint64> startTicks(pid_t pid);
    /// The wall-clock date that `startTicks` stand for.
    static QDateTime dateFromStartTicks(quint64 ticks);
    /// The launch date of the process from /proc.
    static std::optional<QDateTime> launchDate(pid_t pid);
    /// The program the process runs (/proc/<pid>/exe).
    static std::optional<forgekit::FilePath> executablePath(pid_t pid);

    /// The process's arguments exactly as it was given them (/proc/<pid>/cmdline, empty arguments kept).
    static std::vector<QByteArray> readArguments(pid_t pid);
    /// The process's environment entries ("NAME=value") as bytes, from /proc/<pid>/environ.
    static std::vector<QByteArray> readEnvironment(pid_t pid);
    /// The value of `name` in the process's environment (the first entry of that name).
    static std::optional<QByteArray> environmentValue(pid_t pid, const QByteArray& name);
    /// The executable's path, the arguments and the environment entries, in this order, with empty pieces
    /// left out; empty when the process cannot be read.
    static std::vector<QByteArray> readArgumentsAndEnvironment(pid_t pid);

    /// What a stat file's content `line` tells, the process belonging to `owner`; none when it is not the
    /// form the kernel writes.
    static std::optional<ProcessStat> parseStat(std::string_view line, uid_t owner);
    /// The pieces of a NUL-separated area (cmdline, environ). The area ends with a NUL, which ends the last
    /// piece and starts none; empty pieces are kept when `keepEmpty`.
    static std::vector<QByteArray> splitAtNul(const QByteArray& data, bool keepEmpty);
};

} // namespace platform
