#pragma once

#include "Forgekit/Util/TypedKey.h"

#include <QByteArray>
#include <QDateTime>
#include <QUrl>
#include <optional>

namespace vandrel {

/// The updater's settings, each stored under the updater's own name and created on first use, which
/// registers its default.
namespace keys {
/// Install found updates without asking ("VandrelAutomaticallyUpdate"). Default false. This updater installs
/// nothing, so nothing reads it.
const forgekit::TypedKey<bool>& automaticallyUpdate();
/// Check on a schedule ("VandrelAutomaticChecks"). Default true.
const forgekit::TypedKey<bool>& automaticUpdateChecks();
/// Seconds between two scheduled checks ("VandrelCheckInterval"); 0 or less means no scheduled checks.
/// Default 86400.
const forgekit::TypedKey<int>& scheduledCheckInterval();
/// The feed's address when it is not the build's ("VandrelFeedURL"). Default empty.
const forgekit::TypedKey<QString>& feedURL();
} // namespace keys

/// The environment variable that overrides the feed's address: the program's "<PREFIX>_UPDATE_FEED_URL"
/// (DAWNBOX_UPDATE_FEED_URL for Dawnbox; see `forgekit::AppIdentity`).
QByteArray feedURLEnvironmentVariable();

/// The address of the update feed: the environment variable when set, else the setting when not empty, else
/// the address the program was built with. Empty when there is none.
QUrl configuredFeedURL();

/// When the updater last finished a check; none before the first.
std::optional<QDateTime> lastUpdateCheckDate();
void setLastUpdateCheckDate(const QDateTime& date);

} // namespace vandrel
