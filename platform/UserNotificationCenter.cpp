#include "platform/UserNotificationCenter.h"

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<UserNotificationCenter> sharedCenter;
} // namespace

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedCenter;
}

void UserNotificationCenter::setShared(std::shared_ptr<UserNotificationCenter> center) {
    std::lock_guard lock(sharedMutex);
    sharedCenter = std::move(center);
}

} // namespace platform
