// The key views: recording a key by its physical position, the directional modifier row and the menu hotkey
// caps, on US and German layouts compiled from names (no X server needed).

#include "Forgekit/Util/Cache.h"
#include "Forgekit/hotkeys/KeySets.h"
#include "Forgekit/hotkeys/XkbKeyboardLayout.h"
#include "Forgekit/ui/DirectionalModifierView.h"
#include "Forgekit/ui/DynamicKey.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/MenuHotkeyView.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/ToggleButton.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "WidgetEvents.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace forgekit;
using K = KeyboardKey;

namespace {

// Whether every glyph of `font` takes the same width. Fontconfig's fixed-pitch flag is no answer: some
// monospaced families (Noto Sans Mono) do not set it.
bool monospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('i'));
    for (const QChar glyph : QStringLiteral("Wm.0_"))
        if (std::abs(metrics.horizontalAdvance(glyph) - width) > 0.01)
            return false;
    return width > 0;
}

std::shared_ptr<XkbKeyboardLayout> compiledLayout(const char* name) {
    auto layout = XkbKeyboardLayout::fromNames(
        XkbNames{QStringLiteral("evdev"), QStringLiteral("pc105"), QString::fromLatin1(name), {}, {}});
    if (!layout) {
        ADD_FAILURE() << layout.failure().toStdString();
        return nullptr;
    }
    return *layout;
}

// Makes `layout` current with fresh key tables, as the hotkey manager does on a layout change.
void installLayout(std::shared_ptr<KeyboardLayout> layout) {
    KeyboardLayout::setCurrent(std::move(layout));
    sharedMemoizationCache().clear();
    rebuildCharacterTables();
}

// The X key code of the physical key standardly at `key`'s position.
std::uint32_t nativeCode(const XkbKeyboardLayout& layout, KeyboardKey key) {
    const auto code = layout.xkbKeyCode(key.standardKeyCode());
    EXPECT_TRUE(code) << key.rawValue().toStdString();
    return code.value_or(0);
}

// A key press as the window system delivers it: with the physical key's native code, through the shortcut
// map first, to the widget with the keyboard focus.
void pressKey(std::uint32_t native, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& text = {}) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, native, 0, 0, text);
    if (qt_sendShortcutOverrideEvent(target, event.timestamp(), qtKey, modifiers, text))
        return;
    QApplication::sendEvent(target, &event);
}

void enter(QWidget* widget) {
    testsupport::sendEnter(widget);
}

void leave(QWidget* widget) {
    testsupport::sendLeave(widget);
}

class KeyViewsTest : public uitest::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        us = compiledLayout("us");
        de = compiledLayout("de");
        installLayout(us);
    }
    void TearDown() override {
        installLayout(nullptr);
        KitTest::TearDown();
    }

    std::shared_ptr<XkbKeyboardLayout> us;
    std::shared_ptr<XkbKeyboardLayout> de;
};

// A value owned by the test, with a binding to it.
template <class T>
struct BoundKey {
    T value;
    Binding<T> binding() {
        return Binding<T>([this] { return value; }, [this](const T& v) { value = v; });
    }
};

// A window holding key recorders under one environment state.
struct RecorderWindow {
    QWidget window;
    EnvState env{false, true};
    QHBoxLayout* layout = new QHBoxLayout(&window);

    RecorderWindow() { EnvState::inject(&window, &env); }
    DynamicKey* add(Binding<KeyboardKey> key, DynamicKeyOptions options = {}) {
        auto* recorder = new DynamicKey(std::move(key), std::move(options));
        layout->addWidget(recorder);
        return recorder;
    }
    void show() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

bool waitForRecorderFocus(DynamicKey* key) {
    return testsupport::pumpUntil(
        [key] { return key->keyEventHandler() && QApplication::focusWidget() == key->keyEventHandler(); });
}

} // namespace

