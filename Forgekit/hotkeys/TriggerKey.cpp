/*
 * Describes each modifier trigger key through a table indexed by its raw value, which the per-key
 * accessors read and the list helpers map over or OR together into flags, symbols and names. The
 * raw order puts the four left keys first, then their right twins in reverse, then the four
 * side-independent keys and fn, and the side tests and the left-to-right mirroring rely on that
 * order. settingKey edits key lists so that one side excludes the other, triggerKeys turns
 * modifier flags back into held side keys, and isPressed and allPressed ask a KeysManager for live
 * state.
 */
#include "Forgekit/hotkeys/TriggerKey.h"

#include "Forgekit/hotkeys/KeysManager.h"

#include <algorithm>
#include <array>
#include <set>

namespace forgekit {

namespace {

// One row per key: its device flag, its side-independent family flag, its event modifier and the
// texts shown for it.
struct TriggerKeyInfo {
    ModifierFlags modifierFlag;
    ModifierFlags sideIndependentModifierFlag;
    EventModifiers eventModifier;
    const char* baseSymbol;
    const char* readableName;
    const char* sideIndependentName;
    const char* shortName;
};

using namespace ModifierFlag;

// Indexed by raw value.
constexpr std::array<TriggerKeyInfo, 13> infos{{
    {leftShift, shift, EventModifier::shift, "\u21E7", "Left Shift", "Shift", "lshift"},
    {leftControl, control, EventModifier::control, "^", "Left Control", "Control", "lctrl"},
    {leftOption, option, EventModifier::option, "\u2325", "Left Option", "Option", "lalt"},
    {leftCommand, command, EventModifier::command, "\u2318", "Left Command", "Command", "lcmd"},
    {rightCommand, command, EventModifier::command, "\u2318", "Right Command", "Command", "rcmd"},
    {rightOption, option, EventModifier::option, "\u2325", "Right Option", "Option", "ralt"},
    {rightControl, control, EventModifier::control, "^", "Right Control", "Control", "rctrl"},
    {rightShift, shift, EventModifier::shift, "\u21E7", "Right Shift", "Shift", "rshift"},
    {command, command, EventModifier::command, "\u2318", "Command", "Command", "cmd"},
    {option, option, EventModifier::option, "\u2325", "Option", "Option", "alt"},
    {control, control, EventModifier::control, "^", "Control", "Control", "ctrl"},
    {shift, shift, EventModifier::shift, "\u21E7", "Shift", "Shift", "shift"},
    {function, function, EventModifier::function, "fn", "Fn", "Fn", "fn"},
}};

// The raw value is used directly as the row index, from 0 for lshift through 12 for fn.
const TriggerKeyInfo& info(TriggerKey key) {
    return infos[static_cast<std::size_t>(key.rawValue())];
}

// True for lshift, lctrl, lalt and lcmd, the first four raw values.
bool isLeftKey(TriggerKey key) {
    return key.rawValue() <= TriggerKey::lcmd;
}

// True for the four right keys, from rcmd to rshift. The side-independent keys and fn count as
// neither left nor right.
bool isRightKey(TriggerKey key) {
    return key.rawValue() >= TriggerKey::rcmd && key.rawValue() <= TriggerKey::rshift;
}

// Builds the list in the keys' order, one entry per key, with duplicates kept.
template <class List, class F>
List mapped(const TriggerKeys& keys, F transform) {
    List result;
    for (const auto key : keys)
        result.push_back(transform(key));
    return result;
}

// ORs each key's flag into zero, so an empty list yields 0 and repeated keys change nothing.
template <class Flags, class F>
Flags combined(const TriggerKeys& keys, F flagOf) {
    Flags flags = 0;
    for (const auto key : keys)
        flags |= flagOf(key);
    return flags;
}

// The keys that adding `key` drops, in the order they are dropped.
std::vector<TriggerKey> excludedBy(TriggerKey key) {
    // Gives the other side of a side key, or both sides of a side-independent key, and fn excludes
    // nothing. For example, adding cmd to [lcmd, alt] drops lcmd.
    switch (key.value()) {
    case TriggerKey::lshift:
        return {TriggerKey::rshift};
    case TriggerKey::rshift:
        return {TriggerKey::lshift};
    case TriggerKey::lctrl:
        return {TriggerKey::rctrl};
    case TriggerKey::rctrl:
        return {TriggerKey::lctrl};
    case TriggerKey::lalt:
        return {TriggerKey::ralt};
    case TriggerKey::ralt:
        return {TriggerKey::lalt};
    case TriggerKey::lcmd:
        return {TriggerKey::rcmd};
    case TriggerKey::rcmd:
        return {TriggerKey::lcmd};
    case TriggerKey::cmd:
        return {TriggerKey::lcmd, TriggerKey::rcmd};
    case TriggerKey::alt:
        return {TriggerKey::lalt, TriggerKey::ralt};
    case TriggerKey::ctrl:
        return {TriggerKey::lctrl, TriggerKey::rctrl};
    case TriggerKey::shift:
        return {TriggerKey::lshift, TriggerKey::rshift};
    case TriggerKey::fn:
        return {};
    }
    // Reached only for a value outside the listed cases.
    return {};
}

// Drops every copy of key. If what remains is empty or holds only lshift and rshift, the whole
// list is emptied, so removing lcmd from [lshift, lcmd] gives [].
TriggerKeys removing(const TriggerKeys& keys, TriggerKey key) {
    TriggerKeys remaining;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(remaining),
                 [key](TriggerKey candidate) { return candidate != key; });
    // A lone side Shift key is no combination worth keeping.
    if (withoutSideShiftKeys(remaining).empty())
        return {};
    return remaining;
}

} // namespace

