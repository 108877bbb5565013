#pragma once

#include "Forgekit/Extensions/AnimationPresets.h"
#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/ui/LiteralTextButton.h"
#include "Forgekit/ui/ViewFx.h"

#include <QPointer>
#include <memory>
#include <optional>

namespace forgekit {

class AnimatedValue;
class StyledButton;

/// Whether a button shows its hover look, animated: `progress` runs from 0 (not hovering) to 1 (hovering),
/// with a spring or an ease-out curve, and repaints the button as it moves. Part of a style's state.
class HoverAnimation {
public:
    HoverAnimation() = default;
    HoverAnimation(const HoverAnimation&) = delete;
    HoverAnimation& operator=(const HoverAnimation&) = delete;
    ~HoverAnimation();

    /// Belongs to `button` from now on (one button per style instance).
    void attach(StyledButton& button);
    bool hovering() const { return m_hovering; }
    /// 0...1, beyond while a spring overshoots.
    double progress() const;

    void set(bool hovering, const Spring& spring);
    void set(bool hovering, double easeOutSeconds);
    void setImmediately(bool hovering);

private:
    bool m_hovering = false;
    QPointer<AnimatedValue> m_progress;
};

/// How a StyledButton looks and reacts: the style paints the shape and the label together, gives the
/// effects of the whole (scale, brightness, contrast, opacity) and keeps its own per-button state (hover).
/// Each button owns its own copy. Styles never perform the button's action.
class ButtonStyle {
public:
    virtual ~ButtonStyle() = default;
    virtual std::unique_ptr<ButtonStyle> clone() const = 0;

    /// The style now belongs to `button` (called once, before anything else).
    virtual void attach(StyledButton& button) { Q_UNUSED(button) }
    virtual QSize sizeHint(const StyledButton& button) const = 0;
    virtual QSizePolicy sizePolicy() const { return QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    virtual void paint(QPainter& painter, const StyledButton& button) const = 0;
    /// The effects on everything the button draws.
    virtual ViewFx effects(const StyledButton& button) const {
        Q_UNUSED(button)
        return {};
    }
    /// Painted beneath the button, not clipped to it (a shadow); reaches `underlayReach` beyond it.
    virtual void paintUnderlay(QPainter& painter, const QRectF& rect, const StyledButton& button) const {
        Q_UNUSED(painter)
        Q_UNUSED(rect)
        Q_UNUSED(button)
    }
    virtual QMarginsF underlayReach(const StyledButton& button) const {
        Q_UNUSED(button)
        return {};
    }

    /// The pointer entered or left (or keyboard focus came or went). Only called while enabled.
    virtual void hoverChanged(StyledButton& button, bool inside) {
        Q_UNUSED(button)
        Q_UNUSED(inside)
    }
    virtual void enabledChanged(StyledButton& button, bool enabled) {
        Q_UNUSED(button)
        Q_UNUSED(enabled)
    }
    /// The button was shown for the first time.
    virtual void appeared(StyledButton& button) { Q_UNUSED(button) }
    /// Something the look depends on may have changed (a press, a bound value); called before repainting.
    virtual void stateChanged(StyledButton& button) { Q_UNUSED(button) }
};

/// A push button drawn entirely by its ButtonStyle. It shows a text, optionally after a symbol (one of
/// the kit's Symbols) or an icon; the text as it stands, "&" and all (`LiteralTextButton`). The keyboard
/// reaches it with Tab; Space and Return press it; while it has keyboard focus it shows its hover look and
/// the focus ring (never after a click).
class StyledButton : public LiteralTextButton {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol)
public:
    explicit StyledButton(QWidget* parent = nullptr);
    explicit StyledButton(const QString& text, QWidget* parent = nullptr);
    StyledButton(const QString& text, const ButtonStyle& style, QWidget* parent = nullptr);
    ~StyledButton() override;

    /// Gives the button its own copy of `style`; it wins over any style applied to an enclosing widget.
    void setButtonStyle(const ButtonStyle& style);
    ButtonStyle* buttonStyle() const { return m_style.get(); }

    /// The symbol drawn before the text, as heavy as the font; empty for none.
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    /// The symbol's side relative to the font (medium by default).
    qreal symbolSide() const;

    /// Whether the pointer is over the button or it has keyboard focus, and it is enabled.
    bool isHoverInput() const { return m_hoverInput; }

    /// Recomputes the effects and repaints: call it when something a style reads from outside changes
    /// (a bound colour or value) that does not notify.
    void refresh();
    /// Refreshes the button after changes of the bindings that notify (see `observeBindings`), as long as
    /// the current style stays: a style calls it from `attach` for the bindings it reads.
    template <class... Bindings>
    void refreshOnChange(const Bindings&... bindings) {
        if (Subscription subscription = observeBindings(
                this, [this] { refresh(); }, bindings...);
            subscription.isActive())
            m_styleObservers.push_back(std::move(subscription));
    }

    ViewFxEffect* effect() const { return m_effect; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// The size of the label (symbol or icon, then text) in `font`.
    QSizeF labelSize(const QFont& font) const;
    /// The size of a style that draws the label in `font` with a padding on each side: at least
    /// `minimumWidth` and `minimumHeight` where given, rounded up to whole pixels.
    QSize paddedLabelSize(const QFont& font, qreal horizontalPadding, qreal verticalPadding,
                          std::optional<qreal> minimumWidth = std::nullopt,
                          std::optional<qreal> minimumHeight = std::nullopt) const;
    /// Paints the label centred in `rect` in `color`.
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& color, const QFont& font) const;

    /// Applies `style` with the depth of the widget that applied it; a deeper one wins, an own one always.
    void setInheritedStyle(const ButtonStyle& style, int depth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void install(std::unique_ptr<ButtonStyle> style);
    void updateHoverInput();

    std::unique_ptr<ButtonStyle> m_style;
    SubscriptionBag m_styleObservers;
    int m_styleDepth = -1; // -1: none; INT_MAX: the button's own
    ViewFxEffect* m_effect;
    QString m_symbol;
    bool m_pointerInside = false;
    bool m_keyboardFocus = false;
    bool m_hoverInput = false;
    bool m_appeared = false;
    QMarginsF m_reach;
};

/// Gives every StyledButton in `subtree` (now and added later) a copy of `style`, unless the button has
/// its own or a deeper widget applied another. Lasts as long as `subtree`.
void applyButtonStyle(QWidget* subtree, const ButtonStyle& style);

} // namespace forgekit
