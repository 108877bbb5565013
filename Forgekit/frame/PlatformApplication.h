#pragma once

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/frame/ForgekitAppDelegate.h"

#include <QObject>
#include <functional>
#include <memory>

namespace forgekit {

/// The running application as its delegate sees it: owns the delegate and turns Qt's application events into
/// the delegate's operations. The launch is finished on the first turn of the event loop; becoming active
/// and resigning follow Qt's application state; a request to quit (`terminate`, or Qt's own quit request,
/// which SIGINT and the session send) asks "should terminate", then tells "will terminate" and leaves the
/// loop with status 0. Closing the last window never quits. In a widget application it installs the UI
/// kit's theme. Made on the main thread after the Qt application,
/// one at a time.
class PlatformApplication : public QObject {
    Q_OBJECT
public:
    explicit PlatformApplication(std::unique_ptr<ForgekitAppDelegate> delegate);
    ~PlatformApplication() override;

    /// The application made last; null when there is none.
    static PlatformApplication* shared();

    ForgekitAppDelegate& delegate() const { return *m_delegate; }

    /// Schedules the end of the launch for the loop's first turn. Called once.
    void start();
    /// `start`, then runs the event loop; gives the status the loop ended with.
    int run();

    /// Asks the delegate whether to quit; when it agrees, tells it and ends the loop. A request made while
    /// the delegate is still being asked is ignored.
    void terminate();

    /// Whether the application is the active one.
    bool isActive() const { return m_active; }
    /// Feeds a change of Qt's application state to the delegate (Qt's own changes arrive here too).
    void handleApplicationStateChange(Qt::ApplicationState state);

    ActivationPolicy activationPolicy() const { return m_policy; }
    /// Kept as state: regular shows the main window in the task bar, accessory runs without a visible window.
    void setActivationPolicy(ActivationPolicy policy);

    /// Replaces how the loop is left (tests record it instead).
    void setExitHandler(std::function<void(int)> exit) { m_exit = std::move(exit); }

signals:
    void activationPolicyChanged(forgekit::ActivationPolicy policy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finishLaunching();

    std::unique_ptr<ForgekitAppDelegate> m_delegate;
    std::function<void(int)> m_exit;
    ActivationPolicy m_policy = ActivationPolicy::regular;
    bool m_started = false;
    bool m_launched = false;
    bool m_active = false;
    bool m_askingToTerminate = false;
};

} // namespace forgekit
