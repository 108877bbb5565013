// Keys, their characters on real layouts (libxkbcommon keymaps compiled from names, no X server needed) and
// the key tables built from them.

#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/hotkeys/KeyCombination.h"
#include "HotkeyFakes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <set>

using namespace forgekit;
using namespace hotkeytest;
using K = KeyboardKey;

namespace {

// Checks that each key's character comes from whichever layout is installed, using keymaps that
// libxkbcommon compiles without a display, and that the key lists and the character-to-key table
// are derived from those characters. Most tests install a layout (a real keymap, or a fake from
// HotkeyFakes that is scripted or types nothing) before asking keys for their characters. The
// character tables are built lazily: installing a layout only marks them outdated, and the next
// lookup refills the same table object. KeyCombination's modifier normalisation is checked at the
// end.
struct KeyTables : ::testing::Test {
    // Installing no layout after each test keeps one test's layout and tables from reaching the
    // next.
    void TearDown() override { installLayout(nullptr); }
};

} // namespace

// On us, returnKey and space show symbols rather than what they type, and f12 shows its name;
// letters come back uppercase.
TEST_F(KeyTables, CharactersFollowTheLayout) {
    installLayout(xkbLayout("us"));
    const std::pair<K, const char*> us[] = {
        {K::a, "A"},          {K::one, "1"},        {K::minus, "-"}, {K::returnKey, "\u23CE"},
        {K::space, "\u23B5"}, {K::underscore, "_"}, {K::f12, "F12"}, {K::leftBracket, "["},
    };
    for (const auto& [key, character] : us)
        EXPECT_EQ(key.character(), QString::fromUtf8(character)) << key.rawValue().toStdString();

    installLayout(xkbLayout("de"));
    // On de the key that US calls y types Z: character follows the layout, while displayCharacter
    // keeps the key's own US label.
    EXPECT_EQ(KeyboardKey(K::y).character(), QStringLiteral("Z"));
    EXPECT_EQ(KeyboardKey(K::y).displayCharacter(), QStringLiteral("Y"));
    // A dead key is shown by its accent.
    EXPECT_EQ(KeyboardKey(K::grave).character(), QStringLiteral("^"));
    // The de key at the US quote position types ä, reported in uppercase as Ä.
    EXPECT_EQ(KeyboardKey(K::quote).character(), QStringLiteral("\u00C4"));
}

TEST_F(KeyTables, KeysAreFoundByTheirUsCharacterOnOtherLayouts) {
    const auto de = xkbLayout("de");
    // Key codes are physical positions; the US code of y is where de puts z.
    const std::uint16_t physicalY = KeyboardKey(K::y).standardKeyCode();
    // keyCode maps a key to the position that types its US character on this layout, and key()
    // reverses that both from a code and from a character.
    EXPECT_EQ(de->keyCode(K::z), physicalY);
    EXPECT_EQ(de->key(physicalY), KeyboardKey(K::z));
    EXPECT_EQ(de->key(QStringLiteral("z")), KeyboardKey(K::z));
    // A character of no US key: the key standardly at the position that types it.
    EXPECT_EQ(de->key(QStringLiteral("\u00E4")), KeyboardKey(K::quote));
    // Typed with Shift only.
    EXPECT_EQ(de->key(QStringLiteral("&")), KeyboardKey(K::six));
    // Keys without a US character keep their own code.
    EXPECT_EQ(de->keyCode(K::f5), KeyboardKey(K::f5).standardKeyCode());
    // backslash has a US character, yet unlike f5 it does not fall back to its standard code: the
    // result is nullopt.
    EXPECT_EQ(de->keyCode(K::backslash), std::nullopt);
}

// With a layout that types nothing, character falls back to the key's name: digit words become
// digits, letters are uppercased, and other names are uppercased whole, so minus gives "MINUS".
TEST_F(KeyTables, KeysThatTypeNothingShowTheirNameAndDigitWordsBecomeDigits) {
    installLayout(std::make_shared<EmptyKeyboardLayout>());
    const std::pair<K, const char*> cases[] = {
        {K::one, "1"}, {K::zero, "0"}, {K::nine, "9"}, {K::a, "A"}, {K::minus, "MINUS"}, {K::f3, "F3"},
    };
    for (const auto& [key, character] : cases)
        EXPECT_EQ(key.character(), QString::fromUtf8(character)) << key.rawValue().toStdString();
}

// fr types different characters on these positions, e.g. K::one types "&" (the last check), yet
// displayCharacter still gives the US label.
TEST_F(KeyTables, DisplayCharactersDoNotDependOnTheLayout) {
    installLayout(xkbLayout("fr"));
    const std::pair<K, const char*> cases[] = {
        {K::one, "1"},          {K::zero, "0"},           {K::equal, "="},
        {K::caret, "="},        {K::leftBracket, "["},    {K::atSign, "["},
        {K::quote, "'"},        {K::colon, "'"},          {K::backslash, "\\"},
        {K::grave, "`"},        {K::returnKey, "\u23CE"}, {K::space, "\u23B5"},
        {K::section, "\u00A7"}, {K::f12, "F12"},          {K::q, "Q"},
    };
    for (const auto& [key, display] : cases)
        EXPECT_EQ(key.displayCharacter(), QString::fromUtf8(display)) << key.rawValue().toStdString();
    EXPECT_EQ(KeyboardKey(K::one).character(), QStringLiteral("&"));
}

