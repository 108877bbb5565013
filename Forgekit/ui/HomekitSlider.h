#pragma once

#include "Forgekit/Extensions/AnimationPresets.h"
#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/Util/RateLimit.h"
#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/ScrollInput.h"
#include "Forgekit/ui/SliderAccessibility.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

namespace forgekit {

class AnimatedValue;
class ViewFxEffect;

/// The fill slider's settings, in the order of its initialiser after the value.
struct HomekitSliderParams {
    qreal sliderWidth = 80;
    qreal sliderHeight = 160;
    /// The side of the symbol's square.
    qreal imageSize = 22;
    qreal radius = 24;
    /// The name of one of the kit's symbols, drawn over the middle of the tile; none draws none.
    std::optional<QString> image{};
    /// None: `palettePeach`.
    std::optional<Color> color{};
    /// The tint multiplied into the fill while the slider is adjusted. None: `palettePeach`.
    std::optional<Color> hoverColor{};
    Color backgroundColor = Color::black().opacity(0.1);
};

/// `value` kept in 0...1: at most 1, and 0 unless it is above 0 (so NaN gives 0).
float clampUnit(float value);
/// The value a pointer at height `y` (0 at the top) of a tile `height` tall sets: (height − y) / height,
/// clamped.
float homekitValueAt(qreal y, qreal height);
/// The value after a vertical scroll of `scrollingDeltaY`: one point moves it by 0.01, up raising it,
/// whatever the desktop's scroll direction; clamped.
float homekitScrolledValue(float percentage, qreal scrollingDeltaY, bool invertedFromDevice);

/// The springs of the fill slider: into the active look, and back to rest.
const Spring& homekitActiveSpring();
const Spring& homekitRestingSpring();

/// A tall rounded tile that edits a value from 0 to 1 through `percentage`: filled from the bottom up to the
/// value, with an optional symbol over the middle drawn so that it reads over both parts. A press or drag
/// sets the value from the pointer's height; while the pointer is over the tile, vertical scrolling moves the
/// value by 0.01 a point (events thinned to one per 20 ms) and a sideways scroll ends the adjustment. While
/// adjusted the tile grows by 5 % and its fill takes the hover tint. The arrow keys step the value by 0.01,
/// Page Up and Page Down by 0.1, Home and End go to the ends.
///
/// The fill follows a value whose binding notifies; over a binding that does not, call `refresh()` after
/// changing the value elsewhere, so that the fill moves to it. Assistive technology sees a slider named
/// "Level" (callers name it better).
class HomekitSlider : public QWidget, public UnitValueControl {
    Q_OBJECT
public:
    static constexpr int scrollThrottleMs = 20;
    static constexpr qreal activeScale = 1.05;

    explicit HomekitSlider(Binding<float> percentage, HomekitSliderParams params = {},
                           QWidget* parent = nullptr);
    ~HomekitSlider() override;

    const HomekitSliderParams& params() const { return m_params; }
    /// In the active look (or on the way into it).
    bool isActive() const { return m_active; }
    /// The look now, animation included: the tile's scale and the colour multiplied into the fill.
    qreal currentScale() const;
    QColor currentMultiply() const;
    /// The value the fill shows now (it follows the value with a 0.1-second ease-out).
    qreal displayedValue() const;
    /// The scroll subscriptions held now (one per entry of the pointer, dropped when it leaves).
    std::size_t scrollSubscriptionCount() const { return m_subs.size(); }

    /// Moves the fill to the bound value and repaints.
    void refresh();

    QSize sizeHint() const override;
    double unitValue() const override;
    void setUnitValueByUser(double value) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setPercentage(float value);
    void enterActiveLook();
    void enterRestingLook();
    void handleScroll(const ScrollSample& sample);

    Binding<float> m_percentage;
    HomekitSliderParams m_params;
    Color m_fill;
    Color m_activeMultiply;
    bool m_active = false;
    bool m_keyboardFocus = false;
    QPointer<AnimatedValue> m_look;
    QPointer<AnimatedValue> m_fillValue;
    ViewFxEffect* m_effect;
    std::vector<std::unique_ptr<Throttler<ScrollSample>>> m_subs;
    Subscription m_bindingObserver;
};

} // namespace forgekit
