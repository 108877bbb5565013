/*
 * Draws the kit's rounded rectangles and their blurred shadows, and provides font and widget-fill
 * helpers. roundedRectPath traces a clockwise path from four copies of one ten-point corner curve.
 * That curve is blended between a smoothed corner and a plain quarter circle according to how much
 * room the sides leave. The fill and stroke helpers paint that path between save and restore.
 * paintShadow rasterises a shape into an alpha mask at device resolution, blurs it with three box
 * passes and draws the tinted result back at the offset.
 */
#include "Forgekit/ui/Shapes.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSizePolicy>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace forgekit {

namespace {

// One horizontal and one vertical box-blur pass of half-width `r` over an 8-bit alpha buffer.
void boxBlur(std::vector<float>& alpha, int width, int height, int r) {
    // A zero or negative half-width leaves the buffer unchanged.
    if (r <= 0)
        return;
    // The horizontal pass writes into tmp; the vertical pass reads tmp and writes back into alpha.
    std::vector<float> tmp(alpha.size());
    // Each output averages 2r+1 samples, with samples outside the buffer counting as 0, so edges
    // fade towards zero. For r=1 the factor is 1/3.
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    for (int y = 0; y < height; ++y) {
        const float* row = &alpha[static_cast<size_t>(y) * width];
        float* out = &tmp[static_cast<size_t>(y) * width];
        float sum = 0;
        for (int x = -r; x <= r; ++x)
            sum += (x >= 0 && x < width) ? row[x] : 0;
        for (int x = 0; x < width; ++x) {
            out[x] = sum * scale;
            const int add = x + r + 1, drop = x - r;
            // Slides the window: the sample at x+r+1 enters and the one at x−r leaves, so each row
            // costs O(width) whatever r is.
            sum += (add < width ? row[add] : 0) - (drop >= 0 ? row[drop] : 0);
        }
    }
    for (int x = 0; x < width; ++x) {
        float sum = 0;
        for (int y = -r; y <= r; ++y)
            sum += (y >= 0 && y < height) ? tmp[static_cast<size_t>(y) * width + x] : 0;
        for (int y = 0; y < height; ++y) {
            alpha[static_cast<size_t>(y) * width + x] = sum * scale;
            const int add = y + r + 1, drop = y - r;
            sum += (add < height ? tmp[static_cast<size_t>(add) * width + x] : 0) -
                   (drop >= 0 ? tmp[static_cast<size_t>(drop) * width + x] : 0);
        }
    }
}

void setFill(QWidget* widget, bool horizontal, bool vertical, Qt::Alignment alignment) {
    // Only the axes asked for change; the other axis keeps its policy and maximum.
    QSizePolicy policy = widget->sizePolicy();
    if (horizontal)
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
    if (vertical)
        policy.setVerticalPolicy(QSizePolicy::Expanding);
    widget->setSizePolicy(policy);
    // Expanding alone does not lift an existing maximum size, so the filled axes also get
    // QWIDGETSIZE_MAX.
    widget->setMaximumSize(horizontal ? QWIDGETSIZE_MAX : widget->maximumWidth(),
                           vertical ? QWIDGETSIZE_MAX : widget->maximumHeight());
    // Only a QLabel uses the alignment; any other widget ignores it.
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setAlignment(alignment);
}

} // namespace

namespace {

// One corner as three cubic segments, in units of the radius, measured from the corner along its two edges:
// (along the first edge, along the second). A point (a, b) of the top-right corner is (right − a·r, top +
// b·r).
struct CornerCurve {
    // Where the corner leaves the first edge, then three segments of two control points and an end point.
    std::array<QPointF, 10> points;
};

// The smoothed corner: it begins 1.52866 radii before the corner, so that the curvature grows from zero on
// the straight edge instead of jumping to 1/r, and meets the circle of the radius only about the diagonal.
constexpr CornerCurve smoothCorner{{{
    {1.52866, 0},
    {1.08849, 0},
    {0.86867, 0},
    {0.63149, 0.07491},
    {0.37282, 0.16906},
    {0.16906, 0.37282},
    {0.07491, 0.63149},
    {0, 0.86867},
    {0, 1.08849},
    {0, 1.52866},
}}};
// How far the smoothed corner starts from the corner point, in radii; it matches the first and
// last control coordinates.
constexpr qreal smoothExtent = 1.52866;

// The quarter circle of the radius as the same three segments (one cubic split at a third and two thirds).
CornerCurve circularCorner() {
    // The usual cubic constant for a quarter circle, 4/3·(√2−1).
    constexpr qreal k = 0.5522847498;
    const QPointF p0(1, 0), p1(1 - k, 0), p2(0, 1 - k), p3(0, 1);
    // De Casteljau subdivision at t, returning the two halves that share the point m.
    const auto split = [](const std::array<QPointF, 4>& c, qreal t) {
        const QPointF a = c[0] + (c[1] - c[0]) * t, b = c[1] + (c[2] - c[1]) * t,
                      d = c[2] + (c[3] - c[2]) * t;
        const QPointF e = a + (b - a) * t, f = b + (d - b) * t;
        const QPointF m = e + (f - e) * t;
        return std::pair{std::array<QPointF, 4>{c[0], a, e, m}, std::array<QPointF, 4>{m, f, d, c[3]}};
    };
    // Splitting at one third and then the remainder at one half gives three equal pieces laid out
    // like smoothCorner: start, then three groups of two controls and an end.
    const auto [first, rest] = split({p0, p1, p2, p3}, 1.0 / 3);
    const auto [second, third] = split(rest, 0.5);
    return CornerCurve{{first[0], first[1], first[2], first[3], second[1], second[2], second[3], third[1],
                        third[2], third[3]}};
}

} // namespace

