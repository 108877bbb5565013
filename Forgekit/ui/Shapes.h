#pragma once

#include "Forgekit/ui/Color.h"

#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <optional>

class QPainter;
class QWidget;

namespace forgekit {

/// A rounded rectangle with both corner dimensions `radius` (clamped to half the shorter side), the
/// kit's continuous-corner shape.
QPainterPath roundedRectPath(const QRectF& rect, qreal radius);

/// Paints the shadow of `shape` filled at opacity `shapeOpacity`: `color` (its opacity times the shape's),
/// blurred by `blurRadius` and moved by `offset`. A blur radius of 0 paints the shape's silhouette.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal blurRadius,
                 const QPointF& offset, qreal shapeOpacity = 1);
/// How far a shadow of that blur and offset reaches beyond its shape on each side.
QMarginsF shadowReach(qreal blurRadius, const QPointF& offset);

/// Strokes a rounded rectangle of `radius` with `color` at `lineWidth` (butt caps, miter joins, miter limit
/// 10, no dash), centred on the rectangle's edge, as the shape view of the same name fills its container.
void roundedRectangleStroke(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                            qreal lineWidth);
/// Fills the same rounded rectangle with `color` (non-zero winding, antialiased).
void roundedRectangleFill(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

/// Lets the widget grow without limit horizontally, vertically or both (the frame-filling helpers). A
/// label also aligns its text by `alignment` in the space it gets.
void hfill(QWidget* widget, Qt::Alignment alignment = Qt::AlignCenter);
void vfill(QWidget* widget, Qt::Alignment alignment = Qt::AlignCenter);
void fill(QWidget* widget, Qt::Alignment alignment = Qt::AlignCenter);

/// The weights of the system font. Note that "thin" is lighter than regular and heavier than
/// ultra light: 100 ultraLight, 200 thin, 300 light, 400 regular, 500 medium, 600 semibold, 700 bold,
/// 800 heavy, 900 black.
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
/// The font designs: the default, monospaced, rounded (falls back to the default family) and serif.
enum class FontDesign { standard, monospaced, rounded, serif };

QFont::Weight qtWeight(FontWeight weight);
/// The system font at `size` logical pixels (the kit's points), with the weight and design.
QFont systemFont(qreal size, FontWeight weight = FontWeight::regular,
                 FontDesign design = FontDesign::standard);

namespace fonts {
QFont mono(qreal size, FontWeight weight);
QFont rounded(qreal size, FontWeight weight);
QFont serif(qreal size, FontWeight weight);
QFont ultraLight(qreal size);
QFont thin(qreal size);
QFont light(qreal size);
QFont regular(qreal size);
QFont medium(qreal size);
QFont semibold(qreal size);
QFont bold(qreal size);
QFont heavy(qreal size);
QFont black(qreal size);
/// The kit's title text style (22 points) and body text style (13 points).
QFont title();
QFont body();
} // namespace fonts

} // namespace forgekit
