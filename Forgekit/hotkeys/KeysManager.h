#pragma once

#include "Forgekit/Util/EventMonitor.h"
#include "Forgekit/Util/Observable.h"
#include "Forgekit/hotkeys/GlobalHotkey.h"
#include "Forgekit/hotkeys/HotkeyServices.h"
#include "Forgekit/hotkeys/KeyboardKey.h"
#include "Forgekit/hotkeys/TriggerKey.h"

#include <QObject>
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
/// Per held-key list, a count or a time.
using TapCounts = std::map<TriggerKeys, std::int64_t>;
using TestKeyHandler = std::function<void()>;

/// The nine hotkey groups of `KeysManager`, in the order in which the manager decides about them (the
/// special group after the others when it unregisters, before them when it follows the held modifiers).
enum class HotkeyGroup {
    primary,
    secondary,
    alt,
    rightShift,
    leftShift,
    secondaryAlt,
    secondaryRightShift,
    secondaryLeftShift,
    special,
};
inline constexpr std::size_t hotkeyGroupCount = 9;
/// The eight groups that hold one hotkey per key of a list, in order.
inline constexpr std::array<HotkeyGroup, 8> listHotkeyGroups{
    HotkeyGroup::primary,
    HotkeyGroup::secondary,
    HotkeyGroup::alt,
    HotkeyGroup::rightShift,
    HotkeyGroup::leftShift,
    HotkeyGroup::secondaryAlt,
    HotkeyGroup::secondaryRightShift,
    HotkeyGroup::secondaryLeftShift,
};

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
///
/// The session's individual keys are listened to only while they matter: while a group with hotkeys, or the
/// special hotkey, is gated by a side-specific modifier (whose side must be told in every case), and while a
/// shortcut recorder tests a key. Otherwise modifier changes alone reach the manager.
/// Every assignment of a published field sends `objectWillChange` before it and the field's own change
/// signal after it, equal values too; the manager's own reactions to a field (the derived flags, the
/// rebuilds) run before the change signal. Main thread only.
class KeysManager : public QObject {
    Q_OBJECT

public:
    explicit KeysManager(HotkeyServices services, QObject* parent = nullptr);
    ~KeysManager() override;

    /// The one manager of the program, made with the session's services on first use; never destroyed.
    static KeysManager& shared();

    // The groups: one table of their state, read and written by group. The named members below are the same
    // state of one group each.

    using KeyCallback = std::function<void(KeyboardKey)>;
    using GroupCallback = std::function<void()>;
    /// What the owner hooks into a group; an empty function is skipped.
    struct GroupCallbacks {
        /// A list group's hotkey fired with this key (the special group calls `onSpecialHotkey` instead).
        KeyCallback onKey;
        /// Called by the group's register and unregister operations on every call, whatever they go on to do.
        GroupCallback onRegister;
        GroupCallback onUnregister;
    };
    GroupCallbacks& callbacks(HotkeyGroup group) { return state(group).callbacks; }
    /// The keys of a list group, one hotkey each (the special group's key is `specialKey`).
    std::vector<KeyboardKey>& keys(HotkeyGroup group) { return state(group).keys; }
    /// Whether the group's hotkeys are registered now.
    bool hotkeysRegistered(HotkeyGroup group) const { return state(group).registered; }
    void setHotkeysRegistered(HotkeyGroup group, bool value);
    /// The group's trigger modifiers. Assigning those of the primary, secondary or special group runs
    /// `reinitHotkeys`; those of the other six are derived by `computeGroupModifiers`, and assigning them
    /// sets `disabledKeys` to whether they are empty.
    const TriggerKeys& keyModifiers(HotkeyGroup group) const { return state(group).modifiers; }
    void setKeyModifiers(HotkeyGroup group, TriggerKeys value);
    /// Whether a derived group's modifier list was last assigned an empty list.
    bool disabledKeys(HotkeyGroup group) const { return state(group).disabled; }
    void setDisabledKeys(HotkeyGroup group, bool value);
    /// The group's hotkeys (the special group: its one hotkey, or none). While initialized, replacing them
    /// unregisters the old ones (the registered flag is left as it was).
    const HotkeyList& hotkeys(HotkeyGroup group) const { return state(group).hotkeys; }
    void setHotkeys(HotkeyGroup group, HotkeyList hotkeys);
    /// Calls the group's register (unregister) callback, then registers (unregisters) its hotkeys when it has
    /// some and is not (is) registered yet; registering also stops for interface previews.
    void registerHotkeys(HotkeyGroup group);
    void unregisterHotkeys(HotkeyGroup group);
    /// Rebuilds the group's hotkeys from its keys and modifiers.
    void initHotkeys(HotkeyGroup group);
    /// A group's hotkey fired: passes the key event on when a trigger modifier of the group is not held, else
    /// runs the test-key check and then the group's key callback.
    void handleHotkey(HotkeyGroup group, GlobalHotkey& hotkey);

