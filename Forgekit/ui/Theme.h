#pragma once

#include "Forgekit/Extensions/Appearance.h"

#include <QPalette>
#include <QProxyStyle>
#include <optional>

class QApplication;
class QWidget;

namespace forgekit {

/// The appearance the application draws in now: the system's (see SystemAppearance).
AppearanceName currentAppearance();

/// The appearance `widget` draws in: the preferred appearance of the nearest ancestor (the widget
/// included) that has one, else the application's. A null widget gives the application's.
AppearanceName appearanceOf(const QWidget* widget);
/// Makes `widget` and its descendants draw in `appearance` whatever the application's is (none lifts it),
/// and repaints them.
void setPreferredAppearance(QWidget* widget, std::optional<AppearanceName> appearance);

/// The palette stock widgets get in the dark appearance (Qt 6.4 leaves them light on most desktops).
QPalette darkPalette();

/// Draws no focus frame for buttons and tab bars (the segmented controls); everything else as the base
/// style does. Buttons stay focusable: the kit's styled buttons show keyboard focus with their hover look.
class NoFocusRingStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

/// Installs the kit's look on the application once: the focus-ring rule for the whole process, and a
/// palette that follows the system appearance (the dark palette with the Fusion style while dark, the
/// desktop's own palette while light). Every appearance change repaints the application's widgets. Later
/// calls do nothing. Main thread, after the QApplication exists.
void installTheme();

} // namespace forgekit
