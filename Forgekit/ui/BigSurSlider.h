#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/RateLimit.h"
#include "Forgekit/Util/WorkItem.h"
#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/ScrollInput.h"
#include "Forgekit/ui/SliderAccessibility.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace forgekit {

class AnimatedValue;
class EnvState;
class StyledButton;

/// The knob slider's settings, in the order of its initialiser after the value. A binding form takes
/// precedence over the plain value of the same name.
struct BigSurSliderParams {
    qreal sliderWidth = 200;
    qreal sliderHeight = 22;
    /// The name of one of the kit's symbols, drawn at the leading end.
    std::optional<QString> image{};
    std::optional<Binding<std::optional<QString>>> imageBinding{};
    /// The fill; none: `palettePeach`.
    std::optional<Color> color{};
    std::optional<Binding<std::optional<Color>>> colorBinding{};
    /// The unfilled track; none: the primary colour at 0.1.
    std::optional<Color> backgroundColor{};
    std::optional<Binding<Color>> backgroundColorBinding{};
    std::optional<Color> knobColor{};
    std::optional<Binding<std::optional<Color>>> knobColorBinding{};
    std::optional<Color> knobTextColor{};
    std::optional<Binding<std::optional<Color>>> knobTextColorBinding{};
    std::optional<Color> imgColor{};
    /// Shows the value (× 100) on the knob; none: false.
    std::optional<Binding<bool>> showValue{};
    /// Lets the pointer, the wheel and the keyboard change the value; none: true.
    std::optional<Binding<bool>> acceptsMouseEvents{};
    /// The title of the button that shows over the slider while it is disabled and hovered.
    std::optional<QString> enableText{};
    /// Where a thin red mark stands (0...1); 0 or less: none.
    std::optional<Binding<float>> mark{};
    /// What the enable button does.
    std::function<void()> enable{};
};

/// The bindings the slider reads, made from its settings: each given binding, else a constant of the plain
/// value. The knob follows `knobColorBinding`, else `colorBinding`, else `knobColor`, else `paletteGold`. The
/// knob's text takes `knobTextColorBinding`, else `knobTextColor`, else the readable text colour on the plain
/// `color` (on `paletteGold` without one). The image takes `imgColor`, else the readable text colour on the
/// plain `color` (black without one).
struct BigSurSliderBindings {
    Binding<std::optional<QString>> image;
    Binding<std::optional<Color>> color;
    Binding<Color> backgroundColor;
    Binding<std::optional<Color>> knobColor;
    Binding<std::optional<Color>> knobTextColor;
    Binding<Color> imgColor;
    Binding<bool> showValue;
    Binding<bool> acceptsMouseEvents;
    Binding<float> mark;

    static BigSurSliderBindings from(const BigSurSliderParams& params);
};

/// Where the knob slider draws what, for a value in a slider `width` × `height`.
struct BigSurSliderGeometry {
    /// How far the knob's leading edge travels: width − height.
    qreal travel = 0;
    /// The value drawn: clamped to 0...1.
    qreal displayed = 0;
    /// The fill's width: all of it at exactly 1, else up to the knob's centre.
    qreal fillWidth = 0;
    /// The knob's leading edge.
    qreal knobX = 0;
    /// The knob shadow's opacity: the value itself, at most 0.3 (invisible at 0 or below).
    qreal shadowOpacity = 0;
    /// The value × 100 as a whole number, from the value as it is.
    QString valueText;
};

BigSurSliderGeometry bigSurSliderGeometry(float percentage, qreal width, qreal height);
/// The value a pointer at `x` from the leading edge sets: x / width, clamped (the whole width maps to
/// 0...1 although the knob travels less).
float bigSurValueAt(qreal x, qreal width);
/// The mark bar's leading edge: the mark clamped to 0...1, times the travel.
qreal bigSurMarkX(float mark, qreal width, qreal height);