TEST_F(KeyViewsTest, RecorderTakesThePhysicalKeyByTheRulesOnUsAndGermanLayouts) {
    KeySet functionKeySet(functionKeys().begin(), functionKeys().end());
    using O = RecordingOutcome;
    const struct {
        const char* layout;
        KeyboardKey physical;
        bool shift;
        std::optional<KeySet> allowed;
        O outcome;
        std::optional<KeyboardKey> stored;
    } cases[] = {
        {"us", K::a, false, {}, O::accept, K::a},
        {"us", K::a, true, {}, O::accept, K::a}, // Shift-A types "A": lower-cased, a letter
        {"us", K::one, false, {}, O::accept, K::one},
        {"us", K::one, true, {}, O::ignore, {}}, // Shift-1 types "!"
        {"us", K::tab, false, {}, O::ignore, {}},
        {"us", K::deleteKey, false, {}, O::ignore, {}},
        {"us", K::forwardDelete, false, {}, O::ignore, {}},
        {"us", K::f5, false, {}, O::ignore, {}},
        {"us", K::escape, false, {}, O::cancel, {}},
        {"us", K::f5, false, functionKeySet, O::accept, K::f5},
        {"us", K::a, false, functionKeySet, O::ignore, {}},
        {"us", K::escape, false, functionKeySet, O::cancel, {}},
        // German: the physical Y key types z and is the Z key; the key left of 1 is a dead circumflex.
        {"de", K::y, false, {}, O::accept, K::z},
        {"de", K::z, false, {}, O::accept, K::y},
        {"de", K::grave, false, {}, O::ignore, {}},
        {"de", K::grave, false, KeySet{K::grave}, O::accept, K::grave},
        {"de", K::semicolon, false, {}, O::ignore, {}}, // types ö
        {"de", K::seven, true, {}, O::ignore, {}},      // types /
    };
    for (const auto& c : cases) {
        const XkbKeyboardLayout& layout = QByteArray(c.layout) == "us" ? *us : *de;
        const auto pressed = pressedKey(nativeCode(layout, c.physical), 0, layout);
        ASSERT_TRUE(pressed) << c.physical.rawValue().toStdString();
        const auto characters = charactersIgnoringModifiers(pressed->keyCode, c.shift, layout);
        const RecordingOutcome outcome = recordingOutcome(*pressed, characters, c.allowed);
        EXPECT_EQ(outcome, c.outcome) << c.layout << " " << c.physical.rawValue().toStdString();
        if (c.stored) {
            EXPECT_EQ(pressed->key, *c.stored) << c.layout << " " << c.physical.rawValue().toStdString();
        }
    }

    // A layout that knows no native codes still finds the keys that type nothing, never characters.
    const EmptyKeyboardLayout none;
    EXPECT_EQ(pressedKey(9, Qt::Key_Escape, none), (PressedKey{K::escape, 53}));
    EXPECT_EQ(pressedKey(0, Qt::Key_F5, none), (PressedKey{K::f5, 96}));
    EXPECT_EQ(pressedKey(0, Qt::Key_A, none), std::nullopt);

    // The text a key code types, falling back to the key's own character.
    installLayout(de);
    EXPECT_EQ(characterForKeyCode(K(K::y).standardKeyCode()), QStringLiteral("z"));
    EXPECT_EQ(characterForKeyCode(K(K::f3).standardKeyCode()), QStringLiteral("F3"));
    EXPECT_EQ(characterForKeyCode(200), QString());
}

