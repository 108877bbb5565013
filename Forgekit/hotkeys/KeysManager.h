#pragma once

#include "Forgekit/Util/EventMonitor.h"
#include "Forgekit/Util/Observable.h"
#include "Forgekit/hotkeys/GlobalHotkey.h"
#include "Forgekit/hotkeys/HotkeyServices.h"
#include "Forgekit/hotkeys/KeyboardKey.h"
#include "Forgekit/hotkeys/TriggerKey.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace forgekit {

using HotkeyList = std::vector<GlobalHotkeyPtr>;

/// The hotkey manager: tracks the modifier keys held anywhere in the session, side by side, counts quick
/// repeated presses of one combination, and offers system-wide hotkeys in nine groups, each registered only
/// while its trigger modifiers are held:
///
/// | group | trigger modifiers | hotkey identifiers |
/// |---|---|---|
/// | primary | `primaryKeyModifiers` | the key's display character |
/// | secondary | `secondaryKeyModifiers` | "secondary-" + display character |
/// | alt | primary + `alt` | "alt-" + ... |
/// | rightShift, leftShift | primary + `rshift` / `lshift` | "rshift-", "lshift-" + ... |
/// | secondaryAlt | secondary + `ralt` | "secondary-alt-" + ... |
/// | secondaryRightShift, secondaryLeftShift | secondary + `rshift` / `lshift` | "secondary-rshift-", ... |
/// | special | `specialKeyModifiers` | `specialKeyIdentifier` |
///
/// The derived lists stay empty while their base list is empty or already holds that modifier family.
/// Published fields notify their observers (and `objectWillChange`) on every assignment, equal values too.
/// Main thread only.
class KeysManager {
public:
    explicit KeysManager(HotkeyServices services);
    ~KeysManager();
    KeysManager(const KeysManager&) = delete;
    KeysManager& operator=(const KeysManager&) = delete;

    /// The one manager of the program, made with the session's services on first use; never destroyed.
    static KeysManager& shared();

    /// Sent before any published field is assigned.
    const Signal<>& objectWillChange() const { return m_objectWillChange; }

    // Registration state of the groups.
    Observable<bool> primaryHotkeysRegistered{false};
    Observable<bool> secondaryHotkeysRegistered{false};
    Observable<bool> altHotkeysRegistered{false};
    Observable<bool> rightShiftHotkeysRegistered{false};
    Observable<bool> leftShiftHotkeysRegistered{false};
    Observable<bool> secondaryAltHotkeysRegistered{false};
    Observable<bool> secondaryRightShiftHotkeysRegistered{false};
    Observable<bool> secondaryLeftShiftHotkeysRegistered{false};
    Observable<bool> specialHotkeyRegistered{false};

    /// False until the owner has built the hotkeys. While false, replacing hotkeys unregisters nothing and
    /// `reinitHotkeys` does nothing. Assigning true recomputes the group modifiers.
    bool initialized() const { return m_initialized; }
    void setInitialized(bool initialized);

    // Callbacks; one that is empty is skipped.
    std::function<void(ModifierFlags)> onFlagsChanged;
    std::function<void()> onSpecialHotkey;
    std::function<void(KeyboardKey)> onPrimaryHotkey;
    std::function<void(KeyboardKey)> onSecondaryHotkey;
    std::function<void(KeyboardKey)> onAltHotkey;
    std::function<void(KeyboardKey)> onRightShiftHotkey;
    std::function<void(KeyboardKey)> onLeftShiftHotkey;
    std::function<void(KeyboardKey)> onSecondaryAltHotkey;
    std::function<void(KeyboardKey)> onSecondaryRightShiftHotkey;
    std::function<void(KeyboardKey)> onSecondaryLeftShiftHotkey;
    // Called by the groups' register and unregister operations on every call, whatever they go on to do.
    std::function<void()> onRegisterSpecialHotkey;
    std::function<void()> onUnregisterSpecialHotkey;
    std::function<void()> onRegisterPrimaryHotkeys;
    std::function<void()> onUnregisterPrimaryHotkeys;
    std::function<void()> onRegisterSecondaryHotkeys;
    std::function<void()> onUnregisterSecondaryHotkeys;
    std::function<void()> onRegisterRightShiftHotkeys;
    std::function<void()> onUnregisterRightShiftHotkeys;
    std::function<void()> onRegisterLeftShiftHotkeys;
    std::function<void()> onUnregisterLeftShiftHotkeys;
    std::function<void()> onRegisterAltHotkeys;
    std::function<void()> onUnregisterAltHotkeys;
    std::function<void()> onRegisterSecondaryRightShiftHotkeys;
    std::function<void()> onUnregisterSecondaryRightShiftHotkeys;
    std::function<void()> onRegisterSecondaryLeftShiftHotkeys;
    std::function<void()> onUnregisterSecondaryLeftShiftHotkeys;
    std::function<void()> onRegisterSecondaryAltHotkeys;
    std::function<void()> onUnregisterSecondaryAltHotkeys;

