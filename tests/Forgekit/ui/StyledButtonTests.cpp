// Styled buttons driven as a user would: pointer, keyboard and press events, offscreen, and what they draw.

#include "Forgekit/ui/BigSurSlider.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/NotificationView.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/PickerButton.h"
#include "Forgekit/ui/SegmentedControl.h"
#include "Forgekit/ui/SharingPicker.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/ToggleButton.h"
#include "Forgekit/ui/ToggleStyles.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "WidgetEvents.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace forgekit;
using uitest::near;

namespace {

// Drives StyledButton and the kit's other button-like controls offscreen with synthetic enter,
// leave, mouse and key events. The tests then check the style's state, the effect's scale, opacity
// and multiply, accessibility and rendered pixels. host() wraps a button in a shown widget with 20
// px margins so drawing past the button's edge can be seen; the host owns the button and each test
// owns the host through a unique_ptr or a stack object. flatStyle reads back the FlatButtonStyle a
// button holds, or null when it holds another style. solid is an unlabelled 60 by 30 blue button
// with a red hover colour, so colour changes show up in single pixels.
class StyledButtonTest : public uitest::KitTest {
protected:
    void enter(QWidget* widget) { testsupport::sendEnter(widget); }
    void leave(QWidget* widget) { testsupport::sendLeave(widget); }
    static FlatButtonStyle* flatStyle(StyledButton& button) {
        return dynamic_cast<FlatButtonStyle*>(button.buttonStyle());
    }
    // A plain host around the button, with room for what it draws outside itself.
    QWidget* host(QWidget* child) {
        // The caller owns the returned widget, and the widget owns the child through its layout.
        auto* widget = new QWidget;
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(child);
        widget->show();
        return widget;
    }
};

// A solid colour that shows the multiply clearly, on a button without a label.
const FlatButton solid{
    .color = Color(QColor(0, 0, 255)), .hoverColor = Color(QColor(255, 0, 0)), .width = 60.0, .height = 30.0};

} // namespace

// Hover raises the scale to 1.05. Disabling drops the hover, resets the scale to 1 and dims the
// button to 0.6 opacity.
TEST_F(StyledButtonTest, HoverFollowsThePointerOnlyWhileEnabled) {
    StyledButton button(QStringLiteral("Go"), FlatButtonStyle());
    enter(&button);
    EXPECT_TRUE(flatStyle(button)->hovering());
    EXPECT_DOUBLE_EQ(button.effect()->fx().scale, 1.05);
    button.setEnabled(false); // drops hover
    EXPECT_FALSE(flatStyle(button)->hovering());
    EXPECT_DOUBLE_EQ(button.effect()->fx().scale, 1.0);
    EXPECT_DOUBLE_EQ(button.effect()->fx().opacity, 0.6);
    leave(&button);
    // A leave followed by a fresh enter, so the ignored enter is a real new one rather than a
    // repeat.
    enter(&button); // ignored while disabled
    EXPECT_FALSE(flatStyle(button)->hovering());
}

TEST_F(StyledButtonTest, PressedBindingShowsThePressedLookWithoutAClick) {
    bool held = true;
    FlatButton params = solid;
    // The read-only binding is read at build time and on refresh(). It reads true from the start,
    // so the pressed scale of 1.02 shows without a click.
    params.pressed = Binding<bool>::readOnly([&held] { return held; });
    auto* button = new StyledButton(QString(), FlatButtonStyle(params));
    std::unique_ptr<QWidget> window(host(button));
    EXPECT_DOUBLE_EQ(button->effect()->fx().scale, 1.02);
    held = false;
    button->refresh();
    EXPECT_DOUBLE_EQ(button->effect()->fx().scale, 1.0);
}

