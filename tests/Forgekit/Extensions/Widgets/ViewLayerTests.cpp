/*
 * Tests the layer that holds a widget's background colour, corner radius and running transitions.
 * The layer is made on first use and found again with ViewLayer::of, and pixels rendered by grab
 * show what it draws. Transitions are keyed, so adding one under a key already in use replaces it,
 * and the layer owns and removes finished ones.
 */
#include "Forgekit/Extensions/TimingCurves.h"
#include "Forgekit/Extensions/Widgets/ViewLayer.h"
#include "Forgekit/Extensions/Widgets/WindowHelpers.h"
#include "TestSupport.h"

#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <gtest/gtest.h>
#include <thread>

using namespace forgekit;

namespace {
// Renders the widget off screen and reads one pixel of the result.
QColor pixel(QWidget& widget, int x, int y) {
    return widget.grab().toImage().pixelColor(x, y);
}
} // namespace

TEST(ViewLayer, BackgroundAndRadiusLiveInTheLayer) {
    QWidget view;
    view.resize(40, 20);
    EXPECT_EQ(bg(&view), std::nullopt);
    EXPECT_EQ(radius(&view), std::nullopt);
    // Reading bg or radius does not create a layer.
    EXPECT_EQ(ViewLayer::of(&view), nullptr);

    setRadius(&view, std::nullopt);
    // Setting any radius, even none, creates the layer, with radius 0 and no background.
    EXPECT_EQ(radius(&view), 0.0f);
    EXPECT_EQ(bg(&view), std::nullopt);
    setRadius(&view, 6.5f);
    EXPECT_EQ(radius(&view), 6.5f);
    setBg(&view, QColor(Qt::red));
    EXPECT_EQ(bg(&view), QColor(Qt::red));
    EXPECT_EQ(pixel(view, 20, 10), QColor(Qt::red));
    // With radius 6.5 the corner pixel lies outside the rounded shape.
    EXPECT_NE(pixel(view, 0, 0), QColor(Qt::red)); // the rounded corner
    setBg(&view, std::nullopt);
    EXPECT_EQ(bg(&view), std::nullopt);
    // Clearing the background keeps the layer; the view still has exactly one.
    EXPECT_EQ(view.findChildren<ViewLayer*>().size(), 1);
}

TEST(ViewLayer, PropertiesCanBeReachedByName) {
    QWidget view;
    setBg(&view, QColor(Qt::blue));
    EXPECT_EQ(view.property("bg").value<QColor>(), QColor(Qt::blue));
    // The view exposes bg and radius as properties by name; radius reads 0 before it is set.
    EXPECT_EQ(view.property("radius").toFloat(), 0.0f);
    view.setProperty("radius", 3);
    // Property writes convert: the int 3 becomes 3.0 and the colour name becomes green.
    view.setProperty("bg", QStringLiteral("#00ff00"));
    EXPECT_EQ(radius(&view), 3.0f);
    EXPECT_EQ(bg(&view), QColor(Qt::green));
    view.setProperty("bg", QVariant());
    EXPECT_EQ(bg(&view), std::nullopt);
}

TEST(ViewLayer, BackgroundSetOffTheMainThreadWaitsForTheMainLoop) {
    QWidget view;
    // The thread is joined before checking, so the colour is left pending on the main event loop.
    std::thread([&] { setBg(&view, QColor(Qt::yellow)); }).join();
    EXPECT_EQ(bg(&view), std::nullopt);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return bg(&view).has_value(); }));
    EXPECT_EQ(bg(&view), QColor(Qt::yellow));

    // A view that is gone by then is left alone.
    auto* doomed = new QWidget;
    std::thread([&] { setBg(doomed, QColor(Qt::yellow)); }).join();
    delete doomed;
    // Pumping after the delete must not touch the freed view.
    testsupport::pumpFor(20);
}

