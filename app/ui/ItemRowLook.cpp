/*
 * Maps an item's status, type, run times and flags to the texts, colours, symbols and button lists
 * of its row, its sidebar entry and its settings panel. No function here keeps state or touches
 * the item: each takes plain values and returns a value, so a view can recompute whatever it needs
 * whenever the item changes. Several feed one another. The badge text, its help text and the row
 * notice are merged by rowDescription. shownExitCode and runTimeText feed detailsText. rowActions
 * picks the buttons whose titles, symbols, names and enabled states the other row-action functions
 * give.
 */
#include "app/ui/ItemRowLook.h"

#include "Forgekit/ui/Palette.h"
#include "app/ui/ViewSupport.h"

#include <QStringList>
#include <cmath>
#include <limits>

using forgekit::Color;

namespace dawnbox {

Color statusColor(ExecutionStatus status) {
    const StatusColor pair = color(status);
    return Color::adaptive(pair.light, pair.dark);
}

QString statusSymbol(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::notStarted:
        return QStringLiteral("circle");
    case ExecutionStatus::running:
        return QStringLiteral("play.circle");
    case ExecutionStatus::succeeded:
        return QStringLiteral("checkmark.circle");
    case ExecutionStatus::terminated:
        return QStringLiteral("xmark.circle");
    case ExecutionStatus::failed:
        return QStringLiteral("exclamationmark.circle");
    }
    // Reached only for a value outside the named statuses, which then gets the not-started circle.
    return QStringLiteral("circle");
}

Color typeColor(StartupItemType type) {
    switch (type) {
    case StartupItemType::app:
        return systemColor::purple();
    case StartupItemType::script:
        return systemColor::orange();
    case StartupItemType::binary:
        return systemColor::gray();
    case StartupItemType::other:
        return systemColor::pink();
    case StartupItemType::link:
        return systemColor::blue();
    case StartupItemType::shortcut:
        return systemColor::indigo();
    }
    // Reached only for a value outside the named types, which is drawn gray like a binary.
    return systemColor::gray();
}

QString typeSymbol(StartupItemType type) {
    switch (type) {
    case StartupItemType::app:
        return QStringLiteral("app.dashed");
    case StartupItemType::script:
        return QStringLiteral("doc.text");
    case StartupItemType::binary:
        return QStringLiteral("apple.terminal.circle");
    case StartupItemType::other:
        return QStringLiteral("questionmark.circle");
    case StartupItemType::link:
        return QStringLiteral("link");
    case StartupItemType::shortcut:
        return QStringLiteral("s.square");
    }
    // Reached only for a value outside the named types, which gets the same symbol as other.
    return QStringLiteral("questionmark.circle");
}

// The tests run in order, so a stop under way wins over a launch under way at the same time, and
// both hide the recorded status.
StatusBadge statusBadge(bool isTerminating, bool launching, ExecutionStatus status) {
    if (isTerminating)
        return {QStringLiteral("Terminating..."), systemColor::red()};
    if (launching)
        return {QStringLiteral("Launching..."), systemColor::orange()};
    // Only the recorded status's own colour is dimmed to 0.8; the two transient badges use full
    // system colours.
    return {displayName(status), statusColor(status).opacity(0.8)};
}

QString badgeToolTip(ExecutionStatus status, const std::optional<QString>& reason,
                     std::optional<std::int32_t> exitCode) {
    // A running item has no help text even when a reason or an exit code is still set.
    if (status == ExecutionStatus::running)
        return {};
    if (reason)
        return *reason;
    // A reason wins over the exit code, and the code is used only for failed, so a terminated run
    // without a reason gets nothing. For example, failed with no reason and exitCode 2 gives
    // "Ended with exit status 2".
    if (status == ExecutionStatus::failed && exitCode)
        return QStringLiteral("Ended with exit status %1").arg(*exitCode);
    return {};
}

QString rowNotice(bool didNotEnd, bool keepAliveGaveUp, const std::optional<QString>& reason) {
    if (didNotEnd)
        return QStringLiteral("It did not end when asked to quit and is still running: Force Quit ends it.");
    // didNotEnd is tested first, so a stop that hangs hides a keep-alive give-up; a give-up
    // without a reason gets the generic sentence.
    if (keepAliveGaveUp)
        return reason ? *reason : QStringLiteral("Keep alive stopped restarting it.");
    return {};
}

