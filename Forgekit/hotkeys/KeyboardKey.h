#pragma once

#include "Forgekit/Util/Cache.h"
#include "Forgekit/Util/KeyPath.h"
#include "Forgekit/Util/TypedKey.h"

#include <QString>
#include <QStringList>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace forgekit {

/// A physical key, named as on a US keyboard (ANSI, ISO and JIS keys included). Each has a raw value (its
/// name) and a standard key code, one of the library's fixed key codes (A is 0, Return 36, Space 49, Escape
/// 53, F1 122), the same on every layout, which the library uses as its key code everywhere; the keyboard
/// layout finds the server's keycode through the key's XKB name. The JIS At-sign, Caret and Colon keys share
/// the codes of Left Bracket, Equal and Quote.
class KeyboardKey {
public:
    // clang-format off
    enum Value : std::uint8_t {
        a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
        zero, one, two, three, four, five, six, seven, eight, nine,
        equal, minus, rightBracket, leftBracket, quote, semicolon, backslash, comma, slash, period, grave, section,
        keypadDecimal, keypadMultiply, keypadPlus, keypadClear, keypadDivide, keypadEnter, keypadMinus,
        keypadEquals, keypad0, keypad1, keypad2, keypad3, keypad4, keypad5, keypad6, keypad7, keypad8, keypad9,
        returnKey, tab, space, deleteKey, escape,
        f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20,
        help, home, pageUp, forwardDelete, end, pageDown, leftArrow, rightArrow, downArrow, upArrow,
        yen, underscore, keypadComma, eisu, kana, atSign, caret, colon,
    };
    // clang-format on

    constexpr KeyboardKey(Value value)
        : m_value(value) {}

    /// Every key, in case order.
    static const std::vector<KeyboardKey>& allCases();
    static std::optional<KeyboardKey> fromRawValue(const QString& rawValue);
    /// The key with this standard key code; where keys share a code, the ANSI one.
    static std::optional<KeyboardKey> fromStandardKeyCode(std::uint16_t keyCode);

    constexpr Value value() const { return m_value; }
    QString rawValue() const;
    std::uint16_t standardKeyCode() const;
    /// The key's name in XKB keymaps ("AC01" for A), which keyboard back ends map to their key codes.
    const char* xkbKeyName() const;
    /// Whether the key is named by the character it types on a US layout (letters, digits, punctuation):
    /// such keys are found on other layouts by that character, not by position.
    bool isCharacterKey() const;
    bool isKeypadKey() const;

    /// What the key types on the current keyboard layout, upper-cased: Return and Space give "⏎" and "⎵";
    /// a key that types nothing gives its raw value upper-cased, and the digit words become digits.
    QString character() const;
    /// The US character of the key, whatever the layout ("⏎" for Return, "⎵" for Space, "§" for Section);
    /// other keys give their raw value upper-cased.
    QString displayCharacter() const;
    QString lowercasedDisplayCharacter() const;
    /// `character`, memoised in the shared memo cache, upper-cased and lower-cased.
    QString upperCharacter() const;
    QString lowerCharacter() const;
    /// The key code of the key on the current layout, else its standard key code.
    std::uint16_t keyCode() const;
    /// The key that types this key's character on the current layout, else the one for its display
    /// character, else Section.
    KeyboardKey remappedToLayout() const;

    /// The key path of `character`, the key under which memoised characters are kept.
    static const KeyPath<KeyboardKey, QString>& keyCharacterKeyPathGetter();
    /// The text that `keyPath` reads from `key`, memoised in `cache` (computed directly without one).
    static QString memoizedKeyString(MemoizationCache* cache, const KeyPath<KeyboardKey, QString>& keyPath,
                                     KeyboardKey key);

    /// The key that `keyByCharacter` holds for the text, as given (its entries are lower case).
    static std::optional<KeyboardKey> fromCharacter(const QString& character);
    /// `keyByCharacter`, else the current layout's key for the character, else Section.
    static KeyboardKey forCharacter(const QString& character);
    /// Return or Space for their characters, else the current layout's key for the character.
    static std::optional<KeyboardKey> forTypedCharacter(const QString& character);
    /// `forTypedCharacter`, with Section in place of no key.
    static KeyboardKey forTypedCharacterOrSection(const QString& character);
    /// The `keyByCharacter` keys of the texts, in order; texts without a key are left out.
    static std::vector<KeyboardKey> keysForCharacters(const QStringList& characters);
    /// The keys of the standard key codes, in the set's order; codes that name no key are left out.
    static std::vector<KeyboardKey> keysForKeyCodes(const std::set<std::uint16_t>& keyCodes);

    constexpr auto operator<=>(const KeyboardKey&) const = default;

private:
    Value m_value;
};

/// A keyboard key is stored as its raw value.
template <>
struct SettingsCodec<KeyboardKey> {
    static QJsonValue encode(KeyboardKey key) { return key.rawValue(); }
    static std::optional<KeyboardKey> decode(const QJsonValue& stored, bool&) {
        return stored.isString() ? KeyboardKey::fromRawValue(stored.toString()) : std::nullopt;
    }
};

} // namespace forgekit

template <>
struct std::hash<forgekit::KeyboardKey> {
    std::size_t operator()(forgekit::KeyboardKey key) const noexcept {
        return std::hash<int>()(static_cast<int>(key.value()));
    }
};
