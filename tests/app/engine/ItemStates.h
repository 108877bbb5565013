#pragma once

// For tests that put an item into a state directly, through the engine's own door to it.

#include "app/engine/ItemState.h"

namespace testsupport {

inline dawnbox::ItemState itemState(dawnbox::StartupItem& item) {
    return dawnbox::ItemState(item);
}

} // namespace testsupport
