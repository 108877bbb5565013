/*
 * Gives widgets a chosen screen-reader role: setAccessibleRole stores the role as an int in a
 * dynamic property, and a factory installed on its first call builds a QAccessibleWidget with that
 * role for each widget carrying the property.
 */
#include "Forgekit/Extensions/Widgets/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace forgekit {

namespace {

const char* const roleProperty = "forgekitAccessibleRole";

QAccessibleInterface* makeAccessible(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    const QVariant role = widget ? widget->property(roleProperty) : QVariant();
    // Returning null leaves objects without the property to Qt's other factories and default
    // interfaces.
    return role.isValid() ? new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()))
                          : nullptr;
}

} // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    // The static initialiser runs once, so the factory is installed a single time however often
    // roles are set.
    static const bool installed = [] {
        QAccessible::installFactory(makeAccessible);
        return true;
    }();
    Q_UNUSED(installed)
    widget->setProperty(roleProperty, static_cast<int>(role));
}

} // namespace forgekit
