#pragma once

// The settings window's policy and look as plain functions: the launch-agent button in its four states, the
// reading and showing of delays, the on-quit list, the update section's header and choices, and the editor's
// title.

#include "Forgekit/ui/Color.h"
#include "app/engine/Settings.h"

#include <QLocale>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace dawnbox {

/// What the launch-agent button shows: a dot in a colour and a word.
struct AgentButtonLook {
    forgekit::Color dotColor;
    QString text;
};
/// Hovered: orange "Unload" (loaded) or "Load"; otherwise green "Loaded" or red "Unloaded".
AgentButtonLook agentButtonLook(bool hovering, bool loaded);

/// The seconds a delay field's text stands for: a finite number written the way `locale` writes numbers,
/// or plainly with a "." (surrounding spaces ignored). Negative and large numbers are numbers; none for
/// anything else (empty text, words, "inf", "nan").
std::optional<double> parseDelay(const QString& text, const QLocale& locale = QLocale());
/// A delay as its field shows it: the shortest text that reads back as the same number, in `locale`'s way.
QString delayText(double seconds, const QLocale& locale = QLocale());
/// The note beside a delay field whose setting is `seconds`, when a launch waits another delay than that
/// (`keys::usedLaunchDelay`): what it waits, and why; empty when it waits `seconds`.
QString delayUsedNote(double seconds, const QLocale& locale = QLocale());

/// `list` with `behavior` switched on (appended once at the end when missing) or off (every occurrence
/// removed, the others keeping their order).
std::vector<CleanupBehavior> switchedCleanup(std::vector<CleanupBehavior> list, CleanupBehavior behavior,
                                             bool on);
/// The on-quit behaviours the form offers, in the order of their cases: "Stop Shortcuts" only while a
/// shortcuts tool is installed (without one no shortcut ever runs).
std::vector<CleanupBehavior> offeredCleanupBehaviors(bool shortcutsToolInstalled);
/// The title of an on-quit toggle: "Quit Apps", "Terminate Processes", "Stop Shortcuts".
QString cleanupTitle(CleanupBehavior behavior);
/// What an on-quit toggle does, its help text.
QString cleanupHelp(CleanupBehavior behavior);

/// The update section's header as Markdown: "Updates", then "(current version: `v<version>`)" in italics.
QString updatesHeaderMarkdown(const QString& version);

/// One choice of the update check interval.
struct UpdateIntervalChoice {
    QString title;
    int seconds;
    QString objectName;
};
/// "Daily", "Every 3 days", "Weekly".
std::vector<UpdateIntervalChoice> updateIntervalChoices();
/// The index of the choice of `seconds`; -1 when none has it.
int updateIntervalIndex(int seconds);

/// The code editor button's title: the name of the application at `editorApp` (`Workspace::applicationName`),
/// else the last component of its path; "Default application" when no editor is set.
QString editorTitle(const QUrl& editorApp);

} // namespace dawnbox
