#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/TypedKey.h"

#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace dawnbox {

/// Which end of a script's or binary's run makes keep-alive start it again. An application is restarted
/// whenever it terminates while running, whatever the mode.
enum class KeepAliveMode {
    onFail,    ///< restart only after a non-zero exit
    onSuccess, ///< restart only after an exit with status 0
    always,    ///< restart after either end
};

/// What the application stops when it quits.
enum class CleanupBehavior {
    quitApps,           ///< ask the applications launched as items to quit
    terminateProcesses, ///< terminate the processes of scripts and binaries
    stopShortcuts,      ///< stop the running shortcuts
};

/// How the main window's buttons are labelled.
enum class LabelStyleSetting { titleOnly, titleAndIcon, iconOnly };

constexpr std::array<std::pair<KeepAliveMode, const char*>, 3> enumRawValues(KeepAliveMode) {
    return {{{KeepAliveMode::onFail, "onFail"},
             {KeepAliveMode::onSuccess, "onSuccess"},
             {KeepAliveMode::always, "always"}}};
}

constexpr std::array<std::pair<CleanupBehavior, const char*>, 3> enumRawValues(CleanupBehavior) {
    return {{{CleanupBehavior::quitApps, "quitApps"},
             {CleanupBehavior::terminateProcesses, "terminateProcesses"},
             {CleanupBehavior::stopShortcuts, "stopShortcuts"}}};
}

constexpr std::array<std::pair<LabelStyleSetting, const char*>, 3> enumRawValues(LabelStyleSetting) {
    return {{{LabelStyleSetting::titleOnly, "titleOnly"},
             {LabelStyleSetting::titleAndIcon, "titleAndIcon"},
             {LabelStyleSetting::iconOnly, "iconOnly"}}};
}

// allCases<E>(), rawValue(e) and fromRaw<E>(text) (exact spelling only) for the enumerations above.
using forgekit::allCases;
using forgekit::fromRaw;
using forgekit::rawValue;

/// The settings enumerations hash by their raw text.
template <forgekit::RawValueEnum E>
size_t qHash(E value, size_t seed) {
    return ::qHash(rawValue(value), seed);
}

/// The editor that new scripts and the items' edit actions open in unless the user chose one: the desktop
/// entry that the freedesktop mimeapps lists name as the default application for text/plain. An empty URL
/// when there is none, meaning "open with the default handler".
QUrl defaultEditorAppUrl();

/// Carries the per-item settings (`keepAlive`, `keepAliveMode`, `hideAppOnLaunch`) of the item file that was
/// at `from`, or of every item below `from` when it was a folder, over to the same place under `to`, where
/// the file or folder is now. Only entries keyed by a path change; those keyed by a bundle identifier stay.
/// An entry that the new path had already gives way: the item now there is the moved one. Entries are moved
/// as stored, also those that the application cannot read. Main thread.
void moveItemSettings(const forgekit::FilePath& from, const forgekit::FilePath& to);

/// The application's settings. Each key is created on first use and lives for the whole process.
namespace keys {
const forgekit::TypedKey<QUrl>& editorApp();
const forgekit::TypedKey<LabelStyleSetting>& labelStyle();
/// The item folder; every use reads the current value.
const forgekit::TypedKey<QUrl>& dawnboxPath();
const forgekit::TypedKey<std::vector<CleanupBehavior>>& onCleanup();
/// Seconds.
const forgekit::TypedKey<double>& startupDelay();
/// Seconds.
const forgekit::TypedKey<double>& delayBetweenItems();
/// The longest that a launch waits, before its first item or between two items: an hour.
inline constexpr double maximumLaunchDelaySeconds = 3600;
/// A delay of `seconds` as a launch waits it: nothing for a value of 0 or less, at most
/// `maximumLaunchDelaySeconds` (also for a value that is no number).
double usedLaunchDelay(double seconds);
/// The delay setting `key` (`startupDelay` or `delayBetweenItems`) as a launch waits it (`usedLaunchDelay`).
/// A longer value is logged, with what is waited instead.
double launchDelay(const forgekit::TypedKey<double>& key);
const forgekit::TypedKey<bool>& firstWindowCloseNoticeShown();
const forgekit::TypedKey<bool>& loadAgent();
const forgekit::TypedKey<bool>& stopAskingOnQuit();
const forgekit::TypedKey<bool>& quitDirectly();
const forgekit::TypedKey<bool>& showWindowAtStartup();
/// Keyed by bundle identifier only; a missing entry means false.
const forgekit::TypedKey<std::map<QString, bool>>& hideAppOnLaunch();
/// Keyed by bundle identifier, or by file path for items without one; a missing entry means false.
const forgekit::TypedKey<std::map<QString, bool>>& keepAlive();
/// Keyed like `keepAlive`; a missing entry, or one that names no mode, means `KeepAliveMode::onFail`.
const forgekit::TypedKey<std::map<QString, KeepAliveMode>>& keepAliveMode();
} // namespace keys

} // namespace dawnbox