TEST_F(KeyViewsTest, RecordingAKeyByItsPositionWithControlAndTab) {
    BoundKey<KeyboardKey> key{K::f};
    BoundKey<bool> recording{false};
    RecorderWindow ui;
    DynamicKey* recorder = ui.add(key.binding(), {.recording = recording.binding()});
    QShortcut quit(QKeySequence(Qt::CTRL | Qt::Key_A), &ui.window);
    QSignalSpy shortcutFired(&quit, &QShortcut::activated);
    ui.show();
    EXPECT_EQ(recorder->text(), QStringLiteral("F"));

    QTest::mouseClick(recorder, Qt::LeftButton);
    EXPECT_TRUE(recording.value);
    EXPECT_TRUE(ui.env.recording.get());
    ASSERT_TRUE(waitForRecorderFocus(recorder));
    EXPECT_EQ(recorder->multiplyColor(), DynamicKey::Options{}.recordingColor);

    // Tab is refused and keeps the focus; Control-A is the A key, not a control character, and no shortcut.
    pressKey(nativeCode(*us, K::tab), Qt::Key_Tab);
    EXPECT_TRUE(recording.value);
    EXPECT_EQ(QApplication::focusWidget(), recorder->keyEventHandler());
    pressKey(nativeCode(*us, K::a), Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    EXPECT_FALSE(recording.value);
    EXPECT_EQ(key.value, K(K::a));
    EXPECT_EQ(shortcutFired.count(), 0);
    EXPECT_FALSE(ui.env.recording.get());
    EXPECT_EQ(recorder->text(), QStringLiteral("A"));
    EXPECT_EQ(recorder->keyEventHandler(), nullptr);
    EXPECT_EQ(recorder->multiplyColor(), Color::white());

    // On a German layout the key in the Y position types z: it records the Z key.
    installLayout(de);
    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(waitForRecorderFocus(recorder));
    pressKey(nativeCode(*de, K::y), Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    EXPECT_EQ(key.value, K(K::z));
}

TEST_F(KeyViewsTest, EscapeCancelsAndKeepsTheKey) {
    for (const bool restricted : {false, true}) {
        BoundKey<KeyboardKey> key{K::f2};
        BoundKey<bool> recording{false};
        RecorderWindow ui;
        DynamicKeyOptions options{.recording = recording.binding()};
        if (restricted)
            options.allowedKeys = KeySet(functionKeys().begin(), functionKeys().end());
        DynamicKey* recorder = ui.add(key.binding(), options);
        ui.show();
        QTest::mouseClick(recorder, Qt::LeftButton);
        ASSERT_TRUE(waitForRecorderFocus(recorder));
        pressKey(nativeCode(*us, K::b), Qt::Key_B, Qt::NoModifier,
                 QStringLiteral("b")); // refused when F-keys only
        EXPECT_EQ(recording.value, restricted);
        if (!restricted)
            continue;
        pressKey(nativeCode(*us, K::escape), Qt::Key_Escape);
        EXPECT_FALSE(recording.value);
        EXPECT_FALSE(ui.env.recording.get());
        EXPECT_EQ(key.value, K(K::f2));
        // Recording again and pressing F5 stores it.
        QTest::mouseClick(recorder, Qt::LeftButton);
        ASSERT_TRUE(waitForRecorderFocus(recorder));
        pressKey(nativeCode(*us, K::f5), Qt::Key_F5);
        EXPECT_EQ(key.value, K(K::f5));
    }
}

TEST_F(KeyViewsTest, OneRecorderAtATime) {
    BoundKey<KeyboardKey> firstKey{K::a}, secondKey{K::b};
    BoundKey<bool> first{false}, second{false};
    BoundKey<KeyboardKey> fixedKey{K::c};
    RecorderWindow ui;
    DynamicKey* one = ui.add(firstKey.binding(), {.recording = first.binding()});
    DynamicKey* two = ui.add(secondKey.binding(), {.recording = second.binding()});
    DynamicKey* never = ui.add(fixedKey.binding()); // no recording binding
    ui.show();

    QTest::mouseClick(one, Qt::LeftButton);
    EXPECT_TRUE(first.value);
    // A click on the second only stops the first.
    QTest::mouseClick(two, Qt::LeftButton);
    EXPECT_FALSE(first.value);
    EXPECT_FALSE(second.value);
    EXPECT_FALSE(ui.env.recording.get());
    EXPECT_EQ(one->keyEventHandler(), nullptr);
    QTest::mouseClick(two, Qt::LeftButton);
    EXPECT_TRUE(second.value);
    EXPECT_TRUE(ui.env.recording.get());

    // A key without a recording binding never records, but its click still stops the one that does.
    QTest::mouseClick(never, Qt::LeftButton);
    EXPECT_FALSE(second.value);
    QTest::mouseClick(never, Qt::LeftButton);
    EXPECT_FALSE(never->isRecording());
    EXPECT_FALSE(ui.env.recording.get());

    // Hiding a recording key stops it.
    QTest::mouseClick(one, Qt::LeftButton);
    ASSERT_TRUE(first.value);
    one->hide();
    EXPECT_FALSE(first.value);
    EXPECT_FALSE(ui.env.recording.get());
}

TEST_F(KeyViewsTest, HoverColoursAreIgnoredWhileRecordingAndWhileDisabled) {
    BoundKey<KeyboardKey> key{K::a};
    BoundKey<bool> recording{false};
    RecorderWindow ui;
    DynamicKey* recorder = ui.add(key.binding(), {.recording = recording.binding()});
    // The initial colours; the hover colour follows the appearance once the key appears.
    const Color idle = Color::primary().opacity(0.1);
    EXPECT_EQ(recorder->color(), idle);
    EXPECT_EQ(recorder->textColor(), Color::primary());
    EXPECT_EQ(recorder->hoverColor(), Color::primary());
    EXPECT_EQ(recorder->multiplyColor(), Color::white());
    EXPECT_EQ(DynamicKey::Options{}.darkHoverColor, paletteRed());
    ui.show();
    EXPECT_EQ(recorder->hoverColor(), DynamicKey::Options{}.lightHoverColor);
    EXPECT_EQ(DynamicKey::Options{}.lightHoverColor, paletteLightGold());
    enter(recorder);
    EXPECT_EQ(recorder->color(), Color::white().opacity(0.2));
    EXPECT_EQ(recorder->textColor(), Color::hex(0x8E8E93)); // the system gray, in the light appearance
    leave(recorder);
    EXPECT_EQ(recorder->color(), idle);

    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(recording.value);
    EXPECT_EQ(recorder->textColor(), Color::white());
    leave(recorder);
    enter(recorder);
    EXPECT_EQ(recorder->color(), Color::white().opacity(0.2));
    EXPECT_EQ(recorder->textColor(), Color::white());
    ui.env.recording = false; // cleared elsewhere: the key stops, idle although the pointer is over it
    EXPECT_FALSE(recording.value);
    EXPECT_EQ(recorder->color(), idle);
    EXPECT_EQ(recorder->textColor(), Color::primary());

    recorder->setEnabled(false);
    enter(recorder);
    EXPECT_EQ(recorder->color(), idle);
    EXPECT_NEAR(recorder->effect()->fx().opacity, 0.6 * 0.6, 1e-9); // the key's own dimming on the style's
}

TEST_F(KeyViewsTest, LayoutChangesRedrawTheKeyOncePerNotification) {
    BoundKey<KeyboardKey> key{K::y};
    RecorderWindow ui;
    DynamicKey* recorder = ui.add(key.binding());
    ui.show();
    EXPECT_EQ(recorder->text(), QStringLiteral("Y"));
    const bool before = recorder->forceUpdate();
    installLayout(de);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder->forceUpdate() != before; }));
    testsupport::pumpFor(20);
    EXPECT_NE(recorder->forceUpdate(), before);
    EXPECT_EQ(recorder->text(), QStringLiteral("Z"));
    EXPECT_EQ(key.value, K(K::y)); // the key itself stays
}

