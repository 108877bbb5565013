// Against a real X server (a private Xvfb), with keys pressed through XTest: modifier tracking through the
// event monitors (and which keys of the session it listens to), key grabs, layout switches and workspace
// switches.

#include "Forgekit/Util/EventMonitorHub.h"
#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/Util/X11Display.h"
#include "Forgekit/Util/X11EventSource.h"
#include "Forgekit/hotkeys/KeySets.h"
#include "Forgekit/hotkeys/KeysManager.h"
#include "Forgekit/hotkeys/X11HotkeyService.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Xlib defines macros such as None and Bool: its headers come last.
#include "PrivateXServer.h"

using namespace forgekit;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using T = TriggerKey;
using K = KeyboardKey;

namespace {

// One private X server serves the whole suite, started in SetUpTestSuite and deleted in
// TearDownTestSuite, so every test shares its keyboard state and layout.
PrivateXServer* server = nullptr;

class HotkeysX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new PrivateXServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // Without Xvfb the test fails on CI and is skipped elsewhere. m_input is a separate client
    // connection that injects keys through XTest. An X11EventSource on the same display feeds the
    // shared hub, with a probe reporting the application as inactive, and the manager is built on
    // a fresh X11HotkeyService.
    void SetUp() override {
        if (!server->isRunning()) {
            if (testsupport::isCI())
                FAIL() << "CI must be able to start Xvfb: " << server->error().toStdString();
            GTEST_SKIP() << "no Xvfb: " << server->error().toStdString();
        }
        m_input = server->connect();
        ASSERT_TRUE(m_input) << "cannot connect to " << server->displayName();
        // Each test starts from the us layout, since earlier tests switch it.
        ASSERT_TRUE(server->setxkbmap({QStringLiteral("us")}));

        auto opened = X11EventSource::open(server->displayName());
        ASSERT_TRUE(opened) << opened.failure().toStdString();
        std::shared_ptr<EventSource> source(std::move(*opened));
        auto& hub = EventMonitorHub::shared();
        hub.setSource(source);
        hub.setApplicationActiveProbe([] { return false; });

        const auto hotkeys = X11HotkeyService::open(server->displayName());
        ASSERT_TRUE(hotkeys) << hotkeys.failure().toStdString();
        service = *hotkeys;
        manager = std::make_unique<KeysManager>(HotkeyServices{service->layout(), service, service, false});
    }

    // Keys a failed test left pressed are released first: the server outlives the test, and a
    // stuck modifier would change the next one. The 50 ms pump drains pending events before the
    // manager and service are destroyed.
    void TearDown() override {
        if (m_input) {
            for (const KeySym key : m_held)
                XTestFakeKeyEvent(m_input, XKeysymToKeycode(m_input, key), False, CurrentTime);
            XSync(m_input, False);
        }
        pumpFor(50);
        manager.reset();
        service.reset();
        auto& hub = EventMonitorHub::shared();
        hub.setApplicationActiveProbe(nullptr);
        hub.setSource(nullptr);
        // The current layout and the hub's probe and source are process-wide, so they are cleared
        // here, and the server is put back on us.
        KeyboardLayout::setCurrent(nullptr);
        if (m_input)
            XCloseDisplay(m_input);
        if (server && server->isRunning())
            server->setxkbmap({QStringLiteral("us")});
    }

    // XSync waits until the server has processed the fake event. m_held records the key so
    // TearDown can release it.
    void press(KeySym key) {
        XTestFakeKeyEvent(m_input, XKeysymToKeycode(m_input, key), True, CurrentTime);
        XSync(m_input, False);
        m_held.push_back(key);
    }
    void release(KeySym key) {
        XTestFakeKeyEvent(m_input, XKeysymToKeycode(m_input, key), False, CurrentTime);
        XSync(m_input, False);
        // std::erase removes every entry equal to key, so a key pressed twice is forgotten at
        // once.
        std::erase(m_held, key);
    }
    void tap(KeySym key) {
        press(key);
        release(key);
    }

    GlobalHotkeyPtr hotkey(const char* identifier, KeyboardKey key, ModifierFlags flags,
                           GlobalHotkey::Handler handler) {
        return std::make_shared<GlobalHotkey>(QString::fromLatin1(identifier),
                                              *KeyCombination::make(key, flags), std::move(handler));
    }

    Display* m_input = nullptr;
    std::vector<KeySym> m_held;
    std::shared_ptr<X11HotkeyService> service;
    std::unique_ptr<KeysManager> manager;
};

} // namespace

