/*
 * Draws the hotkey hint that opens a menu: two KeyCap widgets, one for the modifiers and one for
 * the key, above a bold caption. Each KeyCap paints its own rounded cap and text and carries a
 * shadow drawn by a ViewFxEffect underlay. MenuHotkeyView keeps the modifiers and key and pushes
 * them into the caps and its accessible name through refresh. The constructor, both setters and
 * every keyboard-layout change call refresh. A layout change reaches refresh only on a later pass
 * of the event loop.
 */
#include "Forgekit/ui/MenuHotkeyView.h"

#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/hotkeys/KeyboardLayout.h"
#include "Forgekit/ui/GlyphText.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/ViewFx.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace forgekit {

namespace {
constexpr qreal shadowOpacity = 0.2;
constexpr qreal shadowBlur = 2;
constexpr qreal shadowDrop = 1;
constexpr qreal captionSize = 10;
} // namespace

KeyCap::KeyCap(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text) {
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The QPointer lets the underlay draw nothing once the cap is gone. shadowReach gets the same
    // blur and drop as the painted shadow, so the reach matches what is drawn.
    auto* effect = new ViewFxEffect(this);
    const QPointer<KeyCap> self(this);
    effect->setUnderlay(
        [self](QPainter& painter, const QRectF& rect) {
            if (self)
                paintShadow(painter, roundedRectPath(rect, radius), QColor::fromRgbF(0, 0, 0, shadowOpacity),
                            shadowBlur, QPointF(0, shadowDrop));
        },
        shadowReach(shadowBlur, QPointF(0, shadowDrop)));
    setGraphicsEffect(effect);
}

void KeyCap::setText(const QString& text) {
    // The same text leaves geometry and painting alone, so the refresh after each layout change
    // costs nothing when the text stays the same.
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // sizeHint depends on the text, so the layout has to be told before it sizes the cap again.
    updateGeometry();
    update();
}

QSize KeyCap::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Text narrower than minimumTextWidth still gets a 16-wide cap. For example, a glyph 10 wide
    // gives max(16, 10) + 2·3 = 22, and the height is the font height plus 2, both rounded up.
    const qreal width = std::max(minimumTextWidth, glyphtext::width(font(), m_text)) + 2 * horizontalPadding;
    const qreal height = metrics.height() + 2 * verticalPadding;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(this->rect());
    // The cap is filled in the foreground primary colour and its text drawn in the background
    // primary colour, which inverts the usual pairing in either appearance.
    painter.fillPath(roundedRectPath(rect, radius), fg().primary.resolve(this));
    glyphtext::draw(painter, rect, Qt::AlignHCenter, m_text, font(), bg().primary.resolve(this));
}

MenuHotkeyView::MenuHotkeyView(TriggerKeys modifiers, KeyboardKey key, QWidget* parent)
    : QWidget(parent)
    , m_modifiers(std::move(modifiers))
    , m_key(key)
    , m_modifiersCap(new KeyCap)
    , m_keyCap(new KeyCap)
    , m_caption(new QLabel(tr("Show this menu"))) {
    setObjectName(QStringLiteral("menuHotkey"));
    m_modifiersCap->setObjectName(QStringLiteral("menuHotkey.modifiers"));
    m_keyCap->setObjectName(QStringLiteral("menuHotkey.key"));
    m_caption->setObjectName(QStringLiteral("menuHotkey.caption"));
    m_caption->setFont(systemFont(captionSize, FontWeight::bold));
    m_caption->setAlignment(Qt::AlignCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* caps = new QHBoxLayout;
    caps->setSpacing(6);
    caps->addWidget(m_modifiersCap, 0, Qt::AlignVCenter);
    caps->addWidget(m_keyCap, 0, Qt::AlignVCenter);
    column->addLayout(caps);
    column->setAlignment(caps, Qt::AlignHCenter);
    column->addWidget(m_caption, 0, Qt::AlignHCenter);

    // The QPointer guards the view; the connection it captures in may outlive it.
    const QPointer<MenuHotkeyView> self(this);
    m_layoutSubscription =
        connectSignal(&KeyboardLayout::notifier(), &KeyboardLayoutNotifier::keyCodesChanged, [self] {
            // Passing self.data() as the context object drops the queued call if the view is
            // destroyed first. The inner check covers the same case at run time.
            QTimer::singleShot(0, self.data(), [self] {
                if (self)
                    self->refresh();
            });
        });
    refresh();
}

QString MenuHotkeyView::modifiersText(const TriggerKeys& modifiers) {
    return sideIndependentSymbolString(modifiers);
}

// Reads the key's character each time it is called, so a refresh after a layout change picks up
// what the key now types.
QString MenuHotkeyView::keyText(KeyboardKey key) {
    return key.character().toUpper();
}

void MenuHotkeyView::setModifiers(TriggerKeys modifiers) {
    m_modifiers = std::move(modifiers);
    refresh();
}

void MenuHotkeyView::setKey(KeyboardKey key) {
    m_key = key;
    refresh();
}

void MenuHotkeyView::refresh() {
    m_modifiersCap->setText(modifiersText(m_modifiers));
    m_keyCap->setText(keyText(m_key));
    const QString modifiers = readableString(m_modifiers);
    // With no readable modifier text, only the key is named. Otherwise both are joined, so
    // readable "Ctrl" and a key whose character is "k" give "Ctrl + K".
    setAccessibleName(modifiers.isEmpty() ? keyText(m_key)
                                          : modifiers + QStringLiteral(" + ") + keyText(m_key));
}

} // namespace forgekit
