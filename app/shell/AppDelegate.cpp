#include "app/shell/AppDelegate.h"

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/ProcessUtil/CaptureFolders.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/CrashRelaunch.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Previews.h"
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"
#include "app/engine/LaunchAgent.h"
#include "app/engine/Settings.h"
#include "app/engine/ShortcutsManager.h"
#include "app/engine/StartupManager.h"
#include "app/shell/TerminationSignals.h"
#include "app/shell/WindowManager.h"
#include "app/shell/WindowNotifications.h"
#include "platform/SessionMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace dawnbox {

using forgekit::ActivationPolicy;
using forgekit::AppLogger;

namespace {

// When the sweep of stale output folders runs after the start: not in the way of the launch at login.
constexpr double staleOutputSweepDelaySeconds = 30.0;

// What the command line says of this start: a relaunch after a crash carries only the relaunch history;
// any other arguments are files to open.
void readCommandLine(const QStringList& arguments, bool& relaunchAfterCrash, QStringList& files) {
    std::vector<std::string> commandLine;
    for (const QString& argument : arguments)
        commandLine.push_back(argument.toStdString());
    if (commandLine.size() == 2) {
        const auto history = forgekit::parseRelaunchHistory(commandLine);
        if (history && !history->times.empty()) {
            relaunchAfterCrash = true;
            return;
        }
    }
    files = arguments.mid(1);
}

// Paths as another process sees them: relative ones resolved against this one's current folder.
QStringList absoluteFiles(const QStringList& files) {
    QStringList absolute;
    for (const QString& file : files) {
        if (file.trimmed().startsWith(QStringLiteral("file:")))
            absolute << file;
        else
            absolute << QDir::current().absoluteFilePath(file);
    }
    return absolute;
}

} // namespace

const QString AppDelegate::quitInformativeText = QStringLiteral(
    "Quitting the app will stop it from tracking the startup items runtime. Do you want the app to keep "
    "running "
    "in the background or quit completely?\n\nYou can always bring back the main window by launching the app "
    "again.");

AppDelegate::AppDelegate(Services services, ManagerProvider manager, QObject* parent)
    : VandrelAppDelegate(std::move(services), parent)
    , isLaunchedAtLogin(qgetenv(loginVariable) == "true")
    , launchTimestamp(QDateTime::currentDateTime())
    , runningForPreviews(forgekit::isRunningForPreviews())
    , exitProcess([](int status) {
        // Leaving through the C library's exit would run the destructors of objects that threads still use.
        forgekit::finishBackgroundWork(exitWaitSeconds, false);
        ::_exit(status);
    })
    , m_managerProvider(manager ? std::move(manager) : ManagerProvider([]() -> StartupManager& {
        return StartupManager::shared();
    })) {
    readCommandLine(QCoreApplication::arguments(), isRelaunchAfterCrash, filesToOpen);
}

AppDelegate::~AppDelegate() = default;

StartupManager& AppDelegate::startupManager() {
    if (!m_manager)
        m_manager = &m_managerProvider();
    return *m_manager;
}

void AppDelegate::applicationDidFinishLaunching() {
    finishLaunching();
}

