// The knob slider: geometry and colour rules, the drag start and hover check on the fake clock, scroll
// phases through the application, and the enable button over a disabled slider.

#include "Forgekit/ui/BigSurSlider.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/StyledButton.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "WidgetEvents.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>

using namespace forgekit;

namespace {

using Phase = ScrollPhase;

// Each test gets its own window with a vertical layout of 10-pixel margins and an EnvState
// injected into it. Sliders added through add() are bound to one shared float that starts at 0.5.
class BigSurSliderTest : public uitest::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The tests read env.draggingSlider and env.hoveringSlider after acting on the sliders, so
        // the state is injected into the window in SetUp, before add() puts any slider into it.
        EnvState::inject(&window, &env);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(10, 10, 10, 10);
    }

    // The value is held by a shared pointer so the binding's lambdas can copy the pointer and keep
    // it alive. The tests read *value to see what a slider wrote, and set it directly before a
    // refresh.
    std::shared_ptr<float> value = std::make_shared<float>(0.5f);
    EnvState env;
    QWidget window;

    Binding<float> binding() {
        return Binding<float>([v = value] { return *v; }, [v = value](const float& x) { *v = x; });
    }
    // Each call appends another slider below the earlier ones in the window's layout and shows the
    // window. The optional parameters pass straight through to the slider.
    BigSurSlider* add(BigSurSliderParams params = {}) {
        auto* slider = new BigSurSlider(binding(), std::move(params));
        window.layout()->addWidget(slider);
        window.show();
        return slider;
    }
    static void enter(QWidget* widget) { testsupport::sendEnter(widget); }
    static void leave(QWidget* widget) { testsupport::sendLeave(widget); }
    // A touchpad event as the window system delivers it: to the window, over `widget`.
    static void scroll(QWidget* widget, QPoint pixels, Qt::ScrollPhase phase, bool inverted) {
        // The centre of the widget in its own coordinates, mapped to window coordinates because
        // the event goes to the window and not to the widget.
        const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
        const QPointF at = widget->mapTo(widget->window(), local);
        // pixels is passed as the pixel delta, and eight times it as the angle delta, so both
        // deltas point the same way. phase and inverted come through unchanged, which lets tests
        // pose as natural or plain touchpad scrolling.
        QWheelEvent event(at, widget->mapToGlobal(local), pixels, pixels * 8, Qt::NoButton, Qt::NoModifier,
                          phase, inverted);
        // Sending to the QWindow lets Qt route the event to whatever widget lies under the point,
        // so a slider that is not the scroll target gets no special path.
        QApplication::sendEvent(widget->window()->windowHandle(), &event);
    }
};

} // namespace

TEST(BigSurSliderRules, GeometryOfTheValue) {
    const struct {
        float percentage;
        qreal displayed, fillWidth, knobX, shadow;
        const char* text;
    } cases[] = {
        {1.4f, 1, 200, 178, 0.3, "140"},
        {1, 1, 200, 178, 0.3, "100"},
        {0.999f, 0.999f, 0.999f * 178 + 11, 0.999f * 178, 0.3, "100"},
        {0.5f, 0.5, 100, 89, 0.3, "50"},
        {0.1f, 0.1f, 0.1f * 178 + 11, 0.1f * 178, 0.1f, "10"},
        {-0.2f, 0, 11, 0, -0.2f, "-20"}, // the shadow is invisible
    };
    for (const auto& c : cases) {
        const BigSurSliderGeometry g = bigSurSliderGeometry(c.percentage, 200, 22);
        EXPECT_DOUBLE_EQ(g.travel, 178);
        EXPECT_NEAR(g.displayed, c.displayed, 1e-6) << c.percentage;
        EXPECT_NEAR(g.fillWidth, c.fillWidth, 1e-4) << c.percentage;
        EXPECT_NEAR(g.knobX, c.knobX, 1e-4) << c.percentage;
        EXPECT_NEAR(g.shadowOpacity, c.shadow, 1e-6) << c.percentage;
        EXPECT_EQ(g.valueText, QString::fromLatin1(c.text)) << c.percentage;
    }
    // bigSurValueAt divides the position by the width and clamps the result. 150 / 200 = 0.75, −10
    // gives 0 and 250 gives 1.
    EXPECT_FLOAT_EQ(bigSurValueAt(150, 200), 0.75f);
    EXPECT_FLOAT_EQ(bigSurValueAt(-10, 200), 0);
    EXPECT_FLOAT_EQ(bigSurValueAt(250, 200), 1);
    // The mark's x is the clamped value times the travel of 178: 1.5 gives 178, 0.5 gives 89 and
    // −1 gives 0.
    EXPECT_DOUBLE_EQ(bigSurMarkX(1.5f, 200, 22), 178);
    EXPECT_DOUBLE_EQ(bigSurMarkX(0.5f, 200, 22), 89);
    EXPECT_DOUBLE_EQ(bigSurMarkX(-1, 200, 22), 0);
}

