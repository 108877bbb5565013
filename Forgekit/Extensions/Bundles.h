#pragma once

#include "Forgekit/Util/Cache.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/ThreadSafeDictionary.h"

#include <QDateTime>
#include <QIcon>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// Read-only facts about applications (this program and the desktop's other applications), a time-limited
// read of file attributes, and bringing this program to the front.

template <>
struct std::hash<QUrl> {
    std::size_t operator()(const QUrl& url) const noexcept { return qHash(url); }
};

namespace forgekit {

/// An application as a set of facts: this program itself (`main`), or another application's desktop entry.
/// The information dictionary holds the facts under the keys that are read here: "CFBundleIdentifier",
/// "CFBundleName", "CFBundleShortVersionString" and "LSUIElement".
struct Bundle {
    QUrl bundleURL;
    std::optional<QUrl> executableURL;
    QVariantMap infoDictionary;

    /// "CFBundleShortVersionString" when it is a text; otherwise "1.0.0".
    QString version() const;
    /// "CFBundleName" when it is a text; otherwise, without an executable, the bundle's file name with every
    /// ".desktop" removed; otherwise the executable's file name without its extension.
    QString name() const;
    /// The desktop's icon for the file at the bundle's path.
    QIcon icon() const;
    /// "LSUIElement" when it is a Boolean; otherwise false.
    bool isUIElement() const;

    /// This program: identifier, name and version from the build; its path is the folder of its executable.
    static Bundle main();
    /// The application at `url` (a desktop entry); none when there is none or no provider is installed.
    static std::optional<Bundle> fromURL(const QUrl& url);
};

/// How an application takes part in the desktop.
enum class ActivationPolicy {
    regular,    ///< shows in the task bar and may be brought to the front
    accessory,  ///< runs without showing in the task bar
    prohibited, ///< has no user interface
};

/// A running application as the desktop reports it. Implemented by the platform layer.
class RunningApplicationInfo {
public:
    virtual ~RunningApplicationInfo() = default;

    virtual pid_t processIdentifier() const = 0;
    virtual std::optional<QString> bundleIdentifier() const = 0;
    /// The URL of the application's bundle (its desktop entry); none when it reports none.
    virtual std::optional<QUrl> bundleURL() const = 0;
    virtual std::optional<QString> localizedName() const = 0;
    virtual std::optional<QDateTime> launchDate() const = 0;
    virtual ActivationPolicy activationPolicy() const = 0;

    /// "<bundle identifier>:<pid>", or only the pid without a bundle identifier.
    QString cacheKey() const;
    /// Whether the activation policy is regular; read once per cache key and remembered.
    bool isRegularApp() const;
    /// The bundle at `bundleURL`, remembered per URL; none without a URL or when no bundle is there.
    std::optional<Bundle> bundle() const;
    std::optional<QString> bundleName() const;
    /// The localized name; without one, the bundle's name.
    std::optional<QString> name() const;

    /// Whether the executable at `executablePath` is still the one the application was started from: true
    /// when it was not modified after the launch, when a needed fact is missing, or when its modification
    /// date is the one accepted for this path in `acceptedModificationDates`.
    bool binaryMatchesLaunchDate(const QString& executablePath) const;

    /// The first running application, in the desktop's order, whose cache key is `key`; none when no
    /// application has it.
    static std::shared_ptr<RunningApplicationInfo> withCacheKey(const QString& key);
};

/// What the desktop knows about applications other than this program. The platform layer installs one at
/// start-up; without one, no other application's bundle is known and no application is seen to run.
class BundleInfoProvider {
public:
    virtual ~BundleInfoProvider() = default;

    /// The bundle at `url`; none when there is none.
    virtual std::optional<Bundle> bundle(const QUrl& url) = 0;
    /// The icon the desktop shows for the file at `path`.
    virtual QIcon icon(const FilePath& path) = 0;
    /// Every running application, in the desktop's order.
    virtual std::vector<std::shared_ptr<RunningApplicationInfo>> runningApplications() = 0;

    /// The provider installed (by the platform at start-up, or by a test); none before.
    static std::shared_ptr<BundleInfoProvider> shared();
    /// Installs `provider` (nullptr removes it).
    static void setShared(std::shared_ptr<BundleInfoProvider> provider);
};

/// Activation policies by running-application cache key, made on first use; entries are never removed here.
/// This cache and the two below are emptied by `resetSharedInstances()`.
Cache<QString, ActivationPolicy>& activationPolicyCache();
/// Bundles (or their absence) by URL, made on first use; entries are never removed here.
Cache<QUrl, std::optional<Bundle>>& bundleCache();
/// Modification dates of executables that may differ from their launch, by path text. Empty unless a
/// caller adds to it.
ThreadSafeDictionary<QString, QDateTime>& acceptedModificationDates();

/// Runs `work` on the global queue and waits at most `seconds` for the file attributes it reads. A failing
/// work gives none after "Error: ..." at fault level; a time-out gives none after "<label> timed out" at
/// fault level, and the attributes read later are dropped.
std::optional<QVariantMap> runWithTimeoutForFileAttributes(const QString& label,
                                                           std::function<std::optional<QVariantMap>()> work,
                                                           double seconds);

/// Brings this program to the front, even when another application is active. Main thread (a call from
/// another thread is passed to it).
void activateApp();

} // namespace forgekit
