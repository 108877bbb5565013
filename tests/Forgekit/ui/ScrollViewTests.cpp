// Scroll views: where the content goes, how the trailing fade follows the scroll position, and that the fade
// never takes input.

#include "Forgekit/ui/ScrollViews.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace forgekit;

namespace {

class ScrollViewTest : public uitest::KitTest {};

// Content that asks for a fixed size and lays out nothing.
class Block : public QWidget {
public:
    explicit Block(QSize hint, QSizePolicy::Policy policy = QSizePolicy::Preferred)
        : m_hint(hint) {
        setSizePolicy(policy, policy);
    }
    QSize sizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

} // namespace

TEST(ScrollLayout, FadeOpacityByRemainingContent) {
    const struct {
        qreal full, offset, width, opacity;
    } cases[] = {
        {500, 0, 200, 1},                              // 300 left
        {500, -270, 200, 0.75}, {500, -280, 200, 0.5}, // 20 left
        {500, -300, 200, 0},                           // at the end
        {500, -320, 200, 0},                           // overscrolled
        {200, 0, 200, 0},                              // fits
        {0, 0, 0, 0},                                  // not laid out yet
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(fadeOpacity(c.full, c.offset, c.width), c.opacity) << c.full << " " << c.offset;
}

TEST(ScrollLayout, FrameAndContentInBothDirections) {
    const struct {
        QSize visible;
        ScrollContentExtent content;
        ScrollContentLayout vertical;
    } cases[] = {
        // Short content keeps its height and is centred; the frame fills the area.
        {{200, 100}, {40, 0, QWIDGETSIZE_MAX, false}, {{200, 100}, {0, 30, 200, 40}}},
        // Expanding content fills the frame.
        {{200, 100}, {40, 0, QWIDGETSIZE_MAX, true}, {{200, 100}, {0, 0, 200, 100}}},
        // Tall content makes the frame taller than the area.
        {{200, 100}, {300, 0, QWIDGETSIZE_MAX, false}, {{200, 300}, {0, 0, 200, 300}}},
        // A content narrower at most than the area is centred across it.
        {{200, 100}, {40, 0, 120, false}, {{200, 100}, {40, 30, 120, 40}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verticalScrollLayout(c.visible, c.content), c.vertical) << c.content.length;
        // The horizontal layout is the same, turned.
        const ScrollContentLayout turned = horizontalScrollLayout(c.visible.transposed(), c.content);
        EXPECT_EQ(turned.frame, c.vertical.frame.transposed());
        EXPECT_EQ(turned.content, QRect(c.vertical.content.y(), c.vertical.content.x(),
                                        c.vertical.content.height(), c.vertical.content.width()));
    }
}

TEST_F(ScrollViewTest, HorizontalFadeFollowsTheScrollPosition) {
    auto* content = new Block(QSize(500, 20));
    HScrollView view(content, HScrollViewState{.gradientColor = Color(Qt::white)});
    view.resize(200, 40);
    view.show();
    EXPECT_EQ(content->geometry(), QRect(0, 0, 500, 40)); // exactly as tall as the view
    EXPECT_DOUBLE_EQ(view.state().scrollViewFullWidth, 500);
    EXPECT_DOUBLE_EQ(view.state().scrollViewWidth, 200);
    EXPECT_DOUBLE_EQ(view.state().gradientOpacity, 1);

    view.horizontalScrollBar()->setValue(280);
    EXPECT_DOUBLE_EQ(view.state().scrollViewOffset, -280);
    EXPECT_DOUBLE_EQ(view.state().gradientOpacity, 0.5);
    view.horizontalScrollBar()->setValue(300);
    EXPECT_DOUBLE_EQ(view.state().gradientOpacity, 0);

    // Widening the view re-measures it: everything fits now.
    view.horizontalScrollBar()->setValue(0);
    view.resize(600, 40);
    EXPECT_DOUBLE_EQ(view.state().scrollViewFullWidth, 600);
    EXPECT_DOUBLE_EQ(view.state().gradientOpacity, 0);
    EXPECT_EQ(content->geometry(), QRect(50, 0, 500, 40));
}

TEST_F(ScrollViewTest, WithoutAColourNothingIsDrawnButTheFadeIsMeasured) {
    HScrollView view(new Block(QSize(500, 20)), HScrollViewState{.gradientOpacity = 0.2});
    EXPECT_DOUBLE_EQ(view.state().gradientOpacity, 0.2); // the given value until laid out
    view.resize(200, 40);
    view.show();
    EXPECT_FALSE(view.fade()->isVisible());
    EXPECT_DOUBLE_EQ(view.state().gradientOpacity, 1);

    // With a colour, what lies under the trailing edge is that colour.
    HScrollView faded(new Block(QSize(500, 20)), HScrollViewState{.gradientColor = Color(QColor(255, 0, 0))});
    faded.resize(200, 40);
    faded.show();
    const QImage image = uitest::renderOver(&faded, Qt::white);
    EXPECT_TRUE(uitest::near(image.pixelColor(199, 20), QColor(255, 0, 0), 8));
    EXPECT_EQ(image.pixelColor(100, 20), QColor(Qt::white)); // left of 80 % the fade is clear
}

TEST_F(ScrollViewTest, TheFadeTakesNoClickOrScroll) {
    auto* content = new QWidget;
    content->setFixedSize(500, 40);
    auto* button = new QPushButton(QStringLiteral("Under the fade"), content);
    button->setGeometry(180, 0, 20, 40); // within the trailing fifth of a 200-point view
    HScrollView view(content, HScrollViewState{.gradientColor = Color(Qt::white)});
    view.resize(200, 40);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.childAt(QPoint(190, 20)), button);

    // A plain wheel turned towards the user scrolls sideways, towards the end. (The button does not take the
    // wheel, so the event reaches the scroll area's viewport.)
    const QPointF at(190, 20);
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_EQ(view.horizontalScrollBar()->value(), 60); // three lines of 20
    EXPECT_DOUBLE_EQ(view.state().scrollViewOffset, -60);

    // At the start, a turn forward is left to the views around, and so is a touchpad's vertical movement.
    view.horizontalScrollBar()->setValue(0);
    QWheelEvent back(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &back);
    EXPECT_FALSE(back.isAccepted());
    QWheelEvent swipe(at, view.mapToGlobal(at), QPoint(0, -30), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::ScrollUpdate, false);
    QApplication::sendEvent(view.viewport(), &swipe);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
}

TEST_F(ScrollViewTest, VerticalContentTakesTheWidthAndAtLeastTheHeight) {
    auto* shortContent = new Block(QSize(50, 30));
    VScrollView low(shortContent);
    low.resize(200, 100);
    low.show();
    EXPECT_EQ(shortContent->geometry(), QRect(0, 35, 200, 30));
    EXPECT_EQ(low.verticalScrollBar()->maximum(), 0); // nothing scrolls

    auto* tallContent = new Block(QSize(50, 300), QSizePolicy::Expanding);
    VScrollView tall(tallContent);
    tall.resize(200, 100);
    tall.show();
    EXPECT_EQ(tallContent->geometry(), QRect(0, 0, 200, 300));
    EXPECT_EQ(tall.verticalScrollBar()->maximum(), 200);
    EXPECT_EQ(tall.horizontalScrollBar()->maximum(), 0);
}
