// The fill slider: the value from the pointer and from scrolling, the active look, the thinning of scroll
// events on the fake clock, and the keyboard.

#include "Forgekit/ui/HomekitSlider.h"
#include "Forgekit/ui/Palette.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "WidgetEvents.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

using namespace forgekit;

namespace {

class HomekitSliderTest : public uitest::KitTest {
protected:
    // A shared float lets both binding lambdas capture it by value. Each binding stays valid on
    // its own, and the test reads the result through *value.
    std::shared_ptr<float> value = std::make_shared<float>(0.5f);
    Binding<float> binding() {
        return Binding<float>([v = value] { return *v; }, [v = value](const float& x) { *v = x; });
    }
    static void enter(QWidget* widget) { testsupport::sendEnter(widget); }
    static void leave(QWidget* widget) { testsupport::sendLeave(widget); }
    // A touchpad scroll of `delta` points.
    static void scroll(QWidget* widget, QPoint delta, bool inverted = false) {
        const QPointF at(10, 10);
        // The pixel delta is `delta` and the angle delta is eight times that, with no scroll
        // phase. `inverted` is passed through as the event's inverted flag.
        QWheelEvent event(at, widget->mapToGlobal(at), delta, delta * 8, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, inverted);
        QApplication::sendEvent(widget, &event);
    }
};

} // namespace

// homekitValueAt maps a y over a height of 160 to (160 − y) / 160, clamped. For example, y = 130
// gives 30 / 160 = 0.1875, and y = −30 gives 190 / 160, clamped to 1.
TEST(HomekitSliderRules, ValueFromThePointerAndFromScrolling) {
    const struct {
        qreal y;
        float value;
    } pointer[] = {{130, 0.1875f}, {80, 0.5f}, {0, 1}, {160, 0}, {-30, 1}, {200, 0}};
    for (const auto& c : pointer)
        EXPECT_FLOAT_EQ(homekitValueAt(c.y, 160), c.value) << c.y;

    const struct {
        float from;
        qreal deltaY;
        bool inverted;
        float value;
    } scrolls[] = {
        {0.5f, 5, false, 0.55f}, {0.5f, 5, true, 0.45f},  {0.99f, 5, false, 1},
        {0.02f, -5, false, 0},   {0.5f, -5, true, 0.55f},
    };
    for (const auto& c : scrolls)
        EXPECT_NEAR(homekitScrolledValue(c.from, c.deltaY, c.inverted), c.value, 1e-6) << c.from << c.deltaY;
    // NaN clamps to 0 rather than passing through.
    EXPECT_EQ(clampUnit(std::nanf("")), 0);
}

TEST_F(HomekitSliderTest, PressAndDragSetTheValueInTheActiveLook) {
    HomekitSlider slider(binding());
    slider.show();
    // The default size is 80×160, the same height the value rules use.
    EXPECT_EQ(slider.size(), QSize(80, 160));
    EXPECT_FALSE(slider.isActive());

    // Pressing sets the value right away and enters the active look: a scale of 1.05 and a peach
    // multiply colour.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(40, 130)); // 30 from the bottom
    EXPECT_FLOAT_EQ(*value, 0.1875f);
    EXPECT_TRUE(slider.isActive());
    EXPECT_DOUBLE_EQ(slider.currentScale(), 1.05);
    // Neither colour given: peach, multiplied by peach while active.
    EXPECT_EQ(slider.currentMultiply(), palettePeach().resolved());
    EXPECT_DOUBLE_EQ(slider.displayedValue(), 0.1875);

    QTest::mouseMove(&slider, QPoint(40, -40));
    EXPECT_FLOAT_EQ(*value, 1);
    // The release position is applied too. A y of 400 lies below the bottom and clamps to 0, and
    // releasing leaves the active look.
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(40, 400));
    EXPECT_FLOAT_EQ(*value, 0);
    EXPECT_FALSE(slider.isActive());
    EXPECT_DOUBLE_EQ(slider.currentScale(), 1);
    EXPECT_EQ(slider.currentMultiply(), QColor(Qt::white));
}

