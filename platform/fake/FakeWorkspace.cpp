/*
 * Stands in for the workspace in tests. Running applications, scripted answers and lookup tables
 * live in maps and lists behind one non-recursive mutex, and each open call is appended to a list
 * for the test to read back. Calls that answer through a completion hand it to deliver, which runs
 * it on a background thread, at once or later from completePendingOpens, as the test chose.
 * openApplication gets its answer from answerFor, which may add a new running application. No code
 * may call a locking method while it already holds the mutex.
 */
#include "platform/fake/FakeWorkspace.h"

#include "Forgekit/Util/Dispatch.h"

#include <algorithm>

namespace platform {

using forgekit::FilePath;

// The monitor lives as long as the workspace; monitor() and runningApplicationsMonitor() hand out
// references to this one object.
FakeWorkspace::FakeWorkspace()
    : m_monitor(std::make_unique<FakeRunningApplicationsMonitor>()) {}

std::shared_ptr<FakeRunningApplication>
FakeWorkspace::addApplication(const std::optional<QString>& bundleIdentifier, std::optional<pid_t> pid) {
    std::lock_guard lock(m_mutex);
    // The argument of value_or is evaluated on every call, so the counter moves on even when a pid
    // is given: adding with pid 42 and then without one gives 42 and then 1001.
    auto application = std::make_shared<FakeRunningApplication>(pid.value_or(m_nextPid++), bundleIdentifier);
    m_applications.push_back(application);
    return application;
}

void FakeWorkspace::addApplication(const RunningApplicationPtr& application) {
    // The application is kept as given; its pid is not compared with the others and the counter
    // does not move.
    std::lock_guard lock(m_mutex);
    m_applications.push_back(application);
}

void FakeWorkspace::setOpenAnswer(const FilePath& path, OpenAnswer answer) {
    std::lock_guard lock(m_mutex);
    // A later answer for the same path replaces the earlier one.
    m_openAnswers[path] = std::move(answer);
}

void FakeWorkspace::setDelivery(Delivery delivery) {
    std::lock_guard lock(m_mutex);
    m_delivery = delivery;
}

void FakeWorkspace::completePendingOpens() {
    std::vector<std::function<void()>> pending;
    {
        std::lock_guard lock(m_mutex);
        // The held completions are swapped out under the lock and run after it is released, so a
        // completion can call back into the workspace, even to open again, without deadlocking;
        // anything held during this run waits for the next call.
        pending.swap(m_pendingOpens);
    }
    for (const auto& complete : pending)
        complete();
}

std::vector<FakeWorkspace::OpenRequest> FakeWorkspace::openRequests() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can read it without holding the lock.
    return m_openRequests;
}

void FakeWorkspace::setApplicationName(const FilePath& path, const QString& name) {
    std::lock_guard lock(m_mutex);
    m_applicationNames[path] = name;
}

void FakeWorkspace::setApplicationIcon(const FilePath& path, const QString& icon) {
    std::lock_guard lock(m_mutex);
    m_applicationIcons[path] = icon;
}

void FakeWorkspace::setInstalledApplications(std::vector<InstalledApplication> applications) {
    std::lock_guard lock(m_mutex);
    m_installedApplications = std::move(applications);
}

void FakeWorkspace::setBundleIdentifier(const FilePath& path, std::optional<QString> bundleIdentifier) {
    std::lock_guard lock(m_mutex);
    m_bundleIdentifiers[path] = std::move(bundleIdentifier);
}

void FakeWorkspace::setDefaultApplication(const QString& scheme, const FilePath& entry) {
    std::lock_guard lock(m_mutex);
    // Schemes and content types share one map, and keys are lower-cased here and on lookup, so
    // "HTTP" and "http" name the same entry.
    m_defaultApplications[scheme.toLower()] = entry;
}

void FakeWorkspace::setOpenResult(bool result) {
    std::lock_guard lock(m_mutex);
    m_openResult = result;
}

std::vector<QUrl> FakeWorkspace::openedUrls() const {
    std::lock_guard lock(m_mutex);
    return m_openedUrls;
}

