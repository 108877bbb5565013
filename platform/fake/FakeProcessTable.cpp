#include "platform/fake/FakeProcessTable.h"

#include <csignal>

namespace platform {

void FakeProcessTable::add(Process process) {
    std::lock_guard lock(m_mutex);
    const pid_t pid = process.info.pid;
    m_processes.insert_or_assign(pid, std::move(process));
}

void FakeProcessTable::remove(pid_t pid) {
    std::lock_guard lock(m_mutex);
    m_processes.erase(pid);
}

std::vector<std::pair<pid_t, int>> FakeProcessTable::signalsSent() const {
    std::lock_guard lock(m_mutex);
    return m_signals;
}

int FakeProcessTable::snapshotCount() const {
    std::lock_guard lock(m_mutex);
    return m_snapshots;
}

bool FakeProcessTable::exists(pid_t pid) {
    std::lock_guard lock(m_mutex);
    return m_processes.count(pid) != 0;
}

bool FakeProcessTable::sendSignal(pid_t pid, int signal) {
    std::lock_guard lock(m_mutex);
    if (pid <= 0)
        return false;
    const auto found = m_processes.find(pid);
    if (found == m_processes.end())
        return false;
    if (signal == 0)
        return true;
    m_signals.emplace_back(pid, signal);
    if (signal == SIGKILL || (signal == SIGTERM && !found->second.ignoresTerm))
        m_processes.erase(found);
    return true;
}

std::vector<ProcessInfo> FakeProcessTable::snapshot(const std::vector<QByteArray>& environmentNames,
                                                    bool withExecutables) {
    std::lock_guard lock(m_mutex);
    ++m_snapshots;
    std::vector<ProcessInfo> processes;
    for (const auto& [pid, process] : m_processes) {
        ProcessInfo info = process.info;
        info.started = process.startTime;
        if (!withExecutables)
            info.executable.reset();
        info.environment.clear();
        for (const QByteArray& entry : process.environment) {
            for (const QByteArray& name : environmentNames) {
                if (entry.startsWith(name + '=')) {
                    info.environment.push_back(entry);
                    break;
                }
            }
        }
        processes.push_back(std::move(info));
    }
    return processes;
}

std::optional<forgekit::FilePath> FakeProcessTable::executable(pid_t pid) {
    std::lock_guard lock(m_mutex);
    const auto found = m_processes.find(pid);
    return found == m_processes.end() ? std::nullopt : found->second.info.executable;
}

std::vector<QByteArray> FakeProcessTable::environment(pid_t pid) {
    std::lock_guard lock(m_mutex);
    const auto found = m_processes.find(pid);
    return found == m_processes.end() ? std::vector<QByteArray>() : found->second.environment;
}

std::vector<QByteArray> FakeProcessTable::argumentsAndEnvironment(pid_t pid) {
    std::lock_guard lock(m_mutex);
    const auto found = m_processes.find(pid);
    if (found == m_processes.end())
        return {};
    const Process& process = found->second;
    std::vector<QByteArray> pieces;
    if (process.info.executable)
        pieces.push_back(QByteArray::fromStdString(process.info.executable->native()));
    for (const auto* list : {&process.info.arguments, &process.environment}) {
        for (const QByteArray& piece : *list) {
            if (!piece.isEmpty())
                pieces.push_back(piece);
        }
    }
    return pieces;
}

std::optional<QDateTime> FakeProcessTable::startTime(pid_t pid) {
    std::lock_guard lock(m_mutex);
    const auto found = m_processes.find(pid);
    return found == m_processes.end() ? std::nullopt : found->second.startTime;
}

} // namespace platform