TEST_F(KeyViewsTest, RecorderTakesTheEnvironmentsFontMonospaced) {
    BoundKey<KeyboardKey> key{K::a};
    QWidget plain;
    auto* standard = new DynamicKey(key.binding(), {}, &plain);
    EXPECT_EQ(standard->font().pixelSize(), 13);
    EXPECT_EQ(standard->font().weight(), QFont::Bold);
    EXPECT_TRUE(monospaced(standard->font()));

    QWidget styled;
    QFont large;
    large.setPixelSize(20);
    large.setWeight(QFont::Light);
    styled.setFont(large);
    auto* inherited = new DynamicKey(key.binding(), {}, &styled);
    EXPECT_EQ(inherited->font().pixelSize(), 20);
    EXPECT_EQ(inherited->font().weight(), QFont::Light);
    EXPECT_TRUE(monospaced(inherited->font()));
    // Moved under the plain parent, it takes the kit's font again.
    inherited->setParent(&plain);
    EXPECT_EQ(inherited->font().pixelSize(), 13);
}

TEST(DirectionalModifiers, ClickSequences) {
    using T = TriggerKey;
    const int lshift = 0, lcmd = 3, space = 4, rcmd = 5, rshift = 8;
    const struct {
        TriggerKeys start;
        std::vector<int> clicks;
        TriggerKeys result;
    } cases[] = {
        {{}, {lshift}, {}},                          // Shift alone never stays
        {{T::lcmd}, {lshift}, {T::lcmd, T::lshift}}, //
        {{T::lcmd}, {lshift, lcmd}, {}},             // only a Shift key would remain
        {{T::lcmd}, {rcmd}, {T::rcmd}},              // one side at a time
        {{T::cmd}, {lcmd}, {T::cmd, T::lcmd}},       //
        {{T::cmd}, {lcmd, lcmd}, {T::cmd}},          //
        {{T::lshift, T::lcmd}, {rshift}, {T::lcmd, T::rshift}},
        {{T::lalt}, {space, space}, {T::lalt}}, // the space bar changes nothing
    };
    for (const auto& c : cases) {
        TriggerKeys keys = c.start;
        for (const int position : c.clicks)
            keys = DirectionalModifierView::clicked(keys, position);
        EXPECT_EQ(keys, c.result) << shortString(c.start).toStdString();
    }
    // A side-independent key shows both sides on, tinted.
    for (const int position : {lcmd, rcmd}) {
        EXPECT_TRUE(DirectionalModifierView::isOn({T::cmd}, position));
        EXPECT_TRUE(DirectionalModifierView::isTinted({T::cmd}, position));
    }
    EXPECT_TRUE(DirectionalModifierView::isOn({T::lcmd}, lcmd));
    EXPECT_FALSE(DirectionalModifierView::isTinted({T::lcmd}, lcmd));
    EXPECT_FALSE(DirectionalModifierView::isOn({T::lcmd}, rcmd));
    EXPECT_FALSE(DirectionalModifierView::isOn({T::cmd}, space));
}

