/*
 * Turns a picker segment's colours and its selected, hovering and enabled flags into a fill, label
 * colour, shadow and effects, and draws them. pickerButtonLook is a pure function of those inputs.
 * PickerButtonStyleBase feeds it live flags from the subclass's isSelected, its HoverAnimation and
 * the button, and eases only the effects with the animation. Its event hooks keep the hover look
 * off a selected segment.
 */
#include "Forgekit/ui/PickerButton.h"

#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"

#include <QPainter>

namespace forgekit {

namespace {
constexpr qreal selectedShadowBlur = 6;
} // namespace

Color PickerColors::hoverTextColor() const {
    // With the default hover colour, white, the brightness is (299 + 587 + 114) / 1000 = 1, so the
    // label turns black.
    return luminance(hoverColor.resolved()) >= 0.5 ? Color::black() : Color::white();
}

PickerButtonLook pickerButtonLook(const PickerColors& colors, const PickerButtonState& state,
                                  AppearanceName appearance) {
    PickerButtonLook look;
    // The label prefers hover over selection, while the fill below prefers selection over hover. A
    // state with both flags therefore gets onColor with the hover text colour.
    if (state.hovering)
        look.label = colors.hoverTextColor();
    else if (state.selected)
        look.label = colors.onTextColor.value_or(whiteOrBlack());
    else
        look.label = colors.offTextColor;
    // Without offColor, the resting fill is the base colour at opacity 0.5 in dark appearances and
    // 0.8 otherwise.
    if (state.selected)
        look.fill = colors.onColor;
    else if (state.hovering)
        look.fill = colors.hoverColor;
    else if (colors.offColor)
        look.fill = *colors.offColor;
    else
        look.fill = colors.color.opacity(drawsDarkSide(appearance) ? 0.5 : 0.8);
    look.shadowBlur = state.selected ? selectedShadowBlur : 0;
    if (state.hovering) {
        look.fx.brightness = 0.05;
        look.fx.contrast = 1.01;
        look.fx.scale = 1.05;
    }
    // Disabled outranks selection: a disabled selected segment is drawn at 0.5, an enabled
    // unselected one at 0.7.
    look.fx.opacity = !state.enabled ? 0.5 : state.selected ? 1.0 : 0.7;
    return look;
}

PickerButtonStyleBase::PickerButtonStyleBase(PickerColors colors)
    : m_colors(std::move(colors)) {}

void PickerButtonStyleBase::attach(StyledButton& button) {
    m_hover.attach(button);
    // Seeded here so that the first stateChanged compares with the real selection rather than the
    // default false.
    m_wasSelected = isSelected();
}

PickerButtonLook PickerButtonStyleBase::currentLook(const StyledButton& button) const {
    PickerButtonState state{isSelected(), m_hover.hovering(), button.isEnabled()};
    const AppearanceName appearance = appearanceOf(&button);
    // Fill and label follow the hover flag at once. Only the effects come from two extra looks,
    // one at rest and one hovered, mixed by the animation's progress so that brightness, contrast
    // and scale ease in.
    PickerButtonLook look = pickerButtonLook(m_colors, state, appearance);
    state.hovering = false;
    const PickerButtonLook rest = pickerButtonLook(m_colors, state, appearance);
    state.hovering = true;
    const PickerButtonLook hovered = pickerButtonLook(m_colors, state, appearance);
    look.fx = ViewFx::mix(rest.fx, hovered.fx, m_hover.progress());
    return look;
}

QSize PickerButtonStyleBase::sizeHint(const StyledButton& button) const {
    return button.paddedLabelSize(button.font(), m_colors.horizontalPadding, m_colors.verticalPadding);
}

void PickerButtonStyleBase::paint(QPainter& painter, const StyledButton& button) const {
    const PickerButtonLook look = currentLook(button);
    const QRectF rect(button.rect());
    painter.fillPath(roundedRectPath(rect, m_colors.radius), look.fill.resolve(&button));
    button.paintLabel(painter, rect, look.label.resolve(&button), button.font());
}

ViewFx PickerButtonStyleBase::effects(const StyledButton& button) const {
    return currentLook(button).fx;
}

void PickerButtonStyleBase::paintUnderlay(QPainter& painter, const QRectF& rect,
                                          const StyledButton& button) const {
    if (!isSelected())
        return;
    paintShadow(painter, roundedRectPath(rect, m_colors.radius), QColor::fromRgbF(0, 0, 0, 0.33f),
                selectedShadowBlur, QPointF(), m_colors.onColor.resolve(&button).alphaF());
}

QMarginsF PickerButtonStyleBase::underlayReach(const StyledButton&) const {
    // Reported whether or not the segment is selected, so the reserved margin stays fixed as the
    // selection moves.
    return shadowReach(selectedShadowBlur, QPointF());
}

void PickerButtonStyleBase::hoverChanged(StyledButton&, bool inside) {
    // The chosen segment never shows the hover look.
    if (isSelected())
        m_hover.setImmediately(false);
    else
        m_hover.set(inside, quickSpring());
}

void PickerButtonStyleBase::enabledChanged(StyledButton&, bool enabled) {
    // Only turning off matters: re-enabling leaves hover off until the next hoverChanged.
    if (!enabled)
        m_hover.set(false, quickSpring());
}

void PickerButtonStyleBase::stateChanged(StyledButton&) {
    const bool selected = isSelected();
    if (selected != m_wasSelected) {
        m_wasSelected = selected;
        // Becoming selected while hovered drops the hover at once, matching hoverChanged.
        if (selected && m_hover.hovering())
            m_hover.setImmediately(false);
    }
}

} // namespace forgekit