// bigSurScroll takes a sample, the current value 0.5, hovering, target and dragging. Its outcome
// holds an optional new dragging state and an optional new percentage. Five pixels move the value
// by 0.05. Up with inverted scrolling raises it, as does positive y without inversion. x runs the
// other way unless inverted. Momentum, not hovering, or not being the target leaves the value
// alone. A phaseless zero delta still ends a drag even away from the slider.
TEST(BigSurSliderRules, ScrollPhasesAndDirections) {
    // Builds a ScrollSample; momentum is false unless given.
    const auto sample = [](qreal dx, qreal dy, bool inverted, Phase phase, bool momentum = false) {
        return ScrollSample{QPointF(dx, dy), inverted, phase, momentum};
    };
    const struct {
        ScrollSample sample;
        bool hovering, target, dragging;
        BigSurScrollOutcome outcome;
    } cases[] = {
        // Natural scrolling, up by 5: +0.05 and dragging while the phase runs.
        {sample(0, -5, true, Phase::changed), true, true, false, {true, 0.55f}},
        {sample(0, -5, true, Phase::began), true, true, true, {std::nullopt, 0.55f}},
        {sample(0, 0, true, Phase::mayBegin), true, true, false, {true, 0.5f}},
        // Plain scrolling: positive y raises; x counts the other way round.
        {sample(0, 5, false, Phase::none), true, true, false, {std::nullopt, 0.55f}},
        {sample(5, 0, false, Phase::none), true, true, false, {std::nullopt, 0.45f}},
        {sample(5, 0, true, Phase::none), true, true, false, {std::nullopt, 0.55f}},
        // Ending phases stop dragging; a phaseless stop does too, only without movement.
        {sample(0, -5, true, Phase::ended), true, true, true, {false, 0.55f}},
        {sample(0, 0, true, Phase::stationary), true, true, true, {false, 0.5f}},
        {sample(0, 0, true, Phase::cancelled), true, true, false, {std::nullopt, 0.5f}},
        {sample(0, 0, false, Phase::none), true, true, true, {false, 0.5f}},
        {sample(0, 5, false, Phase::none), true, true, true, {std::nullopt, 0.55f}},
        // Momentum, or not the scroll target: the value stays.
        {sample(0, -5, true, Phase::none, true), true, true, true, {std::nullopt, std::nullopt}},
        {sample(0, -5, true, Phase::changed), false, true, false, {std::nullopt, std::nullopt}},
        {sample(0, -5, true, Phase::changed), true, false, false, {std::nullopt, std::nullopt}},
        {sample(0, 0, true, Phase::none), false, false, true, {false, std::nullopt}},
        {sample(0, 0, true, Phase::ended), false, false, true, {std::nullopt, std::nullopt}},
        // Clamped at the ends.
        {sample(0, 80, false, Phase::none), true, true, false, {std::nullopt, 1}},
    };
    // Counts the cases so a failure names its row.
    int i = 0;
    for (const auto& c : cases) {
        const BigSurScrollOutcome outcome = bigSurScroll(c.sample, 0.5f, c.hovering, c.target, c.dragging);
        EXPECT_EQ(outcome.dragging, c.outcome.dragging) << "case " << i;
        // ASSERT rather than EXPECT, so the dereference below only runs when both sides hold a
        // percentage.
        ASSERT_EQ(outcome.percentage.has_value(), c.outcome.percentage.has_value()) << "case " << i;
        if (outcome.percentage) {
            EXPECT_NEAR(*outcome.percentage, *c.outcome.percentage, 1e-6) << "case " << i;
        }
        ++i;
    }
}