std::vector<FilePath> FakeWorkspace::openedFiles() const {
    std::lock_guard lock(m_mutex);
    return m_openedFiles;
}

void FakeWorkspace::openApplication(const FilePath& path, const OpenConfiguration& configuration,
                                    OpenCompletion completion) {
    {
        // The request is recorded and the lock released before answerFor, which takes the lock
        // again.
        std::lock_guard lock(m_mutex);
        m_openRequests.push_back({path, configuration});
    }
    const OpenAnswer answer = answerFor(path);
    // The answer is captured by value, so a held completion is not affected by answers scripted
    // later; a null completion is skipped.
    deliver([answer, completion = std::move(completion)] {
        if (completion)
            completion(answer.application, answer.error);
    });
}

void FakeWorkspace::deliver(std::function<void()> complete) {
    Delivery delivery;
    {
        std::lock_guard lock(m_mutex);
        // The delivery is read under the lock, but the completion runs outside it, so an inlined
        // completion may call back into the workspace.
        delivery = m_delivery;
    }
    switch (delivery) {
    case Delivery::background:
        forgekit::runInBackground(std::move(complete));
        break;
    case Delivery::inlined:
        complete();
        break;
    case Delivery::held: {
        // The lock is taken again only to queue the completion; completePendingOpens runs the
        // queue in order.
        std::lock_guard lock(m_mutex);
        m_pendingOpens.push_back(std::move(complete));
        break;
    }
    }
}

// A scripted answer wins; otherwise the first-added running application with the path's
// identifier; otherwise a new application is added with that identifier, or none, and a fresh pid,
// so a second open of a path that has an identifier finds the first one's application running.
FakeWorkspace::OpenAnswer FakeWorkspace::answerFor(const FilePath& path) {
    {
        // This scope must close before bundleIdentifier and addApplication, which lock again.
        std::lock_guard lock(m_mutex);
        const auto scripted = m_openAnswers.find(path);
        if (scripted != m_openAnswers.end())
            return scripted->second;
    }
    const auto identifier = bundleIdentifier(path);
    if (identifier) {
        const auto running = runningApplications(*identifier);
        if (!running.empty())
            return {running.front(), std::nullopt};
    }
    return {addApplication(identifier), std::nullopt};
}

RunningApplicationList FakeWorkspace::runningApplications(const QString& bundleIdentifier) {
    std::lock_guard lock(m_mutex);
    RunningApplicationList result;
    for (const auto& application : m_applications) {
        // Terminated applications stay in the list but are left out of all three lookups.
        if (application->bundleIdentifier() == bundleIdentifier && !application->isTerminated())
            result.push_back(application);
    }
    return result;
}

RunningApplicationList FakeWorkspace::runningApplications() {
    std::lock_guard lock(m_mutex);
    RunningApplicationList result;
    for (const auto& application : m_applications) {
        if (!application->isTerminated())
            result.push_back(application);
    }
    return result;
}

RunningApplicationPtr FakeWorkspace::runningApplication(pid_t pid) {
    std::lock_guard lock(m_mutex);
    for (const auto& application : m_applications) {
        // The first match that has not terminated wins; a terminated application with the same pid
        // is passed over.
        if (application->pid() == pid && !application->isTerminated())
            return application;
    }
    return nullptr;
}

std::optional<QString> FakeWorkspace::bundleIdentifier(const FilePath& path) {
    std::lock_guard lock(m_mutex);
    const auto scripted = m_bundleIdentifiers.find(path);
    // A scripted entry wins even when it holds none, which marks the path as no bundle; otherwise
    // a/b/editor.desktop gives editor.
    if (scripted != m_bundleIdentifiers.end())
        return scripted->second;
    if (path.extension() == QStringLiteral("desktop"))
        return path.stem();
    return std::nullopt;
}

