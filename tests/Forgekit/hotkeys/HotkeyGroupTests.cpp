// Hotkey groups: derived modifier lists, building, dispatching, the test key and the rebuild after a layout
// change.

#include "Forgekit/Util/EventMonitorHub.h"
#include "HotkeyFakes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace forgekit;
using namespace hotkeytest;
using T = TriggerKey;
using K = KeyboardKey;

namespace {

// Identifiers of a hotkey list in list order, for comparison with expected strings.
QStringList identifiers(const HotkeyList& hotkeys) {
    QStringList result;
    for (const auto& hotkey : hotkeys)
        result.append(hotkey->identifier());
    return result;
}

} // namespace

using HotkeyGroups = ManagerTest;

// Each case sets both base lists, recomputes, and checks all six derived lists. A derived list is
// the base plus one modifier. It stays empty when the base is empty or already has a key of that
// modifier's family: {lcmd, lalt} gets no alt list and {lshift, rcmd} gets no shift lists. The
// primary alt list adds the alt family, while the secondary one adds ralt.
TEST_F(HotkeyGroups, DerivedListsAddWhatTheBaseListLacks) {
    struct Case {
        TriggerKeys primary;
        TriggerKeys secondary;
        TriggerKeys alt, rightShift, leftShift, secondaryAlt, secondaryRightShift, secondaryLeftShift;
    };
    const Case cases[] = {
        {{T::lcmd, T::lalt},
         {},
         {},
         {T::lcmd, T::lalt, T::rshift},
         {T::lcmd, T::lalt, T::lshift},
         {},
         {},
         {}},
        {{T::lshift, T::rcmd}, {}, {T::lshift, T::rcmd, T::alt}, {}, {}, {}, {}, {}},
        {{}, {T::rctrl}, {}, {}, {}, {T::rctrl, T::ralt}, {T::rctrl, T::rshift}, {T::rctrl, T::lshift}},
        {{}, {T::shift, T::alt}, {}, {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        manager->setPrimaryKeyModifiers(c.primary);
        manager->setSecondaryKeyModifiers(c.secondary);
        manager->computeGroupModifiers();
        EXPECT_EQ(manager->altKeyModifiers(), c.alt);
        EXPECT_EQ(manager->rightShiftKeyModifiers(), c.rightShift);
        EXPECT_EQ(manager->leftShiftKeyModifiers(), c.leftShift);
        EXPECT_EQ(manager->secondaryAltKeyModifiers(), c.secondaryAlt);
        EXPECT_EQ(manager->secondaryRightShiftKeyModifiers(), c.secondaryRightShift);
        EXPECT_EQ(manager->secondaryLeftShiftKeyModifiers(), c.secondaryLeftShift);
    }
}

TEST_F(HotkeyGroups, BuildersNameHotkeysByGroupAndDisplayCharacter) {
    manager->setPrimaryKeyModifiers(TriggerKeys{T::lcmd});
    manager->setSecondaryKeyModifiers(TriggerKeys{T::rctrl});
    // F5 appears twice; the built list keeps only its first place, so the order is F5, then A.
    manager->primaryKeys() = {K::f5, K::a, K::f5};
    manager->secondaryKeys() = {K::a};
    manager->altKeys() = {K::one};
    manager->rightShiftKeys() = {K::returnKey};
    manager->leftShiftKeys() = {K::space};
    manager->secondaryAltKeys() = {K::z};
    manager->secondaryRightShiftKeys() = {K::section};
    manager->secondaryLeftShiftKeys() = {K::grave};
    // Building alone registers nothing with the registrar.
    manager->initHotkeys();

    EXPECT_EQ(identifiers(manager->primaryHotkeys()),
              (QStringList{QStringLiteral("F5"), QStringLiteral("A")}));
    EXPECT_EQ(identifiers(manager->secondaryHotkeys()), (QStringList{QStringLiteral("secondary-A")}));
    EXPECT_EQ(identifiers(manager->altHotkeys()), (QStringList{QStringLiteral("alt-1")}));
    // An identifier is a group prefix plus the key's display character; Return, Space, Section and
    // Grave show as ⏎, ⎵, § and `.
    EXPECT_EQ(identifiers(manager->rightShiftHotkeys()), (QStringList{QStringLiteral("rshift-\u23CE")}));
    EXPECT_EQ(identifiers(manager->leftShiftHotkeys()), (QStringList{QStringLiteral("lshift-\u23B5")}));
    EXPECT_EQ(identifiers(manager->secondaryAltHotkeys()), (QStringList{QStringLiteral("secondary-alt-Z")}));
    EXPECT_EQ(identifiers(manager->secondaryRightShiftHotkeys()),
              (QStringList{QStringLiteral("secondary-rshift-\u00A7")}));
    EXPECT_EQ(identifiers(manager->secondaryLeftShiftHotkeys()),
              (QStringList{QStringLiteral("secondary-lshift-`")}));
    // A group's hotkeys carry the families of its own trigger modifiers.
    EXPECT_EQ(manager->primaryHotkeys()[0]->keyCombo().modifiers(), 0x100000u);
    EXPECT_EQ(manager->rightShiftHotkeys()[0]->keyCombo().modifiers(), 0x120000u);
    EXPECT_EQ(manager->secondaryAltHotkeys()[0]->keyCombo().modifiers(), 0xC0000u);
    EXPECT_TRUE(registrar->calls.isEmpty());

    // Adding lalt to the primary list empties the alt group and raises the right-shift group's
    // mask from 0x120000 to 0x1A0000.
    manager->setPrimaryKeyModifiers(TriggerKeys{T::lcmd, T::lalt});
    manager->initHotkeys();
    EXPECT_TRUE(manager->altHotkeys().empty());
    EXPECT_EQ(manager->rightShiftHotkeys()[0]->keyCombo().modifiers(), 0x1A0000u);

    // An empty primary list empties the primary group and the three groups derived from it, while
    // the secondary group keeps its one hotkey.
    manager->setPrimaryKeyModifiers(TriggerKeys{});
    manager->initHotkeys();
    for (const auto* list : {&manager->primaryHotkeys(), &manager->altHotkeys(),
                             &manager->rightShiftHotkeys(), &manager->leftShiftHotkeys()})
        EXPECT_TRUE(list->empty());
    EXPECT_EQ(manager->secondaryHotkeys().size(), 1u);
}

TEST_F(HotkeyGroups, AKeyWithoutACombinationIsLoggedAndLeftOut) {
    // 0x800000 | 0x100000 is 0x900000; none of the three keys gets a combination with it, so each
    // is logged at fault level and left out.
    const auto built = manager->buildHotkeys({K::a, K::b, K::c}, 0x800000 | 0x100000, QStringLiteral("p-"),
                                             false, std::nullopt, {});
    EXPECT_TRUE(built.empty());
    const auto faults = testsupport::logSink().matching(QStringLiteral("No key combination can be made for"),
                                                        LogLevel::fault);
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_TRUE(faults[0].text().contains(QStringLiteral("A with modifier flags 0x900000")));

    // The exclusion set drops B and the second A is a duplicate, leaving p-A and p-C in first-seen
    // order.
    const auto some = manager->buildHotkeys({K::a, K::b, K::c, K::a}, 0x100000, QStringLiteral("p-"), false,
                                            std::set<KeyboardKey>{K::b}, {});
    EXPECT_EQ(identifiers(some), (QStringList{QStringLiteral("p-A"), QStringLiteral("p-C")}));
    // An empty key list builds an empty list.
    EXPECT_TRUE(manager->buildHotkeys({}, 0x100000, QString(), false, std::nullopt, {}).empty());
}

TEST_F(HotkeyGroups, AHotkeyPassesItsKeyOnWhileATriggerModifierIsUp) {
    manager->setPrimaryKeyModifiers(TriggerKeys{T::lcmd, T::lalt});
    manager->keys(HotkeyGroup::primary) = {K::k};
    manager->initHotkeys();
    std::vector<KeyboardKey> pressed;
    manager->callbacks(HotkeyGroup::primary).onKey = [&](KeyboardKey key) {
        pressed.push_back(key);
    };
    // This flags value registers the primary group, whose only hotkey is K.
    manager->handleFlagsChanged(0x180028);
    ASSERT_EQ(registrar->registeredIdentifiers(), (QStringList{QStringLiteral("K")}));

    // The left Option key went up, the group is still registered.
    manager->setLalt(false);
    // fire returns true: the key event is passed on and onKey is not called.
    EXPECT_EQ(registrar->fire(QStringLiteral("K")), true);
    EXPECT_TRUE(pressed.empty());

    // With lalt held again, the hotkey keeps the key and reports K to the group callback.
    manager->setLalt(true);
    EXPECT_EQ(registrar->fire(QStringLiteral("K")), false);
    EXPECT_EQ(pressed, (std::vector<KeyboardKey>{K::k}));
}

TEST_F(HotkeyGroups, TheTestKeyRunsItsHandlerOnceAndStopsUnlessForwarded) {
    manager->setSecondaryKeyModifiers(TriggerKeys{T::rcmd});
    manager->keys(HotkeyGroup::secondary) = {K::j};
    manager->initHotkeys();
    int keyCallbacks = 0;
    int testHandlerRuns = 0;
    manager->callbacks(HotkeyGroup::secondary).onKey = [&](KeyboardKey) {
        ++keyCallbacks;
    };
    // The test combination matches the secondary J hotkey's key and mask.
    manager->setTestKeyCombo(KeyCombination::make(K::j, 0x100000));
    manager->setTestKeyHandler(std::function<void()>([&] { ++testHandlerRuns; }));
    manager->handleFlagsChanged(0x100010);

    // The hotkey reports the key as not passed on; the handler runs once and is then cleared, and
    // the group callback is skipped.
    EXPECT_EQ(registrar->fire(QStringLiteral("secondary-J")), false);
    EXPECT_TRUE(manager->testKeyPressed());
    EXPECT_EQ(testHandlerRuns, 1);
    EXPECT_FALSE(manager->testKeyHandler());
    EXPECT_EQ(keyCallbacks, 0);

    // With forwarding on and the handler already gone, the press reaches the group callback.
    manager->setTestKeyForward(true);
    registrar->fire(QStringLiteral("secondary-J"));
    EXPECT_EQ(testHandlerRuns, 1);
    EXPECT_EQ(keyCallbacks, 1);

    // Another combination is none of the test key's business.
    manager->setTestKeyForward(false);
    // A test combination with another mask leaves the secondary hotkey to its own callback.
    manager->setTestKeyCombo(KeyCombination::make(K::j, 0x120000));
    registrar->fire(QStringLiteral("secondary-J"));
    EXPECT_EQ(keyCallbacks, 2);
}

TEST_F(HotkeyGroups, TheSpecialHotkeyCallsItsCallback) {
    manager->setInitialized(true);
    manager->setSpecialKey(K::space);
    int calls = 0;
    manager->onSpecialHotkey = [&] {
        ++calls;
    };
    // This flags value registers the special hotkey, named SPECIAL_KEY- plus the key's display
    // character; firing it keeps the key and calls onSpecialHotkey once.
    manager->handleFlagsChanged(0xA0044);
    EXPECT_EQ(registrar->fire(QStringLiteral("SPECIAL_KEY-\u23B5")), false);
    EXPECT_EQ(calls, 1);
}

// Each group's named handler dispatches to that group's named key callback, and to no other.
TEST_F(HotkeyGroups, NamedHandlersReachTheirOwnGroupsKeyCallback) {
    using Handler = void (KeysManager::*)(GlobalHotkey&);
    using Callback = KeysManager::KeyCallback& (KeysManager::*)();
    // Pairs each group's handler with the accessor for its callback, both as member pointers, in a
    // fixed index order.
    const std::pair<Handler, Callback> groups[] = {
        {&KeysManager::handlePrimaryHotkey, &KeysManager::onPrimaryHotkey},
        {&KeysManager::handleSecondaryHotkey, &KeysManager::onSecondaryHotkey},
        {&KeysManager::handleAltHotkey, &KeysManager::onAltHotkey},
        {&KeysManager::handleRightShiftHotkey, &KeysManager::onRightShiftHotkey},
        {&KeysManager::handleLeftShiftHotkey, &KeysManager::onLeftShiftHotkey},
        {&KeysManager::handleSecondaryAltHotkey, &KeysManager::onSecondaryAltHotkey},
        {&KeysManager::handleSecondaryRightShiftHotkey, &KeysManager::onSecondaryRightShiftHotkey},
        {&KeysManager::handleSecondaryLeftShiftHotkey, &KeysManager::onSecondaryLeftShiftHotkey},
    };
    QStringList calls;
    for (std::size_t i = 0; i < std::size(groups); ++i) {
        (manager.get()->*groups[i].second)() = [&calls, i](KeyboardKey key) {
            calls.append(QString::number(i) + key.displayCharacter());
        };
    }
    manager->onSpecialHotkey = [&calls] {
        calls.append(QStringLiteral("special"));
    };
    // With no trigger modifiers every group counts as held.
    manager->setSpecialKeyModifiers(TriggerKeys{});
    // A bare hotkey for K is handed straight to each handler, with no registrar involved.
    GlobalHotkey hotkey(QStringLiteral("K"), *KeyCombination::make(K::k, 0x100000), {});
    for (std::size_t i = 0; i < std::size(groups); ++i) {
        calls.clear();
        (manager.get()->*groups[i].first)(hotkey);
        // Exactly one entry, so only group i's callback ran.
        EXPECT_EQ(calls, QStringList{QString::number(i) + QStringLiteral("K")});
    }
    calls.clear();
    // The special handler calls onSpecialHotkey and no group callback.
    manager->handleSpecialHotkey(hotkey);
    EXPECT_EQ(calls, QStringList{QStringLiteral("special")});
}

TEST_F(HotkeyGroups, ReinitialisingUnregistersAndRebuildsOnlyOnceInitialized) {
    manager->setPrimaryKeyModifiers(TriggerKeys{T::lcmd});
    manager->keys(HotkeyGroup::primary) = {K::a};
    manager->initHotkeys();
    // The flags change registers A, the only registrar call so far.
    manager->handleFlagsChanged(0x100008);
    const auto before = manager->primaryHotkeys();
    // Before setInitialized, reinitHotkeys leaves both the list objects and the registrations
    // untouched.
    manager->reinitHotkeys();
    EXPECT_EQ(manager->primaryHotkeys(), before);
    EXPECT_EQ(registrar->calls, (QStringList{QStringLiteral("+A")}));

    manager->setInitialized(true);
    manager->reinitHotkeys();
    // Unregistered by the group, then once more by the rebuilt list replacing it (which leaves the flag).
    EXPECT_EQ(registrar->calls,
              (QStringList{QStringLiteral("+A"), QStringLiteral("-A"), QStringLiteral("-A")}));
    EXPECT_FALSE(manager->primaryHotkeysRegistered());
    ASSERT_EQ(manager->primaryHotkeys().size(), 1u);
    // Same length but different objects, so the list was built again.
    EXPECT_NE(manager->primaryHotkeys(), before);

    // The groups come back with the next change of the modifiers.
    manager->handleFlagsChanged(0x100008);
    EXPECT_EQ(registrar->calls, (QStringList{QStringLiteral("+A"), QStringLiteral("-A"), QStringLiteral("-A"),
                                             QStringLiteral("+A")}));
}

TEST_F(HotkeyGroups, ALayoutChangeRebuildsTheTablesAndKeepsTheSpecialKeyInPlace) {
    manager->setInitialized(true);
    // keepSpecialKeyPosition makes the special key follow its physical position when the layout
    // changes.
    manager->keepSpecialKeyPosition = true;
    manager->setSpecialKey(K::z);
    // On the US layout the special key's code is the Z key's standard code, and its identifier
    // uses Z.
    EXPECT_EQ(manager->specialKeyCode(), KeyboardKey(K::z).standardKeyCode());
    EXPECT_EQ(KeyboardKey(K::y).upperCharacter(), QStringLiteral("Y"));
    EXPECT_EQ(keyByCharacter().at(QStringLiteral("y")), KeyboardKey(K::y));
    EXPECT_EQ(manager->specialKeyIdentifier(), QStringLiteral("SPECIAL_KEY-Z"));

    layout = xkbLayout("de");
    // setCurrent alone, without installLayout, brings the tables into line with the German layout.
    KeyboardLayout::setCurrent(layout);

    // The memo cache was emptied before the character table was rebuilt.
    EXPECT_EQ(keyByCharacter().at(QStringLiteral("z")), KeyboardKey(K::y));
    // Under the German layout the characters z and y have swapped keys.
    EXPECT_EQ(keyByCharacter().at(QStringLiteral("y")), KeyboardKey(K::z));
    EXPECT_EQ(KeyboardKey(K::y).upperCharacter(), QStringLiteral("Z"));
    // The Y key, which now types z, is the last alphanumeric character key.
    EXPECT_EQ(alphanumericCharacterKeys().back(), KeyboardKey(K::y));
    EXPECT_EQ(alphanumericCharacterKeySet().size(), 36u);
    // The physical Z position of a US keyboard types y on a German one. The identifier takes the character
    // of the Y key's own position, which types z there.
    EXPECT_EQ(manager->specialKey(), KeyboardKey(K::y));
    EXPECT_EQ(manager->specialKeyIdentifier(), QStringLiteral("SPECIAL_KEY-Z"));
    ASSERT_TRUE(manager->specialHotkey());
    EXPECT_EQ(manager->specialHotkey()->keyCombo().key(), KeyboardKey(K::y));
    // The German layout puts the Y key at the standard code of the US Z key.
    EXPECT_EQ(layout->keyCode(K::y), KeyboardKey(K::z).standardKeyCode());
    // Key codes follow the characters: the letters keep their set of positions, the symbols move.
    EXPECT_EQ(letterKeyCodes().size(), 26u);
    // The integer list has one entry per key code, and there are at most 68 codes.
    EXPECT_EQ(allKeyCodesInt().size(), allKeyCodes().size());
    EXPECT_LE(allKeyCodes().size(), 68u);

    // Layout changes announced by the layout itself are followed as well.
    auto fake = std::make_shared<FakeKeyboardLayout>();
    KeyboardLayout::setCurrent(fake);
    fake->set(K::q, QStringLiteral("a"));
    // The fake's change notice alone rebuilds the table, so the character a now maps to the Q key.
    fake->announceChange();
    EXPECT_EQ(keyByCharacter().at(QStringLiteral("a")), KeyboardKey(K::q));
}

TEST_F(HotkeyGroups, IndividualKeysAreAskedForOnlyWhileASideMustBeToldOrAKeyIsTested) {
    // Reads the hub's flag that says whether individual key events are needed.
    const auto required = [] {
        return EventMonitorHub::shared().individualKeysRequired();
    };
    manager->setInitialized(true);
    EXPECT_FALSE(required()) << "no hotkey, no key of the session";

    struct Case {
        TriggerKeys primary;
        std::vector<KeyboardKey> keys;
        bool required;
    };
    // Family lists (cmd, cmd with shift, fn) need no individual keys, right command alone does,
    // and a side-specific list whose group has no keys needs nothing.
    const Case cases[] = {
        {{T::cmd}, {K::a}, false},
        {{T::cmd, T::shift}, {K::a}, false},
        {{T::fn}, {K::a}, false},
        {{T::rcmd}, {K::a}, true},
        // A side that gates no hotkey.
        {{T::lshift}, {}, false},
    };
    for (const Case& c : cases) {
        // Both shift groups are emptied on each pass, so only the primary keys decide.
        manager->keys(HotkeyGroup::primary) = c.keys;
        manager->keys(HotkeyGroup::rightShift) = {};
        manager->keys(HotkeyGroup::leftShift) = {};
        manager->setPrimaryKeyModifiers(c.primary);
        EXPECT_EQ(required(), c.required) << readableString(c.primary).toStdString();
    }
    manager->keys(HotkeyGroup::primary) = {K::a};
    // The right-shift group derived from the cmd family list must tell the sides apart, so its
    // single key is enough.
    manager->keys(HotkeyGroup::rightShift) = {K::b};
    manager->setPrimaryKeyModifiers(TriggerKeys{T::cmd});
    EXPECT_TRUE(required()) << "the right-shift group derived from a family list has hotkeys";

    manager->keys(HotkeyGroup::primary) = {};
    manager->keys(HotkeyGroup::rightShift) = {};
    manager->setPrimaryKeyModifiers({});
    EXPECT_FALSE(required());
    // A shortcut recorder testing a key.
    manager->setTestKeyCombo(KeyCombination::make(K::j, 0x100000));
    EXPECT_TRUE(required());
    manager->setTestKeyCombo(std::nullopt);
    EXPECT_FALSE(required());
    // Special hotkey with its default side-specific modifiers.
    manager->setSpecialKey(K::space);
    EXPECT_TRUE(required());
    // Destroying the manager withdraws its requirement from the hub.
    manager.reset();
    EXPECT_FALSE(required()) << "a manager that is gone needs nothing";
}
