#pragma once

#include "platform/Workspace.h"
#include "platform/fake/FakeRunningApplication.h"
#include "platform/fake/FakeRunningApplicationsMonitor.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

/// A workspace for tests: applications live in memory, opening an application answers as the test scripts
/// it, and opened URLs and files are recorded instead of opened.
class FakeWorkspace final : public Workspace {
public:
    struct OpenAnswer {
        RunningApplicationPtr application;
        std::optional<WorkspaceError> error;
    };
    struct OpenWithRequest {
        std::vector<QUrl> urls;
        QUrl application;
    };
    struct OpenRequest {
        forgekit::FilePath path;
        OpenConfiguration configuration;
    };
    /// Where `openApplication` and `openReporting` call their completion.
    enum class Delivery {
        /// On a background thread, as the real workspace does.
        background,
        /// Within the call.
        inlined,
        /// When the test calls `completePendingOpens`.
        held,
    };

    FakeWorkspace();

    /// Adds a running application; the pid counts up from 1000 when not given.
    std::shared_ptr<FakeRunningApplication> addApplication(const std::optional<QString>& bundleIdentifier,
                                                           std::optional<pid_t> pid = std::nullopt);
    void addApplication(const RunningApplicationPtr& application);

    /// The answer for opening `path`. Without one, an application with the path's bundle identifier that
    /// runs is given, else a new application is added and given.
    void setOpenAnswer(const forgekit::FilePath& path, OpenAnswer answer);
    void setDelivery(Delivery delivery);
    /// Calls the held completions, in the order of the requests.
    void completePendingOpens();
    std::vector<OpenRequest> openRequests() const;

    /// The identifier for `path` (none: no bundle). Without one, the file name of a ".desktop" path less
    /// the extension.
    void setBundleIdentifier(const forgekit::FilePath& path, std::optional<QString> bundleIdentifier);
    /// The default application for URLs of `scheme` ("file" for files), or, given a content type such as
    /// "text/plain", for files of that type.
    void setDefaultApplication(const QString& scheme, const forgekit::FilePath& entry);
    /// The shown name of the application at `path` (none at first).
    void setApplicationName(const forgekit::FilePath& path, const QString& name);
    /// The icon of the application at `path` (none at first).
    void setApplicationIcon(const forgekit::FilePath& path, const QString& icon);
    /// What `installedApplications` gives (nothing at first).
    void setInstalledApplications(std::vector<InstalledApplication> applications);
    /// The answer of `open`, `openFile`, `openReporting` and `activateFileViewerSelecting` (true at first);
    /// the reporting ones report a false one as an error of the kind `noHandler` that names the URL (the
    /// folder to show).
    void setOpenResult(bool result);
    std::vector<QUrl> openedUrls() const;
    std::vector<forgekit::FilePath> openedFiles() const;
    /// The calls of `open` with an application, in order (answered like `open`).
    std::vector<OpenWithRequest> openedWithApplication() const;
    /// The URL lists asked to be shown in the file manager, in order.
    std::vector<std::vector<QUrl>> revealed() const;

    FakeRunningApplicationsMonitor& monitor() { return *m_monitor; }

    void openApplication(const forgekit::FilePath& path, const OpenConfiguration& configuration,
                         OpenCompletion completion) override;
    /// The applications with that identifier that have not terminated, in the order they were added.
    RunningApplicationList runningApplications(const QString& bundleIdentifier) override;
    RunningApplicationList runningApplications() override;
    RunningApplicationPtr runningApplication(pid_t pid) override;
    std::optional<QString> bundleIdentifier(const forgekit::FilePath& path) override;
    std::optional<forgekit::FilePath> defaultApplicationFor(const QUrl& url) override;
    std::optional<QString> applicationName(const forgekit::FilePath& path) override;
    std::optional<QString> applicationIcon(const forgekit::FilePath& path) override;
    std::optional<forgekit::FilePath> defaultApplicationForContentType(const QString& mimeType) override;
    std::vector<InstalledApplication> installedApplications() override;
    bool open(const QUrl& url) override;
    bool openFile(const forgekit::FilePath& path) override;
    bool open(const std::vector<QUrl>& urls, const QUrl& application) override;
    /// Recorded like `open`.
    void openReporting(const QUrl& url, OpenResultCompletion completion) override;
    /// Recorded like `open` with an application.
    void openReporting(const std::vector<QUrl>& urls, const QUrl& application,
                       OpenResultCompletion completion) override;
    /// Recorded; answered like `openReporting`, naming the folder of the first URL.
    void activateFileViewerSelecting(const std::vector<QUrl>& urls, OpenResultCompletion completion) override;
    RunningApplicationsMonitor& runningApplicationsMonitor() override { return *m_monitor; }

private:
    OpenAnswer answerFor(const forgekit::FilePath& path);
    /// Calls `complete` as the delivery in effect says.
    void deliver(std::function<void()> complete);

    mutable std::mutex m_mutex;
    RunningApplicationList m_applications;
    pid_t m_nextPid = 1000;
    std::map<forgekit::FilePath, OpenAnswer> m_openAnswers;
    Delivery m_delivery = Delivery::background;
    std::vector<std::function<void()>> m_pendingOpens;
    std::vector<OpenRequest> m_openRequests;
    std::map<forgekit::FilePath, std::optional<QString>> m_bundleIdentifiers;
    std::map<QString, forgekit::FilePath> m_defaultApplications;
    std::map<forgekit::FilePath, QString> m_applicationNames;
    std::map<forgekit::FilePath, QString> m_applicationIcons;
    std::vector<InstalledApplication> m_installedApplications;
    bool m_openResult = true;
    std::vector<QUrl> m_openedUrls;
    std::vector<forgekit::FilePath> m_openedFiles;
    std::vector<OpenWithRequest> m_openedWithApplication;
    std::vector<std::vector<QUrl>> m_revealed;
    std::unique_ptr<FakeRunningApplicationsMonitor> m_monitor;
};

} // namespace platform