    // Registration state of the groups.
    bool primaryHotkeysRegistered() const { return hotkeysRegistered(HotkeyGroup::primary); }
    void setPrimaryHotkeysRegistered(bool value) { setHotkeysRegistered(HotkeyGroup::primary, value); }
    bool secondaryHotkeysRegistered() const { return hotkeysRegistered(HotkeyGroup::secondary); }
    void setSecondaryHotkeysRegistered(bool value) { setHotkeysRegistered(HotkeyGroup::secondary, value); }
    bool altHotkeysRegistered() const { return hotkeysRegistered(HotkeyGroup::alt); }
    void setAltHotkeysRegistered(bool value) { setHotkeysRegistered(HotkeyGroup::alt, value); }
    bool rightShiftHotkeysRegistered() const { return hotkeysRegistered(HotkeyGroup::rightShift); }
    void setRightShiftHotkeysRegistered(bool value) { setHotkeysRegistered(HotkeyGroup::rightShift, value); }
    bool leftShiftHotkeysRegistered() const { return hotkeysRegistered(HotkeyGroup::leftShift); }
    void setLeftShiftHotkeysRegistered(bool value) { setHotkeysRegistered(HotkeyGroup::leftShift, value); }
    bool secondaryAltHotkeysRegistered() const { return hotkeysRegistered(HotkeyGroup::secondaryAlt); }
    void setSecondaryAltHotkeysRegistered(bool value) {
        setHotkeysRegistered(HotkeyGroup::secondaryAlt, value);
    }
    bool secondaryRightShiftHotkeysRegistered() const {
        return hotkeysRegistered(HotkeyGroup::secondaryRightShift);
    }
    void setSecondaryRightShiftHotkeysRegistered(bool value) {
        setHotkeysRegistered(HotkeyGroup::secondaryRightShift, value);
    }
    bool secondaryLeftShiftHotkeysRegistered() const {
        return hotkeysRegistered(HotkeyGroup::secondaryLeftShift);
    }
    void setSecondaryLeftShiftHotkeysRegistered(bool value) {
        setHotkeysRegistered(HotkeyGroup::secondaryLeftShift, value);
    }
    bool specialHotkeyRegistered() const { return hotkeysRegistered(HotkeyGroup::special); }
    void setSpecialHotkeyRegistered(bool value) { setHotkeysRegistered(HotkeyGroup::special, value); }

    /// False until the owner has built the hotkeys. While false, replacing hotkeys unregisters nothing and
    /// `reinitHotkeys` does nothing. Assigning true recomputes the group modifiers.
    bool initialized() const { return m_initialized; }
    void setInitialized(bool initialized);

