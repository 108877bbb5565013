#include "platform/ProcessTable.h"

#include "Forgekit/Util/Shared.h"
#include "platform/linux/LinuxProcessTable.h"

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<ProcessTable> sharedTable;
} // namespace

std::shared_ptr<ProcessTable> ProcessTable::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedTable)
        sharedTable = std::make_shared<LinuxProcessTable>();
    return sharedTable;
}

void ProcessTable::setShared(std::shared_ptr<ProcessTable> table) {
    std::lock_guard lock(sharedMutex);
    sharedTable = std::move(table);
}

namespace {
// Reset with every shared instance: the next use installs the default again.
const forgekit::SharedReset resetShared([] { ProcessTable::setShared(nullptr); });
} // namespace

} // namespace platform