    // The held modifier keys, as the flags handler last recorded them.
    Observable<bool> rcmd{false};
    Observable<bool> ralt{false};
    Observable<bool> rshift{false};
    Observable<bool> rctrl{false};
    Observable<bool> lcmd{false};
    Observable<bool> lalt{false};
    Observable<bool> lctrl{false};
    Observable<bool> lshift{false};
    Observable<bool> fn{false};
    /// The held side keys (and Fn), in raw-value order.
    Observable<TriggerKeys> flags;
    /// The last flags the handler received; at first the keyboard's flags, unfiltered.
    Observable<ModifierFlags> lastModifierFlags;

    // The test key of a shortcut recorder: a hotkey with exactly `testKeyCombo` sets `testKeyPressed`, runs
    // and clears `testKeyHandler`, and goes no further unless `testKeyForward` is set.
    Observable<std::function<void()>> testKeyHandler;
    Observable<std::optional<KeyCombination>> testKeyCombo;
    Observable<bool> testKeyPressed{false};
    Observable<bool> testKeyForward{false};

    /// Per held-key list: the tap count, and the monotonic time (nanoseconds) of the last press.
    Observable<std::map<TriggerKeys, std::int64_t>> multiTap;
    Observable<std::map<TriggerKeys, std::int64_t>> multiTapTime;
    /// Each new tap count with its held-key list.
    Subject<std::pair<TriggerKeys, std::int64_t>> multiTapPublisher;

    /// "SPECIAL_KEY-" + the special key's character ("NO_KEY" without one): computed on first read, kept
    /// until assigned (`reinitHotkeys` assigns it afresh).
    QString specialKeyIdentifier();
    void setSpecialKeyIdentifier(QString identifier);

    std::vector<KeyboardKey> primaryKeys;
    std::vector<KeyboardKey> secondaryKeys;
    std::vector<KeyboardKey> altKeys;
    std::vector<KeyboardKey> rightShiftKeys;
    std::vector<KeyboardKey> leftShiftKeys;
    std::vector<KeyboardKey> secondaryAltKeys;
    std::vector<KeyboardKey> secondaryRightShiftKeys;
    std::vector<KeyboardKey> secondaryLeftShiftKeys;

    GlobalEventMonitor* globalEventMonitor() const { return m_globalEventMonitor.get(); }
    LocalEventMonitor* localEventMonitor() const { return m_localEventMonitor.get(); }

    /// Whether the matching derived modifier list was last assigned an empty list.
    Observable<bool> disabledAltKeys{false};
    Observable<bool> disabledRightShiftKeys{false};
    Observable<bool> disabledLeftShiftKeys{false};
    Observable<bool> disabledSecondaryAltKeys{false};
    Observable<bool> disabledSecondaryRightShiftKeys{false};
    Observable<bool> disabledSecondaryLeftShiftKeys{false};

    /// The standard key code of the special key: computed on first read, kept until assigned.
    std::optional<std::uint16_t> specialKeyCode();
    void setSpecialKeyCode(std::optional<std::uint16_t> keyCode);
    /// Keeps the special key on the same physical key (`specialKeyCode`) across layout changes.
    bool keepSpecialKeyPosition = false;

    /// Registered when it replaces none, unregistered when none replaces it; a hotkey replaced by another is
    /// left as it is, and so is the new one.
    Observable<GlobalHotkeyPtr> testHotkey;

    // Derived from the primary and secondary lists by `computeGroupModifiers`.
    Observable<TriggerKeys> altKeyModifiers;
    Observable<TriggerKeys> rightShiftKeyModifiers;
    Observable<TriggerKeys> leftShiftKeyModifiers;
    Observable<TriggerKeys> secondaryAltKeyModifiers;
    Observable<TriggerKeys> secondaryRightShiftKeyModifiers;
    Observable<TriggerKeys> secondaryLeftShiftKeyModifiers;
    // Assigning any of these four runs `reinitHotkeys`.
    Observable<TriggerKeys> primaryKeyModifiers;
    Observable<TriggerKeys> secondaryKeyModifiers;
    Observable<TriggerKeys> specialKeyModifiers{TriggerKeys{TriggerKey::ralt, TriggerKey::rshift}};
    Observable<std::optional<KeyboardKey>> specialKey;

