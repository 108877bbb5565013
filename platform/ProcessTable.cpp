#include "platform/ProcessTable.h"

#include "platform/InstalledServices.h"

namespace platform {

std::shared_ptr<ProcessTable> ProcessTable::shared() {
    return installation<ProcessTable>().get();
}

void ProcessTable::setShared(std::shared_ptr<ProcessTable> table) {
    installation<ProcessTable>().install(std::move(table));
}

} // namespace platform
