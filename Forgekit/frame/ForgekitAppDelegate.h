#pragma once

#include "Forgekit/Extensions/Appearance.h"
#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/WorkItem.h"
#include "Forgekit/frame/ForgekitWindow.h"
#include "Forgekit/frame/HotkeyHookup.h"
#include "Forgekit/frame/SystemChangeSources.h"
#include "Forgekit/ui/EnvState.h"

#include <QColor>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace forgekit {

class PanelWindow;

/// The notification posted on the default notification centre when the screens, the frontmost application
/// or the active workspace change.
inline const QString mainScreenChangedNotification = QStringLiteral("MainScreenChanged");

/// The status-bar length that gives a square item.
inline constexpr double squareStatusItemLength = -2;

/// What the delegate base drives of a status-bar controller.
class StatusBarPanel {
public:
    virtual ~StatusBarPanel() = default;
    /// Whether the panel's window exists and is visible.
    virtual bool isPanelVisible() const = 0;
    virtual void showPopover() = 0;
    virtual void hidePopover() = 0;
};

/// What a status-bar controller is made from.
struct StatusBarSetup {
    /// Makes the panel's content each time it is shown.
    std::function<QWidget*()> contentView;
    /// The panel's accent colour; none leaves the library's default to the controller.
    std::optional<QColor> accentColor;
    QString imageName;
    double length = squareStatusItemLength;
};

/// The answer to a request to quit.
enum class TerminateReply {
    terminateNow,
    terminateCancel,
};

/// The application delegate base of the library. It counts launches, installs the crash-relaunch handlers,
/// makes the status-bar controller when the application gives panel content, observes the appearance, the
/// screens, the frontmost application and the active workspace, and hooks the hotkey manager up. The
/// platform application calls its operations on the main thread.
///
/// An application without `contentView` gets no status item: every path that needs one does nothing.
class ForgekitAppDelegate : public QObject {
    Q_OBJECT
public:
    /// What the delegate uses around it. Tests replace members before the launch.
    struct Services {
        std::shared_ptr<HotkeyHookup> hotkeys;
        /// Called once, when the observers are set up.
        std::function<SystemChangeSources()> changeSources;
        std::function<void()> installCrashHandlers;
        /// Makes the status-bar controller; none in a program without one, which then gets no status item.
        std::function<std::unique_ptr<StatusBarPanel>(const StatusBarSetup&)> makeStatusBar;

        /// The shared hotkey manager, the real change sources and crash handlers, and the library's
        /// status-bar controller (made only for an application that gives panel content).
        static Services system();
    };

    /// Reads `autoRestartOnCrash` into `shouldRestartOnCrash`.
    explicit ForgekitAppDelegate(Services services = Services::system(), QObject* parent = nullptr);
    ~ForgekitAppDelegate() override;

    /// The delegate whose launch sequence ran last; null before any did (or once it is destroyed).
    static ForgekitAppDelegate* sharedAppDelegate();

    /// The launch sequence. A subclass that overrides it calls this one.
    virtual void applicationDidFinishLaunching();
    /// The first activation after launch does nothing; later ones show the panel when the status item is
    /// hidden and the panel is not visible.
    virtual void applicationDidBecomeActive();
    virtual void applicationDidResignActive();
    /// Asked when the application is requested to quit; the base agrees.
    virtual TerminateReply applicationShouldTerminate();
    /// Called once the application will quit.
    virtual void applicationWillTerminate();

    /// Hook for subclasses, called with the current appearance after theme changes settle (50 ms).
    virtual void appearanceChanged(const Appearance& appearance);
    /// Starts the appearance and main-screen observers; posts "MainScreenChanged" once while it runs.
    virtual void setupObservers();
    /// Hook for subclasses: the status-bar controller calls it instead of showing the panel when panels
    /// are not allowed.
    virtual void statusItemAction();

    bool initialized() const { return m_initialized; }
    virtual void setInitialized(bool initialized);

    /// Hides the status panel when there is one.
    void hidePopover();
    /// Makes the status-bar controller when `contentView` is given.
    void setupStatusBar();

    /// Shows the in-app notification panel flush with the top-right corner of the primary screen's visible
    /// frame: a heading line "# <title>" (unless the title is empty) above `lines`, and the buttons that are
    /// given, whose answer goes to `action`. The panel closes `closeAfter` ms later; an earlier panel closes
    /// at once and its pending close is called off. Nothing happens without a screen.
    void showNotification(const QString& title, const QStringList& lines,
                          const std::optional<QString>& yesButtonText,
                          const std::optional<QString>& noButtonText, int closeAfter,
                          std::function<void(bool)> action);

    /// The in-app notification panel shown last; a closed one stays until the next replaces it.
    PanelWindow* notificationPopover() const;
    /// Stores `panel` (the delegate owns it); the panel stored before closes.
    void setNotificationPopover(PanelWindow* panel);
    /// The pending close of the notification panel.
    const WorkItemPtr& notificationCloser() const { return m_notificationCloser; }
    /// Stores `closer`; the one stored before is cancelled.
    void setNotificationCloser(WorkItemPtr closer);

    StatusBarPanel* statusBar() const { return m_statusBar.get(); }
    HotkeyHookup& hotkeys() const { return *m_services.hotkeys; }

    /// Whether the special hotkey toggles the status panel.
    Observable<bool> showPopoverOnSpecialKey{true};
    /// The interface state the library's views share with the delegate (not recording, closed); the status
    /// panel keeps its pending close in `menuHideTask`.
    EnvState env{false, true};
    /// `autoRestartOnCrash` as read at construction.
    bool shouldRestartOnCrash;
    bool showPopoverOnFirstLaunch = true;
    QCoreApplication* application = QCoreApplication::instance();
    SubscriptionBag observers;
    /// Run last by the launch sequence.
    std::function<void()> onFinishLaunching;
    /// The status panel's content; none for an application without a status item.
    std::function<QWidget*()> contentView;
    std::optional<QColor> accentColor;
    std::optional<QUrl> appStoreURL;
    double statusItemLength = squareStatusItemLength;
    bool didBecomeActiveAtLeastOnce = false;

private:
    void toggleStatusPanel();

    Services m_services;
    SystemChangeSources m_sources;
    std::unique_ptr<StatusBarPanel> m_statusBar;
    WindowPtr<PanelWindow> m_notificationPopover;
    WorkItemPtr m_notificationCloser;
    bool m_initialized = false;
};

} // namespace forgekit
