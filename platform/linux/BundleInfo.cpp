/*
 * Answers the foundation's questions about applications from the desktop. bundle turns a desktop
 * entry into a bundle, but only for paths the shared workspace gives an identifier; icon prefers
 * an entry's own icon over the one for the file's content type; runningApplications wraps each
 * running application of the workspace in a WorkspaceApplicationInfo. That wrapper finds the
 * installed desktop entry by bundle identifier again each time it is asked for a fact taken from
 * the entry.
 */
#include "platform/linux/BundleInfo.h"

#include <QDir>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace platform {

using forgekit::FilePath;

std::optional<forgekit::Bundle> BundleInfo::bundle(const QUrl& url) {
    const auto path = FilePath::fromUrl(url);
    // A URL that is no local path gives no bundle.
    if (!path)
        return std::nullopt;
    const auto identifier = Workspace::shared()->bundleIdentifier(*path);
    // The entry is loaded only when the workspace gives the path an identifier; a missing
    // identifier and an unreadable or malformed entry both give no bundle.
    const auto entry = identifier ? DesktopEntry::load(*path) : std::nullopt;
    if (!entry)
        return std::nullopt;

    forgekit::Bundle bundle;
    bundle.bundleURL = url;
    bundle.infoDictionary.insert(QStringLiteral("CFBundleIdentifier"), *identifier);
    if (const auto name = entry->string(QStringLiteral("Name")))
        bundle.infoDictionary.insert(QStringLiteral("CFBundleName"), *name);
    if (const auto arguments = entry->execArguments(); arguments && !arguments->isEmpty()) {
        // A bare program name is searched for on PATH; when it is not found, the bundle is still
        // returned, without an executable URL.
        const QString program = QDir::isAbsolutePath(arguments->first())
                                    ? arguments->first()
                                    : QStandardPaths::findExecutable(arguments->first());
        if (!program.isEmpty())
            bundle.executableURL = QUrl::fromLocalFile(program);
    }
    return bundle;
}

QIcon BundleInfo::icon(const FilePath& path) {
    if (path.extension() == QStringLiteral("desktop")) {
        if (const auto entry = DesktopEntry::load(path);
            entry && entry->icon() && !entry->icon()->isEmpty()) {
            const QString icon = *entry->icon();
            // An absolute Icon value is an image file; any other value is a theme icon name.
            return QDir::isAbsolutePath(icon) ? QIcon(icon) : QIcon::fromTheme(icon);
        }
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path.string());
    // The generic icon of the type is the fallback when the theme lacks the specific one.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

std::vector<std::shared_ptr<forgekit::RunningApplicationInfo>> BundleInfo::runningApplications() {
    std::vector<std::shared_ptr<forgekit::RunningApplicationInfo>> result;
    for (auto& application : Workspace::shared()->runningApplications())
        result.push_back(std::make_shared<WorkspaceApplicationInfo>(std::move(application)));
    return result;
}

void BundleInfo::install() {
    forgekit::BundleInfoProvider::setShared(std::make_shared<BundleInfo>());
}

WorkspaceApplicationInfo::WorkspaceApplicationInfo(RunningApplicationPtr application)
    : m_application(std::move(application)) {}

pid_t WorkspaceApplicationInfo::processIdentifier() const {
    return m_application->pid();
}

std::optional<QString> WorkspaceApplicationInfo::bundleIdentifier() const {
    return m_application->bundleIdentifier();
}

std::optional<QUrl> WorkspaceApplicationInfo::bundleURL() const {
    if (const auto found = entry())
        return found->path.url();
    return std::nullopt;
}

std::optional<QString> WorkspaceApplicationInfo::localizedName() const {
    const auto found = entry();
    if (!found || found->entry.name().isEmpty())
        return std::nullopt;
    return found->entry.name();
}

std::optional<QDateTime> WorkspaceApplicationInfo::launchDate() const {
    return m_application->launchDate();
}

forgekit::ActivationPolicy WorkspaceApplicationInfo::activationPolicy() const {
    const auto found = entry();
    // Without an installed entry the application counts as accessory.
    return found && !found->entry.noDisplay() && !found->entry.hidden()
               ? forgekit::ActivationPolicy::regular
               : forgekit::ActivationPolicy::accessory;
}

std::optional<DesktopEntryFile> WorkspaceApplicationInfo::entry() const {
    // An application without a bundle identifier has no entry, so its URL and name are none.
    const auto identifier = m_application->bundleIdentifier();
    return identifier ? findDesktopEntry(*identifier) : std::nullopt;
}

} // namespace platform