TEST(ViewLayer, TransitionsRunOnLayersOnlyAndReplaceByKey) {
    QWidget plain;
    // A view without a layer gets no transition and no child widgets.
    transition(&plain, TransitionType::fade, TransitionSubtype::fromLeft, TimingCurve::linear(),
               QStringLiteral("k"), 0.05);
    EXPECT_TRUE(plain.findChildren<QWidget*>().isEmpty());

    QWidget view;
    view.resize(40, 20);
    view.show();
    setBg(&view, QColor(Qt::red));
    auto* layer = ViewLayer::of(&view);
    transition(&view, TransitionType::fade, TransitionSubtype::fromLeft, TimingCurve::easeOutExpo(),
               QStringLiteral("k"), 0.05);
    transition(&view, TransitionType::fade, TransitionSubtype::fromLeft, TimingCurve::easeOutExpo(),
               QStringLiteral("k"), 0.05);
    // The second "k" transition replaced the first.
    EXPECT_EQ(layer->runningTransitionCount(), 1);
    // An empty key never replaces, so this one runs beside "k".
    transition(&view, TransitionType::reveal, TransitionSubtype::fromTop, TimingCurve::linear(), QString(),
               0.05);
    EXPECT_EQ(layer->runningTransitionCount(), 2);
    // Durations are in seconds; after 0.05 s both finish and their child widgets are removed.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return layer->runningTransitionCount() == 0 && view.findChildren<QWidget*>().isEmpty(); }));
}

TEST(ViewLayer, PushHalfwayShowsTheNewContentComingFromTheGivenSide) {
    QWidget view;
    view.resize(40, 20);
    view.show();
    setBg(&view, QColor(Qt::red));
    // Start and end progress both 0.5: the transition holds its halfway picture for its whole course.
    transition(&view, TransitionType::push, TransitionSubtype::fromLeft, TimingCurve::linear(),
               QStringLiteral("p"), 30, 0.5f, 0.5f);
    // Red is the old picture the transition holds; blue, set after it starts, is the new content.
    setBg(&view, QColor(Qt::blue));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        const auto animations = view.findChildren<QVariantAnimation*>();
        // Pixels are read only once the animation is running.
        return !animations.isEmpty() && animations.first()->state() == QAbstractAnimation::Running;
    }));
    EXPECT_EQ(pixel(view, 10, 10), QColor(Qt::blue)); // the new content entered from the left
    EXPECT_EQ(pixel(view, 30, 10), QColor(Qt::red));  // the old content was pushed right
}

TEST(ViewLayer, PlaysTheTransitionMadeForIt) {
    QWidget view;
    view.resize(40, 20);
    view.show();
    setBg(&view, QColor(Qt::red));
    std::unique_ptr<TransitionAnimation> made = makeTransition(
        TransitionType::moveIn, TransitionSubtype::fromTop, TimingCurve::linear(), 30, 0.5f, 0.5f);
    // The QPointer turns null once the layer deletes the animation.
    const QPointer<TransitionAnimation> played = made.get();
    ViewLayer::of(&view)->addTransition(std::move(made), QStringLiteral("m"));
    setBg(&view, QColor(Qt::blue));
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return played && played->state() == QAbstractAnimation::Running; }));
    // moveIn halfway covers the top half of the 20-pixel height with new content, leaving the old
    // below.
    EXPECT_EQ(pixel(view, 20, 5), QColor(Qt::blue)); // halfway in from the top, over the old content
    EXPECT_EQ(pixel(view, 20, 15), QColor(Qt::red));

    // The layer owns it: replacing it by key lets it go.
    ViewLayer::of(&view)->addTransition(
        makeTransition(TransitionType::fade, TransitionSubtype::fromLeft, TimingCurve::linear(), 0.01, 0, 1),
        QStringLiteral("m"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !played; }));
    // The short replacement fade of 0.01 s finishes and leaves no transition running.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ViewLayer::of(&view)->runningTransitionCount() == 0; }));
}