TEST_F(StyledButtonTest, RenderedStatesShowPressedColourDimmingAndNoHoverWhileDisabled) {
    auto* button = new StyledButton(QString(), FlatButtonStyle(solid));
    std::unique_ptr<QWidget> window(host(button));
    // The point (10, 15) inside the 60 by 30 button, in host coordinates.
    const QPoint inside = button->geometry().topLeft() + QPoint(10, 15);

    const QColor rest = uitest::renderOver(window.get(), Qt::white).pixelColor(inside);
    EXPECT_TRUE(near(rest, QColor(0, 0, 255), 2)) << rest.name().toStdString();

    // Pressed: the blue shape multiplied by the pressed colour (red blended halfway to white).
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
    const QColor pressed = uitest::renderOver(window.get(), Qt::white).pixelColor(inside);
    // Blue (0, 0, 255) times red halfway to white (255, 128, 128): each channel is a·b/255, giving
    // 0, 0 and 255·128/255 = 128.
    EXPECT_TRUE(near(pressed, QColor(0, 0, 128), 3)) << pressed.name().toStdString();
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));

    // Disabled: at 0.6 opacity over white; a hover then changes nothing.
    button->setEnabled(false);
    const QImage disabled = uitest::renderOver(window.get(), Qt::white);
    // Blue at 0.6 over white: red and green are 0.4·255 = 102, and blue stays 255.
    EXPECT_TRUE(near(disabled.pixelColor(inside), QColor(102, 102, 255), 3))
        << disabled.pixelColor(inside).name().toStdString();
    enter(button);
    // The whole image stays the same after the enter, so a disabled button shows no hover at all.
    EXPECT_EQ(uitest::renderOver(window.get(), Qt::white), disabled);
}

TEST_F(StyledButtonTest, ScaledDrawingIsNotClippedToTheButton) {
    auto* button = new StyledButton(QString(), FlatButtonStyle(solid));
    std::unique_ptr<QWidget> window(host(button));
    const QRect frame = button->geometry();
    const QPoint justOutside(frame.left() + 20, frame.top() - 1);
    EXPECT_EQ(uitest::renderOver(window.get(), Qt::white).pixelColor(justOutside), QColor(Qt::white));
    enter(button); // 1.05 of 30 px: the shape grows by about 0.75 px on each side
    const QColor grown = uitest::renderOver(window.get(), Qt::white).pixelColor(justOutside);
    // A red value below 250 shows the shape's blue reached a pixel outside the button's frame, so
    // the effect draws past the widget rect.
    EXPECT_LT(grown.red(), 250) << grown.name().toStdString();
}

TEST_F(StyledButtonTest, AnOpaqueButtonWithoutShadowLeavesNoFringeOnItsOwnColour) {
    auto* button = new StyledButton(QString(), FlatButtonStyle(solid));
    std::unique_ptr<QWidget> window(host(button));
    const QColor blue(0, 0, 255);
    // Over a background of the button's own blue, any edge, shadow or tint of another colour would
    // count as an off pixel.
    const QImage image = uitest::renderOver(window.get(), blue);
    int off = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            off += !near(image.pixelColor(x, y), blue, 2);
    EXPECT_EQ(off, 0);
}