void AppDelegate::finishLaunching() {
    // 1. One instance.
    if (!runningForPreviews) {
        enforceSingleInstance();
        if (m_isSecondInstance)
            return;
    }

    // The main window is there as the launch begins, at a start by hand: it shows before the folder is read,
    // and its content follows the scan. A start at login leaves it closed (it would only be closed again),
    // and a window asked for by the settings opens once the items' launch has begun.
    if (!isLaunchedAtLogin && !runningForPreviews)
        WindowManager::orderFrontRegardless(WindowManager::mainWindow());

    // 2. The library's launch sequence.
    VandrelAppDelegate::applicationDidFinishLaunching();

    // 3. SIGINT and SIGTERM.
    installSignalHandlers();

    // 4. The login agent, by the setting.
    syncLaunchAgent(2);

    // 5. The updater, only where there is a feed to check: without one there is nothing an updater could
    // find, so none is made (no update section, no scheduled check, and "Check for updates" does nothing).
    if (!vandrel::configuredFeedURL().isEmpty())
        vandrel::UpdateManager::shared().setUpdater(updateController()->updater());
    else
        AppLogger::info(QStringLiteral("No update feed configured: updates are not checked"));

    // 6. The item folder: watched before its first scan, so that what changes while the scan runs reaches
    // the watch.
    StartupManager& manager = startupManager();
    manager.createItemFolder();
    manager.watchItemFolder();
    // At a start at login the scan may begin the launch with the first item, before it has read the rest of
    // the folder; a SIGINT or SIGTERM that came before ends the program first.
    if (isLaunchedAtLogin && !isRelaunchAfterCrash) {
        TerminationSignals::deliverPending();
        if (!m_terminatingOnSignal)
            manager.launchFirstItemWithNextScan(loginLaunchRecordPath);
    }
    manager.loadStartupItems();

    if (isLaunchedAtLogin) {
        // 7. A start at login.
        if (keys::showWindowAtStartup().read()) {
            WindowManager::shared().setWindowToOpen(WindowManager::mainWindowIdentifier);
        } else {
            setActivationPolicy(ActivationPolicy::accessory);
            if (QWidget* main = WindowManager::mainWindow())
                main->close();
        }
        // A SIGINT or SIGTERM that came while the folder was read ends the program before any launch.
        TerminationSignals::deliverPending();
        if (!m_terminatingOnSignal) {
            if (!isRelaunchAfterCrash) {
                manager.launchStartupItemsAtLogin(loginLaunchRecordPath);
            } else if (!manager.finishLoginLaunch(loginLaunchRecordPath)) {
                // The run that crashed had launched the items (the scan adopts those that run): launching
                // them again would run one-shot login scripts twice.
                AppLogger::info(
                    QStringLiteral("Relaunched after a crash: the items are adopted, not launched again"));
            }
        }
        if (!runningForPreviews)
            watchShortcutsFolder(this);
    } else if (!runningForPreviews) {
        // 8. A start by hand.
        setActivationPolicy(ActivationPolicy::regular);
        WindowManager::shared().setWindowToOpen(WindowManager::mainWindowIdentifier);
        forgekit::activateApp();
        watchShortcutsFolder(this);
    }

    // 9. The observers.
    registerObservers();

    // 10. The output folders that earlier sessions left and that nothing has changed for a week, once the
    // launch is under way.
    if (!runningForPreviews)
        forgekit::runInBackgroundAfterSeconds(staleOutputSweepDelaySeconds, [] {
            forgekit::removeStaleCaptureFolders(forgekit::staleCaptureFolderAge);
        });

    if (!filesToOpen.isEmpty())
        openFiles(absoluteFiles(filesToOpen));
}

void AppDelegate::enforceSingleInstance() {
    m_singleInstance = std::make_unique<SingleInstance>(instanceSocketPath, instanceFallbackSocketPath);
    InstanceRequest request;
    request.files = absoluteFiles(filesToOpen);
    request.reopen = request.files.isEmpty();
    // The running instance brings its window forward with what the desktop gave this start for that.
    addStartTokens(request);
    switch (m_singleInstance->claim(request)) {
    case SingleInstance::Role::primary:
        AppLogger::debug(QStringLiteral("Listening for later starts on"), m_singleInstance->socketPath());
        connect(m_singleInstance.get(), &SingleInstance::requestReceived, this,
                &AppDelegate::handleInstanceRequest);
        return;
    case SingleInstance::Role::failed:
        // Neither the usual place nor the user's own could serve the socket (a home that cannot be written
        // to, say): the program runs on, as one that runs is better than none.
        AppLogger::fault(QStringLiteral("Cannot make sure that Dawnbox runs once:"),
                         m_singleInstance->problem());
        m_singleInstance.reset();
        return;
    case SingleInstance::Role::unanswered:
        AppLogger::fault(QStringLiteral("Dawnbox runs already but did not answer:"),
                         m_singleInstance->problem());
        break;
    case SingleInstance::Role::secondary:
        AppLogger::debug(QStringLiteral("Dawnbox runs already; handed over to it"));
        break;
    }
    m_singleInstance.reset();
    m_isSecondInstance = true;
    if (auto* application = forgekit::PlatformApplication::shared()) {
        application->terminate();
    } else {
        forgekit::SettingsStore::flushAll();
        exitProcess(0);
    }
}

