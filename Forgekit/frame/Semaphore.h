#pragma once

#include "Forgekit/Extensions/Appearance.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <optional>

namespace forgekit {

class StyledButton;

/// The colours of the window-control row.
struct SemaphoreLook {
    /// The close circle.
    QColor close;
    /// The "xmark" on the close circle, at the mark's current opacity (0 hidden ... 1 shown).
    QColor xmark;
    /// The two circles that do nothing.
    QColor idle;

    bool operator==(const SemaphoreLook&) const = default;
};

/// The row's colours in `appearance` with the "xmark" at `xmarkOpacity` (kept within 0...1).
SemaphoreLook semaphoreLook(std::optional<AppearanceName> appearance, double xmarkOpacity);

/// A row of three window-control circles for the content of the status panel: a red one that hides the
/// panel when clicked and shows an "xmark" while the pointer is over it (fading in and out over 0.15 s),
/// and two grey ones that do nothing. In a layout the row stands 8 points up and to the left of the place
/// it is given, reaching into the panel's padding, so that it sits close to the panel's corner. It never
/// takes the keyboard focus. Main thread.
class Semaphore : public QWidget {
    Q_OBJECT
public:
    static constexpr int circleSide = 14;
    /// The kit's default spacing between the views of a row.
    static constexpr int spacing = 8;
    /// How far the row reaches up and to the left beyond the place its layout gives it.
    static constexpr int overhang = 8;
    static constexpr double fadeSeconds = 0.15;
    /// The point size of the "xmark" (bold).
    static constexpr qreal xmarkPointSize = 8;

    explicit Semaphore(QWidget* parent = nullptr);

    /// Whether the pointer is over the close circle: the "xmark" shows, or is fading in.
    bool xVisible() const;
    /// The "xmark"'s opacity now, 0 ... 1.
    double xmarkOpacity() const;
    StyledButton* closeButton() const { return m_close; }

    /// The row itself: three circles and the gaps between them.
    static QSize rowSize();
    /// The room the row takes in a layout: its size less the overhang (its own size when it is a window).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    StyledButton* m_close;
    QWidget* m_second;
    QWidget* m_third;
    QRect m_placed;
};

} // namespace forgekit