TEST_F(StyledButtonTest, SizeFollowsLabelPaddingsWidthAndStretch) {
    StyledButton button(QStringLiteral("Hello"), FlatButtonStyle());
    const QSizeF label = button.labelSize(button.font());
    // The default style pads the label by 16 across and 8 down, rounding up. Example: a 33.2 by
    // 15.1 label gives 50 by 24.
    EXPECT_EQ(button.sizeHint(),
              QSize(int(std::ceil(label.width() + 16)), int(std::ceil(label.height() + 8))));
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    // A fixed width with stretch makes both hints 200 and lets layouts widen the button.
    button.setButtonStyle(FlatButtonStyle(FlatButton{.width = 200.0, .stretch = true}));
    EXPECT_EQ(button.sizeHint().width(), 200);
    EXPECT_EQ(button.minimumSizeHint().width(), 200);
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST_F(StyledButtonTest, PressedColourIsFixedWhenTheButtonFirstAppears) {
    const Color saved = palettePeach();
    FlatButton params{.color = Color(QColor(0, 0, 255))};
    auto* before = new StyledButton(QStringLiteral("A"), FlatButtonStyle(params));
    std::unique_ptr<QWidget> first(host(before));
    // The pressed colour is fixed when the button first shows.
    const Color early = flatStyle(*before)->currentPressedColor();
    EXPECT_EQ(early, params.pressedColor());

    setPalettePeach(paletteMint());
    auto* after = new StyledButton(QStringLiteral("B"), FlatButtonStyle(params));
    std::unique_ptr<QWidget> second(host(after));
    EXPECT_EQ(flatStyle(*before)->currentPressedColor(), early);
    // The later button's pressed colour is its blue blended 0.2 towards the new peach. The earlier
    // button keeps the colour it fixed.
    EXPECT_EQ(flatStyle(*after)->currentPressedColor(), Color(QColor(0, 0, 255)).blended(0.2, paletteMint()));
    // Restores the palette so later tests see the original peach.
    setPalettePeach(saved);
}

TEST_F(StyledButtonTest, KeyboardReachesPressesAndShowsFocus) {
    auto* first = new StyledButton(QStringLiteral("First"), FlatButtonStyle());
    auto* second = new StyledButton(QStringLiteral("Second"), FlatButtonStyle());
    auto* window = host(first);
    std::unique_ptr<QWidget> owner(window);
    window->layout()->addWidget(second);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    first->clearFocus(); // activation may have focused it already, without the keyboard
    // As a press of Tab moves it: the window is marked as one whose focus the keyboard moves.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return first->hasFocus(); }));
    EXPECT_TRUE(flatStyle(*first)->hovering()); // focus shows as the hover look

    // Tab moves focus to second, and the hover look moves with it.
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_FALSE(flatStyle(*first)->hovering());
    EXPECT_TRUE(flatStyle(*second)->hovering());

    QSignalSpy clicks(second, &QAbstractButton::clicked);
    // Space clicks at once, while Return's click is only awaited by pumping the loop.
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return clicks.count() == 2; }));
}