// Accepts only raw values from lshift to fn, and anything else gives no key.
std::optional<TriggerKey> TriggerKey::fromRawValue(int rawValue) {
    if (rawValue < lshift || rawValue > fn)
        return std::nullopt;
    return TriggerKey(static_cast<Value>(rawValue));
}

const std::vector<TriggerKey>& TriggerKey::allCases() {
    // Built once, in raw order, on the first call.
    static const std::vector<TriggerKey> cases = [] {
        std::vector<TriggerKey> all;
        for (int raw = lshift; raw <= fn; ++raw)
            all.push_back(static_cast<Value>(raw));
        return all;
    }();
    return cases;
}

ModifierFlags TriggerKey::modifierFlag() const {
    return info(*this).modifierFlag;
}

ModifierFlags TriggerKey::sideIndependentModifierFlag() const {
    return info(*this).sideIndependentModifierFlag;
}

EventModifiers TriggerKey::eventModifier() const {
    return info(*this).eventModifier;
}

// Side keys get a combining left or right arrow above the base symbol, while side-independent keys
// and fn keep the plain symbol.
QString TriggerKey::symbol() const {
    QString text = sideIndependentSymbol();
    if (isLeftKey(*this))
        text += QChar(0x20D6);
    else if (isRightKey(*this))
        text += QChar(0x20D7);
    return text;
}

QString TriggerKey::sideIndependentSymbol() const {
    return QString::fromUtf8(info(*this).baseSymbol);
}

QString TriggerKey::readableName() const {
    return QString::fromUtf8(info(*this).readableName);
}

QString TriggerKey::sideIndependentName() const {
    return QString::fromUtf8(info(*this).sideIndependentName);
}

QString TriggerKey::shortName() const {
    return QString::fromUtf8(info(*this).shortName);
}

bool TriggerKey::isPressed() const {
    return isPressed(KeysManager::shared());
}

// A side-independent key counts as pressed when either side is. Fn and each side key map to the
// manager's own accessor.
bool TriggerKey::isPressed(const KeysManager& manager) const {
    switch (m_value) {
    case lshift:
        return manager.lshift();
    case lctrl:
        return manager.lctrl();
    case lalt:
        return manager.lalt();
    case lcmd:
        return manager.lcmd();
    case rcmd:
        return manager.rcmd();
    case ralt:
        return manager.ralt();
    case rctrl:
        return manager.rctrl();
    case rshift:
        return manager.rshift();
    case cmd:
        return manager.rcmd() || manager.lcmd();
    case alt:
        return manager.ralt() || manager.lalt();
    case ctrl:
        return manager.rctrl() || manager.lctrl();
    case shift:
        return manager.rshift() || manager.lshift();
    case fn:
        return manager.fn();
    }
    return false;
}

std::vector<ModifierFlags> modifierFlagList(const TriggerKeys& keys) {
    return mapped<std::vector<ModifierFlags>>(keys, [](TriggerKey key) { return key.modifierFlag(); });
}

std::vector<ModifierFlags> sideIndependentModifierFlagList(const TriggerKeys& keys) {
    return mapped<std::vector<ModifierFlags>>(
        keys, [](TriggerKey key) { return key.sideIndependentModifierFlag(); });
}

QStringList symbols(const TriggerKeys& keys) {
    return mapped<QStringList>(keys, [](TriggerKey key) { return key.symbol(); });
}

QStringList sideIndependentSymbols(const TriggerKeys& keys) {
    return mapped<QStringList>(keys, [](TriggerKey key) { return key.sideIndependentSymbol(); });
}

QStringList readableNames(const TriggerKeys& keys) {
    return mapped<QStringList>(keys, [](TriggerKey key) { return key.readableName(); });
}

