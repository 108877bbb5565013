#include "platform/linux/LinuxProcessTable.h"

#include "Forgekit/Extensions/StringConversions.h"
#include "platform/linux/ProcFs.h"

#include <csignal>
#include <mutex>

namespace platform {

bool LinuxProcessTable::exists(pid_t pid) {
    return ProcFs::exists(pid);
}

bool LinuxProcessTable::sendSignal(pid_t pid, int signal) {
    return pid > 0 && ::kill(pid, signal) == 0;
}

std::vector<ProcessInfo> LinuxProcessTable::snapshot() {
    std::vector<ProcessInfo> processes;
    for (const pid_t pid : ProcFs::allProcessIds()) {
        // A process that ends while it is read is left out: its pieces would not belong together.
        const auto owner = ProcFs::owner(pid);
        const auto parent = ProcFs::parent(pid);
        const auto startTicks = ProcFs::startTicks(pid);
        if (!owner || !parent || !startTicks || ProcFs::isKernelThread(pid))
            continue;
        ProcessInfo info;
        info.pid = pid;
        info.parent = *parent;
        info.owner = *owner;
        info.arguments = ProcFs::readArguments(pid);
        info.executable = ProcFs::executablePath(pid);
        info.startTicks = startTicks;
        processes.push_back(std::move(info));
    }
    return processes;
}

std::vector<QByteArray> LinuxProcessTable::environment(pid_t pid) {
    return ProcFs::readEnvironment(pid);
}

std::vector<QByteArray> LinuxProcessTable::argumentsAndEnvironment(pid_t pid) {
    return ProcFs::readArgumentsAndEnvironment(pid);
}

std::optional<QDateTime> LinuxProcessTable::startTime(pid_t pid) {
    return ProcFs::startTime(pid);
}

std::optional<pid_t> LinuxProcessTable::newestMatching(const QString& pattern) {
    static std::mutex pgrepMutex;
    std::unique_lock lock(pgrepMutex);
    const auto output = ProcFs::findNewest(pattern).outputString();
    lock.unlock();
    if (!output)
        return std::nullopt;
    const auto pid = forgekit::int32Value(*output);
    // pgrep prints positive ids only; anything else would make every later signal reach a process group.
    if (!pid || *pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(*pid);
}

} // namespace platform
