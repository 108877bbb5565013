#pragma once

#include "Forgekit/Extensions/Bundles.h"
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntry.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {

/// The desktop's facts about applications, for the foundation: a bundle is a desktop entry, and the running
/// applications are those of the shared workspace. Installed at start-up with `install`.
class BundleInfo final : public forgekit::BundleInfoProvider {
public:
    /// The desktop entry at `url` (or at the end of a symbolic link there) as a bundle: its desktop-file ID
    /// and its unlocalised Name as the identifier and name, and the program of its Exec line as the
    /// executable. Desktop entries carry no version of their application.
    std::optional<forgekit::Bundle> bundle(const QUrl& url) override;
    /// A desktop entry's own icon (a theme icon name or an image file); for any other file, or an entry
    /// without one, the icon of the file's content type.
    QIcon icon(const forgekit::FilePath& path) override;
    std::vector<std::shared_ptr<forgekit::RunningApplicationInfo>> runningApplications() override;

    /// Makes a BundleInfo the foundation's provider.
    static void install();
};

/// A running application of the workspace, with the facts of its installed desktop entry.
class WorkspaceApplicationInfo final : public forgekit::RunningApplicationInfo {
public:
    explicit WorkspaceApplicationInfo(RunningApplicationPtr application);

    pid_t processIdentifier() const override;
    std::optional<QString> bundleIdentifier() const override;
    /// The installed desktop entry of the bundle identifier.
    std::optional<QUrl> bundleURL() const override;
    /// The entry's Name in the messages locale.
    std::optional<QString> localizedName() const override;
    std::optional<QDateTime> launchDate() const override;
    /// Regular when the entry is found and shown in menus (neither NoDisplay nor Hidden); accessory
    /// otherwise.
    forgekit::ActivationPolicy activationPolicy() const override;

    const RunningApplicationPtr& application() const { return m_application; }

private:
    std::optional<DesktopEntryFile> entry() const;

    RunningApplicationPtr m_application;
};

} // namespace platform
