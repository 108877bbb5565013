/*
 * Reads facts about this program and about other applications from information dictionaries, with
 * readers that fall back when a key is missing or is not of the expected type. Other applications
 * are known only through the installed BundleInfoProvider; without one, lookups give none or
 * nothing. RunningApplicationInfo remembers activation policies and bundles in process-wide caches
 * keyed by cache key and by URL, which the shared-instance reset empties. The file also offers a
 * time-limited read of file attributes and brings this program's window to the front.
 */
#include "Forgekit/Extensions/Bundles.h"

#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Shared.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QWindow>

namespace forgekit {

namespace {

const QString versionKey = QStringLiteral("CFBundleShortVersionString");
const QString nameKey = QStringLiteral("CFBundleName");
const QString identifierKey = QStringLiteral("CFBundleIdentifier");
const QString uiElementKey = QStringLiteral("LSUIElement");

// Only a value stored as a QString counts; a number stored under the name key gives none, not its
// text.
std::optional<QString> textValue(const QVariantMap& info, const QString& key) {
    const QVariant value = info.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

const InstalledService<BundleInfoProvider>& installedProvider() {
    static const InstalledService<BundleInfoProvider> holder("bundle information provider");
    return holder;
}

} // namespace

QString Bundle::version() const {
    return textValue(infoDictionary, versionKey).value_or(QStringLiteral("1.0.0"));
}

QString Bundle::name() const {
    if (auto name = textValue(infoDictionary, nameKey))
        return *name;
    // Without an executable, "org.example.Foo.desktop" becomes "org.example.Foo".
    if (!executableURL) {
        const auto component = FilePath(bundleURL.path()).lastComponent();
        return component ? component->string().remove(QStringLiteral(".desktop")) : QString();
    }
    const auto component = FilePath(executableURL->path()).lastComponent();
    return component ? component->stem() : QString();
}

QIcon Bundle::icon() const {
    const auto provider = BundleInfoProvider::shared();
    if (!provider)
        return QIcon();
    // A bundle URL that is not a local file gives an empty FilePath to the provider.
    return provider->icon(FilePath::fromUrl(bundleURL).value_or(FilePath()));
}

bool Bundle::isUIElement() const {
    const QVariant value = infoDictionary.value(uiElementKey);
    // A text such as "true" is not a Boolean and gives false.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

Bundle Bundle::main() {
    const AppIdentity& identity = AppIdentity::main();
    Bundle bundle;
    // An empty link target leaves both URLs unset, so name() falls back to the empty bundle path.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!executable.isEmpty()) {
        bundle.executableURL = QUrl::fromLocalFile(executable);
        bundle.bundleURL = QUrl::fromLocalFile(QFileInfo(executable).path());
    }
    // An empty fact of the build counts as missing, so that the readers' fallbacks apply.
    const std::pair<const QString&, const QString&> facts[] = {
        {identifierKey, identity.bundleIdentifier}, {nameKey, identity.name}, {versionKey, identity.version}};
    // Skipping empty facts lets version() give "1.0.0" and name() fall back to the executable.
    for (const auto& [key, value] : facts) {
        if (!value.isEmpty())
            bundle.infoDictionary.insert(key, value);
    }
    return bundle;
}

std::optional<Bundle> Bundle::fromURL(const QUrl& url) {
    const auto provider = BundleInfoProvider::shared();
    return provider ? provider->bundle(url) : std::nullopt;
}

QString RunningApplicationInfo::cacheKey() const {
    const QString pid = QString::number(processIdentifier());
    const auto identifier = bundleIdentifier();
    // Gives "org.example.App:4242", or just "4242" without an identifier.
    return identifier ? *identifier + QLatin1Char(':') + pid : pid;
}

bool RunningApplicationInfo::isRegularApp() const {
    // The policy is read from the platform only on the first call for each cache key.
    return activationPolicyCache().getOrCreateMemoized(cacheKey(), false, [this](const QString&) {
        return activationPolicy();
    }) == ActivationPolicy::regular;
}

std::optional<Bundle> RunningApplicationInfo::bundle() const {
    const auto url = bundleURL();
    if (!url)
        return std::nullopt;
    // The absence of a bundle is cached too, so a URL without a bundle is not asked about again
    // until the caches are reset.
    return bundleCache().getOrCreateMemoized(*url, false,
                                             [](const QUrl& key) { return Bundle::fromURL(key); });
}

std::optional<QString> RunningApplicationInfo::bundleName() const {
    if (const auto found = bundle())
        return found->name();
    return std::nullopt;
}

std::optional<QString> RunningApplicationInfo::name() const {
    if (auto localized = localizedName())
        return localized;
    return bundleName();
}

bool RunningApplicationInfo::binaryMatchesLaunchDate(const QString& executablePath) const {
    const auto read = runWithTimeoutForFileAttributes(
        QStringLiteral("binaryMatchesLaunchDate(") + executablePath + QLatin1Char(')'),
        [executablePath]() -> std::optional<QVariantMap> { return attributes(FilePath(executablePath)); },
        5.0);
    // A failed or timed-out read counts as a match, so a slow disk never marks the application as
    // changed.
    if (!read)
        return true;
    const QDateTime modified = read->value(FileAttributeKey::modificationDate).toDateTime();
    const auto launched = launchDate();
    // With launch at t and modification at t − 5 s the answer is true; with modification at t + 5
    // s it is true only if t + 5 s is the accepted date for this path.
    if (!modified.isValid() || !launched || !launched->isValid() || *launched >= modified)
        return true;
    const auto accepted = acceptedModificationDates().value(executablePath);
    return accepted && *accepted == modified;
}

std::shared_ptr<RunningApplicationInfo> RunningApplicationInfo::withCacheKey(const QString& key) {
    const auto provider = BundleInfoProvider::shared();
    if (!provider)
        return nullptr;
    // Null entries are skipped; the first match in the provider's order wins.
    for (auto& application : provider->runningApplications()) {
        if (application && application->cacheKey() == key)
            return application;
    }
    return nullptr;
}

std::shared_ptr<BundleInfoProvider> BundleInfoProvider::shared() {
    return installedProvider().get();
}

void BundleInfoProvider::setShared(std::shared_ptr<BundleInfoProvider> provider) {
    installedProvider().install(std::move(provider));
}

Cache<QString, ActivationPolicy>& activationPolicyCache() {
    static Cache<QString, ActivationPolicy> cache(QStringLiteral("activationPolicyCache"), 0);
    return cache;
}

Cache<QUrl, std::optional<Bundle>>& bundleCache() {
    static Cache<QUrl, std::optional<Bundle>> cache(QStringLiteral("bundleCache"), 0);
    return cache;
}

ThreadSafeDictionary<QString, QDateTime>& acceptedModificationDates() {
    static ThreadSafeDictionary<QString, QDateTime> dates;
    return dates;
}

namespace {
// The caches live as long as the process and are emptied with every shared instance.
const SharedReset resetCaches([] {
    activationPolicyCache().clear();
    bundleCache().clear();
    acceptedModificationDates().removeAll();
});
} // namespace

std::optional<QVariantMap> runWithTimeoutForFileAttributes(const QString& label,
                                                           std::function<std::optional<QVariantMap>()> work,
                                                           double seconds) {
    // A time-out or failure (outer none) and work that read nothing (inner none) both give none.
    auto result = runWithTimeout(label, seconds, std::move(work));
    return result ? std::move(*result) : std::nullopt;
}

void activateApp() {
    // Posts itself to the main thread and returns without waiting.
    if (!isMainThread()) {
        runOnMainAsync(activateApp);
        return;
    }
    // Without a QGuiApplication there are no windows to bring forward.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // The window the user worked in last keeps its place; otherwise the first ordinary window that shows.
    QWindow* target = QGuiApplication::focusWindow();
    if (!target) {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            // Only visible normal windows and dialogs qualify; other window types are passed over.
            if (window->isVisible() && (window->type() == Qt::Window || window->type() == Qt::Dialog)) {
                target = window;
                break;
            }
        }
    }
    if (!target)
        return;
    // Raising brings the window forward; requestActivate then asks for keyboard focus.
    target->raise();
    target->requestActivate();
}

} // namespace forgekit
