// Modifier tracking: the side rule, the groups switched by each change, multi-tap, the workspace recheck
// and the event monitors that feed it.

#include "Forgekit/Util/EventMonitorHub.h"
#include "Forgekit/Util/EventSource.h"
#include "HotkeyFakes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace forgekit;
using namespace hotkeytest;
using T = TriggerKey;

namespace {

// Builds a hotkey on the a key with an empty handler. Only the identifier varies, and it is what
// the fake registrar records, as "+one" on registration and "-one" on removal.
GlobalHotkeyPtr trackedHotkey(const QString& identifier) {
    return std::make_shared<GlobalHotkey>(identifier, *KeyCombination::make(KeyboardKey::a, 0x100000),
                                          GlobalHotkey::Handler());
}

} // namespace

using ModifierTracking = ManagerTest;

// Each case feeds one raw flags value and checks the held list, the stored raw flags, every side
// accessor and fn. For example, 0x100018 holds both lcmd and rcmd, while 0x100000, a family bit
// with no device bit, yields lcmd alone.
TEST_F(ModifierTracking, SidesFollowDeviceBitsAndAFamilyBitAloneMeansTheLeftKey) {
    struct Case {
        ModifierFlags flags;
        TriggerKeys held;
    };
    const Case cases[] = {
        {0x100008, {T::lcmd}},
        {0x100000, {T::lcmd}},
        {0x100010, {T::rcmd}},
        {0x100018, {T::lcmd, T::rcmd}},
        {0x20006, {T::lshift, T::rshift}},
        {0x80040, {T::ralt}},
        {0x40000 | 0x2000, {T::rctrl}},
        {0x40001, {T::lctrl}},
        {0x800000, {T::fn}},
        {0x800000 | 0x20004 | 0x100008, {T::lcmd, T::rshift, T::fn}},
        {0, {}},
    };
    // The loop below indexes this array by raw TriggerKey value from T::lshift to T::rshift, so
    // the entries must follow that enum order. Raw 0 is lshift and raw 5 is ralt, matching
    // positions 0 and 5 here.
    bool (KeysManager::*const sideFlags[])()
        const = {&KeysManager::lshift, &KeysManager::lctrl, &KeysManager::lalt,  &KeysManager::lcmd,
                 &KeysManager::rcmd,   &KeysManager::ralt,  &KeysManager::rctrl, &KeysManager::rshift};
    for (const auto& c : cases) {
        manager->handleFlagsChanged(c.flags);
        const QString label = QString::number(c.flags, 16);
        EXPECT_EQ(manager->flags(), c.held) << label.toStdString();
        // No case here carries the Caps Lock bit that the monitors strip, so the stored flags
        // equal the input.
        EXPECT_EQ(manager->lastModifierFlags(), c.flags);
        for (int raw = T::lshift; raw <= T::rshift; ++raw)
            EXPECT_EQ(((*manager).*sideFlags[raw])(), containsTriggerKey(c.held, static_cast<T::Value>(raw)))
                << label.toStdString() << " "
                << TriggerKey(static_cast<T::Value>(raw)).shortName().toStdString();
        EXPECT_EQ(manager->fn(), containsTriggerKey(c.held, T::fn));
    }
}

// A family key such as T::cmd counts as pressed when either side is held. allPressed of an empty
// list is false while lcmd is held and true once nothing is held.
TEST_F(ModifierTracking, FamilyKeysArePressedByEitherSideAndAllPressedCountsExactly) {
    manager->handleFlagsChanged(0x100008);
    EXPECT_TRUE(TriggerKey(T::cmd).isPressed(*manager));
    EXPECT_TRUE(TriggerKey(T::lcmd).isPressed(*manager));
    EXPECT_FALSE(TriggerKey(T::rcmd).isPressed(*manager));
    EXPECT_TRUE(allPressed({T::lcmd}, *manager));
    EXPECT_TRUE(allPressed({T::cmd}, *manager));
    EXPECT_FALSE(allPressed({T::lcmd, T::lalt}, *manager));
    EXPECT_FALSE(allPressed({}, *manager));

    // Each change replaces the held set rather than adding to it, so fn alone releases cmd.
    manager->handleFlagsChanged(0x800000);
    EXPECT_TRUE(TriggerKey(T::fn).isPressed(*manager));
    EXPECT_FALSE(TriggerKey(T::cmd).isPressed(*manager));
    manager->handleFlagsChanged(0);
    EXPECT_TRUE(allPressed({}, *manager));
}

