#pragma once

#include "Forgekit/ui/Color.h"

#include <QMarginsF>
#include <QWidget>
#include <optional>

class QPainter;

namespace forgekit {

/// The rounded background: padding around a view and, behind it, a filled rounded rectangle with a
/// shadow (black at 0.75 in dark appearances and 0.25 in light ones, blur `shadowSize`, moved down by half
/// of it). Unless `noFG`, the view's foreground colour becomes the primary colour.
struct RoundBG {
    qreal radius = 0;
    /// None: radius × 0.5.
    std::optional<qreal> verticalPadding{};
    /// None: 2.2 × the vertical padding in effect.
    std::optional<qreal> horizontalPadding{};
    Color color{};
    qreal shadowSize = 0;
    bool noFG = false;

    qreal effectiveVerticalPadding() const { return verticalPadding.value_or(radius * 0.5); }
    qreal effectiveHorizontalPadding() const {
        return horizontalPadding.value_or(2.2 * effectiveVerticalPadding());
    }
    /// The padding around the content.
    QMarginsF padding() const;
    /// The shadow's opacity in `appearance`.
    static qreal shadowOpacity(AppearanceName appearance);
};

/// The three forms of the view helper: both paddings given; one padding (vertical `padding`, horizontal
/// 2.2 × it); the radius alone (vertical 0.5 × radius, horizontal 1.1 × radius).
RoundBG roundBG(qreal radius, std::optional<qreal> verticalPadding, std::optional<qreal> horizontalPadding,
                const Color& color, qreal shadowSize, bool noFG);
RoundBG roundBG(qreal radius, qreal padding, const Color& color, qreal shadowSize, bool noFG);
RoundBG roundBG(qreal radius, const Color& color, qreal shadowSize, bool noFG);
/// The text helper's forms; the radius-alone form pads 0.5 × radius vertically and 1.2 × radius
/// horizontally.
RoundBG textRoundBG(qreal radius, std::optional<qreal> verticalPadding,
                    std::optional<qreal> horizontalPadding, const Color& color, qreal shadowSize, bool noFG);
RoundBG textRoundBG(qreal radius, qreal padding, const Color& color, qreal shadowSize, bool noFG);
RoundBG textRoundBG(qreal radius, const Color& color, qreal shadowSize, bool noFG);

/// Paints the background shape of `background` (its shadow first) behind content padded to `rect`. The
/// shadow reaches `shadowReach` of its blur and offset beyond `rect`: the painter must not clip it there.
void paintRoundBG(QPainter& painter, const QRectF& rect, const RoundBG& background,
                  AppearanceName appearance);
/// The two layers of `paintRoundBG`: the shape's shadow, and the shape.
void paintRoundBGShadow(QPainter& painter, const QRectF& rect, const RoundBG& background,
                        AppearanceName appearance);
void paintRoundBGShape(QPainter& painter, const QRectF& rect, const RoundBG& background,
                       AppearanceName appearance);

class ViewFxEffect;

/// A view with a rounded background: its one content widget sits inside the padding, the shape is
/// painted behind it, and (unless `noFG`) the content's text roles take the primary colour. A blurred
/// shadow is drawn beneath the view, beyond its rectangle, as far as it reaches (it takes no room in the
/// layout, as a shadow does not).
class RoundBGFrame : public QWidget {
    Q_OBJECT
public:
    explicit RoundBGFrame(const RoundBG& background, QWidget* parent = nullptr);

    const RoundBG& background() const { return m_background; }
    void setBackground(const RoundBG& background);
    /// Puts `content` inside the frame (replacing any earlier content, which is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyForeground();
    void applyShadow();

    RoundBG m_background;
    QWidget* m_content = nullptr;
    ViewFxEffect* m_shadow = nullptr;
};

} // namespace forgekit