    // Callbacks; one that is empty is skipped.
    std::function<void(ModifierFlags)> onFlagsChanged;
    std::function<void()> onSpecialHotkey;
    // A list group's hotkey fired with this key (`callbacks(group).onKey`).
    KeyCallback& onPrimaryHotkey() { return callbacks(HotkeyGroup::primary).onKey; }
    KeyCallback& onSecondaryHotkey() { return callbacks(HotkeyGroup::secondary).onKey; }
    KeyCallback& onAltHotkey() { return callbacks(HotkeyGroup::alt).onKey; }
    KeyCallback& onRightShiftHotkey() { return callbacks(HotkeyGroup::rightShift).onKey; }
    KeyCallback& onLeftShiftHotkey() { return callbacks(HotkeyGroup::leftShift).onKey; }
    KeyCallback& onSecondaryAltHotkey() { return callbacks(HotkeyGroup::secondaryAlt).onKey; }
    KeyCallback& onSecondaryRightShiftHotkey() { return callbacks(HotkeyGroup::secondaryRightShift).onKey; }
    KeyCallback& onSecondaryLeftShiftHotkey() { return callbacks(HotkeyGroup::secondaryLeftShift).onKey; }
    // Called by each register and unregister operation (`callbacks(group).onRegister`, `onUnregister`).
    GroupCallback& onRegisterSpecialHotkey() { return callbacks(HotkeyGroup::special).onRegister; }
    GroupCallback& onUnregisterSpecialHotkey() { return callbacks(HotkeyGroup::special).onUnregister; }
    GroupCallback& onRegisterPrimaryHotkeys() { return callbacks(HotkeyGroup::primary).onRegister; }
    GroupCallback& onUnregisterPrimaryHotkeys() { return callbacks(HotkeyGroup::primary).onUnregister; }
    GroupCallback& onRegisterSecondaryHotkeys() { return callbacks(HotkeyGroup::secondary).onRegister; }
    GroupCallback& onUnregisterSecondaryHotkeys() { return callbacks(HotkeyGroup::secondary).onUnregister; }
    GroupCallback& onRegisterRightShiftHotkeys() { return callbacks(HotkeyGroup::rightShift).onRegister; }
    GroupCallback& onUnregisterRightShiftHotkeys() { return callbacks(HotkeyGroup::rightShift).onUnregister; }
    GroupCallback& onRegisterLeftShiftHotkeys() { return callbacks(HotkeyGroup::leftShift).onRegister; }
    GroupCallback& onUnregisterLeftShiftHotkeys() { return callbacks(HotkeyGroup::leftShift).onUnregister; }
    GroupCallback& onRegisterAltHotkeys() { return callbacks(HotkeyGroup::alt).onRegister; }
    GroupCallback& onUnregisterAltHotkeys() { return callbacks(HotkeyGroup::alt).onUnregister; }
    GroupCallback& onRegisterSecondaryRightShiftHotkeys() {
        return callbacks(HotkeyGroup::secondaryRightShift).onRegister;
    }
    GroupCallback& onUnregisterSecondaryRightShiftHotkeys() {
        return callbacks(HotkeyGroup::secondaryRightShift).onUnregister;
    }
    GroupCallback& onRegisterSecondaryLeftShiftHotkeys() {
        return callbacks(HotkeyGroup::secondaryLeftShift).onRegister;
    }
    GroupCallback& onUnregisterSecondaryLeftShiftHotkeys() {
        return callbacks(HotkeyGroup::secondaryLeftShift).onUnregister;
    }
    GroupCallback& onRegisterSecondaryAltHotkeys() { return callbacks(HotkeyGroup::secondaryAlt).onRegister; }
    GroupCallback& onUnregisterSecondaryAltHotkeys() {
        return callbacks(HotkeyGroup::secondaryAlt).onUnregister;
    }
    // The held modifier keys, as the flags handler last recorded them.
    bool rcmd() const { return m_rcmd; }
    void setRcmd(bool value);
    bool ralt() const { return m_ralt; }
    void setRalt(bool value);
    bool rshift() const { return m_rshift; }
    void setRshift(bool value);
    bool rctrl() const { return m_rctrl; }
    void setRctrl(bool value);
    bool lcmd() const { return m_lcmd; }
    void setLcmd(bool value);
    bool lalt() const { return m_lalt; }
    void setLalt(bool value);
    bool lctrl() const { return m_lctrl; }
    void setLctrl(bool value);
    bool lshift() const { return m_lshift; }
    void setLshift(bool value);
    bool fn() const { return m_fn; }
    void setFn(bool value);
    /// The held side keys (and Fn), in raw-value order.
    const TriggerKeys& flags() const { return m_flags; }
    void setFlags(TriggerKeys value);
    /// The last flags the handler received; at first the keyboard's flags, unfiltered.
    ModifierFlags lastModifierFlags() const { return m_lastModifierFlags; }
    void setLastModifierFlags(ModifierFlags value);