// Replaces every group's register and unregister callback with one that records its name. This
// checks which callback each change picks and the fixed order in which the nine groups are
// decided.
TEST_F(ModifierTracking, EachChangeDecidesEveryGroupInOrder) {
    QStringList calls;
    const auto record = [&](std::function<void()>& callback, const char* name) {
        callback = [&calls, name] {
            calls.append(QString::fromLatin1(name));
        };
    };
    KeysManager& m = *manager;
    record(m.onRegisterSpecialHotkey(), "+special");
    record(m.onUnregisterSpecialHotkey(), "-special");
    record(m.onRegisterPrimaryHotkeys(), "+primary");
    record(m.onUnregisterPrimaryHotkeys(), "-primary");
    record(m.onRegisterSecondaryHotkeys(), "+secondary");
    record(m.onUnregisterSecondaryHotkeys(), "-secondary");
    record(m.onRegisterAltHotkeys(), "+alt");
    record(m.onUnregisterAltHotkeys(), "-alt");
    record(m.onRegisterRightShiftHotkeys(), "+rshift");
    record(m.onUnregisterRightShiftHotkeys(), "-rshift");
    record(m.onRegisterLeftShiftHotkeys(), "+lshift");
    record(m.onUnregisterLeftShiftHotkeys(), "-lshift");
    record(m.onRegisterSecondaryAltHotkeys(), "+secondaryAlt");
    record(m.onUnregisterSecondaryAltHotkeys(), "-secondaryAlt");
    record(m.onRegisterSecondaryRightShiftHotkeys(), "+secondaryRshift");
    record(m.onUnregisterSecondaryRightShiftHotkeys(), "-secondaryRshift");
    record(m.onRegisterSecondaryLeftShiftHotkeys(), "+secondaryLshift");
    record(m.onUnregisterSecondaryLeftShiftHotkeys(), "-secondaryLshift");
    // Counts onFlagsChanged and multi-tap publications. The first change, to 0, fires neither; the
    // later non-empty change fires each once.
    int flagsChanged = 0;
    m.onFlagsChanged = [&](ModifierFlags) {
        ++flagsChanged;
    };
    int taps = 0;
    const auto tapWatch = connectSignal(&m, &KeysManager::multiTapPublisher, [&](const auto&) { ++taps; });

    // computeGroupModifiers runs after the primary list is set, so the groups it computes see
    // lcmd.
    m.setPrimaryKeyModifiers(TriggerKeys{T::lcmd});
    m.computeGroupModifiers();
    // Releasing everything: groups with modifiers unregister, the empty lists count as held and register.
    m.handleFlagsChanged(0);
    // The expected list also fixes the decision order: special, primary, secondary, alt, the two
    // Shift groups, then the three secondary variants. Reordering the groups in the manager fails
    // this check.
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("-special"), QStringLiteral("-primary"),
                           QStringLiteral("+secondary"), QStringLiteral("-alt"), QStringLiteral("-rshift"),
                           QStringLiteral("-lshift"), QStringLiteral("+secondaryAlt"),
                           QStringLiteral("+secondaryRshift"), QStringLiteral("+secondaryLshift")}));
    EXPECT_EQ(flagsChanged, 0);
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(m.multiTap().empty());

    calls.clear();
    // With left Command and right Shift held, primary and rshift register while lshift stays
    // unregistered, so the Shift groups are gated by side, not by family.
    m.handleFlagsChanged(0x120008 | 0x4); // left Command, right Shift
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("-special"), QStringLiteral("+primary"),
                           QStringLiteral("+secondary"), QStringLiteral("-alt"), QStringLiteral("+rshift"),
                           QStringLiteral("-lshift"), QStringLiteral("+secondaryAlt"),
                           QStringLiteral("+secondaryRshift"), QStringLiteral("+secondaryLshift")}));
    EXPECT_EQ(flagsChanged, 1);
    EXPECT_EQ(taps, 1);
}

// Registration reaches the registrar once per hold, but the onRegister callback runs on every
// change that keeps the group satisfied.
TEST_F(ModifierTracking, AGroupRegistersOncePerHoldAndUnregistersOnRelease) {
    manager->setPrimaryKeyModifiers(TriggerKeys{T::cmd});
    manager->setHotkeys(HotkeyGroup::primary,
                        {trackedHotkey(QStringLiteral("one")), trackedHotkey(QStringLiteral("two")),
                         trackedHotkey(QStringLiteral("three"))});
    int registerCalls = 0;
    manager->callbacks(HotkeyGroup::primary).onRegister = [&] {
        ++registerCalls;
    };

    // Right Command satisfies the family key cmd. The second change keeps Command and adds a Shift
    // bit, so the hotkeys stay registered and only the callback runs again, giving registerCalls
    // 2.
    manager->handleFlagsChanged(0x100010); // right Command
    manager->handleFlagsChanged(0x120010 | 0x2);
    EXPECT_EQ(registrar->calls,
              (QStringList{QStringLiteral("+one"), QStringLiteral("+two"), QStringLiteral("+three")}));
    EXPECT_TRUE(manager->primaryHotkeysRegistered());
    EXPECT_EQ(registerCalls, 2);

    manager->handleFlagsChanged(0);
    EXPECT_EQ(registrar->calls,
              (QStringList{QStringLiteral("+one"), QStringLiteral("+two"), QStringLiteral("+three"),
                           QStringLiteral("-one"), QStringLiteral("-two"), QStringLiteral("-three")}));
    EXPECT_FALSE(manager->primaryHotkeysRegistered());
    manager->handleFlagsChanged(0x100008); // left Command
    // 9 is the six calls above plus three new registrations, because left Command satisfies cmd
    // just as right Command did.
    EXPECT_EQ(registrar->calls.size(), 9);
}

