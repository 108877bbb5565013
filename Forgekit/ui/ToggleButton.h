#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/StyledButton.h"

#include <QFont>
#include <optional>

namespace forgekit {

/// The parameters of the on/off key style, in its initialiser's order. Without `isOn` the style reads the
/// button's checked state.
struct ToggleButton {
    std::optional<Binding<bool>> isOn{};
    Color color = Color::primary();
    std::optional<qreal> radius{};
    std::optional<qreal> width{};
    std::optional<qreal> height{};
    qreal horizontalPadding = 8;
    qreal verticalPadding = 4;
    bool noFG = false;

    /// The given radius, else 0.4 × the height when one is given, else 8.
    qreal resolvedRadius() const;
};

struct ToggleButtonState {
    bool on = false;
    bool hovering = false;
    bool pressed = false;
    bool enabled = true;
};

struct ToggleButtonLook {
    /// None: the label keeps the inherited colour.
    std::optional<Color> label{};
    bool bold = false;
    Color fill;
    qreal shadowBlur = 0;
    ViewFx fx;
};

ToggleButtonLook toggleButtonLook(const ToggleButton& params, const ToggleButtonState& state);

/// Draws a button as an on/off key: strong and shadowed while on, faint while off; hover brightens and
/// enlarges it (ease-out 0.1 s).
class ToggleButtonStyle : public ButtonStyle {
public:
    explicit ToggleButtonStyle(ToggleButton params = {});

    const ToggleButton& params() const { return m_params; }
    bool hovering() const { return m_hover.hovering(); }
    bool isOn(const StyledButton& button) const;
    ToggleButtonLook currentLook(const StyledButton& button) const;

    std::unique_ptr<ButtonStyle> clone() const override;
    void attach(StyledButton& button) override;
    QSize sizeHint(const StyledButton& button) const override;
    void paint(QPainter& painter, const StyledButton& button) const override;
    ViewFx effects(const StyledButton& button) const override;
    void paintUnderlay(QPainter& painter, const QRectF& rect, const StyledButton& button) const override;
    QMarginsF underlayReach(const StyledButton& button) const override;
    void hoverChanged(StyledButton& button, bool inside) override;
    void enabledChanged(StyledButton& button, bool enabled) override;

private:
    QRectF shapeRect(const QRectF& rect) const;
    QFont labelFont(const StyledButton& button) const;

    ToggleButton m_params;
    HoverAnimation m_hover;
};

/// The outlined button's starting state, in its initialiser's order; hovering replaces `multiplyColor`
/// and `scale` for good.
struct OutlineButton {
    Color color = Color::primary().opacity(0.8);
    Color hoverColor = Color::primary();
    Color multiplyColor = Color::white();
    qreal scale = 1;
    /// None: the body font, bold.
    std::optional<QFont> font{};
};

/// Draws a button as its label inside a rounded outline; hovering tints the whole (multiply) and enlarges
/// it slightly, with a 0.2-second ease-out. No pressed or disabled look of its own.
class OutlineButtonStyle : public ButtonStyle {
public:
    explicit OutlineButtonStyle(OutlineButton params = {});

    Color multiplyColor() const;
    qreal scale() const;

    std::unique_ptr<ButtonStyle> clone() const override;
    void attach(StyledButton& button) override;
    QSize sizeHint(const StyledButton& button) const override;
    void paint(QPainter& painter, const StyledButton& button) const override;
    ViewFx effects(const StyledButton& button) const override;
    void hoverChanged(StyledButton& button, bool inside) override;
    void enabledChanged(StyledButton& button, bool enabled) override;

private:
    void moveTo(const Color& multiply, qreal scale);
    QFont labelFont() const;

    OutlineButton m_params;
    Color m_fromMultiply;
    qreal m_fromScale;
    Color m_toMultiply;
    qreal m_toScale;
    // Runs 0 -> 1 from the from-values to the to-values.
    QPointer<AnimatedValue> m_progress;
};

} // namespace forgekit
