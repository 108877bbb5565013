/*
 * Turns one Qt wheel event into a ScrollSample. It uses the pixel delta when the device gives one,
 * otherwise the wheel angle converted to lines. It also keeps the inverted flag and maps Qt's
 * phase.
 */
#include "Forgekit/ui/ScrollInput.h"

#include <QApplication>
#include <QWheelEvent>

namespace forgekit {

ScrollSample scrollSample(const QWheelEvent& event) {
    ScrollSample sample;
    const QPoint pixels = event.pixelDelta();
    if (!pixels.isNull())
        sample.scrollingDelta = QPointF(pixels);
    else
        sample.scrollingDelta = QPointF(event.angleDelta()) / 120.0 * QApplication::wheelScrollLines();
    sample.invertedFromDevice = event.inverted();
    switch (event.phase()) {
    case Qt::ScrollBegin:
        sample.phase = ScrollPhase::began;
        break;
    case Qt::ScrollUpdate:
        sample.phase = ScrollPhase::changed;
        break;
    case Qt::ScrollEnd:
        sample.phase = ScrollPhase::ended;
        break;
    case Qt::ScrollMomentum:
        sample.momentum = true;
        break;
    case Qt::NoScrollPhase:
        break;
    }
    return sample;
}

} // namespace forgekit
