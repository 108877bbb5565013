#include "platform/DesktopActivity.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Shared.h"

namespace platform {

namespace {

std::shared_ptr<DesktopActivity>& installed() {
    static std::shared_ptr<DesktopActivity> activity;
    return activity;
}

} // namespace

std::shared_ptr<DesktopActivity> DesktopActivity::shared() {
    return installed();
}

void DesktopActivity::setShared(std::shared_ptr<DesktopActivity> activity) {
    installed() = std::move(activity);
}

namespace {
// Reset with every shared instance: nothing is installed until the next installation.
const forgekit::SharedReset resetShared([] { DesktopActivity::setShared(nullptr); });
} // namespace

} // namespace platform
