// The manager's fields, their observers and its start-up.

#include "Forgekit/hotkeys/KeySets.h"
#include "HotkeyFakes.h"
#include "TestSupport.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

using namespace forgekit;
using namespace hotkeytest;
using T = TriggerKey;

namespace {

// Checks KeysManager's starting state, the signals its setters emit, when it registers or
// unregisters hotkeys, how it debounces modifier re-reads after workspace switches, and that it
// starts without reading the layout or reaching an X server. The ManagerTest fixture provides
// manager plus fake registrar and modifier source; registrar->calls records "+id" for each
// registration and "-id" for each unregistration. Many setters change behaviour once
// setInitialized(true) has been called, so tests flip it deliberately. hotkey builds a
// GlobalHotkey with the given identifier, the key (a by default) under modifier flags 0x100000,
// and an empty handler.
GlobalHotkeyPtr hotkey(const char* identifier, KeyboardKey key = KeyboardKey::a) {
    return std::make_shared<GlobalHotkey>(QString::fromLatin1(identifier),
                                          *KeyCombination::make(key, 0x100000), GlobalHotkey::Handler());
}

} // namespace

using KeysManagerState = ManagerTest;

TEST_F(KeysManagerState, AFreshManagerHoldsNothing) {
    // Construction reads modifiers->flags once: lastModifierFlags keeps the full 0x10000 |
    // 0x100008 = 0x110008, yet no pressed-key flag below is set.
    modifiers->flags = 0x10000 | 0x100008; // Caps Lock stays: the first reading is not filtered
    manager = makeManager();
    const KeysManager& m = *manager;
    // Pointers to member functions let one loop check every boolean getter of the const manager.
    for (const auto flag : {&KeysManager::primaryHotkeysRegistered,
                            &KeysManager::secondaryHotkeysRegistered,
                            &KeysManager::altHotkeysRegistered,
                            &KeysManager::rightShiftHotkeysRegistered,
                            &KeysManager::leftShiftHotkeysRegistered,
                            &KeysManager::secondaryAltHotkeysRegistered,
                            &KeysManager::secondaryRightShiftHotkeysRegistered,
                            &KeysManager::secondaryLeftShiftHotkeysRegistered,
                            &KeysManager::specialHotkeyRegistered,
                            &KeysManager::rcmd,
                            &KeysManager::ralt,
                            &KeysManager::rshift,
                            &KeysManager::rctrl,
                            &KeysManager::lcmd,
                            &KeysManager::lalt,
                            &KeysManager::lctrl,
                            &KeysManager::lshift,
                            &KeysManager::fn,
                            &KeysManager::disabledAltKeys,
                            &KeysManager::disabledRightShiftKeys,
                            &KeysManager::disabledLeftShiftKeys,
                            &KeysManager::disabledSecondaryAltKeys,
                            &KeysManager::disabledSecondaryRightShiftKeys,
                            &KeysManager::disabledSecondaryLeftShiftKeys,
                            &KeysManager::testKeyPressed})
        EXPECT_FALSE((m.*flag)());
    for (const auto list :
         {&KeysManager::flags, &KeysManager::altKeyModifiers, &KeysManager::rightShiftKeyModifiers,
          &KeysManager::leftShiftKeyModifiers, &KeysManager::secondaryAltKeyModifiers,
          &KeysManager::secondaryRightShiftKeyModifiers, &KeysManager::secondaryLeftShiftKeyModifiers,
          &KeysManager::primaryKeyModifiers, &KeysManager::secondaryKeyModifiers})
        EXPECT_TRUE((m.*list)().empty());
    // The special key's modifiers start as ralt and rshift, not empty like the other lists.
    EXPECT_EQ(m.specialKeyModifiers(), (TriggerKeys{T::ralt, T::rshift}));
    EXPECT_EQ(m.specialKey(), std::nullopt);
    EXPECT_EQ(m.specialHotkey(), nullptr);
    EXPECT_TRUE(m.primaryHotkeys().empty());
    EXPECT_FALSE(m.initialized());
    EXPECT_EQ(m.lastModifierFlags(), 0x110008u);
    // Construction alone registers nothing.
    EXPECT_TRUE(registrar->calls.isEmpty());
}