TEST_F(KeyViewsTest, DirectionalRowEditsTheBoundList) {
    BoundKey<TriggerKeys> keys{{TriggerKey::cmd}};
    DirectionalModifierView row(keys.binding());
    row.show();
    EXPECT_EQ(row.layout()->spacing(), 3); // the default spacing
    auto isOn = [&](int position) {
        return dynamic_cast<ToggleButtonStyle*>(row.button(position)->buttonStyle())
            ->isOn(*row.button(position));
    };
    EXPECT_TRUE(isOn(3) && isOn(5));
    EXPECT_FALSE(row.button(4)->isEnabled()); // the space bar, although the row is enabled
    QTest::mouseClick(row.button(3), Qt::LeftButton);
    EXPECT_EQ(keys.value, (TriggerKeys{TriggerKey::cmd, TriggerKey::lcmd}));
    QTest::mouseClick(row.button(0), Qt::LeftButton);
    EXPECT_EQ(keys.value, (TriggerKeys{TriggerKey::cmd, TriggerKey::lcmd, TriggerKey::lshift}));

    row.setEnabled(false);
    QTest::mouseClick(row.button(0), Qt::LeftButton);
    EXPECT_EQ(keys.value.size(), 3u);
    row.setEnabled(true);
    EXPECT_FALSE(row.button(4)->isEnabled());
}

TEST_F(KeyViewsTest, MenuHotkeyCapsShowSymbolsAndTheLayoutsCharacter) {
    MenuHotkeyView view({TriggerKey::lcmd, TriggerKey::lalt}, K::k);
    EXPECT_EQ(view.modifiersCap()->text(), QStringLiteral("\u2318\u2325"));
    EXPECT_EQ(view.keyCap()->text(), QStringLiteral("K"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("menuHotkey.caption"))->text(),
              QStringLiteral("Show this menu"));

    MenuHotkeyView bare({}, K::y);
    EXPECT_EQ(bare.modifiersCap()->text(), QString());
    EXPECT_GE(bare.modifiersCap()->sizeHint().width(), 16 + 6);
    installLayout(de);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return bare.keyCap()->text() == QStringLiteral("Z"); }));
}
