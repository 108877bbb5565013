#pragma once

#include "Forgekit/ui/Color.h"

#include <QPainterPath>
#include <QRectF>
#include <QWidget>
#include <vector>

namespace forgekit {

/// The edges of a rectangle, as the layout sees them (leading is the left one, trailing the right one).
enum class Edge { top, leading, bottom, trailing };

/// A border on chosen edges only: one strip `width` thick along each edge listed (an edge listed twice gets
/// two strips). The strips sit half a point outside the rectangle's top and leading sides and half a point
/// inside its bottom and trailing sides.
struct EdgeBorder {
    qreal width = 1;
    std::vector<Edge> edges;

    /// The strips for `rect`, in the order of `edges`.
    QPainterPath path(const QRectF& rect) const;
};

/// Draws an EdgeBorder in a colour over the whole of the widget it belongs to; made by `edgeBorder`. It
/// takes no clicks and does not change the layout.
class EdgeBorderOverlay : public QWidget {
    Q_OBJECT
public:
    EdgeBorderOverlay(QWidget* view, EdgeBorder border, Color color);

    const EdgeBorder& border() const { return m_border; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EdgeBorder m_border;
    Color m_color;
};

/// Overlays `view` with a border of `width` on `edges` in `color`; what lies beyond the view is cut off.
EdgeBorderOverlay* edgeBorder(QWidget* view, qreal width, std::vector<Edge> edges, const Color& color);

} // namespace forgekit