// allKeys and allKeySet both have 68 members, so the full list holds no duplicate key.
TEST_F(KeyTables, ListsHaveTheirFixedContents) {
    EXPECT_EQ(numberKeys().size(), 10u);
    EXPECT_EQ(functionKeys().size(), 20u);
    EXPECT_EQ(symbolKeys().size(), 12u);
    ASSERT_EQ(alphanumericKeys().size(), 36u);
    // alphanumericKeys starts with the 10 digits, so index 10 is the first letter q and index 35
    // is m, following keyboard rows rather than the alphabet.
    EXPECT_EQ(alphanumericKeys()[10], KeyboardKey(K::q));
    EXPECT_EQ(alphanumericKeys()[35], KeyboardKey(K::m));
    EXPECT_EQ(letterKeys().size(), 26u);
    for (const auto key : numberKeys())
        EXPECT_EQ(letterKeySet().count(key), 0u);
    EXPECT_EQ(allKeys().size(), 68u);
    EXPECT_EQ(allKeySet().size(), 68u);

    // The characters run from "0" to "z", digits first and letters in lowercase.
    ASSERT_EQ(alphanumericCharacters().size(), 36);
    EXPECT_EQ(alphanumericCharacters().first(), QStringLiteral("0"));
    EXPECT_EQ(alphanumericCharacters().last(), QStringLiteral("z"));
}

// When two keys type the same character, the table keeps the first one met: f1 wins over x for
// "x".
TEST_F(KeyTables, TheCharacterTableKeepsTheFirstKeyOfACharacter) {
    auto layout = std::make_shared<FakeKeyboardLayout>();
    layout->set(K::f1, QStringLiteral("x"));
    layout->set(K::x, QStringLiteral("x"));
    layout->set(K::escape, QStringLiteral("\x1b"));
    installLayout(layout);
    EXPECT_EQ(keyByCharacter().at(QStringLiteral("x")), KeyboardKey(K::f1));
    // A control character from escape is a key in the table too, and space is also found by its
    // display symbol.
    EXPECT_EQ(keyByCharacter().at(QStringLiteral("\x1b")), KeyboardKey(K::escape));
    EXPECT_EQ(keyByCharacter().at(QStringLiteral("\u23B5")), KeyboardKey(K::space));

    // For an unmapped character, forCharacter and forTypedCharacterOrSection fall back to section,
    // while fromCharacter and forTypedCharacter give nullopt.
    const QString unknown = QStringLiteral("\u2603");
    EXPECT_EQ(KeyboardKey::fromCharacter(unknown), std::nullopt);
    EXPECT_EQ(KeyboardKey::forCharacter(unknown), KeyboardKey(K::section));
    EXPECT_EQ(KeyboardKey::forTypedCharacter(unknown), std::nullopt);
    EXPECT_EQ(KeyboardKey::forTypedCharacterOrSection(unknown), KeyboardKey(K::section));
    EXPECT_EQ(KeyboardKey::forTypedCharacter(QStringLiteral("\u23CE")), KeyboardKey(K::returnKey));
    // keysForCharacters drops characters with no key and keeps input order: "x", unknown and
    // escape give f1, escape.
    EXPECT_EQ(KeyboardKey::keysForCharacters({QStringLiteral("x"), unknown, QStringLiteral("\x1b")}),
              (std::vector<KeyboardKey>{K::f1, K::escape}));
}

// A layout change only outdates the character tables; the first use after it builds each one afresh, in
// place.
TEST_F(KeyTables, TheCharacterTablesAreBuiltOnTheirFirstUseAfterALayoutChange) {
    // Keys the fake is not told about type their US characters.
    auto layout = std::make_shared<FakeKeyboardLayout>();
    // Installing alone reads nothing from the layout.
    installLayout(layout);
    EXPECT_EQ(layout->asked, 0) << "no character asked for before a table is used";

    // The reference is kept so later checks can show the same table object is refilled rather than
    // replaced.
    KeyByCharacter& table = keyByCharacter();
    EXPECT_GT(layout->asked, 0);
    EXPECT_EQ(table.at(QStringLiteral("a")), KeyboardKey(K::a));
    EXPECT_EQ(alphanumericCharacterKeys().size(), 36u);

    const QString accented = QStringLiteral(u"\u00e9");
    layout->set(K::a, accented);
    // Reinstalling the same layout object still counts as a change.
    installLayout(layout);
    // count on a held reference does not rebuild; only a call to keyByCharacter() does.
    EXPECT_EQ(table.count(accented), 0u) << "outdated, not built again yet";
    EXPECT_EQ(&keyByCharacter(), &table);
    EXPECT_EQ(table.at(accented), KeyboardKey(K::a));
    EXPECT_EQ(table.count(QStringLiteral("a")), 0u);
    // 35, not 36: a now types é, so no key types "a".
    EXPECT_EQ(alphanumericCharacterKeys().size(), 35u);
    EXPECT_EQ(alphanumericCharacterKeySet().count(K::a), 0u);
    EXPECT_EQ(alphanumericCharacterKeySet().size(), 35u);

    // A table that a user of the library replaced stays until the next layout change.
    keyByCharacter() = {{QStringLiteral("x"), K::x}};
    EXPECT_EQ(keyByCharacter().size(), 1u);
    installLayout(layout);
    EXPECT_EQ(keyByCharacter().at(accented), KeyboardKey(K::a));
}

