#include "Forgekit/frame/ForgekitAppDelegate.h"

#include "Forgekit/Util/CrashRelaunch.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/NotificationCenter.h"
#include "Forgekit/Util/RateLimit.h"
#include "Forgekit/Util/SharedAppDelegate.h"
#include "Forgekit/frame/FrameSettings.h"

#include <QPointer>

namespace forgekit {

namespace {

QPointer<ForgekitAppDelegate>& runningDelegate() {
    static QPointer<ForgekitAppDelegate> delegate;
    return delegate;
}

constexpr std::int64_t appearanceDebounceMs = 50;
constexpr std::int64_t firstLaunchPanelDelayMs = 1000;

} // namespace

ForgekitAppDelegate::Services ForgekitAppDelegate::Services::system() {
    return {
        HotkeyHookup::sharedKeysManager(), SystemChangeSources::system, forgekit::installCrashHandlers, {}};
}

ForgekitAppDelegate::ForgekitAppDelegate(Services services, QObject* parent)
    : QObject(parent)
    , shouldRestartOnCrash(keys::autoRestartOnCrash().read())
    , m_services(std::move(services)) {}

ForgekitAppDelegate::~ForgekitAppDelegate() = default;

ForgekitAppDelegate* ForgekitAppDelegate::sharedAppDelegate() {
    return runningDelegate().data();
}

void ForgekitAppDelegate::applicationDidFinishLaunching() {
    runningDelegate() = this;
    // Lower layers know the delegate only as an owner key, which never changes once set.
    setSharedAppDelegate(this);

    keys::launchCount().write(keys::launchCount().read() + 1);

    if (shouldRestartOnCrash && m_services.installCrashHandlers)
        m_services.installCrashHandlers();

    setupStatusBar();
    setupObservers();

    HotkeyHookup& hotkeys = *m_services.hotkeys;
    hotkeys.setOnSpecialHotkey([self = QPointer<ForgekitAppDelegate>(this)] {
        if (self && self->showPopoverOnSpecialKey.get())
            self->toggleStatusPanel();
    });
    hotkeys.computeGroupModifiers();
    hotkeys.initSpecialHotkey();
    hotkeys.initPrimaryHotkeys();
    hotkeys.initSecondaryHotkeys();
    hotkeys.initAltHotkeys();
    hotkeys.initRightShiftHotkeys();
    hotkeys.initLeftShiftHotkeys();
    hotkeys.initSecondaryAltHotkeys();
    hotkeys.initSecondaryRightShiftHotkeys();
    hotkeys.initSecondaryLeftShiftHotkeys();
    hotkeys.initFlagsChangedMonitors();

    if (keys::launchCount().read() == 1 && showPopoverOnFirstLaunch) {
        runOnMainAfterMs(firstLaunchPanelDelayMs, [self = QPointer<ForgekitAppDelegate>(this)] {
            if (self && self->m_statusBar && !self->m_statusBar->isPanelVisible())
                self->m_statusBar->showPopover();
        });
    }

    setInitialized(true);
    hotkeys.setInitialized(true);
    hotkeys.computeGroupModifiers();

    if (onFinishLaunching)
        onFinishLaunching();
}

void ForgekitAppDelegate::applicationDidBecomeActive() {
    if (!didBecomeActiveAtLeastOnce) {
        didBecomeActiveAtLeastOnce = true;
        return;
    }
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
    if (m_services.changeSources)
        m_sources = m_services.changeSources();

    if (const auto appearance = m_sources.appearance) {
        observers.push_back(debounce(appearance->themeChanged(), appearanceDebounceMs, [this, appearance] {
            appearanceChanged(appearance->currentAppearance());
        }));
    }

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
    if (!contentView || !m_services.makeStatusBar)
        return;
    m_statusBar = m_services.makeStatusBar(
        StatusBarSetup{contentView, accentColor, QStringLiteral("MenubarIcon"), statusItemLength});
}

void ForgekitAppDelegate::hidePopover() {
    if (m_statusBar)
        m_statusBar->hidePopover();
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
