#pragma once

#include "Forgekit/Util/InputEvent.h"
#include "Forgekit/Util/TypedKey.h"

#include <QString>
#include <QStringList>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace forgekit {

class KeysManager;

/// The modifier families a view's key handler can ask for, one bit each.
using EventModifiers = std::uint8_t;

namespace EventModifier {
inline constexpr EventModifiers capsLock = 1 << 0;
inline constexpr EventModifiers shift = 1 << 1;
inline constexpr EventModifiers control = 1 << 2;
inline constexpr EventModifiers option = 1 << 3;
inline constexpr EventModifiers command = 1 << 4;
inline constexpr EventModifiers numericPad = 1 << 5;
inline constexpr EventModifiers function = 1 << 6;
} // namespace EventModifier

/// One of the thirteen modifier keys that the hotkey manager watches: eight side-specific keys, the four
/// side-independent families and Fn. Ordered, compared and hashed by raw value (0 to 12, in case order).
class TriggerKey {
public:
    enum Value : int { lshift, lctrl, lalt, lcmd, rcmd, ralt, rctrl, rshift, cmd, alt, ctrl, shift, fn };

    constexpr TriggerKey(Value value)
        : m_value(value) {}

    /// The key with this raw value; none outside 0 to 12.
    static std::optional<TriggerKey> fromRawValue(int rawValue);
    /// Every key, in case order.
    static const std::vector<TriggerKey>& allCases();

    constexpr Value value() const { return m_value; }
    constexpr int rawValue() const { return m_value; }
    constexpr int id() const { return m_value; }

    /// The device bit of a side key, the family bit of a side-independent key or Fn.
    ModifierFlags modifierFlag() const;
    /// The family bit, whatever the side.
    ModifierFlags sideIndependentModifierFlag() const;
    EventModifiers eventModifier() const;
    QString symbol() const;
    QString sideIndependentSymbol() const;
    QString readableName() const;
    QString sideIndependentName() const;
    QString shortName() const;

    /// Whether the key is held now, as the shared hotkey manager last recorded it.
    bool isPressed() const;
    /// Whether the key is held now, as `manager` last recorded it. A family key is held when either side is.
    bool isPressed(const KeysManager& manager) const;

    constexpr auto operator<=>(const TriggerKey&) const = default;

private:
    Value m_value;
};

using TriggerKeys = std::vector<TriggerKey>;

std::vector<ModifierFlags> modifierFlagList(const TriggerKeys& keys);
std::vector<ModifierFlags> sideIndependentModifierFlagList(const TriggerKeys& keys);
QStringList symbols(const TriggerKeys& keys);
QStringList sideIndependentSymbols(const TriggerKeys& keys);
QStringList readableNames(const TriggerKeys& keys);
QStringList shortNames(const TriggerKeys& keys);

/// The union of the keys' modifier flags.
ModifierFlags modifierFlags(const TriggerKeys& keys);
ModifierFlags sideIndependentModifierFlags(const TriggerKeys& keys);
EventModifiers eventModifiers(const TriggerKeys& keys);

QString symbolString(const TriggerKeys& keys);
QString sideIndependentSymbolString(const TriggerKeys& keys);
/// The readable names joined with " + ".
QString readableString(const TriggerKeys& keys);
/// The short names joined with "+".
QString shortString(const TriggerKeys& keys);

/// Whether both lists hold the same keys, whatever their order and repetitions.
bool sameKeys(const TriggerKeys& keys, const TriggerKeys& other);
/// The list without `lshift` and `rshift` (`shift` stays).
TriggerKeys withoutSideShiftKeys(const TriggerKeys& keys);
bool containsTriggerKey(const TriggerKeys& keys, TriggerKey key);

/// The list with `key` added (`on` true), removed (false) or toggled (none), keeping one side per modifier:
/// adding a side key drops the other side, adding a family key drops both sides. Every removal, also the
/// implied ones, empties a list that would be left holding nothing but side Shift keys.
TriggerKeys settingKey(const TriggerKeys& keys, TriggerKey key, std::optional<bool> on = std::nullopt);

/// The thirteen modifier bits that the hotkey manager tracks: the eight side bits, the four family bits and
/// Fn.
inline constexpr ModifierFlags trackedModifierFlags = 0x9E207F;

/// Whether the side key (or Fn) is held in `flags`. A right key is held when its device bit is set; a left
/// key when its device bit is set, or its family bit without the right key's device bit.
bool isHeldIn(TriggerKey key, ModifierFlags flags);
/// The side keys held in `flags` in raw-value order, then Fn: never a family key, never a key twice.
TriggerKeys triggerKeys(ModifierFlags flags);

/// Whether `keys` are exactly the keys held on the shared hotkey manager: as many as it holds, each pressed.
bool allPressed(const TriggerKeys& keys);
bool allPressed(const TriggerKeys& keys, const KeysManager& manager);

/// A trigger key is stored as its raw value.
template <>
struct SettingsCodec<TriggerKey> {
    static QJsonValue encode(TriggerKey key) { return key.rawValue(); }
    static std::optional<TriggerKey> decode(const QJsonValue& stored, bool& partial) {
        const auto raw = SettingsCodec<int>::decode(stored, partial);
        return raw ? TriggerKey::fromRawValue(*raw) : std::nullopt;
    }
};

} // namespace forgekit

template <>
struct std::hash<forgekit::TriggerKey> {
    std::size_t operator()(forgekit::TriggerKey key) const noexcept {
        return std::hash<int>()(key.rawValue());
    }
};