// The right Shift flags, 0x20004, are the same value the unit tests feed the manager directly.
TEST_F(HotkeysX11, HeldModifiersAreSeenSideBySide) {
    manager->initFlagsChangedMonitors();
    press(XK_Shift_R);
    ASSERT_TRUE(pumpUntil([&] { return manager->rshift(); }));
    EXPECT_FALSE(manager->lshift());
    EXPECT_EQ(manager->flags(), (TriggerKeys{T::rshift}));
    EXPECT_EQ(manager->lastModifierFlags(), 0x20004u);

    press(XK_Control_L);
    press(XK_Super_L);
    ASSERT_TRUE(pumpUntil([&] { return manager->lcmd(); }));
    EXPECT_EQ(manager->flags(), (TriggerKeys{T::lctrl, T::lcmd, T::rshift}));
    // currentModifierFlags asks the service directly. After masking, it must equal the family bits
    // and device bits of left Control, left Super and right Shift.
    EXPECT_EQ(service->currentModifierFlags() & trackedModifierFlags, 0x160000u | 0x1 | 0x8 | 0x4);

    release(XK_Shift_R);
    release(XK_Control_L);
    release(XK_Super_L);
    ASSERT_TRUE(pumpUntil([&] { return manager->flags().empty(); }));
    EXPECT_FALSE(manager->rshift());
}

TEST_F(HotkeysX11, WithoutAHotkeyNoKeyOfTheSessionIsListenedToYetModifiersAreTracked) {
    // What our own connection has selected on the root window, as the server sees it.
    const auto rawKeysSelected = [] {
        // Asks the server, through XIGetSelectedEvents, for the XInput2 masks on the root window
        // and reports whether raw key press or release is selected. The mask_len test keeps
        // XIMaskIsSet within a shorter mask, and XFree releases the returned array.
        const auto connection = X11Display::shared(server->displayName());
        Display* display = (*connection)->display();
        int count = 0;
        XIEventMask* masks = XIGetSelectedEvents(display, DefaultRootWindow(display), &count);
        bool selected = false;
        for (int i = 0; i < count; ++i) {
            const auto isSet = [&](int type) {
                return masks[i].mask_len > type / 8 && XIMaskIsSet(masks[i].mask, type);
            };
            selected = selected || isSet(XI_RawKeyPress) || isSet(XI_RawKeyRelease);
        }
        XFree(masks);
        return selected;
    };
    // As the application frame starts it: every group built, none with a key.
    manager->setInitialized(true);
    // reinitHotkeys builds every group. With no key in any group, no raw key events are selected,
    // yet the flags monitors still track modifiers.
    manager->reinitHotkeys();
    manager->initFlagsChangedMonitors();
    EXPECT_FALSE(rawKeysSelected());

    press(XK_Shift_L);
    ASSERT_TRUE(pumpUntil([&] { return manager->lshift(); }));
    press(XK_Control_R);
    ASSERT_TRUE(pumpUntil([&] { return manager->rctrl(); }));
    EXPECT_EQ(manager->flags(), (TriggerKeys{T::lshift, T::rctrl}));
    EXPECT_EQ(manager->lastModifierFlags(), 0x60000u | 0x2 | 0x2000);
    tap(XK_a);
    release(XK_Control_R);
    release(XK_Shift_L);
    ASSERT_TRUE(pumpUntil([&] { return manager->flags().empty(); }));
    EXPECT_FALSE(rawKeysSelected());

    // Another user of the connection selecting state changes of its own leaves ours in place.
    const auto another = X11HotkeyService::open(server->displayName());
    ASSERT_TRUE(another) << another.failure().toStdString();
    // After the second service opens, a right Super press still reaches the manager as rcmd.
    press(XK_Super_R);
    ASSERT_TRUE(pumpUntil([&] { return manager->rcmd(); }));
    release(XK_Super_R);
    ASSERT_TRUE(pumpUntil([&] { return manager->flags().empty(); }));

    // A group gated by one side needs every key: a second Shift changes no modifier state.
    manager->setPrimaryKeyModifiers(TriggerKeys{T::rshift});
    // A primary group with key a and right Shift makes raw keys selected. Holding both Shift keys
    // still reports each side.
    manager->keys(HotkeyGroup::primary) = {K::a};
    manager->reinitHotkeys();
    EXPECT_TRUE(rawKeysSelected());
    press(XK_Shift_L);
    press(XK_Shift_R);
    ASSERT_TRUE(pumpUntil([&] { return manager->rshift(); }));
    EXPECT_TRUE(manager->lshift());
    release(XK_Shift_R);
    release(XK_Shift_L);
    ASSERT_TRUE(pumpUntil([&] { return manager->flags().empty(); }));
    // Emptying the group's keys and rebuilding deselects raw keys again.
    manager->keys(HotkeyGroup::primary) = {};
    manager->reinitHotkeys();
    EXPECT_FALSE(rawKeysSelected());

    // So does a shortcut recorder testing a key, while it does.
    manager->setTestKeyCombo(KeyCombination::make(K::j, ModifierFlag::command));
    EXPECT_TRUE(rawKeysSelected());
    manager->setTestKeyCombo(std::nullopt);
    EXPECT_FALSE(rawKeysSelected());
}