// Before initialisation, setSpecialKey leaves the identifier as it was first read.
TEST_F(KeysManagerState, LazyFieldsKeepTheirFirstValue) {
    EXPECT_EQ(manager->specialKeyIdentifier(), QStringLiteral("SPECIAL_KEY-NO_KEY"));
    EXPECT_EQ(manager->specialKeyCode(), std::nullopt);
    manager->setSpecialKey(KeyboardKey::a);
    EXPECT_EQ(manager->specialKeyIdentifier(), QStringLiteral("SPECIAL_KEY-NO_KEY"));
    EXPECT_EQ(manager->specialKeyCode(), std::nullopt);

    manager->setInitialized(true);
    // Once initialised, setSpecialKey rebuilds the special hotkey and its identifier, but
    // specialKeyCode keeps its first value, nullopt.
    manager->setSpecialKey(KeyboardKey::a); // reinitialises the hotkeys
    EXPECT_EQ(manager->specialKeyIdentifier(), QStringLiteral("SPECIAL_KEY-A"));
    EXPECT_EQ(manager->specialKeyCode(), std::nullopt);
    ASSERT_TRUE(manager->specialHotkey());
    EXPECT_EQ(manager->specialHotkey()->identifier(), QStringLiteral("SPECIAL_KEY-A"));
}

// Each disabled flag is true exactly when its group's list is empty, and groups do not affect each
// other.
TEST_F(KeysManagerState, DerivedListsFlagWhetherTheyAreEmpty) {
    manager->setKeyModifiers(HotkeyGroup::alt, TriggerKeys{});
    EXPECT_TRUE(manager->disabledAltKeys());
    manager->setKeyModifiers(HotkeyGroup::alt, TriggerKeys{T::cmd, T::alt});
    EXPECT_FALSE(manager->disabledAltKeys());
    manager->setKeyModifiers(HotkeyGroup::secondaryLeftShift, TriggerKeys{});
    EXPECT_TRUE(manager->disabledSecondaryLeftShiftKeys());
    EXPECT_FALSE(manager->disabledSecondaryRightShiftKeys());
}

TEST_F(KeysManagerState, EveryAssignmentOfInitializedTrueRecomputesTheGroupModifiers) {
    manager->setPrimaryKeyModifiers(TriggerKeys{T::lcmd});
    int computed = 0;
    const auto watch = connectSignal(manager.get(), &KeysManager::keyModifiersChanged,
                                     [&](HotkeyGroup group, const TriggerKeys&) {
                                         if (group == HotkeyGroup::alt)
                                             ++computed;
                                     });
    // Setting false computes nothing; each true assignment, even when unchanged, recomputes and
    // emits for the alt group.
    manager->setInitialized(false);
    EXPECT_EQ(computed, 0);
    manager->setInitialized(true);
    manager->setInitialized(true);
    EXPECT_EQ(computed, 2);
    // The alt group is the primary modifiers plus alt: {lcmd} becomes {lcmd, alt}.
    EXPECT_EQ(manager->altKeyModifiers(), (TriggerKeys{T::lcmd, T::alt}));
}

// Only setting a hotkey where none was registers it; replacing one hotkey by another does neither
// call, and clearing unregisters the current one. Clearing an already empty slot does nothing.
TEST_F(KeysManagerState, TheTestHotkeyRegistersOnlyWhenItReplacesNone) {
    const auto first = hotkey("first");
    const auto second = hotkey("second");
    manager->setTestHotkey(first);
    manager->setTestHotkey(second);
    manager->setTestHotkey(GlobalHotkeyPtr());
    manager->setTestHotkey(GlobalHotkeyPtr());
    EXPECT_EQ(registrar->calls, (QStringList{QStringLiteral("+first"), QStringLiteral("-second")}));
}

// Before initialisation, replacing a group's hotkeys unregisters nothing.
TEST_F(KeysManagerState, ReplacedHotkeysAreUnregisteredOnlyOnceInitialized) {
    manager->setHotkeys(HotkeyGroup::primary, {hotkey("one"), hotkey("two")});
    manager->setHotkeys(HotkeyGroup::primary, {hotkey("three")});
    EXPECT_TRUE(registrar->calls.isEmpty());

    manager->setInitialized(true);
    manager->setPrimaryHotkeysRegistered(true);
    manager->setHotkeys(HotkeyGroup::primary, {hotkey("four")});
    manager->setSpecialHotkey(hotkey("special"));
    manager->setSpecialHotkey(nullptr);
    // After initialisation, replacing unregisters the old hotkey "three" but registers nothing
    // itself, and clearing the special hotkey unregisters it; the registered flag stays true.
    EXPECT_EQ(registrar->calls, (QStringList{QStringLiteral("-three"), QStringLiteral("-special")}));
    EXPECT_TRUE(manager->primaryHotkeysRegistered());
}

