/*
 * Exposes controls that edit a value from 0 to 1 to assistive technology as sliders, and gives
 * them shared rules for keyboard stepping and focus reasons. registerControl installs an
 * accessibility factory once per process and marks the widget with a dynamic property. The factory
 * builds a UnitSliderAccessible only for marked widgets that are UnitValueControls. The accessible
 * reads and writes the value through the control, and valueChanged broadcasts changes only while
 * accessibility is active.
 */
#include "Forgekit/ui/SliderAccessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace forgekit {

namespace {

// This dynamic property marks registered widgets, so the factory passes over every other widget.
const char* const controlProperty = "forgekitUnitValueControl";

class UnitSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    UnitSliderAccessible(QWidget* widget, UnitValueControl* control)
        : QAccessibleWidget(widget, QAccessible::Slider)
        , m_control(control) {}

    // Hands out the value interface so clients can read and set the value; any other request falls
    // back to QAccessibleWidget.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override {
        // The value text is a rounded percentage: 0.456 gives "46%".
        if (type == QAccessible::Value)
            return QStringLiteral("%1%").arg(std::lround(m_control->unitValue() * 100));
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return m_control->unitValue(); }
    // Writes go through setUnitValueByUser, which clamps the value and may ignore it when the
    // control takes no input.
    void setCurrentValue(const QVariant& value) override { m_control->setUnitValueByUser(value.toDouble()); }
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.01; }

private:
    UnitValueControl* m_control;
};

QAccessibleInterface* makeAccessible(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->property(controlProperty).toBool())
        return nullptr;
    // The property check runs first, so dynamic_cast only runs on marked widgets. Returning
    // nullptr leaves the widget to Qt's other accessibility factories.
    auto* control = dynamic_cast<UnitValueControl*>(widget);
    return control ? new UnitSliderAccessible(widget, control) : nullptr;
}

} // namespace

void UnitValueControl::registerControl(QWidget* widget) {
    // The static initializer runs once, so the factory is installed a single time however many
    // controls register.
    static const bool installed = [] {
        QAccessible::installFactory(makeAccessible);
        return true;
    }();
    Q_UNUSED(installed)
    widget->setProperty(controlProperty, true);
}

void UnitValueControl::valueChanged(QWidget* widget, double value) {
    // Skips building the event when no assistive client is active.
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

std::optional<float> UnitValueControl::valueForKey(int key, float value) {
    constexpr float keyStep = 0.01f;
    constexpr float pageStep = 0.1f;
    float next = value;
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        next = value + keyStep;
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        next = value - keyStep;
        break;
    case Qt::Key_PageUp:
        next = value + pageStep;
        break;
    case Qt::Key_PageDown:
        next = value - pageStep;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = 1;
        break;
    default:
        return std::nullopt;
    }
    // For example, 0.995 with Right gives 1.005, clamped to 1; 0.05 with Page Down gives -0.05,
    // clamped to 0.
    return std::clamp(next, 0.0f, 1.0f);
}

bool UnitValueControl::isKeyboardReason(Qt::FocusReason reason) {
    // Only Tab, Backtab and shortcut focus count; mouse, popup and any other reason give false.
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

} // namespace forgekit
