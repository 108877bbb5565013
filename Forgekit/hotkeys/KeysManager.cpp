#include "Forgekit/hotkeys/KeysManager.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/RateLimit.h"

namespace forgekit {

namespace {

constexpr std::int64_t multiTapWindowNanoseconds = 400'000'000;
constexpr std::int64_t spaceChangeDebounceMs = 50;

} // namespace

KeysManager::KeysManager(HotkeyServices services)
    : m_services(std::move(services)) {
    if (!m_services.registrar)
        m_services.registrar = std::make_shared<NullHotkeyRegistrar>();
    if (!m_services.modifiers)
        m_services.modifiers = std::make_shared<EventMonitorModifierSource>();
    if (m_services.layout)
        KeyboardLayout::setCurrent(m_services.layout);

    m_groups = {{
        {&primaryKeyModifiers, &primaryKeyModifiers, Derivation::none, &primaryKeys,
         &primaryHotkeysRegistered, &onRegisterPrimaryHotkeys, &onUnregisterPrimaryHotkeys, &onPrimaryHotkey,
         "", &KeysManager::handlePrimaryHotkey},
        {&secondaryKeyModifiers, &secondaryKeyModifiers, Derivation::none, &secondaryKeys,
         &secondaryHotkeysRegistered, &onRegisterSecondaryHotkeys, &onUnregisterSecondaryHotkeys,
         &onSecondaryHotkey, "secondary-", &KeysManager::handleSecondaryHotkey},
        {&altKeyModifiers, &primaryKeyModifiers, Derivation::alt, &altKeys, &altHotkeysRegistered,
         &onRegisterAltHotkeys, &onUnregisterAltHotkeys, &onAltHotkey, "alt-", &KeysManager::handleAltHotkey},
        {&rightShiftKeyModifiers, &primaryKeyModifiers, Derivation::shift, &rightShiftKeys,
         &rightShiftHotkeysRegistered, &onRegisterRightShiftHotkeys, &onUnregisterRightShiftHotkeys,
         &onRightShiftHotkey, "rshift-", &KeysManager::handleRightShiftHotkey},
        {&leftShiftKeyModifiers, &primaryKeyModifiers, Derivation::shift, &leftShiftKeys,
         &leftShiftHotkeysRegistered, &onRegisterLeftShiftHotkeys, &onUnregisterLeftShiftHotkeys,
         &onLeftShiftHotkey, "lshift-", &KeysManager::handleLeftShiftHotkey},
        {&secondaryAltKeyModifiers, &secondaryKeyModifiers, Derivation::alt, &secondaryAltKeys,
         &secondaryAltHotkeysRegistered, &onRegisterSecondaryAltHotkeys, &onUnregisterSecondaryAltHotkeys,
         &onSecondaryAltHotkey, "secondary-alt-", &KeysManager::handleSecondaryAltHotkey},
        {&secondaryRightShiftKeyModifiers, &secondaryKeyModifiers, Derivation::shift,
         &secondaryRightShiftKeys, &secondaryRightShiftHotkeysRegistered,
         &onRegisterSecondaryRightShiftHotkeys, &onUnregisterSecondaryRightShiftHotkeys,
         &onSecondaryRightShiftHotkey, "secondary-rshift-", &KeysManager::handleSecondaryRightShiftHotkey},
        {&secondaryLeftShiftKeyModifiers, &secondaryKeyModifiers, Derivation::shift, &secondaryLeftShiftKeys,
         &secondaryLeftShiftHotkeysRegistered, &onRegisterSecondaryLeftShiftHotkeys,
         &onUnregisterSecondaryLeftShiftHotkeys, &onSecondaryLeftShiftHotkey, "secondary-lshift-",
         &KeysManager::handleSecondaryLeftShiftHotkey},
    }};

    for (auto* field : {&primaryHotkeysRegistered,
                        &secondaryHotkeysRegistered,
                        &altHotkeysRegistered,
                        &rightShiftHotkeysRegistered,
                        &leftShiftHotkeysRegistered,
                        &secondaryAltHotkeysRegistered,
                        &secondaryRightShiftHotkeysRegistered,
                        &secondaryLeftShiftHotkeysRegistered,
                        &specialHotkeyRegistered,
                        &rcmd,
                        &ralt,
                        &rshift,
                        &rctrl,
                        &lcmd,
                        &lalt,
                        &lctrl,
                        &lshift,
                        &fn,
                        &testKeyPressed,
                        &testKeyForward,
                        &disabledAltKeys,
                        &disabledRightShiftKeys,
                        &disabledLeftShiftKeys,
                        &disabledSecondaryAltKeys,
                        &disabledSecondaryRightShiftKeys,
                        &disabledSecondaryLeftShiftKeys})
        announce(*field);
    for (auto* field :
         {&flags, &altKeyModifiers, &rightShiftKeyModifiers, &leftShiftKeyModifiers,
          &secondaryAltKeyModifiers, &secondaryRightShiftKeyModifiers, &secondaryLeftShiftKeyModifiers,
          &primaryKeyModifiers, &secondaryKeyModifiers, &specialKeyModifiers})
        announce(*field);
    announce(lastModifierFlags);
    announce(testKeyHandler);
    announce(testKeyCombo);
    announce(multiTap);
    announce(multiTapTime);
    announce(testHotkey);
    announce(specialKey);

    // Property observers: they run right after the new value is stored, before other subscribers hear of it.
    const std::pair<Observable<TriggerKeys>*, Observable<bool>*> derived[] = {
        {&altKeyModifiers, &disabledAltKeys},
        {&rightShiftKeyModifiers, &disabledRightShiftKeys},
        {&leftShiftKeyModifiers, &disabledLeftShiftKeys},
        {&secondaryAltKeyModifiers, &disabledSecondaryAltKeys},
        {&secondaryRightShiftKeyModifiers, &disabledSecondaryRightShiftKeys},
        {&secondaryLeftShiftKeyModifiers, &disabledSecondaryLeftShiftKeys},
    };
    for (const auto& [list, disabled] : derived)
        m_fieldObservers.push_back(
            list->observe([disabled = disabled](const TriggerKeys& keys) { *disabled = keys.empty(); }));
    for (auto* list : {&primaryKeyModifiers, &secondaryKeyModifiers, &specialKeyModifiers})
        m_fieldObservers.push_back(list->observe([this](const TriggerKeys&) { reinitHotkeys(); }));
    m_fieldObservers.push_back(
        specialKey.observe([this](const std::optional<KeyboardKey>&) { reinitHotkeys(); }));
    m_fieldObservers.push_back(
        testHotkey.observeWillChange([this](const GlobalHotkeyPtr& old) { m_previousTestHotkey = old; }));
    m_fieldObservers.push_back(testHotkey.observe([this](const GlobalHotkeyPtr& hotkey) {
        const GlobalHotkeyPtr old = std::exchange(m_previousTestHotkey, nullptr);
        if (!old && hotkey)
            m_services.registrar->registerHotkey(hotkey);
        else if (old && !hotkey)
            m_services.registrar->unregisterHotkey(old);
    }));

    lastModifierFlags = m_services.modifiers->currentModifierFlags();

    // The group modifier lists derive from the primary and secondary lists, which start empty: nothing to
    // derive yet.

    m_observers.push_back(debounce(m_services.modifiers->activeSpaceChanged(), spaceChangeDebounceMs,
                                   [this] { recheckAfterSpaceChange(); }));
    m_observers.push_back(KeyboardLayout::keyCodesChanged().connect([this] { keyboardLayoutChanged(); }));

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
        if (m_groups[group].registered->get())
            unregisterAll(m_hotkeys[group]);
    }
    if (specialHotkeyRegistered.get() && m_specialHotkey)
        m_services.registrar->unregisterHotkey(m_specialHotkey);
    if (testHotkey.get())
        m_services.registrar->unregisterHotkey(testHotkey.get());
}