// The kit shows a caller's text as it stands: an "&" is drawn and read out, and gives no keyboard mnemonic
// (no Alt+Q from "Save &Quit", no Alt+Space, the window menu on many desktops, from "Keep & Go").
TEST_F(StyledButtonTest, KitButtonsShowAnAmpersandAsItStandsAndTakeNoMnemonicFromIt) {
    QWidget window;
    EnvState env;
    EnvState::inject(&window, &env);
    auto* layout = new QVBoxLayout(&window);
    auto* styled = new StyledButton(QStringLiteral("Save &Quit"), FlatButtonStyle());
    auto* renamed = new StyledButton(QStringLiteral("Plain"), FlatButtonStyle());
    // Text set after construction must treat "&" exactly as constructor text does.
    renamed->setText(QStringLiteral("Stop &Now"));
    auto* toggle = new SymbolToggle(QStringLiteral("Salt &Pepper"), CheckboxToggleStyle{});
    auto* segments =
        new SegmentedControl({{QStringLiteral("Day &Week"), QString(), QStringLiteral("segment")}});
    auto* notification = new NotificationView({QStringLiteral("line")}, QStringLiteral("Keep & Go"),
                                              QStringLiteral("&Later"), [](bool) {});
    // The enable action is empty: only the enable button's text matters here.
    const auto enable = [] {
    };
    auto* slider = new BigSurSlider(Binding<float>::constant(0.5f),
                                    {.enableText = QStringLiteral("Turn &On"), .enable = enable});
    for (QWidget* widget :
         std::initializer_list<QWidget*>{styled, renamed, toggle, segments, notification, slider})
        layout->addWidget(widget);
    // Each with a mnemonic key of its own, so that none would be ambiguous; `shown` as the kit's type gives
    // it.
    const struct {
        const char* control;
        QAbstractButton* button;
        QString text;
        Qt::Key mnemonic;
        std::optional<QString> shown;
    } cases[] = {
        {"styled button", styled, QStringLiteral("Save &Quit"), Qt::Key_Q, styled->text()},
        {"styled button given a text later", renamed, QStringLiteral("Stop &Now"), Qt::Key_N,
         renamed->text()},
        {"symbol toggle", toggle, QStringLiteral("Salt &Pepper"), Qt::Key_P, toggle->text()},
        {"segment", segments->segment(0), QStringLiteral("Day &Week"), Qt::Key_W, std::nullopt},
        {"notification yes", notification->yesButton(), QStringLiteral("Keep & Go"), Qt::Key_Space,
         notification->yesButton()->text()},
        {"notification no", notification->noButton(), QStringLiteral("&Later"), Qt::Key_L,
         notification->noButton()->text()},
        {"knob slider's enable button", slider->enableButton(), QStringLiteral("Turn &On"), Qt::Key_O,
         slider->enableButton()->text()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        ASSERT_NE(c.button, nullptr);
        // An empty shortcut means no Alt mnemonic was taken from the "&".
        EXPECT_TRUE(c.button->shortcut().isEmpty()) << c.button->shortcut().toString().toStdString();
        // The segment case has no `shown` text to compare, so only its accessible name is checked.
        if (c.shown) {
            EXPECT_EQ(*c.shown, c.text);
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.button);
        ASSERT_NE(accessible, nullptr);
        // A screen reader gets the text with its "&" exactly as written.
        EXPECT_EQ(accessible->text(QAccessible::Name), c.text);
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // A mnemonic would press its button at once (and click it a moment later).
    for (const auto& c : cases) {
        // Alt plus each mnemonic key that would apply; with none registered, no button goes down.
        QTest::keyClick(&window, c.mnemonic, Qt::AltModifier);
        EXPECT_FALSE(c.button->isDown()) << c.control;
    }

    // A sharing service's title in the menu, such as an application's name.
    const QString title = QStringLiteral("Open with Sound & Video");
    // makeMenu builds the menu on its own, without showing a picker. The action's text must yield
    // no mnemonic, and its icon text must be the title as given.
    std::unique_ptr<QMenu> menu(
        MenuSharingServicePicker::makeMenu({{platform::SharingService::Kind::open, title}}));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_TRUE(QKeySequence::mnemonic(menu->actions().front()->text()).isEmpty());
    EXPECT_EQ(menu->actions().front()->iconText(), title);
}

TEST_F(StyledButtonTest, AppliedStyleReachesLaterButtonsButNotOwnStyles) {
    QWidget container;
    auto* layout = new QHBoxLayout(&container);
    auto* early = new StyledButton(QStringLiteral("Early"));
    auto* own = new StyledButton(QStringLiteral("Own"), ToggleButtonStyle());
    layout->addWidget(early);
    layout->addWidget(own);
    // Applies radius 5 to buttons built without a style of their own. The toggle-styled button
    // must keep its own style.
    applyButtonStyle(&container, FlatButtonStyle(FlatButton{.radius = 5}));
    auto* nested = new QWidget;
    // Created after the apply, inside a nested widget added to the layout only afterwards.
    auto* late = new StyledButton(QStringLiteral("Late"), nested);
    layout->addWidget(nested);
    container.show();
    // By the time the container is shown, the late button must hold a FlatButtonStyle as well.
    ASSERT_NE(flatStyle(*early), nullptr);
    EXPECT_DOUBLE_EQ(flatStyle(*early)->params().radius, 5);
    ASSERT_NE(flatStyle(*late), nullptr);
    EXPECT_NE(dynamic_cast<ToggleButtonStyle*>(own->buttonStyle()), nullptr);
    // Each button owns its copy: hovering one leaves the other alone.
    enter(early);
    EXPECT_TRUE(flatStyle(*early)->hovering());
    EXPECT_FALSE(flatStyle(*late)->hovering());
}

// A segmented control is a choice of one: to a screen reader a named group of radio buttons, the chosen one
// checked. Showing no choice, and the arrow keys, work as before.
TEST_F(StyledButtonTest, SegmentsAreRadioButtonsToAScreenReader) {
    SegmentedControl control({{QStringLiteral("On fail"), QString(), QString()},
                              {QStringLiteral("On success"), QString(), QString()},
                              {QStringLiteral("Always"), QString(), QString()}});
    // The group's accessible name is whatever the caller sets on the control.
    control.setAccessibleName(QStringLiteral("Keep alive mode"));
    control.setCurrentIndex(1);
    control.show();
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Keep alive mode"));
    // Checks each segment's role while it collects the checked states in index order.
    const auto checked = [&] {
        std::vector<bool> states;
        for (int i = 0; i < control.count(); ++i) {
            QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(control.segment(i));
            EXPECT_EQ(segment->role(), QAccessible::RadioButton);
            states.push_back(segment->state().checked);
        }
        return states;
    };
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    // Right moves the choice from index 1 to 2.
    QTest::keyClick(&control, Qt::Key_Right);
    EXPECT_EQ(control.currentIndex(), 2);
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
    // Index -1 leaves no segment checked.
    control.setCurrentIndex(-1);
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, false}));
    control.segment(0)->click();
    EXPECT_EQ(control.currentIndex(), 0);
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));
}

