/*
 * Turns stored settings into what the settings form shows, and typed text back into settings: the
 * launch-agent button's colour and word, delay text read and written per locale, the on-quit list
 * switched and offered, the update section's header and interval choices, and the code editor's
 * title. Each function keeps no state; the settings view calls them and passes their results to
 * its controls or its keys. The strings go through the "SettingsView" translation context, so they
 * are translated together with the view's own.
 */
#include "app/ui/SettingsLook.h"

#include "Forgekit/Util/FilePath.h"
#include "app/ui/ViewSupport.h"
#include "platform/InstalledServices.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace dawnbox {

namespace {

// Looks strings up under the view's context, not under one of this file.
QString tr(const char* text) {
    return QCoreApplication::translate("SettingsView", text);
}

} // namespace

// Hovering shows in orange what a click would do; at rest the button shows the state, green for
// loaded and red for not.
AgentButtonLook agentButtonLook(bool hovering, bool loaded) {
    if (hovering)
        return {systemColor::orange(), loaded ? tr("Unload") : tr("Load")};
    return loaded ? AgentButtonLook{systemColor::green(), tr("Loaded")}
                  : AgentButtonLook{systemColor::red(), tr("Unloaded")};
}

std::optional<double> parseDelay(const QString& text, const QLocale& locale) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The locale's own form is tried first, so "1,5" in a locale with a decimal comma reads 1.5;
    // only when that fails is the C locale's "." form tried.
    bool ok = false;
    double value = locale.toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    // A parse that succeeds but gives infinity or NaN is refused like any other text.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // A typed "-0" is 0.
    return value == 0 ? 0.0 : value;
}

QString delayText(double seconds, const QLocale& locale) {
    QLocale shown = locale;
    // Without group separators, 1500 shows as "1500" and not with a separator inside it.
    shown.setNumberOptions(shown.numberOptions() | QLocale::OmitGroupSeparator);
    // Plain digits for any delay a person would type; exponents only where digits would run on and on.
    const char format = std::abs(seconds) < 1e15 ? 'f' : 'g';
    // The shortest form gives the fewest digits that read back as the same double: 2.5 shows "2.5"
    // and 3 shows "3", with no trailing zeros.
    return shown.toString(seconds, format, QLocale::FloatingPointShortest);
}

QString delayUsedNote(double seconds, const QLocale& locale) {
    // A note appears only when the delay a launch uses differs from the setting. A used 0 for a
    // non-zero setting gets the negative-delay note; any other difference gets the upper-bound
    // note with the used value.
    const double used = keys::usedLaunchDelay(seconds);
    if (used == seconds)
        return {};
    if (used == 0)
        return tr("A negative delay is no delay: the delay is 0.");
    return tr("A launch waits at most %1 seconds: the delay is %1.").arg(delayText(used, locale));
}

std::vector<CleanupBehavior> switchedCleanup(std::vector<CleanupBehavior> list, CleanupBehavior behavior,
                                             bool on) {
    // Switching on a behaviour already in the list returns it unchanged, so repeated toggles never
    // add a duplicate.
    if (on) {
        if (std::find(list.begin(), list.end(), behavior) == list.end())
            list.push_back(behavior);
        return list;
    }
    list.erase(std::remove(list.begin(), list.end(), behavior), list.end());
    return list;
}

std::vector<CleanupBehavior> offeredCleanupBehaviors(bool shortcutsToolInstalled) {
    // Starts from every case in declaration order, which becomes the order of the form's toggles.
    std::vector<CleanupBehavior> offered = allCases<CleanupBehavior>();
    if (!shortcutsToolInstalled)
        offered.erase(std::remove(offered.begin(), offered.end(), CleanupBehavior::stopShortcuts),
                      offered.end());
    return offered;
}

QString cleanupTitle(CleanupBehavior behavior) {
    switch (behavior) {
    case CleanupBehavior::quitApps:
        return QStringLiteral("Quit Apps");
    case CleanupBehavior::terminateProcesses:
        return QStringLiteral("Terminate Processes");
    case CleanupBehavior::stopShortcuts:
        return QStringLiteral("Stop Shortcuts");
    }
    // An enum value that matches no case gets an empty title.
    return {};
}

QString cleanupHelp(CleanupBehavior behavior) {
    switch (behavior) {
    case CleanupBehavior::quitApps:
        return QStringLiteral("When Dawnbox quits, ask the running apps of the items to quit");
    case CleanupBehavior::terminateProcesses:
        return QStringLiteral("When Dawnbox quits, end the running scripts and programs of the items");
    case CleanupBehavior::stopShortcuts:
        return QStringLiteral("When Dawnbox quits, stop the running shortcuts of the items");
    }
    // An enum value that matches no case gets an empty help text.
    return {};
}

QString updatesHeaderMarkdown(const QString& version) {
    QString code = QStringLiteral("v") + version;
    // A backtick in the version would close the Markdown code span early, so backticks are
    // removed: version "1.2" gives "Updates *(current version: `v1.2`)*".
    code.remove(QLatin1Char('`'));
    return tr("Updates *(current version: %1)*").arg(QLatin1Char('`') + code + QLatin1Char('`'));
}

std::vector<UpdateIntervalChoice> updateIntervalChoices() {
    // The seconds are whole days: 86400 is 24 × 3600, 259200 is 3 days and 604800 is 7 days.
    return {
        {tr("Daily"), 86400, QStringLiteral("settings.updateInterval.daily")},
        {tr("Every 3 days"), 259200, QStringLiteral("settings.updateInterval.everyThreeDays")},
        {tr("Weekly"), 604800, QStringLiteral("settings.updateInterval.weekly")},
    };
}

int updateIntervalIndex(int seconds) {
    const auto choices = updateIntervalChoices();
    // Only an exact match counts: 172800 seconds (2 days) gives -1.
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].seconds == seconds)
            return static_cast<int>(i);
    }
    return -1;
}

QString editorTitle(const QUrl& editorApp) {
    const auto path = forgekit::FilePath::fromUrl(editorApp);
    // An empty URL, or one that is no file path, gives the default title.
    if (editorApp.isEmpty() || !path)
        return tr("Default application");
    // The installed workspace service supplies the application's display name; without the
    // service, or without a name, the path stands in.
    if (const auto workspace = platform::installed<platform::Workspace>("to name the code editor")) {
        if (const auto name = workspace->applicationName(*path))
            return *name;
    }
    const auto last = path->lastComponent();
    // The last component, for example "code.desktop"; a path with no last component shows whole.
    return last ? last->string() : path->string();
}

} // namespace dawnbox
