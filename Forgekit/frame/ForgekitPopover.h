#pragma once

#include "Forgekit/frame/ForgekitWindow.h"
#include "Forgekit/frame/StatusBarController.h"
#include "Forgekit/ui/Popover.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <memory>
#include <optional>

namespace forgekit {

/// A popover that opens under the status item's button or, when the item is hidden, at an invisible 2 by 2
/// anchor window of its own that it places near the top right of the primary screen. However the popover
/// closes (by the caller, a click elsewhere or Escape), its anchor closes with it. Main thread.
class ForgekitPopover : public Popover {
    Q_OBJECT
public:
    /// The anchor's size.
    static constexpr QSize anchorSize{2, 2};
    /// How far left of the visible frame's right edge the anchor stands.
    static constexpr int anchorRightInset = 400;
    /// How far below the visible frame's top the anchor's bottom edge lies.
    static constexpr int anchorTopInset = 30;

    /// Builds the popover and its anchor (not shown). `statusBar` may be null; it is not owned.
    explicit ForgekitPopover(StatusBarController* statusBar, QWidget* parent = nullptr);
    ~ForgekitPopover() override;

    /// The controller whose status item the popover opens under; null once it is gone.
    QPointer<StatusBarController> statusBar;
    /// The anchor window: frameless, clear, above the normal windows, on every workspace, out of screen
    /// captures, and letting the pointer through. None leaves the popover without an anchor.
    std::unique_ptr<ForgekitWindow> mockWindow;
    /// The anchor window's content, at whose bounds the popover opens.
    QPointer<QWidget> mockView;

    /// Opens the popover: with `atTopRight`, or without it while the status item is hidden
    /// (`hideMenubarIcon`), at the anchor near the top right of the primary screen (centred when there is no
    /// screen); otherwise under the status item's button, or under the pointer when the desktop does not say
    /// where the button is. Nothing happens when the controller is gone or its item has no button. This hides
    /// QWidget::show: the popover always opens at an anchor.
    void show(std::optional<bool> atTopRight = std::nullopt);
    /// Moves the anchor's top-left corner to `origin` (none centres the anchor on its screen), shows the
    /// anchor and opens the popover at `preferredEdge` of it. Nothing happens without an anchor and its
    /// content.
    void showAtPoint(std::optional<QPoint> origin, PopoverEdge preferredEdge);

    /// Where the anchor's top-left corner goes near the top right of `visibleFrame`.
    static QPoint topRightAnchorOrigin(const QRect& visibleFrame);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

} // namespace forgekit
