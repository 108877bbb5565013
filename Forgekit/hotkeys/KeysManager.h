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

    // Registration state of the groups.
    bool primaryHotkeysRegistered() const { return m_primaryHotkeysRegistered; }
    void setPrimaryHotkeysRegistered(bool value);
    bool secondaryHotkeysRegistered() const { return m_secondaryHotkeysRegistered; }
    void setSecondaryHotkeysRegistered(bool value);
    bool altHotkeysRegistered() const { return m_altHotkeysRegistered; }
    void setAltHotkeysRegistered(bool value);
    bool rightShiftHotkeysRegistered() const { return m_rightShiftHotkeysRegistered; }
    void setRightShiftHotkeysRegistered(bool value);
    bool leftShiftHotkeysRegistered() const { return m_leftShiftHotkeysRegistered; }
    void setLeftShiftHotkeysRegistered(bool value);
    bool secondaryAltHotkeysRegistered() const { return m_secondaryAltHotkeysRegistered; }
    void setSecondaryAltHotkeysRegistered(bool value);
    bool secondaryRightShiftHotkeysRegistered() const { return m_secondaryRightShiftHotkeysRegistered; }
    void setSecondaryRightShiftHotkeysRegistered(bool value);
    bool secondaryLeftShiftHotkeysRegistered() const { return m_secondaryLeftShiftHotkeysRegistered; }
    void setSecondaryLeftShiftHotkeysRegistered(bool value);
    bool specialHotkeyRegistered() const { return m_specialHotkeyRegistered; }
    void setSpecialHotkeyRegistered(bool value);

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
    bool disabledAltKeys() const { return m_disabledAltKeys; }
    void setDisabledAltKeys(bool value);
    bool disabledRightShiftKeys() const { return m_disabledRightShiftKeys; }
    void setDisabledRightShiftKeys(bool value);
    bool disabledLeftShiftKeys() const { return m_disabledLeftShiftKeys; }
    void setDisabledLeftShiftKeys(bool value);
    bool disabledSecondaryAltKeys() const { return m_disabledSecondaryAltKeys; }
    void setDisabledSecondaryAltKeys(bool value);
    bool disabledSecondaryRightShiftKeys() const { return m_disabledSecondaryRightShiftKeys; }
    void setDisabledSecondaryRightShiftKeys(bool value);
    bool disabledSecondaryLeftShiftKeys() const { return m_disabledSecondaryLeftShiftKeys; }
    void setDisabledSecondaryLeftShiftKeys(bool value);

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
    const TriggerKeys& altKeyModifiers() const { return m_altKeyModifiers; }
    void setAltKeyModifiers(TriggerKeys value);
    const TriggerKeys& rightShiftKeyModifiers() const { return m_rightShiftKeyModifiers; }
    void setRightShiftKeyModifiers(TriggerKeys value);
    const TriggerKeys& leftShiftKeyModifiers() const { return m_leftShiftKeyModifiers; }
    void setLeftShiftKeyModifiers(TriggerKeys value);
    const TriggerKeys& secondaryAltKeyModifiers() const { return m_secondaryAltKeyModifiers; }
    void setSecondaryAltKeyModifiers(TriggerKeys value);
    const TriggerKeys& secondaryRightShiftKeyModifiers() const { return m_secondaryRightShiftKeyModifiers; }
    void setSecondaryRightShiftKeyModifiers(TriggerKeys value);
    const TriggerKeys& secondaryLeftShiftKeyModifiers() const { return m_secondaryLeftShiftKeyModifiers; }
    void setSecondaryLeftShiftKeyModifiers(TriggerKeys value);
    // Assigning any of these four runs `reinitHotkeys`.
    const TriggerKeys& primaryKeyModifiers() const { return m_primaryKeyModifiers; }
    void setPrimaryKeyModifiers(TriggerKeys value);
    const TriggerKeys& secondaryKeyModifiers() const { return m_secondaryKeyModifiers; }
    void setSecondaryKeyModifiers(TriggerKeys value);
    const TriggerKeys& specialKeyModifiers() const { return m_specialKeyModifiers; }
    void setSpecialKeyModifiers(TriggerKeys value);
    const std::optional<KeyboardKey>& specialKey() const { return m_specialKey; }
    void setSpecialKey(std::optional<KeyboardKey> value);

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

