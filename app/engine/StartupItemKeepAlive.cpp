/*
 * Gives an item's status-change handler a body that ignores the previous status.
 */
#include "app/engine/StartupItem.h"

namespace dawnbox {

void StartupItem::handleStatusChange(ExecutionStatus previous) {
    Q_UNUSED(previous);
}

} // namespace dawnbox
