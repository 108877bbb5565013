#include "platform/ProcessTable.h"

#include "Forgekit/Util/Shared.h"

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<ProcessTable> sharedTable;
} // namespace

std::shared_ptr<ProcessTable> ProcessTable::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedTable;
}

void ProcessTable::setShared(std::shared_ptr<ProcessTable> table) {
    std::lock_guard lock(sharedMutex);
    sharedTable = std::move(table);
}

namespace {
// Reset with every shared instance: nothing is installed until the next installation.
const forgekit::SharedReset resetShared([] { ProcessTable::setShared(nullptr); });
} // namespace

} // namespace platform