    // The groups' hotkeys. While initialized, replacing a list unregisters the old hotkeys (the registered
    // flag is left as it was).
    const HotkeyList& primaryHotkeys() const { return m_hotkeys[primaryGroup]; }
    const HotkeyList& secondaryHotkeys() const { return m_hotkeys[secondaryGroup]; }
    const HotkeyList& altHotkeys() const { return m_hotkeys[altGroup]; }
    const HotkeyList& rightShiftHotkeys() const { return m_hotkeys[rightShiftGroup]; }
    const HotkeyList& leftShiftHotkeys() const { return m_hotkeys[leftShiftGroup]; }
    const HotkeyList& secondaryAltHotkeys() const { return m_hotkeys[secondaryAltGroup]; }
    const HotkeyList& secondaryRightShiftHotkeys() const { return m_hotkeys[secondaryRightShiftGroup]; }
    const HotkeyList& secondaryLeftShiftHotkeys() const { return m_hotkeys[secondaryLeftShiftGroup]; }
    void setPrimaryHotkeys(HotkeyList hotkeys) { setGroupHotkeys(primaryGroup, std::move(hotkeys)); }
    void setSecondaryHotkeys(HotkeyList hotkeys) { setGroupHotkeys(secondaryGroup, std::move(hotkeys)); }
    void setAltHotkeys(HotkeyList hotkeys) { setGroupHotkeys(altGroup, std::move(hotkeys)); }
    void setRightShiftHotkeys(HotkeyList hotkeys) { setGroupHotkeys(rightShiftGroup, std::move(hotkeys)); }
    void setLeftShiftHotkeys(HotkeyList hotkeys) { setGroupHotkeys(leftShiftGroup, std::move(hotkeys)); }
    void setSecondaryAltHotkeys(HotkeyList hotkeys) {
        setGroupHotkeys(secondaryAltGroup, std::move(hotkeys));
    }
    void setSecondaryRightShiftHotkeys(HotkeyList hotkeys) {
        setGroupHotkeys(secondaryRightShiftGroup, std::move(hotkeys));
    }
    void setSecondaryLeftShiftHotkeys(HotkeyList hotkeys) {
        setGroupHotkeys(secondaryLeftShiftGroup, std::move(hotkeys));
    }
    const GlobalHotkeyPtr& specialHotkey() const { return m_specialHotkey; }
    /// While initialized, replacing the special hotkey unregisters the old one.
    void setSpecialHotkey(GlobalHotkeyPtr hotkey);

    /// Records the held keys from `flags` (already reduced to `trackedModifierFlags`), registers or
    /// unregisters each group by whether its trigger modifiers are held, counts the tap and calls
    /// `onFlagsChanged`. Releasing the last key counts no tap and calls nothing.
    void handleFlagsChanged(ModifierFlags flags);
    /// Reads the keyboard's flags again after a workspace switch and handles them when keys were released
    /// meanwhile (or pressed ones are not recorded yet).
    void recheckAfterSpaceChange();
    /// Installs the flags-changed event monitors (global and local) that feed `handleFlagsChanged`.
    void initFlagsChangedMonitors();

    // Each calls the group's register (unregister) callback, then registers (unregisters) its hotkeys when it
    // has some and is not (is) registered yet; registering also stops for interface previews.
    void registerSpecialHotkey();
    void unregisterSpecialHotkey();
    void registerPrimaryHotkeys();
    void unregisterPrimaryHotkeys();
    void registerSecondaryHotkeys();
    void unregisterSecondaryHotkeys();
    void registerRightShiftHotkeys();
    void unregisterRightShiftHotkeys();
    void registerLeftShiftHotkeys();
    void unregisterLeftShiftHotkeys();
    void registerAltHotkeys();
    void unregisterAltHotkeys();
    void registerSecondaryRightShiftHotkeys();
    void unregisterSecondaryRightShiftHotkeys();
    void registerSecondaryLeftShiftHotkeys();
    void unregisterSecondaryLeftShiftHotkeys();
    void registerSecondaryAltHotkeys();
    void unregisterSecondaryAltHotkeys();

