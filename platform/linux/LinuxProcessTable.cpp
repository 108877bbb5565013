#include "platform/linux/LinuxProcessTable.h"

#include "platform/linux/ProcFs.h"

#include <csignal>

namespace platform {

bool LinuxProcessTable::exists(pid_t pid) {
    return ProcFs::exists(pid);
}

bool LinuxProcessTable::sendSignal(pid_t pid, int signal) {
    return pid > 0 && ::kill(pid, signal) == 0;
}

std::vector<ProcessInfo> LinuxProcessTable::snapshot(const std::vector<QByteArray>& environmentNames,
                                                     bool withExecutables) {
    return ProcFs::snapshot(environmentNames, withExecutables);
}

std::optional<forgekit::FilePath> LinuxProcessTable::executable(pid_t pid) {
    return ProcFs::executablePath(pid);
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