TEST_F(StyledButtonTest, PickerSegmentsFollowTheRowValue) {
    int value = 0;
    const Binding<int> binding([&value] { return value; }, [&value](const int& v) { value = v; });
    // All three buttons share one binding. Each counts as selected when the bound value equals its
    // own tag.
    StyledButton zero(QStringLiteral("0"), PickerButtonStyle<int>({{}, binding, 0}));
    StyledButton one(QStringLiteral("1"), PickerButtonStyle<int>({{}, binding, 1}));
    StyledButton alsoZero(QStringLiteral("0'"), PickerButtonStyle<int>({{}, binding, 0}));
    auto style = [](StyledButton& b) {
        return dynamic_cast<PickerButtonStyleBase*>(b.buttonStyle());
    };
    EXPECT_TRUE(style(zero)->isSelected());
    EXPECT_TRUE(style(alsoZero)->isSelected()); // equal values are both selected

    enter(&zero); // the chosen segment never shows hover
    EXPECT_FALSE(style(zero)->hovering());
    enter(&one);
    EXPECT_TRUE(style(one)->hovering());
    value = 1; // choosing the hovered segment clears its hover
    one.refresh();
    EXPECT_FALSE(style(one)->hovering());
    EXPECT_DOUBLE_EQ(one.effect()->fx().opacity, 1.0);
    zero.refresh();
    // The unselected segment is dimmed to 0.7 opacity, while the selected one stays at full
    // opacity.
    EXPECT_DOUBLE_EQ(zero.effect()->fx().opacity, 0.7);
}

TEST_F(StyledButtonTest, ToggleAndOutlineHover) {
    StyledButton toggle(QStringLiteral("T"), ToggleButtonStyle());
    toggle.setCheckable(true);
    enter(&toggle);
    toggle.setEnabled(false); // drops the hover look
    EXPECT_DOUBLE_EQ(toggle.effect()->fx().scale, 1.0);
    EXPECT_DOUBLE_EQ(toggle.effect()->fx().brightness, 0);
    // A disabled toggle loses its hover look: scale 1, no brightness, 0.5 opacity.
    EXPECT_DOUBLE_EQ(toggle.effect()->fx().opacity, 0.5);

    // The OutlineButton scale of 1.5 applies before any hover. Hovering replaces it with 1.02, and
    // leaving resets it to 1.
    StyledButton outline(QStringLiteral("O"), OutlineButtonStyle(OutlineButton{.scale = 1.5}));
    EXPECT_DOUBLE_EQ(outline.effect()->fx().scale, 1.5);
    enter(&outline);
    EXPECT_DOUBLE_EQ(outline.effect()->fx().scale, 1.02);
    leave(&outline);
    EXPECT_DOUBLE_EQ(outline.effect()->fx().scale, 1.0); // the initial scale is gone for good
    // A white multiply leaves drawn colours unchanged.
    EXPECT_EQ(outline.effect()->fx().multiply, QColor(Qt::white));
}
