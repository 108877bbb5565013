/*
 * Bundled symbols are SVG files read once from a resource folder into a function-local hash, then
 * drawn by substituting the colour and scaling stroke widths in the SVG text before rendering.
 * paint renders at the painter's real device pixel size and keeps the result in QPixmapCache under
 * name, pixel size, opaque colour and stroke width; the colour's alpha is applied as painter
 * opacity, so a single cached pixmap serves every opacity. Names that are not bundled fall back to
 * desktop theme icons, and a name missing from both is logged once. pixmap and the icon engine
 * both draw through paint, sharing its cache.
 */
#include "Forgekit/ui/Symbols.h"

#include "Forgekit/Util/AppLogger.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace forgekit {

namespace {

// Symbol names are the file names in this folder without the ".svg" suffix.
const QString resourceFolder = QStringLiteral(":/forgekit/symbols");

// The drawings' SVG text, read once per name.
const QByteArray* svgText(const QString& name) {
    static QHash<QString, QByteArray> texts;
    // The flag is set before reading, so loading happens once; a file that fails to open is
    // skipped and its name counts as not bundled.
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        const QDir folder(resourceFolder);
        for (const QString& file : folder.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
            QFile svg(folder.filePath(file));
            if (svg.open(QIODevice::ReadOnly))
                texts.insert(file.chopped(4), svg.readAll());
        }
    }
    const auto it = texts.constFind(name);
    // The hash is never changed after loading, so the returned pointer stays valid.
    return it == texts.constEnd() ? nullptr : &*it;
}

// Scales the lines of the drawing's unfilled groups by `factor`; filled shapes keep their outline.
QByteArray weighted(const QByteArray& svg, qreal factor) {
    // Matches only attributes written in exactly this order and spelling; any other stroke, and
    // every filled shape, keeps its width.
    static const QRegularExpression lines(
        QStringLiteral("(fill=\"none\" stroke=\"currentColor\" stroke-width=\")([0-9.]+)\""));
    QString text = QString::fromUtf8(svg);
    QString result;
    qsizetype last = 0;
    for (const QRegularExpressionMatch& match : lines.globalMatch(text)) {
        result += QStringView(text).mid(last, match.capturedStart() - last);
        // With factor 0.45 a width of "2" becomes "0.900", always written with three decimals.
        result += match.captured(1) + QString::number(match.captured(2).toDouble() * factor, 'f', 3) + u'"';
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result.toUtf8();
}

QImage render(const QString& name, const QSize& pixels, const QColor& color, qreal strokeWidth) {
    const QByteArray* text = svgText(name);
    if (!text || pixels.isEmpty())
        return {};
    // The drawings use width 2, so the factor is strokeWidth / 2 (3.8 gives 1.9) and regular
    // weight skips rewriting.
    QByteArray tinted = strokeWidth != 2 ? weighted(*text, strokeWidth / 2) : *text;
    // The colour goes in as #rrggbb without alpha; callers apply the opacity when they draw the
    // image.
    tinted.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(tinted);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing is scaled to fill the whole transparent square image.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    return image;
}

// The desktop theme's icon for a name outside the bundled set. A name the theme lacks as well is logged the
// first time it is asked for.
QIcon themeIcon(const QString& name) {
    // An empty name yields a null icon without logging.
    if (name.isEmpty())
        return {};
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull()) {
        // Shared across calls, so each missing name is logged only once per process.
        static QSet<QString> reported;
        if (!reported.contains(name)) {
            reported.insert(name);
            AppLogger::error(QStringLiteral("No symbol named ") + name,
                             QStringLiteral("neither bundled nor in the icon theme"));
        }
    }
    return icon;
}

// Draws the symbol afresh at every size an icon is asked for.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color)
        : m_name(std::move(name))
        , m_color(std::move(color)) {}
    // The state is ignored; disabled mode draws at 40% of the colour's opacity.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = m_color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        Symbols::paint(*painter, m_name, QRectF(rect), color);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The pixmap is exactly `size` in pixels, with no device pixel ratio set.
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }
    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("forgekit-symbol"); }
    QString iconName() override { return m_name; }

private:
    QString m_name;
    QColor m_color;
};

} // namespace

bool Symbols::isBundled(const QString& name) {
    return svgText(name) != nullptr;
}

