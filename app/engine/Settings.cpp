/*
 * Defines the application's settings keys. Each is a function-local static, created on its first
 * call with its stored name and default value. Around them are helpers: one finds the default
 * editor, one clamps launch delays, and one carries per-item settings to the new path of a renamed
 * item file or folder. `moveItemSettings` edits the raw JSON dictionary in each per-path key's
 * store rather than the typed values. `launchDelay` clamps a stored delay through
 * `usedLaunchDelay` and logs when the stored value was cut down.
 */
#include "app/engine/Settings.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/FilePath.h"
#include "platform/InstalledServices.h"
#include "platform/Workspace.h"

#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace dawnbox {

using forgekit::TypedKey;

// The editor is the application registered for plain text; without one, scripts open with their default
// handler.
QUrl defaultEditorAppUrl() {
    // `installed` can yield nothing; then `entry` is empty and the editor URL is empty.
    const auto workspace = platform::installed<platform::Workspace>("to find the editor of scripts");
    const auto entry =
        workspace ? workspace->defaultApplicationForContentType(QStringLiteral("text/plain")) : std::nullopt;
    return entry ? entry->url() : QUrl();
}

namespace {

// The entries of the stored dictionary `key` whose name is the path `from` or lies below it, renamed to the
// same place under `to`. The stored form is rewritten as it is, so nothing that the key could not read is
// lost.
template <class V>
void moveEntries(const TypedKey<std::map<QString, V>>& key, const QString& from, const QString& to) {
    // The raw JSON value is used instead of `key.read()`, so entries whose values the typed key
    // cannot decode are carried along too.
    const auto store = key.store();
    const QJsonValue stored = store->value(key.name());
    if (!stored.isObject())
        return;
    QJsonObject dictionary = stored.toObject();
    std::vector<std::pair<QString, QJsonValue>> moved;
    // Matching entries are collected and erased during the walk and inserted only after it ends,
    // so no renamed name is added to the dictionary while it is being walked.
    for (auto entry = dictionary.begin(); entry != dictionary.end();) {
        const QString& name = entry.key();
        // With `from` "/a/b", the name "/a/b/c" is below it, but "/a/bc" is not, because the
        // character after the prefix is 'c'. When `from` ends in '/', every longer name starting
        // with it counts. Renaming to "/x" turns "/a/b/c" into "/x" + "/c".
        const bool below = name.size() > from.size() && name.startsWith(from) &&
                           (from.endsWith(QLatin1Char('/')) || name.at(from.size()) == QLatin1Char('/'));
        if (name == from || below) {
            moved.emplace_back(to + name.mid(from.size()), entry.value());
            entry = dictionary.erase(entry);
        } else {
            ++entry;
        }
    }
    if (moved.empty())
        return;
    // `insert` replaces any entry already stored under the target name, so the moved entry wins.
    for (const auto& [name, value] : moved)
        dictionary.insert(name, value);
    // The key is written only when at least one entry moved, so untouched keys keep their stored
    // form.
    store->set(key.name(), dictionary);
}

} // namespace

void moveItemSettings(const forgekit::FilePath& from, const forgekit::FilePath& to) {
    const QString source = from.string();
    const QString target = to.string();
    // An empty path, or a move onto the same path, changes nothing.
    if (source.isEmpty() || target.isEmpty() || source == target)
        return;
    moveEntries(keys::keepAlive(), source, target);
    moveEntries(keys::keepAliveMode(), source, target);
    moveEntries(keys::hideAppOnLaunch(), source, target);
}

namespace keys {

const TypedKey<QUrl>& editorApp() {
    // The default is computed once, when the key is first created; a later change to the
    // registered text editor does not change it.
    static const TypedKey<QUrl> key(QStringLiteral("editorApp"), defaultEditorAppUrl());
    return key;
}

const TypedKey<LabelStyleSetting>& labelStyle() {
    static const TypedKey<LabelStyleSetting> key(QStringLiteral("labelStyle"), LabelStyleSetting::titleOnly);
    return key;
}

const TypedKey<QUrl>& dawnboxPath() {
    // The default is the "Startup" folder in the home folder, as a file URL.
    static const TypedKey<QUrl> key(QStringLiteral("dawnboxPath"),
                                    (forgekit::FilePath::home() / QStringLiteral("Startup")).url());
    return key;
}

const TypedKey<std::vector<CleanupBehavior>>& onCleanup() {
    static const TypedKey<std::vector<CleanupBehavior>> key(QStringLiteral("onCleanup"), {});
    return key;
}

const TypedKey<double>& startupDelay() {
    static const TypedKey<double> key(QStringLiteral("startupDelay"), 0.0);
    return key;
}

const TypedKey<double>& delayBetweenItems() {
    static const TypedKey<double> key(QStringLiteral("delayBetweenItems"), 0.0);
    return key;
}

// The negated comparison also catches NaN, because every comparison with NaN is false: NaN and
// 5000 both give 3600, -2 gives 0, and 1.5 stays 1.5.
double usedLaunchDelay(double seconds) {
    // A number too large for any timer (1e308, say) would never end: the launch would silently never come.
    if (!(seconds <= maximumLaunchDelaySeconds))
        return maximumLaunchDelaySeconds;
    return std::max(seconds, 0.0);
}

double launchDelay(const TypedKey<double>& key) {
    const double seconds = key.read();
    const double used = usedLaunchDelay(seconds);
    // `used < NaN` is false, so NaN needs its own test to be logged. A negative value is raised to
    // 0, making `used` larger, so it is never logged.
    if (used < seconds || std::isnan(seconds))
        forgekit::AppLogger::error(
            QStringLiteral("The setting %1 of %2 seconds is longer than a launch waits; waiting %3 seconds")
                .arg(key.name())
                .arg(seconds)
                .arg(maximumLaunchDelaySeconds));
    return used;
}

const TypedKey<bool>& firstWindowCloseNoticeShown() {
    static const TypedKey<bool> key(QStringLiteral("firstWindowCloseNoticeShown"), false);
    return key;
}

const TypedKey<bool>& loadAgent() {
    static const TypedKey<bool> key(QStringLiteral("loadAgent"), true);
    return key;
}

const TypedKey<bool>& stopAskingOnQuit() {
    static const TypedKey<bool> key(QStringLiteral("stopAskingOnQuit"), false);
    return key;
}

const TypedKey<bool>& quitDirectly() {
    static const TypedKey<bool> key(QStringLiteral("quitDirectly"), false);
    return key;
}

const TypedKey<bool>& showWindowAtStartup() {
    static const TypedKey<bool> key(QStringLiteral("showWindowAtStartup"), false);
    return key;
}

const TypedKey<std::map<QString, bool>>& hideAppOnLaunch() {
    static const TypedKey<std::map<QString, bool>> key(QStringLiteral("hideAppOnLaunch"), {});
    return key;
}

const TypedKey<std::map<QString, bool>>& keepAlive() {
    static const TypedKey<std::map<QString, bool>> key(QStringLiteral("keepAlive"), {});
    return key;
}

const TypedKey<std::map<QString, KeepAliveMode>>& keepAliveMode() {
    static const TypedKey<std::map<QString, KeepAliveMode>> key(QStringLiteral("keepAliveMode"), {});
    return key;
}

} // namespace keys

} // namespace dawnbox
