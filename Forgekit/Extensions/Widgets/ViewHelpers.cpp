/*
 * Attaches small behaviours to existing widgets through helper objects parented to them.
 * HoverTrackingArea and ChildSizeReader are event filters on their view that never consume events:
 * the first turns hover events into entered and exited signals, the second writes resize sizes
 * into a binding. trackHover and readSize create them. The center overloads move a view, and
 * selectionPublisher forwards a combo box's activated signal to a handler until the returned
 * Subscription ends it.
 */
#include "Forgekit/Extensions/Widgets/ViewHelpers.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QResizeEvent>
#include <QWidget>
#include <cmath>

namespace forgekit {

// Parented to the view, so the area is destroyed with it; without an owner the view itself is
// reported as the owner.
HoverTrackingArea::HoverTrackingArea(QWidget* view, QObject* owner, std::optional<QRect> rect,
                                     bool cursorUpdate)
    : QObject(view)
    , m_view(view)
    , m_owner(owner ? owner : view)
    , m_rect(rect)
    , m_cursorUpdate(cursorUpdate) {
    // Without WA_Hover the view gets no HoverEnter, HoverMove or HoverLeave events to filter.
    view->setAttribute(Qt::WA_Hover);
    view->installEventFilter(this);
}

QRect HoverTrackingArea::rect() const {
    return m_rect.value_or(m_view->rect());
}

bool HoverTrackingArea::eventFilter(QObject* watched, QEvent* event) {
    // Returning false here and below lets every event reach the view unchanged.
    if (watched != m_view)
        return false;
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Only while the application is active: an inactive window does not light up under the pointer.
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            setInside(rect().contains(static_cast<QHoverEvent*>(event)->position().toPoint()));
        // While the application is inactive the inside state is left as it was, so no signal fires
        // until the next hover event after activation.
        break;
    case QEvent::HoverLeave:
        // Leaving always ends the inside state, whether the application is active or not.
        setInside(false);
        break;
    default:
        break;
    }
    return false;
}

void HoverTrackingArea::setInside(bool inside) {
    // Signals fire only on a change: two HoverMove events inside the rectangle emit mouseEntered
    // once.
    if (inside == m_inside)
        return;
    m_inside = inside;
    if (inside) {
        emit mouseEntered();
        if (m_cursorUpdate)
            emit cursorUpdate();
    } else {
        emit mouseExited();
    }
}

HoverTrackingArea* trackHover(QWidget* view, QObject* owner, std::optional<QRect> rect, bool cursorUpdate) {
    if (!view)
        return nullptr;
    // Only direct children are searched, so areas belonging to child widgets stay.
    for (auto* area : view->findChildren<HoverTrackingArea*>(QString(), Qt::FindDirectChildrenOnly)) {
        area->setParent(nullptr); // out of the next search at once
        area->deleteLater();
        view->removeEventFilter(area);
    }
    return new HoverTrackingArea(view, owner, rect, cursorUpdate);
}

void center(QWidget* view, const QRectF& rect, bool horizontally, bool vertically) {
    if (!view)
        return;
    const QRect frame = view->frameGeometry();
    // An axis that is not centred keeps the frame's current origin. Example: rect centre x 200 and
    // frame width 100 give x = 150.
    const double x = horizontally ? rect.center().x() - frame.width() / 2.0 : frame.x();
    const double y = vertically ? rect.center().y() - frame.height() / 2.0 : frame.y();
    // A rectangle with infinite or NaN coordinates leaves the view where it is.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    // Clamping to ±1e9 before rounding keeps the result inside the range of int.
    view->move(int(std::lround(std::clamp(x, -1e9, 1e9))), int(std::lround(std::clamp(y, -1e9, 1e9))));
}

void center(QWidget* view, const QWidget* other, bool horizontally, bool vertically) {
    if (!other)
        return;
    // visibleRegion is in other's own coordinates, which match the view's parent coordinates when
    // other is that parent.
    center(view, QRectF(other->visibleRegion().boundingRect()), horizontally, vertically);
}

Subscription selectionPublisher(QComboBox* button,
                                std::function<void(const std::optional<QString>&)> handler) {
    if (!button)
        return {};
    // The guard lets the handler check that the button still exists before it reads it.
    const QPointer<QComboBox> guarded(button);
    const QMetaObject::Connection connection =
        QObject::connect(button, &QComboBox::activated, button, [guarded, handler = std::move(handler)] {
            if (!guarded)
                return;
            // currentIndex is -1 when nothing is selected, which is reported as none.
            handler(guarded->currentIndex() < 0 ? std::nullopt : std::optional(guarded->currentText()));
        });
    // Ending the subscription disconnects the signal; the handler and its captures go with the
    // connection.
    return Subscription([connection] { QObject::disconnect(connection); });
}

ChildSizeReader::ChildSizeReader(QWidget* content, Binding<QSizeF> size)
    : QObject(content)
    , m_size(std::move(size)) {
    content->installEventFilter(this);
    // A view that is already shown has had its layout pass and gets no resize event until it changes.
    if (content->isVisible()) {
        // Recording the size here keeps a later resize to the same size from writing it again.
        m_written = QSizeF(content->size());
        m_size.set(*m_written);
    }
}

bool ChildSizeReader::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        const QSizeF size = static_cast<QResizeEvent*>(event)->size();
        // Only a changed size is written, so repeated resize events of one size set the binding
        // once.
        if (m_written != size) {
            m_written = size;
            m_size.set(size);
        }
    }
    return false;
}

ChildSizeReader* readSize(QWidget* view, Binding<QSizeF> size) {
    // A null view gives no reader; a reader is parented to its view and deleted with it.
    return view ? new ChildSizeReader(view, std::move(size)) : nullptr;
}

} // namespace forgekit