bool Symbols::has(const QString& name) {
    // Can log a missing name, as themeIcon does.
    return isBundled(name) || !themeIcon(name).isNull();
}

// Lists the folder anew on each call, so it also includes files that could not be opened.
QStringList Symbols::names() {
    QStringList names;
    for (const QString& file : QDir(resourceFolder).entryList({QStringLiteral("*.svg")}, QDir::Files))
        names << file.chopped(4);
    names.sort();
    return names;
}

bool Symbols::paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
                    QFont::Weight weight) {
    // A 40×24 rect gives a 24×24 square centred in it, spanning x 8 to 32 of the rect.
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    if (!isBundled(name)) {
        const QIcon icon = themeIcon(name);
        if (icon.isNull())
            return false;
        // A known theme icon counts as painted even when the area is empty.
        if (side > 0) {
            painter.save();
            painter.setOpacity(painter.opacity() * color.alphaF());
            icon.paint(&painter, square.toAlignedRect());
            painter.restore();
        }
        return true;
    }
    if (side <= 0)
        return true;
    // Device pixels per unit: the device transform holds the world transform and the device's pixel ratio,
    // also where a widget is painted onto another device (QWidget::render, a graphics effect's source).
    const qreal scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    // At device pixel ratio 2 with no world transform the determinant is 4, so the scale is 2 and
    // a 16-unit side renders at 32 pixels; rotation leaves the determinant unchanged.
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * scale)));
    QColor opaque = color;
    // The alpha is dropped so that it is not part of the key; it returns as painter opacity.
    opaque.setAlpha(255);
    const qreal stroke = strokeWidth(weight);
    const QString key = QStringLiteral("forgekit-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(pixels)
                            .arg(opaque.rgb())
                            .arg(stroke, 0, 'f', 2);
    QPixmap cached;
    if (!QPixmapCache::find(key, &cached)) {
        cached = QPixmap::fromImage(render(name, QSize(pixels, pixels), opaque, stroke));
        QPixmapCache::insert(key, cached);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The cached image, sized in device pixels, is drawn scaled into the logical square, smoothed
    // where the two sizes differ.
    painter.drawPixmap(square, cached, QRectF(cached.rect()));
    painter.restore();
    return true;
}

QPixmap Symbols::pixmap(const QString& name, int side, const QColor& color, qreal devicePixelRatio) {
    if (!isBundled(name) && themeIcon(name).isNull())
        return {};
    // The backing store is side × ratio: side 16 at 1.5 gives 24×24 device pixels, 16 logical with
    // the ratio set.
    QPixmap result(QSize(side, side) * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // paint reads the ratio from the device transform, so it renders the drawing at those 24
    // pixels.
    paint(painter, name, QRectF(0, 0, side, side), color);
    return result;
}

QIcon Symbols::icon(const QString& name, const QColor& color) {
    // A theme icon is returned as the theme draws it; `color` does not apply.
    if (!isBundled(name))
        return themeIcon(name);
    return QIcon(new SymbolIconEngine(name, color));
}

qreal Symbols::strokeWidth(QFont::Weight weight) {
    // Weights run from 100 to 900; lighter than regular thins the lines faster than heavier thickens them.
    constexpr qreal lightest = QFont::Thin;
    constexpr qreal regular = QFont::Normal;
    constexpr qreal heaviest = QFont::Black;
    const qreal w = std::clamp<qreal>(static_cast<int>(weight), lightest, heaviest);
    if (w <= regular)
        return 2 - (regular - w) / (regular - lightest) * 1.1;
    return 2 + (w - regular) / (heaviest - regular) * 1.8;
}

qreal Symbols::side(qreal fontPixelSize, SymbolScale scale) {
    switch (scale) {
    case SymbolScale::small:
        // A 13-pixel font gives sides of 12 (small, 11.7), 15 (medium, 14.95) and 18 (large,
        // 18.2).
        return std::round(fontPixelSize * 0.9);
    case SymbolScale::medium:
        return std::round(fontPixelSize * 1.15);
    case SymbolScale::large:
        return std::round(fontPixelSize * 1.4);
    }
    // Reached only by a value outside the three enumerators; the font size is returned unchanged.
    return fontPixelSize;
}

} // namespace forgekit
