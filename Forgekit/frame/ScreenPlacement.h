#pragma once

#include "Forgekit/Util/ScreenCorner.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QScreen;

// Where the frame's floating windows go, as pure functions of a screen's visible frame (the part that panels
// and docks leave free, Qt's available geometry), the window's size and the request. Coordinates are Qt's:
// the origin is the top-left corner of the virtual desktop and y grows downwards; a returned point is the
// window's top-left corner.

namespace forgekit::placement {

/// The origin of a window of `size` at `corner` of `visibleFrame`. The vertical margin is `margin`; the
/// horizontal one is `marginHorizontal`, or `margin` when none is given. Top and bottom placements use no
/// horizontal margin, left and right ones no vertical margin. No corner puts the window's bottom-left
/// corner on the visible frame's bottom-left corner, without margins. None for `center`: the window system
/// centres the window on the screen it is on (see `centeredOrigin`).
std::optional<QPoint> cornerOrigin(const QRect& visibleFrame, const QSize& size,
                                   std::optional<ScreenCorner> corner, double margin,
                                   std::optional<double> marginHorizontal);

/// The origin that centres a window of `size` in `visibleFrame`.
QPoint centeredOrigin(const QRect& visibleFrame, const QSize& size);

/// The origin of an on-screen display placed by neither corner nor point: first at the visible frame's
/// bottom-left corner, centred in it with `centerWindow`; then, with `verticalOffset`, horizontally centred
/// with its bottom edge that far above the visible frame's bottom; otherwise moved down by a `offCenter`th
/// of the frame's height (2.2 when none is given; 0 moves nothing). The default leaves the window partly
/// below the visible frame, as it has always done.
QPoint displayOrigin(const QRect& visibleFrame, const QSize& size, bool centerWindow,
                     std::optional<double> verticalOffset, std::optional<double> offCenter);

/// The origin of a status panel of `size` whose content is `contentWidth` wide, opened from a status item
/// at `itemGeometry`, on a screen whose visible frame is `visibleFrame`. The panel's horizontal middle lies
/// on the item's left edge, kept inside the visible frame (right edge first). It hangs 1 below the top of
/// the visible frame; when the item sits in the lower half of its screen (a panel at the bottom of the
/// desktop) the panel stands 1 above the visible frame's bottom instead.
QPoint statusPanelOrigin(const QRect& itemGeometry, const QRect& screenGeometry, const QRect& visibleFrame,
                         const QSize& size, int contentWidth);

/// The origin that puts the middle of a window of `size` on `pointer`.
QPoint mouseCenteredOrigin(const QPoint& pointer, const QSize& size);

/// The screen to place on: `given`, else the screen under the pointer, else the primary screen; null when
/// there is no screen at all.
QScreen* chooseScreen(QScreen* given);

} // namespace forgekit::placement