    // The test key of a shortcut recorder: a hotkey with exactly `testKeyCombo` sets `testKeyPressed`, runs
    // and clears `testKeyHandler`, and goes no further unless `testKeyForward` is set.
    const TestKeyHandler& testKeyHandler() const { return m_testKeyHandler; }
    void setTestKeyHandler(TestKeyHandler value);
    const std::optional<KeyCombination>& testKeyCombo() const { return m_testKeyCombo; }
    void setTestKeyCombo(std::optional<KeyCombination> value);
    bool testKeyPressed() const { return m_testKeyPressed; }
    void setTestKeyPressed(bool value);
    bool testKeyForward() const { return m_testKeyForward; }
    void setTestKeyForward(bool value);

    /// Per held-key list: the tap count, and the monotonic time (nanoseconds) of the last press.
    const TapCounts& multiTap() const { return m_multiTap; }
    void setMultiTap(TapCounts value);
    const TapCounts& multiTapTime() const { return m_multiTapTime; }
    void setMultiTapTime(TapCounts value);

    /// "SPECIAL_KEY-" + the special key's character ("NO_KEY" without one): computed on first read, kept
    /// until assigned (`reinitHotkeys` assigns it afresh).
    QString specialKeyIdentifier();
    void setSpecialKeyIdentifier(QString identifier);

    // The keys of the list groups, one hotkey each (`keys(group)`).
    std::vector<KeyboardKey>& primaryKeys() { return keys(HotkeyGroup::primary); }
    std::vector<KeyboardKey>& secondaryKeys() { return keys(HotkeyGroup::secondary); }
    std::vector<KeyboardKey>& altKeys() { return keys(HotkeyGroup::alt); }
    std::vector<KeyboardKey>& rightShiftKeys() { return keys(HotkeyGroup::rightShift); }
    std::vector<KeyboardKey>& leftShiftKeys() { return keys(HotkeyGroup::leftShift); }
    std::vector<KeyboardKey>& secondaryAltKeys() { return keys(HotkeyGroup::secondaryAlt); }
    std::vector<KeyboardKey>& secondaryRightShiftKeys() { return keys(HotkeyGroup::secondaryRightShift); }
    std::vector<KeyboardKey>& secondaryLeftShiftKeys() { return keys(HotkeyGroup::secondaryLeftShift); }

    GlobalEventMonitor* globalEventMonitor() const { return m_globalEventMonitor.get(); }
    LocalEventMonitor* localEventMonitor() const { return m_localEventMonitor.get(); }

    /// Whether the matching derived modifier list was last assigned an empty list.
    bool disabledAltKeys() const { return disabledKeys(HotkeyGroup::alt); }
    bool disabledRightShiftKeys() const { return disabledKeys(HotkeyGroup::rightShift); }
    bool disabledLeftShiftKeys() const { return disabledKeys(HotkeyGroup::leftShift); }
    bool disabledSecondaryAltKeys() const { return disabledKeys(HotkeyGroup::secondaryAlt); }
    bool disabledSecondaryRightShiftKeys() const { return disabledKeys(HotkeyGroup::secondaryRightShift); }
    bool disabledSecondaryLeftShiftKeys() const { return disabledKeys(HotkeyGroup::secondaryLeftShift); }

    /// The standard key code of the special key: computed on first read, kept until assigned.
    std::optional<std::uint16_t> specialKeyCode();
    void setSpecialKeyCode(std::optional<std::uint16_t> keyCode);
    /// Keeps the special key on the same physical key (`specialKeyCode`) across layout changes.
    bool keepSpecialKeyPosition = false;

    /// Registered when it replaces none, unregistered when none replaces it; a hotkey replaced by another is
    /// left as it is, and so is the new one.
    const GlobalHotkeyPtr& testHotkey() const { return m_testHotkey; }
    void setTestHotkey(GlobalHotkeyPtr value);

