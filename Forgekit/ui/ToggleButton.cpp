/*
 * Computes and paints two button styles for StyledButton. For the on/off key, toggleButtonLook
 * turns the parameters plus an on/hover/pressed/enabled state into a look.
 * ToggleButtonStyle::currentLook evaluates that look twice, resting and hovered, and blends the
 * two by the hover animation's progress. paint, effects and paintUnderlay all draw from that
 * blended look. The outline style keeps a from/to pair of multiply colour and scale, driven by one
 * AnimatedValue running from 0 to 1. Hover and enable changes call moveTo, which restarts that run
 * from whatever is shown at the moment; until attach creates the value, the outline style shows
 * its target values.
 */
#include "Forgekit/ui/ToggleButton.h"

#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"

#include <QPainter>
#include <algorithm>

namespace forgekit {

namespace {
// Durations of the hover transitions: the key's HoverAnimation runs for 0.1 s and the outline's
// progress value for 0.2 s.
constexpr double toggleHoverSeconds = 0.1;
constexpr double outlineHoverSeconds = 0.2;
// One blur serves the look's shadowBlur, the painted underlay shadow and its reported reach, so
// the three agree.
constexpr qreal onShadowBlur = 6;
// The outline's stroke width and corner radius, and the padding the outline style adds around its
// label in sizeHint.
constexpr qreal outlineWidth = 2;
constexpr qreal outlineRadius = 8;
constexpr qreal outlineVerticalPadding = 2;
constexpr qreal outlineHorizontalPadding = 8;
} // namespace

qreal ToggleButton::resolvedRadius() const {
    if (radius)
        return *radius;
    // With no radius given, a height of 30 gives a radius of 12.
    if (height)
        return 0.4 * *height;
    return 8;
}

// A pure mapping from state to look with no animation; the caller does the blending. With noFG the
// label colour stays unset, so the palette's colour is used.
ToggleButtonLook toggleButtonLook(const ToggleButton& params, const ToggleButtonState& state) {
    ToggleButtonLook look;
    if (!params.noFG)
        look.label = state.on ? whiteOrBlack() : Color::primary();
    look.bold = state.on;
    // Fill alpha: an off key rests at 0.15 and an on key at 0.75, and hover adds 0.05. A hovered
    // on key is therefore 0.80 and a hovered off key 0.20.
    const qreal opacity = (state.on ? 0.75 : 0.15) + (state.hovering ? 0.05 : 0);
    look.fill = params.color.opacity(opacity);
    look.shadowBlur = state.on ? onShadowBlur : 0;
    if (state.hovering) {
        look.fx.brightness = 0.05;
        look.fx.contrast = 1.02;
    }
    // Pressed wins over hover: a key that is both pressed and hovered scales by 1.02, while a key
    // that is only hovered scales by 1.05.
    look.fx.scale = state.pressed ? 1.02 : state.hovering ? 1.05 : 1.0;
    // Disabled dims to 0.5 whether the key is on or off; an enabled off key shows at 0.7.
    look.fx.opacity = !state.enabled ? 0.5 : state.on ? 1.0 : 0.7;
    return look;
}

ToggleButtonStyle::ToggleButtonStyle(ToggleButton params)
    : m_params(std::move(params)) {}

// A given isOn binding replaces the button's checked state entirely.
bool ToggleButtonStyle::isOn(const StyledButton& button) const {
    return m_params.isOn ? m_params.isOn->get() : button.isChecked();
}

// Both looks share the same on, pressed and enabled state and differ only in hovering.
ToggleButtonLook ToggleButtonStyle::currentLook(const StyledButton& button) const {
    ToggleButtonState state{isOn(button), false, button.isDown(), button.isEnabled()};
    const ToggleButtonLook rest = toggleButtonLook(m_params, state);
    state.hovering = true;
    const ToggleButtonLook hovered = toggleButtonLook(m_params, state);
    const double t = m_hover.progress();
    // Discrete fields (label, bold, shadowBlur) switch at once to the side the animation is
    // heading for, while fx and fill are interpolated. For example, at t = 0.5 an off key's scale
    // is 1.025.
    ToggleButtonLook look = m_hover.hovering() ? hovered : rest;
    look.fx = ViewFx::mix(rest.fx, hovered.fx, t);
    look.fill = rest.fill.blended(std::clamp(t, 0.0, 1.0), hovered.fill);
    return look;
}

// Copies only the parameters: the clone gets a freshly constructed hover animation and needs its
// own attach.
std::unique_ptr<ButtonStyle> ToggleButtonStyle::clone() const {
    return std::make_unique<ToggleButtonStyle>(m_params);
}

void ToggleButtonStyle::attach(StyledButton& button) {
    m_hover.attach(button);
    // Passes the optional isOn binding to the button's refreshOnChange, so the look can follow a
    // value held outside the button.
    button.refreshOnChange(m_params.isOn);
}

QFont ToggleButtonStyle::labelFont(const StyledButton& button) const {
    QFont font = button.font();
    if (isOn(button))
        font.setWeight(QFont::Bold);
    return font;
}

QSize ToggleButtonStyle::sizeHint(const StyledButton& button) const {
    // The bold label is the wider one: measuring it keeps the size steady when the key flips.
    QFont bold = button.font();
    bold.setWeight(QFont::Bold);
    // Fixed width and height, when set, go to paddedLabelSize together with the padding.
    return button.paddedLabelSize(bold, m_params.horizontalPadding, m_params.verticalPadding, m_params.width,
                                  m_params.height);
}

QRectF ToggleButtonStyle::shapeRect(const QRectF& rect) const {
    // The shape uses the fixed width or height where given, else the rect's, centred in rect. For
    // example, a 100×40 rect with width 60 gives a 60×40 shape starting at x = 20.
    const QSizeF size(m_params.width.value_or(rect.width()), m_params.height.value_or(rect.height()));
    return QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void ToggleButtonStyle::paint(QPainter& painter, const StyledButton& button) const {
    const ToggleButtonLook look = currentLook(button);
    const QRectF rect(button.rect());
    // The fill is painted before the label, so the label lands on top of it.
    painter.fillPath(roundedRectPath(shapeRect(rect), m_params.resolvedRadius()), look.fill.resolve(&button));
    // With no look colour (noFG), the label uses the palette's window text colour.
    const QColor label =
        look.label ? look.label->resolve(&button) : button.palette().color(QPalette::WindowText);
    button.paintLabel(painter, rect, label, labelFont(button));
}

ViewFx ToggleButtonStyle::effects(const StyledButton& button) const {
    return currentLook(button).fx;
}

// A drop shadow is painted beneath the key only while it is on. The fill's current alpha is passed
// along, so the shadow follows the hover blend.
void ToggleButtonStyle::paintUnderlay(QPainter& painter, const QRectF& rect,
                                      const StyledButton& button) const {
    if (!isOn(button))
        return;
    const ToggleButtonLook look = currentLook(button);
    paintShadow(painter, roundedRectPath(shapeRect(rect), m_params.resolvedRadius()),
                QColor::fromRgbF(0, 0, 0, 0.33f), onShadowBlur, QPointF(),
                look.fill.resolve(&button).alphaF());
}

// The reach is reported whether the key is on or off, so the effect's bounding rect stays the same
// when the key flips.
QMarginsF ToggleButtonStyle::underlayReach(const StyledButton&) const {
    return shadowReach(onShadowBlur, QPointF());
}

void ToggleButtonStyle::hoverChanged(StyledButton&, bool inside) {
    m_hover.set(inside, toggleHoverSeconds);
}

// Dropping hover on disable keeps a disabled key from staying enlarged; enabling changes nothing
// until the next hover event.
void ToggleButtonStyle::enabledChanged(StyledButton&, bool enabled) {
    if (!enabled)
        m_hover.set(false, toggleHoverSeconds);
}

// From and to both start at the parameters' values, so at progress 1 the style shows exactly the
// initial multiply colour and scale.
OutlineButtonStyle::OutlineButtonStyle(OutlineButton params)
    : m_params(std::move(params))
    , m_fromMultiply(m_params.multiplyColor)
    , m_fromScale(m_params.scale)
    , m_toMultiply(m_params.multiplyColor)
    , m_toScale(m_params.scale) {}

std::unique_ptr<ButtonStyle> OutlineButtonStyle::clone() const {
    return std::make_unique<OutlineButtonStyle>(m_params);
}

// Deletes any progress value from an earlier attach. The new value starts at 1 (resting on the
// to-values), is owned by the button and repaints it on every step.
void OutlineButtonStyle::attach(StyledButton& button) {
    delete m_progress.data();
    m_progress = new AnimatedValue(1, &button);
    QObject::connect(m_progress.data(), &AnimatedValue::valueChanged, &button,
                     [&button] { button.refresh(); });
}

Color OutlineButtonStyle::multiplyColor() const {
    // Without an attached progress value, t is 1, so the to-colour is shown.
    const double t = m_progress ? m_progress->value() : 1;
    return m_fromMultiply.blended(std::clamp(t, 0.0, 1.0), m_toMultiply);
}

qreal OutlineButtonStyle::scale() const {
    const double t = m_progress ? m_progress->value() : 1;
    return m_fromScale + (m_toScale - m_fromScale) * t;
}

// Takes what is shown now as the new start before changing the target, so a reversal mid-animation
// continues instead of jumping. For example, leaving at scale 1.01 animates from 1.01 to 1.0.
void OutlineButtonStyle::moveTo(const Color& multiply, qreal scale) {
    m_fromMultiply = multiplyColor();
    m_fromScale = this->scale();
    m_toMultiply = multiply;
    m_toScale = scale;
    // Without a progress value the new target is stored and shown at once, since t reads as 1.
    if (m_progress) {
        m_progress->setImmediately(0);
        m_progress->animateTo(1, outlineHoverSeconds);
    }
}

QFont OutlineButtonStyle::labelFont() const {
    if (m_params.font)
        return *m_params.font;
    QFont font = fonts::body();
    font.setWeight(QFont::Bold);
    return font;
}

QSize OutlineButtonStyle::sizeHint(const StyledButton& button) const {
    // The padding is fixed; only the label font sets the size.
    return button.paddedLabelSize(labelFont(), outlineHorizontalPadding, outlineVerticalPadding);
}

void OutlineButtonStyle::paint(QPainter& painter, const StyledButton& button) const {
    const QRectF rect(button.rect());
    const QColor color = m_params.color.resolve(&button);
    // The stroke is centred on the shape's edge: inset by half its width so that it stays inside.
    roundedRectangleStroke(
        painter, rect.adjusted(outlineWidth / 2, outlineWidth / 2, -outlineWidth / 2, -outlineWidth / 2),
        outlineRadius, color, outlineWidth);
    // The label is drawn in the same colour as the outline.
    button.paintLabel(painter, rect, color, labelFont());
}

// Only scale and multiply are set; all other fields keep their default values.
ViewFx OutlineButtonStyle::effects(const StyledButton& button) const {
    ViewFx fx;
    fx.scale = scale();
    fx.multiply = multiplyColor().resolve(&button);
    return fx;
}

void OutlineButtonStyle::hoverChanged(StyledButton&, bool inside) {
    // Hover in heads to the hover colour at 1.02. Hover out and disable both return to white at
    // 1.0, not to the parameters' starting values.
    if (inside)
        moveTo(m_params.hoverColor, 1.02);
    else
        moveTo(Color::white(), 1.0);
}

void OutlineButtonStyle::enabledChanged(StyledButton&, bool enabled) {
    if (!enabled)
        moveTo(Color::white(), 1.0);
}

} // namespace forgekit
