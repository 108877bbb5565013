#pragma once

// What an item row and the sidebar show, as pure functions of the item's state: colours and symbols of
// statuses and types, the status badge, the displayed name, the run-time text, which buttons a row offers
// and how the output buttons behave.

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/FlatButton.h"
#include "app/engine/ItemIcons.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupItem.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace dawnbox {

/// The colour of a status: the engine's light and dark pair (gray, orange, green, blue and red for not
/// started, running, succeeded, terminated and failed) as a colour that follows the appearance.
forgekit::Color statusColor(ExecutionStatus status);
/// The symbol of a status in the sidebar.
QString statusSymbol(ExecutionStatus status);
forgekit::Color typeColor(StartupItemType type);
QString typeSymbol(StartupItemType type);

/// The badge of a row: the text and the colour behind it.
struct StatusBadge {
    QString text;
    forgekit::Color color;
    bool operator==(const StatusBadge&) const = default;
};
/// "Terminating..." in red while a stop or restart runs, else "Launching..." in orange while a start runs,
/// else the status's name on its colour at 0.8.
StatusBadge statusBadge(bool isTerminating, bool launching, ExecutionStatus status);
/// The badge's help text: why the run failed or was given up (`reason`), whatever the status but running
/// (keep-alive gives up on a run that ended with 0 as well); for a failed run without one, the status its
/// process ended with; else none. A badge with a help text takes the keyboard's focus, which shows it.
QString badgeToolTip(ExecutionStatus status, const std::optional<QString>& reason,
                     std::optional<std::int32_t> exitCode);

/// What a row says under its header of a state that asks something of the user; empty for none: a stop that
/// did not end (the item still runs, and Force Quit ends it), else keep-alive that gave up (`reason` says
/// how, see `StartupItem::launchFailure`).
QString rowNotice(bool didNotEnd, bool keepAliveGaveUp, const std::optional<QString>& reason);
/// The notice's text colour before it is made legible against the list: red.
forgekit::Color rowNoticeColor();
/// The row's accessible description, for those who do not see the badge: the badge's text, then its help
/// text and the notice, each once.
QString rowDescription(const QString& badgeText, const QString& badgeHelp, const QString& notice);
/// The badge's text: white on every colour and in every appearance.
forgekit::Color badgeTextColor();
/// The opacity of the whole badge, its patch and its text.
inline constexpr double badgeOpacity = 0.75;

/// The item's name in its row: the warm foreground at 0.9.
forgekit::Color rowNameColor();
/// Whether a row's icon is a web page's favicon (a web link's icon once its favicon has come; until then
/// it shows the network image).
bool showsFavicon(bool isWebLink, const IconRef& icon);
/// The tile behind a row's icon: white behind a favicon, which is drawn for white; the faint tint of the
/// appearance's foreground behind every other icon.
forgekit::Color iconTileColor(bool favicon);
/// The look of the action bar's buttons: a faint warm patch with the background grey text, or red text
/// for the destructive ones.
forgekit::FlatButton actionButtonLook(bool destructive);
/// The opacity of the settings panel's frame: full while the pointer is over it, half otherwise (its texts
/// and controls stay as they are).
double settingsPanelOpacity(bool hovering);
/// What the settings panel's texts stand on: the list's `base` under the frame's two tints of `gray` (0.1,
/// then 0.05), drawn at `frameOpacity`.
QColor settingsPanelBackground(const QColor& base, const QColor& gray, double frameOpacity);
/// The settings panel's text: `text` (the primary colour at 0.8) as it reaches 4.5:1 against the panel's
/// background at its fullest, and so at rest too.
QColor settingsPanelTextColor(const QColor& text, const QColor& base, const QColor& gray);

/// The name a row shows: an application's `appName` (its desktop entry's Name) on one line when it has one,
/// else the file `name` without its extension for applications, links and shortcuts, whole otherwise.
QString displayedName(const QString& name, StartupItemType type,
                      const std::optional<QString>& appName = std::nullopt);
/// "(in a/b)" for the sub-folder a/b; empty for an item at the top of the item folder.
QString folderNote(const std::optional<StartupItem::FolderComponents>& folder);

/// A run's length as a row shows it: "12 ms" below one second, "42.50s" below a minute, then
/// "1min 05s", "1h 02min 05s" and "1d 01h 01min 01s". Negative lengths count as below one second.
QString formatRunTime(double seconds);
/// The run time of a run that started at `start` and ended at `end` (or is still running at `now`); none
/// without a start, and none for a run that is not running and has no end. A running run counts to its end
/// once that is recorded, else to `now`: an end before its start is an earlier run's.
std::optional<QString> runTimeText(const std::optional<forgekit::PreciseDate>& start,
                                   const std::optional<forgekit::PreciseDate>& end, ExecutionStatus status,
                                   const forgekit::PreciseDate& now);