TEST_F(HomekitSliderTest, ScrollingWhileHoveredIsThinnedToOneEventPerWindow) {
    // The throttle runs on the fake clock, so each advanceMs decides exactly when queued scrolls
    // are applied.
    testsupport::FakeTime time;
    HomekitSlider slider(binding());
    slider.show();

    scroll(&slider, QPoint(0, 5)); // not hovered: nothing listens
    time.advanceMs(50);
    EXPECT_FLOAT_EQ(*value, 0.5f);

    enter(&slider);
    // Entering subscribes exactly one scroll listener, and leaving removes it.
    EXPECT_EQ(slider.scrollSubscriptionCount(), 1u);
    for (int i = 0; i < 3; ++i)
        scroll(&slider, QPoint(0, 5));
    // Three scrolls sent at the same instant are applied once on the zero advance: 0.5 + 0.05 =
    // 0.55.
    time.advanceMs(0);
    EXPECT_NEAR(*value, 0.55f, 1e-6); // the burst counts once
    EXPECT_TRUE(slider.isActive());

    time.advanceMs(5);
    scroll(&slider, QPoint(0, 5));
    scroll(&slider, QPoint(0, -10)); // the latest of the window wins
    // Only 19 ms have passed since the first burst, 5 plus 14, so the pending scrolls still wait.
    // At 20 ms the last one, −10, is applied: 0.55 − 0.10 = 0.45.
    time.advanceMs(14);
    EXPECT_NEAR(*value, 0.55f, 1e-6);
    time.advanceMs(1);
    EXPECT_NEAR(*value, 0.45f, 1e-6);

    // Any sideways movement ends the adjustment and changes nothing.
    time.advanceMs(20);
    // The x component of 3 is the sideways movement. It ends the active look without applying its
    // y of 5.
    scroll(&slider, QPoint(3, 5));
    time.advanceMs(20);
    EXPECT_NEAR(*value, 0.45f, 1e-6);
    EXPECT_FALSE(slider.isActive());

    // Leaving drops what is waiting and the listener.
    scroll(&slider, QPoint(0, 5));
    scroll(&slider, QPoint(0, 5));
    leave(&slider);
    EXPECT_EQ(slider.scrollSubscriptionCount(), 0u);
    time.advanceMs(40);
    EXPECT_NEAR(*value, 0.45f, 1e-6);
}

TEST_F(HomekitSliderTest, KeysStepTheValueAndAccessibilitySeesASlider) {
    HomekitSlider slider(binding(), {.image = QStringLiteral("sun.max.fill")});
    slider.show();
    const struct {
        Qt::Key key;
        float value;
    } steps[] = {{Qt::Key_Up, 0.51f}, {Qt::Key_Left, 0.5f}, {Qt::Key_PageUp, 0.6f}, {Qt::Key_PageDown, 0.5f},
                 {Qt::Key_End, 1},    {Qt::Key_Right, 1},   {Qt::Key_Home, 0},      {Qt::Key_Down, 0}};
    for (const auto& step : steps) {
        QTest::keyClick(&slider, step.key);
        EXPECT_NEAR(*value, step.value, 1e-6) << step.key;
    }

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Level"));
    QAccessibleValueInterface* valueInterface = accessible->valueInterface();
    ASSERT_NE(valueInterface, nullptr);
    // Writing through the accessibility interface goes through the binding. The value text reads
    // as a whole percentage, so 0.3 reads as "30%".
    valueInterface->setCurrentValue(0.3);
    EXPECT_NEAR(*value, 0.3f, 1e-6);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("30%"));
    // 7.0 lies above the reported maximum of 1, so it clamps to 1.
    valueInterface->setCurrentValue(7.0);
    EXPECT_FLOAT_EQ(*value, 1);
    EXPECT_DOUBLE_EQ(valueInterface->maximumValue().toDouble(), 1);
}
