/*
 * Runs an on-screen display. setUp turns a window into a non-activating floating panel that the
 * pointer passes through. show stores and applies a placement request, places the window a second
 * time shortly after, and starts a throttled size observer that re-places it from the stored
 * request. show's timer starts the fade, and the fade's timer closes the window; hide calls off
 * both and the observer, then closes at once. Each scheduled callback holds the window by
 * QPointer, so it does nothing once the window is gone.
 */
#include "Forgekit/frame/OSDWindow.h"

#include "Forgekit/Extensions/TimingCurves.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/RateLimit.h"
#include "Forgekit/frame/ScreenPlacement.h"

#include <QPointer>

namespace forgekit {

namespace {
// Delay, in ms, of the second identical placement that show schedules after the first.
constexpr std::int64_t secondPlacementDelayMs = 10;
} // namespace

OSDWindow::OSDWindow(QWidget* parent)
    : ForgekitWindow(parent) {}

OSDWindow::~OSDWindow() {
    // Calls off the pending close and fade, so neither runs for a window that is being destroyed.
    if (m_closer)
        m_closer->cancel();
    if (m_fader)
        m_fader->cancel();
}

void OSDWindow::setUp(QWidget* view, const Options& options) {
    setObjectName(QStringLiteral("osdWindow"));
    setAccessibleName(QStringLiteral("On-screen display"));
    setContentView(view);
    screenPlacement = QPointer<QScreen>(options.screen);
    screenCorner = options.corner;
    setLevel(options.level);
    // The window stays out of window cycling and tiling. allSpaces picks joining every workspace
    // over moving to the active one.
    setCollectionBehavior(
        WindowCollection::stationary | WindowCollection::ignoresCycle |
        WindowCollection::fullScreenDisallowsTiling |
        (options.allSpaces ? WindowCollection::canJoinAllSpaces : WindowCollection::moveToActiveSpace));
    setShareable(options.shareable);
    setIgnoresMouseEvents(!options.allowsMouse);
    setStyleMask(WindowStyle::utilityWindow | WindowStyle::nonactivatingPanel |
                 WindowStyle::fullSizeContentView);
    setReleasedWhenClosed(options.releaseWhenClosed);
    setMovableByBackground(false);
}

void OSDWindow::show(const ShowArguments& a) {
    // One request is both stored and applied, so later re-placements after size changes use the
    // same fields as this showing.
    const PositionArguments arguments{a.point,  a.offCenter, a.verticalOffset,   a.centerWindow,
                                      a.corner, a.margin,    a.marginHorizontal, QPointer<QScreen>(a.screen),
                                      a.animate};
    positionArguments = arguments;
    position(arguments);
    QPointer<OSDWindow> self(this);
    // Captures its own copy of the request, so a later show that replaces positionArguments does
    // not change this second placement.
    runOnMainAfterMs(secondPlacementDelayMs, [self, arguments] {
        if (self)
            self->position(arguments);
    });
    // Made only while no observation is active, so repeated shows do not stack handlers. The
    // handler reads positionArguments each time and so follows the latest show.
    if (!resizeObserver.isActive()) {
        resizeObserver = throttle(this, &ForgekitWindow::didResize, resizeThrottleMs, [self] {
            if (self && self->positionArguments)
                self->position(*self->positionArguments);
        });
    }

    // Opacity goes straight back to 1, undoing a fade left over from an earlier showing.
    place(false, [](WindowAnimator& target) { target.setAlphaValue(1); });
    present();

    // Called off before the early return, so a showing with closeAfter 0 or less is not closed by
    // an earlier showing's timer.
    if (m_closer)
        m_closer->cancel();
    if (a.closeAfter <= 0)
        return;
    const int closeAfter = a.closeAfter;
    const double fadeDuration = a.fadeDuration;
    // The new fade is stored before the old one is cancelled. For example, with fadeAfter 1000 and
    // closeAfter 500, the fade starts at 1 s and the close runs at 1.5 s.
    WorkItemPtr previous =
        std::exchange(m_fader, runOnMainAfterMs(a.fadeAfter, [self, closeAfter, fadeDuration] {
                          if (self)
                              self->fadeOut(closeAfter, fadeDuration);
                      }));
    if (previous)
        previous->cancel();
}

void OSDWindow::fadeOut(int closeAfter, double fadeDuration) {
    // A window that is already hidden is neither faded nor given a close timer.
    if (!isVisible())
        return;
    animateChanges(TimingCurve::defaultCurve(), fadeDuration, true,
                   [](WindowAnimator& target) { target.setAlphaValue(fadedAlpha); });
    QPointer<OSDWindow> self(this);
    // closeAfter counts from the start of the fade, not from its end. The close also ends the size
    // observation, so the next show makes a new one.
    WorkItemPtr previous = std::exchange(m_closer, runOnMainAfterMs(closeAfter, [self] {
                                             if (!self)
                                                 return;
                                             self->close();
                                             self->resizeObserver.cancel();
                                         }));
    if (previous)
        previous->cancel();
}

void OSDWindow::hide() {
    // exchange leaves both members null, so the destructor and a later show find nothing left to
    // cancel.
    if (auto fader = std::exchange(m_fader, nullptr))
        fader->cancel();
    if (auto closer = std::exchange(m_closer, nullptr))
        closer->cancel();
    resizeObserver.cancel();
    // Set without animation, so opacity is already 0 when close runs.
    place(false, [](WindowAnimator& target) { target.setAlphaValue(0); });
    close();
}

void OSDWindow::position(const PositionArguments& a) {
    // A corner wins over a point, and a point wins over placement relative to the screen.
    if (a.corner) {
        moveToScreen(a.screen, a.corner, a.margin, a.marginHorizontal, a.animate);
        return;
    }
    if (a.point) {
        const QPoint point = *a.point;
        place(a.animate, [point](WindowAnimator& target) { target.setFrameOrigin(point); });
        return;
    }
    QScreen* screen = placement::chooseScreen(a.screen);
    // With no screen chosen, the window stays where it is.
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    if (a.verticalOffset) {
        // This placement is never animated.
        const QPoint origin =
            placement::displayOrigin(visible, size(), a.centerWindow, a.verticalOffset, a.offCenter);
        place(false, [origin](WindowAnimator& target) { target.setFrameOrigin(origin); });
        return;
    }
    // The same origin without a vertical offset; unlike that branch, this one honours animate.
    const QPoint origin =
        placement::displayOrigin(visible, size(), a.centerWindow, std::nullopt, a.offCenter);
    place(a.animate, [origin](WindowAnimator& target) { target.setFrameOrigin(origin); });
}

} // namespace forgekit
