#include "Forgekit/hotkeys/KeysManager.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/EventMonitorHub.h"
#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/Util/RateLimit.h"
#include "Forgekit/Util/Shared.h"

#include <algorithm>

namespace forgekit {

namespace {

constexpr std::int64_t multiTapWindowNanoseconds = 400'000'000;
constexpr std::int64_t spaceChangeDebounceMs = 50;

} // namespace

KeysManager::KeysManager(HotkeyServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {
    if (!m_services.registrar)
        m_services.registrar = std::make_shared<NullHotkeyRegistrar>();
    if (!m_services.modifiers)
        m_services.modifiers = std::make_shared<EventMonitorModifierSource>();
    if (m_services.layout)
        KeyboardLayout::setCurrent(m_services.layout);

    using M = KeysManager;
    m_groups = {{
        {&M::m_primaryKeyModifiers, &M::m_primaryKeyModifiers, Derivation::none, &primaryKeys,
         &M::m_primaryHotkeysRegistered, &M::setPrimaryHotkeysRegistered, &onRegisterPrimaryHotkeys,
         &onUnregisterPrimaryHotkeys, &onPrimaryHotkey, "", &M::handlePrimaryHotkey},
        {&M::m_secondaryKeyModifiers, &M::m_secondaryKeyModifiers, Derivation::none, &secondaryKeys,
         &M::m_secondaryHotkeysRegistered, &M::setSecondaryHotkeysRegistered, &onRegisterSecondaryHotkeys,
         &onUnregisterSecondaryHotkeys, &onSecondaryHotkey, "secondary-", &M::handleSecondaryHotkey},
        {&M::m_altKeyModifiers, &M::m_primaryKeyModifiers, Derivation::alt, &altKeys,
         &M::m_altHotkeysRegistered, &M::setAltHotkeysRegistered, &onRegisterAltHotkeys,
         &onUnregisterAltHotkeys, &onAltHotkey, "alt-", &M::handleAltHotkey},
        {&M::m_rightShiftKeyModifiers, &M::m_primaryKeyModifiers, Derivation::shift, &rightShiftKeys,
         &M::m_rightShiftHotkeysRegistered, &M::setRightShiftHotkeysRegistered, &onRegisterRightShiftHotkeys,
         &onUnregisterRightShiftHotkeys, &onRightShiftHotkey, "rshift-", &M::handleRightShiftHotkey},
        {&M::m_leftShiftKeyModifiers, &M::m_primaryKeyModifiers, Derivation::shift, &leftShiftKeys,
         &M::m_leftShiftHotkeysRegistered, &M::setLeftShiftHotkeysRegistered, &onRegisterLeftShiftHotkeys,
         &onUnregisterLeftShiftHotkeys, &onLeftShiftHotkey, "lshift-", &M::handleLeftShiftHotkey},
        {&M::m_secondaryAltKeyModifiers, &M::m_secondaryKeyModifiers, Derivation::alt, &secondaryAltKeys,
         &M::m_secondaryAltHotkeysRegistered, &M::setSecondaryAltHotkeysRegistered,
         &onRegisterSecondaryAltHotkeys, &onUnregisterSecondaryAltHotkeys, &onSecondaryAltHotkey,
         "secondary-alt-", &M::handleSecondaryAltHotkey},
        {&M::m_secondaryRightShiftKeyModifiers, &M::m_secondaryKeyModifiers, Derivation::shift,
         &secondaryRightShiftKeys, &M::m_secondaryRightShiftHotkeysRegistered,
         &M::setSecondaryRightShiftHotkeysRegistered, &onRegisterSecondaryRightShiftHotkeys,
         &onUnregisterSecondaryRightShiftHotkeys, &onSecondaryRightShiftHotkey, "secondary-rshift-",
         &M::handleSecondaryRightShiftHotkey},
        {&M::m_secondaryLeftShiftKeyModifiers, &M::m_secondaryKeyModifiers, Derivation::shift,
         &secondaryLeftShiftKeys, &M::m_secondaryLeftShiftHotkeysRegistered,
         &M::setSecondaryLeftShiftHotkeysRegistered, &onRegisterSecondaryLeftShiftHotkeys,
         &onUnregisterSecondaryLeftShiftHotkeys, &onSecondaryLeftShiftHotkey, "secondary-lshift-",
         &M::handleSecondaryLeftShiftHotkey},
    }};

    setLastModifierFlags(m_services.modifiers->currentModifierFlags());

    // The group modifier lists derive from the primary and secondary lists, which start empty: nothing to
    // derive yet.

    m_observers.push_back(debounce(m_services.modifiers.get(), &ModifierSource::activeSpaceChanged,
                                   spaceChangeDebounceMs, [this] { recheckAfterSpaceChange(); }));
    m_observers.push_back(connectSignal(&KeyboardLayout::notifier(), &KeyboardLayoutNotifier::keyCodesChanged,
                                        [this] { keyboardLayoutChanged(); }));

    keyboardLayoutChanged();
}

KeysManager::~KeysManager() {
    m_observers.clear();
    // Stopped now rather than by the monitors' destructors, which leave the removal to a later turn of the
    // loop: their handlers point here.
    if (m_globalEventMonitor)
        m_globalEventMonitor->stop();
    if (m_localEventMonitor)
        m_localEventMonitor->stop();
    for (std::size_t group = 0; group < listGroupCount; ++group) {
        if (this->*m_groups[group].registered)
            unregisterAll(m_hotkeys[group]);
    }
    if (m_specialHotkeyRegistered && m_specialHotkey)
        m_services.registrar->unregisterHotkey(m_specialHotkey);
    if (m_testHotkey)
        m_services.registrar->unregisterHotkey(m_testHotkey);
}

KeysManager& KeysManager::shared() {
    static const Shared<KeysManager> owner(
        [] { return std::make_shared<KeysManager>(HotkeyServices::system()); });
    return owner.get();
}

template <class T, class Changed>
void KeysManager::assign(T& field, T value, Changed changed, const std::function<void()>& reaction) {
    emit objectWillChange();
    field = std::move(value);
    if (reaction)
        reaction();
    emit(this->*changed)(field);
}

void KeysManager::setPrimaryHotkeysRegistered(bool value) {
    assign(m_primaryHotkeysRegistered, std::move(value), &KeysManager::primaryHotkeysRegisteredChanged);
}

void KeysManager::setSecondaryHotkeysRegistered(bool value) {
    assign(m_secondaryHotkeysRegistered, std::move(value), &KeysManager::secondaryHotkeysRegisteredChanged);
}

void KeysManager::setAltHotkeysRegistered(bool value) {
    assign(m_altHotkeysRegistered, std::move(value), &KeysManager::altHotkeysRegisteredChanged);
}

void KeysManager::setRightShiftHotkeysRegistered(bool value) {
    assign(m_rightShiftHotkeysRegistered, std::move(value), &KeysManager::rightShiftHotkeysRegisteredChanged);
}

void KeysManager::setLeftShiftHotkeysRegistered(bool value) {
    assign(m_leftShiftHotkeysRegistered, std::move(value), &KeysManager::leftShiftHotkeysRegisteredChanged);
}

void KeysManager::setSecondaryAltHotkeysRegistered(bool value) {
    assign(m_secondaryAltHotkeysRegistered, std::move(value),
           &KeysManager::secondaryAltHotkeysRegisteredChanged);
}

void KeysManager::setSecondaryRightShiftHotkeysRegistered(bool value) {
    assign(m_secondaryRightShiftHotkeysRegistered, std::move(value),
           &KeysManager::secondaryRightShiftHotkeysRegisteredChanged);
}

void KeysManager::setSecondaryLeftShiftHotkeysRegistered(bool value) {
    assign(m_secondaryLeftShiftHotkeysRegistered, std::move(value),
           &KeysManager::secondaryLeftShiftHotkeysRegisteredChanged);
}

void KeysManager::setSpecialHotkeyRegistered(bool value) {
    assign(m_specialHotkeyRegistered, std::move(value), &KeysManager::specialHotkeyRegisteredChanged);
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

void KeysManager::setDisabledAltKeys(bool value) {
    assign(m_disabledAltKeys, std::move(value), &KeysManager::disabledAltKeysChanged);
}

void KeysManager::setDisabledRightShiftKeys(bool value) {
    assign(m_disabledRightShiftKeys, std::move(value), &KeysManager::disabledRightShiftKeysChanged);
}

void KeysManager::setDisabledLeftShiftKeys(bool value) {
    assign(m_disabledLeftShiftKeys, std::move(value), &KeysManager::disabledLeftShiftKeysChanged);
}

void KeysManager::setDisabledSecondaryAltKeys(bool value) {
    assign(m_disabledSecondaryAltKeys, std::move(value), &KeysManager::disabledSecondaryAltKeysChanged);
}

void KeysManager::setDisabledSecondaryRightShiftKeys(bool value) {
    assign(m_disabledSecondaryRightShiftKeys, std::move(value),
           &KeysManager::disabledSecondaryRightShiftKeysChanged);
}

void KeysManager::setDisabledSecondaryLeftShiftKeys(bool value) {
    assign(m_disabledSecondaryLeftShiftKeys, std::move(value),
           &KeysManager::disabledSecondaryLeftShiftKeysChanged);
}

// The derived lists tell at once whether they are disabled (empty).
void KeysManager::setAltKeyModifiers(TriggerKeys value) {
    assign(m_altKeyModifiers, std::move(value), &KeysManager::altKeyModifiersChanged, [this] {
        setDisabledAltKeys(m_altKeyModifiers.empty());
        updateIndividualKeyDemand();
    });
}

void KeysManager::setRightShiftKeyModifiers(TriggerKeys value) {
    assign(m_rightShiftKeyModifiers, std::move(value), &KeysManager::rightShiftKeyModifiersChanged, [this] {
        setDisabledRightShiftKeys(m_rightShiftKeyModifiers.empty());
        updateIndividualKeyDemand();
    });
}

void KeysManager::setLeftShiftKeyModifiers(TriggerKeys value) {
    assign(m_leftShiftKeyModifiers, std::move(value), &KeysManager::leftShiftKeyModifiersChanged, [this] {
        setDisabledLeftShiftKeys(m_leftShiftKeyModifiers.empty());
        updateIndividualKeyDemand();
    });
}

void KeysManager::setSecondaryAltKeyModifiers(TriggerKeys value) {
    assign(m_secondaryAltKeyModifiers, std::move(value), &KeysManager::secondaryAltKeyModifiersChanged,
           [this] {
               setDisabledSecondaryAltKeys(m_secondaryAltKeyModifiers.empty());
               updateIndividualKeyDemand();
           });
}

void KeysManager::setSecondaryRightShiftKeyModifiers(TriggerKeys value) {
    assign(m_secondaryRightShiftKeyModifiers, std::move(value),
           &KeysManager::secondaryRightShiftKeyModifiersChanged, [this] {
               setDisabledSecondaryRightShiftKeys(m_secondaryRightShiftKeyModifiers.empty());
               updateIndividualKeyDemand();
           });
}

void KeysManager::setSecondaryLeftShiftKeyModifiers(TriggerKeys value) {
    assign(m_secondaryLeftShiftKeyModifiers, std::move(value),
           &KeysManager::secondaryLeftShiftKeyModifiersChanged, [this] {
               setDisabledSecondaryLeftShiftKeys(m_secondaryLeftShiftKeyModifiers.empty());
               updateIndividualKeyDemand();
           });
}

// The trigger modifiers and the special key rebuild the hotkeys.
void KeysManager::setPrimaryKeyModifiers(TriggerKeys value) {
    assign(m_primaryKeyModifiers, std::move(value), &KeysManager::primaryKeyModifiersChanged, [this] {
        reinitHotkeys();
        updateIndividualKeyDemand();
    });
}

void KeysManager::setSecondaryKeyModifiers(TriggerKeys value) {
    assign(m_secondaryKeyModifiers, std::move(value), &KeysManager::secondaryKeyModifiersChanged, [this] {
        reinitHotkeys();
        updateIndividualKeyDemand();
    });
}

void KeysManager::setSpecialKeyModifiers(TriggerKeys value) {
    assign(m_specialKeyModifiers, std::move(value), &KeysManager::specialKeyModifiersChanged, [this] {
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
    assign(m_testHotkey, std::move(value), &KeysManager::testHotkeyChanged, [this, &old] {
        if (!old && m_testHotkey)
            m_services.registrar->registerHotkey(m_testHotkey);
        else if (old && !m_testHotkey)
            m_services.registrar->unregisterHotkey(old);
        updateIndividualKeyDemand();
    });
}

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

void KeysManager::setGroupHotkeys(ListGroup group, HotkeyList hotkeys) {
    const HotkeyList old = std::exchange(m_hotkeys[group], std::move(hotkeys));
    if (m_initialized)
        unregisterAll(old);
    updateIndividualKeyDemand();
}

void KeysManager::setSpecialHotkey(GlobalHotkeyPtr hotkey) {
    const GlobalHotkeyPtr old = std::exchange(m_specialHotkey, std::move(hotkey));
    if (m_initialized && old)
        m_services.registrar->unregisterHotkey(old);
    updateIndividualKeyDemand();
}

void KeysManager::updateIndividualKeyDemand() {
    // A side key's own bit is its device bit, not its family's.
    const auto sideSpecific = [](const TriggerKeys& modifiers) {
        return std::any_of(modifiers.begin(), modifiers.end(), [](TriggerKey key) {
            return key.modifierFlag() != key.sideIndependentModifierFlag();
        });
    };
    bool needed = m_testKeyCombo.has_value() || m_testHotkey != nullptr ||
                  (m_specialHotkey && sideSpecific(m_specialKeyModifiers));
    for (std::size_t group = 0; group < listGroupCount && !needed; ++group)
        needed = !m_hotkeys[group].empty() && sideSpecific(this->*m_groups[group].modifiers);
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
    if (!(testCombo && special && testCombo->key() == *special)) {
        if (allHeld(m_specialKeyModifiers))
            registerSpecialHotkey();
        else
            unregisterSpecialHotkey();
    }
    for (std::size_t group = 0; group < listGroupCount; ++group) {
        if (allHeld(this->*m_groups[group].modifiers))
            registerGroup(static_cast<ListGroup>(group));
        else
            unregisterGroup(static_cast<ListGroup>(group));
    }

    const TriggerKeys heldKeys = m_flags;
    if (heldKeys.empty())
        return;

    const std::int64_t now = Clock::current().monotonicNanoseconds();
    auto counts = m_multiTap;
    const auto& times = m_multiTapTime;
    const auto count = counts.find(heldKeys);
    const auto time = times.find(heldKeys);
    const std::int64_t taps =
        count != counts.end() && time != times.end() && now - time->second <= multiTapWindowNanoseconds
            ? count->second + 1
            : 1;
    counts[heldKeys] = taps;
    setMultiTap(counts);
    emit multiTapPublisher({heldKeys, taps});
    auto newTimes = m_multiTapTime;
    newTimes[heldKeys] = now;
    setMultiTapTime(newTimes);

    if (onFlagsChanged)
        onFlagsChanged(newFlags);
}

void KeysManager::recheckAfterSpaceChange() {
    const ModifierFlags last = m_lastModifierFlags;
    if (last == 0)
        return;
    const ModifierFlags current = m_services.modifiers->currentModifierFlags() & trackedModifierFlags;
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

void KeysManager::registerGroup(ListGroup group) {
    const Group& fields = m_groups[group];
    if (*fields.onRegister)
        (*fields.onRegister)();
    if (m_hotkeys[group].empty() || this->*fields.registered || m_services.runningForPreviews)
        return;
    registerAll(HotkeyList(m_hotkeys[group]));
    (this->*fields.setRegistered)(true);
}

void KeysManager::unregisterGroup(ListGroup group) {
    const Group& fields = m_groups[group];
    if (*fields.onUnregister)
        (*fields.onUnregister)();
    if (m_hotkeys[group].empty() || !(this->*fields.registered))
        return;
    unregisterAll(HotkeyList(m_hotkeys[group]));
    (this->*fields.setRegistered)(false);
}

void KeysManager::registerSpecialHotkey() {
    if (onRegisterSpecialHotkey)
        onRegisterSpecialHotkey();
    if (!m_specialHotkey || m_specialHotkeyRegistered || m_services.runningForPreviews)
        return;
    m_services.registrar->registerHotkey(GlobalHotkeyPtr(m_specialHotkey));
    setSpecialHotkeyRegistered(true);
}

void KeysManager::unregisterSpecialHotkey() {
    if (onUnregisterSpecialHotkey)
        onUnregisterSpecialHotkey();
    if (!m_specialHotkey || !m_specialHotkeyRegistered)
        return;
    m_services.registrar->unregisterHotkey(GlobalHotkeyPtr(m_specialHotkey));
    setSpecialHotkeyRegistered(false);
}

void KeysManager::registerPrimaryHotkeys() {
    registerGroup(primaryGroup);
}

void KeysManager::unregisterPrimaryHotkeys() {
    unregisterGroup(primaryGroup);
}

void KeysManager::registerSecondaryHotkeys() {
    registerGroup(secondaryGroup);
}

void KeysManager::unregisterSecondaryHotkeys() {
    unregisterGroup(secondaryGroup);
}

void KeysManager::registerRightShiftHotkeys() {
    registerGroup(rightShiftGroup);
}

void KeysManager::unregisterRightShiftHotkeys() {
    unregisterGroup(rightShiftGroup);
}

void KeysManager::registerLeftShiftHotkeys() {
    registerGroup(leftShiftGroup);
}

void KeysManager::unregisterLeftShiftHotkeys() {
    unregisterGroup(leftShiftGroup);
}

void KeysManager::registerAltHotkeys() {
    registerGroup(altGroup);
}

void KeysManager::unregisterAltHotkeys() {
    unregisterGroup(altGroup);
}

void KeysManager::registerSecondaryRightShiftHotkeys() {
    registerGroup(secondaryRightShiftGroup);
}

void KeysManager::unregisterSecondaryRightShiftHotkeys() {
    unregisterGroup(secondaryRightShiftGroup);
}

void KeysManager::registerSecondaryLeftShiftHotkeys() {
    registerGroup(secondaryLeftShiftGroup);
}

void KeysManager::unregisterSecondaryLeftShiftHotkeys() {
    unregisterGroup(secondaryLeftShiftGroup);
}

void KeysManager::registerSecondaryAltHotkeys() {
    registerGroup(secondaryAltGroup);
}

void KeysManager::unregisterSecondaryAltHotkeys() {
    unregisterGroup(secondaryAltGroup);
}

} // namespace forgekit
