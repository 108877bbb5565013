#pragma once

#include "Forgekit/Extensions/AnimationPresets.h"
#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/StyledButton.h"
#include "Forgekit/ui/Theme.h"

#include <optional>

namespace forgekit {

/// The colours and sizes of a picker segment, shared by every value type.
struct PickerColors {
    Color color = Color::primary().opacity(0.15);
    Color onColor = Color::primary();
    std::optional<Color> offColor{};
    std::optional<Color> onTextColor{};
    Color offTextColor = Color::secondary();
    qreal horizontalPadding = 6;
    qreal verticalPadding = 3;
    qreal radius = 8;
    Color hoverColor = Color::white().opacity(0.15);

    /// The label colour while hovered: black when the hover colour's brightness (299 R + 587 G + 114 B) /
    /// 1000 is at least 0.5, else white (opacity ignored).
    Color hoverTextColor() const;
};

struct PickerButtonState {
    bool selected = false;
    bool hovering = false;
    bool enabled = true;
};

struct PickerButtonLook {
    Color fill;
    Color label;
    qreal shadowBlur = 0;
    ViewFx fx;
};

PickerButtonLook pickerButtonLook(const PickerColors& colors, const PickerButtonState& state,
                                  AppearanceName appearance);

/// The non-generic part of the picker style: it asks `isSelected` whether its segment is the chosen one.
class PickerButtonStyleBase : public ButtonStyle {
public:
    explicit PickerButtonStyleBase(PickerColors colors);

    const PickerColors& colors() const { return m_colors; }
    bool hovering() const { return m_hover.hovering(); }
    virtual bool isSelected() const = 0;

    void attach(StyledButton& button) override;
    QSize sizeHint(const StyledButton& button) const override;
    void paint(QPainter& painter, const StyledButton& button) const override;
    ViewFx effects(const StyledButton& button) const override;
    void paintUnderlay(QPainter& painter, const QRectF& rect, const StyledButton& button) const override;
    QMarginsF underlayReach(const StyledButton& button) const override;
    void hoverChanged(StyledButton& button, bool inside) override;
    void enabledChanged(StyledButton& button, bool enabled) override;
    void stateChanged(StyledButton& button) override;

    PickerButtonLook currentLook(const StyledButton& button) const;

private:
    PickerColors m_colors;
    HoverAnimation m_hover;
    bool m_wasSelected = false;
};

/// One segment of a row of exclusive choices: selected while the row's value equals `onValue`. The style
/// only draws and follows the pointer; the button's action sets the value. A button follows a value whose
/// binding notifies; otherwise call `refresh()` on the row's buttons after the value changes.
template <class T>
struct PickerButton {
    PickerColors colors;
    Binding<T> enumValue;
    T onValue;
};

template <class T>
class PickerButtonStyle : public PickerButtonStyleBase {
public:
    explicit PickerButtonStyle(PickerButton<T> params)
        : PickerButtonStyleBase(params.colors)
        , m_params(std::move(params)) {}

    bool isSelected() const override { return m_params.enumValue.get() == m_params.onValue; }
    void attach(StyledButton& button) override {
        PickerButtonStyleBase::attach(button);
        button.refreshOnChange(m_params.enumValue);
    }
    std::unique_ptr<ButtonStyle> clone() const override {
        return std::make_unique<PickerButtonStyle>(m_params);
    }

private:
    PickerButton<T> m_params;
};

} // namespace forgekit