    /// While initialized: unregisters every group, then rebuilds every group (nothing is registered here).
    void reinitHotkeys();
    /// Derives the six group modifier lists from the primary and secondary lists.
    void computeGroupModifiers();
    /// `computeGroupModifiers`, then the special hotkey and the eight groups are rebuilt.
    void initHotkeys();
    void initSpecialHotkey();
    void initPrimaryHotkeys();
    void initSecondaryHotkeys();
    void initAltHotkeys();
    void initRightShiftHotkeys();
    void initLeftShiftHotkeys();
    void initSecondaryAltHotkeys();
    void initSecondaryRightShiftHotkeys();
    void initSecondaryLeftShiftHotkeys();
    /// One hotkey per distinct key not in `excludedKeys`, for the key with `modifierFlags`, identified by
    /// `prefix` + its display character. A key that cannot make a combination is logged and left out.
    HotkeyList buildHotkeys(const std::vector<KeyboardKey>& keys, ModifierFlags modifierFlags,
                            const QString& prefix, bool detectKeyHold,
                            const std::optional<std::set<KeyboardKey>>& excludedKeys,
                            const GlobalHotkey::Handler& handler);

    /// For a hotkey whose combination is the test key: records the press, runs the test handler once and
    /// answers whether to stop there.
    bool testKeyComboPressedShouldStopWithHotkey(GlobalHotkey& hotkey);
    // A group's hotkey fired: passes the key event on when a trigger modifier of the group is not held, else
    // runs the test-key check and then the group's key callback.
    void handleSpecialHotkey(GlobalHotkey& hotkey);
    void handlePrimaryHotkey(GlobalHotkey& hotkey);
    void handleSecondaryHotkey(GlobalHotkey& hotkey);
    void handleAltHotkey(GlobalHotkey& hotkey);
    void handleRightShiftHotkey(GlobalHotkey& hotkey);
    void handleLeftShiftHotkey(GlobalHotkey& hotkey);
    void handleSecondaryAltHotkey(GlobalHotkey& hotkey);
    void handleSecondaryRightShiftHotkey(GlobalHotkey& hotkey);
    void handleSecondaryLeftShiftHotkey(GlobalHotkey& hotkey);

    /// Rebuilds the key-code sets, the character table and the alphanumeric keys for the current layout,
    /// keeps the special key in place when asked, empties the memo cache and rebuilds every group.
    void keyboardLayoutChanged();

private:
    // The eight list groups, in the order of the modifier tracking's decisions.
    enum ListGroup : std::size_t {
        primaryGroup,
        secondaryGroup,
        altGroup,
        rightShiftGroup,
        leftShiftGroup,
        secondaryAltGroup,
        secondaryRightShiftGroup,
        secondaryLeftShiftGroup,
        listGroupCount,
    };
    enum class Derivation { none, alt, shift };
    struct Group {
        Observable<TriggerKeys>* modifiers;
        Observable<TriggerKeys>* base;
        Derivation derivation;
        std::vector<KeyboardKey>* keys;
        Observable<bool>* registered;
        std::function<void()>* onRegister;
        std::function<void()>* onUnregister;
        std::function<void(KeyboardKey)>* onKey;
        const char* prefix;
        void (KeysManager::*handler)(GlobalHotkey&);
    };

    template <class T>
    void announce(Observable<T>& field);
    void setGroupHotkeys(ListGroup group, HotkeyList hotkeys);
    void registerGroup(ListGroup group);
    void unregisterGroup(ListGroup group);
    void initGroupHotkeys(ListGroup group);
    void handleGroupHotkey(ListGroup group, GlobalHotkey& hotkey);
    bool passOnUnlessHeld(const TriggerKeys& modifiers, GlobalHotkey& hotkey);
    /// Whether every key of `modifiers` is held, as last recorded (none: true).
    bool allHeld(const TriggerKeys& modifiers) const;
    void registerAll(const HotkeyList& hotkeys);
    void unregisterAll(const HotkeyList& hotkeys);
    QString computeSpecialKeyIdentifier() const;

    HotkeyServices m_services;
    Signal<> m_objectWillChange;
    bool m_initialized = false;
    std::array<Group, listGroupCount> m_groups;
    std::array<HotkeyList, listGroupCount> m_hotkeys;
    GlobalHotkeyPtr m_specialHotkey;
    GlobalHotkeyPtr m_previousTestHotkey;
    std::optional<QString> m_specialKeyIdentifier;
    std::optional<std::optional<std::uint16_t>> m_specialKeyCode;
    std::unique_ptr<GlobalEventMonitor> m_globalEventMonitor;
    std::unique_ptr<LocalEventMonitor> m_localEventMonitor;
    SubscriptionBag m_fieldObservers;
    SubscriptionBag m_observers;
};

} // namespace forgekit
