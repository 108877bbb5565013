/*
 * Reads the keyboard's current modifier flags, unfiltered, from the shared event monitor hub.
 */
#include "Forgekit/hotkeys/ModifierSource.h"

#include "Forgekit/Util/EventMonitorHub.h"

namespace forgekit {

ModifierFlags EventMonitorModifierSource::currentModifierFlags() {
    return EventMonitorHub::shared().currentModifierFlags();
}

} // namespace forgekit
