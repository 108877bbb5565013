#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

// Sizes compare by containment: a is smaller than b when it fits inside b and is smaller in at least one
// dimension. Sizes that are larger in one dimension and smaller in the other are unordered, so `<` and `>`
// are both false for them while `<=` and `>=` (derived as "not greater" and "not smaller") are both true.
// The operators live in this namespace; callers outside it bring them in with a using-declaration.

namespace forgekit {

bool operator<(const QSizeF& a, const QSizeF& b);
inline bool operator>(const QSizeF& a, const QSizeF& b) {
    return b < a;
}
inline bool operator<=(const QSizeF& a, const QSizeF& b) {
    return !(b < a);
}
inline bool operator>=(const QSizeF& a, const QSizeF& b) {
    return !(a < b);
}

/// Width times height.
double area(const QSizeF& size);

/// Each dimension times `factor`, rounded half away from zero, and an odd result moved one further from zero.
QSizeF scaledToEven(const QSizeF& size, double factor);

/// "1440×900": both dimensions truncated toward zero. None when a dimension is not finite or its whole part
/// does not fit a 64-bit integer.
std::optional<QString> dimensionsText(const QSizeF& size);

/// Where a window opens on a screen.
struct WindowPlacement {
    /// The top-left corner of the window's frame.
    QPoint position;
    /// The window's size without its frame.
    QSize size;
    bool operator==(const WindowPlacement&) const = default;
};

/// A window that would be `wanted` large and can be no smaller than `minimum` (both without the `frame` that
/// the window manager puts around it), on a screen whose free area is `available`: as large as wanted where
/// that fits in the area with its frame, else as large as fits but never below its minimum; centred on the
/// area, and with the top-left corner of its frame (its title bar) inside the area even when it is larger.
WindowPlacement fittedPlacement(const QSize& wanted, const QSize& minimum, const QRect& available,
                                const QMargins& frame);

/// The room kept free at each edge of a screen for a panel where the platform cannot say where panels are.
inline constexpr int unknownPanelRoom = 48;
/// The part of the screen `screen` that a window opens in: `available`, the free area as the platform
/// reports it, or, where that is the whole screen (as every Wayland compositor reports it, whatever its
/// panels), the screen less `unknownPanelRoom` at each edge.
QRect openingArea(const QRect& screen, const QRect& available);
/// `fittedPlacement` within `openingArea`; a window whose minimum does not fit there within `available`.
WindowPlacement openingPlacement(const QSize& wanted, const QSize& minimum, const QRect& screen,
                                 const QRect& available, const QMargins& frame);

} // namespace forgekit