// With no parameters, the knob is gold, its text is the readable colour on gold, the image is
// black, the value is hidden and the mouse is accepted. A colour alone, here near black, leaves
// the knob gold and turns its text and the image white. A colour binding is read on every get, so
// changing *bound to mint recolours the knob without a new from(). Explicit knob, knob-text and
// image colours win over it.
TEST_F(BigSurSliderTest, ColourRulesOfTheInitialiser) {
    const QColor gold = paletteGold().resolved();
    const QColor blue = paletteBlue().resolved();
    const auto knob = [](const BigSurSliderBindings& b) {
        // knobColor yields an optional; every case here expects it to hold a colour.
        return b.knobColor.get()->resolved();
    };
    const auto knobText = [](const BigSurSliderBindings& b) {
        return b.knobTextColor.get()->resolved();
    };

    const auto plain = BigSurSliderBindings::from({});
    EXPECT_EQ(knob(plain), gold);
    EXPECT_EQ(knobText(plain), paletteGold().readableTextColor().resolved());
    EXPECT_EQ(plain.imgColor.get().resolved(), QColor(Qt::black));
    EXPECT_FALSE(plain.showValue.get());
    EXPECT_TRUE(plain.acceptsMouseEvents.get());

    // Only a colour: the knob stays gold, the texts contrast with the colour.
    const auto dark = BigSurSliderBindings::from({.color = nearBlack()});
    EXPECT_EQ(knob(dark), gold);
    EXPECT_EQ(knobText(dark), QColor(Qt::white));
    EXPECT_EQ(dark.imgColor.get().resolved(), QColor(Qt::white));

    // A colour binding drives the knob; a knob binding wins over it.
    auto bound = std::make_shared<std::optional<Color>>(paletteBlue());
    // The setter drops writes; only the getter matters to the initialiser.
    const Binding<std::optional<Color>> colorBinding([bound] { return *bound; }, [](const auto&) {});
    const auto following = BigSurSliderBindings::from({.colorBinding = colorBinding});
    EXPECT_EQ(knob(following), blue);
    *bound = paletteMint();
    EXPECT_EQ(knob(following), paletteMint().resolved());
    EXPECT_EQ(knobText(following), paletteGold().readableTextColor().resolved()); // the binding plays no part
    const auto own = BigSurSliderBindings::from(
        {.colorBinding = colorBinding,
         .knobColorBinding = Binding<std::optional<Color>>::constant(paletteRed()),
         .knobTextColorBinding = Binding<std::optional<Color>>::constant(paletteSand()),
         .imgColor = paletteDusk()});
    EXPECT_EQ(knob(own), paletteRed().resolved());
    EXPECT_EQ(knobText(own), paletteSand().resolved());
    EXPECT_EQ(own.imgColor.get().resolved(), paletteDusk().resolved());
}

// On the fake clock, a press at x = 150 sets the value to 0.75 at once but starts no drag. The
// drag starts when 200 ms have passed, not at 199. The release at 250 clamps the value to 1, ends
// dragging and clears the pending start. A press followed by a move starts dragging at once. A
// click leaves no timer behind, so 500 ms later there is still no drag.
TEST_F(BigSurSliderTest, DraggingStartsOnTheSecondChangeOrAfter200Ms) {
    testsupport::FakeTime time;
    BigSurSlider* slider = add();

    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(150, 11));
    EXPECT_FLOAT_EQ(*value, 0.75f);
    EXPECT_FALSE(env.draggingSlider.get());
    time.advanceMs(199);
    EXPECT_FALSE(env.draggingSlider.get());
    time.advanceMs(1);
    EXPECT_TRUE(env.draggingSlider.get());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(250, 11));
    EXPECT_FLOAT_EQ(*value, 1);
    EXPECT_FALSE(env.draggingSlider.get());
    EXPECT_FALSE(BigSurSlider::pendingDragStart());

    // The second change starts it at once.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(20, 11));
    QTest::mouseMove(slider, QPoint(-40, 11));
    EXPECT_TRUE(env.draggingSlider.get());
    EXPECT_FLOAT_EQ(*value, 0);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(-40, 11));

    // A click never does.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(100, 11));
    time.advanceMs(500);
    EXPECT_FALSE(env.draggingSlider.get());
    EXPECT_FLOAT_EQ(*value, 0.5f);
}

// A slider with acceptsMouseEvents false and a disabled slider both ignore the press, the release
// and End. Each still tracks hovering itself, yet env.hoveringSlider stays false even after the
// cursor moves inside and 300 ms pass. The refusing slider also registers no scroll listener.
TEST_F(BigSurSliderTest, DragsChangeNothingWhileDisabledOrNotAcceptingTheMouse) {
    testsupport::FakeTime time;
    BigSurSlider* refusing = add({.acceptsMouseEvents = Binding<bool>::constant(false)});
    BigSurSlider* disabled = add();
    disabled->setEnabled(false);
    for (BigSurSlider* slider : {refusing, disabled}) {
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(150, 11));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(150, 11));
        QTest::keyClick(slider, Qt::Key_End);
        enter(slider);
        EXPECT_TRUE(slider->isHovering());
        // Moving the cursor inside the slider is what makes an enabled slider the hover target in
        // the next test, so this shows the rule is skipped here, not merely unmet.
        QCursor::setPos(slider->mapToGlobal(QPoint(30, 5)));
        time.advanceMs(300);
        leave(slider);
        EXPECT_FALSE(slider->isHovering());
    }
    EXPECT_FLOAT_EQ(*value, 0.5f);
    EXPECT_FALSE(env.draggingSlider.get());
    EXPECT_FALSE(env.hoveringSlider.get());
    EXPECT_FALSE(refusing->hasScrollListener());
}

