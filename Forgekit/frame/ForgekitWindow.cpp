/*
 * Provides a frameless, always-on-top tool window whose frame and opacity can change instantly or
 * through animation. Changes go through a WindowAnimator. When not animating, its setters apply at
 * once; when animating, they only record targets. animateChanges turns those targets into a
 * frame-progress animation and an alpha animation that share one AnimationGroup, whose completion
 * runs after the last of them ends. The frame is interpolated between m_frameFrom and m_frameTo by
 * a progress value running from 0 to 1. A chosen screen corner and margins are remembered, so
 * every resize re-places the window at that corner.
 */
#include "Forgekit/frame/ForgekitWindow.h"

#include "Forgekit/Extensions/TimingCurves.h"
#include "Forgekit/Extensions/Widgets/X11WorkspaceState.h"
#include "Forgekit/frame/ScreenPlacement.h"
#include "Forgekit/ui/Animator.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

namespace forgekit {

namespace {

int lerp(int from, int to, double progress) {
    // Rounded rather than truncated. Example: lerp(100, 200, 0.333) = 100 + lround(33.3) = 133.
    return from + static_cast<int>(std::lround((to - from) * progress));
}

QRect lerp(const QRect& from, const QRect& to, double progress) {
    return QRect(lerp(from.x(), to.x(), progress), lerp(from.y(), to.y(), progress),
                 lerp(from.width(), to.width(), progress), lerp(from.height(), to.height(), progress));
}

} // namespace

/// The animations started by one animated change; its completion runs once all of them have ended.
struct ForgekitWindow::AnimationGroup {
    explicit AnimationGroup(std::function<void()> done)
        : completion(std::move(done)) {}
    // One hold for the change being set up, so that animations ending at once do not finish it early.
    int pending = 1;
    std::function<void()> completion;