    // Derived from the primary and secondary lists by `computeGroupModifiers`.
    const TriggerKeys& altKeyModifiers() const { return keyModifiers(HotkeyGroup::alt); }
    const TriggerKeys& rightShiftKeyModifiers() const { return keyModifiers(HotkeyGroup::rightShift); }
    const TriggerKeys& leftShiftKeyModifiers() const { return keyModifiers(HotkeyGroup::leftShift); }
    const TriggerKeys& secondaryAltKeyModifiers() const { return keyModifiers(HotkeyGroup::secondaryAlt); }
    const TriggerKeys& secondaryRightShiftKeyModifiers() const {
        return keyModifiers(HotkeyGroup::secondaryRightShift);
    }
    const TriggerKeys& secondaryLeftShiftKeyModifiers() const {
        return keyModifiers(HotkeyGroup::secondaryLeftShift);
    }
    // Assigning any of these four runs `reinitHotkeys`.
    const TriggerKeys& primaryKeyModifiers() const { return keyModifiers(HotkeyGroup::primary); }
    void setPrimaryKeyModifiers(TriggerKeys value) {
        setKeyModifiers(HotkeyGroup::primary, std::move(value));
    }
    const TriggerKeys& secondaryKeyModifiers() const { return keyModifiers(HotkeyGroup::secondary); }
    void setSecondaryKeyModifiers(TriggerKeys value) {
        setKeyModifiers(HotkeyGroup::secondary, std::move(value));
    }
    const TriggerKeys& specialKeyModifiers() const { return keyModifiers(HotkeyGroup::special); }
    void setSpecialKeyModifiers(TriggerKeys value) {
        setKeyModifiers(HotkeyGroup::special, std::move(value));
    }
    const std::optional<KeyboardKey>& specialKey() const { return m_specialKey; }
    void setSpecialKey(std::optional<KeyboardKey> value);

    const HotkeyList& primaryHotkeys() const { return hotkeys(HotkeyGroup::primary); }
    const HotkeyList& secondaryHotkeys() const { return hotkeys(HotkeyGroup::secondary); }
    const HotkeyList& altHotkeys() const { return hotkeys(HotkeyGroup::alt); }
    const HotkeyList& rightShiftHotkeys() const { return hotkeys(HotkeyGroup::rightShift); }
    const HotkeyList& leftShiftHotkeys() const { return hotkeys(HotkeyGroup::leftShift); }
    const HotkeyList& secondaryAltHotkeys() const { return hotkeys(HotkeyGroup::secondaryAlt); }
    const HotkeyList& secondaryRightShiftHotkeys() const { return hotkeys(HotkeyGroup::secondaryRightShift); }
    const HotkeyList& secondaryLeftShiftHotkeys() const { return hotkeys(HotkeyGroup::secondaryLeftShift); }
    /// The special group's one hotkey; null when there is none.
    GlobalHotkeyPtr specialHotkey() const;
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

    // The register and unregister operations of each group (`registerHotkeys` of the group).
    void registerSpecialHotkey() { registerHotkeys(HotkeyGroup::special); }
    void unregisterSpecialHotkey() { unregisterHotkeys(HotkeyGroup::special); }
    void registerPrimaryHotkeys() { registerHotkeys(HotkeyGroup::primary); }
    void unregisterPrimaryHotkeys() { unregisterHotkeys(HotkeyGroup::primary); }
    void registerSecondaryHotkeys() { registerHotkeys(HotkeyGroup::secondary); }
    void unregisterSecondaryHotkeys() { unregisterHotkeys(HotkeyGroup::secondary); }
    void registerRightShiftHotkeys() { registerHotkeys(HotkeyGroup::rightShift); }
    void unregisterRightShiftHotkeys() { unregisterHotkeys(HotkeyGroup::rightShift); }
    void registerLeftShiftHotkeys() { registerHotkeys(HotkeyGroup::leftShift); }
    void unregisterLeftShiftHotkeys() { unregisterHotkeys(HotkeyGroup::leftShift); }
    void registerAltHotkeys() { registerHotkeys(HotkeyGroup::alt); }
    void unregisterAltHotkeys() { unregisterHotkeys(HotkeyGroup::alt); }
    void registerSecondaryRightShiftHotkeys() { registerHotkeys(HotkeyGroup::secondaryRightShift); }
    void unregisterSecondaryRightShiftHotkeys() { unregisterHotkeys(HotkeyGroup::secondaryRightShift); }
    void registerSecondaryLeftShiftHotkeys() { registerHotkeys(HotkeyGroup::secondaryLeftShift); }
    void unregisterSecondaryLeftShiftHotkeys() { unregisterHotkeys(HotkeyGroup::secondaryLeftShift); }
    void registerSecondaryAltHotkeys() { registerHotkeys(HotkeyGroup::secondaryAlt); }
    void unregisterSecondaryAltHotkeys() { unregisterHotkeys(HotkeyGroup::secondaryAlt); }

