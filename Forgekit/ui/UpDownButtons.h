#pragma once

#include "Forgekit/Util/WorkItem.h"
#include "Forgekit/ui/Color.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace forgekit {

class StyledButton;

/// A "plus" button over a "minus" button, two squares of `size` in the flat button style on one rounded
/// background twice as tall, all filled with `color` (the current `palettePeach` when none). A press calls
/// the handler with `up` for "plus" and `down` for "minus". The button the pointer entered (or the keyboard
/// reached) last is drawn above the other, so that its hover enlargement is never hidden; a new pair draws
/// "minus" on top.
/// The keyboard reaches the buttons with Tab; Space presses the focused one, and the Up and Down arrow keys
/// press "plus" and "minus" from either, repeating while held.
class UpDownButtons : public QWidget {
    Q_OBJECT
public:
    enum class ButtonDirection { down, up };
    using PressHandler = std::function<void(ButtonDirection)>;

    static constexpr qreal defaultRadius = 24;
    static constexpr qreal defaultSize = 80;
    /// How long a press made with the keyboard shows on its button.
    static constexpr int keyPressFlashMs = 100;

    UpDownButtons(qreal radius, qreal size, std::optional<Color> color, Color textColor, PressHandler onPress,
                  QWidget* parent = nullptr);
    /// The declared defaults: radius 24, size 80, `palettePeach`, black symbols.
    explicit UpDownButtons(PressHandler onPress, QWidget* parent = nullptr);
    ~UpDownButtons() override;

    qreal radius() const { return m_radius; }
    qreal buttonSize() const { return m_size; }
    const std::optional<Color>& color() const { return m_color; }
    const Color& textColor() const { return m_textColor; }
    /// What the background and both buttons are filled with, fixed when the pair was built.
    const Color& fillColor() const { return m_fill; }

    /// The stacking order of the two buttons: the higher one is drawn on top.
    double upZ() const { return m_upZ; }
    double downZ() const { return m_downZ; }

    StyledButton* plusButton() const { return m_plus; }
    StyledButton* minusButton() const { return m_minus; }
    /// The rounded background: `size` wide and twice as tall, centred in the view.
    QRectF backgroundRect() const;
    /// The font of the two symbols: a third of `size`, black weight.
    QFont symbolFont() const;

    /// Presses the button of `direction` as the keyboard does: calls the handler and shows the press.
    void pressByKey(ButtonDirection direction);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StyledButton* makeButton(ButtonDirection direction);
    void press(ButtonDirection direction);
    void bringToFront(ButtonDirection direction);
    void applyStacking();
    void placeButtons();
    /// Room around the pair for a button drawn enlarged on hover, which the view would cut off otherwise.
    int hoverRoom() const;
    QSize stackSize() const;

    qreal m_radius;
    qreal m_size;
    std::optional<Color> m_color;
    Color m_textColor;
    std::optional<PressHandler> m_onPress;
    double m_upZ = 1;
    double m_downZ = 2;
    Color m_fill;
    StyledButton* m_plus = nullptr;
    StyledButton* m_minus = nullptr;
    StyledButton* m_flashing = nullptr;
    WorkItemPtr m_flashEnd;
};

} // namespace forgekit