// A layout compiled on first use compiles the names it holds at that moment; names that cannot be compiled
// give libxkbcommon's defaults, and an error says so.
TEST_F(KeyTables, ALayoutCompiledOnFirstUseCompilesTheNamesItHoldsThen) {
    // Only the third name differs between the layouts built here.
    const auto names = [](const char* layout) {
        return XkbNames{QStringLiteral("evdev"), QStringLiteral("pc105"), QString::fromLatin1(layout),
                        QString(), QString()};
    };
    const auto layout = XkbKeyboardLayout::compiledOnFirstUse(names("us"));
    int changes = 0;
    const auto watch = connectSignal(layout.get(), &KeyboardLayout::changed, [&] { ++changes; });
    // The us names were never compiled, so switching to de is a change: update returns true and
    // changed fires once.
    EXPECT_TRUE(layout->update(names("de"), 0));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(layout->character(KeyboardKey(K::y).standardKeyCode()), QStringLiteral("z"));
    // Now that de is compiled, going back to us is again a real change.
    EXPECT_TRUE(layout->update(names("us"), 0)) << "compiled now, so compiled again";
    EXPECT_EQ(layout->character(KeyboardKey(K::y).standardKeyCode()), QStringLiteral("y"));

    const auto unknown = XkbKeyboardLayout::compiledOnFirstUse(names("no-such-layout"));
    // An unknown layout name still answers from libxkbcommon's defaults, here "a", and logs
    // exactly one error.
    EXPECT_EQ(unknown->character(KeyboardKey(K::a).standardKeyCode()), QStringLiteral("a"));
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("The keyboard layout could not be loaded"), LogLevel::error)
                  .size(),
              1u);
}

TEST_F(KeyTables, CharactersAreMemoisedUntilTheCacheIsEmptied) {
    installLayout(xkbLayout("us"));
    EXPECT_EQ(KeyboardKey(K::y).upperCharacter(), QStringLiteral("Y"));
    // setCurrent swaps the layout, but the memoised upperCharacter keeps the us value "Y".
    KeyboardLayout::setCurrent(xkbLayout("de"));
    EXPECT_EQ(KeyboardKey(K::y).upperCharacter(), QStringLiteral("Y"));
    // Asked with a null first argument, memoizedKeyString gives the de character "Z", while the
    // memoised value stays.
    EXPECT_EQ(KeyboardKey::memoizedKeyString(nullptr, KeyboardKey::keyCharacterKeyPathGetter(), K::y),
              QStringLiteral("Z"));
    // Only after the shared cache is cleared do lowerCharacter and remappedToLayout read de: the y
    // position types z, so it remaps to K::z.
    sharedMemoizationCache().clear();
    EXPECT_EQ(KeyboardKey(K::y).lowerCharacter(), QStringLiteral("z"));
    EXPECT_EQ(KeyboardKey(K::y).remappedToLayout(), KeyboardKey(K::z));
}

TEST_F(KeyTables, AlphanumericKeysSkipCharactersTheLayoutLacks) {
    installLayout(xkbLayout("us"));
    EXPECT_EQ(KeyboardKey::keysForCharacters(alphanumericCharacters()).size(), 36u);

    // A layout without Latin letters: the digits remain, in order.
    installLayout(xkbLayout("ru"));
    // On ru no key types the Latin letters, so only the ten digit keys are found, in numberKeys
    // order.
    EXPECT_EQ(KeyboardKey::keysForCharacters(alphanumericCharacters()), numberKeys());
}

TEST(KeyCombination, ModifiersAreFamiliesAndFnCannotBeUsed) {
    // A flag set containing 0x800000 yields no combination.
    EXPECT_EQ(KeyCombination::make(K::a, 0x800000 | 0x100000), std::nullopt);
    const auto combination = KeyCombination::make(K::a, 0x100008 | 0x2);
    ASSERT_TRUE(combination);
    // 0x100008 | 0x2 is normalised to 0x120000, and appKitModifierFlags reports the same value.
    EXPECT_EQ(combination->modifiers(), 0x120000u);
    EXPECT_EQ(combination->appKitModifierFlags(), 0x120000u);
    // Combinations compare by key and normalised flags, so making one directly with 0x120000 gives
    // an equal value.
    EXPECT_EQ(combination, KeyCombination::make(K::a, 0x120000));
    EXPECT_NE(combination, KeyCombination::make(K::b, 0x120000));
}
