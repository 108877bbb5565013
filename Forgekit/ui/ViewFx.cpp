/*
 * Provides the visual effects a button style asks for: a ViewFx value with interpolation, a
 * per-pixel colour filter for images, and a QGraphicsEffect that applies both to a widget.
 * ViewFxEffect::draw takes the widget's pixmap and paints an optional underlay beneath it on a
 * transparent image. It then runs applyPixelFx over the result and draws it with the fx opacity,
 * offset and scale about the source's centre. setFx and setUnderlay keep the bounding rect,
 * computed by boundingRectFor, large enough for the scaled, shifted and underlaid image.
 */
#include "Forgekit/ui/ViewFx.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <cmath>

namespace forgekit {

namespace {

// Linear and unclamped: a t outside [0,1] extrapolates.
qreal mixValue(qreal from, qreal to, double t) {
    return from + (to - from) * t;
}

// Each RGBA channel is interpolated in floating point and clamped to [0,1].
QColor mixColor(const QColor& from, const QColor& to, double t) {
    const auto channel = [t](float a, float b) {
        return static_cast<float>(std::clamp(a + (b - a) * t, 0.0, 1.0));
    };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

} // namespace

bool ViewFx::changesPixels() const {
    // Scale, opacity and offset are applied while drawing, not to pixels, so they are not checked
    // here.
    return brightness != 0 || contrast != 1 || saturation != 1 || multiply != QColor(Qt::white);
}

ViewFx ViewFx::mix(const ViewFx& from, const ViewFx& to, double t) {
    ViewFx fx;
    fx.scale = mixValue(from.scale, to.scale, t);
    fx.brightness = mixValue(from.brightness, to.brightness, t);
    fx.contrast = mixValue(from.contrast, to.contrast, t);
    fx.saturation = mixValue(from.saturation, to.saturation, t);
    // Equal colours are copied as they are, skipping the conversion to floating-point channels and
    // back.
    fx.multiply = from.multiply == to.multiply ? to.multiply : mixColor(from.multiply, to.multiply, t);
    // Only opacity is clamped, because the painter takes opacity in [0,1].
    fx.opacity = std::clamp(mixValue(from.opacity, to.opacity, t), 0.0, 1.0);
    fx.offset = from.offset + (to.offset - from.offset) * t;
    return fx;
}

void applyPixelFx(QImage& image, const ViewFx& fx) {
    // With no tone, saturation or multiply change, the image is left untouched, format included.
    if (!fx.changesPixels())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // One table per channel over the unpremultiplied component: brightness, then contrast, then multiply.
    // Saturation mixes channels, so it runs between contrast and multiply, outside the tables.
    std::array<std::array<float, 256>, 3> tone{};
    for (int v = 0; v < 256; ++v) {
        // All three tables get the same values. Example: with brightness 0.05 and contrast 1.02, a
        // value of 128 becomes (0.502 + 0.05 − 0.5) × 1.02 + 0.5 ≈ 0.553.
        const double c = (v / 255.0 + fx.brightness - 0.5) * fx.contrast + 0.5;
        for (auto& table : tone)
            table[v] = static_cast<float>(std::clamp(c, 0.0, 1.0));
    }
    const float mr = fx.multiply.redF(), mg = fx.multiply.greenF(), mb = fx.multiply.blueF();
    const float ma = fx.multiply.alphaF();
    const float s = static_cast<float>(fx.saturation);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Unpremultiplied, so the tone curve acts on the colour itself rather than on the
            // colour scaled by alpha. Fully transparent pixels are left as they are.
            const QRgb pixel = qUnpremultiply(line[x]);
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            float r = tone[0][qRed(pixel)], g = tone[1][qGreen(pixel)], b = tone[2][qBlue(pixel)];
            if (s != 1) {
                // Saturation moves each channel away from a weighted grey: 0 gives grey, and
                // values above 1 strengthen colour, with the results clamped.
                const float gray = 0.2126f * r + 0.7152f * g + 0.0722f * b;
                r = std::clamp(gray + (r - gray) * s, 0.f, 1.f);
                g = std::clamp(gray + (g - gray) * s, 0.f, 1.f);
                b = std::clamp(gray + (b - gray) * s, 0.f, 1.f);
            }
            const auto byte = [](float c) {
                return static_cast<int>(std::lround(c * 255));
            };
            // Multiply scales each channel and the alpha, then the pixel is premultiplied again to
            // match the image format.
            line[x] = qPremultiply(
                qRgba(byte(r * mr), byte(g * mg), byte(b * mb), static_cast<int>(std::lround(alpha * ma))));
        }
    }
}