void AppDelegate::installSignalHandlers() {
    TerminationSignals::install([self = QPointer<AppDelegate>(this)](int signalNumber) {
        if (self)
            self->handleTerminationSignal(signalNumber);
    });
}

void AppDelegate::handleTerminationSignal(int signalNumber) {
    if (m_terminatingOnSignal)
        return;
    m_terminatingOnSignal = true;
    AppLogger::info(QStringLiteral("Quitting on signal"), signalNumber);
    startupManager().cleanUpOnQuit();
    // The process ends without its destructors: settings that wait for their file go there first.
    forgekit::SettingsStore::flushAll();
    exitProcess(0);
}

void AppDelegate::registerObservers() {
    m_workspace = platform::Workspace::shared();
    platform::RunningApplicationsMonitor& monitor = m_workspace->runningApplicationsMonitor();
    connect(&monitor, &platform::RunningApplicationsMonitor::didTerminate, this,
            &AppDelegate::applicationDidTerminate);
    connect(&monitor, &platform::RunningApplicationsMonitor::changed, this,
            &AppDelegate::runningApplicationsChanged);
    connect(&startupManager(), &StartupManager::startupItemsChanged, this,
            &AppDelegate::updateRunningApplicationsWatch);
    // Told from here on as the main window becomes main and closes.
    const QWidget* main = WindowManager::mainWindow();
    monitor.setWindowShown(main && main->isVisible());
    updateRunningApplicationsWatch();

    m_windowNotifications = std::make_unique<WindowNotifications>();
    connect(m_windowNotifications.get(), &WindowNotifications::didBecomeMain, this,
            &AppDelegate::windowDidBecomeMain);
    connect(m_windowNotifications.get(), &WindowNotifications::willClose, this,
            &AppDelegate::willCloseNotification);
    // The watch of running applications looks less often while the main window does not show.
    connect(m_windowNotifications.get(), &WindowNotifications::visibilityChanged, this,
            [this](QWidget* window, bool visible) {
                if (m_workspace && WindowManager::isMainWindow(window))
                    m_workspace->runningApplicationsMonitor().setWindowShown(visible);
            });

    m_sessionMonitor = platform::SessionMonitor::shared();
    connect(m_sessionMonitor.get(), &platform::SessionMonitor::willPowerOff, this,
            &AppDelegate::systemWillPowerOff);
}

void AppDelegate::updateRunningApplicationsWatch() {
    if (!m_workspace)
        return;
    const auto& items = startupManager().startupItems();
    const bool needed = std::any_of(items.begin(), items.end(), [](const StartupItemPtr& item) {
        return item->type() == StartupItemType::app || item->app();
    });
    if (!needed)
        m_runningApplicationsWatch.cancel();
    else if (!m_runningApplicationsWatch.isActive())
        m_runningApplicationsWatch = m_workspace->runningApplicationsMonitor().want();
}

void AppDelegate::applicationDidBecomeActive() {
    if (!didBecomeActiveAtLeastOnce) {
        didBecomeActiveAtLeastOnce = true;
        return;
    }
    AppLogger::debug(QStringLiteral("Became active"));
}

void AppDelegate::setActivationPolicy(ActivationPolicy policy) {
    if (auto* application = forgekit::PlatformApplication::shared())
        application->setActivationPolicy(policy);
}

} // namespace dawnbox
