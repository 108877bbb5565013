/*
 * Defines the update settings keys with their defaults and resolves the feed address. The address
 * comes from the environment variable first, then the stored setting, then the build-time value,
 * each trimmed; blank everywhere gives an empty QUrl. The last check time lives under a plain key,
 * converted to and from a date by the settings store.
 */
#include "Vandrel/UpdateSettings.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/SettingsStore.h"

namespace vandrel {

using forgekit::TypedKey;

namespace keys {

const TypedKey<bool>& automaticallyUpdate() {
    static const TypedKey<bool> key(QStringLiteral("VandrelAutomaticallyUpdate"), false);
    return key;
}

const TypedKey<bool>& automaticUpdateChecks() {
    static const TypedKey<bool> key(QStringLiteral("VandrelAutomaticChecks"), true);
    return key;
}

const TypedKey<int>& scheduledCheckInterval() {
    // The default equals the raw value of `UpdateCheckInterval::daily`.
    static const TypedKey<int> key(QStringLiteral("VandrelCheckInterval"), 86400);
    return key;
}

const TypedKey<QString>& feedURL() {
    static const TypedKey<QString> key(QStringLiteral("VandrelFeedURL"), QString());
    return key;
}

} // namespace keys

namespace {
const QString lastCheckKey = QStringLiteral("VandrelLastCheckTime");
} // namespace

QByteArray feedURLEnvironmentVariable() {
    return forgekit::AppIdentity::main().environmentVariable("UPDATE_FEED_URL");
}

QUrl configuredFeedURL() {
    // A set but blank variable counts as unset and falls through to the stored setting.
    QString text = qEnvironmentVariable(feedURLEnvironmentVariable()).trimmed();
    if (text.isEmpty())
        text = keys::feedURL().read().trimmed();
    if (text.isEmpty())
        text = QStringLiteral(VANDREL_BUILD_FEED_URL);
    // Strict parsing makes malformed text an invalid URL rather than a guessed one.
    return text.isEmpty() ? QUrl() : QUrl(text, QUrl::StrictMode);
}

std::optional<QDateTime> lastUpdateCheckDate() {
    return forgekit::SettingsStore::toDate(forgekit::SettingsStore::standard()->value(lastCheckKey));
}

void setLastUpdateCheckDate(const QDateTime& date) {
    forgekit::SettingsStore::standard()->set(lastCheckKey, forgekit::SettingsStore::fromDate(date));
}

} // namespace vandrel
