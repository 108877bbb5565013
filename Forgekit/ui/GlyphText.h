#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace forgekit {

/// Single-line text with the kit's drawn glyphs: key symbols that the usual desktop fonts lack are drawn as
/// shapes sized by the font, so that they look the same on every machine. Now that is the open box of the
/// space key, "⎵" (U+23B5); every other character is the font's.
namespace glyphtext {

/// The drawn characters.
bool isDrawn(QChar character);
/// The width of `text` in `font`, drawn glyphs included.
qreal width(const QFont& font, const QString& text);
/// Draws `text` on one line in `rect`, aligned by `alignment` (horizontally left, centre or right; always
/// centred vertically), in `font` and `color`.
void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text,
          const QFont& font, const QColor& color);

} // namespace glyphtext

} // namespace forgekit
