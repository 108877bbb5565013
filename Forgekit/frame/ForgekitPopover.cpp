/*
 * Opens a popover either under the status item's button or at a tiny invisible anchor window near
 * the top right of the primary screen. The constructor builds the anchor once. show picks the
 * mode, and showAtPoint moves and presents the anchor before opening the popover against the
 * anchor's content. The show and hide event overrides keep the anchor visible exactly while the
 * popover is.
 */
#include "Forgekit/frame/ForgekitPopover.h"

#include "Forgekit/frame/FrameSettings.h"

#include <QGuiApplication>
#include <QScreen>

namespace forgekit {

namespace {

// On every workspace, left where it is when the workspace changes, out of window cycling, never tiled.
constexpr unsigned anchorCollection = WindowCollection::canJoinAllSpaces | WindowCollection::stationary |
                                      WindowCollection::ignoresCycle |
                                      WindowCollection::fullScreenDisallowsTiling;

} // namespace

ForgekitPopover::ForgekitPopover(StatusBarController* statusBar, QWidget* parent)
    : Popover(parent)
    , statusBar(statusBar) {
    setObjectName(QStringLiteral("forgekitPopover"));

    // The anchor's content is what the popover opens against: a 2 by 2 widget that draws nothing.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("forgekitPopover.anchorView"));
    view->setFixedSize(anchorSize);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setAutoFillBackground(false);

    mockWindow = std::make_unique<ForgekitWindow>();
    mockWindow->setObjectName(QStringLiteral("forgekitPopover.anchor"));
    mockWindow->setAccessibleName(tr("Popover anchor"));
    mockWindow->setStyleMask(WindowStyle::fullSizeContentView);
    mockWindow->setContentView(view);
    mockWindow->setLevel(WindowLevel::floating);
    mockWindow->setCollectionBehavior(anchorCollection);
    mockWindow->setShareable(false);
    // The pointer passes through the anchor, so it never catches clicks meant for what lies
    // beneath it.
    mockWindow->setIgnoresMouseEvents(true);
    mockWindow->setWindowFlag(Qt::NoDropShadowWindowHint);
    mockView = view;
}

ForgekitPopover::~ForgekitPopover() = default;

QPoint ForgekitPopover::topRightAnchorOrigin(const QRect& visibleFrame) {
    // Example: a visible frame at (0, 25) that is 1440 by 875 gives the origin (1040, 53), which
    // is 1440 - 400 across and 25 + 30 - 2 down.
    return QPoint(visibleFrame.x() + visibleFrame.width() - anchorRightInset,
                  visibleFrame.y() + anchorTopInset - anchorSize.height());
}

void ForgekitPopover::show(std::optional<bool> atTopRight) {
    // An explicit atTopRight overrides the setting, which is read only when none is given.
    if (atTopRight.value_or(keys::hideMenubarIcon().read())) {
        std::optional<QPoint> origin;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            origin = topRightAnchorOrigin(screen->availableGeometry());
        // The anchor lies just under the top of the screen: the popover opens above it only when it fits.
        showAtPoint(origin, PopoverEdge::top);
        return;
    }
    // statusBar is a QPointer, so it is null here once the controller is destroyed.
    if (!statusBar)
        return;
    if (const std::optional<QRect> button = statusBar->statusItem().anchorGeometry())
        showRelativeToScreenRect(*button, PopoverEdge::bottom);
}

void ForgekitPopover::showAtPoint(std::optional<QPoint> origin, PopoverEdge preferredEdge) {
    QWidget* content = mockWindow ? mockWindow->contentView() : nullptr;
    if (!content)
        return;
    // Not animated, so the change runs before place returns, and capturing origin by reference is
    // sound.
    mockWindow->place(false, [&origin](WindowAnimator& anchor) {
        if (origin)
            anchor.setFrameOrigin(*origin);
        else
            anchor.center();
    });
    // The anchor is presented before the popover opens relative to its content.
    mockWindow->present();
    showRelativeTo(content, content->rect(), preferredEdge);
}

void ForgekitPopover::showEvent(QShowEvent* event) {
    Popover::showEvent(event);
    // Reopened through its binding at the anchor, which closed with it.
    if (mockWindow && anchorView() && anchorView() == mockWindow->contentView() && !mockWindow->isVisible())
        mockWindow->present();
}

void ForgekitPopover::hideEvent(QHideEvent* event) {
    Popover::hideEvent(event);
    // Whatever hides the popover also closes the anchor, so the anchor never lingers on screen
    // alone.
    if (mockWindow && mockWindow->isVisible())
        mockWindow->close();
}

} // namespace forgekit
