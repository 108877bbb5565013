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

/// `palette` with every text that falls short of 4.5:1 against its background made legible: the text of
/// windows, fields, buttons and tool tips, placeholders and links made darker or lighter, and the highlight
/// behind highlighted text moved away from it. Active and inactive colours; disabled ones stay faint.
QPalette legiblePalette(QPalette palette);

/// The boundary of a control (a check box's box, a field's frame) in `palette`: the window text faded
/// towards the window as far as it still stands out at 3:1 from the window, the fields and the buttons.
QColor boundaryColor(const QPalette& palette);
/// The ring of keyboard focus in `palette`: the highlight, made to stand out at 3:1 from the window and
/// the fields.
QColor focusRingColor(const QPalette& palette);
/// Paints the ring of keyboard focus just inside `rect`, two pixels of `color` with corners of `radius`.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);
/// Whether `widget` shows a focus ring now: it has the focus, and the focus came by the keyboard (Tab,
/// Backtab or a shortcut) in its window, as desktop applications show it.
bool showsKeyboardFocus(const QWidget* widget);

/// The kit's adjustments of the base style. Buttons and tab bars (the segmented controls) show a focus
/// ring only while the focus came by the keyboard, never after a click; check boxes, radio buttons and
/// fields get a boundary that stands out at 3:1 (a focused field's in the focus colour). Everything else
/// as the base style draws it.
class KitStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    /// The extension buttons' icons (of a menu bar or tool bar too narrow for its items) are asked of the
    /// base style when first drawn: every menu bar and tool bar asks for them as it is made, and reading
    /// the base style's images can load every image format plugin to tell what they are.
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

/// Installs the kit's look on the application once: the kit's style for the whole process, and a legible
/// palette that follows the system appearance (the dark palette with the Fusion style while dark, the
/// desktop's own palette while light). Every appearance change repaints the application's widgets. Escape
/// puts away a tool tip that shows. Later calls do nothing. Main thread, after the QApplication exists.
void installTheme();

} // namespace forgekit