KeysManager& KeysManager::shared() {
    static KeysManager* manager = new KeysManager(HotkeyServices::system());
    return *manager;
}

template <class T>
void KeysManager::announce(Observable<T>& field) {
    m_fieldObservers.push_back(field.observeWillChange([this](const T&) { m_objectWillChange.send(); }));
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
    const auto key = specialKey.get();
    return QStringLiteral("SPECIAL_KEY-") + (key ? key->character() : QStringLiteral("NO_KEY"));
}

std::optional<std::uint16_t> KeysManager::specialKeyCode() {
    if (!m_specialKeyCode) {
        const auto key = specialKey.get();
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
}

void KeysManager::setSpecialHotkey(GlobalHotkeyPtr hotkey) {
    const GlobalHotkeyPtr old = std::exchange(m_specialHotkey, std::move(hotkey));
    if (m_initialized && old)
        m_services.registrar->unregisterHotkey(old);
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
    lastModifierFlags = newFlags;
    rcmd = isHeldIn(TriggerKey::rcmd, newFlags);
    ralt = isHeldIn(TriggerKey::ralt, newFlags);
    rshift = isHeldIn(TriggerKey::rshift, newFlags);
    rctrl = isHeldIn(TriggerKey::rctrl, newFlags);
    lcmd = isHeldIn(TriggerKey::lcmd, newFlags);
    lalt = isHeldIn(TriggerKey::lalt, newFlags);
    lshift = isHeldIn(TriggerKey::lshift, newFlags);
    lctrl = isHeldIn(TriggerKey::lctrl, newFlags);
    fn = isHeldIn(TriggerKey::fn, newFlags);
    flags = triggerKeys(newFlags);

    // A shortcut recorder waiting for the special key's own combination must get it, not the special hotkey.
    const auto testCombo = testKeyCombo.get();
    const auto special = specialKey.get();
    if (!(testCombo && special && testCombo->key() == *special)) {
        if (allHeld(specialKeyModifiers.get()))
            registerSpecialHotkey();
        else
            unregisterSpecialHotkey();
    }
    for (std::size_t group = 0; group < listGroupCount; ++group) {
        if (allHeld(m_groups[group].modifiers->get()))
            registerGroup(static_cast<ListGroup>(group));
        else
            unregisterGroup(static_cast<ListGroup>(group));
    }

    const TriggerKeys heldKeys = flags.get();
    if (heldKeys.empty())
        return;

    const std::int64_t now = Clock::current().monotonicNanoseconds();
    auto counts = multiTap.get();
    const auto& times = multiTapTime.get();
    const auto count = counts.find(heldKeys);
    const auto time = times.find(heldKeys);
    const std::int64_t taps =
        count != counts.end() && time != times.end() && now - time->second <= multiTapWindowNanoseconds
            ? count->second + 1
            : 1;
    counts[heldKeys] = taps;
    multiTap = counts;
    multiTapPublisher.send({heldKeys, taps});
    auto newTimes = multiTapTime.get();
    newTimes[heldKeys] = now;
    multiTapTime = newTimes;

    if (onFlagsChanged)
        onFlagsChanged(newFlags);
}

void KeysManager::recheckAfterSpaceChange() {
    const ModifierFlags last = lastModifierFlags.get();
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
    if (m_hotkeys[group].empty() || fields.registered->get() || m_services.runningForPreviews)
        return;
    registerAll(HotkeyList(m_hotkeys[group]));
    *fields.registered = true;
}

void KeysManager::unregisterGroup(ListGroup group) {
    const Group& fields = m_groups[group];
    if (*fields.onUnregister)
        (*fields.onUnregister)();
    if (m_hotkeys[group].empty() || !fields.registered->get())
        return;
    unregisterAll(HotkeyList(m_hotkeys[group]));
    *fields.registered = false;
}

void KeysManager::registerSpecialHotkey() {
    if (onRegisterSpecialHotkey)
        onRegisterSpecialHotkey();
    if (!m_specialHotkey || specialHotkeyRegistered.get() || m_services.runningForPreviews)
        return;
    m_services.registrar->registerHotkey(GlobalHotkeyPtr(m_specialHotkey));
    specialHotkeyRegistered = true;
}

void KeysManager::unregisterSpecialHotkey() {
    if (onUnregisterSpecialHotkey)
        onUnregisterSpecialHotkey();
    if (!m_specialHotkey || !specialHotkeyRegistered.get())
        return;
    m_services.registrar->unregisterHotkey(GlobalHotkeyPtr(m_specialHotkey));
    specialHotkeyRegistered = false;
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