QStringList shortNames(const TriggerKeys& keys) {
    return mapped<QStringList>(keys, [](TriggerKey key) { return key.shortName(); });
}

ModifierFlags modifierFlags(const TriggerKeys& keys) {
    return combined<ModifierFlags>(keys, [](TriggerKey key) { return key.modifierFlag(); });
}

// Collapses sides, so [lcmd, rcmd] gives the single command flag.
ModifierFlags sideIndependentModifierFlags(const TriggerKeys& keys) {
    return combined<ModifierFlags>(keys, [](TriggerKey key) { return key.sideIndependentModifierFlag(); });
}

EventModifiers eventModifiers(const TriggerKeys& keys) {
    return combined<EventModifiers>(keys, [](TriggerKey key) { return key.eventModifier(); });
}

QString symbolString(const TriggerKeys& keys) {
    return symbols(keys).join(QString());
}

QString sideIndependentSymbolString(const TriggerKeys& keys) {
    return sideIndependentSymbols(keys).join(QString());
}

QString readableString(const TriggerKeys& keys) {
    return readableNames(keys).join(QStringLiteral(" + "));
}

QString shortString(const TriggerKeys& keys) {
    return shortNames(keys).join(QStringLiteral("+"));
}

// Compares the keys as sets, so order and duplicates are ignored.
bool sameKeys(const TriggerKeys& keys, const TriggerKeys& other) {
    return std::set<TriggerKey>(keys.begin(), keys.end()) == std::set<TriggerKey>(other.begin(), other.end());
}

// Removes only the side Shift keys, and the side-independent shift stays.
TriggerKeys withoutSideShiftKeys(const TriggerKeys& keys) {
    TriggerKeys result;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(result),
                 [](TriggerKey key) { return key != TriggerKey::lshift && key != TriggerKey::rshift; });
    return result;
}

bool containsTriggerKey(const TriggerKeys& keys, TriggerKey key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// With no on given, this toggles: the key is added when absent and removed when present. Adding
// appends it at most once, then strips the keys it excludes through removing. Setting ralt on
// [lalt, lcmd] gives [lcmd, ralt]. Because of removing's lone-side-Shift rule, setting lshift on
// [] leaves only a side Shift after rshift is removed, so the result is [].
TriggerKeys settingKey(const TriggerKeys& keys, TriggerKey key, std::optional<bool> on) {
    const bool add = on.value_or(!containsTriggerKey(keys, key));
    if (!add)
        return removing(keys, key);
    TriggerKeys result = keys;
    if (!containsTriggerKey(result, key))
        result.push_back(key);
    for (const auto excluded : excludedBy(key))
        result = removing(result, excluded);
    return result;
}

// Fn and the right keys need their own device bit. A left key also counts as held when its family
// bit is set with no right-side bit, so a bare option flag reads as lalt. With both option and the
// right-option bit set, ralt is held and lalt is not. Side-independent keys always give false
// here.
bool isHeldIn(TriggerKey key, ModifierFlags flags) {
    const ModifierFlags device = key.modifierFlag();
    if (key == TriggerKey::fn || isRightKey(key))
        return (flags & device) != 0;
    if (!isLeftKey(key))
        return false;
    // Mirrors a left key onto its right twin: rshift minus the raw value maps lshift to rshift,
    // lctrl to rctrl, lalt to ralt and lcmd to rcmd.
    const ModifierFlags right =
        TriggerKey(static_cast<TriggerKey::Value>(TriggerKey::rshift - key.rawValue())).modifierFlag();
    return (flags & device) != 0 ||
           ((flags & key.sideIndependentModifierFlag()) != 0 && (flags & right) == 0);
}

// Walks only the eight side keys in raw order, then fn, so the result never holds cmd, alt, ctrl
// or shift. For example, the option flag alone gives [lalt].
TriggerKeys triggerKeys(ModifierFlags flags) {
    TriggerKeys held;
    for (int raw = TriggerKey::lshift; raw <= TriggerKey::rshift; ++raw) {
        if (isHeldIn(static_cast<TriggerKey::Value>(raw), flags))
            held.push_back(static_cast<TriggerKey::Value>(raw));
    }
    if (isHeldIn(TriggerKey::fn, flags))
        held.push_back(TriggerKey::fn);
    return held;
}

bool allPressed(const TriggerKeys& keys) {
    return allPressed(keys, KeysManager::shared());
}

// Returns false unless the key count equals the size of manager.flags(), so a longer or shorter
// list fails even when every key in it is pressed. Past that check, each key must be pressed.
bool allPressed(const TriggerKeys& keys, const KeysManager& manager) {
    if (keys.size() != manager.flags().size())
        return false;
    return std::all_of(keys.begin(), keys.end(), [&](TriggerKey key) { return key.isPressed(manager); });
}

} // namespace forgekit