    void release() {
        // The completion is moved out before it is called, so it can run only once.
        if (--pending == 0 && completion)
            std::exchange(completion, {})();
    }
};

QRect WindowAnimator::frame() const {
    // The recorded target if there is one, else the window's target frame. Setters called one
    // after another in a single change therefore build on each other: setContentSize after
    // setFrameOrigin keeps the new origin.
    return m_frame.value_or(m_window.targetFrame());
}

void WindowAnimator::setFrame(const QRect& frame) {
    if (m_animated) {
        m_frame = frame;
        return;
    }
    // Any running frame animation is stopped first, so its later steps cannot overwrite the frame
    // just applied.
    m_window.stopFrameAnimation();
    m_window.applyFrame(frame);
}

void WindowAnimator::setFrameOrigin(const QPoint& origin) {
    setFrame(QRect(origin, frame().size()));
}

void WindowAnimator::setContentSize(const QSize& size) {
    setFrame(QRect(frame().topLeft(), size));
}

void WindowAnimator::center() {
    const QRect current = frame();
    // Uses the screen under the frame's centre, falling back to the window's own screen. When
    // neither exists, nothing moves.
    QScreen* screen = QGuiApplication::screenAt(current.center());
    if (!screen)
        screen = m_window.screen();
    if (screen)
        setFrameOrigin(placement::centeredOrigin(screen->availableGeometry(), current.size()));
}

double WindowAnimator::alphaValue() const {
    return m_alpha.value_or(m_window.windowOpacity());
}

void WindowAnimator::setAlphaValue(double alpha) {
    if (m_animated) {
        m_alpha = alpha;
        return;
    }
    // A direct alpha change ends the running alpha animation's hold on its group, so that group's
    // completion does not wait on it.
    if (auto group = std::exchange(m_window.m_alphaGroup, nullptr))
        group->release();
    m_window.m_alpha->setImmediately(alpha);
}

const QEasingCurve& ForgekitWindow::placementCurve() {
    return TimingCurve::easeOutExpo();
}

// Both animated values start at 1: progress complete and fully opaque.
ForgekitWindow::ForgekitWindow(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_frameProgress(new AnimatedValue(1, this))
    , m_alpha(new AnimatedValue(1, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    connect(m_frameProgress, &AnimatedValue::valueChanged, this, [this](double progress) {
        applyFrame(lerp(m_frameFrom, m_frameTo, progress));
        // When the progress animation stops, its group is released once; the exchange clears the
        // pointer so that no later step releases it again.
        if (!m_frameProgress->isAnimating() && m_frameGroup)
            std::exchange(m_frameGroup, nullptr)->release();
    });
    connect(m_alpha, &AnimatedValue::valueChanged, this, [this](double alpha) {
        setWindowOpacity(alpha);
        if (!m_alpha->isAnimating() && m_alphaGroup)
            std::exchange(m_alphaGroup, nullptr)->release();
    });
}

ForgekitWindow::~ForgekitWindow() = default;

void ForgekitWindow::setFlagsKeepingVisibility(Qt::WindowFlags flags) {
    // Returning early avoids hiding and re-showing the window when the flags are unchanged.
    if (flags == windowFlags())
        return;
    // Qt hides a window whose flags change.
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

void ForgekitWindow::setAllowToBecomeKey(bool allow) {
    m_allowToBecomeKey = allow;
    // Uses the same rule as setStyleMask, so the attribute agrees with both settings whichever
    // setter runs last.
    setAttribute(Qt::WA_ShowWithoutActivating,
                 !allow || (m_styleMask & WindowStyle::nonactivatingPanel) != 0);
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, !allow);
    setFlagsKeepingVisibility(flags);
}

void ForgekitWindow::setIgnoresMouseEvents(bool ignores) {
    m_ignoresMouseEvents = ignores;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowTransparentForInput, ignores);
    setFlagsKeepingVisibility(flags);
}

void ForgekitWindow::setReleasedWhenClosed(bool released) {
    setAttribute(Qt::WA_DeleteOnClose, released);
}

void ForgekitWindow::setLevel(WindowLevel level) {
    m_level = level;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, level == WindowLevel::floating);
    setFlagsKeepingVisibility(flags);
}

void ForgekitWindow::setStyleMask(unsigned mask) {
    m_styleMask = mask;
    setAttribute(Qt::WA_ShowWithoutActivating,
                 !m_allowToBecomeKey || (mask & WindowStyle::nonactivatingPanel) != 0);
}

void ForgekitWindow::setCollectionBehavior(unsigned behavior) {
    m_collectionBehavior = behavior;
    // A hidden window gets this applied when it is next shown, in showEvent.
    if (isVisible() && (behavior & WindowCollection::canJoinAllSpaces))
        showOnAllWorkspaces(this);
}

void ForgekitWindow::setContentView(QWidget* content) {
    // Set up in the constructor, so the cast holds.
    auto* box = static_cast<QVBoxLayout*>(layout());
    if (m_content) {
        box->removeWidget(m_content);
        m_content->hide();
        // The old content is deleted later rather than now, in case it is still on the call stack.
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        box->addWidget(content);
        // The fixed-size constraint makes the window follow its content's size. Without content,
        // the constraints are cleared again.
        box->setSizeConstraint(QLayout::SetFixedSize);
        adjustSize();
    } else {
        box->setSizeConstraint(QLayout::SetDefaultConstraint);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

QRect ForgekitWindow::targetFrame() const {
    return m_frameGroup ? m_frameTo : geometry();
}

void ForgekitWindow::applyFrame(const QRect& frame) {
    if (frame != geometry())
        setGeometry(frame);
}

void ForgekitWindow::stopFrameAnimation() {
    if (!m_frameGroup && !m_frameProgress->isAnimating())
        return;
    // The window is frozen where it is: with from and to both equal to the current geometry, any
    // further progress step changes nothing.
    m_frameFrom = m_frameTo = geometry();
    // m_frameGroup is cleared before the progress is set, so the valueChanged handler finds no
    // group, and the release here is the only one.
    auto group = std::exchange(m_frameGroup, nullptr);
    m_frameProgress->setImmediately(1);
    if (group)
        group->release();
}

void ForgekitWindow::animateFrameTo(const QRect& frame, const QEasingCurve& curve, double seconds,
                                    const std::shared_ptr<AnimationGroup>& group) {
    // A newer animation takes over from where the window is; the one it replaces counts as ended.
    if (auto replaced = std::exchange(m_frameGroup, nullptr))
        replaced->release();
    m_frameFrom = geometry();
    m_frameTo = frame;
    // Because the interpolation starts from the current geometry, resetting the progress to 0
    // causes no jump.
    m_frameProgress->setImmediately(0);
    // pending is raised before the animation starts, so it cannot reach zero before this animation
    // ends.
    ++group->pending;
    m_frameGroup = group;
    m_frameProgress->animateTo(1, seconds, curve);
}

void ForgekitWindow::animateAlphaTo(double alpha, const QEasingCurve& curve, double seconds,
                                    const std::shared_ptr<AnimationGroup>& group) {
    if (auto replaced = std::exchange(m_alphaGroup, nullptr))
        replaced->release();
    // The animation starts from the opacity the window shows now.
    m_alpha->setImmediately(windowOpacity());
    ++group->pending;
    m_alphaGroup = group;
    m_alpha->animateTo(alpha, seconds, curve);
}

bool ForgekitWindow::isAnimating() const {
    return m_frameProgress->isAnimating() || m_alpha->isAnimating();
}

void ForgekitWindow::animateChanges(const QEasingCurve& timing, double seconds, bool animate,
                                    const std::function<void(WindowAnimator&)>& changes,
                                    std::function<void()> completion) {
    WindowAnimator animator(*this, animate);
    // The changes always run synchronously, before this returns.
    changes(animator);
    if (!animate)
        return;
    // Example: pending starts at 1, a frame target makes it 2 and an alpha target 3. The release
    // below brings it to 2, and each animation's end lowers it further, so the completion runs at
    // 0. With no targets recorded, that release alone runs the completion.
    auto group = std::make_shared<AnimationGroup>(std::move(completion));
    if (animator.m_frame)
        animateFrameTo(*animator.m_frame, timing, seconds, group);
    if (animator.m_alpha)
        animateAlphaTo(*animator.m_alpha, timing, seconds, group);
    // Drops the hold made at construction.
    group->release();
}

void ForgekitWindow::place(bool animate, const std::function<void(WindowAnimator&)>& change) {
    animateChanges(placementCurve(), placementAnimationSeconds, animate, change);
}

void ForgekitWindow::resizeToScreenHeight(QScreen* screen, bool animate) {
    QScreen* chosen = placement::chooseScreen(screen);
    // When no screen is chosen, the window is left as it is.
    if (!chosen)
        return;
    const int height = chosen->availableGeometry().height();
    place(animate,
          [height](WindowAnimator& target) { target.setContentSize(QSize(target.frame().width(), height)); });
}

void ForgekitWindow::centerInScreen(QScreen* screen, bool animate) {
    place(animate, [screen](WindowAnimator& target) {
        if (QScreen* chosen = placement::chooseScreen(screen)) {
            const QRect visible = chosen->availableGeometry();
            // Moving the frame onto the chosen screen first lets center(), which picks the screen
            // under the frame's centre, centre the window there.
            target.setFrameOrigin(
                QPoint(visible.x(), visible.y() + visible.height() - target.frame().height()));
        }
        target.center();
    });
}

void ForgekitWindow::moveToScreen(QScreen* screen, std::optional<ScreenCorner> corner,
                                  std::optional<double> newMargin, std::optional<double> newMarginHorizontal,
                                  bool animate) {
    QScreen* chosen = placement::chooseScreen(screen);
    if (!chosen)
        return;
    // Margins given here persist and are used again by later re-placements on resize.
    if (newMargin)
        margin = *newMargin;
    if (newMarginHorizontal)
        marginHorizontal = *newMarginHorizontal;
    // Only an explicit screen is remembered; a null one is resolved by chooseScreen for this move
    // alone.
    if (screen)
        screenPlacement = QPointer<QScreen>(screen);
    if (corner)
        screenCorner = corner;
    if (positionArguments) {
        if (corner)
            positionArguments->corner = corner;
        if (screen)
            positionArguments->screen = screen;
    }
    // Places the window using the corner given to this call.
    placeAtCorner(chosen, corner, animate);
}

void ForgekitWindow::placeAtCorner(QScreen* screen, std::optional<ScreenCorner> corner, bool animate) {
    const std::optional<QPoint> origin =
        placement::cornerOrigin(screen->availableGeometry(), size(), corner, margin, marginHorizontal);
    // origin is captured by reference; when place is not animated, the change runs before place
    // returns.
    place(animate, [&origin](WindowAnimator& target) {
        if (origin)
            target.setFrameOrigin(*origin);
        else
            target.center();
    });
}

void ForgekitWindow::forceClose() {
    close();
}

void ForgekitWindow::present() {
    show();
    if (m_allowToBecomeKey)
        activateWindow();
    raise();
}

bool ForgekitWindow::event(QEvent* event) {
    // Activation marks the window as open again after an earlier close.
    if (event->type() == QEvent::WindowActivate)
        m_closed = false;
    return QWidget::event(event);
}

void ForgekitWindow::closeEvent(QCloseEvent* event) {
    // Every close is accepted. Subclass hooks and willClose listeners are told after that.
    event->accept();
    windowWillClose();
    emit willClose();
}

void ForgekitWindow::windowWillClose() {
    m_closed = true;
}

void ForgekitWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    windowDidResize();
    emit didResize();
}

void ForgekitWindow::windowDidResize() {
    // Re-placing on each resize keeps the window pinned to its stored corner as its size changes.
    if (screenCorner && screenPlacement.get())
        moveToScreen(screenPlacement.get(), screenCorner, std::nullopt, std::nullopt, animateOnResize);
}

void ForgekitWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native handle exists only once the window is shown, so screen tracking is hooked up
    // here.
    trackScreen();
    if (m_collectionBehavior & WindowCollection::canJoinAllSpaces)
        showOnAllWorkspaces(this);
}

void ForgekitWindow::trackScreen() {
    QWindow* handle = windowHandle();
    // The guard stops a second connection to the same handle on later shows.
    if (!handle || handle == m_trackedHandle)
        return;
    m_trackedHandle = handle;
    connect(handle, &QWindow::screenChanged, this, &ForgekitWindow::didChangeScreen);
}

void ForgekitWindow::mousePressEvent(QMouseEvent* event) {
    // Mouse presses are also dropped here while mouse events are ignored, matching the
    // input-transparent flag.
    if (m_ignoresMouseEvents)
        return;
    // A left press on the background hands the drag to the window system.
    if (m_movableByBackground && event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    if (onMouseDown)
        onMouseDown(event);
}

void ForgekitWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_ignoresMouseEvents && onMouseUp)
        onMouseUp(event);
}

void ForgekitWindow::mouseMoveEvent(QMouseEvent* event) {
    // Drags are reported only while the left button is held.
    if (!m_ignoresMouseEvents && onMouseDrag && (event->buttons() & Qt::LeftButton))
        onMouseDrag(event);
}

} // namespace forgekit
