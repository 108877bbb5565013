/*
 * Shared helpers for the views. The system colours are light/dark pairs, each built once on its
 * first call. A label style maps to title and symbol parts, which `LabeledButton::apply` turns
 * into text, symbol, accessible name and tool tip. A symbol icon is kept by a `SymbolIcon` child
 * that redraws it when the palette or style changes. The open helpers hand a `Workspace` call a
 * completion that logs any failure and posts its reason to the main thread. Item icons are turned
 * into pixmaps through one process-wide hash whose key holds every input.
 */
#include "app/ui/ViewSupport.h"

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"
#include "platform/Workspace.h"

#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QPainter>

using forgekit::Color;

namespace dawnbox {

namespace systemColor {
namespace {
// The first value is the light appearance's colour and the second the dark one's;
// `Color::adaptive` chooses between them.
Color pair(quint32 light, quint32 dark) {
    return Color::adaptive(Color::hex(light), Color::hex(dark));
}
} // namespace

const Color& gray() {
    // A function-local static: it is built on the first call, and every later call returns a
    // reference to that same object.
    static const Color color = pair(0x8E8E93, 0x98989D);
    return color;
}
const Color& orange() {
    static const Color color = pair(0xFF9500, 0xFF9F0A);
    return color;
}
const Color& green() {
    static const Color color = pair(0x34C759, 0x30D158);
    return color;
}
const Color& blue() {
    static const Color color = pair(0x007AFF, 0x0A84FF);
    return color;
}
const Color& red() {
    static const Color color = pair(0xFF3B30, 0xFF453A);
    return color;
}
const Color& purple() {
    static const Color color = pair(0xAF52DE, 0xBF5AF2);
    return color;
}
const Color& pink() {
    static const Color color = pair(0xFF2D55, 0xFF375F);
    return color;
}
const Color& indigo() {
    static const Color color = pair(0x5856D6, 0x5E5CE6);
    return color;
}
} // namespace systemColor

LabelParts labelParts(LabelStyleSetting style) {
    switch (style) {
    case LabelStyleSetting::titleOnly:
        return {true, false};
    case LabelStyleSetting::titleAndIcon:
        return {true, true};
    case LabelStyleSetting::iconOnly:
        return {false, true};
    }
    // Reached only by a value outside the three enumerators, which falls back to showing the title
    // alone.
    return {true, false};
}

Qt::ToolButtonStyle toolButtonStyle(LabelStyleSetting style) {
    switch (style) {
    case LabelStyleSetting::titleOnly:
        return Qt::ToolButtonTextOnly;
    case LabelStyleSetting::titleAndIcon:
        return Qt::ToolButtonTextBesideIcon;
    case LabelStyleSetting::iconOnly:
        return Qt::ToolButtonIconOnly;
    }
    // As in `labelParts`, a value outside the enumerators falls back to text only.
    return Qt::ToolButtonTextOnly;
}

LabeledButton::LabeledButton(const QString& title, const QString& symbol, QWidget* parent)
    : StyledButton(parent)
    , m_title(title)
    , m_symbolName(symbol) {
    apply();
}

void LabeledButton::setTitle(const QString& title) {
    // Each setter returns early on an unchanged value, so that an equal value does not reset the
    // text or ask for a new layout.
    if (title == m_title)
        return;
    m_title = title;
    apply();
}

void LabeledButton::setHelpText(const QString& help) {
    if (help == m_helpText)
        return;
    m_helpText = help;
    apply();
}

void LabeledButton::setAccessibleText(const QString& text) {
    if (text == m_accessibleText)
        return;
    m_accessibleText = text;
    apply();
}

void LabeledButton::setLabelStyle(LabelStyleSetting style) {
    if (style == m_style)
        return;
    m_style = style;
    apply();
}

void LabeledButton::apply() {
    const LabelParts parts = labelParts(m_style);
    // A label never ends up empty: without a symbol the title shows whatever the style.
    const bool showSymbol = parts.symbol && !m_symbolName.isEmpty();
    // For example, `iconOnly` gives parts {false, true}. With an empty `m_symbolName`, showSymbol
    // is false, so the text is `m_title`. With a symbol, the text is empty and only the symbol
    // shows.
    setText(parts.title || !showSymbol ? m_title : QString());
    setSymbol(showSymbol ? m_symbolName : QString());
    // An empty accessible text and an empty help text both fall back to the title, so a
    // symbol-only button still has a name and a tool tip.
    setAccessibleName(m_accessibleText.isEmpty() ? m_title : m_accessibleText);
    setAccessibleDescription(m_helpText);
    setToolTip(m_helpText.isEmpty() ? m_title : m_helpText);
    // The text and the symbol decide the size hint, so the layout must be told they may have
    // changed.
    updateGeometry();
}

namespace {

// Draws a button's symbol again in the button's text colour whenever its palette changes.
class SymbolIcon : public QObject {
public:
    // Being a child of the button, the object is destroyed with it. As an event filter, it sees
    // the button's palette and style changes.
    SymbolIcon(QAbstractButton* button, QString symbol)
        : QObject(button)
        , m_button(button)
        , m_symbol(std::move(symbol)) {
        button->setProperty("symbol", m_symbol);
        button->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_button &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            apply();
        // Returning false lets the palette and style events reach the button as well.
        return false;
    }

private:
    void apply() {
        m_button->setIcon(forgekit::Symbols::icon(m_symbol, m_button->palette().color(QPalette::ButtonText)));
    }