// The special key needs right Option and right Shift together. Extra keys such as left Command do
// not block it, and the registrar records it as SPECIAL_KEY-K.
TEST_F(ModifierTracking, TheSpecialHotkeyNeedsBothRightKeysAndWaitsForATestKeyOfItsOwn) {
    manager->setInitialized(true);
    manager->setSpecialKey(KeyboardKey::k);
    int unregisterCalls = 0;
    manager->callbacks(HotkeyGroup::special).onUnregister = [&] {
        ++unregisterCalls;
    };

    // Right Option alone leaves the group unsatisfied: the unregister callback runs, but nothing
    // was registered, so the registrar is not called.
    manager->handleFlagsChanged(0x80040); // right Option
    EXPECT_EQ(unregisterCalls, 1);
    EXPECT_TRUE(registrar->calls.isEmpty());
    manager->handleFlagsChanged(0xA0044);  // right Option, right Shift
    manager->handleFlagsChanged(0x1A004C); // and left Command
    EXPECT_EQ(registrar->calls, (QStringList{QStringLiteral("+SPECIAL_KEY-K")}));
    EXPECT_TRUE(manager->specialHotkeyRegistered());

    manager->handleFlagsChanged(0);
    // While a test key combination is set, the press and release below reach neither the special
    // group's callbacks nor the registrar. Clearing it with nullopt restores the group, whose
    // register callback then runs once.
    manager->setTestKeyCombo(KeyCombination::make(KeyboardKey::k, 0xA0000));
    int specialCallbacks = 0;
    manager->callbacks(HotkeyGroup::special).onRegister = [&] {
        ++specialCallbacks;
    };
    manager->callbacks(HotkeyGroup::special).onUnregister = [&] {
        ++specialCallbacks;
    };
    manager->handleFlagsChanged(0xA0044);
    manager->handleFlagsChanged(0);
    EXPECT_EQ(specialCallbacks, 0);
    EXPECT_EQ(registrar->calls,
              (QStringList{QStringLiteral("+SPECIAL_KEY-K"), QStringLiteral("-SPECIAL_KEY-K")}));

    manager->setTestKeyCombo(std::nullopt);
    manager->handleFlagsChanged(0xA0044);
    EXPECT_EQ(specialCallbacks, 1);
}

// The manager built with true still runs the group callbacks, but it never reaches the registrar
// and reports the group as unregistered.
TEST_F(ModifierTracking, PreviewsRegisterNothing) {
    manager = makeManager(true);
    manager->setPrimaryKeyModifiers(TriggerKeys{T::lcmd});
    manager->setHotkeys(HotkeyGroup::primary, {trackedHotkey(QStringLiteral("one"))});
    int registerCalls = 0;
    manager->callbacks(HotkeyGroup::primary).onRegister = [&] {
        ++registerCalls;
    };
    manager->handleFlagsChanged(0x100008);
    EXPECT_EQ(registerCalls, 1);
    EXPECT_TRUE(registrar->calls.isEmpty());
    EXPECT_FALSE(manager->primaryHotkeysRegistered());
}

