// The hotkey groups of KeysManager: deriving, building, rebuilding and dispatching them, and the rebuild
// after a keyboard layout change.

#include "Forgekit/hotkeys/KeysManager.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Cache.h"
#include "Forgekit/hotkeys/KeySets.h"
#include "Forgekit/hotkeys/KeyboardLayout.h"

#include <algorithm>
#include <array>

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

/// What a group derives from: its base group, and the modifier added to the base's (none for the three
/// groups that are set directly). A derived list stays empty while its base list is empty or already holds
/// the added modifier's family.
struct GroupDescription {
    HotkeyGroup base;
    std::optional<TriggerKey> added;
    /// The beginning of the identifiers of the group's hotkeys.
    const char* prefix;
};

const GroupDescription& describe(HotkeyGroup group) {
    static const std::array<GroupDescription, hotkeyGroupCount> table{{
        {HotkeyGroup::primary, std::nullopt, ""},
        {HotkeyGroup::secondary, std::nullopt, "secondary-"},
        {HotkeyGroup::primary, TriggerKey::alt, "alt-"},
        {HotkeyGroup::primary, TriggerKey::rshift, "rshift-"},
        {HotkeyGroup::primary, TriggerKey::lshift, "lshift-"},
        {HotkeyGroup::secondary, TriggerKey::ralt, "secondary-alt-"},
        {HotkeyGroup::secondary, TriggerKey::rshift, "secondary-rshift-"},
        {HotkeyGroup::secondary, TriggerKey::lshift, "secondary-lshift-"},
        {HotkeyGroup::special, std::nullopt, ""},
    }};
    return table[static_cast<std::size_t>(group)];
}

/// Whether `base` keeps the group from deriving: empty, or already holding the added modifier's family.
bool excludedByBase(const GroupDescription& description, const TriggerKeys& base) {
    if (base.empty())
        return true;
    if (!description.added)
        return false;
    return (sideIndependentModifierFlags(base) & description.added->sideIndependentModifierFlag()) != 0;
}

} // namespace

void KeysManager::computeGroupModifiers() {
    for (const HotkeyGroup group : listHotkeyGroups) {
        const GroupDescription& description = describe(group);
        if (!description.added)
            continue;
        const TriggerKeys base = keyModifiers(description.base);
        setKeyModifiers(group, excludedByBase(description, base) ? TriggerKeys()
                                                                 : appended(base, *description.added));
    }
}

void KeysManager::initHotkeys() {
    computeGroupModifiers();
    initHotkeys(HotkeyGroup::special);
    for (const HotkeyGroup group : listHotkeyGroups)
        initHotkeys(group);
}

void KeysManager::initHotkeys(HotkeyGroup group) {
    if (group == HotkeyGroup::special)
        initSpecialGroup();
    else
        initListGroup(group);
}

void KeysManager::initSpecialGroup() {
    const auto key = m_specialKey;
    const TriggerKeys modifiers = keyModifiers(HotkeyGroup::special);
    if (key && !modifiers.empty()) {
        if (const auto combination = KeyCombination::make(*key, sideIndependentModifierFlags(modifiers))) {
            setSpecialHotkey(std::make_shared<GlobalHotkey>(
                specialKeyIdentifier(), *combination,
                [this](GlobalHotkey& hotkey) { handleHotkey(HotkeyGroup::special, hotkey); }));
            return;
        }
    }
    setSpecialHotkey(nullptr);
}

void KeysManager::initListGroup(HotkeyGroup group) {
    const GroupDescription& description = describe(group);
    const TriggerKeys& base = keyModifiers(description.base);
    const ModifierFlags groupFlags = sideIndependentModifierFlags(keyModifiers(group));
    const std::vector<KeyboardKey>& groupKeys = state(group).keys;
    if (groupKeys.empty() || excludedByBase(description, base) || groupFlags == 0) {
        setHotkeys(group, {});
        return;
    }
    setHotkeys(group,
               buildHotkeys(groupKeys, groupFlags, QString::fromUtf8(description.prefix), false, std::nullopt,
                            [this, group](GlobalHotkey& hotkey) { handleHotkey(group, hotkey); }));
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
    for (const HotkeyGroup group : listHotkeyGroups)
        unregisterHotkeys(group);
    unregisterHotkeys(HotkeyGroup::special);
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

void KeysManager::handleHotkey(HotkeyGroup group, GlobalHotkey& hotkey) {
    if (passOnUnlessHeld(keyModifiers(group), hotkey))
        return;
    if (testKeyComboPressedShouldStopWithHotkey(hotkey))
        return;
    if (group == HotkeyGroup::special) {
        if (onSpecialHotkey)
            onSpecialHotkey();
    } else if (const auto& onKey = state(group).callbacks.onKey) {
        onKey(hotkey.keyCombo().key());
    }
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

    // Emptied when some key has a code in `allKeyCodes`, which is always so once the sets follow the layout:
    // they hold the function keys, which no layout moves. Asking would build the sets, and compile the
    // layout, long before any key is looked up.
    sharedMemoizationCache().clear();

    rebuildCharacterTables();

    reinitHotkeys();
}

} // namespace forgekit
