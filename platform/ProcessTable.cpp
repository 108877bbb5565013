/*
 * Gives the process table's default snapshotSkipping, and reads and replaces the installed table
 * through its process-wide holder.
 */
#include "platform/ProcessTable.h"

#include "platform/InstalledServices.h"

namespace platform {

// This default reads a full snapshot and then drops the ignored pids; known.holds is never asked,
// so processes the caller already holds are read again and stay in the result.
std::vector<ProcessInfo> ProcessTable::snapshotSkipping(const std::vector<QByteArray>& environmentNames,
                                                        bool withExecutables, std::optional<uid_t> owner,
                                                        const KnownProcesses& known) {
    auto processes = snapshot(environmentNames, withExecutables, owner);
    // E.g. with ignored {42}, a snapshot of pids 1, 42 and 7 comes back as 1 and 7, in the same
    // order.
    std::erase_if(processes,
                  [&](const ProcessInfo& process) { return known.ignored.count(process.pid) > 0; });
    return processes;
}

std::shared_ptr<ProcessTable> ProcessTable::shared() {
    return installation<ProcessTable>().get();
}

void ProcessTable::setShared(std::shared_ptr<ProcessTable> table) {
    installation<ProcessTable>().install(std::move(table));
}

} // namespace platform
