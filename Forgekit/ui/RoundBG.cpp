/*
 * Builds RoundBG values for the view and text helper forms and paints them in two layers: a
 * shadow, then a filled rounded rectangle. RoundBGFrame holds one content widget in a layout whose
 * margins are the background's padding. It paints the shape itself. A blurred shadow is handed to
 * a ViewFxEffect underlay, because it reaches outside the frame. setBackground reapplies margins,
 * foreground and shadow together; setContent and palette or property changes reapply only the
 * foreground.
 */
#include "Forgekit/ui/RoundBG.h"

#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/ViewFx.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace forgekit {

QMarginsF RoundBG::padding() const {
    const qreal v = effectiveVerticalPadding();
    const qreal h = effectiveHorizontalPadding();
    return QMarginsF(h, v, h, v);
}

// drawsDarkSide picks between the two opacities: 0.75 for a dark appearance, 0.25 for a light one.
qreal RoundBG::shadowOpacity(AppearanceName appearance) {
    return drawsDarkSide(appearance) ? 0.75 : 0.25;
}

RoundBG roundBG(qreal radius, std::optional<qreal> verticalPadding, std::optional<qreal> horizontalPadding,
                const Color& color, qreal shadowSize, bool noFG) {
    return RoundBG{radius, verticalPadding, horizontalPadding, color, shadowSize, noFG};
}

RoundBG roundBG(qreal radius, qreal padding, const Color& color, qreal shadowSize, bool noFG) {
    // One padding gives vertical = padding and horizontal = 2.2 × padding; padding 4 gives 4 and
    // 8.8.
    return RoundBG{radius, padding, 2.2 * padding, color, shadowSize, noFG};
}

RoundBG roundBG(qreal radius, const Color& color, qreal shadowSize, bool noFG) {
    // Leaving both paddings unset lets RoundBG derive them: radius 10 gives vertical 5 and
    // horizontal 2.2 × 5 = 11.
    return RoundBG{radius, std::nullopt, std::nullopt, color, shadowSize, noFG};
}

RoundBG textRoundBG(qreal radius, std::optional<qreal> verticalPadding,
                    std::optional<qreal> horizontalPadding, const Color& color, qreal shadowSize, bool noFG) {
    return RoundBG{radius, verticalPadding, horizontalPadding, color, shadowSize, noFG};
}

RoundBG textRoundBG(qreal radius, qreal padding, const Color& color, qreal shadowSize, bool noFG) {
    return RoundBG{radius, padding, 2.2 * padding, color, shadowSize, noFG};
}

RoundBG textRoundBG(qreal radius, const Color& color, qreal shadowSize, bool noFG) {
    // Unlike roundBG's radius-alone form, the paddings are explicit here: radius 10 gives vertical
    // 5 and horizontal 12.
    return RoundBG{radius, 0.5 * radius, 1.2 * radius, color, shadowSize, noFG};
}

void paintRoundBGShadow(QPainter& painter, const QRectF& rect, const RoundBG& background,
                        AppearanceName appearance) {
    // The shadow follows the same rounded path as the shape, is offset down by half its blur, and
    // is also given the fill colour's alpha in this appearance.
    paintShadow(painter, roundedRectPath(rect, background.radius),
                QColor::fromRgbF(0, 0, 0, static_cast<float>(RoundBG::shadowOpacity(appearance))),
                background.shadowSize, QPointF(0, background.shadowSize * 0.5),
                background.color.resolve(appearance).alphaF());
}

void paintRoundBGShape(QPainter& painter, const QRectF& rect, const RoundBG& background,
                       AppearanceName appearance) {
    // Saving and restoring keeps the antialiasing hint from leaking into the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRectPath(rect, background.radius), background.color.resolve(appearance));
    painter.restore();
}

void paintRoundBG(QPainter& painter, const QRectF& rect, const RoundBG& background,
                  AppearanceName appearance) {
    // The shadow is painted first so that the filled shape covers it.
    paintRoundBGShadow(painter, rect, background, appearance);
    paintRoundBGShape(painter, rect, background, appearance);
}

RoundBGFrame::RoundBGFrame(const RoundBG& background, QWidget* parent)
    : QWidget(parent)
    , m_background(background) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // Margins, foreground and shadow are all applied here. m_content is still null at this point,
    // so the foreground step returns at once.
    setBackground(background);
}

void RoundBGFrame::setBackground(const RoundBG& background) {
    m_background = background;
    const QMarginsF padding = background.padding();
    // Layouts take whole pixels: the padding rounds up so that the content never touches the edge.
    layout()->setContentsMargins(
        static_cast<int>(std::ceil(padding.left())), static_cast<int>(std::ceil(padding.top())),
        static_cast<int>(std::ceil(padding.right())), static_cast<int>(std::ceil(padding.bottom())));
    applyForeground();
    applyShadow();
    update();
}

void RoundBGFrame::applyShadow() {
    // A shadow without blur lies under the shape and is painted with it. A blurred one reaches beyond the
    // frame, where the frame's own painting is clipped: the effect's underlay paints it there.
    const qreal blur = m_background.shadowSize;
    // Written as !(blur > 0) so that zero, negative and NaN blurs all mean no effect.
    // QWidget::setGraphicsEffect deletes the effect it replaces, so the pointer is cleared
    // straight after.
    if (!(blur > 0)) {
        if (m_shadow) {
            setGraphicsEffect(nullptr);
            m_shadow = nullptr;
        }
        return;
    }
    if (!m_shadow) {
        m_shadow = new ViewFxEffect(this);
        setGraphicsEffect(m_shadow);
    }
    // The underlay reads m_background each time it paints, so a later setBackground shows without
    // a new callback. Its reach uses the same blur and half-blur offset as paintRoundBGShadow.
    m_shadow->setUnderlay(
        [this](QPainter& painter, const QRectF& rect) {
            paintRoundBGShadow(painter, rect, m_background, appearanceOf(this));
        },
        shadowReach(blur, QPointF(0, blur * 0.5)));
}

void RoundBGFrame::setContent(QWidget* content) {
    if (m_content)
        delete m_content;
    m_content = content;
    // A null content only clears the frame.
    if (content)
        layout()->addWidget(content);
    applyForeground();
}

void RoundBGFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // When the effect exists, its underlay already paints the shadow, so the frame adds only the
    // shape; otherwise it paints both layers itself.
    if (m_shadow)
        paintRoundBGShape(painter, QRectF(rect()), m_background, appearanceOf(this));
    else
        paintRoundBG(painter, QRectF(rect()), m_background, appearanceOf(this));
}

void RoundBGFrame::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // After a palette or dynamic property change, the content's text colours are reset from the
    // primary colour as resolved for the frame now.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::DynamicPropertyChange)
        applyForeground();
}

void RoundBGFrame::applyForeground() {
    if (!m_content)
        return;
    if (m_background.noFG) {
        // With noFG, the content gets a default-constructed palette rather than the
        // primary-coloured one.
        m_content->setPalette(QPalette());
        return;
    }
    QPalette palette = m_content->palette();
    const QColor primary = Color::primary().resolve(this);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, primary);
    // The palette is set only when a colour actually differs, which spares the content a palette
    // change when nothing moved.
    if (palette != m_content->palette())
        m_content->setPalette(palette);
}

} // namespace forgekit
