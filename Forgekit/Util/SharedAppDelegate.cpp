/*
 * Holds the application delegate in one atomic pointer that is set only once, by compare-and-swap.
 */
#include "Forgekit/Util/SharedAppDelegate.h"

#include <atomic>

namespace forgekit {

namespace {
std::atomic<const void*> appDelegate{nullptr};
} // namespace

const void* sharedAppDelegate() {
    return appDelegate.load(std::memory_order_acquire);
}

void setSharedAppDelegate(const void* delegate) {
    // A null delegate is ignored, so it cannot take the empty slot.
    if (!delegate)
        return;
    const void* expected = nullptr;
    appDelegate.compare_exchange_strong(expected, delegate, std::memory_order_acq_rel);
}

} // namespace forgekit
