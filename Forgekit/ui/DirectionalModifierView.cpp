/*
 * Builds the nine-key modifier row from the static keys table, which also drives the pure
 * functions isOn, isTinted and clicked. The constructor makes one toggle button per key, each
 * bound to the shared TriggerKeys binding, and lays a Tint over every key except the space bar. A
 * click computes the new list through clicked, writes it to the binding and refreshes; refresh
 * runs again whenever the binding notifies, redrawing each button and switching each tint by
 * isTinted.
 */
#include "Forgekit/ui/DirectionalModifierView.h"

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/ToggleButton.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

namespace forgekit {

namespace {

// Corner radius of the tint, and opacities of the tint's red and of the space bar's cell.
constexpr qreal tintRadius = 10;
constexpr qreal tintOpacity = 0.1;
constexpr qreal spaceBarOpacity = 0.9;
// Margin in pixels on every side of the row.
constexpr int shadowRoom = 6;

// The system's red.
const Color& systemRed() {
    static const Color red = Color::hex(0xFF3B30);
    return red;
}

// The faint red over a key whose side-independent key is in the list; it lies on its key, follows its size
// and lets the pointer through.
class Tint : public QWidget {
public:
    explicit Tint(QWidget* key)
        : QWidget(key) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // A child of the key, so it goes with the key, and watching the key's events so it can
        // follow its resizes; the geometry set here covers the size before the first resize.
        key->installEventFilter(this);
        setGeometry(key->rect());
    }
    void setOn(bool on) {
        if (on != m_on) {
            m_on = on;
            update();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the parent's resize moves the tint, and the base result is returned so the event
        // still reaches the key.
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        // Off, the tint paints nothing and the key shows untinted.
        if (!m_on)
            return;
        QPainter painter(this);
        roundedRectangleFill(painter, QRectF(rect()), tintRadius,
                             systemRed().opacity(tintOpacity).resolve(this));
    }

private:
    bool m_on = false;
};

QString modifierName(const DirectionalModifierView::Key& key) {
    // The space bar has no key, so it gets a translated name of its own.
    return key.key ? key.key->readableName() : QObject::tr("Space");
}

} // namespace

const std::array<DirectionalModifierView::Key, 9>& DirectionalModifierView::keys() {
    // Positions 0...8 index this table; the entry at spaceBarPosition has neither key nor family.
    static const std::array<Key, 9> table = {{
        {QStringLiteral("\u21E7"), TriggerKey::lshift, TriggerKey::shift},
        {QStringLiteral("\u2303"), TriggerKey::lctrl, TriggerKey::ctrl},
        {QStringLiteral("\u2325"), TriggerKey::lalt, TriggerKey::alt},
        {QStringLiteral("\u2318"), TriggerKey::lcmd, TriggerKey::cmd},
        {QStringLiteral("    \u23B5    "), std::nullopt, std::nullopt},
        {QStringLiteral("\u2318"), TriggerKey::rcmd, TriggerKey::cmd},
        {QStringLiteral("\u2325"), TriggerKey::ralt, TriggerKey::alt},
        {QStringLiteral("\u2303"), TriggerKey::rctrl, TriggerKey::ctrl},
        {QStringLiteral("\u21E7"), TriggerKey::rshift, TriggerKey::shift},
    }};
    return table;
}

bool DirectionalModifierView::isOn(const TriggerKeys& triggerKeys, int position) {
    // at() throws std::out_of_range for a position outside 0...8.
    const Key& key = keys().at(static_cast<std::size_t>(position));
    if (!key.key)
        return false;
    // Example: a list holding the side-independent Shift key shows both position 0 and position 8
    // as on.
    return containsTriggerKey(triggerKeys, *key.key) || containsTriggerKey(triggerKeys, *key.family);
}

bool DirectionalModifierView::isTinted(const TriggerKeys& triggerKeys, int position) {
    const Key& key = keys().at(static_cast<std::size_t>(position));
    // The space bar has no family, so it is never tinted.
    return key.family && containsTriggerKey(triggerKeys, *key.family);
}

TriggerKeys DirectionalModifierView::clicked(const TriggerKeys& triggerKeys, int position) {
    const Key& key = keys().at(static_cast<std::size_t>(position));
    // A click on the space bar leaves the list as it is.
    return key.key ? settingKey(triggerKeys, *key.key) : triggerKeys;
}

DirectionalModifierView::DirectionalModifierView(Binding<TriggerKeys> triggerKeys, qreal spacing, bool noFG,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_triggerKeys(std::move(triggerKeys)) {
    setObjectName(QStringLiteral("directionalModifiers"));
    setAccessibleName(tr("Modifier keys"));
    auto* row = new QHBoxLayout(this);
    // Room for the shadows of the keys that are on, which a parent would otherwise cut off.
    row->setContentsMargins(shadowRoom, shadowRoom, shadowRoom, shadowRoom);
    // Rounded to whole pixels: a spacing of 2.5 gives 3.
    row->setSpacing(static_cast<int>(std::lround(spacing)));
    for (int position = 0; position < static_cast<int>(keys().size()); ++position) {
        const Key& key = keys()[static_cast<std::size_t>(position)];
        ToggleButton params;
        params.color = Color::primary();
        params.horizontalPadding = 8;
        params.verticalPadding = 4;
        params.noFG = noFG;
        if (key.key) {
            const TriggerKey side = *key.key;
            // A copy of the binding in the closures, so they use the list without going through
            // the view.
            const Binding<TriggerKeys> list = m_triggerKeys;
            params.isOn =
                Binding<bool>([list, position] { return isOn(list.get(), position); },
                              [list, side](const bool& on) { list.set(settingKey(list.get(), side, on)); },
                              list.notifier());
        } else {
            // The space bar never shows as on.
            params.isOn = Binding<bool>::falseConstant();
        }
        auto* button = new StyledButton(tr(key.title.toUtf8().constData()), ToggleButtonStyle(params));
        button->setObjectName(QStringLiteral("directionalModifiers.%1").arg(position));
        button->setAccessibleName(modifierName(key));
        m_buttons[static_cast<std::size_t>(position)] = button;

        if (key.key) {
            m_tints[static_cast<std::size_t>(position)] = new Tint(button);
            // Sets the binding and refreshes at once, so a binding that does not notify still
            // redraws the row.
            connect(button, &QAbstractButton::clicked, this, [this, position] {
                m_triggerKeys.set(clicked(m_triggerKeys.get(), position));
                refresh();
            });
            row->addWidget(button);
        } else {
            // Disabled, then wrapped in a cell that carries the opacity effect.
            button->setEnabled(false);
            // Dimmed on top of the style's own dimming; the cell is the button's size and draws nothing else.
            auto* cell = new QWidget;
            auto* single = new QHBoxLayout(cell);
            single->setContentsMargins(0, 0, 0, 0);
            single->addWidget(button);
            auto* dim = new QGraphicsOpacityEffect(cell);
            dim->setOpacity(spaceBarOpacity);
            cell->setGraphicsEffect(dim);
            row->addWidget(cell);
        }
    }
    // The stretch keeps the keys at their natural widths on the left.
    row->addStretch();
    // Held in a member for as long as the view lives.
    m_bindingObserver = m_triggerKeys.observe(this, [this] { refresh(); });
    // Sets the tints for the list the view starts with.
    refresh();
}

void DirectionalModifierView::refresh() {
    const TriggerKeys current = m_triggerKeys.get();
    for (std::size_t position = 0; position < m_buttons.size(); ++position) {
        m_buttons[position]->refresh();
        // Null for the space bar, which is skipped; every non-null entry was made as a Tint.
        if (auto* tint = static_cast<Tint*>(m_tints[position]))
            tint->setOn(isTinted(current, static_cast<int>(position)));
    }
}

} // namespace forgekit
