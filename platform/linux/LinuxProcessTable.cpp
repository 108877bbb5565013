/*
 * Implements the Linux process table: most queries go straight to ProcFs, the executable's
 * identity comes from stat on /proc/<pid>/exe, and hold wraps a pidfd in a handle. The handle
 * keeps the pid and start ticks it was made with. Its end checks and signals go through the pidfd,
 * so they reach the process that was opened rather than one that later gets the same pid.
 */
#include "platform/linux/LinuxProcessTable.h"

#include "Forgekit/ProcessUtil/PidFd.h"
#include "platform/linux/ProcFs.h"

#include <string>
#include <sys/stat.h>

namespace platform {

namespace {

// Immutable after construction; every member is const, and the pidfd is owned by the handle.
class LinuxProcessHandle final : public ProcessHandle {
public:
    LinuxProcessHandle(pid_t pid, quint64 startTicks, forgekit::PidFd pidfd)
        : m_pid(pid)
        , m_startTicks(startTicks)
        , m_pidfd(std::move(pidfd)) {}

    pid_t pid() const override { return m_pid; }
    quint64 startTicks() const override { return m_startTicks; }
    bool hasEnded() const override { return m_pidfd.hasEnded(); }
    bool sendSignal(int signal) override { return m_pidfd.sendSignal(signal); }
    bool sendSignalToGroup(int signal) override {
        // When signalling the process group fails, only the process itself is signalled; the
        // result is true if either call went through.
        return m_pidfd.sendSignalToGroup(signal) || m_pidfd.sendSignal(signal);
    }

private:
    const pid_t m_pid;
    const quint64 m_startTicks;
    const forgekit::PidFd m_pidfd;
};

} // namespace

ProcessHandlePtr LinuxProcessTable::hold(pid_t pid, std::optional<quint64> startTicks) {
    // With known start ticks, the open is confirmed against them; without them, whichever process
    // has the pid now is opened.
    auto pidfd = startTicks ? forgekit::PidFd::openConfirmed(pid, *startTicks) : forgekit::PidFd::open(pid);
    if (!pidfd.isValid())
        return nullptr;
    // Read once it is held, the start is that of the process held.
    const auto ticks = startTicks ? startTicks : forgekit::processStartTicks(pid);
    // A start that cannot be read gives no handle, just as a pidfd that cannot be opened does.
    if (!ticks)
        return nullptr;
    return std::make_shared<LinuxProcessHandle>(pid, *ticks, std::move(pidfd));
}

std::vector<ProcessInfo> LinuxProcessTable::snapshot(const std::vector<QByteArray>& environmentNames,
                                                     bool withExecutables, std::optional<uid_t> owner) {
    return ProcFs::snapshot(environmentNames, withExecutables, owner);
}

std::vector<ProcessInfo> LinuxProcessTable::snapshotSkipping(const std::vector<QByteArray>& environmentNames,
                                                             bool withExecutables, std::optional<uid_t> owner,
                                                             const KnownProcesses& known) {
    // Same ProcFs scan as snapshot, with the known processes passed by address for ProcFs to take
    // into account.
    return ProcFs::snapshot(environmentNames, withExecutables, owner, &known);
}

std::optional<forgekit::FileIdentity> LinuxProcessTable::executableFile(pid_t pid) {
    // The link leads to the file itself, also to one that was deleted or replaced since.
    struct stat info {};
    // Pids of zero or below are refused before a path is built; a stat that fails gives nullopt.
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &info) != 0)
        return std::nullopt;
    return forgekit::fileIdentity(info);
}

std::vector<QByteArray> LinuxProcessTable::environment(pid_t pid) {
    return ProcFs::readEnvironment(pid);
}

std::vector<QByteArray> LinuxProcessTable::argumentsAndEnvironment(pid_t pid) {
    return ProcFs::readArgumentsAndEnvironment(pid);
}

std::optional<QDateTime> LinuxProcessTable::startTime(pid_t pid) {
    return ProcFs::launchDate(pid);
}

} // namespace platform
