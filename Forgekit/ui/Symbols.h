#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace forgekit {

/// The scale of a symbol next to text of a given size.
enum class SymbolScale { small, medium, large };

/// The symbol images of the kit, known by their dotted symbol names ("xmark.circle.fill",
/// "folder.fill", ...) and bundled as SVG line icons, so that the kit's own symbols depend on no icon theme
/// (the list is in Forgekit/ui/symbols/README.md). One colour per drawing: every bundled symbol is tinted
/// as a whole. A name outside the bundled set is looked up in the desktop's icon theme, whose images keep
/// their own colours (only the colour's opacity applies); a name found in neither draws nothing and is
/// logged the first time it is asked for (by any of the functions below). Main thread.
class Symbols {
public:
    /// Whether the name draws something: a bundled symbol or an icon of the desktop's theme.
    static bool has(const QString& name);
    /// Whether the name is one of the bundled symbols.
    static bool isBundled(const QString& name);
    /// Every bundled name, sorted.
    static QStringList names();

    /// Paints the symbol centred in `rect` as a square of its shorter side, in `color` (its opacity
    /// included), its lines as heavy as text of `weight`. Returns false, painting nothing, for a name that
    /// neither the bundled set nor the icon theme knows.
    static bool paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
                      QFont::Weight weight = QFont::Normal);
    /// The symbol as a square pixmap of `side` logical pixels at `devicePixelRatio`; null when unknown.
    static QPixmap pixmap(const QString& name, int side, const QColor& color, qreal devicePixelRatio = 1);
    /// The symbol as an icon in `color`, drawn at whatever size is asked for (a theme's icon as the theme
    /// draws it); null when unknown.
    static QIcon icon(const QString& name, const QColor& color);

    /// How wide the line drawings' 2-unit lines (on their 24-unit grid) are drawn beside text of `weight`:
    /// 2, as drawn, for regular text, from 0.9 for the lightest weight to 3.8 for the heaviest; their other
    /// lines scale alike. Filled drawings keep their shape at every weight.
    static qreal strokeWidth(QFont::Weight weight);

    /// The side of a symbol drawn beside text of `fontPixelSize`.
    static qreal side(qreal fontPixelSize, SymbolScale scale = SymbolScale::medium);
};

} // namespace forgekit
