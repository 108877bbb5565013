#pragma once

#include <Qt>
#include <optional>

class QWidget;

namespace forgekit {

/// A control that edits a value from 0 to 1, as assistive technology sees it: a slider whose value it can
/// read and set. The control calls `valueChanged` after each change of its value.
class UnitValueControl {
public:
    virtual ~UnitValueControl() = default;

    virtual double unitValue() const = 0;
    /// Sets the value as a user would (clamped, and only where the control takes input now).
    virtual void setUnitValueByUser(double value) = 0;

    /// Makes assistive technology see `widget` (which is a UnitValueControl) as a slider. Call it from the
    /// control's constructor.
    static void registerControl(QWidget* widget);
    /// Announces the control's new value.
    static void valueChanged(QWidget* widget, double value);

    /// The value that `key` gives a unit value `value`: the arrows step by a hundredth (right and up more),
    /// Page Up and Page Down by a tenth, Home and End go to 0 and 1; clamped to 0...1. None for other keys.
    static std::optional<float> valueForKey(int key, float value);
    /// Whether focus that arrived for `reason` came from the keyboard (and so shows a focus ring).
    static bool isKeyboardReason(Qt::FocusReason reason);
};

} // namespace forgekit