/// What one scroll event does to a knob slider.
struct BigSurScrollOutcome {
    /// The new dragging state; none leaves it.
    std::optional<bool> dragging;
    /// The new value; none leaves it.
    std::optional<float> percentage;
    bool operator==(const BigSurScrollOutcome&) const = default;
};

/// The scroll rule: while the slider is hovered and is the scroll target, an event that is no momentum
/// moves the value by (delta x − delta y) / 100 in natural scrolling and by (delta y − delta x) / 100
/// otherwise, and its phase starts (began, changed, may-begin) or ends (stationary, ended, cancelled) the
/// dragging state; a phaseless event with no movement ends it. Elsewhere only a phaseless event without
/// movement ends dragging.
BigSurScrollOutcome bigSurScroll(const ScrollSample& sample, float percentage, bool hovering,
                                 bool hoveringSlider, bool dragging);

/// The knob slider: a rounded track filled up to a round knob, editing a value from 0 to 1 through
/// `percentage`. A drag anywhere sets the value; while the pointer rests on it (a moving pointer that stays
/// 200 ms) scrolling moves it by 0.01 a point; the arrow keys step it by 0.01, Page Up and Page Down by 0.1,
/// Home and End go to the ends. It tells the EnvState of its view tree (one must be injected above it)
/// whether a knob slider is hovered or dragged. Optional: a symbol at the leading end, the value on the
/// knob, a red mark at a second value, and, while the slider is disabled and hovered, a button that enables
/// it.
///
/// Bound values are read when painting. The slider follows the value and its settings where their bindings
/// notify; over bindings that do not, call `refresh()` after changing them elsewhere (the mark moves then).
/// Assistive technology sees a slider named "Value" (callers name it better).
class BigSurSlider : public QWidget, public UnitValueControl {
    Q_OBJECT
public:
    static constexpr int dragStartMs = 200;
    static constexpr int hoverCheckMs = 200;
    static constexpr int scrollThrottleMs = 20;

    explicit BigSurSlider(Binding<float> percentage, BigSurSliderParams params = {},
                          QWidget* parent = nullptr);
    ~BigSurSlider() override;

    const BigSurSliderBindings& bindings() const { return m_bindings; }
    bool isHovering() const { return m_hovering; }
    /// The button that enables the slider; none without an enable text and action.
    StyledButton* enableButton() const { return m_enableButton; }
    bool isEnableButtonShown() const;
    /// Where the mark bar stands now (it moves to a new mark with a spring).
    qreal markPosition() const;
    /// Whether a scroll listener exists (it is made on the first hover and kept).
    bool hasScrollListener() const { return m_scrollListener.isActive(); }

    /// The pending drag start and hover check that all knob sliders share.
    static const WorkItemPtr& pendingDragStart();
    static const WorkItemPtr& pendingHoverStart();

    void refresh();

    QSize sizeHint() const override;
    double unitValue() const override;
    void setUnitValueByUser(double value) override;

signals:
    /// Sent when the pointer enters or leaves the slider, with the new state.
    void hoveringChanged(bool hovering);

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
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool takesInput() const;
    EnvState* env() const;
    void observeEnv();
    void setPercentage(float value);
    void dragChanged(qreal x);
    void dragEnded(qreal x);
    void hoverChanged(bool hovering);
    void hoverCheck();
    void handleScroll(const ScrollSample& sample);
    void updateEnableButton();
    void keepEnableButtonPressable();
    void paintValueLayers(QPainter& painter, const BigSurSliderGeometry& geometry);

    Binding<float> m_percentage;
    BigSurSliderParams m_params;
    BigSurSliderBindings m_bindings;
    bool m_hovering = false;
    QPoint m_lastCursorPosition;
    bool m_keyboardFocus = false;
    QPointer<AnimatedValue> m_markPosition;
    QWidget* m_enableHolder = nullptr;
    StyledButton* m_enableButton = nullptr;
    QPointer<AnimatedValue> m_enableScale;
    Subscription m_scrollListener;
    QPointer<EnvState> m_observedEnv;
    Subscription m_envSubscription;
    Subscription m_bindingObserver;
};

} // namespace forgekit
