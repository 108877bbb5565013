#pragma once

#include "Forgekit/hotkeys/GlobalHotkey.h"

namespace forgekit {

/// Registers system-wide hotkeys with the system. A registered hotkey fires (`GlobalHotkey::fire`) on the
/// main thread each time its combination is pressed, until it is unregistered. A refusal by the system is not
/// reported to the caller. Main thread only.
class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;
    virtual void registerHotkey(const GlobalHotkeyPtr& hotkey) = 0;
    /// Unregistering a hotkey that is not registered does nothing.
    virtual void unregisterHotkey(const GlobalHotkeyPtr& hotkey) = 0;
};

/// For sessions without system-wide hotkeys: registers nothing.
class NullHotkeyRegistrar : public HotkeyRegistrar {
public:
    void registerHotkey(const GlobalHotkeyPtr&) override {}
    void unregisterHotkey(const GlobalHotkeyPtr&) override {}
};

} // namespace forgekit
