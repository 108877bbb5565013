#pragma once

#include "Forgekit/Extensions/Binding.h"

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

namespace forgekit {

/// The side of its anchor on which a popover opens.
enum class PopoverEdge { top, bottom, left, right };

/// Where a popover of `size` stands next to `anchor` (both in screen coordinates) on a screen whose usable
/// area is `screen`: `gap` away from the preferred side of the anchor and centred on it; on the opposite side
/// when the preferred one has too little room and the opposite one has more; then moved as little as needed
/// to lie on the screen.
QRect popoverGeometry(const QRect& anchor, const QSize& size, PopoverEdge preferredEdge, const QRect& screen,
                      int gap = 6);

/// A popover's card: its content on a rounded, lightly outlined sheet with a soft shadow around it. The
/// popover window draws one; views that show popover content inside a window of their own can use it too.
class PopoverFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal radius = 10;
    /// The room the shadow takes around the card.
    static constexpr int shadowMargin = 12;

    explicit PopoverFrame(QWidget* parent = nullptr);

    /// Puts `content` on the card (replacing and deleting any earlier content).
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    /// The card, inside the shadow's margin.
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content = nullptr;
};

/// A popover: a frameless window with a card that opens next to an anchor view, on the anchor's screen. A
/// click anywhere else or Escape closes it. Its content is the caller's; the kit's PopoverView inside it
/// releases what it shows two seconds after the popover closes (the content then needs an EnvState above it,
/// which a ForgekitView gives). The popover's parent, if any, owns it and is where its content finds its
/// environment.
class Popover : public QWidget {
    Q_OBJECT
public:
    explicit Popover(QWidget* parent = nullptr);

    /// Puts `content` into the popover (replacing and deleting any earlier content).
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const;
    PopoverFrame* frame() const { return m_frame; }

    /// Opens the popover at `preferredEdge` of `rect` in `view` (the whole view when none). Opening an open
    /// popover moves it.
    void showRelativeTo(QWidget* view, std::optional<QRect> rect = std::nullopt,
                        PopoverEdge preferredEdge = PopoverEdge::bottom);
    /// Opens the popover at `preferredEdge` of `screenRect`, a rectangle in screen coordinates that no widget
    /// of the application stands for (a tray icon's place), on the screen under it. Opening an open popover
    /// moves it.
    void showRelativeToScreenRect(const QRect& screenRect, PopoverEdge preferredEdge = PopoverEdge::bottom);
    /// Whether the popover is open.
    bool isShown() const { return m_shown; }
    /// Open (at the last anchor) or closed, two-way and notifying: the binding a PopoverView inside takes as
    /// `visible`.
    Binding<bool> shownBinding();

    QWidget* anchorView() const { return m_anchor; }
    /// The screen rectangle the popover was last opened at; none when it was opened at a view.
    std::optional<QRect> anchorScreenRect() const { return m_screenAnchor; }

signals:
    void shownChanged(bool shown);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setShown(bool shown);
    void open();
    void place();

    PopoverFrame* m_frame;
    QPointer<QWidget> m_anchor;
    std::optional<QRect> m_anchorRect;
    std::optional<QRect> m_screenAnchor;
    PopoverEdge m_edge = PopoverEdge::bottom;
    bool m_shown = false;
};

} // namespace forgekit
