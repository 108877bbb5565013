/*
 * Computes window origins from a screen's visible frame, a window size and a placement request,
 * and picks the screen to place on. Each placement function works in doubles and rounds once at
 * the end through rounded; the right and bottom edges come from maxX and maxY. Only chooseScreen
 * consults the running application.
 */
#include "Forgekit/frame/ScreenPlacement.h"

#include "Forgekit/Extensions/Screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace forgekit::placement {

namespace {

// std::lround rounds halves away from zero: 50.5 gives 51 and -50.5 gives -51.
int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

// The right and bottom edges as the placement tables use them: one past the last pixel.
int maxX(const QRect& rect) {
    return rect.x() + rect.width();
}

int maxY(const QRect& rect) {
    return rect.y() + rect.height();
}

} // namespace

// Example: a visible frame at (0, 25) sized 1440 by 875 (bottom edge 900), a 300 by 200 window,
// margin 10 and no horizontal margin: bottomRight gives (1440 - 300 - 10, 900 - 200 - 10) = (1130,
// 690), and no corner gives (0, 700).
std::optional<QPoint> cornerOrigin(const QRect& visibleFrame, const QSize& size,
                                   std::optional<ScreenCorner> corner, double margin,
                                   std::optional<double> marginHorizontal) {
    const QRect& v = visibleFrame;
    const double w = size.width();
    const double h = size.height();
    const double m = margin;
    const double mh = marginHorizontal.value_or(margin);
    const double left = v.x() + mh;
    const double right = maxX(v) - w - mh;
    // The half stays fractional until rounding: a gap of 101 centres at 50.5 and rounds to 51.
    const double middleX = v.x() + (v.width() - w) / 2;
    const double top = v.y() + m;
    const double bottom = maxY(v) - h - m;
    const double middleY = v.y() + (v.height() - h) / 2;

    if (!corner)
        return QPoint(v.x(), rounded(maxY(v) - h));
    switch (*corner) {
    case ScreenCorner::bottomLeft:
        return QPoint(rounded(left), rounded(bottom));
    case ScreenCorner::bottomRight:
        return QPoint(rounded(right), rounded(bottom));
    case ScreenCorner::topLeft:
        return QPoint(rounded(left), rounded(top));
    case ScreenCorner::topRight:
        return QPoint(rounded(right), rounded(top));
    case ScreenCorner::top:
        return QPoint(rounded(middleX), rounded(top));
    case ScreenCorner::bottom:
        return QPoint(rounded(middleX), rounded(bottom));
    case ScreenCorner::left:
        return QPoint(rounded(left), rounded(middleY));
    case ScreenCorner::right:
        return QPoint(rounded(right), rounded(middleY));
    case ScreenCorner::center:
        return std::nullopt;
    }
    // Reached only when corner holds a value outside the listed enumerators.
    return std::nullopt;
}

QPoint centeredOrigin(const QRect& visibleFrame, const QSize& size) {
    // Dividing by 2.0 keeps the half pixel: a 1000-wide frame and a 301-wide window give x =
    // 349.5, rounded to 350.
    return QPoint(rounded(visibleFrame.x() + (visibleFrame.width() - size.width()) / 2.0),
                  rounded(visibleFrame.y() + (visibleFrame.height() - size.height()) / 2.0));
}

QPoint displayOrigin(const QRect& visibleFrame, const QSize& size, bool centerWindow,
                     std::optional<double> verticalOffset, std::optional<double> offCenter) {
    const QRect& v = visibleFrame;
    // A vertical offset takes precedence over both centerWindow and offCenter.
    if (verticalOffset) {
        return QPoint(rounded(v.x() + v.width() / 2.0 - size.width() / 2.0),
                      rounded(maxY(v) - *verticalOffset - size.height()));
    }
    QPoint origin = centerWindow ? centeredOrigin(v, size) : QPoint(v.x(), maxY(v) - size.height());
    // This test comes before the division below, so an offCenter of 0 never divides by zero.
    if (offCenter && *offCenter == 0)
        return origin;
    const double divisor = offCenter.value_or(2.2);
    // With the default 2.2 and a visible frame 875 high, 875 / 2.2 is about 397.7, so the origin
    // moves down by 398.
    origin.ry() += rounded(v.height() / divisor);
    return origin;
}

QPoint statusPanelOrigin(const QRect& itemGeometry, const QRect& screenGeometry, const QRect& visibleFrame,
                         const QSize& size, int contentWidth) {
    const QRect& v = visibleFrame;
    // Example: an item at x = 1400, contentWidth 300, a 300-wide panel and a frame whose right
    // edge is 1440: x starts at 1250, 1250 + 300 passes 1440, so x becomes 1140. Because the right
    // edge is tested first, a panel wider than the frame ends flush with its right edge even if
    // its left then lies before v.x().
    int x = rounded(itemGeometry.x() - contentWidth / 2.0);
    // The item's vertical centre is compared with the whole screen's, not with the visible
    // frame's.
    const bool itemAtBottom = itemGeometry.center().y() > screenGeometry.center().y();
    const int y = itemAtBottom ? maxY(v) - size.height() - 1 : v.y() + 1;
    if (maxX(v) < x + size.width())
        x = maxX(v) - size.width();
    else if (v.x() > x)
        x = v.x();
    return QPoint(x, y);
}

QPoint mouseCenteredOrigin(const QPoint& pointer, const QSize& size) {
    return QPoint(rounded(pointer.x() - size.width() / 2.0), rounded(pointer.y() - size.height() / 2.0));
}

QScreen* chooseScreen(QScreen* given) {
    if (given)
        return given;
    // Screen queries need a QGuiApplication; in a core-only application null is returned.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (QScreen* withMouse = screens::withMouse())
        return withMouse;
    return QGuiApplication::primaryScreen();
}

} // namespace forgekit::placement
