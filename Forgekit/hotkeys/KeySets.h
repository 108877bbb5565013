#pragma once

#include "Forgekit/hotkeys/KeyboardKey.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

// The library-wide key tables. The lists are constants. The sets are built from them on first use and may be
// replaced by any user of the library; the key-code sets, `keyByCharacter` and the alphanumeric character
// keys depend on the keyboard layout: built on first use, and built afresh on their first use after the
// hotkey manager's layout-change handler outdated them. Main thread only.

namespace forgekit {

using KeyCodeSet = std::set<std::uint16_t>;
using KeyCodeIntSet = std::set<int>;

/// The digit keys 0 to 9.
const std::vector<KeyboardKey>& numberKeys();
/// F1 to F20.
const std::vector<KeyboardKey>& functionKeys();
/// The digit keys 0 to 9, then the letter keys in keyboard row order (Q W E R T Y ..., A S D ..., Z X C ...).
const std::vector<KeyboardKey>& alphanumericKeys();
/// Equal, Minus, Right Bracket, Left Bracket, Quote, Semicolon, Backslash, Section, Comma, Slash, Period,
/// Grave.
const std::vector<KeyboardKey>& symbolKeys();
/// `alphanumericKeys` without the digit keys.
const std::vector<KeyboardKey>& letterKeys();
/// `functionKeys`, `alphanumericKeys`, then `symbolKeys`.
const std::vector<KeyboardKey>& allKeys();

std::set<KeyboardKey>& numberKeySet();
std::set<KeyboardKey>& functionKeySet();
std::set<KeyboardKey>& alphanumericKeySet();
std::set<KeyboardKey>& symbolKeySet();
std::set<KeyboardKey>& letterKeySet();
std::set<KeyboardKey>& allKeySet();

/// The key codes of the keys on the current layout, each by `KeyboardKey::keyCode`.
KeyCodeSet keyCodesOf(const std::vector<KeyboardKey>& keys);
KeyCodeIntSet widened(const KeyCodeSet& keyCodes);

KeyCodeSet& numberKeyCodes();
KeyCodeSet& functionKeyCodes();
KeyCodeSet& alphanumericKeyCodes();
KeyCodeSet& symbolKeyCodes();
/// `alphanumericKeyCodes` without `numberKeyCodes`.
KeyCodeSet& letterKeyCodes();
/// The union of the number, function, alphanumeric and symbol key codes.
KeyCodeSet& allKeyCodes();
KeyCodeIntSet& numberKeyCodesInt();
KeyCodeIntSet& functionKeyCodesInt();
KeyCodeIntSet& alphanumericKeyCodesInt();
KeyCodeIntSet& symbolKeyCodesInt();
KeyCodeIntSet& letterKeyCodesInt();
KeyCodeIntSet& allKeyCodesInt();

/// The keys by the lower-cased character they type on the layout of the last build.
using KeyByCharacter = std::map<QString, KeyboardKey>;
KeyByCharacter& keyByCharacter();
/// A new table for the current layout: the memoised characters of `allKeys`, Space, Return and Escape, where
/// the first key typing a character keeps it.
KeyByCharacter buildKeyByCharacter();

/// "0" to "9", then "a" to "z": the ASCII decimal digits and lower-case letters.
const QStringList& alphanumericCharacters();
const std::set<QString>& alphanumericCharacterSet();
/// The keys that type `alphanumericCharacters` on the layout of the last build (by `keyByCharacter`), in that
/// order; characters no key types are left out.
std::vector<KeyboardKey>& alphanumericCharacterKeys();
std::set<KeyboardKey>& alphanumericCharacterKeySet();

/// Has every key-code set (and its widened copy) built afresh for the current layout, each on its next use.
void rebuildKeyCodeSets();
/// Has `keyByCharacter` and the alphanumeric character keys built afresh from the memoised characters, each
/// on its next use.
void rebuildCharacterTables();

} // namespace forgekit
