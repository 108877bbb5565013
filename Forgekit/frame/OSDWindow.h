#pragma once

#include "Forgekit/Util/WorkItem.h"
#include "Forgekit/frame/ForgekitWindow.h"

#include <concepts>

namespace forgekit {

/// An on-screen display: a view shown in a transparent floating window that the pointer passes through,
/// placed by its last placement request, kept in place while its size changes, and faded out and closed on
/// timers. Main thread.
class OSDWindow : public ForgekitWindow {
    Q_OBJECT
public:
    /// How a display window is made.
    struct Options {
        /// Whether closing deletes the window (its owner then holds it by QPointer).
        bool releaseWhenClosed = false;
        WindowLevel level = WindowLevel::floating;
        /// Shown on every workspace (X11), otherwise on the current one.
        bool allSpaces = true;
        bool shareable = true;
        QScreen* screen = nullptr;
        std::optional<ScreenCorner> corner = std::nullopt;
        bool allowsMouse = false;
    };

    /// One showing: where (as `ForgekitWindow::PositionArguments`), and the timers. With `closeAfter` above
    /// 0 the window starts fading `fadeAfter` ms after it shows, over `fadeDuration` seconds, and closes
    /// `closeAfter` ms after the fade began; with 0 or less it stays until hidden.
    struct ShowArguments {
        std::optional<QPoint> point = std::nullopt;
        int closeAfter = 0;
        /// 0 or more; a negative delay counts as 0.
        int fadeAfter = 0;
        double fadeDuration = 0.2;
        std::optional<double> offCenter = std::nullopt;
        std::optional<double> verticalOffset = std::nullopt;
        bool centerWindow = false;
        std::optional<ScreenCorner> corner = std::nullopt;
        std::optional<double> margin = std::nullopt;
        std::optional<double> marginHorizontal = std::nullopt;
        QScreen* screen = nullptr;
        bool animate = false;
    };

    /// The opacity a fade ends at, just above invisible.
    static constexpr double fadedAlpha = 0.01;
    /// How often at most a size change re-places the window, in ms.
    static constexpr int resizeThrottleMs = 10;

    explicit OSDWindow(QWidget* parent = nullptr);
    ~OSDWindow() override;

    /// A window of class `W` around `view` (which it takes), set up for display and not yet shown. The
    /// caller owns it, unless it is released when closed.
    template <std::derived_from<OSDWindow> W = OSDWindow>
    static W* window(QWidget* view, const Options& options) {
        auto* made = new W;
        made->setUp(view, options);
        return made;
    }

    /// Places and shows the window (opacity 1) and starts its timers; a pending close is called off and a
    /// pending fade replaced.
    void show(const ShowArguments& arguments);
    using QWidget::show;
    /// Calls every timer off, ends the size observation and closes the window at once.
    void hide();
    /// Places the window by `arguments`: at a position, at a point, or on the chosen screen by
    /// `placement::displayOrigin`.
    void position(const PositionArguments& arguments);

    /// The size observation made by the first `show`; ended by `hide` and by the scheduled close.
    Subscription resizeObserver;
    const WorkItemPtr& closer() const { return m_closer; }
    const WorkItemPtr& fader() const { return m_fader; }

protected:
    void setUp(QWidget* view, const Options& options);

private:
    void fadeOut(int closeAfter, double fadeDuration);

    WorkItemPtr m_closer;
    WorkItemPtr m_fader;
};

} // namespace forgekit
