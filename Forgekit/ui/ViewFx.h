#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QMarginsF>
#include <QPointF>
#include <functional>

namespace forgekit {

/// The layout-neutral effects of a view: a uniform scale about its centre, a brightness shift (added to
/// each colour component), a contrast factor (about the middle grey), a saturation factor, a colour it is
/// multiplied with, an opacity, and a translation applied after the scale (a shake). The identity changes
/// nothing.
struct ViewFx {
    qreal scale = 1;
    qreal brightness = 0;
    qreal contrast = 1;
    qreal saturation = 1;
    QColor multiply = Qt::white;
    qreal opacity = 1;
    QPointF offset{};

    bool changesPixels() const;
    bool isIdentity() const { return !changesPixels() && scale == 1 && opacity == 1 && offset.isNull(); }
    bool operator==(const ViewFx&) const = default;

    /// The effects a fraction `t` of the way from `from` to `to` (t may leave 0...1 while a spring
    /// overshoots).
    static ViewFx mix(const ViewFx& from, const ViewFx& to, double t);
};

/// Applies `fx` to the colour components of every pixel of a premultiplied ARGB image, in the order
/// brightness, contrast, saturation, multiply.
void applyPixelFx(QImage& image, const ViewFx& fx);

/// Draws one widget with its ViewFx. What it draws may leave the widget's rectangle and is not clipped to
/// it: a scaled-up widget, and an underlay (a shadow) painted beneath the widget's own painting, reaching
/// `underlayReach` beyond the widget on each side.
class ViewFxEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    using Underlay = std::function<void(QPainter&, const QRectF& widgetRect)>;

    explicit ViewFxEffect(QObject* parent = nullptr);

    const ViewFx& fx() const { return m_fx; }
    void setFx(const ViewFx& fx);
    /// Painted in widget coordinates beneath the widget; the effects apply to it as well.
    void setUnderlay(Underlay underlay, const QMarginsF& reach);

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    ViewFx m_fx;
    Underlay m_underlay;
    QMarginsF m_reach;
};

} // namespace forgekit
