#pragma once

#include "Forgekit/Extensions/Widgets/WindowHelpers.h"
#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/ScreenCorner.h"

#include <QEasingCurve>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QMouseEvent;

namespace forgekit {

class AnimatedValue;
class ForgekitWindow;

/// Window styles, by the raw values that callers pass around. The frame's windows are always frameless
/// floating panels that stay out of the task bar; a non-activating panel shows without taking the focus.
namespace WindowStyle {
inline constexpr unsigned utilityWindow = 1u << 4;
inline constexpr unsigned nonactivatingPanel = 1u << 7;
inline constexpr unsigned fullSizeContentView = 1u << 15;
} // namespace WindowStyle

/// How a window takes part in workspaces, by raw value. Joining all workspaces makes an X11 window sticky;
/// the other behaviours are what a Linux desktop does with such a window anyway.
namespace WindowCollection {
inline constexpr unsigned canJoinAllSpaces = 1u << 0;
inline constexpr unsigned moveToActiveSpace = 1u << 1;
inline constexpr unsigned transient = 1u << 3;
inline constexpr unsigned stationary = 1u << 4;
inline constexpr unsigned ignoresCycle = 1u << 6;
inline constexpr unsigned fullScreenDisallowsTiling = 1u << 12;
} // namespace WindowCollection

/// Deletes a window on a later turn of the main loop, so that a window may be let go from its own handlers.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};
template <class W>
using WindowPtr = std::unique_ptr<W, DeleteLater>;

/// What placement changes act on: the window itself, or, inside an animated change, a proxy that takes the
/// window to the new frame and opacity over the animation's duration.
class WindowAnimator {
public:
    /// The frame the window has, or will have once the changes made so far are done.
    QRect frame() const;
    void setFrame(const QRect& frame);
    /// Moves the window, keeping its size.
    void setFrameOrigin(const QPoint& origin);
    void setContentSize(const QSize& size);
    /// Centres the window in the visible frame of the screen it is on.
    void center();
    double alphaValue() const;
    void setAlphaValue(double alpha);

private:
    friend class ForgekitWindow;
    WindowAnimator(ForgekitWindow& window, bool animated)
        : m_window(window)
        , m_animated(animated) {}

    ForgekitWindow& m_window;
    bool m_animated;
    std::optional<QRect> m_frame;
    std::optional<double> m_alpha;
};

/// The library's base for borderless floating windows: mouse callbacks, a rule for taking the focus, a
/// closed flag, and placement on a screen at one of nine positions inside its visible frame with margins,
/// centred, or stretched to its height, each optionally animated. A window placed at a position on a given
/// screen goes back there whenever its size changes. Main thread.
class ForgekitWindow : public QWidget {
    Q_OBJECT
public:
    /// One complete placement request.
    struct PositionArguments {
        std::optional<QPoint> point = std::nullopt;
        std::optional<double> offCenter = std::nullopt;
        std::optional<double> verticalOffset = std::nullopt;
        bool centerWindow = false;
        std::optional<ScreenCorner> corner = std::nullopt;
        std::optional<double> margin = std::nullopt;
        std::optional<double> marginHorizontal = std::nullopt;
        QPointer<QScreen> screen = nullptr;
        bool animate = false;
    };

    /// How long a placement animation takes, and along which curve (a fast ease-out).
    static constexpr double placementAnimationSeconds = 0.3;
    static const QEasingCurve& placementCurve();

    explicit ForgekitWindow(QWidget* parent = nullptr);
    ~ForgekitWindow() override;

    std::function<void(QMouseEvent*)> onMouseUp;
    std::function<void(QMouseEvent*)> onMouseDown;
    std::function<void(QMouseEvent*)> onMouseDrag;
    /// Whether the window re-placed after a size change moves there animated.
    bool animateOnResize = false;
    /// The screen of the last placement at a position on a given screen.
    Observable<QPointer<QScreen>> screenPlacement;
    /// The vertical margin of placements at a position, and the horizontal one unless `marginHorizontal`.
    double margin = 0;
    std::optional<double> marginHorizontal;
    /// The position of the last placement at one.
    std::optional<ScreenCorner> screenCorner;
    /// The last complete placement request (kept by on-screen displays).
    std::optional<PositionArguments> positionArguments;

