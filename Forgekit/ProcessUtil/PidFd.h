#pragma once

#include "Forgekit/Util/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <optional>
#include <sys/types.h>

namespace forgekit {

/// The start of the process `pid` in clock ticks since boot (/proc/<pid>/stat). With the pid it names one
/// process: a later process that reuses the pid starts later. None when no process has the pid (a process
/// that has ended but is not reaped yet still has its start).
std::optional<quint64> processStartTicks(pid_t pid);

/// The fields of a /proc/<pid>/stat line after the command name (which may itself hold blanks and
/// parentheses): [0] is the state (field 3 of proc(5)). None when the line names no command.
std::optional<QList<QByteArray>> processStatFields(const QByteArray& statLine);
/// The field `index` of `fields` (as `processStatFields` counts them) as a number; none when it is missing
/// or not one.
std::optional<quint64> processStatNumber(const QList<QByteArray>& fields, qsizetype index);
/// The field `index` of /proc/<pid>/stat (as `processStatFields` counts them) as a number; none when no
/// process has the pid.
std::optional<quint64> processStatNumber(pid_t pid, qsizetype index);

/// One process held through a pidfd: signals reach that process and no other, and its end shows, however
/// soon its pid goes to another process. Every process the program tracks, started or found, is held so.
/// Owns the descriptor; can be moved, not copied. Any thread.
class PidFd {
public:
    PidFd() = default;
    /// Takes over `fd`, a pidfd.
    explicit PidFd(int fd) noexcept
        : m_fd(fd) {}

    /// The process that has `pid` now; invalid when none has it (errno tells why).
    static PidFd open(pid_t pid);
    /// The process `pid` only while it is the one that started at `startTicks`. The descriptor is opened
    /// before the start is read again, so a pid that went to another process after `startTicks` was read
    /// gives an invalid result instead of that other process.
    static PidFd openConfirmed(pid_t pid, quint64 startTicks);

    bool isValid() const { return m_fd.isValid(); }
    /// The descriptor (-1 when invalid); it stays owned here.
    int get() const { return m_fd.get(); }
    /// Gives up the descriptor to the caller.
    int release() noexcept { return m_fd.release(); }
    /// Closes the descriptor.
    void reset() noexcept { m_fd.reset(); }

    /// Sends `signal` to the process held. False when there is none, or once it has been reaped.
    bool sendSignal(int signal) const;
    /// Sends `signal` to every process of the group that the process held leads, and to no other group:
    /// the descriptor names the group even after its leader has been reaped and its id went to another
    /// process. False when the group has no member left, when the process held leads no group, or where
    /// the system cannot signal a group through a pidfd (Linux before 6.9); errno tells which.
    bool sendSignalToGroup(int signal) const;
    /// True once the process has ended (also when nothing is held). Never blocks.
    bool hasEnded() const;

private:
    UniqueFd m_fd;
};

} // namespace forgekit
