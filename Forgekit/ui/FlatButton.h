#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/StyledButton.h"

#include <optional>

namespace forgekit {

/// The parameters of the flat button style, in the order and with the defaults of its initialiser. A
/// binding form of a colour takes precedence over the plain value.
struct FlatButton {
    std::optional<Color> color{};
    std::optional<Color> textColor{};
    std::optional<Color> hoverColor{};
    std::optional<Binding<Color>> colorBinding{};
    std::optional<Binding<std::optional<Color>>> textColorBinding{};
    std::optional<Binding<std::optional<Color>>> hoverColorBinding{};
    std::optional<qreal> width{};
    std::optional<qreal> height{};
    bool circle = false;
    qreal radius = 8;
    /// Shows the pressed look while it holds true, without a click.
    std::optional<Binding<bool>> pressed{};
    qreal horizontalPadding = 8;
    qreal verticalPadding = 4;
    qreal shadowSize = 0;
    bool stretch = false;
    bool hoverColorEffects = true;
    bool hoverScaleEffects = true;

    /// The fill: the binding's colour, else `color`, else the primary colour.
    Color fillColor() const;
    /// The label colour: the given one, else `whiteOrBlack`.
    Color labelColor() const;
    std::optional<Color> currentHoverColor() const;
    /// The colour the shape is multiplied with while pressed: the hover colour blended halfway to white,
    /// else the fill blended a fifth of the way to the current `palettePeach`.
    Color pressedColor() const;
};

struct FlatButtonState {
    bool hovering = false;
    bool pressed = false;
    bool enabled = true;
};

/// What a flat button looks like in one state.
struct FlatButtonLook {
    Color fill;
    Color label;
    /// Multiplies the shape only (not the label).
    Color multiply = Color::white();
    ViewFx fx;
    /// The shape's shadow: black at 0.33, this blur, moved down by `shadowOffsetY`.
    qreal shadowBlur = 0;
    qreal shadowOffsetY = 0;
};

FlatButtonLook flatButtonLook(const FlatButton& params, const FlatButtonState& state,
                              const Color& pressedColor);

/// The flat button style: the label on a filled rounded rectangle (or circle) with padding, an optional
/// fixed or stretching frame and a shadow; hover brightens and enlarges it, a press multiplies the shape
/// by the pressed colour, a disabled button is dimmed. Hover follows `quickSpring`.
class FlatButtonStyle : public ButtonStyle {
public:
    explicit FlatButtonStyle(FlatButton params = {});

    const FlatButton& params() const { return m_params; }
    bool hovering() const { return m_hover.hovering(); }
    /// White until the button first appears, then fixed.
    const Color& currentPressedColor() const { return m_pressedColor; }
    /// The configuration's press or the `pressed` binding.
    bool isPressed(const StyledButton& button) const;

    std::unique_ptr<ButtonStyle> clone() const override;
    void attach(StyledButton& button) override;
    QSize sizeHint(const StyledButton& button) const override;
    QSizePolicy sizePolicy() const override;
    void paint(QPainter& painter, const StyledButton& button) const override;
    ViewFx effects(const StyledButton& button) const override;
    void paintUnderlay(QPainter& painter, const QRectF& rect, const StyledButton& button) const override;
    QMarginsF underlayReach(const StyledButton& button) const override;
    void hoverChanged(StyledButton& button, bool inside) override;
    void enabledChanged(StyledButton& button, bool enabled) override;
    void appeared(StyledButton& button) override;

    /// The look now, hover animation included.
    FlatButtonLook currentLook(const StyledButton& button) const;

private:
    QPainterPath shape(const QRectF& rect) const;

    FlatButton m_params;
    Color m_pressedColor = Color::white();
    HoverAnimation m_hover;
};

} // namespace forgekit