TEST_F(KeysManagerState, FieldsNotifyOnEveryAssignment) {
    int announced = 0;
    int lcmdChanges = 0;
    const auto willChange =
        connectSignal(manager.get(), &KeysManager::objectWillChange, [&] { ++announced; });
    const auto lcmd = connectSignal(manager.get(), &KeysManager::lcmdChanged, [&](bool) { ++lcmdChanges; });
    // The same flags twice still emit every change signal both times.
    manager->handleFlagsChanged(0);
    manager->handleFlagsChanged(0);
    EXPECT_EQ(lcmdChanges, 2);
    // lastModifierFlags, nine pressed flags and the held list, twice.
    EXPECT_EQ(announced, 22);
}

// Each switchSpace restarts a 50 ms timer: the last is at 40 ms, so the re-read happens at 90 ms
// and only once.
TEST_F(KeysManagerState, WorkspaceSwitchesAreRecheckedOnce50msAfterTheLast) {
    testsupport::FakeTime time;
    // The manager starts from 0x100008 while the fake will report 0 when asked again, so the
    // delayed re-read shows as a change.
    manager->handleFlagsChanged(0x100008);
    modifiers->flags = 0;
    int handled = 0;
    const auto watch = connectSignal(manager.get(), &KeysManager::lastModifierFlagsChanged,
                                     [&](ModifierFlags) { ++handled; });

    modifiers->switchSpace();
    time.advanceMs(20);
    modifiers->switchSpace();
    time.advanceMs(20);
    modifiers->switchSpace();
    time.advanceMs(49);
    EXPECT_EQ(handled, 0);
    time.advanceMs(1);
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(manager->lcmd());
    time.advanceMs(200);
    EXPECT_EQ(handled, 1);
}

// A manager that registers no hotkey asks its layout nothing at all as it starts, however the layout changes:
// the key tables are built, and the layout read, when a key is first looked up.
TEST(KeysManagerServices, AManagerAsksItsLayoutNothingUntilAKeyIsLookedUp) {
    // The fake counts how often a character is asked for.
    auto layout = std::make_shared<FakeKeyboardLayout>();
    {
        KeysManager manager(HotkeyServices{layout, std::make_shared<FakeHotkeyRegistrar>(),
                                           std::make_shared<FakeModifierSource>(), false});
        manager.computeGroupModifiers();
        manager.initHotkeys();
        manager.setInitialized(true);
        // Even a layout change announced after start-up reads nothing.
        layout->announceChange();
        EXPECT_EQ(layout->asked, 0);

        const QString accented = QStringLiteral(u"\u00e9");
        // The layout is changed only now; the table built on this first lookup reflects it.
        layout->set(KeyboardKey::a, accented);
        EXPECT_EQ(keyByCharacter().at(accented), KeyboardKey(KeyboardKey::a));
        EXPECT_FALSE(allKeyCodes().empty());
        EXPECT_GT(layout->asked, 0);
    }
    // Clearing the process-wide current layout keeps this fake from reaching later tests.
    KeyboardLayout::setCurrent(nullptr);
}

TEST(KeysManagerServices, WithoutAnXServerTheManagerStartsAndRegistersNothing) {
    // Debug logging for the app's subsystem is on only while the services are built, then the
    // filter rules are reset.
    QLoggingCategory::setFilterRules(AppLogger::subsystem() + QStringLiteral(".default.debug=true"));
    auto services = HotkeyServices::system("");
    QLoggingCategory::setFilterRules(QString());
    const auto entries =
        testsupport::logSink().matching(QStringLiteral("System-wide hotkeys are not available"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_TRUE(entries[0].text().startsWith(
        QStringLiteral("System-wide hotkeys are not available, none will be registered: no X server")))
        << entries[0].text().toStdString();
    // Without an X server the services fall back to a registrar that registers nothing.
    EXPECT_TRUE(dynamic_cast<NullHotkeyRegistrar*>(services.registrar.get()));

    {
        KeysManager manager(services);
        manager.setPrimaryKeyModifiers(TriggerKeys{T::lcmd});
        manager.keys(HotkeyGroup::primary) = {KeyboardKey::a};
        manager.setInitialized(true);
        manager.initHotkeys();
        manager.handleFlagsChanged(0x100008);
        // The manager still reports its primary hotkeys as registered, and key characters still
        // resolve.
        EXPECT_TRUE(manager.primaryHotkeysRegistered());
        EXPECT_EQ(KeyboardKey(KeyboardKey::a).character(), QStringLiteral("A"));
    }
    KeyboardLayout::setCurrent(nullptr);
}
