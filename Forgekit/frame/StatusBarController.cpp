/*
 * Runs the status panel: a tray item whose click opens or closes a panel window, created on first
 * show from the view provider and, when asked, destroyed a while after it hides. The panel is
 * placed under the item or, with no visible item, on the pointer. Input monitors,
 * application-state and workspace signals and debounced notifications close it, and the time of a
 * close caused by lost focus guards the item click that caused it. The hide-icon setting, an edit
 * menu whose shortcuts live on the window, and a drag flag that holds back screen-change news are
 * kept alongside. The pending destroy task lives in the shared env state, so shows, hides and the
 * destructor all clear or cancel it.
 */
#include "Forgekit/frame/StatusBarController.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/NotificationCenter.h"
#include "Forgekit/Util/RateLimit.h"
#include "Forgekit/Util/Setting.h"
#include "Forgekit/frame/FrameSettings.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "Forgekit/frame/ScreenPlacement.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/Palette.h"
#include "platform/DesktopActivity.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QScreen>

namespace forgekit {

namespace {

// Delay before a newly shown panel is placed a second time.
constexpr std::int64_t repositionDelayMs = 10;
// Delay before a panel shown at least once reopens after the icon is hidden or shown.
constexpr std::int64_t reappearDelayMs = 10;

// Only button presses count as clicks outside the panel; releases and moves are ignored.
constexpr EventTypeMask outsideClickEvents = EventMask::leftMouseDown | EventMask::rightMouseDown;
// A left press marks the start of a drag; a release of any button ends it.
constexpr EventTypeMask dragEvents =
    EventMask::leftMouseDown | EventMask::leftMouseUp | EventMask::rightMouseUp | EventMask::otherMouseUp;

// A panel that shows above everything and may take the focus for its controls, but stays out of the task
// bar and window cycling and follows the user across workspaces.
constexpr unsigned panelStyle =
    WindowStyle::utilityWindow | WindowStyle::nonactivatingPanel | WindowStyle::fullSizeContentView;
constexpr unsigned panelCollection = WindowCollection::canJoinAllSpaces | WindowCollection::transient |
                                     WindowCollection::fullScreenDisallowsTiling;

/// Calls `work` 10 ms after the last post of `name` on the default centre.
Subscription debouncedNotification(const QString& name, int intervalMs, std::function<void()> work) {
    // Each post is handed to the Debouncer instead of calling work directly, so a burst of posts
    // can collapse into fewer calls.
    return detail::subscribeThrough(
        [name](auto send) {
            return NotificationCenter::defaultCenter().observe(name, [send](const Notification&) { send(); });
        },
        std::make_shared<Debouncer<>>(intervalMs, [work = std::move(work)] { work(); }));
}

void postMainScreenChanged() {
    NotificationCenter::defaultCenter().post(mainScreenChangedNotification);
}

} // namespace

std::unique_ptr<StatusBarPanel> StatusBarController::make(const StatusBarSetup& setup) {
    // Without an accent in the setup the panel uses the palette's ochre.
    const Color accent = setup.accentColor ? Color(*setup.accentColor) : paletteOchre();
    auto content = setup.contentView;
    // The provider captures accent and content by value and builds a new ForgekitView on each
    // call, one for each window the controller creates.
    return std::make_unique<StatusBarController>(
        [accent, content]() -> QWidget* { return new ForgekitView(accent, content); }, setup.imageName,
        setup.length);
}

StatusBarController::StatusBarController(ViewProvider view, QString imageName, double length)
    : StatusBarController(std::move(view), std::move(imageName), length, Services()) {}

StatusBarController::StatusBarController(ViewProvider view, QString imageName, double length,
                                         Services services)
    : m_view(std::move(view))
    , m_imageName(std::move(imageName))
    , m_length(length)
    , m_statusItem(services.statusItem ? std::move(services.statusItem) : StatusItem::systemTray())
    , m_desktop(services.desktop ? std::move(services.desktop) : platform::DesktopActivity::shared())
    , m_givenEnv(services.env)
    , m_ownEnv(std::make_unique<EnvState>())
    , m_eventMonitor(outsideClickEvents, [this](const InputEvent& event) { handleOutsideClick(event); })
    , m_dragEventMonitorLocal(dragEvents,
                              [this](const InputEvent& event) -> std::optional<InputEvent> {
                                  if (event.type == EventType::leftMouseDown)
                                      draggingWindow = true;
                                  else
                                      endDrag();
                                  // The event is returned unchanged, so this monitor only
                                  // observes.
                                  return event;
                              })
    , m_dragEventMonitorGlobal(dragEvents, [this](const InputEvent&) {
        // The global monitor only ends drags; a press elsewhere never starts one.
        if (draggingWindow)
            endDrag();
    }) {
    observers.push_back(
        debouncedNotification(QStringLiteral("closePopover"), requestDebounceMs, [this] { hidePopover(); }));
    observers.push_back(
        debouncedNotification(QStringLiteral("openPopover"), requestDebounceMs, [this] { showPopover(); }));
    if (m_desktop) {
        // A workspace change closes the panel only while the tray item is shown; a panel opened at
        // the pointer stays.
        observers.push_back(debounce(m_desktop->activeWorkspaceChanged(), requestDebounceMs, [this] {
            if (m_statusItem->isVisible())
                hidePopover();
        }));
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Any state other than active counts as resigning.
            if (state != Qt::ApplicationActive)
                applicationDidResignActive();
        });
    }

    if (m_statusItem->hasButton())
        m_statusItem->setImage(m_imageName);
    observers.push_back(m_statusItem->clicked().connect([this] { statusItemClick(); }));
    // The setting's value at construction hides the icon at once; the observer below handles later
    // changes.
    if (keys::hideMenubarIcon().read()) {
        m_statusItem->setImage(std::nullopt);
        m_statusItem->setVisible(false);
    }
    // The icon follows the setting from its current value on; repeated and unchanged values are dropped.
    auto last = std::make_shared<std::optional<SettingChange<bool>>>();
    QPointer<StatusBarController> self(this);
    observers.push_back(
        observeChanges<bool>(keys::hideMenubarIcon(), true, [self, last](const SettingChange<bool>& change) {
            // An exact repeat of the previous change, or a change whose old and new values agree,
            // is dropped.
            if (*last == change || change.oldValue == change.newValue)
                return;
            *last = change;
            auto apply = [self, hidden = change.newValue] {
                if (self)
                    self->setIconHidden(hidden);
            };
            // The change may arrive on another thread; the controller is touched only on the main
            // thread, and through the QPointer a controller destroyed meanwhile is skipped.
            if (isMainThread())
                apply();
            else
                runOnMainAsync(apply);
        }));

    m_dragEventMonitorLocal.start();
    m_dragEventMonitorGlobal.start();
    // Must precede the first setWindow, which adds m_editMenu's actions to the window.
    rebuildMainMenu();
}

