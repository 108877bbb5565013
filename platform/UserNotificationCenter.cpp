/*
 * Reads and replaces the notification centre through the process-wide holder that
 * installation<UserNotificationCenter>() makes on first use; installing null leaves none.
 */
#include "platform/UserNotificationCenter.h"

#include "platform/InstalledServices.h"

namespace platform {

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::shared() {
    return installation<UserNotificationCenter>().get();
}

void UserNotificationCenter::setShared(std::shared_ptr<UserNotificationCenter> center) {
    installation<UserNotificationCenter>().install(std::move(center));
}

} // namespace platform
