/*
 * Defines the out-of-line destructor and a helper that clears `apply` while `work` runs.
 */
#include "Forgekit/Util/Setting.h"

namespace forgekit {

ObservableSettings::~ObservableSettings() = default;

void ObservableSettings::withoutApplying(const std::function<void()>& work) {
    apply = false;
    work();
    apply = true;
}

} // namespace forgekit
