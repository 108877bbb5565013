#pragma once

#include <QPointF>

class QWheelEvent;

namespace forgekit {

/// Where a touchpad scroll stands. A plain mouse wheel has no phase (none).
enum class ScrollPhase { none, mayBegin, began, changed, stationary, ended, cancelled };

/// What the kit's sliders read from one scroll event.
struct ScrollSample {
    /// The distance scrolled: points from a touchpad or another precise device, lines from a wheel. Positive
    /// y is towards the top of the content (the top of a wheel turned away from the hand).
    QPointF scrollingDelta;
    /// The desktop reverses the device's direction ("natural" scrolling).
    bool invertedFromDevice = false;
    ScrollPhase phase = ScrollPhase::none;
    /// The event is the coasting that follows a flick (its phase is then none).
    bool momentum = false;

    bool operator==(const ScrollSample&) const = default;
};

/// The sample of a Qt wheel event. A wheel's notch (an angle of 15°) counts as the desktop's lines per notch
/// (QApplication::wheelScrollLines, 3 by default); a touchpad's pixels count as points. Qt's momentum phase
/// becomes `momentum` with no phase; Qt knows no may-begin, stationary or cancelled phase.
ScrollSample scrollSample(const QWheelEvent& event);

} // namespace forgekit