TEST_F(BigSurSliderTest, AMovingPointerMakesItTheScrollTargetForTouchpadScrolls) {
    testsupport::FakeTime time;
    BigSurSlider* slider = add();
    // The scroll helper sends to the window's handle and maps positions to global coordinates, so
    // the window must be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Entered by a pointer that rests: not the scroll target.
    QCursor::setPos(slider->mapToGlobal(QPoint(50, 5)));
    // The cursor already rests inside when the slider is entered, so after 200 ms it is not the
    // scroll target and the scroll below leaves 0.5.
    enter(slider);
    time.advanceMs(200);
    EXPECT_FALSE(env.hoveringSlider.get());
    scroll(slider, QPoint(0, -5), Qt::ScrollUpdate, true);
    time.advanceMs(20);
    EXPECT_FLOAT_EQ(*value, 0.5f);

    // Entered again by a pointer that moves on.
    leave(slider);
    enter(slider);
    // Moving the cursor after entering is what counts: after 200 ms the slider becomes
    // env.hoveringSlider.
    QCursor::setPos(slider->mapToGlobal(QPoint(60, 5)));
    time.advanceMs(200);
    EXPECT_TRUE(env.hoveringSlider.get());

    // −5 pixels with inversion gives +0.05, so 0.55, and a scroll in the update phase starts
    // dragging.
    scroll(slider, QPoint(0, -5), Qt::ScrollUpdate, true); // natural scrolling, fingers up
    time.advanceMs(20);
    EXPECT_NEAR(*value, 0.55f, 1e-6);
    EXPECT_TRUE(env.draggingSlider.get());
    // Momentum events are ignored, so the value stays at 0.55.
    scroll(slider, QPoint(0, -5), Qt::ScrollMomentum, true);
    time.advanceMs(20);
    EXPECT_NEAR(*value, 0.55f, 1e-6);
    // The end phase stops dragging.
    scroll(slider, QPoint(0, 0), Qt::ScrollEnd, true);
    time.advanceMs(20);
    EXPECT_FALSE(env.draggingSlider.get());

    // Leaving ends it; events elsewhere change nothing.
    leave(slider);
    EXPECT_FALSE(env.hoveringSlider.get());
    scroll(slider, QPoint(0, -5), Qt::ScrollUpdate, true);
    time.advanceMs(20);
    EXPECT_NEAR(*value, 0.55f, 1e-6);
}

// The enable button exists only when both enableText and an enable action are given. It shows only
// while the slider is disabled and hovered. Clicking it runs the action once, and leaving hides
// it.
TEST_F(BigSurSliderTest, TheEnableButtonShowsOverADisabledHoveredSliderAndWorks) {
    int enabled = 0;
    BigSurSlider* slider = add({.enableText = QStringLiteral("Enable"), .enable = [&] {
                                    ++enabled;
                                }});
    BigSurSlider* withoutAction = add({.enableText = QStringLiteral("Enable")});
    EXPECT_EQ(withoutAction->enableButton(), nullptr);
    ASSERT_NE(slider->enableButton(), nullptr);

    enter(slider);
    EXPECT_FALSE(slider->isEnableButtonShown()); // enabled: never
    leave(slider);
    slider->setEnabled(false);
    EXPECT_FALSE(slider->isEnableButtonShown());
    enter(slider);
    EXPECT_TRUE(slider->isEnableButtonShown());
    // The button stays clickable although its slider is disabled.
    EXPECT_TRUE(slider->enableButton()->isEnabled());
    QTest::mouseClick(slider->enableButton(), Qt::LeftButton);
    EXPECT_EQ(enabled, 1);
    leave(slider);
    EXPECT_FALSE(slider->isEnableButtonShown());
}

// The mark follows its binding only on refresh(). 1.5 clamps to value 1, which stands at the
// travel of 178.
TEST_F(BigSurSliderTest, TheMarkMovesToANewValueOnRefresh) {
    auto mark = std::make_shared<float>(0);
    BigSurSlider* slider = add({.mark = Binding<float>([mark] { return *mark; }, [](const float&) {})});
    EXPECT_DOUBLE_EQ(slider->markPosition(), 0);
    *mark = 1.5f;
    slider->refresh();
    EXPECT_DOUBLE_EQ(slider->markPosition(), 178); // stands at value 1

    // Drawn in front of the knob, in red.
    *value = 0;
    *mark = 0.5f;
    slider->refresh();
    // With the knob at 0 and the mark at 0.5, x = 89, the pixel at (90, 11) must be strongly red
    // and low in green, so the mark shows over the track.
    const QImage image = uitest::renderOver(slider, Qt::white);
    const QColor bar = image.pixelColor(90, 11);
    EXPECT_GT(bar.red(), 200);
    EXPECT_LT(bar.green(), 160);
}
