#pragma once

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/frame/Dialogs.h"
#include "Vandrel/VandrelAppDelegate.h"
#include "app/engine/LoginLaunchRecord.h"
#include "app/shell/SingleInstance.h"
#include "platform/Workspace.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace platform {
class SessionMonitor;
} // namespace platform

namespace dawnbox {

class StartupManager;
class WindowNotifications;

/// The application's delegate: turns the process into a running startup manager. Its launch enforces one
/// running instance, runs the library's launch sequence, handles SIGINT and SIGTERM, brings the login agent
/// in line with the settings, wires the updater (only when an update feed is configured), creates, scans and
/// watches the item folder, launches the items at a start at login (or asks for the main window at a start
/// by hand) and registers its observers. It answers quit requests (with the quit dialog), runs the on-quit
/// cleanup, keeps the items in step with applications started and ended elsewhere, ties the activation policy
/// to the main window and opens the ".link" files handed to the program. Main thread.
class AppDelegate : public vandrel::VandrelAppDelegate {
    Q_OBJECT
public:
    /// Gives the startup manager; asked for the first time at the item-folder step of the launch.
    using ManagerProvider = std::function<StartupManager&()>;

    /// The answer to a request to open files or URLs.
    enum class OpenReply { success, failure };

    /// The quit dialog's texts.
    static inline const QString quitMessage = QStringLiteral("Quit Application");
    static const QString quitInformativeText;
    static inline const QString keepRunningButton = QStringLiteral("Keep running in the background");
    static inline const QString quitButton = QStringLiteral("Quit");
    static inline const QString suppressionCheckBox = QStringLiteral("Do not show this message again");

    /// The variable whose value "true" marks a start at login.
    static constexpr const char* loginVariable = "login";

    /// Reads the environment (`isLaunchedAtLogin`) and the command line (`isRelaunchAfterCrash`,
    /// `filesToOpen`) of the process.
    explicit AppDelegate(Services services = Services::system(), ManagerProvider manager = {},
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    /// The manager whose items the program tracks; the windows show this one.
    StartupManager& startupManager();

    // What a start is.

    /// True exactly when the variable "login" is "true" at creation; cleared only by the main window's close
    /// notice.
    bool isLaunchedAtLogin = false;
    /// The moment the delegate was made.
    QDateTime launchTimestamp;
    /// Set by the session's end notice and by the updater's relaunch notice: a quit request is then granted
    /// at once.
    bool isSystemShuttingDown = false;
    /// The program was started again after a crash (its command line carries the relaunch history). At a
    /// start at login such a run finishes the launch at login that the crash interrupted, by its record, and
    /// otherwise scans and adopts but launches nothing, so no item is started twice.
    bool isRelaunchAfterCrash = false;
    /// Where the launch at login keeps its record (see `LoginLaunchRecord`).
    forgekit::FilePath loginLaunchRecordPath = LoginLaunchRecord::defaultPath();
    /// Files named on the command line, opened once the launch is done (or handed to the running instance).
    QStringList filesToOpen;
    /// Whether the process runs for interface previews (read once at creation).
    bool runningForPreviews = false;
    /// Absent at creation.
    QPointer<QWidget> window;

    /// Where the one-instance rule keeps its socket, and where it keeps it when that place cannot be made
    /// safe.
    QString instanceSocketPath = SingleInstance::defaultSocketPath();
    QString instanceFallbackSocketPath = SingleInstance::privateSocketPath();
    /// Ends the process after SIGINT or SIGTERM (tests record it instead).
    std::function<void(int status)> exitProcess;
    /// How long the end of the process waits for background work under way (a cache write) to finish.
    static constexpr double exitWaitSeconds = 2.0;

    /// Whether this process found another instance running and ends itself.
    bool isSecondInstance() const { return m_isSecondInstance; }

    // The launch.

    void applicationDidFinishLaunching() override;
    /// The launch handler, step by step.
    void finishLaunching();
    /// Logs "Became active" from the second call on; the first only marks that it happened.
    void applicationDidBecomeActive() override;

    // Quitting and system events.

    forgekit::TerminateReply applicationShouldTerminate() override;
    /// Runs the on-quit cleanup.
    void applicationWillTerminate() override;
    /// Whether to quit, asking the user when the settings do not say. A question dismissed (Escape, the
    /// window's close button) cancels the quit and leaves the window and the settings as they are.
    forgekit::TerminateReply confirmQuit();
    /// The accessory policy, and the main and settings windows closed; the program keeps tracking its items.
    void hideIntoBackground();
    /// On SIGINT or SIGTERM: the cleanup, then the end of the process with status 0.
    void handleTerminationSignal(int signalNumber);
    void systemWillPowerOff();
    void updaterWillRelaunchApplication() override;

    // Observers, files and URLs.

    /// Applications that ended (`old`) and started (`now`) since the last report.
    void runningApplicationsChanged(const platform::RunningApplicationList& old,
                                    const platform::RunningApplicationList& now);
    void applicationDidTerminate(const platform::RunningApplicationPtr& application);
    /// Whether the running applications are watched: only while an item stands for an application (or holds
    /// one), since the reports change no other item.
    bool watchesRunningApplications() const { return m_runningApplicationsWatch.isActive(); }
    void windowDidBecomeMain(QWidget* window);
    void willCloseNotification(QWidget* window);
    /// Brings the main window back; always true.
    bool applicationShouldHandleReopen();
    /// Opens the ".link" files among `urls` in the background; the reply comes through `openReplied`.
    void openURLs(const QList<QUrl>& urls);
    /// The same for file paths.
    void openFiles(const QStringList& paths);
    /// Handles a later start's request.
    void handleInstanceRequest(const InstanceRequest& request);

    /// The common opening step: reads each ".link" file and opens its address with the default handler.
    /// Blocking; runs off the main thread.
    static OpenReply openLinkFiles(const QList<QUrl>& urls);
    /// The largest ".link" file read; a larger one holds no address.
    static constexpr qint64 maximumLinkFileBytes = 1024 * 1024;

signals:
    /// The reply to an open request (on the main thread).
    void openReplied(dawnbox::AppDelegate::OpenReply reply);

private:
    void enforceSingleInstance();
    void installSignalHandlers();
    void registerObservers();
    /// Watches the running applications while the items need it (`watchesRunningApplications`).
    void updateRunningApplicationsWatch();
    void startOpeningLinkFiles(const QList<QUrl>& urls);
    void setActivationPolicy(forgekit::ActivationPolicy policy);

    ManagerProvider m_managerProvider;
    StartupManager* m_manager = nullptr;
    std::shared_ptr<platform::Workspace> m_workspace;
    std::shared_ptr<platform::SessionMonitor> m_sessionMonitor;
    std::unique_ptr<SingleInstance> m_singleInstance;
    std::unique_ptr<WindowNotifications> m_windowNotifications;
    forgekit::Subscription m_runningApplicationsWatch;
    bool m_isSecondInstance = false;
    bool m_terminatingOnSignal = false;
};

} // namespace dawnbox
