/*
 * Works out how a flat button looks from its parameters, and paints it as a button style.
 * `flatButtonLook` turns the parameters and a hover, pressed and enabled state into a fill, a
 * label colour, a multiply colour, effects and a shadow. FlatButtonStyle computes that look twice,
 * at rest and hovered, and mixes only the effects by the hover animation's progress. Painting
 * fills the shape with the fill multiplied by the multiply colour, then draws the label. The
 * shadow is painted separately as an underlay.
 */
#include "Forgekit/ui/FlatButton.h"

#include "Forgekit/Extensions/AnimationPresets.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"

#include <QPainter>
#include <algorithm>

namespace forgekit {

namespace {
constexpr qreal shadowOpacity = 0.33;
constexpr qreal shadowDrop = 0.66;

// Multiplies each channel, alpha included. A fill of (1, 0.5, 0, 1) times (0.5, 0.5, 0.5, 1) gives
// (0.5, 0.25, 0, 1); times white it stays unchanged.
QColor multiplied(const QColor& color, const QColor& by) {
    return QColor::fromRgbF(color.redF() * by.redF(), color.greenF() * by.greenF(),
                            color.blueF() * by.blueF(), color.alphaF() * by.alphaF());
}
} // namespace

// A colour binding wins over the constant colour; with neither set, the primary colour is used.
Color FlatButton::fillColor() const {
    if (colorBinding)
        return colorBinding->get();
    return color.value_or(Color::primary());
}

// When a text binding is present it alone decides. If it holds none, the label falls back to white
// or black even when `textColor` is set.
Color FlatButton::labelColor() const {
    const std::optional<Color> text = textColorBinding ? textColorBinding->get() : textColor;
    return text.value_or(whiteOrBlack());
}

std::optional<Color> FlatButton::currentHoverColor() const {
    return hoverColorBinding ? hoverColorBinding->get() : hoverColor;
}

// With a hover colour, the pressed shade is that colour blended with white at 0.5. Otherwise it is
// the fill blended with peach at 0.2.
Color FlatButton::pressedColor() const {
    if (const auto hover = currentHoverColor())
        return hover->blended(0.5, Color::white());
    return fillColor().blended(0.2, palettePeach());
}

FlatButtonLook flatButtonLook(const FlatButton& params, const FlatButtonState& state,
                              const Color& pressedColor) {
    FlatButtonLook look;
    look.fill = params.fillColor();
    look.label = params.labelColor();
    // White as the multiply colour leaves the fill as it is.
    look.multiply = state.pressed ? pressedColor : Color::white();
    if (params.hoverColorEffects && state.hovering) {
        look.fx.brightness = 0.05;
        look.fx.contrast = 1.01;
    }
    if (params.hoverScaleEffects)
        look.fx.scale = state.pressed ? 1.02 : state.hovering ? 1.05 : 1.0;
    look.fx.opacity = state.enabled ? 1.0 : 0.6;
    look.shadowBlur = params.shadowSize;
    // The shadow drops by two thirds of its size; a size of 6 gives an offset of 3.96.
    look.shadowOffsetY = params.shadowSize * shadowDrop;
    return look;
}

FlatButtonStyle::FlatButtonStyle(FlatButton params)
    : m_params(std::move(params)) {}

std::unique_ptr<ButtonStyle> FlatButtonStyle::clone() const {
    // A copy starts afresh: not hovering, pressed colour white until it appears.
    return std::make_unique<FlatButtonStyle>(m_params);
}

void FlatButtonStyle::attach(StyledButton& button) {
    m_hover.attach(button);
    button.refreshOnChange(m_params.colorBinding, m_params.textColorBinding, m_params.hoverColorBinding,
                           m_params.pressed);
}

// Counts as pressed either while the mouse holds the button down or while the external `pressed`
// binding is true.
bool FlatButtonStyle::isPressed(const StyledButton& button) const {
    return button.isDown() || (m_params.pressed && m_params.pressed->get());
}

FlatButtonLook FlatButtonStyle::currentLook(const StyledButton& button) const {
    // The real hover flag is overwritten twice, so hover reaches the look only through the
    // animation's progress. At progress 0.5, for example, an unpressed button's scale is midway
    // between 1.0 and 1.05. Fill, label and shadow come from the resting look, since hover does
    // not change them.
    FlatButtonState state{m_hover.hovering(), isPressed(button), button.isEnabled()};
    state.hovering = false;
    const FlatButtonLook rest = flatButtonLook(m_params, state, m_pressedColor);
    state.hovering = true;
    const FlatButtonLook hovered = flatButtonLook(m_params, state, m_pressedColor);
    FlatButtonLook look = rest;
    look.fx = ViewFx::mix(rest.fx, hovered.fx, m_hover.progress());
    return look;
}

QSize FlatButtonStyle::sizeHint(const StyledButton& button) const {
    return button.paddedLabelSize(button.font(), m_params.horizontalPadding, m_params.verticalPadding,
                                  m_params.width, m_params.height);
}

QSizePolicy FlatButtonStyle::sizePolicy() const {
    // Only the width may stretch; the height is always fixed.
    return QSizePolicy(m_params.stretch ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QPainterPath FlatButtonStyle::shape(const QRectF& rect) const {
    // A circle uses the shorter side as its diameter: an 80×30 rect gets a centred circle 30
    // across.
    if (m_params.circle) {
        const qreal side = std::min(rect.width(), rect.height());
        QPainterPath path;
        path.addEllipse(QRectF(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side)));
        return path;
    }
    return roundedRectPath(rect, m_params.radius);
}

void FlatButtonStyle::paint(QPainter& painter, const StyledButton& button) const {
    const FlatButtonLook look = currentLook(button);
    const QRectF rect = QRectF(button.rect());
    painter.fillPath(shape(rect), multiplied(look.fill.resolve(&button), look.multiply.resolve(&button)));
    button.paintLabel(painter, rect, look.label.resolve(&button), button.font());
}

ViewFx FlatButtonStyle::effects(const StyledButton& button) const {
    return currentLook(button).fx;
}

void FlatButtonStyle::paintUnderlay(QPainter& painter, const QRectF& rect, const StyledButton& button) const {
    const QColor fill = m_params.fillColor().resolve(&button);
    // A shadow without blur or offset lies wholly under an opaque shape: all it could add is a dark fringe
    // along the shape's antialiased edge.
    if (m_params.shadowSize == 0 && fill.alpha() == 255)
        return;
    paintShadow(painter, shape(rect), QColor::fromRgbF(0, 0, 0, shadowOpacity), m_params.shadowSize,
                QPointF(0, m_params.shadowSize * shadowDrop), fill.alphaF());
}

QMarginsF FlatButtonStyle::underlayReach(const StyledButton&) const {
    // Uses the same size and offset as `paintUnderlay`, so the space reserved matches the shadow
    // that is painted.
    return shadowReach(m_params.shadowSize, QPointF(0, m_params.shadowSize * shadowDrop));
}

void FlatButtonStyle::hoverChanged(StyledButton&, bool inside) {
    m_hover.set(inside, quickSpring());
}

void FlatButtonStyle::enabledChanged(StyledButton&, bool enabled) {
    // Disabling drops the hover. Enabling does not restore it until the next hover change.
    if (!enabled)
        m_hover.set(false, quickSpring());
}

void FlatButtonStyle::appeared(StyledButton&) {
    // The pressed colour is read once, when the button appears. Later changes to the hover or fill
    // colour do not update it until the button appears again.
    m_pressedColor = m_params.pressedColor();
}

} // namespace forgekit