QPainterPath roundedRectPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    // Half the shorter side is the largest radius allowed; a negative half from an inverted rect
    // is floored at 0.
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    const qreal r = std::clamp(radius, 0.0, std::max<qreal>(half, 0));
    // A zero radius or an empty rectangle gives a plain rectangle path.
    if (r <= 0 || rect.isEmpty()) {
        path.addRect(rect);
        return path;
    }
    // The smoothing needs room along the edges; where the sides are too short for it, the corner moves
    // towards the plain quarter circle (a capsule keeps round ends).
    const qreal smoothing = std::clamp((half / r - 1) / (smoothExtent - 1), 0.0, 1.0);
    // Built once and reused by every call.
    static const CornerCurve circle = circularCorner();
    CornerCurve corner;
    for (std::size_t i = 0; i < corner.points.size(); ++i)
        corner.points[i] = circle.points[i] + (smoothCorner.points[i] - circle.points[i]) * smoothing;

    // Each corner maps (a, b) to the plane from its corner point along its two edges, clockwise.
    struct Frame {
        QPointF origin;
        QPointF first;  // towards the start of the corner (back along the edge before it)
        QPointF second; // towards its end (along the edge after it)
    };
    // Listed clockwise in screen coordinates (y down), starting at the top-right corner. There,
    // first runs left along the top edge and second runs down the right edge.
    const std::array<Frame, 4> frames{{
        {rect.topRight(), QPointF(-1, 0), QPointF(0, 1)},
        {rect.bottomRight(), QPointF(0, -1), QPointF(-1, 0)},
        {rect.bottomLeft(), QPointF(1, 0), QPointF(0, -1)},
        {rect.topLeft(), QPointF(0, 1), QPointF(1, 0)},
    }};
    const auto at = [r](const Frame& frame, const QPointF& p) {
        return frame.origin + frame.first * (p.x() * r) + frame.second * (p.y() * r);
    };
    // Starts where the top-right corner leaves the top edge.
    path.moveTo(at(frames[0], corner.points[0]));
    for (const Frame& frame : frames) {
        // For the first corner this line has zero length; for each later corner it draws the
        // straight edge from the previous corner's end.
        path.lineTo(at(frame, corner.points[0]));
        // Takes i = 1, 4 and 7: three cubics per corner.
        for (std::size_t i = 1; i < corner.points.size(); i += 3)
            path.cubicTo(at(frame, corner.points[i]), at(frame, corner.points[i + 1]),
                         at(frame, corner.points[i + 2]));
    }
    // Closing draws the top edge from the last corner's end back to the start.
    path.closeSubpath();
    return path;
}

QMarginsF shadowReach(qreal blurRadius, const QPointF& offset) {
    // For blur 2 and offset (0, 0.5) the reach is 4 on the left, top and right and 4.5 at the
    // bottom; each side adds only offset pointing its way.
    const qreal blur = std::max<qreal>(blurRadius, 0) * 1.5 + 1;
    return QMarginsF(blur + std::max<qreal>(0, -offset.x()), blur + std::max<qreal>(0, -offset.y()),
                     blur + std::max<qreal>(0, offset.x()), blur + std::max<qreal>(0, offset.y()));
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal blurRadius,
                 const QPointF& offset, qreal shapeOpacity) {
    QColor shadow = color;
    // The shadow's alpha is the colour's alpha times the shape opacity, clamped to [0, 1].
    shadow.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * shapeOpacity, 0.0, 1.0)));
    // A fully transparent shadow or an empty shape paints nothing.
    if (shadow.alpha() == 0 || shape.isEmpty())
        return;
    // Without blur the shadow is the hard, offset silhouette.
    if (blurRadius <= 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape.translated(offset), shadow);
        painter.restore();
        return;
    }
    // The silhouette is blurred at the device's pixel density: three box passes approximate a Gaussian
    // whose standard deviation is half the blur radius.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform transform = painter.worldTransform();
    // The square root of the determinant is the world transform's linear scale; with the device
    // pixel ratio it maps logical units to device pixels.
    const qreal scale = dpr * std::sqrt(std::abs(transform.determinant()));
    const qreal sigma = blurRadius / 2 * scale;
    // Box half-width for the Gaussian, at least 1. Blur 2 at scale 2 gives sigma 2: (√17 − 1)/2 ≈
    // 1.56, which rounds to 2.
    const int box = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    // Room for the three passes to spread outward; box 2 gives a margin of 8 pixels.
    const int margin = 3 * box + 2;
    const QRectF bounds = shape.boundingRect();
    const int width = static_cast<int>(std::ceil(bounds.width() * scale)) + 2 * margin;
    const int height = static_cast<int>(std::ceil(bounds.height() * scale)) + 2 * margin;
    QImage mask(width, height, QImage::Format_Alpha8);
    // Starts fully transparent so only the filled shape has alpha.
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the shape's bounding box top-left to (margin, margin) in mask pixels.
        p.translate(margin, margin);
        p.scale(scale, scale);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, Qt::black);
    }
    // Floats keep the three passes from rounding to 8 bits in between.
    std::vector<float> alpha(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            alpha[static_cast<size_t>(y) * width + x] = line[x];
    }
    for (int pass = 0; pass < 3; ++pass)
        boxBlur(alpha, width, height, box);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Mask coverage from 0 to 255 becomes a fraction, times the shadow's alpha; each pixel
            // then carries the shadow's colour premultiplied.
            const float a = alpha[static_cast<size_t>(y) * width + x] / 255.0f * shadow.alphaF();
            line[x] = qPremultiply(qRgba(shadow.red(), shadow.green(), shadow.blue(),
                                         static_cast<int>(std::lround(std::clamp(a, 0.f, 1.f) * 255))));
        }
    }
    // Gives the image a logical size of pixels/scale, so under the painter's transform and device
    // ratio each mask pixel lands on one device pixel.
    image.setDevicePixelRatio(scale);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The margin, converted back to logical units, is subtracted so the blurred silhouette lines
    // up with the shape moved by offset.
    painter.drawImage(bounds.topLeft() + offset - QPointF(margin / scale, margin / scale), image);
    painter.restore();
}

