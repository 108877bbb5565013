/*
 * Provides fixed lists of keys (digits, F1 to F20, letters in QWERTY row order, symbols) and their
 * sets, plus tables that depend on the keyboard layout: key-code sets, the same codes as wider
 * integers, a character-to-key map, and the keys for ASCII digits and lowercase letters. The fixed
 * lists are built once. Each layout table is a LayoutTable static that is rebuilt lazily on the
 * first read after rebuildKeyCodeSets or rebuildCharacterTables bumps its counter. The returned
 * references stay valid across rebuilds, but their contents change.
 */
#include "Forgekit/hotkeys/KeySets.h"

#include "Forgekit/Extensions/CharacterSet.h"

#include <algorithm>
#include <optional>

namespace forgekit {

namespace {

using K = KeyboardKey;

// Joins the lists in the order given and keeps duplicates.
std::vector<KeyboardKey> concatenated(std::initializer_list<const std::vector<KeyboardKey>*> lists) {
    std::vector<KeyboardKey> result;
    for (const auto* list : lists)
        result.insert(result.end(), list->begin(), list->end());
    return result;
}

std::set<KeyboardKey> setOf(const std::vector<KeyboardKey>& keys) {
    return std::set<KeyboardKey>(keys.begin(), keys.end());
}

// How many times a layout change outdated the key-code sets, and the character tables.
unsigned keyCodesGeneration = 0;
unsigned characterTablesGeneration = 0;

// A table that follows the keyboard layout: built on first use, and again on the first use after a layout
// change outdated it (`generation` counts those). It is rebuilt in place, so that a reference to it stays
// valid.
template <class T>
struct LayoutTable {
    explicit LayoutTable(const unsigned& generation)
        : generation(generation) {}
    // Holds a reference to the counter, so the table sees every later increment without being
    // told.
    const unsigned& generation;
    std::optional<T> value;
    // A fresh table has builtIn 0, which equals the counter's start; the first build is triggered
    // by the empty value, not by this number.
    unsigned builtIn = 0;
};

template <class T, class F>
T& current(LayoutTable<T>& table, F build) {
    // The first use constructs the value in place; later, a counter mismatch assigns a new build
    // to the same object. Example: at counter 0 the table is built and builtIn becomes 0; after
    // one bump the counter is 1, 1 != 0, so the table is rebuilt and builtIn becomes 1.
    if (!table.value)
        table.value.emplace(build());
    else if (table.builtIn != table.generation)
        *table.value = build();
    table.builtIn = table.generation;
    return *table.value;
}

// Letter codes are the alphanumeric codes minus the number codes; std::set_difference expects both
// ranges in the same sorted order. Both calls first refresh their own tables, since they share
// this table's counter.
KeyCodeSet buildLetterKeyCodes() {
    KeyCodeSet letters;
    std::set_difference(alphanumericKeyCodes().begin(), alphanumericKeyCodes().end(),
                        numberKeyCodes().begin(), numberKeyCodes().end(),
                        std::inserter(letters, letters.end()));
    return letters;
}

// Digits appear in both the number and the alphanumeric codes.
KeyCodeSet buildAllKeyCodes() {
    KeyCodeSet all = numberKeyCodes();
    for (const KeyCodeSet* codes : {&functionKeyCodes(), &alphanumericKeyCodes(), &symbolKeyCodes()})
        all.insert(codes->begin(), codes->end());
    return all;
}

// Finds the keys that type the ASCII digits and lowercase letters under the current layout.
std::vector<KeyboardKey> buildAlphanumericCharacterKeys() {
    return KeyboardKey::keysForCharacters(alphanumericCharacters());
}

// The single ASCII characters of a character set, in code order.
QStringList asciiCharacters(const CharacterSet& set) {
    QStringList result;
    for (const auto& character : set.characters()) {
        // "\r\n" is kept even though it has two characters; every other multi-character entry and
        // every non-ASCII character is dropped.
        if (character == QLatin1String("\r\n") || (character.size() == 1 && character.at(0).unicode() < 128))
            result.append(character);
    }
    return result;
}

} // namespace

const std::vector<KeyboardKey>& numberKeys() {
    static const std::vector<KeyboardKey> keys{K::zero, K::one, K::two,   K::three, K::four,
                                               K::five, K::six, K::seven, K::eight, K::nine};
    return keys;
}

const std::vector<KeyboardKey>& functionKeys() {
    static const std::vector<KeyboardKey> keys{K::f1,  K::f2,  K::f3,  K::f4,  K::f5,  K::f6,  K::f7,
                                               K::f8,  K::f9,  K::f10, K::f11, K::f12, K::f13, K::f14,
                                               K::f15, K::f16, K::f17, K::f18, K::f19, K::f20};
    return keys;
}

const std::vector<KeyboardKey>& alphanumericKeys() {
    static const std::vector<KeyboardKey> letterRows{K::q, K::w, K::e, K::r, K::t, K::y, K::u, K::i, K::o,
                                                     K::p, K::a, K::s, K::d, K::f, K::g, K::h, K::j, K::k,
                                                     K::l, K::z, K::x, K::c, K::v, K::b, K::n, K::m};
    // Digits come first, then the letter rows: 10 + 26 = 36 keys.
    static const std::vector<KeyboardKey> keys = concatenated({&numberKeys(), &letterRows});
    return keys;
}

const std::vector<KeyboardKey>& symbolKeys() {
    static const std::vector<KeyboardKey> keys{K::equal, K::minus,     K::rightBracket, K::leftBracket,
                                               K::quote, K::semicolon, K::backslash,    K::section,
                                               K::comma, K::slash,     K::period,       K::grave};
    return keys;
}

const std::vector<KeyboardKey>& letterKeys() {
    // Removes the ten digits from alphanumericKeys and keeps the row order, leaving 26 keys.
    static const std::vector<KeyboardKey> keys = [] {
        std::vector<KeyboardKey> letters;
        const auto& digits = numberKeys();
        std::copy_if(
            alphanumericKeys().begin(), alphanumericKeys().end(), std::back_inserter(letters),
            [&](KeyboardKey key) { return std::find(digits.begin(), digits.end(), key) == digits.end(); });
        return letters;
    }();
    return keys;
}

const std::vector<KeyboardKey>& allKeys() {
    // 20 function keys, 36 alphanumeric keys and 12 symbol keys, 68 in all; space, return and
    // escape are not included.
    static const std::vector<KeyboardKey> keys =
        concatenated({&functionKeys(), &alphanumericKeys(), &symbolKeys()});
    return keys;
}

// These sets are returned by non-const reference and built once from the fixed lists; nothing here
// rebuilds them after a layout change.
std::set<KeyboardKey>& numberKeySet() {
    static std::set<KeyboardKey> keys = setOf(numberKeys());
    return keys;
}

std::set<KeyboardKey>& functionKeySet() {
    static std::set<KeyboardKey> keys = setOf(functionKeys());
    return keys;
}

std::set<KeyboardKey>& alphanumericKeySet() {
    static std::set<KeyboardKey> keys = setOf(alphanumericKeys());
    return keys;
}

std::set<KeyboardKey>& symbolKeySet() {
    static std::set<KeyboardKey> keys = setOf(symbolKeys());
    return keys;
}

std::set<KeyboardKey>& letterKeySet() {
    static std::set<KeyboardKey> keys = setOf(letterKeys());
    return keys;
}

std::set<KeyboardKey>& allKeySet() {
    static std::set<KeyboardKey> keys = setOf(allKeys());
    return keys;
}

// Asks each key for its code under the current layout.
KeyCodeSet keyCodesOf(const std::vector<KeyboardKey>& keys) {
    KeyCodeSet codes;
    for (const auto key : keys)
        codes.insert(key.keyCode());
    return codes;
}

KeyCodeIntSet widened(const KeyCodeSet& keyCodes) {
    return KeyCodeIntSet(keyCodes.begin(), keyCodes.end());
}

KeyCodeSet& numberKeyCodes() {
    // Every code table shares keyCodesGeneration, so one bump outdates all of them; each one
    // rebuilds on its own next read.
    static LayoutTable<KeyCodeSet> codes(keyCodesGeneration);
    return current(codes, [] { return keyCodesOf(numberKeys()); });
}

KeyCodeSet& functionKeyCodes() {
    static LayoutTable<KeyCodeSet> codes(keyCodesGeneration);
    return current(codes, [] { return keyCodesOf(functionKeys()); });
}

KeyCodeSet& alphanumericKeyCodes() {
    static LayoutTable<KeyCodeSet> codes(keyCodesGeneration);
    return current(codes, [] { return keyCodesOf(alphanumericKeys()); });
}

KeyCodeSet& symbolKeyCodes() {
    static LayoutTable<KeyCodeSet> codes(keyCodesGeneration);
    return current(codes, [] { return keyCodesOf(symbolKeys()); });
}

KeyCodeSet& letterKeyCodes() {
    static LayoutTable<KeyCodeSet> codes(keyCodesGeneration);
    return current(codes, buildLetterKeyCodes);
}

KeyCodeSet& allKeyCodes() {
    static LayoutTable<KeyCodeSet> codes(keyCodesGeneration);
    return current(codes, buildAllKeyCodes);
}

KeyCodeIntSet& numberKeyCodesInt() {
    static LayoutTable<KeyCodeIntSet> codes(keyCodesGeneration);
    // Each int set is widened from the matching KeyCodeSet, which refreshes itself first on the
    // same counter, so a rebuilt int set always comes from current codes.
    return current(codes, [] { return widened(numberKeyCodes()); });
}

KeyCodeIntSet& functionKeyCodesInt() {
    static LayoutTable<KeyCodeIntSet> codes(keyCodesGeneration);
    return current(codes, [] { return widened(functionKeyCodes()); });
}

KeyCodeIntSet& alphanumericKeyCodesInt() {
    static LayoutTable<KeyCodeIntSet> codes(keyCodesGeneration);
    return current(codes, [] { return widened(alphanumericKeyCodes()); });
}

KeyCodeIntSet& symbolKeyCodesInt() {
    static LayoutTable<KeyCodeIntSet> codes(keyCodesGeneration);
    return current(codes, [] { return widened(symbolKeyCodes()); });
}

KeyCodeIntSet& letterKeyCodesInt() {
    static LayoutTable<KeyCodeIntSet> codes(keyCodesGeneration);
    return current(codes, [] { return widened(letterKeyCodes()); });
}

KeyCodeIntSet& allKeyCodesInt() {
    static LayoutTable<KeyCodeIntSet> codes(keyCodesGeneration);
    return current(codes, [] { return widened(allKeyCodes()); });
}

KeyByCharacter& keyByCharacter() {
    // This table follows characterTablesGeneration, so rebuildKeyCodeSets on its own leaves it
    // unchanged.
    static LayoutTable<KeyByCharacter> table(characterTablesGeneration);
    return current(table, buildKeyByCharacter);
}

KeyByCharacter buildKeyByCharacter() {
    std::vector<KeyboardKey> keys = allKeys();
    // Adds space, return and escape to the 68 keys, for 71 in all.
    keys.insert(keys.end(), {K::space, K::returnKey, K::escape});
    KeyByCharacter table;
    for (const auto key : keys)
        table.emplace(key.lowerCharacter(), key); // emplace keeps the first key of a character
    return table;
}

const QStringList& alphanumericCharacters() {
    // Digits first, then lowercase letters; built once and independent of the layout.
    static const QStringList characters =
        asciiCharacters(CharacterSet::decimalDigits()) + asciiCharacters(CharacterSet::lowercaseLetters());
    return characters;
}

const std::set<QString>& alphanumericCharacterSet() {
    static const std::set<QString> characters(alphanumericCharacters().begin(),
                                              alphanumericCharacters().end());
    return characters;
}

std::vector<KeyboardKey>& alphanumericCharacterKeys() {
    static LayoutTable<std::vector<KeyboardKey>> keys(characterTablesGeneration);
    // Follows characterTablesGeneration, because the keys that type each character depend on the
    // layout.
    return current(keys, buildAlphanumericCharacterKeys);
}

std::set<KeyboardKey>& alphanumericCharacterKeySet() {
    static LayoutTable<std::set<KeyboardKey>> keys(characterTablesGeneration);
    // Shares this vector's counter, so the vector is refreshed before the set is rebuilt from it.
    return current(keys, [] { return setOf(alphanumericCharacterKeys()); });
}

void rebuildKeyCodeSets() {
    // Built when next used: reading a key's code may compile the keyboard layout.
    ++keyCodesGeneration;
}

void rebuildCharacterTables() {
    // Nothing needs them until a key is looked up by its character: a program that registers no hotkey never
    // builds them.
    ++characterTablesGeneration;
}

} // namespace forgekit
