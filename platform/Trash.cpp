/*
 * Reads and replaces the Trash through the process-wide holder that installation<Trash>() makes.
 */
#include "platform/Trash.h"

#include "platform/InstalledServices.h"

namespace platform {

std::shared_ptr<Trash> Trash::shared() {
    return installation<Trash>().get();
}

void Trash::setShared(std::shared_ptr<Trash> trash) {
    installation<Trash>().install(std::move(trash));
}

} // namespace platform