// A count grows when the same key set is pressed again within 400 ms of its previous press and
// restarts at 1 otherwise; releases to 0 publish nothing. Traced: lcmd at 0 ms gives 1, at 300 ms
// 2, at 800 ms 1, and at 1200 ms 2. lshift+lcmd at 1300 ms gives 1. lcmd at 1400 ms gives 3, and
// at 1801 ms, 401 ms later, it gives 1. multiTap keeps the latest count per set.
TEST_F(ModifierTracking, TapsWithinFourTenthsOfASecondCountUp) {
    testsupport::FakeTime time;
    std::vector<std::pair<TriggerKeys, std::int64_t>> taps;
    const auto watch = connectSignal(manager.get(), &KeysManager::multiTapPublisher,
                                     [&](const auto& tap) { taps.push_back(tap); });
    const auto press = [&](std::int64_t afterMs, ModifierFlags flags) {
        time.advanceMs(afterMs);
        manager->handleFlagsChanged(flags);
    };
    press(0, 0x100008);
    press(100, 0);
    press(200, 0x100008); // 0.3 s after the first press
    press(100, 0);
    press(400, 0x100008); // 0.5 s after the second
    press(100, 0);
    press(300, 0x100008);       // exactly 0.4 s: still counts
    press(100, 0x120008 | 0x2); // left Shift joins
    press(100, 0x100008);       // and leaves within 0.4 s of the last Command-only event
    press(401, 0x100008);       // 0.401 s later
    using P = std::pair<TriggerKeys, std::int64_t>;
    EXPECT_EQ(taps, (std::vector<P>{{{T::lcmd}, 1},
                                    {{T::lcmd}, 2},
                                    {{T::lcmd}, 1},
                                    {{T::lcmd}, 2},
                                    {{T::lshift, T::lcmd}, 1},
                                    {{T::lcmd}, 3},
                                    {{T::lcmd}, 1}}));
    EXPECT_EQ(manager->multiTap().at({T::lcmd}), 1);
    EXPECT_EQ(manager->multiTap().at({T::lshift, T::lcmd}), 1);
}

// Each case first records last through handleFlagsChanged, then sets the fake modifier source's
// current flags. It checks whether recheckAfterSpaceChange handles them, seen as one
// lastModifierFlagsChanged emission or none.
TEST_F(ModifierTracking, TheWorkspaceRecheckHandlesOnlyFlagsThatWereNotSeen) {
    struct Case {
        ModifierFlags last;
        ModifierFlags current;
        bool handled;
    };
    const Case cases[] = {
        {0x100008, 0x100008, false}, {0x120008 | 0x2, 0x100008, false},
        {0x100008, 0, true},         {0x100008, 0x120008 | 0x2, true},
        {0, 0x100008, false},        {0x100008, 0x100008 | 0x10000, false}, // Caps Lock is not tracked
    };
    for (const auto& c : cases) {
        manager->handleFlagsChanged(c.last);
        modifiers->flags = c.current;
        int handled = 0;
        const auto watch = connectSignal(manager.get(), &KeysManager::lastModifierFlagsChanged,
                                         [&](ModifierFlags) { ++handled; });
        manager->recheckAfterSpaceChange();
        EXPECT_EQ(handled, c.handled ? 1 : 0) << std::hex << c.last << " " << c.current;
        if (c.handled) {
            // When handled, the stored flags are the current ones with untracked bits, such as
            // Caps Lock, removed.
            EXPECT_EQ(manager->lastModifierFlags(), c.current & trackedModifierFlags);
        }
    }
}

// The shared hub takes the fake source and an activity probe. The first send goes out while the
// application is inactive and the second while it is active, and both update the manager.
TEST_F(ModifierTracking, TheEventMonitorsFeedTheHandlerWithTrackedBitsOnly) {
    auto& hub = EventMonitorHub::shared();
    auto source = std::make_shared<FakeEventSource>();
    bool active = false;
    hub.setSource(source);
    hub.setApplicationActiveProbe([&] { return active; });
    manager->initFlagsChangedMonitors();
    ASSERT_TRUE(manager->globalEventMonitor());
    ASSERT_TRUE(manager->localEventMonitor());

    InputEvent event;
    event.type = EventType::flagsChanged;
    // The 0x10000 bit is dropped before storing, leaving 0x20004, which the manager reports as
    // right Shift.
    event.modifierFlags = 0x20004 | 0x10000;
    source->send(event);
    EXPECT_TRUE(manager->rshift());
    EXPECT_EQ(manager->lastModifierFlags(), 0x20004u);

    active = true;
    event.modifierFlags = 0x40001;
    source->send(event);
    EXPECT_TRUE(manager->lctrl());
    EXPECT_FALSE(manager->rshift());

    // Installing again replaces both monitors: each change is still handled once.
    manager->initFlagsChangedMonitors();
    int handled = 0;
    const auto watch = connectSignal(manager.get(), &KeysManager::lastModifierFlagsChanged,
                                     [&](ModifierFlags) { ++handled; });
    active = false;
    // handled ends at 2: after reinstalling, the inactive send and the active send each reach the
    // handler once.
    source->send(event);
    active = true;
    source->send(event);
    EXPECT_EQ(handled, 2);

    // The manager is reset before the hub is cleared. The probe captures the local active by
    // reference, so it must not stay installed past this test, and the hub is shared with later
    // tests.
    manager.reset();
    hub.setApplicationActiveProbe(nullptr);
    hub.setSource(nullptr);
}
