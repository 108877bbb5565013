#include "app/ui/ViewSupport.h"

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"
#include "platform/Workspace.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

using forgekit::Color;

namespace dawnbox {

namespace systemColor {
namespace {
Color pair(quint32 light, quint32 dark) {
    return Color::adaptive(Color::hex(light), Color::hex(dark));
}
} // namespace

const Color& gray() {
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
    return Qt::ToolButtonTextOnly;
}

LabeledButton::LabeledButton(const QString& title, const QString& symbol, QWidget* parent)
    : StyledButton(parent)
    , m_title(title)
    , m_symbolName(symbol) {
    apply();
}

void LabeledButton::setTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    apply();
}

void LabeledButton::setSymbolName(const QString& symbol) {
    if (symbol == m_symbolName)
        return;
    m_symbolName = symbol;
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
    setText(parts.title || !showSymbol ? m_title : QString());
    setSymbol(showSymbol ? m_symbolName : QString());
    setAccessibleName(m_title);
    updateGeometry();
}

namespace {

// Draws a button's symbol again in the button's text colour whenever its palette changes.
class SymbolIcon : public QObject {
public:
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
    clearSymbolIcon(button);
    new SymbolIcon(button, symbol);
}

void applyLabelStyle(QWidget* subtree, LabelStyleSetting style) {
    if (!subtree)
        return;
    if (auto* own = qobject_cast<LabeledButton*>(subtree))
        own->setLabelStyle(style);
    for (LabeledButton* button : subtree->findChildren<LabeledButton*>())
        button->setLabelStyle(style);
}

void nameControl(QWidget* control, const QString& objectName, const QString& accessibleName,
                 const QString& toolTip) {
    control->setObjectName(objectName);
    control->setAccessibleName(accessibleName);
    if (!toolTip.isEmpty())
        control->setToolTip(toolTip);
}

namespace {

QString shownFile(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

void openWithEditor(const QUrl& fileUrl) {
    platform::Workspace::shared()->openReporting(
        std::vector<QUrl>{fileUrl}, keys::editorApp().read(),
        [fileUrl](const std::optional<platform::WorkspaceError>& error) {
            if (error)
                forgekit::AppLogger::fault(QStringLiteral("Failed to open ") + shownFile(fileUrl) +
                                           QStringLiteral(" in the editor: ") + error->description());
        });
}

void openWithDefaultHandler(const QUrl& url, const QString& what) {
    platform::Workspace::shared()->openReporting(
        url, [what](const std::optional<platform::WorkspaceError>& error) {
            if (error)
                forgekit::AppLogger::fault(QStringLiteral("Failed to open ") + what + QStringLiteral(": ") +
                                           error->description());
        });
}

namespace {

QIcon iconOf(const IconRef& icon) {
    if (!icon.image.isNull())
        return QIcon(QPixmap::fromImage(icon.image));
    if (!icon.filePath.isEmpty()) {
        if (QFileInfo(icon.filePath).isFile())
            return QIcon(icon.filePath);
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
        if (!pixmap.isNull() && pixmap.deviceIndependentSize() != QSizeF(side, side)) {
            pixmap = pixmap.scaled(QSize(side, side) * devicePixelRatio, Qt::KeepAspectRatioByExpanding,
                                   Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(devicePixelRatio);
        }
    }
    if (pixmap.isNull())
        pixmap = forgekit::Symbols::pixmap(fallbackSymbol, side, fallbackColor, devicePixelRatio);
    if (cache.size() > 512)
        cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

// FlowLayout

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : m_items)
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.push_back(item);
}

int FlowLayout::count() const {
    return static_cast<int>(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // On one line: the width it would like.
    int width = 0;
    int height = 0;
    bool first = true;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + (first ? 0 : m_horizontalSpacing);
        height = std::max(height, hint.height());
        first = false;
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    bool lineEmpty = true;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        if (!lineEmpty && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_verticalSpacing;
            lineHeight = 0;
            lineEmpty = true;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_horizontalSpacing;
        lineHeight = std::max(lineHeight, hint.height());
        lineEmpty = false;
    }
    return y + lineHeight - rect.y() + margins.bottom();
}

// ColorLabel

ColorLabel::ColorLabel(const QFont& font, const Color& color, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_elide(elide) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    measure();
}

void ColorLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    measure();
    updateGeometry();
    update();
}

void ColorLabel::measure() {
    const QFontMetrics metrics(font());
    m_hint = QSize(metrics.boundingRect(QRect(), Qt::TextSingleLine, m_text).width() + 1, metrics.height());
    // Room for a few characters and the ellipsis.
    m_minimumHint =
        QSize(std::min(m_hint.width(), metrics.horizontalAdvance(QStringLiteral("MMM…"))), metrics.height());
}

void ColorLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        measure();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ColorLabel::setColor(const Color& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize ColorLabel::sizeHint() const {
    return m_hint;
}

QSize ColorLabel::minimumSizeHint() const {
    return m_minimumHint;
}

void ColorLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.resolve(this));
    const QFontMetrics metrics(font());
    // A name may hold line breaks and tabs: it still shows on one line.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(m_text, m_elide, width(), Qt::TextSingleLine));
}

// SymbolButton

SymbolButton::SymbolButton(const QString& symbol, const Color& color, int side, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_side(side) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolButton::setColor(const Color& color) {
    m_color = color;
    update();
}

QSize SymbolButton::sizeHint() const {
    return QSize(m_side + 6, m_side + 4);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isChecked() || isDown())
        forgekit::roundedRectangleFill(painter, area, 4, Color::primary().opacity(0.1).resolve(this));
    QColor color = m_color.resolve(this);
    const qreal opacity = !isEnabled() ? 0.4 : m_hovering || isChecked() ? 1.0 : 0.75;
    color.setAlphaF(color.alphaF() * opacity);
    const QRectF symbol(QPointF(0, 0), QSizeF(m_side, m_side));
    forgekit::Symbols::paint(painter, m_symbol, symbol.translated(area.center() - symbol.center()), color);
    // Only the keyboard brings the focus here (a click does not).
    if (hasFocus())
        forgekit::paintFocusRing(painter, QRectF(rect()), 4, forgekit::focusRingColor(palette()));
}

void SymbolButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SymbolButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ProgressSpinner

ProgressSpinner::ProgressSpinner(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
    , m_timer(new QTimer(this)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(tr("In progress"));
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 8;
        update();
    });
}

QSize ProgressSpinner::sizeHint() const {
    return QSize(m_side, m_side);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = Color::primary().resolve(this);
    const QPointF centre = QRectF(rect()).center();
    const qreal outer = m_side / 2.0 - 1;
    const qreal inner = outer * 0.45;
    QPen pen;
    pen.setWidthF(std::max(1.5, m_side / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 8; ++i) {
        // The newest spoke is the darkest; the others fade behind it.
        const int age = (m_step - i + 8) % 8;
        QColor color = base;
        color.setAlphaF(base.alphaF() * (1.0 - age * 0.11));
        pen.setColor(color);
        painter.setPen(pen);
        const qreal angle = i * M_PI / 4;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * inner, centre + direction * outer);
    }
}

void ProgressSpinner::showEvent(QShowEvent*) {
    m_timer->start();
}

void ProgressSpinner::hideEvent(QHideEvent*) {
    m_timer->stop();
}

// SegmentedControl

namespace {

class SegmentButton : public QAbstractButton {
public:
    explicit SegmentButton(const QString& title, QWidget* parent)
        : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setFont(forgekit::fonts::medium(11));
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 16, metrics.height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = forgekit::Appearance(forgekit::appearanceOf(this)).isDark();
        const QRectF area = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        if (isChecked()) {
            const QColor fill = dark ? QColor(255, 255, 255, 56) : QColor(255, 255, 255);
            forgekit::paintShadow(painter, forgekit::roundedRectPath(area, 4), QColor(0, 0, 0, 40), 2,
                                  QPointF(0, 0.5));
            forgekit::roundedRectangleFill(painter, area, 4, fill);
        } else if (underMouse() && isEnabled()) {
            forgekit::roundedRectangleFill(painter, area, 4, Color::primary().opacity(0.06).resolve(this));
        }
        QColor textColor = Color::primary().opacity(isChecked() ? 0.9 : 0.65).resolve(this);
        if (!isEnabled())
            textColor.setAlphaF(textColor.alphaF() * 0.5);
        painter.setPen(textColor);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

SegmentedControl::SegmentedControl(const std::vector<Segment>& segments, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (const Segment& description : segments) {
        auto* button = new SegmentButton(description.title, this);
        nameControl(button, description.objectName, description.title, description.toolTip);
        const int index = static_cast<int>(m_buttons.size());
        m_group->addButton(button, index);
        layout->addWidget(button);
        m_buttons.push_back(button);
        connect(button, &QAbstractButton::clicked, this, [this, index] { choose(index); });
    }
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setCurrentIndex(int index) {
    if (index < 0 || index >= count()) {
        // An exclusive group keeps one button on: let go of it to show no choice.
        m_current = -1;
        m_group->setExclusive(false);
        for (QAbstractButton* button : m_buttons)
            button->setChecked(false);
        m_group->setExclusive(true);
        update();
        return;
    }
    m_current = index;
    m_buttons[static_cast<std::size_t>(index)]->setChecked(true);
    update();
}

QAbstractButton* SegmentedControl::segment(int index) const {
    return index >= 0 && index < count() ? m_buttons[static_cast<std::size_t>(index)] : nullptr;
}

void SegmentedControl::choose(int index) {
    const bool changed = index != m_current;
    setCurrentIndex(index);
    if (changed)
        emit activated(index);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    forgekit::roundedRectangleFill(painter, track, 5, Color::primary().opacity(0.07).resolve(this));
    forgekit::roundedRectangleStroke(painter, track, 5, forgekit::boundaryColor(palette()), 1);
    // Thin dividers between two segments that are both unchosen.
    painter.setPen(QPen(Color::primary().opacity(0.15).resolve(this), 1));
    for (int i = 1; i < count(); ++i) {
        if (i == m_current || i - 1 == m_current)
            continue;
        const qreal x = m_buttons[static_cast<std::size_t>(i)]->geometry().left() + 0.5;
        painter.drawLine(QPointF(x, height() * 0.28), QPointF(x, height() * 0.72));
    }
    if (forgekit::showsKeyboardFocus(this))
        forgekit::paintFocusRing(painter, QRectF(rect()), 5, forgekit::focusRingColor(palette()));
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left && m_current > 0) {
        choose(m_current - 1);
        return;
    }
    if (event->key() == Qt::Key_Right && m_current + 1 < count()) {
        choose(m_current + 1);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace dawnbox