StatusBarController::~StatusBarController() {
    // A pending destroy is cancelled so it cannot run against a controller being torn down.
    if (const WorkItemPtr& pending = env().menuHideTask())
        pending->cancel();
    // Every subscription, including the window's close and screen observers, ends before the
    // window is force-closed, so closing it here does not reach windowWillClose or screenChanged.
    observers.clear();
    m_windowCloseObserver.cancel();
    m_screenObserver.cancel();
    if (m_window)
        m_window->forceClose();
}

EnvState& StatusBarController::env() const {
    // An injected env comes first, then the delegate's, then the controller's own.
    if (m_givenEnv)
        return *m_givenEnv;
    if (ForgekitAppDelegate* delegate = ForgekitAppDelegate::sharedAppDelegate())
        return delegate->env;
    return *m_ownEnv;
}

void StatusBarController::setWindow(PanelWindow* window) {
    WindowPtr<PanelWindow> previous = std::exchange(m_window, WindowPtr<PanelWindow>(window));
    // The previous close subscription is moved aside instead of dropped and lives until this
    // function returns, past the previous window's forceClose below.
    Subscription previousCloseObserver = std::move(m_windowCloseObserver);
    if (window) {
        // The window may become key and carries the edit menu's actions, so their shortcuts fire
        // inside the panel.
        window->setAllowToBecomeKey(true);
        window->addActions(m_editMenu->actions());
        m_windowCloseObserver =
            connectSignal(window, &ForgekitWindow::willClose, [this] { windowWillClose(); });
    }
    if (previous)
        previous->forceClose();
    if (window)
        m_screenObserver =
            connectSignal(window, &ForgekitWindow::didChangeScreen, [this](QScreen*) { screenChanged(); });
    else
        m_screenObserver.cancel();
    // onWindowCreation runs once the window is fully wired, for every non-null window set.
    if (onWindowCreation && window)
        onWindowCreation(window);
}

bool StatusBarController::isPanelVisible() const {
    return m_window && m_window->isVisible();
}