Color rowNoticeColor() {
    return systemColor::red();
}

// Joins the non-empty parts in order and skips any part equal to one already taken, so a reason
// used as both badge help and notice is read once. A part that follows text ending in a full stop
// gets only a space; otherwise ". " goes between. For example, ("Failed", "Ended with exit status
// 1", "") gives "Failed. Ended with exit status 1".
QString rowDescription(const QString& badgeText, const QString& badgeHelp, const QString& notice) {
    QStringList parts;
    QString description;
    for (const QString& part : {badgeText, badgeHelp, notice}) {
        // parts holds only what was appended, so the duplicate test compares whole parts, not
        // substrings.
        if (part.isEmpty() || parts.contains(part))
            continue;
        if (!description.isEmpty())
            description += description.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ");
        description += part;
        parts << part;
    }
    return description;
}

Color badgeTextColor() {
    return Color::white();
}

Color rowNameColor() {
    return forgekit::fg().warm.opacity(0.9);
}

// A web link counts as showing a favicon once either an image or a file path for it is present;
// any other item never does, whatever its icon holds.
bool showsFavicon(bool isWebLink, const IconRef& icon) {
    return isWebLink && (!icon.image.isNull() || !icon.filePath.isEmpty());
}

Color iconTileColor(bool favicon) {
    return favicon ? Color::white() : forgekit::blackOrWhite().opacity(0.1);
}

// Every action-bar button uses this look; only the text colour depends on destructive, and
// hovering brings the patch to the full warm foreground with colour and scale effects.
forgekit::FlatButton actionButtonLook(bool destructive) {
    forgekit::FlatButton look;
    look.color = forgekit::fg().warm.opacity(0.1);
    look.textColor = destructive ? systemColor::red() : forgekit::bg().gray;
    look.hoverColor = forgekit::fg().warm;
    look.radius = 5;
    look.horizontalPadding = 5;
    look.verticalPadding = 2;
    look.shadowSize = 0;
    look.circle = false;
    look.stretch = false;
    look.hoverColorEffects = true;
    look.hoverScaleEffects = true;
    return look;
}

double settingsPanelOpacity(bool hovering) {
    return hovering ? 1.0 : 0.5;
}

// Each tint is gray with its alpha scaled by the tint's strength and by frameOpacity. An opaque
// gray at a full frame gives alphas 0.1 and 0.05; at the resting 0.5 they become 0.05 and 0.025.
// The 0.1 tint is composited on base first, then the 0.05 tint on that result.
QColor settingsPanelBackground(const QColor& base, const QColor& gray, double frameOpacity) {
    const auto tint = [&](double opacity) {
        QColor color = gray;
        // Multiplying the existing alphaF keeps a gray that is already translucent proportionally
        // fainter.
        color.setAlphaF(color.alphaF() * opacity * frameOpacity);
        return color;
    };
    return forgekit::composited(tint(0.05), forgekit::composited(tint(0.1), base));
}

// Contrast is measured only against the background at opacity 1.0, the value settingsPanelOpacity
// gives while hovering.
QColor settingsPanelTextColor(const QColor& text, const QColor& base, const QColor& gray) {
    // The tints darken a light list and lighten a dark one: the full frame is the harder background.
    return forgekit::withContrast(text, settingsPanelBackground(base, gray, settingsPanelOpacity(true)),
                                  forgekit::textContrast);
}

QString displayedName(const QString& name, StartupItemType type, const std::optional<QString>& appName) {
    if (type == StartupItemType::app && appName) {
        // A Name may hold line breaks and tabs (\n, \t); the row has one line for it.
        const QString shown = appName->simplified();
        // A Name made only of whitespace simplifies to empty and falls back to the file name.
        if (!shown.isEmpty())
            return shown;
    }
    // Scripts, binaries and other items keep their full file name, extension included.
    if (type != StartupItemType::app && type != StartupItemType::link && type != StartupItemType::shortcut)
        return name;
    // The extension is what follows the last dot of the last component, unless that dot begins the name.
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    // "Morning.shortcut" has its dot at 7 and becomes "Morning". "dir/.profile" (dot right after
    // the slash), "notes." (trailing dot) and "a.b/c" (dot before the slash) stay whole. With no
    // slash, slash is -1, so a name that starts with a dot is kept as well.
    if (dot <= slash + 1 || dot == name.size() - 1)
        return name;
    return name.left(dot);
}

