/*
 * Size and window geometry: a partial order on QSizeF by containment, rounding of scaled sizes to
 * even values, dimension text, and window placement. openingPlacement picks an area with
 * openingArea and places the window there with fittedPlacement. When the framed window would pass
 * the right or bottom edge of that area, it falls back to the platform's available area.
 */
#include "Forgekit/Extensions/Geometry.h"

#include "Forgekit/Extensions/NumberConversions.h"

#include <algorithm>
#include <cmath>

namespace forgekit {

// Example: 3×4 < 3×5 is true; 3×4 < 4×3 and 4×3 < 3×4 are both false; equal sizes are not less.
bool operator<(const QSizeF& a, const QSizeF& b) {
    return a.width() <= b.width() && a.height() <= b.height() &&
           (a.width() < b.width() || a.height() < b.height());
}

double area(const QSizeF& size) {
    return size.width() * size.height();
}

namespace {
double evenDimension(double value) {
    const double rounded = std::round(value);
    // Above 2^53 every double is even already; fmod keeps this exact for any magnitude.
    if (std::fmod(rounded, 2.0) != 0.0)
        return rounded + (rounded < 0 ? -1.0 : 1.0);
    return rounded;
}
} // namespace

QSizeF scaledToEven(const QSizeF& size, double factor) {
    return {evenDimension(size.width() * factor), evenDimension(size.height() * factor)};
}

std::optional<QString> dimensionsText(const QSizeF& size) {
    const auto width = asInt(size.width());
    const auto height = asInt(size.height());
    // Either dimension failing asInt gives none.
    if (!width || !height)
        return std::nullopt;
    return QString::number(*width) + QChar(0x00D7) + QString::number(*height);
}

WindowPlacement fittedPlacement(const QSize& wanted, const QSize& minimum, const QRect& available,
                                const QMargins& frame) {
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Room is the area less the frame, never negative; the minimum is applied after it, so the
    // size may exceed the room.
    const QSize room = (available.size() - frameSize).expandedTo(QSize(0, 0));
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    const QSize outer = size + frameSize;
    const auto start = [](int origin, int free, int extent) {
        // Integer centring: origin 0, free 1000, extent 600 gives 200. A window larger than the
        // area gets offset 0, which keeps its frame's top-left at the area's corner.
        return origin + std::max(0, (free - extent) / 2);
    };
    return {QPoint(start(available.x(), available.width(), outer.width()),
                   start(available.y(), available.height(), outer.height())),
            size};
}

QRect openingArea(const QRect& screen, const QRect& available) {
    if (available != screen)
        return available;
    const QRect inner = screen.marginsRemoved(
        QMargins(unknownPanelRoom, unknownPanelRoom, unknownPanelRoom, unknownPanelRoom));
    // An invalid result (the screen is 96 or fewer pixels in a dimension) falls back to the whole
    // screen.
    return inner.isValid() ? inner : screen;
}

WindowPlacement openingPlacement(const QSize& wanted, const QSize& minimum, const QRect& screen,
                                 const QRect& available, const QMargins& frame) {
    const QRect area = openingArea(screen, available);
    const WindowPlacement placement = fittedPlacement(wanted, minimum, area, frame);
    const QSize outer = placement.size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // QRect right and bottom are left+width-1 and top+height-1. A minimum that overflows the
    // reduced area is placed again within the full available area.
    if (QRect(placement.position, outer).bottom() <= area.bottom() &&
        QRect(placement.position, outer).right() <= area.right())
        return placement;
    return fittedPlacement(wanted, minimum, available, frame);
}

} // namespace forgekit
