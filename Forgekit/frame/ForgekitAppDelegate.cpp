/*
 * Runs the library's application lifecycle around a set of injected Services. The launch sequence
 * counts launches, may install crash handlers, builds the status-bar controller, starts the system
 * observers and wires the special hotkey to toggle the status panel. On the very first launch it
 * opens the panel after a second. Deferred callbacks hold a QPointer to the delegate and do
 * nothing once it is gone. Notification panels are shown one at a time: storing a new panel or a
 * new closer closes or cancels the one stored before.
 */
#include "Forgekit/frame/ForgekitAppDelegate.h"

#include "Forgekit/Util/CrashRelaunch.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/NotificationCenter.h"
#include "Forgekit/Util/RateLimit.h"
#include "Forgekit/frame/FrameSettings.h"
#include "Forgekit/frame/PanelWindow.h"
#include "Forgekit/frame/StatusBarController.h"
#include "Forgekit/ui/NotificationView.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace forgekit {

namespace {

// A function-local static, made on first use. The QPointer nulls itself when the delegate is
// destroyed, so sharedAppDelegate then returns null rather than a dangling pointer.
QPointer<ForgekitAppDelegate>& runningDelegate() {
    static QPointer<ForgekitAppDelegate> delegate;
    return delegate;
}

constexpr std::int64_t appearanceDebounceMs = 50;
constexpr std::int64_t firstLaunchPanelDelayMs = 1000;
// The panel is shown once with its second flag false, then re-shown with it true this many
// milliseconds later.
constexpr std::int64_t notificationReplacementDelayMs = 10;

// Flush with the top-right corner of the visible frame.
QPoint notificationOrigin(const QScreen& screen, const QSize& size) {
    const QRect visible = screen.availableGeometry();
    // Example: a visible frame at (0, 25) that is 1440 wide and a panel 300 wide give the origin
    // (1140, 25).
    return QPoint(visible.x() + visible.width() - size.width(), visible.y());
}

} // namespace

ForgekitAppDelegate::Services ForgekitAppDelegate::Services::system() {
    return {HotkeyHookup::sharedKeysManager(), SystemChangeSources::system, forgekit::installCrashHandlers,
            StatusBarController::make};
}

ForgekitAppDelegate::ForgekitAppDelegate(Services services, QObject* parent)
    : QObject(parent)
    , shouldRestartOnCrash(keys::autoRestartOnCrash().read())
    , m_services(std::move(services)) {}

// Going through the setters cancels the pending close and force-closes the panel while the
// delegate still exists.
ForgekitAppDelegate::~ForgekitAppDelegate() {
    setNotificationCloser(nullptr);
    setNotificationPopover(nullptr);
}

ForgekitAppDelegate* ForgekitAppDelegate::sharedAppDelegate() {
    return runningDelegate().data();
}

void ForgekitAppDelegate::applicationDidFinishLaunching() {
    // Set first, so code run during the launch already finds this delegate through
    // sharedAppDelegate.
    runningDelegate() = this;

    // The count is incremented before the check further down, so the first launch reads 1 there.
    keys::launchCount().write(keys::launchCount().read() + 1);

    // Uses the value read at construction; changing the setting afterwards takes effect only for a
    // delegate constructed later.
    if (shouldRestartOnCrash && m_services.installCrashHandlers)
        m_services.installCrashHandlers();

    setupStatusBar();
    setupObservers();

    HotkeyHookup& hotkeys = *m_services.hotkeys;
    // The flag is read on each press, so changing showPopoverOnSpecialKey later takes effect
    // without rewiring.
    hotkeys.setOnSpecialHotkey([self = QPointer<ForgekitAppDelegate>(this)] {
        if (self && self->showPopoverOnSpecialKey.get())
            self->toggleStatusPanel();
    });
    hotkeys.initHotkeys();
    hotkeys.initFlagsChangedMonitors();

    if (keys::launchCount().read() == 1 && showPopoverOnFirstLaunch) {
        // The check runs when the timer fires, so a panel opened by the user during that second is
        // left alone.
        runOnMainAfterMs(firstLaunchPanelDelayMs, [self = QPointer<ForgekitAppDelegate>(this)] {
            if (self && self->m_statusBar && !self->m_statusBar->isPanelVisible())
                self->m_statusBar->showPopover();
        });
    }

    setInitialized(true);
    hotkeys.setInitialized(true);
    hotkeys.computeGroupModifiers();

    // Runs after the status bar, observers and hotkeys are all set up.
    if (onFinishLaunching)
        onFinishLaunching();
}

void ForgekitAppDelegate::applicationDidBecomeActive() {
    // The first activation is the one that comes with the launch, so it is swallowed.
    if (!didBecomeActiveAtLeastOnce) {
        didBecomeActiveAtLeastOnce = true;
        return;
    }
    // With the menubar icon hidden, reactivating the application is how the panel is reached.
    if (keys::hideMenubarIcon().read() && m_statusBar && !m_statusBar->isPanelVisible())
        m_statusBar->showPopover();
}