QString folderNote(const std::optional<StartupItem::FolderComponents>& folder) {
    if (!folder)
        return {};
    QStringList parts;
    for (const auto& component : *folder)
        parts << component.string();
    return QStringLiteral("(in ") + parts.join(u'/') + u')';
}

namespace {

// Truncates towards zero, saturating where the value leaves the range of the result.
long long truncated(double value) {
    // NaN compares false with both bounds, so it must be caught before them; it reads as 0.
    if (std::isnan(value))
        return 0;
    // 9.0e18 lies below the long long maximum of about 9.22e18, so every value that passes both
    // bounds converts without undefined behaviour; values between the bound and the true limits
    // are clamped too.
    constexpr double limit = 9.0e18;
    if (value >= limit)
        return std::numeric_limits<long long>::max();
    if (value <= -limit)
        return std::numeric_limits<long long>::min();
    // The cast drops the fraction toward zero, so -2.7 gives -2.
    return static_cast<long long>(value);
}

} // namespace

QString formatRunTime(double t) {
    // Below one second, negative values included, the time is rounded to whole milliseconds:
    // 0.0125 gives round(12.5) = 13, so "13 ms", and -0.5 gives "-500 ms".
    if (t < 1)
        return QString::number(truncated(std::round(t * 1000))) + QStringLiteral(" ms");
    // From 1 up to 60 the time gets two decimals, so 42.5 gives "42.50s".
    if (t < 60)
        return QString::asprintf("%.2fs", t);
    // seconds is the whole seconds within the current minute and is shared by every longer format.
    const long long seconds = truncated(std::fmod(t, 60));
    if (t < 3600)
        return QString::asprintf("%lldmin %02llds", truncated(t / 60), seconds);
    // For t = 3725: seconds = fmod(3725, 60) = 5, minutes = fmod(62.08, 60) → 2, hours → 1, giving
    // "1h 02min 05s".
    const long long minutes = truncated(std::fmod(t / 60, 60));
    if (t < 86400)
        return QString::asprintf("%lldh %02lldmin %02llds", truncated(t / 3600), minutes, seconds);
    // Days are not wrapped; hours wrap at 24. For t = 90061: 1d, fmod(25.02, 24) → 01h, then 01min
    // 01s.
    return QString::asprintf("%lldd %02lldh %02lldmin %02llds", truncated(t / 86400),
                             truncated(std::fmod(t / 3600, 24)), minutes, seconds);
}

std::optional<QString> runTimeText(const std::optional<forgekit::PreciseDate>& start,
                                   const std::optional<forgekit::PreciseDate>& end, ExecutionStatus status,
                                   const forgekit::PreciseDate& now) {
    if (!start)
        return std::nullopt;
    if (status == ExecutionStatus::running) {
        // The end of this run once it is recorded; an end before the start is an earlier run's.
        const bool ended = end && start->secondsTo(*end) >= 0;
        // A run whose recorded end lies 60 s before its start gets secondsTo = -60, so ended is
        // false and the time counts up to now.
        return formatRunTime(start->secondsTo(ended ? *end : now));
    }
    // A run that is not running and has no recorded end gets no text; it does not fall back to
    // now.
    if (!end)
        return std::nullopt;
    return formatRunTime(start->secondsTo(*end));
}

std::vector<RowAction> rowActions(const RowFacts& facts) {
    // A trashed item offers only restoring or erasing, whatever its running state or type.
    if (facts.isTrashed)
        return {RowAction::putBack, RowAction::deleteCompletely};
    std::vector<RowAction> actions;
    if (facts.isRunning)
        actions = {RowAction::restart, RowAction::quit, RowAction::forceQuit};
    else
        actions = {RowAction::start};
    // Only scripts get Edit, placed before Delete.
    if (facts.type == StartupItemType::script)
        actions.push_back(RowAction::edit);
    actions.push_back(RowAction::trash);
    // A run whose output was not captured says so on the file buttons rather than offer no files at all.
    if (facts.hasOutputFiles || facts.outputNotCaptured) {
        // The two file buttons always come as a pair, output first.
        actions.push_back(RowAction::viewOutput);
        actions.push_back(RowAction::viewErrors);
    }
    // For example, a running script with output files gets restart, quit, forceQuit, edit, trash,
    // viewOutput, viewErrors.
    return actions;
}