    QAbstractButton* m_button;
    QString m_symbol;
};

} // namespace

void clearSymbolIcon(QAbstractButton* button) {
    // SymbolIcon has no meta-object of its own: a search by type would match every child object.
    const QObjectList children = button->children();
    for (QObject* child : children)
        delete dynamic_cast<SymbolIcon*>(child);
    button->setProperty("symbol", QString());
    button->setIcon(QIcon());
}

void setSymbolIcon(QAbstractButton* button, const QString& symbol) {
    // Clearing first keeps a button that is given a symbol twice down to one filter, so it is not
    // redrawn twice.
    clearSymbolIcon(button);
    new SymbolIcon(button, symbol);
}

void applyLabelStyle(QWidget* subtree, LabelStyleSetting style) {
    if (!subtree)
        return;
    // `findChildren` leaves out the object it is called on, so the root is checked on its own.
    if (auto* own = qobject_cast<LabeledButton*>(subtree))
        own->setLabelStyle(style);
    for (LabeledButton* button : subtree->findChildren<LabeledButton*>())
        button->setLabelStyle(style);
}

void nameControl(QWidget* control, const QString& objectName, const QString& accessibleName,
                 const QString& toolTip) {
    control->setObjectName(objectName);
    control->setAccessibleName(accessibleName);
    // An empty tool tip leaves whatever tool tip the control already had.
    if (!toolTip.isEmpty())
        control->setToolTip(toolTip);
}

namespace {

QString shownFile(const QUrl& url) {
    // A local file shows as its path; any other URL shows as its full text.
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

namespace {

// The completion of an open that logs its failure as "Failed to <action>: <reason>" and hands the reason to
// `onFailure` on the main thread.
platform::Workspace::OpenResultCompletion reportingFailure(QString action,
                                                           std::function<void(const QString&)> onFailure) {
    return [action = std::move(action),
            onFailure = std::move(onFailure)](const std::optional<platform::WorkspaceError>& error) {
        // No error means the open succeeded: nothing is logged or reported.
        if (!error)
            return;
        forgekit::AppLogger::fault(QStringLiteral("Failed to ") + action + QStringLiteral(": ") +
                                   error->description());
        if (onFailure)
            forgekit::runOnMainAsync([onFailure, reason = error->description()] { onFailure(reason); });
    };
}

} // namespace

void openWithEditor(const QUrl& fileUrl, std::function<void(const QString& reason)> onFailure) {
    // The `editorApp` setting is read at each call, so a change applies to the next open.
    platform::Workspace::shared()->openReporting(
        std::vector<QUrl>{fileUrl}, keys::editorApp().read(),
        reportingFailure(QStringLiteral("open ") + shownFile(fileUrl) + QStringLiteral(" in the editor"),
                         std::move(onFailure)));
}

void openWithDefaultHandler(const QUrl& url, const QString& what,
                            std::function<void(const QString& reason)> onFailure) {
    platform::Workspace::shared()->openReporting(
        url, reportingFailure(QStringLiteral("open ") + what, std::move(onFailure)));
}

void showInFileManager(const QUrl& fileUrl, const QString& what,
                       std::function<void(const QString& reason)> onFailure) {
    platform::Workspace::shared()->activateFileViewerSelecting(
        {fileUrl}, reportingFailure(QStringLiteral("show ") + what + QStringLiteral(" in the file manager"),
                                    std::move(onFailure)));
}

namespace {

QIcon iconOf(const IconRef& icon) {
    // The sources are tried in order: an image, then a file path, then a theme name.
    if (!icon.image.isNull())
        return QIcon(QPixmap::fromImage(icon.image));
    if (!icon.filePath.isEmpty()) {
        if (QFileInfo(icon.filePath).isFile())
            return QIcon(icon.filePath);
        // A file path that names no existing file gives a null icon and does not fall through to
        // the theme name. The caller then draws the fallback symbol.
        return {};
    }
    if (!icon.themeName.isEmpty())
        return QIcon::fromTheme(icon.themeName);
    return {};
}

} // namespace

namespace {

// Rows of the same kind share icons; a small cache keeps scrolling through a long list from decoding the
// same files again and again.
QHash<QString, QPixmap>& itemIconCache() {
    static QHash<QString, QPixmap> cache;
    return cache;
}

} // namespace

void dropItemIconPixmaps() {
    itemIconCache() = {};
}

int itemIconPixmapCount() {
    return static_cast<int>(itemIconCache().size());
}

QPixmap itemIconPixmap(const IconRef& icon, int side, qreal devicePixelRatio, const QString& fallbackSymbol,
                       const QColor& fallbackColor) {
    QHash<QString, QPixmap>& cache = itemIconCache();
    // Every input is joined with U+001F, so neighbouring fields cannot run into each other. The
    // image's cache key tells images apart. For example, side 32 at ratio 2 ends the key with
    // "32", U+001F, "2", which is a different key from the same icon at ratio 1.
    const QString key = icon.themeName + u'\x1f' + icon.filePath + u'\x1f' +
                        QString::number(icon.image.cacheKey()) + u'\x1f' + fallbackSymbol + u'\x1f' +
                        fallbackColor.name(QColor::HexArgb) + u'\x1f' + QString::number(side) + u'\x1f' +
                        QString::number(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QPixmap pixmap;
    const QIcon qicon = iconOf(icon);
    if (!qicon.isNull()) {
        pixmap = qicon.pixmap(QSize(side, side), devicePixelRatio);
        // An icon may give back a size of its own. For example, a 16×16 source asked for side 32
        // at ratio 2 is scaled to 64×64 device pixels, which is 32 logical pixels once the ratio
        // is set. Expanding fills the square even when the aspect ratio differs.
        if (!pixmap.isNull() && pixmap.deviceIndependentSize() != QSizeF(side, side)) {
            pixmap = pixmap.scaled(QSize(side, side) * devicePixelRatio, Qt::KeepAspectRatioByExpanding,
                                   Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(devicePixelRatio);
        }
    }
    if (pixmap.isNull())
        pixmap = forgekit::Symbols::pixmap(fallbackSymbol, side, fallbackColor, devicePixelRatio);
    // Once the cache holds more than 512 entries it is dropped entirely rather than evicted entry
    // by entry. With the insert that follows, it never holds more than 513 pixmaps.
    if (cache.size() > 512)
        cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace dawnbox