    /// While initialized: unregisters every group, then rebuilds every group (nothing is registered here).
    void reinitHotkeys();
    /// Derives the six group modifier lists from the primary and secondary lists.
    void computeGroupModifiers();
    /// `computeGroupModifiers`, then the special hotkey and the eight groups are rebuilt.
    void initHotkeys();
    void initSpecialHotkey() { initHotkeys(HotkeyGroup::special); }
    void initPrimaryHotkeys() { initHotkeys(HotkeyGroup::primary); }
    void initSecondaryHotkeys() { initHotkeys(HotkeyGroup::secondary); }
    void initAltHotkeys() { initHotkeys(HotkeyGroup::alt); }
    void initRightShiftHotkeys() { initHotkeys(HotkeyGroup::rightShift); }
    void initLeftShiftHotkeys() { initHotkeys(HotkeyGroup::leftShift); }
    void initSecondaryAltHotkeys() { initHotkeys(HotkeyGroup::secondaryAlt); }
    void initSecondaryRightShiftHotkeys() { initHotkeys(HotkeyGroup::secondaryRightShift); }
    void initSecondaryLeftShiftHotkeys() { initHotkeys(HotkeyGroup::secondaryLeftShift); }
    /// One hotkey per distinct key not in `excludedKeys`, for the key with `modifierFlags`, identified by
    /// `prefix` + its display character. A key that cannot make a combination is logged and left out.
    HotkeyList buildHotkeys(const std::vector<KeyboardKey>& keys, ModifierFlags modifierFlags,
                            const QString& prefix, bool detectKeyHold,
                            const std::optional<std::set<KeyboardKey>>& excludedKeys,
                            const GlobalHotkey::Handler& handler);

    /// For a hotkey whose combination is the test key: records the press, runs the test handler once and
    /// answers whether to stop there.
    bool testKeyComboPressedShouldStopWithHotkey(GlobalHotkey& hotkey);
    // The handlers of each group's hotkeys (`handleHotkey` of the group).
    void handleSpecialHotkey(GlobalHotkey& hotkey) { handleHotkey(HotkeyGroup::special, hotkey); }
    void handlePrimaryHotkey(GlobalHotkey& hotkey) { handleHotkey(HotkeyGroup::primary, hotkey); }
    void handleSecondaryHotkey(GlobalHotkey& hotkey) { handleHotkey(HotkeyGroup::secondary, hotkey); }
    void handleAltHotkey(GlobalHotkey& hotkey) { handleHotkey(HotkeyGroup::alt, hotkey); }
    void handleRightShiftHotkey(GlobalHotkey& hotkey) { handleHotkey(HotkeyGroup::rightShift, hotkey); }
    void handleLeftShiftHotkey(GlobalHotkey& hotkey) { handleHotkey(HotkeyGroup::leftShift, hotkey); }
    void handleSecondaryAltHotkey(GlobalHotkey& hotkey) { handleHotkey(HotkeyGroup::secondaryAlt, hotkey); }
    void handleSecondaryRightShiftHotkey(GlobalHotkey& hotkey) {
        handleHotkey(HotkeyGroup::secondaryRightShift, hotkey);
    }
    void handleSecondaryLeftShiftHotkey(GlobalHotkey& hotkey) {
        handleHotkey(HotkeyGroup::secondaryLeftShift, hotkey);
    }
    /// Rebuilds the key-code sets, the character table and the alphanumeric keys for the current layout,
    /// keeps the special key in place when asked, empties the memo cache and rebuilds every group.
    void keyboardLayoutChanged();

signals:
    /// Sent before any published field is assigned.
    void objectWillChange();
    /// Each new tap count with its held-key list.
    void multiTapPublisher(const std::pair<forgekit::TriggerKeys, std::int64_t>& tap);

