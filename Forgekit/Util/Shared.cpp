/*
 * Keeps one process-wide list of reset callbacks, each tagged with a kind and appended under a
 * mutex by registerSharedReset. resetSharedInstances and resetInstalledServices copy the list and
 * run the resets of the kinds they want, the newest first.
 */
#include "Forgekit/Util/Shared.h"

#include "Forgekit/Util/AppLogger.h"

#include <vector>

namespace forgekit {

namespace {

struct Registered {
    detail::ResetKind kind;
    std::function<void()> reset;
};

struct Registry {
    std::mutex mutex;
    std::vector<Registered> resets;
};

// Never destroyed: holders made late (at exit) still register.
Registry& registry() {
    static auto* const registry = new Registry;
    return *registry;
}

// The list is copied under the lock and the resets run without it, so a reset whose released
// instance registers a new holder as it goes does not deadlock.
std::vector<Registered> registered() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.resets;
}

// The last made first: one made later may use one made before it.
template <class Wanted>
void runResets(const std::vector<Registered>& resets, Wanted wanted) {
    for (auto it = resets.rbegin(); it != resets.rend(); ++it) {
        if (wanted(it->kind))
            it->reset();
    }
}

} // namespace

void detail::registerSharedReset(ResetKind kind, std::function<void()> reset) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.resets.push_back({kind, std::move(reset)});
}

void detail::reportMissingService(const char* service, const char* purpose) {
    AppLogger::fault(QStringLiteral("No %1 is installed").arg(QLatin1String(service)),
                     QString::fromUtf8(purpose));
}

void resetSharedInstances() {
    const auto resets = registered();
    // Two passes: instances are let go first, so that their destructors still find the state and
    // installed services that the second pass clears.
    runResets(resets, [](detail::ResetKind kind) { return kind == detail::ResetKind::instance; });
    runResets(resets, [](detail::ResetKind kind) { return kind != detail::ResetKind::instance; });
}

void resetInstalledServices() {
    runResets(registered(),
              [](detail::ResetKind kind) { return kind == detail::ResetKind::installedService; });
}

} // namespace forgekit
