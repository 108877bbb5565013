/*
 * Reads and replaces the motion settings through the process-wide holder that
 * installation<MotionSettings>() makes on first use.
 */
#include "platform/MotionSettings.h"

#include "platform/InstalledServices.h"

namespace platform {

std::shared_ptr<MotionSettings> MotionSettings::shared() {
    return installation<MotionSettings>().get();
}

void MotionSettings::setShared(std::shared_ptr<MotionSettings> settings) {
    installation<MotionSettings>().install(std::move(settings));
}

} // namespace platform
