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
    virtual void initSpecialHotkey() = 0;
    virtual void initPrimaryHotkeys() = 0;
    virtual void initSecondaryHotkeys() = 0;
    virtual void initAltHotkeys() = 0;
    virtual void initRightShiftHotkeys() = 0;
    virtual void initLeftShiftHotkeys() = 0;
    virtual void initSecondaryAltHotkeys() = 0;
    virtual void initSecondaryRightShiftHotkeys() = 0;
    virtual void initSecondaryLeftShiftHotkeys() = 0;
    virtual void initFlagsChangedMonitors() = 0;
    virtual void setInitialized(bool initialized) = 0;

    /// The hook-up to `KeysManager::shared()`, which it makes on first use.
    static std::shared_ptr<HotkeyHookup> sharedKeysManager();
};

} // namespace forgekit
