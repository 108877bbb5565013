#pragma once

#include <QAccessible>

class QWidget;

namespace forgekit {

/// Makes screen readers see `widget` in `role` (a plain widget is a "filler" to them): a top-level widget
/// that is a window, a group of controls that belong together. Its name, description and children stay the
/// widget's own. Main thread.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace forgekit
