#pragma once

#include "Forgekit/hotkeys/HotkeyRegistrar.h"
#include "Forgekit/hotkeys/KeyboardLayout.h"
#include "Forgekit/hotkeys/ModifierSource.h"

#include <memory>

namespace forgekit {

/// What the hotkey manager needs from the system.
struct HotkeyServices {
    std::shared_ptr<KeyboardLayout> layout;
    std::shared_ptr<HotkeyRegistrar> registrar;
    std::shared_ptr<ModifierSource> modifiers;
    /// Whether the process renders interface previews: hotkeys are then never registered.
    bool runningForPreviews = false;

    /// The session's services: on X11 when an X server answers on `displayName` (the DISPLAY variable when
    /// null). Elsewhere a layout from libxkbcommon's defaults, no system-wide hotkeys, and one log entry that
    /// says so. Either layout is compiled when a key's character or code is first asked for.
    static HotkeyServices system(const char* displayName = nullptr);
};

} // namespace forgekit