// Pressing Super_L satisfies lcmd, which registers the primary group and grabs a. The loop runs
// once with Caps Lock off and once with it locked on, and the handler must fire both times.
TEST_F(HotkeysX11, AGrabbedHotkeyFiresItsHandlerWhateverTheLocks) {
    manager->setPrimaryKeyModifiers(TriggerKeys{T::lcmd});
    manager->keys(HotkeyGroup::primary) = {K::a};
    manager->setInitialized(true);
    manager->reinitHotkeys();
    std::vector<KeyboardKey> pressed;
    manager->callbacks(HotkeyGroup::primary).onKey = [&](KeyboardKey key) {
        pressed.push_back(key);
    };
    manager->initFlagsChangedMonitors();

    // Not held: the key is not grabbed.
    tap(XK_a);
    pumpFor(100);
    EXPECT_TRUE(pressed.empty());

    for (const bool capsLock : {false, true}) {
        if (capsLock)
            tap(XK_Caps_Lock);
        press(XK_Super_L);
        ASSERT_TRUE(pumpUntil([&] { return manager->primaryHotkeysRegistered(); }));
        tap(XK_a);
        ASSERT_TRUE(pumpUntil([&] { return pressed.size() == (capsLock ? 2u : 1u); }))
            << "Caps Lock " << capsLock;
        EXPECT_EQ(pressed.back(), KeyboardKey(K::a));
        release(XK_Super_L);
        ASSERT_TRUE(pumpUntil([&] { return !manager->primaryHotkeysRegistered(); }));
    }
    // Caps Lock locks, so this second tap turns it off before the shared server serves the next
    // test.
    tap(XK_Caps_Lock);
}

