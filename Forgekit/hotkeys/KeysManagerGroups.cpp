// The hotkey groups of KeysManager: deriving, building, rebuilding and dispatching them, and the rebuild
// after a keyboard layout change.

#include "Forgekit/hotkeys/KeysManager.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Cache.h"
#include "Forgekit/hotkeys/KeySets.h"
#include "Forgekit/hotkeys/KeyboardLayout.h"

#include <algorithm>

namespace forgekit {

namespace {

TriggerKeys appended(const TriggerKeys& keys, TriggerKey key) {
    TriggerKeys result = keys;
    result.push_back(key);
    return result;
}

QString hexFlags(ModifierFlags flags) {
    return QStringLiteral("0x") + QString::number(flags, 16);
}

} // namespace

void KeysManager::computeGroupModifiers() {
    const TriggerKeys primary = m_primaryKeyModifiers;
    const ModifierFlags primaryFamilies = sideIndependentModifierFlags(primary);
    const bool primaryHasOption = primaryFamilies & ModifierFlag::option;
    const bool primaryHasShift = primaryFamilies & ModifierFlag::shift;
    setAltKeyModifiers(primary.empty() || primaryHasOption ? TriggerKeys()
                                                           : appended(primary, TriggerKey::alt));
    setRightShiftKeyModifiers(primary.empty() || primaryHasShift ? TriggerKeys()
                                                                 : appended(primary, TriggerKey::rshift));
    setLeftShiftKeyModifiers(primary.empty() || primaryHasShift ? TriggerKeys()
                                                                : appended(primary, TriggerKey::lshift));

    const TriggerKeys secondary = m_secondaryKeyModifiers;
    const ModifierFlags secondaryFamilies = sideIndependentModifierFlags(secondary);
    const bool secondaryHasOption = secondaryFamilies & ModifierFlag::option;
    const bool secondaryHasShift = secondaryFamilies & ModifierFlag::shift;
    setSecondaryAltKeyModifiers(
        secondary.empty() || secondaryHasOption ? TriggerKeys() : appended(secondary, TriggerKey::ralt));
    setSecondaryRightShiftKeyModifiers(
        secondary.empty() || secondaryHasShift ? TriggerKeys() : appended(secondary, TriggerKey::rshift));
    setSecondaryLeftShiftKeyModifiers(
        secondary.empty() || secondaryHasShift ? TriggerKeys() : appended(secondary, TriggerKey::lshift));
}

void KeysManager::initHotkeys() {
    computeGroupModifiers();
    initSpecialHotkey();
    initPrimaryHotkeys();
    initSecondaryHotkeys();
    initAltHotkeys();
    initRightShiftHotkeys();
    initLeftShiftHotkeys();
    initSecondaryAltHotkeys();
    initSecondaryRightShiftHotkeys();
    initSecondaryLeftShiftHotkeys();
}

void KeysManager::initSpecialHotkey() {
    const auto key = m_specialKey;
    const TriggerKeys modifiers = m_specialKeyModifiers;
    if (key && !modifiers.empty()) {
        if (const auto combination = KeyCombination::make(*key, sideIndependentModifierFlags(modifiers))) {
            setSpecialHotkey(std::make_shared<GlobalHotkey>(
                specialKeyIdentifier(), *combination,
                [this](GlobalHotkey& hotkey) { handleSpecialHotkey(hotkey); }));
            return;
        }
    }
    setSpecialHotkey(nullptr);
}

void KeysManager::initPrimaryHotkeys() {
    initGroupHotkeys(primaryGroup);
}

void KeysManager::initSecondaryHotkeys() {
    initGroupHotkeys(secondaryGroup);
}

void KeysManager::initAltHotkeys() {
    initGroupHotkeys(altGroup);
}

void KeysManager::initRightShiftHotkeys() {
    initGroupHotkeys(rightShiftGroup);
}

void KeysManager::initLeftShiftHotkeys() {
    initGroupHotkeys(leftShiftGroup);
}

void KeysManager::initSecondaryAltHotkeys() {
    initGroupHotkeys(secondaryAltGroup);
}

void KeysManager::initSecondaryRightShiftHotkeys() {
    initGroupHotkeys(secondaryRightShiftGroup);
}

void KeysManager::initSecondaryLeftShiftHotkeys() {
    initGroupHotkeys(secondaryLeftShiftGroup);
}

void KeysManager::initGroupHotkeys(ListGroup group) {
    const Group& fields = m_groups[group];
    const TriggerKeys& base = this->*fields.base;
    const ModifierFlags baseFamilies = sideIndependentModifierFlags(base);
    const bool excludedByBase =
        (fields.derivation == Derivation::alt && (baseFamilies & ModifierFlag::option)) ||
        (fields.derivation == Derivation::shift && (baseFamilies & ModifierFlag::shift));
    const ModifierFlags groupFlags = sideIndependentModifierFlags(this->*fields.modifiers);
    if (fields.keys->empty() || base.empty() || excludedByBase || groupFlags == 0) {
        setGroupHotkeys(group, {});
        return;
    }
    const auto handler = fields.handler;
    setGroupHotkeys(group, buildHotkeys(*fields.keys, groupFlags, QString::fromUtf8(fields.prefix), false,
                                        std::nullopt,
                                        [this, handler](GlobalHotkey& hotkey) { (this->*handler)(hotkey); }));
}

HotkeyList KeysManager::buildHotkeys(const std::vector<KeyboardKey>& keys, ModifierFlags modifierFlags,
                                     const QString& prefix, bool detectKeyHold,
                                     const std::optional<std::set<KeyboardKey>>& excludedKeys,
                                     const GlobalHotkey::Handler& handler) {
    HotkeyList hotkeys;
    if (keys.empty())
        return hotkeys;
    std::set<KeyboardKey> seen;
    for (const auto key : keys) {
        if (!seen.insert(key).second || (excludedKeys && excludedKeys->count(key)))
            continue;
        const auto combination = KeyCombination::make(key, modifierFlags);
        if (!combination) {
            AppLogger::fault(QStringLiteral("No key combination can be made for"),
                             key.displayCharacter() + QStringLiteral(" with modifier flags ") +
                                 hexFlags(modifierFlags));
            continue;
        }
        hotkeys.push_back(std::make_shared<GlobalHotkey>(prefix + key.displayCharacter(), *combination,
                                                         handler, detectKeyHold));
    }
    return hotkeys;
}

void KeysManager::reinitHotkeys() {
    if (!m_initialized)
        return;
    unregisterPrimaryHotkeys();
    unregisterSecondaryHotkeys();
    unregisterAltHotkeys();
    unregisterRightShiftHotkeys();
    unregisterLeftShiftHotkeys();
    unregisterSecondaryAltHotkeys();
    unregisterSecondaryRightShiftHotkeys();
    unregisterSecondaryLeftShiftHotkeys();
    unregisterSpecialHotkey();
    computeGroupModifiers();
    setSpecialKeyIdentifier(computeSpecialKeyIdentifier());
    initHotkeys();
}

bool KeysManager::allHeld(const TriggerKeys& modifiers) const {
    return std::all_of(modifiers.begin(), modifiers.end(),
                       [this](TriggerKey key) { return key.isPressed(*this); });
}

bool KeysManager::passOnUnlessHeld(const TriggerKeys& modifiers, GlobalHotkey& hotkey) {
    if (!allHeld(modifiers)) {
        hotkey.setForwardNextEvent(true);
        return true;
    }
    // Decided: the key event is swallowed, and the keyboard need not wait for the callbacks.
    hotkey.settleEvent();
    return false;
}

bool KeysManager::testKeyComboPressedShouldStopWithHotkey(GlobalHotkey& hotkey) {
    const auto combination = m_testKeyCombo;
    if (!combination || *combination != hotkey.keyCombo())
        return false;
    setTestKeyPressed(true);
    if (const auto handler = m_testKeyHandler) {
        handler();
        setTestKeyHandler(TestKeyHandler());
    }
    return !m_testKeyForward;
}

void KeysManager::handleGroupHotkey(ListGroup group, GlobalHotkey& hotkey) {
    const Group& fields = m_groups[group];
    if (passOnUnlessHeld(this->*fields.modifiers, hotkey))
        return;
    if (testKeyComboPressedShouldStopWithHotkey(hotkey))
        return;
    if (*fields.onKey)
        (*fields.onKey)(hotkey.keyCombo().key());
}

void KeysManager::handleSpecialHotkey(GlobalHotkey& hotkey) {
    if (passOnUnlessHeld(m_specialKeyModifiers, hotkey))
        return;
    if (testKeyComboPressedShouldStopWithHotkey(hotkey))
        return;
    if (onSpecialHotkey)
        onSpecialHotkey();
}

void KeysManager::handlePrimaryHotkey(GlobalHotkey& hotkey) {
    handleGroupHotkey(primaryGroup, hotkey);
}

void KeysManager::handleSecondaryHotkey(GlobalHotkey& hotkey) {
    handleGroupHotkey(secondaryGroup, hotkey);
}

void KeysManager::handleAltHotkey(GlobalHotkey& hotkey) {
    handleGroupHotkey(altGroup, hotkey);
}

void KeysManager::handleRightShiftHotkey(GlobalHotkey& hotkey) {
    handleGroupHotkey(rightShiftGroup, hotkey);
}

void KeysManager::handleLeftShiftHotkey(GlobalHotkey& hotkey) {
    handleGroupHotkey(leftShiftGroup, hotkey);
}

void KeysManager::handleSecondaryAltHotkey(GlobalHotkey& hotkey) {
    handleGroupHotkey(secondaryAltGroup, hotkey);
}

void KeysManager::handleSecondaryRightShiftHotkey(GlobalHotkey& hotkey) {
    handleGroupHotkey(secondaryRightShiftGroup, hotkey);
}

void KeysManager::handleSecondaryLeftShiftHotkey(GlobalHotkey& hotkey) {
    handleGroupHotkey(secondaryLeftShiftGroup, hotkey);
}

void KeysManager::keyboardLayoutChanged() {
    rebuildKeyCodeSets();

    if (keepSpecialKeyPosition) {
        if (const auto code = specialKeyCode()) {
            auto key = KeyboardLayout::current().key(*code);
            setSpecialKey(key ? key : KeyboardKey::fromStandardKeyCode(*code));
            reinitHotkeys();
        }
    }

    if (!KeyboardKey::keysForKeyCodes(allKeyCodes()).empty())
        sharedMemoizationCache().clear();

    rebuildCharacterTables();

    reinitHotkeys();
}

} // namespace forgekit