signals:
    /// Sent before any published field is assigned.
    void objectWillChange();
    /// Each new tap count with its held-key list.
    void multiTapPublisher(const std::pair<forgekit::TriggerKeys, std::int64_t>& tap);

    // After each assignment of a published field, with the new value.
    void primaryHotkeysRegisteredChanged(bool value);
    void secondaryHotkeysRegisteredChanged(bool value);
    void altHotkeysRegisteredChanged(bool value);
    void rightShiftHotkeysRegisteredChanged(bool value);
    void leftShiftHotkeysRegisteredChanged(bool value);
    void secondaryAltHotkeysRegisteredChanged(bool value);
    void secondaryRightShiftHotkeysRegisteredChanged(bool value);
    void secondaryLeftShiftHotkeysRegisteredChanged(bool value);
    void specialHotkeyRegisteredChanged(bool value);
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
    void disabledAltKeysChanged(bool value);
    void disabledRightShiftKeysChanged(bool value);
    void disabledLeftShiftKeysChanged(bool value);
    void disabledSecondaryAltKeysChanged(bool value);
    void disabledSecondaryRightShiftKeysChanged(bool value);
    void disabledSecondaryLeftShiftKeysChanged(bool value);
    void testHotkeyChanged(const forgekit::GlobalHotkeyPtr& value);
    void altKeyModifiersChanged(const forgekit::TriggerKeys& value);
    void rightShiftKeyModifiersChanged(const forgekit::TriggerKeys& value);
    void leftShiftKeyModifiersChanged(const forgekit::TriggerKeys& value);
    void secondaryAltKeyModifiersChanged(const forgekit::TriggerKeys& value);
    void secondaryRightShiftKeyModifiersChanged(const forgekit::TriggerKeys& value);
    void secondaryLeftShiftKeyModifiersChanged(const forgekit::TriggerKeys& value);
    void primaryKeyModifiersChanged(const forgekit::TriggerKeys& value);
    void secondaryKeyModifiersChanged(const forgekit::TriggerKeys& value);
    void specialKeyModifiersChanged(const forgekit::TriggerKeys& value);
    void specialKeyChanged(const std::optional<KeyboardKey>& value);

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
        TriggerKeys KeysManager::*modifiers;
        TriggerKeys KeysManager::*base;
        Derivation derivation;
        std::vector<KeyboardKey>* keys;
        bool KeysManager::*registered;
        void (KeysManager::*setRegistered)(bool);
        std::function<void()>* onRegister;
        std::function<void()>* onUnregister;
        std::function<void(KeyboardKey)>* onKey;
        const char* prefix;
        void (KeysManager::*handler)(GlobalHotkey&);
    };

    /// Assigns a published field: `objectWillChange`, the value, the manager's own `reaction`, then
    /// `changed`.
    template <class T, class Changed>
    void assign(T& field, T value, Changed changed, const std::function<void()>& reaction = {});
    void setGroupHotkeys(ListGroup group, HotkeyList hotkeys);
    void registerGroup(ListGroup group);
    void unregisterGroup(ListGroup group);
    void initGroupHotkeys(ListGroup group);
    void handleGroupHotkey(ListGroup group, GlobalHotkey& hotkey);
    bool passOnUnlessHeld(const TriggerKeys& modifiers, GlobalHotkey& hotkey);
    /// Whether every key of `modifiers` is held, as last recorded (none: true).
    bool allHeld(const TriggerKeys& modifiers) const;
    /// Asks for the session's individual keys exactly while something here needs them (see the class).
    void updateIndividualKeyDemand();
    void registerAll(const HotkeyList& hotkeys);
    void unregisterAll(const HotkeyList& hotkeys);
    QString computeSpecialKeyIdentifier() const;

    HotkeyServices m_services;
    bool m_primaryHotkeysRegistered = false;
    bool m_secondaryHotkeysRegistered = false;
    bool m_altHotkeysRegistered = false;
    bool m_rightShiftHotkeysRegistered = false;
    bool m_leftShiftHotkeysRegistered = false;
    bool m_secondaryAltHotkeysRegistered = false;
    bool m_secondaryRightShiftHotkeysRegistered = false;
    bool m_secondaryLeftShiftHotkeysRegistered = false;
    bool m_specialHotkeyRegistered = false;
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
    bool m_disabledAltKeys = false;
    bool m_disabledRightShiftKeys = false;
    bool m_disabledLeftShiftKeys = false;
    bool m_disabledSecondaryAltKeys = false;
    bool m_disabledSecondaryRightShiftKeys = false;
    bool m_disabledSecondaryLeftShiftKeys = false;
    GlobalHotkeyPtr m_testHotkey;
    TriggerKeys m_altKeyModifiers;
    TriggerKeys m_rightShiftKeyModifiers;
    TriggerKeys m_leftShiftKeyModifiers;
    TriggerKeys m_secondaryAltKeyModifiers;
    TriggerKeys m_secondaryRightShiftKeyModifiers;
    TriggerKeys m_secondaryLeftShiftKeyModifiers;
    TriggerKeys m_primaryKeyModifiers;
    TriggerKeys m_secondaryKeyModifiers;
    TriggerKeys m_specialKeyModifiers{TriggerKey::ralt, TriggerKey::rshift};
    std::optional<KeyboardKey> m_specialKey;
    bool m_initialized = false;
    std::array<Group, listGroupCount> m_groups;
    std::array<HotkeyList, listGroupCount> m_hotkeys;
    GlobalHotkeyPtr m_specialHotkey;
    std::optional<QString> m_specialKeyIdentifier;
    std::optional<std::optional<std::uint16_t>> m_specialKeyCode;
    std::unique_ptr<GlobalEventMonitor> m_globalEventMonitor;
    std::unique_ptr<LocalEventMonitor> m_localEventMonitor;
    Subscription m_individualKeys;
    SubscriptionBag m_observers;
};

} // namespace forgekit
