#include "Forgekit/Util/Shared.h"

#include <vector>

namespace forgekit {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::function<void()>> resets;
};

// Never destroyed: owners made late (at exit) still register.
Registry& registry() {
    static auto* const registry = new Registry;
    return *registry;
}

} // namespace

void detail::registerSharedReset(std::function<void()> reset) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.resets.push_back(std::move(reset));
}

void resetSharedInstances() {
    std::vector<std::function<void()>> resets;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        resets = r.resets;
    }
    // The last made first: an instance made later may use one made before it.
    for (auto it = resets.rbegin(); it != resets.rend(); ++it)
        (*it)();
}

} // namespace forgekit