std::optional<QPoint> StatusBarController::popoverPosition() {
    // Null is also returned when the item has no anchor geometry, when there is no window or
    // content, or when no screen exists.
    if (centerOnScreen)
        return std::nullopt;
    const std::optional<QRect> item = m_statusItem->anchorGeometry();
    if (!item || !m_window || !m_window->contentView())
        return std::nullopt;
    // The screen is the one under the item's centre, else the primary one.
    QScreen* screen = QGuiApplication::screenAt(item->center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    const QPoint origin = placement::statusPanelOrigin(*item, screen->geometry(), screen->availableGeometry(),
                                                       m_window->size(), m_window->width());
    // The stored position is written only when it changes.
    if (origin != storedPosition.get())
        storedPosition = origin;
    return origin;
}

void StatusBarController::showAt(std::optional<QPoint> point) {
    m_window->show(point, false, true, screenCorner, margin, std::nullopt, nullptr);
}

void StatusBarController::showPopover() {
    // Drops the destroy task that an earlier hide stored in the shared env state.
    env().setMenuHideTask(nullptr);
    setPopoverClosed(false);
    popoverShownAtLeastOnce = true;
    // The window is made on first show, and again after destroyWindow.
    if (!m_window)
        setWindow(PanelWindow::window(m_view(), nullptr, std::nullopt, panelStyle, panelCollection));

    if (m_statusItem->isVisible()) {
        // With allowPopover false the click goes to the delegate's status-item action instead of
        // the panel.
        if (allowPopover) {
            showAt(popoverPosition());
            QPointer<StatusBarController> self(this);
            // A second placement 10 ms later recomputes the origin from the item and the window's
            // size at that moment.
            runOnMainAfterMs(repositionDelayMs, [self] {
                if (self)
                    self->repositionPopover();
            });
        } else {
            callStatusItemAction();
        }
        // The outside-click monitor starts in both branches, even when only the action was called.
        m_eventMonitor.start();
        return;
    }
    if (!allowPopover) {
        callStatusItemAction();
        return;
    }
    // With the item hidden there is no anchor: the panel is centred on the pointer, or given a
    // null point with centerOnScreen.
    if (m_window) {
        const std::optional<QPoint> point =
            centerOnScreen
                ? std::nullopt
                : std::optional<QPoint>(placement::mouseCenteredOrigin(QCursor::pos(), m_window->size()));
        showAt(point);
    }
}

void StatusBarController::repositionPopover() {
    // A panel closed in the meantime stays closed.
    if (m_window && m_window->isVisible())
        showAt(popoverPosition());
}

void StatusBarController::hidePopover() {
    env().setMenuHideTask(nullptr);
    if (!m_window)
        return;
    m_window->close();
    // The outside-click monitor stops with the panel.
    m_eventMonitor.stop();
    // With shouldDestroyWindowOnClose the window is destroyed destroyDelayMs later; the task is
    // kept in env state so showPopover, a later hide or the destructor can clear or cancel it.
    if (shouldDestroyWindowOnClose) {
        QPointer<StatusBarController> self(this);
        env().setMenuHideTask(runOnMainAfterMs(destroyDelayMs, [self] {
            if (self)
                self->destroyWindow();
        }));
    }
}

void StatusBarController::destroyWindow() {
    if (m_window) {
        // The content view is detached before the window is force-closed.
        m_window->setContentView(nullptr);
        m_window->forceClose();
    }
    // Drops the window and its screen observer; the next show builds a new window.
    setWindow(nullptr);
}

void StatusBarController::togglePopover() {
    if (isPanelVisible())
        hidePopover();
    else
        showPopover();
}

void StatusBarController::statusItemClick() {
    // The click's own left press has set draggingWindow through the local monitor; clearing it
    // before and after the toggle keeps the click from counting as a drag.
    draggingWindow = false;
    // Clicking the item of an open panel first takes the focus from the panel, which closes it; the click
    // itself then arrives and must not open it again.
    const bool closedByThisClick =
        m_focusLeftAtMs && Clock::current().monotonicMilliseconds() - *m_focusLeftAtMs < reopenGuardMs;
    m_focusLeftAtMs.reset();
    if (!closedByThisClick || isPanelVisible())
        togglePopover();
    draggingWindow = false;
}

void StatusBarController::showPopoverIfHidden() {
    if (!isPanelVisible())
        showPopover();
}

void StatusBarController::windowWillClose() {
    setPopoverClosed(true);
}

void StatusBarController::handleOutsideClick(const InputEvent& event) {
    // A click landing on any top-level window of this application does not count as outside.
    if (!m_window || QApplication::topLevelAt(event.location.toPoint()))
        return;
    if (m_window->isVisible() && m_statusItem->isVisible() && !shouldLeavePopoverOpen)
        hideBecauseFocusLeft();
}

void StatusBarController::applicationDidResignActive() {
    if (m_window && m_window->isVisible() && m_statusItem->isVisible() && !shouldLeavePopoverOpen)
        hideBecauseFocusLeft();
}

void StatusBarController::hideBecauseFocusLeft() {
    hidePopover();
    // Recorded after hiding, for the reopen guard in statusItemClick.
    m_focusLeftAtMs = Clock::current().monotonicMilliseconds();
}

void StatusBarController::endDrag() {
    draggingWindow = false;
    // exchange reads and clears the flag in one step, so a drag that crossed screens posts the
    // notification once.
    if (changedWindowScreen.exchange(false))
        postMainScreenChanged();
}

void StatusBarController::screenChanged() {
    // While the user drags the panel, the news waits for the mouse button to come up.
    if (draggingWindow)
        changedWindowScreen = true;
    else
        postMainScreenChanged();
}

void StatusBarController::setIconHidden(bool hidden) {
    // The panel closes before the item changes.
    hidePopover();
    m_statusItem->setVisible(!hidden);
    if (m_statusItem->hasButton())
        m_statusItem->setImage(hidden ? std::nullopt : std::optional<QString>(m_imageName));
    // Example: hiding the icon after the panel was shown once reopens it 10 ms later through
    // showPopover's hidden-item branch, at the pointer or through the status-item action.
    if (popoverShownAtLeastOnce) {
        QPointer<StatusBarController> self(this);
        runOnMainAfterMs(reappearDelayMs, [self] {
            if (self)
                self->showPopover();
        });
    }
}

void StatusBarController::callStatusItemAction() {
    // With no delegate the action is dropped.
    if (ForgekitAppDelegate* delegate = ForgekitAppDelegate::sharedAppDelegate())
        delegate->statusItemAction();
}

void StatusBarController::rebuildMainMenu() {
    auto menu = std::make_unique<QMenu>(QStringLiteral("Edit"));
    menu->setObjectName(QStringLiteral("statusPanel.editMenu"));
    const auto add = [&menu](const QString& title, const QKeySequence& key, std::function<void()> action) {
        QAction* item = menu->addAction(title);
        item->setShortcut(key);
        // WindowShortcut limits each shortcut to the window holding the action, the panel.
        item->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
    };
    // Without a target the editing commands go to the focused control or the nearest of its ancestors that
    // knows them.
    const auto toFocused = [](const char* slot) {
        return [slot] {
            // Example: with a QLineEdit focused, Copy finds copy() on the line edit itself; for a
            // focused widget lacking the slot the walk climbs its parents, and when none has it
            // nothing happens.
            for (QObject* target = QApplication::focusWidget(); target; target = target->parent()) {
                const int index = target->metaObject()->indexOfMethod(QByteArray(slot) + "()");
                if (index >= 0) {
                    QMetaObject::invokeMethod(target, slot);
                    return;
                }
            }
        };
    };
    QPointer<StatusBarController> self(this);
    // Quit goes through PlatformApplication::terminate when one exists, so the delegate is asked
    // first; otherwise the event loop is told to quit directly.
    add(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [] {
        if (PlatformApplication* application = PlatformApplication::shared())
            application->terminate();
        else
            QCoreApplication::quit();
    });
    // Captured through the QPointer, so a shortcut firing after the controller is gone does
    // nothing.
    add(QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), [self] {
        if (self)
            self->hidePopover();
    });
    add(QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), toFocused("selectAll"));
    add(QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), toFocused("copy"));
    add(QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), toFocused("cut"));
    add(QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), toFocused("paste"));
    add(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), toFocused("undo"));
    add(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), toFocused("redo"));
    if (m_window) {
        // The old actions are removed from the window before the new ones are added, so each
        // shortcut is bound once.
        for (QAction* old : m_editMenu->actions())
            m_window->removeAction(old);
        m_window->addActions(menu->actions());
    }
    // Replacing m_editMenu destroys the old menu along with the actions it created.
    m_editMenu = std::move(menu);
}

} // namespace forgekit