// A mapped window with input focus and KeyPress selected on m_input acts as the focused
// application.
TEST_F(HotkeysX11, AForwardedPressReachesTheFocusedWindowAndASwallowedOneDoesNot) {
    const Window window = XCreateSimpleWindow(m_input, DefaultRootWindow(m_input), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(m_input, window, KeyPressMask);
    XMapWindow(m_input, window);
    XSync(m_input, False);
    XSetInputFocus(m_input, window, RevertToParent, CurrentTime);
    XSync(m_input, False);

    bool forward = true;
    int fired = 0;
    // The handler decides per press, through setForwardNextEvent, whether the event goes on to the
    // focused window.
    const auto grabbed = hotkey("b", K::b, ModifierFlag::command, [&](GlobalHotkey& hotkey) {
        ++fired;
        hotkey.setForwardNextEvent(forward);
    });
    service->registerHotkey(grabbed);
    // Drains this window's KeyPress events and reports whether any was the b key. Events consumed
    // here are not seen by a later call.
    const auto windowGotB = [&] {
        XEvent event;
        while (XCheckTypedWindowEvent(m_input, window, KeyPress, &event)) {
            if (event.xkey.keycode == XKeysymToKeycode(m_input, XK_b))
                return true;
        }
        return false;
    };

    press(XK_Super_L);
    tap(XK_b);
    ASSERT_TRUE(pumpUntil([&] { return fired == 1; }));
    EXPECT_TRUE(pumpUntil(windowGotB, 2000));

    // Swallowed: the handler runs, and 200 ms later the window has still received no b.
    forward = false;
    tap(XK_b);
    ASSERT_TRUE(pumpUntil([&] { return fired == 2; }));
    pumpFor(200);
    EXPECT_FALSE(windowGotB());

    // Once unregistered, b is no longer grabbed: the handler count stays at 2 and the press
    // reaches the window.
    service->unregisterHotkey(grabbed);
    tap(XK_b);
    pumpFor(100);
    EXPECT_EQ(fired, 2);
    EXPECT_TRUE(pumpUntil(windowGotB, 2000));
    release(XK_Super_L);
    XDestroyWindow(m_input, window);
}

TEST_F(HotkeysX11, OptionHotkeysFireWithAltAndWithAltGraph) {
    // On a German layout the right Alt key is AltGr, which the modifier tracking counts as right Option.
    ASSERT_TRUE(server->setxkbmap({QStringLiteral("de")}));
    ASSERT_TRUE(pumpUntil([&] { return service->layout()->names().layout == QStringLiteral("de"); }));
    // m_input is reopened after the layout switch so its keysym-to-keycode lookups follow the
    // German map.
    XCloseDisplay(m_input);
    m_input = server->connect();
    ASSERT_TRUE(m_input);

    int fired = 0;
    const auto optionA = hotkey("option-a", K::a, ModifierFlag::option, [&](GlobalHotkey&) { ++fired; });
    service->registerHotkey(optionA);
    // ISO_Level3_Shift is the AltGr keysym. The loop tries it first, so the expected count is 1
    // after AltGr and 2 after Alt_L.
    for (const KeySym option : {XK_ISO_Level3_Shift, XK_Alt_L}) {
        press(option);
        tap(XK_a);
        release(option);
        EXPECT_TRUE(pumpUntil([&] { return fired == (option == XK_Alt_L ? 2 : 1); }))
            << XKeysymToString(option);
    }
    service->unregisterHotkey(optionA);
}

// m_input grabs c with Mod4Mask on the root window first, so the service's Command+c grab
// collides. The service logs exactly one error naming the hotkey and keeps working.
TEST_F(HotkeysX11, AGrabHeldByAnotherClientIsLoggedAndNotFatal) {
    const int keyCode = XKeysymToKeycode(m_input, XK_c);
    XGrabKey(m_input, keyCode, Mod4Mask, DefaultRootWindow(m_input), False, GrabModeAsync, GrabModeAsync);
    XSync(m_input, False);

    const auto taken = hotkey("taken", K::c, ModifierFlag::command, {});
    service->registerHotkey(taken);
    const auto errors =
        testsupport::logSink().matching(QStringLiteral("held by another program"), LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text().contains(QStringLiteral("taken")));

    // The connection still serves.
    int fired = 0;
    const auto free = hotkey("free", K::d, ModifierFlag::command, [&](GlobalHotkey&) { ++fired; });
    service->registerHotkey(free);
    press(XK_Super_L);
    tap(XK_d);
    EXPECT_TRUE(pumpUntil([&] { return fired == 1; }));
    release(XK_Super_L);
    service->unregisterHotkey(taken);
    service->unregisterHotkey(free);
    // The foreign grab is released so later tests can use c.
    XUngrabKey(m_input, keyCode, Mod4Mask, DefaultRootWindow(m_input));
}

// keyByCharacter maps a character to the physical key that types it: on us "z" is K::z, and on de
// it is K::y. A Shift tap must not emit changed, and the switch to de emits it once.
TEST_F(HotkeysX11, ALayoutSwitchRebuildsTheTablesButAModifierPressDoesNot) {
    int changes = 0;
    const auto watch = connectSignal(service->layout().get(), &KeyboardLayout::changed, [&] { ++changes; });
    EXPECT_EQ(keyByCharacter().at(QStringLiteral("z")), KeyboardKey(K::z));
    tap(XK_Shift_L);
    pumpFor(200);
    EXPECT_EQ(changes, 0);

    ASSERT_TRUE(server->setxkbmap({QStringLiteral("de")}));
    ASSERT_TRUE(pumpUntil([&] { return keyByCharacter().at(QStringLiteral("z")) == KeyboardKey(K::y); }));
    EXPECT_EQ(KeyboardKey(K::y).character(), QStringLiteral("Z"));
    pumpFor(200);
    EXPECT_EQ(changes, 1);

    // Two layouts: switching the group switches the characters.
    ASSERT_TRUE(server->setxkbmap({QStringLiteral("-layout"), QStringLiteral("us,de")}));
    ASSERT_TRUE(pumpUntil([&] { return keyByCharacter().at(QStringLiteral("z")) == KeyboardKey(K::z); }));
    // With us,de loaded, XkbLockGroup selects group 1, the German one. The test then returns to
    // group 0, leaving the server on us.
    XkbLockGroup(m_input, XkbUseCoreKbd, 1);
    XSync(m_input, False);
    ASSERT_TRUE(pumpUntil([&] { return keyByCharacter().at(QStringLiteral("z")) == KeyboardKey(K::y); }));
    EXPECT_EQ(service->layout()->group(), 1u);
    XkbLockGroup(m_input, XkbUseCoreKbd, 0);
    XSync(m_input, False);
}

// The service reports a change of _NET_CURRENT_DESKTOP on the root window as a workspace switch.
// Format-32 property data is passed as a long, as Xlib expects.
TEST_F(HotkeysX11, WorkspaceSwitchesAreReported) {
    int switches = 0;
    const auto watch = connectSignal(service.get(), &ModifierSource::activeSpaceChanged, [&] { ++switches; });
    const Atom currentDesktop = XInternAtom(m_input, "_NET_CURRENT_DESKTOP", False);
    const long desktop = 1;
    XChangeProperty(m_input, DefaultRootWindow(m_input), currentDesktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);
    XSync(m_input, False);
    EXPECT_TRUE(pumpUntil([&] { return switches == 1; }));
}