std::optional<FilePath> FakeWorkspace::defaultApplicationFor(const QUrl& url) {
    std::lock_guard lock(m_mutex);
    // Only the URL's scheme is used, lower-cased, so every file URL finds the "file" entry.
    const auto found = m_defaultApplications.find(url.scheme().toLower());
    if (found == m_defaultApplications.end())
        return std::nullopt;
    return found->second;
}

std::optional<QString> FakeWorkspace::applicationName(const FilePath& path) {
    std::lock_guard lock(m_mutex);
    const auto found = m_applicationNames.find(path);
    if (found == m_applicationNames.end())
        return std::nullopt;
    return found->second;
}

std::optional<QString> FakeWorkspace::applicationIcon(const FilePath& path) {
    std::lock_guard lock(m_mutex);
    const auto found = m_applicationIcons.find(path);
    if (found == m_applicationIcons.end())
        return std::nullopt;
    return found->second;
}

std::vector<InstalledApplication> FakeWorkspace::installedApplications() {
    std::lock_guard lock(m_mutex);
    return m_installedApplications;
}

std::optional<FilePath> FakeWorkspace::defaultApplicationForContentType(const QString& mimeType) {
    std::lock_guard lock(m_mutex);
    const auto found = m_defaultApplications.find(mimeType.toLower());
    if (found == m_defaultApplications.end())
        return std::nullopt;
    return found->second;
}

bool FakeWorkspace::open(const QUrl& url) {
    std::lock_guard lock(m_mutex);
    m_openedUrls.push_back(url);
    // The call is recorded whatever answer it gets.
    return m_openResult;
}

bool FakeWorkspace::openFile(const FilePath& path) {
    std::lock_guard lock(m_mutex);
    m_openedFiles.push_back(path);
    return m_openResult;
}

bool FakeWorkspace::open(const std::vector<QUrl>& urls, const QUrl& application) {
    std::lock_guard lock(m_mutex);
    m_openedWithApplication.push_back({urls, application});
    return m_openResult;
}

void FakeWorkspace::openReporting(const QUrl& url, OpenResultCompletion completion) {
    std::optional<WorkspaceError> error;
    // Reuses open, so the URL lands in openedUrls and the answer is the scripted open result; the
    // error is built before delivery and the completion only carries it.
    if (!open(url))
        error = WorkspaceError{WorkspaceError::Kind::noHandler, 0,
                               QStringLiteral("No application opens ") + url.toString()};
    deliver([error, completion = std::move(completion)] {
        if (completion)
            completion(error);
    });
}

void FakeWorkspace::openReporting(const std::vector<QUrl>& urls, const QUrl& application,
                                  OpenResultCompletion completion) {
    std::optional<WorkspaceError> error;
    // With an empty URL list the message names no URL.
    if (!open(urls, application))
        error = WorkspaceError{WorkspaceError::Kind::noHandler, 0,
                               QStringLiteral("No application opens ") +
                                   (urls.empty() ? QString() : urls.front().toString())};
    deliver([error, completion = std::move(completion)] {
        if (completion)
            completion(error);
    });
}

void FakeWorkspace::activateFileViewerSelecting(const std::vector<QUrl>& urls,
                                                OpenResultCompletion completion) {
    bool shown = true;
    {
        std::lock_guard lock(m_mutex);
        m_revealed.push_back(urls);
        // The answer is read under the same lock that records the request, so the two agree.
        shown = m_openResult;
    }
    std::optional<WorkspaceError> error;
    if (!shown)
        error = WorkspaceError{
            WorkspaceError::Kind::noHandler, 0,
            QStringLiteral("No application opens ") +
                (urls.empty()
                     ? QString()
                     : urls.front().adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toString())};
    deliver([error, completion = std::move(completion)] {
        if (completion)
            completion(error);
    });
}

std::vector<FakeWorkspace::OpenWithRequest> FakeWorkspace::openedWithApplication() const {
    std::lock_guard lock(m_mutex);
    return m_openedWithApplication;
}

std::vector<std::vector<QUrl>> FakeWorkspace::revealed() const {
    std::lock_guard lock(m_mutex);
    return m_revealed;
}

} // namespace platform