    // After each assignment of a published field, with the new value.
    void hotkeysRegisteredChanged(forgekit::HotkeyGroup group, bool value);
    void keyModifiersChanged(forgekit::HotkeyGroup group, const forgekit::TriggerKeys& value);
    void disabledKeysChanged(forgekit::HotkeyGroup group, bool value);
    void rcmdChanged(bool value);
    void raltChanged(bool value);
    void rshiftChanged(bool value);
    void rctrlChanged(bool value);
    void lcmdChanged(bool value);
    void laltChanged(bool value);
    void lctrlChanged(bool value);
    void lshiftChanged(bool value);
    void fnChanged(bool value);
    void flagsChanged(const forgekit::TriggerKeys& value);
    void lastModifierFlagsChanged(ModifierFlags value);
    void testKeyHandlerChanged(const forgekit::TestKeyHandler& value);
    void testKeyComboChanged(const std::optional<KeyCombination>& value);
    void testKeyPressedChanged(bool value);
    void testKeyForwardChanged(bool value);
    void multiTapChanged(const forgekit::TapCounts& value);
    void multiTapTimeChanged(const forgekit::TapCounts& value);
    void testHotkeyChanged(const forgekit::GlobalHotkeyPtr& value);
    void specialKeyChanged(const std::optional<KeyboardKey>& value);

private:
    struct GroupState {
        bool registered = false;
        TriggerKeys modifiers;
        bool disabled = false;
        std::vector<KeyboardKey> keys;
        HotkeyList hotkeys;
        GroupCallbacks callbacks;
    };
    GroupState& state(HotkeyGroup group) { return m_groups[static_cast<std::size_t>(group)]; }
    const GroupState& state(HotkeyGroup group) const { return m_groups[static_cast<std::size_t>(group)]; }

    /// Assigns a published field: `objectWillChange`, the value, the manager's own `reaction`, then
    /// `changed`.
    template <class T, class Changed>
    void assign(T& field, T value, Changed changed, const std::function<void()>& reaction = {});
    /// The same for a field of `group`, whose change signal names the group.
    template <class T, class Changed>
    void assign(T& field, T value, Changed changed, HotkeyGroup group,
                const std::function<void()>& reaction = {});
    void initSpecialGroup();
    void initListGroup(HotkeyGroup group);
    bool passOnUnlessHeld(const TriggerKeys& modifiers, GlobalHotkey& hotkey);
    /// Whether every key of `modifiers` is held, as last recorded (none: true).
    bool allHeld(const TriggerKeys& modifiers) const;
    /// Asks for the session's individual keys exactly while something here needs them (see the class).
    void updateIndividualKeyDemand();
    void registerAll(const HotkeyList& hotkeys);
    void unregisterAll(const HotkeyList& hotkeys);
    QString computeSpecialKeyIdentifier() const;

    HotkeyServices m_services;
    bool m_rcmd = false;
    bool m_ralt = false;
    bool m_rshift = false;
    bool m_rctrl = false;
    bool m_lcmd = false;
    bool m_lalt = false;
    bool m_lctrl = false;
    bool m_lshift = false;
    bool m_fn = false;
    TriggerKeys m_flags;
    ModifierFlags m_lastModifierFlags = 0;
    TestKeyHandler m_testKeyHandler;
    std::optional<KeyCombination> m_testKeyCombo;
    bool m_testKeyPressed = false;
    bool m_testKeyForward = false;
    TapCounts m_multiTap;
    TapCounts m_multiTapTime;
    GlobalHotkeyPtr m_testHotkey;
    std::optional<KeyboardKey> m_specialKey;
    bool m_initialized = false;
    std::array<GroupState, hotkeyGroupCount> m_groups;
    std::optional<QString> m_specialKeyIdentifier;
    std::optional<std::optional<std::uint16_t>> m_specialKeyCode;
    std::unique_ptr<GlobalEventMonitor> m_globalEventMonitor;
    std::unique_ptr<LocalEventMonitor> m_localEventMonitor;
    Subscription m_individualKeys;
    SubscriptionBag m_observers;
};

} // namespace forgekit