    /// Whether the window may take the keyboard focus. False at first.
    bool allowToBecomeKey() const { return m_allowToBecomeKey; }
    void setAllowToBecomeKey(bool allow);
    /// True until the window becomes active, and again once it closes.
    bool closed() const { return m_closed; }
    /// While true, the pointer passes through the window and the mouse callbacks stay silent.
    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    void setIgnoresMouseEvents(bool ignores);
    /// Whether closing deletes the window.
    void setReleasedWhenClosed(bool released);
    bool isReleasedWhenClosed() const { return testAttribute(Qt::WA_DeleteOnClose); }
    /// Floating windows stay above the normal ones.
    void setLevel(WindowLevel level);
    WindowLevel level() const { return m_level; }
    unsigned styleMask() const { return m_styleMask; }
    void setStyleMask(unsigned mask);
    unsigned collectionBehavior() const { return m_collectionBehavior; }
    void setCollectionBehavior(unsigned behavior);
    /// Whether the window may show in screen captures; Linux desktops cannot keep a window out of them.
    bool isShareable() const { return m_shareable; }
    void setShareable(bool shareable) { m_shareable = shareable; }
    /// Whether a press on the window's background drags the window.
    bool isMovableByBackground() const { return m_movableByBackground; }
    void setMovableByBackground(bool movable) { m_movableByBackground = movable; }

    /// The widget the window shows; none once it was removed.
    QWidget* contentView() const { return m_content; }
    /// Shows `content` in the window, which then takes the content's size and follows it; deletes the
    /// content shown before. Null removes it.
    void setContentView(QWidget* content);

    /// Sets the height to that of the chosen screen's visible frame, keeping the width.
    void resizeToScreenHeight(QScreen* screen, bool animate);
    /// Moves the window onto the chosen screen and centres it there; without any screen, centres it where it
    /// is.
    void centerInScreen(QScreen* screen, bool animate);
    /// Places the window at `corner` of the chosen screen's visible frame (none: at its origin). Given
    /// margins, screen and corner are stored first; absent ones leave what is stored. Without any screen,
    /// nothing happens.
    void moveToScreen(QScreen* screen, std::optional<ScreenCorner> corner, std::optional<double> margin,
                      std::optional<double> marginHorizontal, bool animate);
    /// Closes the window whatever it would answer to a request to close.
    void forceClose();
    /// Runs `changes` on the window, or with `animate` on an animator that takes it there along `timing` in
    /// `seconds`, calling `completion` when that animation ends. Without animation `completion` is not
    /// called.
    void animateChanges(const QEasingCurve& timing, double seconds, bool animate,
                        const std::function<void(WindowAnimator&)>& changes,
                        std::function<void()> completion = {});
    /// Sends `change` to the window, or with `animate` through the standard placement animation.
    void place(bool animate, const std::function<void(WindowAnimator&)>& change);

    /// Shows the window and brings it to the front, giving it the focus when it may take it.
    void present();
    /// Whether a frame or opacity animation is running.
    bool isAnimating() const;

signals:
    /// Sent after each size change.
    void didResize();
    /// Sent with the new screen whenever the window moves to another screen.
    void didChangeScreen(QScreen* screen);
    /// Sent when the window is about to close.
    void willClose();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    /// Called when the window is about to close; the base marks it closed.
    virtual void windowWillClose();
    /// Called after a size change; the base puts a window placed at a position on a given screen back there.
    virtual void windowDidResize();

private:
    friend class WindowAnimator;
    struct AnimationGroup;

    void setFlagsKeepingVisibility(Qt::WindowFlags flags);
    void applyFrame(const QRect& frame);
    void animateFrameTo(const QRect& frame, const QEasingCurve& curve, double seconds,
                        const std::shared_ptr<AnimationGroup>& group);
    void animateAlphaTo(double alpha, const QEasingCurve& curve, double seconds,
                        const std::shared_ptr<AnimationGroup>& group);
    void stopFrameAnimation();
    void placeAtCorner(QScreen* screen, std::optional<ScreenCorner> corner, bool animate);
    QRect targetFrame() const;
    void trackScreen();

    bool m_allowToBecomeKey = false;
    bool m_closed = true;
    bool m_ignoresMouseEvents = false;
    bool m_shareable = true;
    bool m_movableByBackground = false;
    WindowLevel m_level = WindowLevel::floating;
    unsigned m_styleMask = WindowStyle::fullSizeContentView;
    unsigned m_collectionBehavior = 0;
    QWidget* m_content = nullptr;

    AnimatedValue* m_frameProgress;
    AnimatedValue* m_alpha;
    QRect m_frameFrom;
    QRect m_frameTo;
    std::shared_ptr<AnimationGroup> m_frameGroup;
    std::shared_ptr<AnimationGroup> m_alphaGroup;
    QPointer<QWindow> m_trackedHandle;
};

} // namespace forgekit
