/*
 * Tests view helpers on plain Qt widgets: hover tracking over a rectangle, centering a view in a
 * rectangle or its parent, publishing combo box selections until a subscription ends, and
 * reporting a view's laid-out size through a binding. Hover events are sent and selection signals
 * emitted directly, so the results rest on no real pointer or user.
 */
#include "Forgekit/Extensions/Widgets/ViewHelpers.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QWidget>
#include <gtest/gtest.h>

using namespace forgekit;

namespace {
// Sends the event synchronously, with the previous position (-1, -1) standing for none.
void hover(QWidget& view, QEvent::Type type, QPointF position) {
    QHoverEvent event(type, position, view.mapToGlobal(position), QPointF(-1, -1));
    QCoreApplication::sendEvent(&view, &event);
}
} // namespace

TEST(ViewHelpers, TrackHoverKeepsOneAreaAndReportsItsRectangle) {
    QWidget view;
    view.resize(100, 100);
    view.show();
    view.activateWindow();
    // The window must be active before hover events are sent to it.
    ASSERT_TRUE(
        testsupport::pumpUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));

    trackHover(&view);
    trackHover(&view, nullptr, QRect(0, 0, 10, 10));
    QObject owner;
    HoverTrackingArea* area = trackHover(&view, &owner, QRect(50, 50, 20, 20), true);
    // Repeated calls on one view keep a single area, each call setting its owner and rectangle
    // anew.
    EXPECT_EQ(view.findChildren<HoverTrackingArea*>().size(), 1);
    EXPECT_EQ(area->owner(), &owner);
    EXPECT_EQ(trackHover(&view)->owner(), &view);
    area = trackHover(&view, &owner, QRect(50, 50, 20, 20), true);

    QStringList log;
    QObject::connect(area, &HoverTrackingArea::mouseEntered, [&] { log << QStringLiteral("in"); });
    QObject::connect(area, &HoverTrackingArea::mouseExited, [&] { log << QStringLiteral("out"); });
    QObject::connect(area, &HoverTrackingArea::cursorUpdate, [&] { log << QStringLiteral("cursor"); });
    // Only moves into and out of the rectangle from (50, 50) to (70, 70) count: (5, 5) is outside,
    // (55, 55) enters with one cursor update, (60, 60) stays inside, (90, 90) exits and (65, 65)
    // enters again.
    hover(view, QEvent::HoverEnter, {5, 5});
    hover(view, QEvent::HoverMove, {55, 55});
    hover(view, QEvent::HoverMove, {60, 60});
    hover(view, QEvent::HoverMove, {90, 90});
    hover(view, QEvent::HoverMove, {65, 65});
    hover(view, QEvent::HoverLeave, {-1, -1});
    EXPECT_EQ(log, (QStringList{QStringLiteral("in"), QStringLiteral("cursor"), QStringLiteral("out"),
                                QStringLiteral("in"), QStringLiteral("cursor"), QStringLiteral("out")}));
}

TEST(ViewHelpers, CenterMovesOnlyAlongTheAskedAxes) {
    QWidget parent;
    parent.resize(200, 100);
    auto* view = new QWidget(&parent);
    view->setGeometry(3, 4, 50, 20);
    center(view, QRectF(0, 0, 200, 100), false, false);
    EXPECT_EQ(view->pos(), QPoint(3, 4));
    center(view, QRectF(0, 0, 200, 100), true, false);
    // Horizontal only: (200 − 50) / 2 = 75, while y stays 4.
    EXPECT_EQ(view->pos(), QPoint(75, 4));
    center(view, QRectF(10, 10, 100, 101), false, true);
    EXPECT_EQ(view->pos(), QPoint(75, 51)); // 60.5 - 10 = 50.5, the nearest whole position
    EXPECT_EQ(view->size(), QSize(50, 20));
    parent.show();
    center(view, &parent);
    // Both axes over the parent: x stays 75 and y becomes (100 − 20) / 2 = 40.
    EXPECT_EQ(view->pos(), QPoint(75, 40));
}

TEST(ViewHelpers, SelectionPublisherSendsTheSelectedTitleOrNone) {
    QComboBox button;
    button.addItems({QStringLiteral("a"), QStringLiteral("b")});
    std::vector<std::optional<QString>> received;
    {
        const Subscription subscription = selectionPublisher(
            &button, [&](const std::optional<QString>& title) { received.push_back(title); });
        button.setCurrentIndex(1);
        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand after
        // it.
        emit button.activated(1);
        button.setCurrentIndex(-1);
        emit button.activated(-1);
    }
    // The subscription has gone out of scope, so this activation is not delivered.
    emit button.activated(0);
    EXPECT_EQ(received, (std::vector<std::optional<QString>>{QStringLiteral("b"), std::nullopt}));
}

TEST(ViewHelpers, ReadSizeFollowsTheLaidOutSize) {
    QSizeF size(-1, -1);
    int writes = 0;
    const Binding<QSizeF> binding([&] { return size; },
                                  [&](const QSizeF& s) {
                                      size = s;
                                      ++writes;
                                  });
    QWidget view;
    readSize(&view, binding);
    EXPECT_EQ(size, QSizeF(-1, -1)); // not laid out yet
    view.resize(120, 40);
    view.show();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return writes > 0; }));
    EXPECT_EQ(size, QSizeF(120, 40));
    // Resizing to the same size and repainting writes nothing more.
    view.resize(120, 40);
    view.update();
    testsupport::pumpFor(20);
    EXPECT_EQ(writes, 1);
    view.resize(60, 40);
    // No pumping here: a shown view's resize is reported during the call itself.
    EXPECT_EQ(size, QSizeF(60, 40));

    QSizeF late;
    readSize(&view, Binding<QSizeF>([&] { return late; }, [&](const QSizeF& s) { late = s; }));
    EXPECT_EQ(late, QSizeF(60, 40)); // a view already shown reports at once
}