void roundedRectangleStroke(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                            qreal lineWidth) {
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on the path, so half the line width falls outside rect.
    painter.drawPath(roundedRectPath(rect, radius));
    painter.restore();
}

void roundedRectangleFill(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    QPainterPath path = roundedRectPath(rect, radius);
    path.setFillRule(Qt::WindingFill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, color);
    painter.restore();
}

void hfill(QWidget* widget, Qt::Alignment alignment) {
    setFill(widget, true, false, alignment);
}

void vfill(QWidget* widget, Qt::Alignment alignment) {
    setFill(widget, false, true, alignment);
}

void fill(QWidget* widget, Qt::Alignment alignment) {
    setFill(widget, true, true, alignment);
}

QFont::Weight qtWeight(FontWeight weight) {
    // The mapping is shifted: ultraLight maps to Thin (100) and thin to ExtraLight (200), matching
    // the weights listed with the enum.
    switch (weight) {
    case FontWeight::ultraLight:
        return QFont::Thin;
    case FontWeight::thin:
        return QFont::ExtraLight;
    case FontWeight::light:
        return QFont::Light;
    case FontWeight::regular:
        return QFont::Normal;
    case FontWeight::medium:
        return QFont::Medium;
    case FontWeight::semibold:
        return QFont::DemiBold;
    case FontWeight::bold:
        return QFont::Bold;
    case FontWeight::heavy:
        return QFont::ExtraBold;
    case FontWeight::black:
        return QFont::Black;
    }
    // Reached only for a value outside the enum.
    return QFont::Normal;
}

QFont systemFont(qreal size, FontWeight weight, FontDesign design) {
    // Monospaced starts from the system fixed font; every other design starts from the application
    // font.
    QFont font = design == FontDesign::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                  : QGuiApplication::font();
    if (design == FontDesign::serif) {
        // Prefers DejaVu Serif, then any generic serif family, with the style hint as a further
        // fallback.
        font.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
    }
    // Rounds to whole pixels with a minimum of 1: 12.5 gives 13 and 0.4 gives 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(qtWeight(weight));
    return font;
}

namespace fonts {
QFont mono(qreal size, FontWeight weight) {
    return systemFont(size, weight, FontDesign::monospaced);
}
QFont rounded(qreal size, FontWeight weight) {
    return systemFont(size, weight, FontDesign::rounded);
}
QFont serif(qreal size, FontWeight weight) {
    return systemFont(size, weight, FontDesign::serif);
}
QFont ultraLight(qreal size) {
    return systemFont(size, FontWeight::ultraLight);
}
QFont thin(qreal size) {
    return systemFont(size, FontWeight::thin);
}
QFont light(qreal size) {
    return systemFont(size, FontWeight::light);
}
QFont regular(qreal size) {
    return systemFont(size, FontWeight::regular);
}
QFont medium(qreal size) {
    return systemFont(size, FontWeight::medium);
}
QFont semibold(qreal size) {
    return systemFont(size, FontWeight::semibold);
}
QFont bold(qreal size) {
    return systemFont(size, FontWeight::bold);
}
QFont heavy(qreal size) {
    return systemFont(size, FontWeight::heavy);
}
QFont black(qreal size) {
    return systemFont(size, FontWeight::black);
}
// Both use regular weight and the standard design.
QFont title() {
    return systemFont(22);
}
QFont body() {
    return systemFont(13);
}
} // namespace fonts

} // namespace forgekit
