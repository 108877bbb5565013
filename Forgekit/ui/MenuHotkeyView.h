#pragma once

#include "Forgekit/Util/Observable.h"
#include "Forgekit/hotkeys/KeyboardKey.h"
#include "Forgekit/hotkeys/TriggerKey.h"

#include <QWidget>

class QLabel;

namespace forgekit {

/// A small key cap: its text in the background colour on a rounded cap of the foreground colour (dark in
/// light appearances), at least 16 points wide, with a faint shadow.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal minimumTextWidth = 16;
    static constexpr qreal verticalPadding = 1;
    static constexpr qreal horizontalPadding = 3;
    static constexpr qreal radius = 4;

    explicit KeyCap(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

/// The hint a menu shows for the hotkey that opens it: the modifiers' symbols and the key, each on a key
/// cap, above the caption "Show this menu". The key cap shows what the key types on the current layout and
/// follows layout changes.
class MenuHotkeyView : public QWidget {
    Q_OBJECT
public:
    MenuHotkeyView(TriggerKeys modifiers, KeyboardKey key, QWidget* parent = nullptr);

    const TriggerKeys& modifiers() const { return m_modifiers; }
    void setModifiers(TriggerKeys modifiers);
    KeyboardKey key() const { return m_key; }
    void setKey(KeyboardKey key);

    /// The two caps' texts: the side-independent symbols of the modifiers, and the key's character
    /// upper-cased (read afresh every time).
    static QString modifiersText(const TriggerKeys& modifiers);
    static QString keyText(KeyboardKey key);

    KeyCap* modifiersCap() const { return m_modifiersCap; }
    KeyCap* keyCap() const { return m_keyCap; }

private:
    void refresh();

    TriggerKeys m_modifiers;
    KeyboardKey m_key;
    KeyCap* m_modifiersCap;
    KeyCap* m_keyCap;
    QLabel* m_caption;
    Subscription m_layoutSubscription;
};

} // namespace forgekit
