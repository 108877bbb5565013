/*
 * The program's HotkeyHookup is a class in an unnamed namespace whose every method forwards to the
 * shared KeysManager, so the application delegate base drives the real manager through the
 * interface that tests replace.
 */
#include "Forgekit/frame/HotkeyHookup.h"

#include "Forgekit/hotkeys/KeysManager.h"

namespace forgekit {

namespace {

class SharedKeysManagerHookup : public HotkeyHookup {
public:
    void setOnSpecialHotkey(std::function<void()> action) override {
        manager().onSpecialHotkey = std::move(action);
    }
    void computeGroupModifiers() override { manager().computeGroupModifiers(); }
    void initHotkeys() override { manager().initHotkeys(); }
    void initFlagsChangedMonitors() override { manager().initFlagsChangedMonitors(); }
    void setInitialized(bool initialized) override { manager().setInitialized(initialized); }

private:
    // Looked up on each call rather than held, so making a hook-up does not touch the manager
    // until one of its methods runs.
    static KeysManager& manager() { return KeysManager::shared(); }
};

} // namespace

// Each call makes a new hook-up object, but every one of them reaches the same shared manager.
std::shared_ptr<HotkeyHookup> HotkeyHookup::sharedKeysManager() {
    return std::make_shared<SharedKeysManagerHookup>();
}

} // namespace forgekit
