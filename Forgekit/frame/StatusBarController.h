#pragma once

#include "Forgekit/Util/EventMonitor.h"
#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/ScreenCorner.h"
#include "Forgekit/frame/ForgekitAppDelegate.h"
#include "Forgekit/frame/PanelWindow.h"
#include "Forgekit/frame/StatusItem.h"

#include <QObject>
#include <QPoint>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace platform {
class DesktopActivity;
}

namespace forgekit {

class EnvState;

/// One item in the desktop's status area and a floating panel that opens under it, in the manner of a
/// menu-bar application. The panel is built on demand from the view provider, placed under the item (under
/// the pointer where the desktop does not say where the item is; centred on the pointer when the item is
/// hidden), hidden when the application loses the focus or the user clicks
/// elsewhere, and destroyed 2000 ms after it hides. Other parts of the program may post "openPopover" and
/// "closePopover" on the default notification centre. Main thread.
class StatusBarController : public QObject, public StatusBarPanel {
    Q_OBJECT
public:
    using ViewProvider = std::function<QWidget*()>;

    /// What the controller uses around it; tests replace members.
    struct Services {
        /// The status item; none makes a tray icon.
        std::unique_ptr<StatusItem> statusItem;
        /// Where workspace switches come from; none uses the desktop's.
        std::shared_ptr<platform::DesktopActivity> desktop;
        /// The state that keeps the panel's pending destruction; none uses the running application
        /// delegate's (or, before there is one, one of the controller's own).
        EnvState* env = nullptr;
    };

    /// How long a hidden panel is kept before it is destroyed, in ms.
    static constexpr int destroyDelayMs = 2000;
    /// How long requests to show or hide the panel are gathered, in ms.
    static constexpr int requestDebounceMs = 10;
    /// A click on the item this soon after the panel closed because the focus went elsewhere is the click
    /// that took the focus away, and leaves the panel closed, in ms.
    static constexpr int reopenGuardMs = 300;

    StatusBarController(ViewProvider view, QString imageName, double length);
    StatusBarController(ViewProvider view, QString imageName, double length, Services services);
    ~StatusBarController() override;

    /// The controller the application delegate base makes from its status-bar set-up: the content wrapped in
    /// the kit's root view with the accent colour (ochre when none is given).
    static std::unique_ptr<StatusBarPanel> make(const StatusBarSetup& setup);

    SubscriptionBag observers;
    std::atomic<bool> popoverShownAtLeastOnce{false};
    /// While true, clicks elsewhere and the loss of focus leave the panel open.
    std::atomic<bool> shouldLeavePopoverOpen{false};
    /// While true, hiding the panel schedules its destruction.
    std::atomic<bool> shouldDestroyWindowOnClose{true};
    std::atomic<bool> changedWindowScreen{false};
    std::atomic<bool> draggingWindow{false};
    /// The last computed panel position.
    Observable<QPoint> storedPosition;
    std::function<void(PanelWindow*)> onWindowCreation;
    /// When true, the panel is centred on its screen (unless `screenCorner` is set).
    bool centerOnScreen = false;
    /// When set, the panel shows at this position of its screen.
    std::optional<ScreenCorner> screenCorner;
    std::optional<double> margin;
    /// When false, requests to show the panel call the running delegate's `statusItemAction` instead.
    bool allowPopover = true;

    StatusItem& statusItem() const { return *m_statusItem; }
    const QString& imageName() const { return m_imageName; }
    double length() const { return m_length; }
    PanelWindow* window() const { return m_window.get(); }
    /// Replaces the panel (the previous one closes); the controller owns it.
    void setWindow(PanelWindow* window);
    /// The state that keeps the pending destruction of the panel.
    EnvState& env() const;
    /// The "Edit" menu whose actions every panel carries.
    QMenu* editMenu() const { return m_editMenu.get(); }
    /// Watches for clicks elsewhere while the panel shows.
    const GlobalEventMonitor& eventMonitor() const { return m_eventMonitor; }

    /// Where the panel goes under the status item (under the pointer where the desktop does not say where
    /// the item is); none when it is centred (no button, no screen, no panel).
    std::optional<QPoint> popoverPosition();

    bool isPanelVisible() const override;
    void showPopover() override;
    void hidePopover() override;
    /// Hides a visible panel, otherwise shows it.
    void togglePopover();
    void statusItemClick();
    void showPopoverIfHidden();
    /// Rebuilds the "Edit" menu: Quit, Close Window and the editing commands of the focused control.
    void rebuildMainMenu();
    /// A click outside the application's windows: hides the panel unless it is to stay open.
    void handleOutsideClick(const InputEvent& event);
    /// The application lost the focus: hides the panel as a click elsewhere would.
    void applicationDidResignActive();
    /// The panel is about to close.
    void windowWillClose();

private:
    void destroyWindow();
    void repositionPopover();
    void showAt(std::optional<QPoint> point);
    void screenChanged();
    void endDrag();
    void setIconHidden(bool hidden);
    void callStatusItemAction();
    void hideBecauseFocusLeft();

    ViewProvider m_view;
    QString m_imageName;
    double m_length;
    std::unique_ptr<StatusItem> m_statusItem;
    std::shared_ptr<platform::DesktopActivity> m_desktop;
    EnvState* m_givenEnv;
    std::unique_ptr<EnvState> m_ownEnv;
    WindowPtr<PanelWindow> m_window;
    Subscription m_screenObserver;
    Subscription m_windowCloseObserver;
    std::optional<std::int64_t> m_focusLeftAtMs;
    std::unique_ptr<QMenu> m_editMenu;
    GlobalEventMonitor m_eventMonitor;
    LocalEventMonitor m_dragEventMonitorLocal;
    GlobalEventMonitor m_dragEventMonitorGlobal;
};

} // namespace forgekit
