#pragma once

#include <functional>
#include <memory>

namespace forgekit {

/// What the application delegate base does with the hotkey manager at launch. The program's hook-up reaches
/// the shared `KeysManager`; tests record the calls instead.
class HotkeyHookup {
public:
    virtual ~HotkeyHookup() = default;

    /// Replaces the action run when the special hotkey fires.
    virtual void setOnSpecialHotkey(std::function<void()> action) = 0;
    virtual void computeGroupModifiers() = 0;
    /// Derives the group modifiers, then builds the special hotkey and the eight groups (registering none).
    virtual void initHotkeys() = 0;
    virtual void initFlagsChangedMonitors() = 0;
    virtual void setInitialized(bool initialized) = 0;

    /// The hook-up to `KeysManager::shared()`, which it makes on first use.
    static std::shared_ptr<HotkeyHookup> sharedKeysManager();
};

} // namespace forgekit
