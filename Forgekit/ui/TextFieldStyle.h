#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/ui/Color.h"

#include <QEasingCurve>
#include <QFont>
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QTransform>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

class QLineEdit;

namespace forgekit {

class PaddedTextFieldStyler;
class ViewFxEffect;

/// The horizontal shake of a view: at `position` p the view is moved by −5 × sin(2π p) points sideways, so it
/// rests at every whole p and swings 5 points left at p = 0.25 and 5 points right at p = 0.75.
struct ShakeEffect {
    qreal position = 0;

    /// `position` set to the number of shakes.
    static ShakeEffect shakes(int count) { return ShakeEffect{static_cast<qreal>(count)}; }

    /// The value an animation interpolates: `position` itself.
    qreal animatableData() const { return position; }
    void setAnimatableData(qreal value) { position = value; }

    /// The displacement at `position`.
    QPointF offset() const;
    /// The displacement as a transform; the view's size does not matter.
    QTransform effectValue(const QSizeF& size = {}) const;
};

/// How a shake plays when its position changes: the default animation (ease in and out over 0.35 seconds)
/// at 1.5 times its speed, twice with autoreverse: from the old position to the new one and back, after
/// which the position is the new one. Going between 0 and 2, the view swings twice each way, then rests.
struct ShakeAnimation {
    static constexpr double defaultSeconds = 0.35;
    static constexpr double speed = 1.5;
    static constexpr int repeatCount = 2;

    /// One way, from one position to the other.
    static double legSeconds() { return defaultSeconds / speed; }
    static double totalSeconds() { return legSeconds() * repeatCount; }
    /// The position `elapsedSeconds` after a change from `from` to `to`.
    static qreal position(qreal from, qreal to, double elapsedSeconds);
};

/// The kit's text-field style: a plain field (no frame of its own) in the medium system font of `size`,
/// padded, on a soft rounded background with a faint shadow, that shakes whenever the value of `shake`
/// changes, either way. Any QLineEdit takes it with `apply`; the kit's text and value inputs use it.
struct PaddedTextFieldStyle {
    /// None: never shakes.
    std::optional<Binding<bool>> shake{};
    qreal size = 13;
    qreal verticalPadding = 4;
    qreal horizontalPadding = 8;

    static constexpr qreal cornerRadius = 6;
    static constexpr qreal shadowBlur = 3;
    static constexpr qreal shadowOffsetY = 2;

    QFont font() const;
    /// `verticalPadding` above and below, `horizontalPadding` before and after.
    QMarginsF padding() const;
    /// The background's fill, primary at 0.1, and its shadow's colour, `nearBlack` at 0.1.
    static Color fillColor();
    static Color shadowColor();

    /// Styles `field` (replacing a style applied before) and returns the styler, which belongs to the field.
    PaddedTextFieldStyler* apply(QLineEdit* field) const;
};

/// What `PaddedTextFieldStyle::apply` leaves on a field: it draws the background beneath the field and plays
/// the shake. The caller owns the shake flag: the styler follows a flag whose binding notifies; after
/// changing one that does not, call `refresh`.
class PaddedTextFieldStyler : public QObject {
    Q_OBJECT
public:
    PaddedTextFieldStyler(QLineEdit* field, PaddedTextFieldStyle style);

    const PaddedTextFieldStyle& style() const { return m_style; }
    /// Reads the shake flag; a value other than the last one read starts the shake.
    void refresh();
    bool isShaking() const { return m_timer.isActive(); }
    /// The shake's current position (0 or 2 at rest).
    qreal shakePosition() const { return m_position; }

    /// The styler on `field`, if it has one.
    static PaddedTextFieldStyler* of(const QLineEdit* field);

signals:
    /// The field moved sideways by the shake.
    void shakeMoved(qreal offset);

private:
    bool currentShake() const;
    void tick();
    void applyPosition(qreal position);

    QPointer<QLineEdit> m_field;
    ViewFxEffect* m_effect = nullptr;
    PaddedTextFieldStyle m_style;
    bool m_lastShake = false;
    qreal m_position = 0;
    qreal m_from = 0;
    qreal m_to = 0;
    std::int64_t m_startNs = 0;
    QTimer m_timer;
    Subscription m_bindingObserver;
};

/// A small caption that a view can carry over itself while `isPresented` holds: medium rounded 9-point text
/// on a rounded background (`whiteOrBlack`) with a faint outline, at its ideal size (never cut to the view),
/// moved by `offset`, above the view's siblings. The text is shown as it stands. The caller owns the flag:
/// the tag follows a flag whose binding notifies; after changing one that does not, call `refresh`.
class HelpTag : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal fontSize = 9;
    static constexpr qreal radius = 4;
    static constexpr qreal verticalPadding = 2.5;
    static constexpr qreal horizontalPadding = 5.5;

    HelpTag(Binding<bool> isPresented, QString text, QSizeF offset, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    /// Shows the tag while the flag holds (and its view is visible), hides it otherwise.
    void refresh();
    /// Overlays `anchor` at `alignment`: the tag follows the view's moves, sizes and visibility, and those
    /// of the widgets around it up to the tag's own parent.
    void attach(QWidget* anchor, Qt::Alignment alignment);

    QSize sizeHint() const override;
    static QFont captionFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void watchAncestors();

    Binding<bool> m_isPresented;
    QString m_text;
    QSizeF m_offset;
    QPointer<QWidget> m_anchor;
    std::vector<QPointer<QWidget>> m_watched;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    Subscription m_bindingObserver;
};

/// Where a tag of `tagSize` stands over a view occupying `viewRect`: aligned in it by `alignment` (it may
/// be wider than the view and then overhangs both sides when centred), then moved by `offset`.
QRectF helpTagRect(const QRectF& viewRect, const QSizeF& tagSize, Qt::Alignment alignment,
                   const QSizeF& offset);

/// Overlays `view` with a help tag at `alignment`. The tag is drawn above everything in the view's window (a
/// child of the window, not of the view's layout), so it takes no room and is not cut off by the view's
/// parents.
HelpTag* helpTag(QWidget* view, Binding<bool> isPresented, Qt::Alignment alignment, const QString& text,
                 QSizeF offset = QSizeF(0, 0));

} // namespace forgekit
