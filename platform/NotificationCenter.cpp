/*
 * Keeps the one shared notification centre in a file-local pointer, guarded by a mutex so that any
 * thread may read or replace it.
 */
#include "platform/NotificationCenter.h"

#include <mutex>

namespace platform {

namespace {
// Both accessors lock it, so a reader copies either the old centre or the new one whole.
std::mutex sharedMutex;
std::shared_ptr<NotificationCenter> sharedCenter;
} // namespace

std::shared_ptr<NotificationCenter> NotificationCenter::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedCenter;
}

void NotificationCenter::setShared(std::shared_ptr<NotificationCenter> center) {
    std::lock_guard lock(sharedMutex);
    sharedCenter = std::move(center);
}

} // namespace platform
