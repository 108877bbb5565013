/*
 * Maps each key to one row of a constant table, indexed by the enum value, that holds its raw
 * value, standard key code, XKB name, US display character and kind; most accessors are a single
 * lookup through `info`. The layout-dependent methods go through `KeyboardLayout::current()`:
 * `character` asks the layout what the key's standard code types, `keyCode` asks where the key
 * sits, and `remappedToLayout`, `forCharacter` and `forTypedCharacter` look up a character there.
 * `upperCharacter` and `lowerCharacter` read `character` through the shared memo cache under the
 * one key path from `keyCharacterKeyPathGetter`, while `fromCharacter` and `keysForCharacters`
 * read the prebuilt `keyByCharacter` table.
 */
#include "Forgekit/hotkeys/KeyboardKey.h"

#include "Forgekit/hotkeys/KeySets.h"
#include "Forgekit/hotkeys/KeyboardLayout.h"

#include <iterator>
#include <map>

namespace forgekit {

namespace {

// How the layout treats a key: character keys are found on other layouts by what they type, keypad
// keys are searched after the main block, and named keys keep their standard code.
enum class Kind { named, character, keypad };

// One table row; `value` must equal the row's index, because `info` indexes the table by value.
struct KeyInfo {
    KeyboardKey::Value value;
    const char* rawValue;
    std::uint16_t keyCode;
    const char* xkbName;
    // The US character; none for keys shown by their raw value.
    const char* display;
    Kind kind;
};

using K = KeyboardKey;
// Short names that keep each table row on one line.
constexpr Kind chr = Kind::character;
constexpr Kind pad = Kind::keypad;
constexpr Kind named = Kind::named;

// In case order. The library's fixed key codes; XKB names as in the XKB keycode files.
constexpr KeyInfo table[] = {
    {K::a, "a", 0, "AC01", "A", chr},
    {K::b, "b", 11, "AB05", "B", chr},
    {K::c, "c", 8, "AB03", "C", chr},
    {K::d, "d", 2, "AC03", "D", chr},
    {K::e, "e", 14, "AD03", "E", chr},
    {K::f, "f", 3, "AC04", "F", chr},
    {K::g, "g", 5, "AC05", "G", chr},
    {K::h, "h", 4, "AC06", "H", chr},
    {K::i, "i", 34, "AD08", "I", chr},
    {K::j, "j", 38, "AC07", "J", chr},
    {K::k, "k", 40, "AC08", "K", chr},
    {K::l, "l", 37, "AC09", "L", chr},
    {K::m, "m", 46, "AB07", "M", chr},
    {K::n, "n", 45, "AB06", "N", chr},
    {K::o, "o", 31, "AD09", "O", chr},
    {K::p, "p", 35, "AD10", "P", chr},
    {K::q, "q", 12, "AD01", "Q", chr},
    {K::r, "r", 15, "AD04", "R", chr},
    {K::s, "s", 1, "AC02", "S", chr},
    {K::t, "t", 17, "AD05", "T", chr},
    {K::u, "u", 32, "AD07", "U", chr},
    {K::v, "v", 9, "AB04", "V", chr},
    {K::w, "w", 13, "AD02", "W", chr},
    {K::x, "x", 7, "AB02", "X", chr},
    {K::y, "y", 16, "AD06", "Y", chr},
    {K::z, "z", 6, "AB01", "Z", chr},
    {K::zero, "zero", 29, "AE10", "0", chr},
    {K::one, "one", 18, "AE01", "1", chr},
    {K::two, "two", 19, "AE02", "2", chr},
    {K::three, "three", 20, "AE03", "3", chr},
    {K::four, "four", 21, "AE04", "4", chr},
    {K::five, "five", 23, "AE05", "5", chr},
    {K::six, "six", 22, "AE06", "6", chr},
    {K::seven, "seven", 26, "AE07", "7", chr},
    {K::eight, "eight", 28, "AE08", "8", chr},
    {K::nine, "nine", 25, "AE09", "9", chr},
    {K::equal, "equal", 24, "AE12", "=", chr},
    {K::minus, "minus", 27, "AE11", "-", chr},
    {K::rightBracket, "rightBracket", 30, "AD12", "]", chr},
    {K::leftBracket, "leftBracket", 33, "AD11", "[", chr},
    {K::quote, "quote", 39, "AC11", "'", chr},
    {K::semicolon, "semicolon", 41, "AC10", ";", chr},
    {K::backslash, "backslash", 42, "BKSL", "\\", chr},
    {K::comma, "comma", 43, "AB08", ",", chr},
    {K::slash, "slash", 44, "AB10", "/", chr},
    {K::period, "period", 47, "AB09", ".", chr},
    {K::grave, "grave", 50, "TLDE", "`", chr},
    {K::section, "section", 10, "LSGT", "\u00A7", chr},
    {K::keypadDecimal, "keypadDecimal", 65, "KPDL", nullptr, pad},
    {K::keypadMultiply, "keypadMultiply", 67, "KPMU", nullptr, pad},
    {K::keypadPlus, "keypadPlus", 69, "KPAD", nullptr, pad},
    {K::keypadClear, "keypadClear", 71, "NMLK", nullptr, pad},
    {K::keypadDivide, "keypadDivide", 75, "KPDV", nullptr, pad},
    {K::keypadEnter, "keypadEnter", 76, "KPEN", nullptr, pad},
    {K::keypadMinus, "keypadMinus", 78, "KPSU", nullptr, pad},
    {K::keypadEquals, "keypadEquals", 81, "KPEQ", nullptr, pad},
    {K::keypad0, "keypad0", 82, "KP0", nullptr, pad},
    {K::keypad1, "keypad1", 83, "KP1", nullptr, pad},
    {K::keypad2, "keypad2", 84, "KP2", nullptr, pad},
    {K::keypad3, "keypad3", 85, "KP3", nullptr, pad},
    {K::keypad4, "keypad4", 86, "KP4", nullptr, pad},
    {K::keypad5, "keypad5", 87, "KP5", nullptr, pad},
    {K::keypad6, "keypad6", 88, "KP6", nullptr, pad},
    {K::keypad7, "keypad7", 89, "KP7", nullptr, pad},
    {K::keypad8, "keypad8", 91, "KP8", nullptr, pad},
    {K::keypad9, "keypad9", 92, "KP9", nullptr, pad},
    {K::returnKey, "return", 36, "RTRN", "\u23CE", named},
    {K::tab, "tab", 48, "TAB", nullptr, named},
    {K::space, "space", 49, "SPCE", "\u23B5", named},
    {K::deleteKey, "delete", 51, "BKSP", nullptr, named},
    {K::escape, "escape", 53, "ESC", nullptr, named},
    {K::f1, "f1", 122, "FK01", nullptr, named},
    {K::f2, "f2", 120, "FK02", nullptr, named},
    {K::f3, "f3", 99, "FK03", nullptr, named},
    {K::f4, "f4", 118, "FK04", nullptr, named},
    {K::f5, "f5", 96, "FK05", nullptr, named},
    {K::f6, "f6", 97, "FK06", nullptr, named},
    {K::f7, "f7", 98, "FK07", nullptr, named},
    {K::f8, "f8", 100, "FK08", nullptr, named},
    {K::f9, "f9", 101, "FK09", nullptr, named},
    {K::f10, "f10", 109, "FK10", nullptr, named},
    {K::f11, "f11", 103, "FK11", nullptr, named},
    {K::f12, "f12", 111, "FK12", nullptr, named},
    {K::f13, "f13", 105, "FK13", nullptr, named},
    {K::f14, "f14", 107, "FK14", nullptr, named},
    {K::f15, "f15", 113, "FK15", nullptr, named},
    {K::f16, "f16", 106, "FK16", nullptr, named},
    {K::f17, "f17", 64, "FK17", nullptr, named},
    {K::f18, "f18", 79, "FK18", nullptr, named},
    {K::f19, "f19", 80, "FK19", nullptr, named},
    {K::f20, "f20", 90, "FK20", nullptr, named},
    // Help sits where PC keyboards have Insert.
    {K::help, "help", 114, "INS", nullptr, named},
    {K::home, "home", 115, "HOME", nullptr, named},
    {K::pageUp, "pageUp", 116, "PGUP", nullptr, named},
    {K::forwardDelete, "forwardDelete", 117, "DELE", nullptr, named},
    {K::end, "end", 119, "END", nullptr, named},
    {K::pageDown, "pageDown", 121, "PGDN", nullptr, named},
    {K::leftArrow, "leftArrow", 123, "LEFT", nullptr, named},
    {K::rightArrow, "rightArrow", 124, "RGHT", nullptr, named},
    {K::downArrow, "downArrow", 125, "DOWN", nullptr, named},
    {K::upArrow, "upArrow", 126, "UP", nullptr, named},
    {K::yen, "yen", 93, "AE13", nullptr, named},
    {K::underscore, "underscore", 94, "AB11", nullptr, named},
    {K::keypadComma, "keypadComma", 95, "JPCM", nullptr, pad},
    // Eisu and Kana flank the space bar, where PC keyboards for Japanese have Muhenkan and Henkan.
    {K::eisu, "eisu", 102, "MUHE", nullptr, named},
    {K::kana, "kana", 104, "HENK", nullptr, named},
    {K::atSign, "atSign", 33, "AD11", "[", named},
    {K::caret, "caret", 24, "AE12", "=", named},
    {K::colon, "colon", 39, "AC11", "'", named},
};

// Fails the build unless the table has exactly one row per enum value up to `colon`, the last,
// each at the index of its own value, so that `info` can index the table directly.
static_assert([] {
    if (std::size(table) != std::size_t(KeyboardKey::colon) + 1)
        return false;
    for (std::size_t index = 0; index < std::size(table); ++index) {
        if (table[index].value != index)
            return false;
    }
    return true;
}());

// Direct array index, correct only because the static_assert above ties each row's position to its
// value.
const KeyInfo& info(KeyboardKey key) {
    return table[key.value()];
}

// Standard code of the Minus key; `character` reads Underscore as the shifted character of this
// key, since Underscore's own row is not used for that.
constexpr std::uint16_t minusKeyCode = 27;

// Turns a spelled-out digit in upper case ("ONE") into the digit ("1"); any other word gives no
// value. For example, a Zero key that types nothing on the layout gives the raw value "ZERO",
// which becomes "0".
std::optional<QString> digitForWord(const QString& word) {
    static const std::map<QString, QString> digits{
        {QStringLiteral("ONE"), QStringLiteral("1")},   {QStringLiteral("TWO"), QStringLiteral("2")},
        {QStringLiteral("THREE"), QStringLiteral("3")}, {QStringLiteral("FOUR"), QStringLiteral("4")},
        {QStringLiteral("FIVE"), QStringLiteral("5")},  {QStringLiteral("SIX"), QStringLiteral("6")},
        {QStringLiteral("SEVEN"), QStringLiteral("7")}, {QStringLiteral("EIGHT"), QStringLiteral("8")},
        {QStringLiteral("NINE"), QStringLiteral("9")},  {QStringLiteral("ZERO"), QStringLiteral("0")},
    };
    const auto found = digits.find(word);
    return found == digits.end() ? std::nullopt : std::optional<QString>(found->second);
}

} // namespace

// Built once from the table, so the order is case order and each key appears exactly once.
const std::vector<KeyboardKey>& KeyboardKey::allCases() {
    static const std::vector<KeyboardKey> cases = [] {
        std::vector<KeyboardKey> all;
        for (const auto& entry : table)
            all.push_back(entry.value);
        return all;
    }();
    return cases;
}

// Linear, case-sensitive search by raw value: "return" gives Return, while "Return" gives no key.
std::optional<KeyboardKey> KeyboardKey::fromRawValue(const QString& rawValue) {
    for (const auto& entry : table) {
        if (rawValue == QLatin1String(entry.rawValue))
            return entry.value;
    }
    return std::nullopt;
}

// The first matching row wins, and the JIS rows come last, so 33 gives Left Bracket rather than At
// Sign, and 24 gives Equal rather than Caret.
std::optional<KeyboardKey> KeyboardKey::fromStandardKeyCode(std::uint16_t keyCode) {
    for (const auto& entry : table) {
        if (entry.keyCode == keyCode)
            return entry.value;
    }
    return std::nullopt;
}

QString KeyboardKey::rawValue() const {
    return QString::fromLatin1(info(*this).rawValue);
}

std::uint16_t KeyboardKey::standardKeyCode() const {
    return info(*this).keyCode;
}

const char* KeyboardKey::xkbKeyName() const {
    return info(*this).xkbName;
}

bool KeyboardKey::isCharacterKey() const {
    return info(*this).kind == Kind::character;
}

bool KeyboardKey::isKeypadKey() const {
    return info(*this).kind == Kind::keypad;
}

QString KeyboardKey::character() const {
    // Return and Space skip the layout and give their US symbols.
    if (m_value == returnKey || m_value == space)
        return displayCharacter();
    const auto& layout = KeyboardLayout::current();
    // Underscore is read as Minus's shifted character; every other key is read by its own standard
    // code.
    const auto typed =
        m_value == underscore ? layout.character(minusKeyCode, true) : layout.character(standardKeyCode());
    // A missing or empty layout character falls back to the raw value, e.g. Tab with nothing typed
    // gives "TAB".
    const QString text = typed && !typed->isEmpty() ? typed->toUpper() : rawValue().toUpper();
    // Only texts of two or more characters can be digit words, so a single typed character is
    // returned unchanged.
    if (text.size() >= 2) {
        if (const auto digit = digitForWord(text))
            return *digit;
    }
    return text;
}

QString KeyboardKey::displayCharacter() const {
    // `display` is set only for the character keys, Return, Space and the JIS keys that reuse
    // their neighbours' characters; other keys give their raw value upper-cased, e.g. "ESCAPE".
    if (const char* display = info(*this).display)
        return QString::fromUtf8(display);
    return rawValue().toUpper();
}

QString KeyboardKey::lowercasedDisplayCharacter() const {
    return displayCharacter().toLower();
}

QString KeyboardKey::upperCharacter() const {
    // Both case forms come from the one memoised `character` text, so they come from the same
    // layout reading; only the case differs.
    return memoizedKeyString(&sharedMemoizationCache(), keyCharacterKeyPathGetter(), *this).toUpper();
}

QString KeyboardKey::lowerCharacter() const {
    // Lower-casing leaves the Return and Space symbols as they are, which `forTypedCharacter`
    // relies on when it compares against them.
    return memoizedKeyString(&sharedMemoizationCache(), keyCharacterKeyPathGetter(), *this).toLower();
}

std::uint16_t KeyboardKey::keyCode() const {
    // When the layout knows no code for the key, the standard code is used, e.g. 0 for A.
    return KeyboardLayout::current().keyCode(*this).value_or(standardKeyCode());
}

KeyboardKey KeyboardKey::remappedToLayout() const {
    // The memoised character is tried first, then the US display character; Section is the
    // fallback when the layout types neither, so a key is always returned.
    const auto& layout = KeyboardLayout::current();
    if (auto key = layout.key(upperCharacter()))
        return *key;
    if (auto key = layout.key(displayCharacter()))
        return *key;
    return section;
}

const KeyPath<KeyboardKey, QString>& KeyboardKey::keyCharacterKeyPathGetter() {
    // A single static key path, so every memoised character read uses the same cache key.
    static const KeyPath<KeyboardKey, QString> keyPath(&KeyboardKey::character);
    return keyPath;
}

QString KeyboardKey::memoizedKeyString(MemoizationCache* cache, const KeyPath<KeyboardKey, QString>& keyPath,
                                       KeyboardKey key) {
    return Memoizer<KeyboardKey>(key, cache)[keyPath];
}

std::optional<KeyboardKey> KeyboardKey::fromCharacter(const QString& character) {
    // Exact lookup without case folding: the table's entries are lower case, so "A" finds nothing
    // where "a" may find A.
    const auto& table = keyByCharacter();
    const auto found = table.find(character);
    return found == table.end() ? std::nullopt : std::optional<KeyboardKey>(found->second);
}

KeyboardKey KeyboardKey::forCharacter(const QString& character) {
    // Tries the prebuilt table first, then searches the live layout, then falls back to Section,
    // so it never returns no key.
    if (auto key = fromCharacter(character))
        return *key;
    if (auto key = KeyboardLayout::current().key(character))
        return *key;
    return section;
}

std::optional<KeyboardKey> KeyboardKey::forTypedCharacter(const QString& character) {
    // Return and Space are matched against their own lower-cased characters ("⏎", "⎵") before the
    // layout is searched for the text.
    if (character == KeyboardKey(returnKey).lowerCharacter())
        return returnKey;
    if (character == KeyboardKey(space).lowerCharacter())
        return space;
    return KeyboardLayout::current().key(character);
}

KeyboardKey KeyboardKey::forTypedCharacterOrSection(const QString& character) {
    // Same lookup as `forTypedCharacter`, with Section standing in when no key is found.
    return forTypedCharacter(character).value_or(section);
}

std::vector<KeyboardKey> KeyboardKey::keysForCharacters(const QStringList& characters) {
    std::vector<KeyboardKey> keys;
    // Each text goes through `fromCharacter`, so it must already be lower case; e.g. {"a", "?",
    // "b"} gives A and B when "?" has no entry.
    for (const auto& character : characters) {
        if (auto key = fromCharacter(character))
            keys.push_back(*key);
    }
    return keys;
}

std::vector<KeyboardKey> KeyboardKey::keysForKeyCodes(const std::set<std::uint16_t>& keyCodes) {
    std::vector<KeyboardKey> keys;
    // These are standard codes, not layout codes, and the set iterates in ascending order, so {1,
    // 0} gives A (0) then S (1); a code shared by two keys yields the earlier row.
    for (const auto code : keyCodes) {
        if (auto key = fromStandardKeyCode(code))
            keys.push_back(*key);
    }
    return keys;
}

} // namespace forgekit