QString rowActionTitle(RowAction action, std::int64_t size) {
    switch (action) {
    case RowAction::start:
        return QStringLiteral("Start");
    case RowAction::restart:
        return QStringLiteral("Restart");
    case RowAction::quit:
        return QStringLiteral("Quit");
    case RowAction::forceQuit:
        return QStringLiteral("Force Quit");
    case RowAction::edit:
        return QStringLiteral("Edit");
    case RowAction::trash:
        return QStringLiteral("Delete");
    case RowAction::viewOutput:
        // A size of 0 or below gives the "No ..." wording.
        return size > 0 ? QStringLiteral("View output") : QStringLiteral("No output");
    case RowAction::viewErrors:
        return size > 0 ? QStringLiteral("View errors") : QStringLiteral("No errors");
    case RowAction::putBack:
        return QStringLiteral("Put back");
    case RowAction::deleteCompletely:
        return QStringLiteral("Delete completely");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

// There are three word orders. File buttons read "<title> of <item>". deleteCompletely ignores
// title and puts the item inside its own wording. Every other action puts the item after the
// title.
QString rowActionAccessibleName(RowAction action, const QString& title, const QString& item) {
    switch (action) {
    case RowAction::viewOutput:
    case RowAction::viewErrors:
        return QStringLiteral("%1 of %2").arg(title, item);
    case RowAction::deleteCompletely:
        return QStringLiteral("Delete %1 completely").arg(item);
    default:
        return QStringLiteral("%1 %2").arg(title, item);
    }
}

QString settingsAccessibleName(const QString& item) {
    return QStringLiteral("Settings of %1").arg(item);
}

QString settingsTitle() {
    return QStringLiteral("Settings");
}

QString revealTitle(bool opensShortcut) {
    return opensShortcut ? QStringLiteral("Open in the Shortcuts app")
                         : QStringLiteral("Show in the file manager");
}

QString revealAccessibleName(bool opensShortcut, const QString& item) {
    return opensShortcut ? QStringLiteral("Open %1 in the Shortcuts app").arg(item)
                         : QStringLiteral("Show %1 in the file manager").arg(item);
}

QString uncapturedOutputTitle(RowAction action) {
    return action == RowAction::viewErrors ? QStringLiteral("No errors captured")
                                           : QStringLiteral("No output captured");
}

QString uncapturedOutputToolTip(const QString& reason) {
    return QStringLiteral("The output of the last launch was not captured: ") + reason;
}

QString rowActionSymbol(RowAction action) {
    switch (action) {
    case RowAction::start:
        return QStringLiteral("play.circle");
    case RowAction::restart:
        return QStringLiteral("arrow.clockwise");
    case RowAction::quit:
        return QStringLiteral("xmark.circle");
    case RowAction::forceQuit:
        return QStringLiteral("xmark.octagon.fill");
    case RowAction::edit:
        return QStringLiteral("pencil");
    case RowAction::trash:
    case RowAction::deleteCompletely:
        return QStringLiteral("trash");
    case RowAction::viewOutput:
        return QStringLiteral("doc.text");
    case RowAction::viewErrors:
        return QStringLiteral("exclamationmark.triangle");
    case RowAction::putBack:
        return QStringLiteral("trash.slash");
    }
    return {};
}

// These names differ from the titles and enumerators in places: trash becomes "delete" and the
// file buttons become "output" and "errors".
QString rowActionName(RowAction action) {
    switch (action) {
    case RowAction::start:
        return QStringLiteral("start");
    case RowAction::restart:
        return QStringLiteral("restart");
    case RowAction::quit:
        return QStringLiteral("quit");
    case RowAction::forceQuit:
        return QStringLiteral("forceQuit");
    case RowAction::edit:
        return QStringLiteral("edit");
    case RowAction::trash:
        return QStringLiteral("delete");
    case RowAction::viewOutput:
        return QStringLiteral("output");
    case RowAction::viewErrors:
        return QStringLiteral("errors");
    case RowAction::putBack:
        return QStringLiteral("putBack");
    case RowAction::deleteCompletely:
        return QStringLiteral("deleteCompletely");
    }
    return {};
}

bool isDestructive(RowAction action) {
    return action == RowAction::forceQuit || action == RowAction::trash ||
           action == RowAction::deleteCompletely;
}

// During a stop or restart only start, restart and quit are disabled. forceQuit, edit, trash and
// the trashed-item actions stay pressable. The file buttons need at least one byte, whatever the
// termination state.
bool rowActionEnabled(RowAction action, bool isTerminating, std::int64_t size) {
    switch (action) {
    case RowAction::start:
    case RowAction::restart:
    case RowAction::quit:
        return !isTerminating;
    case RowAction::viewOutput:
    case RowAction::viewErrors:
        return size >= 1;
    default:
        return true;
    }
}

bool hasSettingsPanel(StartupItemType type) {
    return type == StartupItemType::app || type == StartupItemType::script || type == StartupItemType::binary;
}

// Items without a panel get every control off. Apps get hide-on-launch and its divider but never
// the mode picker. Scripts and binaries get the mode picker only while keep-alive is on. For
// example, a script with keep-alive on has keepAlive and modePicker true and the other two false.
PanelControls panelControls(StartupItemType type, bool keepAliveOn) {
    PanelControls controls;
    if (!hasSettingsPanel(type))
        return controls;
    const bool app = type == StartupItemType::app;
    controls.hideOnLaunch = app;
    controls.divider = app;
    controls.keepAlive = true;
    controls.modePicker = keepAliveOn && !app;
    return controls;
}

QString hideOnLaunchToolTip(bool waylandSession) {
    const QString hides = QStringLiteral("Launch the app in hidden mode (without showing the window)");
    if (!waylandSession)
        return hides;
    // In a Wayland session the first sentence gets its full stop here, before the second sentence
    // is added.
    return hides + QStringLiteral(". In this Wayland session only X11 applications can be hidden: a native "
                                  "Wayland window opens shown.");
}

// Sizes below one byte open nothing, sizes up to outputSheetLimit (102399) open the sheet, and
// 102400 and above open the editor.
OutputOpening outputOpening(std::int64_t size) {
    if (size < 1)
        return OutputOpening::nothing;
    return size > outputSheetLimit ? OutputOpening::editor : OutputOpening::sheet;
}

const std::vector<KeepAliveModeText>& keepAliveModeTexts() {
    // Built once on the first call and shared afterwards; the vector's order is the order the
    // picker lists.
    static const std::vector<KeepAliveModeText> texts = {
        {KeepAliveMode::onFail, QStringLiteral("On fail"),
         QStringLiteral("Restart the app only if it crashes or exits with a non-zero status code")},
        {KeepAliveMode::onSuccess, QStringLiteral("On success"),
         QStringLiteral("Restart the app only if it exits successfully with a zero status code")},
        {KeepAliveMode::always, QStringLiteral("Always"),
         QStringLiteral("Always restart the item, unless it is manually stopped from this app")},
    };
    return texts;
}

std::optional<std::int32_t> shownExitCode(std::optional<std::int32_t> exitCode,
                                          const std::optional<forgekit::PreciseDate>& end,
                                          ExecutionStatus status, bool launching) {
    // Any one of a launch under way, a running status or a missing end hides the code, even when
    // one is kept.
    if (launching || status == ExecutionStatus::running || !end)
        return std::nullopt;
    return exitCode;
}

// The leading space is always there, so with neither value the line is a single space. Exit code 1
// and "42.50s" give " Exit Code: 1  Run time: 42.50s".
QString detailsText(std::optional<std::int32_t> exitCode, const std::optional<QString>& runtime) {
    QString text = QStringLiteral(" ");
    if (exitCode)
        text += QStringLiteral("Exit Code: ") + QString::asprintf("%d", *exitCode);
    if (runtime) {
        if (exitCode)
            text += QStringLiteral("  ");
        text += QStringLiteral("Run time: ") + *runtime;
    }
    return text;
}

} // namespace dawnbox