/// The buttons of a row's action bar.
enum class RowAction {
    start,
    restart,
    quit,
    forceQuit,
    edit,
    trash,
    viewOutput,
    viewErrors,
    putBack,
    deleteCompletely,
};

/// What decides which buttons a row shows.
struct RowFacts {
    StartupItemType type = StartupItemType::other;
    bool isRunning = false;
    bool isTrashed = false;
    /// The item's output is captured to files.
    bool hasOutputFiles = false;
    /// The item's last launch could not capture its output (see `StartupItem::outputNotCaptured`).
    bool outputNotCaptured = false;
};
/// The buttons of the action bar, left to right.
std::vector<RowAction> rowActions(const RowFacts& facts);
/// The button's title when its file has `size` bytes (the size matters only for the two file buttons).
QString rowActionTitle(RowAction action, std::int64_t size = 0);
QString rowActionSymbol(RowAction action);
/// What a screen reader calls the button titled `title` in the row of the item shown as `item`: the title
/// with the item it acts on ("Start fail.sh", "View output of fail.sh", "Delete fail.sh completely").
QString rowActionAccessibleName(RowAction action, const QString& title, const QString& item);
/// What a screen reader calls the row's gear ("Settings of fail.sh").
QString settingsAccessibleName(const QString& item);
/// The title of the gear: "Settings".
QString settingsTitle();
/// The title of the button beside the name: "Show in the file manager", or for a shortcut that its app can
/// show "Open in the Shortcuts app".
QString revealTitle(bool opensShortcut);
/// What a screen reader calls the row's button beside the name ("Show fail.sh in the file manager", or
/// for a shortcut "Open Morning in the Shortcuts app").
QString revealAccessibleName(bool opensShortcut, const QString& item);
/// The last part of the button's object name ("start", "forceQuit", "output", ...).
QString rowActionName(RowAction action);
/// Drawn in red: force quit, delete, delete completely.
bool isDestructive(RowAction action);
/// The title of a file button whose run's output was not captured: "No output captured" or "No errors
/// captured". Such a button cannot be pressed.
QString uncapturedOutputTitle(RowAction action);
/// Its tool tip, which says why.
QString uncapturedOutputToolTip(const QString& reason);
/// Whether the button can be pressed: restart, quit and start not during a stop or restart, the file
/// buttons only for a file that has bytes.
bool rowActionEnabled(RowAction action, bool isTerminating, std::int64_t size = 0);

/// The gear and the settings panel exist for applications, scripts and binaries.
bool hasSettingsPanel(StartupItemType type);
/// The controls of the settings panel.
struct PanelControls {
    bool hideOnLaunch = false;
    bool divider = false;
    bool keepAlive = false;
    bool modePicker = false;
    bool operator==(const PanelControls&) const = default;
};
PanelControls panelControls(StartupItemType type, bool keepAliveOn);
/// The tool tip of the "Hide on launch" box: in a Wayland session it says that only X11 applications can be
/// hidden (no protocol lets a program hide another's native Wayland window).
QString hideOnLaunchToolTip(bool waylandSession);

/// Captured files above this many bytes open in the editor instead of the sheet.
inline constexpr std::int64_t outputSheetLimit = 102399;
/// What pressing a file button does.
enum class OutputOpening { nothing, sheet, editor };
OutputOpening outputOpening(std::int64_t size);

/// A keep-alive mode as the mode picker shows it.
struct KeepAliveModeText {
    KeepAliveMode mode;
    QString title;
    QString toolTip;
};
const std::vector<KeepAliveModeText>& keepAliveModeTexts();

/// The exit code a row shows: the one recorded at the end of the run the row shows, so none while a run is
/// under way (the code kept is an earlier run's) and none for a run whose end was not recorded.
std::optional<std::int32_t> shownExitCode(std::optional<std::int32_t> exitCode,
                                          const std::optional<forgekit::PreciseDate>& end,
                                          ExecutionStatus status, bool launching);
/// The details line of the settings panel: " ", then "Exit Code: <code>" and "Run time: <text>" when known.
QString detailsText(std::optional<std::int32_t> exitCode, const std::optional<QString>& runtime);

} // namespace dawnbox