void ForgekitAppDelegate::applicationDidResignActive() {}

TerminateReply ForgekitAppDelegate::applicationShouldTerminate() {
    return TerminateReply::terminateNow;
}

void ForgekitAppDelegate::applicationWillTerminate() {}

void ForgekitAppDelegate::appearanceChanged(const Appearance&) {}

void ForgekitAppDelegate::statusItemAction() {}

void ForgekitAppDelegate::setInitialized(bool initialized) {
    m_initialized = initialized;
}

void ForgekitAppDelegate::setupObservers() {
    // Without a factory, m_sources keeps its default value and every source check below fails.
    if (m_services.changeSources)
        m_sources = m_services.changeSources();

    if (const auto appearance = m_sources.appearance) {
        observers.push_back(debounce(appearance->themeChanged(), appearanceDebounceMs, [this, appearance] {
            appearanceChanged(appearance->currentAppearance());
        }));
    }

    // Screen, frontmost-application and workspace changes all post the same notification.
    const auto postMainScreenChanged = [] {
        NotificationCenter::defaultCenter().post(mainScreenChangedNotification);
    };
    if (m_sources.screens)
        observers.push_back(m_sources.screens->screenParametersChanged().connect(postMainScreenChanged));
    if (m_sources.desktop) {
        observers.push_back(m_sources.desktop->frontmostApplicationChanged().connect(
            [postMainScreenChanged](const std::optional<pid_t>&) { postMainScreenChanged(); }));
        observers.push_back(m_sources.desktop->activeWorkspaceChanged().connect(postMainScreenChanged));
    }
    // The frontmost application is observed from its current value on, which is delivered at once.
    postMainScreenChanged();
}

void ForgekitAppDelegate::setupStatusBar() {
    // Without contentView or a factory, m_statusBar stays null, and every caller checks for that.
    if (!contentView || !m_services.makeStatusBar)
        return;
    m_statusBar = m_services.makeStatusBar(
        StatusBarSetup{contentView, accentColor, QStringLiteral("MenubarIcon"), statusItemLength});
}

void ForgekitAppDelegate::hidePopover() {
    if (m_statusBar)
        m_statusBar->hidePopover();
}

PanelWindow* ForgekitAppDelegate::notificationPopover() const {
    return m_notificationPopover.get();
}

void ForgekitAppDelegate::setNotificationPopover(PanelWindow* panel) {
    // The old panel is closed only after the new one is stored.
    WindowPtr<PanelWindow> previous = std::exchange(m_notificationPopover, WindowPtr<PanelWindow>(panel));
    if (previous)
        previous->forceClose();
}

void ForgekitAppDelegate::setNotificationCloser(WorkItemPtr closer) {
    if (WorkItemPtr previous = std::exchange(m_notificationCloser, std::move(closer)))
        previous->cancel();
}

void ForgekitAppDelegate::showNotification(const QString& title, const QStringList& lines,
                                           const std::optional<QString>& yesButtonText,
                                           const std::optional<QString>& noButtonText, int closeAfter,
                                           std::function<void(bool)> action) {
    // Held as a QPointer so the delayed re-show can tell that the screen went away in the
    // meantime.
    QPointer<QScreen> screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QStringList shown;
    // Example: the title "Saved" with lines ["a"] gives ["# Saved", "a"].
    if (!title.isEmpty())
        shown.append(QStringLiteral("# ") + title);
    shown.append(lines);
    auto* view = new NotificationView(shown, yesButtonText, noButtonText, std::move(action));
    PanelWindow* panel = PanelWindow::window(view);
    panel->setObjectName(QStringLiteral("notificationPanel"));
    panel->setAccessibleName(QStringLiteral("Notification"));
    setNotificationPopover(panel);
    panel->show(notificationOrigin(*screen, panel->size()), false, false);

    QPointer<ForgekitAppDelegate> self(this);
    runOnMainAfterMs(notificationReplacementDelayMs, [self, screen] {
        // A panel closed in the meantime (a close time under 10 ms) stays closed.
        if (!self || !self->m_notificationPopover || !self->m_notificationPopover->isVisible() || !screen)
            return;
        // The origin is recomputed from the panel's current size, in case it changed after the
        // first show.
        PanelWindow* current = self->m_notificationPopover.get();
        current->show(notificationOrigin(*screen, current->size()), true, false);
    });
    // Replacing the closer cancels the earlier panel's timer, so that timer cannot close this
    // newer panel.
    setNotificationCloser(runOnMainAfterMs(closeAfter, [self] {
        if (self && self->m_notificationPopover && self->m_notificationPopover->isVisible())
            self->m_notificationPopover->forceClose();
    }));
}

void ForgekitAppDelegate::toggleStatusPanel() {
    if (!m_statusBar)
        return;
    if (m_statusBar->isPanelVisible())
        m_statusBar->hidePopover();
    else
        m_statusBar->showPopover();
}

} // namespace forgekit
