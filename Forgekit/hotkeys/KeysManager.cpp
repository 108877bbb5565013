/*
 * Implements the hotkey manager: the constructor fills in default services, seeds the modifier
 * state and subscribes to workspace and layout changes, and the destructor stops the monitors and
 * unregisters what is still registered. Every published setter goes through `assign`, which sends
 * `objectWillChange`, stores the value, runs the manager's own reaction and then sends the field's
 * change signal. Flag changes from the event monitors or from a workspace recheck reach
 * `handleFlagsChanged`. It records the held keys, registers or unregisters each group by whether
 * its trigger modifiers are held, and counts taps of the held-key list.
 * `updateIndividualKeyDemand` is rerun wherever hotkeys, modifiers or the test key change, and it
 * holds the individual-keys subscription only while it is needed.
 */
#include "Forgekit/hotkeys/KeysManager.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/EventMonitorHub.h"
#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/Util/RateLimit.h"
#include "Forgekit/Util/Shared.h"

#include <algorithm>

namespace forgekit {

namespace {

// A press of the same held-key list within 400,000,000 ns (0.4 s) of that list's previous press
// counts as one more tap.
constexpr std::int64_t multiTapWindowNanoseconds = 400'000'000;
// Milliseconds handed to `debounce` for the modifier source's space-change signal before
// `recheckAfterSpaceChange` runs.
constexpr std::int64_t spaceChangeDebounceMs = 50;

} // namespace

KeysManager::KeysManager(HotkeyServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {
    // A missing registrar becomes a null one, so later register and unregister calls need no null
    // check.
    if (!m_services.registrar)
        m_services.registrar = std::make_shared<NullHotkeyRegistrar>();
    if (!m_services.modifiers)
        m_services.modifiers = std::make_shared<EventMonitorModifierSource>();
    // Only a layout that is given replaces the session's current one; without it the current
    // layout stays.
    if (m_services.layout)
        KeyboardLayout::setCurrent(m_services.layout);

    // Written directly rather than through `setKeyModifiers`, so no signal is sent and no
    // `reinitHotkeys` runs during construction.
    state(HotkeyGroup::special).modifiers = {TriggerKey::ralt, TriggerKey::rshift};

    // Seeds the last flags from the keyboard unmasked (not reduced to `trackedModifierFlags`);
    // this goes through `assign`, so signals are already sent from the constructor.
    setLastModifierFlags(m_services.modifiers->currentModifierFlags());

    // The group modifier lists derive from the primary and secondary lists, which start empty: nothing to
    // derive yet.

    m_observers.push_back(debounce(m_services.modifiers.get(), &ModifierSource::activeSpaceChanged,
                                   spaceChangeDebounceMs, [this] { recheckAfterSpaceChange(); }));
    m_observers.push_back(connectSignal(&KeyboardLayout::notifier(), &KeyboardLayoutNotifier::keyCodesChanged,
                                        [this] { keyboardLayoutChanged(); }));

    // Runs once now, so that the layout-derived tables exist before any layout change is
    // announced.
    keyboardLayoutChanged();
}

KeysManager::~KeysManager() {
    // Observers are dropped first, before the state their callbacks touch is torn down.
    m_observers.clear();
    // Stopped now rather than by the monitors' destructors, which leave the removal to a later turn of the
    // loop: their handlers point here.
    if (m_globalEventMonitor)
        m_globalEventMonitor->stop();
    if (m_localEventMonitor)
        m_localEventMonitor->stop();
    // Only groups whose registered flag is set are unregistered.
    for (const GroupState& group : m_groups) {
        if (group.registered)
            unregisterAll(group.hotkeys);
    }
    if (m_testHotkey)
        m_services.registrar->unregisterHotkey(m_testHotkey);
}

KeysManager& KeysManager::shared() {
    // A function-local static: built on the first call with the system services and kept for the
    // program's life.
    static const Shared<KeysManager> owner(
        [] { return std::make_shared<KeysManager>(HotkeyServices::system()); });
    return owner.get();
}

template <class T, class Changed>
void KeysManager::assign(T& field, T value, Changed changed, const std::function<void()>& reaction) {
    emit objectWillChange();
    field = std::move(value);
    // Braced: clang reads the statement after `emit` (a macro of nothing) as indented under the if.
    if (reaction) {
        reaction();
    }
    // `changed` is a pointer to a member signal; it is sent even when the new value equals the old
    // one.
    emit(this->*changed)(field);
}

template <class T, class Changed>
void KeysManager::assign(T& field, T value, Changed changed, HotkeyGroup group,
                         const std::function<void()>& reaction) {
    emit objectWillChange();
    field = std::move(value);
    // Braced: clang reads the statement after `emit` (a macro of nothing) as indented under the if.
    if (reaction) {
        reaction();
    }
    emit(this->*changed)(group, field);
}

void KeysManager::setHotkeysRegistered(HotkeyGroup group, bool value) {
    assign(state(group).registered, std::move(value), &KeysManager::hotkeysRegisteredChanged, group);
}

void KeysManager::setRcmd(bool value) {
    assign(m_rcmd, std::move(value), &KeysManager::rcmdChanged);
}

void KeysManager::setRalt(bool value) {
    assign(m_ralt, std::move(value), &KeysManager::raltChanged);
}

void KeysManager::setRshift(bool value) {
    assign(m_rshift, std::move(value), &KeysManager::rshiftChanged);
}

void KeysManager::setRctrl(bool value) {
    assign(m_rctrl, std::move(value), &KeysManager::rctrlChanged);
}

void KeysManager::setLcmd(bool value) {
    assign(m_lcmd, std::move(value), &KeysManager::lcmdChanged);
}

void KeysManager::setLalt(bool value) {
    assign(m_lalt, std::move(value), &KeysManager::laltChanged);
}

void KeysManager::setLctrl(bool value) {
    assign(m_lctrl, std::move(value), &KeysManager::lctrlChanged);
}

void KeysManager::setLshift(bool value) {
    assign(m_lshift, std::move(value), &KeysManager::lshiftChanged);
}

void KeysManager::setFn(bool value) {
    assign(m_fn, std::move(value), &KeysManager::fnChanged);
}

void KeysManager::setFlags(TriggerKeys value) {
    assign(m_flags, std::move(value), &KeysManager::flagsChanged);
}

void KeysManager::setLastModifierFlags(ModifierFlags value) {
    assign(m_lastModifierFlags, std::move(value), &KeysManager::lastModifierFlagsChanged);
}

void KeysManager::setTestKeyHandler(TestKeyHandler value) {
    assign(m_testKeyHandler, std::move(value), &KeysManager::testKeyHandlerChanged);
}

void KeysManager::setTestKeyCombo(std::optional<KeyCombination> value) {
    // A test combination on its own makes individual keys needed, so the demand is recomputed.
    assign(m_testKeyCombo, std::move(value), &KeysManager::testKeyComboChanged,
           [this] { updateIndividualKeyDemand(); });
}

void KeysManager::setTestKeyPressed(bool value) {
    assign(m_testKeyPressed, std::move(value), &KeysManager::testKeyPressedChanged);
}

void KeysManager::setTestKeyForward(bool value) {
    assign(m_testKeyForward, std::move(value), &KeysManager::testKeyForwardChanged);
}

void KeysManager::setMultiTap(TapCounts value) {
    assign(m_multiTap, std::move(value), &KeysManager::multiTapChanged);
}

void KeysManager::setMultiTapTime(TapCounts value) {
    assign(m_multiTapTime, std::move(value), &KeysManager::multiTapTimeChanged);
}

void KeysManager::setDisabledKeys(HotkeyGroup group, bool value) {
    assign(state(group).disabled, std::move(value), &KeysManager::disabledKeysChanged, group);
}

// The trigger modifiers of the primary, secondary and special groups rebuild the hotkeys; the derived lists
// tell at once whether they are disabled (empty).
void KeysManager::setKeyModifiers(HotkeyGroup group, TriggerKeys value) {
    // True for the six groups whose lists `computeGroupModifiers` derives.
    const bool derived =
        group != HotkeyGroup::primary && group != HotkeyGroup::secondary && group != HotkeyGroup::special;
    assign(state(group).modifiers, std::move(value), &KeysManager::keyModifiersChanged, group,
           [this, group, derived] {
               // A derived group is disabled exactly when it gets an empty list, e.g. assigning {}
               // to alt sets `disabledKeys(alt)` to true; the base groups rebuild every hotkey
               // instead.
               if (derived)
                   setDisabledKeys(group, state(group).modifiers.empty());
               else
                   reinitHotkeys();
               updateIndividualKeyDemand();
           });
}

void KeysManager::setSpecialKey(std::optional<KeyboardKey> value) {
    assign(m_specialKey, std::move(value), &KeysManager::specialKeyChanged, [this] { reinitHotkeys(); });
}

// A test hotkey is registered when it replaces none and unregistered when none replaces it.
void KeysManager::setTestHotkey(GlobalHotkeyPtr value) {
    const GlobalHotkeyPtr old = m_testHotkey;
    // `old` is captured by reference, which holds because `assign` runs the reaction before
    // returning. Null→h registers h, h→null unregisters h, and h→g registers or unregisters
    // neither.
    assign(m_testHotkey, std::move(value), &KeysManager::testHotkeyChanged, [this, &old] {
        if (!old && m_testHotkey)
            m_services.registrar->registerHotkey(m_testHotkey);
        else if (old && !m_testHotkey)
            m_services.registrar->unregisterHotkey(old);
        updateIndividualKeyDemand();
    });
}

// Not a published field, so no signals are sent; assigning false leaves the derived modifiers as
// they are.
void KeysManager::setInitialized(bool initialized) {
    m_initialized = initialized;
    if (initialized)
        computeGroupModifiers();
}

QString KeysManager::specialKeyIdentifier() {
    if (!m_specialKeyIdentifier)
        m_specialKeyIdentifier = computeSpecialKeyIdentifier();
    return *m_specialKeyIdentifier;
}

void KeysManager::setSpecialKeyIdentifier(QString identifier) {
    m_specialKeyIdentifier = std::move(identifier);
}

QString KeysManager::computeSpecialKeyIdentifier() const {
    const auto key = m_specialKey;
    return QStringLiteral("SPECIAL_KEY-") + (key ? key->character() : QStringLiteral("NO_KEY"));
}

// Optional of optional: an empty outer value means not computed yet, an empty inner value means
// there is no special key, and that answer is cached too.
std::optional<std::uint16_t> KeysManager::specialKeyCode() {
    if (!m_specialKeyCode) {
        const auto key = m_specialKey;
        m_specialKeyCode = key ? std::optional<std::uint16_t>(key->standardKeyCode()) : std::nullopt;
    }
    return *m_specialKeyCode;
}

void KeysManager::setSpecialKeyCode(std::optional<std::uint16_t> keyCode) {
    m_specialKeyCode = keyCode;
}

void KeysManager::setHotkeys(HotkeyGroup group, HotkeyList hotkeys) {
    // Old hotkeys are unregistered only once initialized, and the group's registered flag stays as
    // it was.
    const HotkeyList old = std::exchange(state(group).hotkeys, std::move(hotkeys));
    if (m_initialized)
        unregisterAll(old);
    updateIndividualKeyDemand();
}

GlobalHotkeyPtr KeysManager::specialHotkey() const {
    const HotkeyList& hotkeys = state(HotkeyGroup::special).hotkeys;
    return hotkeys.empty() ? nullptr : hotkeys.front();
}

void KeysManager::setSpecialHotkey(GlobalHotkeyPtr hotkey) {
    setHotkeys(HotkeyGroup::special, hotkey ? HotkeyList{std::move(hotkey)} : HotkeyList());
}

void KeysManager::updateIndividualKeyDemand() {
    // A side key's own bit is its device bit, not its family's.
    const auto sideSpecific = [](const TriggerKeys& modifiers) {
        return std::any_of(modifiers.begin(), modifiers.end(), [](TriggerKey key) {
            // A key is side-specific when its own flag differs from its family's flag, e.g. right
            // Alt against Alt.
            return key.modifierFlag() != key.sideIndependentModifierFlag();
        });
    };
    bool needed = m_testKeyCombo.has_value() || m_testHotkey != nullptr;
    for (const GroupState& group : m_groups)
        needed = needed || (!group.hotkeys.empty() && sideSpecific(group.modifiers));
    // Asks the hub only when no subscription is active, so repeated calls keep one subscription;
    // once nothing needs it, it is cancelled.
    if (needed && !m_individualKeys.isActive())
        m_individualKeys = EventMonitorHub::shared().requireIndividualKeys();
    else if (!needed)
        m_individualKeys.cancel();
}

void KeysManager::registerAll(const HotkeyList& hotkeys) {
    for (const auto& hotkey : hotkeys)
        m_services.registrar->registerHotkey(hotkey);
}

void KeysManager::unregisterAll(const HotkeyList& hotkeys) {
    for (const auto& hotkey : hotkeys)
        m_services.registrar->unregisterHotkey(hotkey);
}

void KeysManager::handleFlagsChanged(ModifierFlags newFlags) {
    // Each setter sends its signals even when the key's state did not change.
    setLastModifierFlags(newFlags);
    setRcmd(isHeldIn(TriggerKey::rcmd, newFlags));
    setRalt(isHeldIn(TriggerKey::ralt, newFlags));
    setRshift(isHeldIn(TriggerKey::rshift, newFlags));
    setRctrl(isHeldIn(TriggerKey::rctrl, newFlags));
    setLcmd(isHeldIn(TriggerKey::lcmd, newFlags));
    setLalt(isHeldIn(TriggerKey::lalt, newFlags));
    setLshift(isHeldIn(TriggerKey::lshift, newFlags));
    setLctrl(isHeldIn(TriggerKey::lctrl, newFlags));
    setFn(isHeldIn(TriggerKey::fn, newFlags));
    setFlags(triggerKeys(newFlags));

    // A shortcut recorder waiting for the special key's own combination must get it, not the special hotkey.
    const auto testCombo = m_testKeyCombo;
    const auto special = m_specialKey;
    // While the recorder waits for the special key itself, the special group's registration is
    // left as it was.
    if (!(testCombo && special && testCombo->key() == *special)) {
        // `allHeld` of an empty list is true, so a group without trigger modifiers is registered
        // on every flags change.
        if (allHeld(keyModifiers(HotkeyGroup::special)))
            registerHotkeys(HotkeyGroup::special);
        else
            unregisterHotkeys(HotkeyGroup::special);
    }
    // The list groups follow the special group, in `listHotkeyGroups` order.
    for (const HotkeyGroup group : listHotkeyGroups) {
        if (allHeld(keyModifiers(group)))
            registerHotkeys(group);
        else
            unregisterHotkeys(group);
    }

    const TriggerKeys heldKeys = m_flags;
    // No held key: no tap is counted and `onFlagsChanged` is not called.
    if (heldKeys.empty())
        return;

    const std::int64_t now = Clock::current().monotonicNanoseconds();
    auto counts = m_multiTap;
    const auto& times = m_multiTapTime;
    const auto count = counts.find(heldKeys);
    const auto time = times.find(heldKeys);
    // Any change that leaves keys held counts as a press of the new list, including releasing one
    // of two keys. Example for {rcmd}: count 1 at t, a press at t+0.3 s gives 2, and a press at
    // t+0.5 s after that gives 1.
    const std::int64_t taps =
        count != counts.end() && time != times.end() && now - time->second <= multiTapWindowNanoseconds
            ? count->second + 1
            : 1;
    counts[heldKeys] = taps;
    setMultiTap(counts);
    // The tap is published before its time is stored, so `multiTapTime` still holds the previous
    // press here.
    emit multiTapPublisher({heldKeys, taps});
    auto newTimes = m_multiTapTime;
    newTimes[heldKeys] = now;
    setMultiTapTime(newTimes);

    if (onFlagsChanged)
        onFlagsChanged(newFlags);
}

void KeysManager::recheckAfterSpaceChange() {
    const ModifierFlags last = m_lastModifierFlags;
    // Nothing was held at the last change, so there is nothing to release.
    if (last == 0)
        return;
    const ModifierFlags current = m_services.modifiers->currentModifierFlags() & trackedModifierFlags;
    // Handles only when all keys are released or a new key is held. With last = cmd|shift: current
    // = cmd returns here, 0 is handled, cmd|alt is handled.
    if (current != 0 && (current & ~last) == 0)
        return;
    handleFlagsChanged(current);
}

void KeysManager::initFlagsChangedMonitors() {
    // Replaced monitors stop at once, so that no change is handled twice meanwhile.
    if (m_globalEventMonitor)
        m_globalEventMonitor->stop();
    if (m_localEventMonitor)
        m_localEventMonitor->stop();
    // Both monitors mask the event's flags with `trackedModifierFlags` before handling them; the
    // local one returns the event as it received it.
    m_globalEventMonitor =
        std::make_unique<GlobalEventMonitor>(EventMask::flagsChanged, [this](const InputEvent& event) {
            handleFlagsChanged(event.modifierFlags & trackedModifierFlags);
        });
    m_globalEventMonitor->start();
    m_localEventMonitor = std::make_unique<LocalEventMonitor>(
        EventMask::flagsChanged, [this](const InputEvent& event) -> std::optional<InputEvent> {
            handleFlagsChanged(event.modifierFlags & trackedModifierFlags);
            return event;
        });
    m_localEventMonitor->start();
}

void KeysManager::registerHotkeys(HotkeyGroup group) {
    const GroupState& fields = state(group);
    // The callback runs on every call, before any of the checks below.
    if (fields.callbacks.onRegister)
        fields.callbacks.onRegister();
    if (fields.hotkeys.empty() || fields.registered || m_services.runningForPreviews)
        return;
    // The loop runs over a copy of the group's list, so a change to that list during registration
    // does not alter the iteration.
    registerAll(HotkeyList(fields.hotkeys));
    setHotkeysRegistered(group, true);
}

void KeysManager::unregisterHotkeys(HotkeyGroup group) {
    const GroupState& fields = state(group);
    if (fields.callbacks.onUnregister)
        fields.callbacks.onUnregister();
    // Unlike registering, unregistering is not stopped by `runningForPreviews`.
    if (fields.hotkeys.empty() || !fields.registered)
        return;
    unregisterAll(HotkeyList(fields.hotkeys));
    setHotkeysRegistered(group, false);
}

} // namespace forgekit
