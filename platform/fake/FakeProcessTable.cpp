/*
 * Keeps the fake processes in a State that the table shares with every handle it gives out,
 * guarded by one mutex. A process is known by its pid together with its start ticks. `hold`
 * captures both, and each handle looks them up again on every call, so a process that was removed,
 * killed or replaced under the same pid reads as ended. Signals sent through handles are recorded
 * and may end the process. `snapshot` and the per-pid queries return copies made under the lock.
 */
#include "platform/fake/FakeProcessTable.h"

#include <csignal>
#include <sys/stat.h>

namespace platform {

struct FakeProcessTable::State {
    std::mutex mutex;
    std::map<pid_t, Process> processes;
    std::vector<std::pair<pid_t, int>> sentSignals;
    // Counts `snapshot` calls, including those whose owner filter leaves nothing.
    int snapshots = 0;
    // Start ticks for processes added without one; each such add takes the next value, so later
    // processes start later.
    quint64 nextStart = 1'000'000;

    /// The process `pid` while it is the one that started at `startTicks`. Call with the mutex held.
    std::map<pid_t, Process>::iterator find(pid_t pid, quint64 startTicks) {
        const auto found = processes.find(pid);
        // The same pid with another start means a newer process reused the pid, and this lookup
        // does not return it.
        if (found == processes.end() || found->second.info.startTicks != startTicks)
            return processes.end();
        return found;
    }
};

namespace {

class FakeProcessHandle final : public ProcessHandle {
public:
    FakeProcessHandle(std::shared_ptr<FakeProcessTable::State> state, pid_t pid, quint64 startTicks)
        : m_state(std::move(state))
        , m_pid(pid)
        , m_startTicks(startTicks) {}

    pid_t pid() const override { return m_pid; }
    quint64 startTicks() const override { return m_startTicks; }
    bool hasEnded() const override {
        std::lock_guard lock(m_state->mutex);
        return m_state->find(m_pid, m_startTicks) == m_state->processes.end();
    }
    bool sendSignal(int signal) override { return send(signal, m_pid); }
    bool sendSignalToGroup(int signal) override { return send(signal, -m_pid); }

private:
    bool send(int signal, pid_t recordedPid) {
        std::lock_guard lock(m_state->mutex);
        // Looked up again under the lock because the test may have removed or replaced the process
        // since the handle was made.
        const auto found = m_state->find(m_pid, m_startTicks);
        if (found == m_state->processes.end())
            return false;
        // Signal 0 only asks whether the process still exists, so it is answered without being
        // recorded.
        if (signal == 0)
            return true;
        m_state->sentSignals.emplace_back(recordedPid, signal);
        // Other signals are recorded but leave the process running.
        if (signal == SIGKILL || (signal == SIGTERM && !found->second.ignoresTerm))
            m_state->processes.erase(found);
        return true;
    }

    const std::shared_ptr<FakeProcessTable::State> m_state;
    const pid_t m_pid;
    const quint64 m_startTicks;
};

} // namespace

FakeProcessTable::FakeProcessTable()
    : m_state(std::make_shared<State>()) {}

void FakeProcessTable::add(Process process) {
    std::lock_guard lock(m_state->mutex);
    // Only an unset start is filled. With nextStart at 1,000,000, two such adds get 1,000,000 and
    // 1,000,001; an explicit value, even 0, is kept.
    if (!process.info.startTicks)
        process.info.startTicks = m_state->nextStart++;
    const pid_t pid = process.info.pid;
    // Replacing a pid with a process that has a new start makes handles of the old process see it
    // ended.
    m_state->processes.insert_or_assign(pid, std::move(process));
}

void FakeProcessTable::remove(pid_t pid) {
    std::lock_guard lock(m_state->mutex);
    m_state->processes.erase(pid);
}

std::vector<std::pair<pid_t, int>> FakeProcessTable::signalsSent() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->sentSignals;
}

int FakeProcessTable::snapshotCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->snapshots;
}

ProcessHandlePtr FakeProcessTable::hold(pid_t pid, std::optional<quint64> startTicks) {
    std::lock_guard lock(m_state->mutex);
    // Zero and negative pids get no handle; a handle's group signal is recorded with the negated
    // pid instead.
    if (pid <= 0)
        return nullptr;
    const auto found = m_state->processes.find(pid);
    // When a start is asked for it must match, which rejects a process that reused the pid.
    if (found == m_state->processes.end() || (startTicks && found->second.info.startTicks != startTicks))
        return nullptr;
    return std::make_shared<FakeProcessHandle>(m_state, pid, *found->second.info.startTicks);
}

std::vector<ProcessInfo> FakeProcessTable::snapshot(const std::vector<QByteArray>& environmentNames,
                                                    bool withExecutables, std::optional<uid_t> owner) {
    std::lock_guard lock(m_state->mutex);
    ++m_state->snapshots;
    std::vector<ProcessInfo> processes;
    for (const auto& [pid, process] : m_state->processes) {
        if (owner && process.info.owner != *owner)
            continue;
        ProcessInfo info = process.info;
        info.started = process.startTime;
        if (!withExecutables)
            info.executable.reset();
        info.environment.clear();
        for (const QByteArray& entry : process.environment) {
            for (const QByteArray& name : environmentNames) {
                // Matching `name=` keeps PATH from taking PATHX=1, and the break adds an entry
                // once even when names repeat.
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

std::optional<forgekit::FileIdentity> FakeProcessTable::executableFile(pid_t pid) {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->processes.find(pid);
    if (found == m_state->processes.end() || !found->second.info.executable)
        return std::nullopt;
    // Reads the file on disk at the executable path; a missing file gives no identity.
    struct stat info {};
    if (::stat(found->second.info.executable->native().c_str(), &info) != 0)
        return std::nullopt;
    return forgekit::fileIdentity(info);
}

std::vector<QByteArray> FakeProcessTable::environment(pid_t pid) {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->processes.find(pid);
    return found == m_state->processes.end() ? std::vector<QByteArray>() : found->second.environment;
}

std::vector<QByteArray> FakeProcessTable::argumentsAndEnvironment(pid_t pid) {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->processes.find(pid);
    if (found == m_state->processes.end())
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
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->processes.find(pid);
    return found == m_state->processes.end() ? std::nullopt : found->second.startTime;
}

} // namespace platform
