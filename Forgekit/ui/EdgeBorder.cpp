/*
 * Builds the strips of a border drawn on chosen edges only, and draws them with an overlay widget
 * laid over a view. `edgeBorder` creates the overlay as a child of the view. The overlay covers
 * the view, stays above it, takes no focus and lets mouse events pass through. Its event filter on
 * the view keeps its geometry equal to the view's on each resize, and raises it again whenever the
 * view gets a child, so later children never cover it.
 */
#include "Forgekit/ui/EdgeBorder.h"

#include <QEvent>
#include <QPainter>

namespace forgekit {

// Each listed edge adds one rectangle, shifted half a point up and left. For a 100×20 rect at the
// origin with width 2, the bottom strip starts at y 18.5 and the top strip at y -0.5.
QPainterPath EdgeBorder::path(const QRectF& rect) const {
    QPainterPath path;
    for (const Edge edge : edges) {
        switch (edge) {
        case Edge::top:
            path.addRect(QRectF(rect.left() - 0.5, rect.top() - 0.5, rect.width(), width));
            break;
        case Edge::leading:
            path.addRect(QRectF(rect.left() - 0.5, rect.top() - 0.5, width, rect.height()));
            break;
        case Edge::bottom:
            path.addRect(QRectF(rect.left() - 0.5, rect.bottom() - width + 0.5, rect.width(), width));
            break;
        case Edge::trailing:
            path.addRect(QRectF(rect.right() - width + 0.5, rect.top() - 0.5, width, rect.height()));
            break;
        }
    }
    return path;
}

EdgeBorderOverlay::EdgeBorderOverlay(QWidget* view, EdgeBorder border, Color color)
    : QWidget(view)
    , m_border(std::move(border))
    , m_color(std::move(color)) {
    setObjectName(QStringLiteral("edgeBorder"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(view->rect());
    view->installEventFilter(this);
    raise();
    show();
}

void EdgeBorderOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path = m_border.path(QRectF(rect()));
    // Strips overlap at the corners. Winding fill paints the overlap once; odd-even fill would
    // leave those corners empty.
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path, m_color.resolve(this));
}

bool EdgeBorderOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The parent is the view passed to the constructor, which is the only object the filter is
    // installed on.
    if (watched == parent()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            raise(); // stays over children added later
    }
    return QWidget::eventFilter(watched, event);
}

EdgeBorderOverlay* edgeBorder(QWidget* view, qreal width, std::vector<Edge> edges, const Color& color) {
    return new EdgeBorderOverlay(view, EdgeBorder{width, std::move(edges)}, color);
}

} // namespace forgekit
