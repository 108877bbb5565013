/*
 * Keeps the shared DesktopActivity in its installation slot, so shared returns whatever setShared
 * last installed there.
 */
#include "platform/DesktopActivity.h"

#include "platform/InstalledServices.h"

namespace platform {

std::shared_ptr<DesktopActivity> DesktopActivity::shared() {
    return installation<DesktopActivity>().get();
}

void DesktopActivity::setShared(std::shared_ptr<DesktopActivity> activity) {
    installation<DesktopActivity>().install(std::move(activity));
}

} // namespace platform
