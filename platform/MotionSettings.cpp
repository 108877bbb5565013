#include "platform/MotionSettings.h"

#include "Forgekit/Util/Shared.h"

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<MotionSettings> sharedSettings;
} // namespace

std::shared_ptr<MotionSettings> MotionSettings::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedSettings;
}

void MotionSettings::setShared(std::shared_ptr<MotionSettings> settings) {
    std::lock_guard lock(sharedMutex);
    sharedSettings = std::move(settings);
}

namespace {
// Reset with every shared instance: nothing is installed until the next installation.
const forgekit::SharedReset resetShared([] { MotionSettings::setShared(nullptr); });
} // namespace

} // namespace platform
