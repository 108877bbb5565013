#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace forgekit {

/// An invisible view placed behind a view's content that hands the window it ends up in to `modifier`, so
/// that the caller can set what the kit does not expose. The closure runs every time the view is put into a
/// window: when it is first shown in one, and again when it is shown after it (or a view around it) was moved
/// to another window or to another place. It does not run again while the view stays where it is, hidden and
/// shown or not, and leaving a window runs nothing.
class WindowModifierView : public QWidget {
    Q_OBJECT
public:
    using Modifier = std::function<void(QWidget* window)>;

    /// Without a closure: moving into a window calls nothing until one is set.
    explicit WindowModifierView(QWidget* parent = nullptr);

    const Modifier& modifier() const { return m_modifier; }
    void setModifier(Modifier modifier) { m_modifier = std::move(modifier); }

protected:
    bool event(QEvent* event) override;

private:
    void viewDidMoveToWindow();

    Modifier m_modifier;
    // Where the view was when the closure last ran: its ancestors up to the window, nearest first.
    std::vector<QPointer<QWidget>> m_placement;
};

/// Puts a WindowModifierView holding `modifier` behind `view`'s content, as large as the view and drawing
/// nothing. Returns it; it belongs to the view.
WindowModifierView* withWindow(QWidget* view, WindowModifierView::Modifier modifier);

} // namespace forgekit