ViewFxEffect::ViewFxEffect(QObject* parent)
    : QGraphicsEffect(parent) {}

// An equal fx changes nothing. A change of scale or offset also changes the bounding rect, so
// updateBoundingRect runs before the repaint.
void ViewFxEffect::setFx(const ViewFx& fx) {
    if (fx == m_fx)
        return;
    const bool scaleChanged = fx.scale != m_fx.scale || fx.offset != m_fx.offset;
    m_fx = fx;
    if (scaleChanged)
        updateBoundingRect();
    update();
}

// A new reach can enlarge or shrink the bounding rect, so the rect is always recomputed.
void ViewFxEffect::setUnderlay(Underlay underlay, const QMarginsF& reach) {
    m_underlay = std::move(underlay);
    m_reach = reach;
    updateBoundingRect();
    update();
}

// Starts from the source plus the underlay's reach, then adds that rect scaled about the source
// centre and that rect moved by the offset. A scale below 1 never shrinks it. Example: a 100-wide
// source at scale 1.05 reaches 2.5 further on each side.
QRectF ViewFxEffect::boundingRectFor(const QRectF& sourceRect) const {
    QRectF rect = sourceRect.marginsAdded(m_reach);
    const qreal scale = std::max<qreal>(m_fx.scale, 1);
    if (scale > 1) {
        const QPointF centre = sourceRect.center();
        const QRectF scaled(centre + (rect.topLeft() - centre) * scale, rect.size() * scale);
        rect = rect.united(scaled);
    }
    if (!m_fx.offset.isNull())
        rect = rect.united(rect.translated(m_fx.offset));
    return rect;
}

void ViewFxEffect::draw(QPainter* painter) {
    // Always through the source pixmap: QGraphicsEffect::drawSource places a widget twice as far from
    // its parent's origin when the parent is drawn with QWidget::render (Qt 6.4).
    const Qt::CoordinateSystem system = sourceIsPixmap() ? Qt::LogicalCoordinates : Qt::DeviceCoordinates;
    QPoint offset;
    // PadToEffectiveBoundingRect makes the pixmap cover the bounding rect above, room for underlay
    // and scale included; offset receives where the pixmap's origin sits.
    const QPixmap pixmap = sourcePixmap(system, &offset, PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;
    const QTransform world = painter->worldTransform();
    const QRectF sourceRect = sourceBoundingRect(system);

    // A fresh transparent image at the pixmap's device pixel ratio collects the underlay and the
    // widget's pixels.
    QImage image(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixmap.devicePixelRatio());
    image.fill(Qt::transparent);
    {
        QPainter layer(&image);
        layer.setRenderHint(QPainter::Antialiasing);
        if (m_underlay) {
            layer.save();
            // Widget coordinates -> the coordinates of the painter -> the image's.
            const QTransform toImage = (system == Qt::DeviceCoordinates ? world : QTransform()) *
                                       QTransform::fromTranslate(-offset.x(), -offset.y());
            layer.setWorldTransform(toImage);
            // The underlay always receives the widget's rect in widget coordinates, whichever
            // system the pixmap uses.
            const QRectF widgetRect =
                system == Qt::DeviceCoordinates ? world.inverted().mapRect(sourceRect) : sourceRect;
            m_underlay(layer, widgetRect);
            layer.restore();
        }
        // The widget is drawn after the underlay, so the underlay stays beneath it.
        layer.drawPixmap(0, 0, pixmap);
    }
    applyPixelFx(image, m_fx);

    painter->save();
    // A device-coordinate pixmap is already placed for the device, so it is drawn with an identity
    // transform.
    if (system == Qt::DeviceCoordinates)
        painter->setWorldTransform(QTransform());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * m_fx.opacity);
    if (!m_fx.offset.isNull()) {
        // The offset is in widget coordinates; a device-coordinate pixmap moves by the device's amount.
        const QPointF shift =
            system == Qt::DeviceCoordinates ? world.map(m_fx.offset) - world.map(QPointF()) : m_fx.offset;
        painter->translate(shift);
    }
    // Scaling about the source's centre keeps the widget centred as it grows.
    if (m_fx.scale != 1) {
        const QPointF centre = sourceRect.center();
        painter->translate(centre);
        painter->scale(m_fx.scale, m_fx.scale);
        painter->translate(-centre);
    }
    // The image is drawn at the pixmap's own offset, under the opacity, shift and scale set above.
    painter->drawImage(offset, image);
    painter->restore();
}

} // namespace forgekit
