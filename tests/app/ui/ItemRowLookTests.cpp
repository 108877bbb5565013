// The row's look as tables: run-time texts, badge precedence, name stripping, the buttons each kind of item
// offers and the output size thresholds.

#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Theme.h"
#include "app/ui/ItemRowLook.h"
#include "app/ui/OutputSheet.h"
#include "app/ui/ViewSupport.h"

#include <gtest/gtest.h>

using namespace dawnbox;

namespace {

// The cases sit on each side of where the unit changes. 0.0004 s is 0.4 ms and shows "0 ms", while
// 0.0005 s is 0.5 ms and shows "1 ms", so milliseconds round half up. 59.999 s still shows
// "60.00s" in seconds, so the minute form begins at 60 itself: the choice compares the raw
// seconds, not the rounded text. In the minute form the fraction is dropped, not rounded: 3599.9 s
// is 59 min 59.9 s and shows "59s". A negative length stays in milliseconds.
TEST(RunTimeTextTest, FormatsEachRangeWithStrictThresholds) {
    // One row per case: the seconds given and the text expected for them.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0004, "0 ms"},
        {0.0005, "1 ms"},
        {0.9994, "999 ms"},
        {-1.5, "-1500 ms"},
        {1, "1.00s"},
        {42.5, "42.50s"},
        {59.999, "60.00s"},
        {60, "1min 00s"},
        {3599.9, "59min 59s"},
        {3600, "1h 00min 00s"},
        {3725, "1h 02min 05s"},
        {86399, "23h 59min 59s"},
        {86400, "1d 00h 00min 00s"},
        {90061, "1d 01h 01min 01s"},
        {40 * 86400.0 + 5, "40d 00h 00min 05s"},
    };
    // The seconds go into the failure message, so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ(formatRunTime(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// Why a run failed or was given up shows whatever the status but running; a stop that did not end comes
// before a give-up under the header; the description says each once.
TEST(RowReasonTest, BadgeHelpNoticeAndDescription) {
    using S = ExecutionStatus;
    // A give-up reason as keep-alive records it; the same text serves as badge help, notice and
    // description below.
    const QString gaveUp = QStringLiteral("Keep alive stopped: the item ended 6 times within 30 seconds");
    // The help text depends on the status first. A failure shows its reason if there is one, and
    // otherwise the exit status. Succeeded and terminated show only a reason, and nothing without
    // one. Running and not started show nothing even when a reason is present, as the running row
    // with gaveUp shows.
    const struct {
        S status;
        std::optional<QString> reason;
        std::optional<std::int32_t> exitCode;
        const char* help;
    } helps[] = {
        {S::failed, std::nullopt, 3, "Ended with exit status 3"},
        {S::failed, QStringLiteral("Cannot start"), 3, "Cannot start"},
        {S::succeeded, gaveUp, 0, "Keep alive stopped: the item ended 6 times within 30 seconds"},
        {S::terminated, gaveUp, std::nullopt, "Keep alive stopped: the item ended 6 times within 30 seconds"},
        {S::succeeded, std::nullopt, 0, ""},
        {S::terminated, std::nullopt, 15, ""},
        {S::running, gaveUp, std::nullopt, ""},
        {S::notStarted, std::nullopt, std::nullopt, ""},
    };
    // The status's display name labels each failing row.
    for (const auto& c : helps)
        EXPECT_EQ(badgeToolTip(c.status, c.reason, c.exitCode), QString::fromUtf8(c.help))
            << displayName(c.status).toStdString();

    // The notice for a stop that did not end; it names Force Quit, the button that stays enabled
    // during such a stop.
    const QString didNotEnd =
        QStringLiteral("It did not end when asked to quit and is still running: Force Quit ends it.");
    // The first flag is the stop that did not end and the second is the give-up. With neither set,
    // the reason is ignored. The first flag beats the second even when a reason is present. A
    // give-up with no recorded reason falls back to a fixed sentence.
    EXPECT_EQ(rowNotice(false, false, gaveUp), QString());
    EXPECT_EQ(rowNotice(false, true, gaveUp), gaveUp);
    EXPECT_EQ(rowNotice(true, true, gaveUp), didNotEnd);
    EXPECT_EQ(rowNotice(false, true, std::nullopt), QStringLiteral("Keep alive stopped restarting it."));

    // The status, the reason and the notice are joined by ". ", and empty parts are left out. A
    // bare status gets no full stop of its own.
    EXPECT_EQ(rowDescription(QStringLiteral("Running"), QString(), QString()), QStringLiteral("Running"));
    EXPECT_EQ(rowDescription(QStringLiteral("Running"), QString(), didNotEnd),
              QStringLiteral("Running. ") + didNotEnd);
    // A reason equal to the notice is said once: "Succeeded. " plus gaveUp, not gaveUp twice.
    EXPECT_EQ(rowDescription(QStringLiteral("Succeeded"), gaveUp, gaveUp),
              QStringLiteral("Succeeded. ") + gaveUp);
    // A reason that ends in its own full stop keeps it and gets no second one before the notice.
    EXPECT_EQ(rowDescription(QStringLiteral("Failed"), QStringLiteral("Cannot start."), didNotEnd),
              QStringLiteral("Failed. Cannot start. ") + didNotEnd);
}

// Arguments: start, recorded end, status, and the present. The present lies 42.5 s after a start
// at ten o'clock, so a run measured up to now reads "42.50s".
TEST(RunTimeTextTest, NeedsAStartAndAnEndOrARunningStatus) {
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0, 0));
    const QDateTime now = start.addMSecs(42500);
    // With no start there is nothing to measure, whatever the other arguments are.
    EXPECT_EQ(runTimeText(std::nullopt, now, ExecutionStatus::succeeded, now), std::nullopt);
    // With no end and a status other than running, no length is known.
    EXPECT_EQ(runTimeText(start, std::nullopt, ExecutionStatus::succeeded, now), std::nullopt);
    // While running with no end, the length runs up to the present: 42500 ms, shown as "42.50s".
    EXPECT_EQ(runTimeText(start, std::nullopt, ExecutionStatus::running, now), QStringLiteral("42.50s"));
    // A recorded end wins over the present, also while the status says running; not an end before the
    // start, which an earlier run left (a run adopted since).
    EXPECT_EQ(runTimeText(start, start.addSecs(3725), ExecutionStatus::running, now),
              QStringLiteral("1h 02min 05s"));
    // While running, an end 60 s before the start is ignored and the length runs to the present.
    EXPECT_EQ(runTimeText(start, start.addSecs(-60), ExecutionStatus::running, now),
              QStringLiteral("42.50s"));
    // The same kind of early end under a finished status is not ignored: it gives a negative
    // length, -1500 ms.
    EXPECT_EQ(runTimeText(start, start.addMSecs(-1500), ExecutionStatus::failed, now),
              QStringLiteral("-1500 ms"));
    // Runs shorter than a millisecond round to the nearest one.
    const forgekit::PreciseDate precise = start;
    // A PreciseDate keeps nanoseconds. 400'000 ns is 0.4 ms and shows "0 ms"; 500'000 ns is 0.5 ms
    // and shows "1 ms", so sub-millisecond precision reaches the rounding.
    EXPECT_EQ(runTimeText(precise, precise.addingNanoseconds(400'000), ExecutionStatus::succeeded, now),
              QStringLiteral("0 ms"));
    EXPECT_EQ(runTimeText(precise, precise.addingNanoseconds(500'000), ExecutionStatus::succeeded, now),
              QStringLiteral("1 ms"));
}

// Terminating wins over launching, and launching wins over the status. The terminating row with
// notStarted shows that the status is not consulted while a stop is under way. The two transient
// states draw in full red and full orange, and every plain status draws at 0.8 opacity.
TEST(StatusBadgeTest, StopBeatsLaunchBeatsStatus) {
    const struct {
        bool terminating;
        bool launching;
        ExecutionStatus status;
        const char* text;
        // The whole Color is compared, opacity included, so 0.8 against full strength counts as a
        // difference.
        forgekit::Color color;
    } cases[] = {
        {true, true, ExecutionStatus::running, "Terminating...", systemColor::red()},
        {true, false, ExecutionStatus::notStarted, "Terminating...", systemColor::red()},
        {false, true, ExecutionStatus::failed, "Launching...", systemColor::orange()},
        {false, false, ExecutionStatus::notStarted, "Not started", systemColor::gray().opacity(0.8)},
        {false, false, ExecutionStatus::running, "Running", systemColor::orange().opacity(0.8)},
        {false, false, ExecutionStatus::succeeded, "Succeeded",
         statusColor(ExecutionStatus::succeeded).opacity(0.8)},
        {false, false, ExecutionStatus::terminated, "Terminated", systemColor::blue().opacity(0.8)},
        {false, false, ExecutionStatus::failed, "Failed", systemColor::red().opacity(0.8)},
    };
    // Text and colour are checked separately, so a row can fail on either one alone.
    for (const auto& c : cases) {
        // Both flags are false for plain statuses, so only the status decides their look.
        const StatusBadge badge = statusBadge(c.terminating, c.launching, c.status);
        EXPECT_EQ(badge.text, QString::fromUtf8(c.text));
        EXPECT_EQ(badge.color, c.color) << c.text;
    }
}

// Only the last extension goes, and only for applications, links and shortcuts: "site.tar.url"
// keeps ".tar". A leading dot is no extension (".hidden"). A trailing dot with nothing after it
// stays ("trailing."). A name with no dot passes unchanged. Scripts, binaries and others keep
// their whole name.
TEST(DisplayedNameTest, StripsTheExtensionOfApplicationsLinksAndShortcutsOnly) {
    const struct {
        const char* name;
        StartupItemType type;
        const char* shown;
    } cases[] = {
        {"Mail Sorter.desktop", StartupItemType::app, "Mail Sorter"},
        {"news.webloc", StartupItemType::link, "news"},
        {"site.tar.url", StartupItemType::link, "site.tar"},
        {"Daily.shortcut", StartupItemType::shortcut, "Daily"},
        {"backup.sh", StartupItemType::script, "backup.sh"},
        {"tool.bin", StartupItemType::binary, "tool.bin"},
        {"notes.pdf", StartupItemType::other, "notes.pdf"},
        {".hidden", StartupItemType::link, ".hidden"},
        {"trailing.", StartupItemType::app, "trailing."},
        {"plain", StartupItemType::app, "plain"},
    };
    // The name goes into the failure message so each row names itself.
    for (const auto& c : cases)
        EXPECT_EQ(displayedName(QString::fromUtf8(c.name), c.type), QString::fromUtf8(c.shown)) << c.name;
}

// An application's name from its desktop entry takes the place of the file name. Runs of spaces,
// newlines and tabs inside it become one space, and the ends are trimmed. A name that is only
// whitespace counts as none, so the row falls back to the stripped file name ("blank").
TEST(DisplayedNameTest, ApplicationsShowTheNameOfTheirDesktopEntryOnOneLine) {
    const struct {
        const char* name;
        StartupItemType type;
        std::optional<QString> appName;
        const char* shown;
    } cases[] = {
        {"display-im6.q16.desktop", StartupItemType::app, QStringLiteral("ImageMagick (color depth=q16)"),
         "ImageMagick (color depth=q16)"},
        {"two.desktop", StartupItemType::app, QStringLiteral(" Two\nLines\t "), "Two Lines"},
        {"blank.desktop", StartupItemType::app, QStringLiteral(" \n"), "blank"},
        {"none.desktop", StartupItemType::app, std::nullopt, "none"},
        // Only applications have one.
        {"backup.sh", StartupItemType::script, QStringLiteral("Backup"), "backup.sh"},
    };
    // Passing no appName, as in the previous test, is what the nullopt row here checks explicitly.
    for (const auto& c : cases)
        EXPECT_EQ(displayedName(QString::fromUtf8(c.name), c.type, c.appName), QString::fromUtf8(c.shown))
            << c.name;
}

// No sub-folder gives an empty note. Components are joined by "/" and wrapped as "(in a/b)".
TEST(FolderNoteTest, JoinsTheSubFolder) {
    using Components = StartupItem::FolderComponents;
    EXPECT_EQ(folderNote(std::nullopt), QString());
    EXPECT_EQ(folderNote(Components{forgekit::FilePath::Component(QStringLiteral("a")),
                                    forgekit::FilePath::Component(QStringLiteral("b"))}),
              QStringLiteral("(in a/b)"));
}

// Each case gives the facts positionally: the type, whether it is running, whether it is trashed,
// then two flags, either of which adds the view-output and view-errors buttons. While running,
// start is replaced by restart, quit and force quit. Only scripts get edit. Trash comes before the
// view buttons. A trashed item's two actions replace everything else.
TEST(RowActionsTest, EachKindOfItemOffersItsButtons) {
    using A = RowAction;
    using T = StartupItemType;
    // The expected actions are in the order shown, so order is part of what is checked.
    const struct {
        RowFacts facts;
        std::vector<RowAction> actions;
    } cases[] = {
        {{T::app, false, false, false}, {A::start, A::trash}},
        {{T::app, true, false, false}, {A::restart, A::quit, A::forceQuit, A::trash}},
        {{T::script, false, false, false}, {A::start, A::edit, A::trash}},
        {{T::script, true, false, true},
         {A::restart, A::quit, A::forceQuit, A::edit, A::trash, A::viewOutput, A::viewErrors}},
        {{T::binary, false, false, true}, {A::start, A::trash, A::viewOutput, A::viewErrors}},
        {{T::link, false, false, false}, {A::start, A::trash}},
        {{T::other, false, false, false}, {A::start, A::trash}},
        {{T::shortcut, true, false, true},
         {A::restart, A::quit, A::forceQuit, A::trash, A::viewOutput, A::viewErrors}},
        // A run whose output was not captured shows the file buttons, which say so.
        {{T::script, false, false, false, true}, {A::start, A::edit, A::trash, A::viewOutput, A::viewErrors}},
        {{T::binary, true, false, false, true},
         {A::restart, A::quit, A::forceQuit, A::trash, A::viewOutput, A::viewErrors}},
        // A trashed item offers only putting back and forgetting, whatever it is or was doing.
        {{T::script, true, true, true}, {A::putBack, A::deleteCompletely}},
        {{T::app, false, true, false}, {A::putBack, A::deleteCompletely}},
    };
    // The failure message carries the type's case name followed by the running flag.
    for (const auto& c : cases)
        EXPECT_EQ(rowActions(c.facts), c.actions)
            << caseName(c.facts.type).toStdString() << c.facts.isRunning;
}

// The second argument is a stop in progress: it disables start, restart and quit, while force
// quit, trash and edit stay enabled.
TEST(RowActionsTest, WhatAStopInProgressAndEmptyFilesDisable) {
    for (const RowAction action : {RowAction::start, RowAction::restart, RowAction::quit}) {
        EXPECT_FALSE(rowActionEnabled(action, true));
        EXPECT_TRUE(rowActionEnabled(action, false));
    }
    for (const RowAction action : {RowAction::forceQuit, RowAction::trash, RowAction::edit})
        EXPECT_TRUE(rowActionEnabled(action, true));
    // The third argument is the file's size in bytes: 0 disables viewing and 1 enables it.
    EXPECT_FALSE(rowActionEnabled(RowAction::viewOutput, false, 0));
    EXPECT_TRUE(rowActionEnabled(RowAction::viewOutput, false, 1));
    // The title also follows the size: an empty file reads "No output" or "No errors" in place of
    // the view wording.
    EXPECT_EQ(rowActionTitle(RowAction::viewOutput, 0), QStringLiteral("No output"));
    EXPECT_EQ(rowActionTitle(RowAction::viewOutput, 5), QStringLiteral("View output"));
    EXPECT_EQ(rowActionTitle(RowAction::viewErrors, 0), QStringLiteral("No errors"));
    EXPECT_EQ(rowActionTitle(RowAction::viewErrors, 5), QStringLiteral("View errors"));
}

// The four flags of PanelControls: applications get the first three whether or not keep alive is
// on. Scripts and binaries get only the third, and the fourth, the mode picker, only when keep
// alive is on. Links, others and shortcuts get a value-initialised PanelControls.
TEST(PanelControlsTest, ApplicationsHideAndKeepAliveScriptsAndBinariesPickAMode) {
    using T = StartupItemType;
    const struct {
        T type;
        bool keepAlive;
        PanelControls controls;
    } cases[] = {
        {T::app, false, {true, true, true, false}},
        {T::app, true, {true, true, true, false}},
        {T::script, false, {false, false, true, false}},
        {T::script, true, {false, false, true, true}},
        {T::binary, true, {false, false, true, true}},
        {T::link, true, {}},
        {T::other, true, {}},
        {T::shortcut, true, {}},
    };
    // Every case is checked twice, against panelControls and against hasSettingsPanel.
    for (const auto& c : cases) {
        EXPECT_EQ(panelControls(c.type, c.keepAlive), c.controls) << caseName(c.type).toStdString();
        // A type has a settings panel exactly when it offers keep alive, so the two can be checked
        // from the same row.
        EXPECT_EQ(hasSettingsPanel(c.type), c.controls.keepAlive);
    }
}

TEST(ItemRowLook, TheHideBoxSaysWhatItHidesInAWaylandSession) {
    // Outside Wayland the tip is one sentence. In a Wayland session it gains a second one, because
    // only X11 windows can be hidden there.
    EXPECT_EQ(hideOnLaunchToolTip(false),
              QStringLiteral("Launch the app in hidden mode (without showing the window)"));
    EXPECT_EQ(
        hideOnLaunchToolTip(true),
        QStringLiteral("Launch the app in hidden mode (without showing the window). In this Wayland session "
                       "only X11 applications can be hidden: a native Wayland window opens shown."));
}

// Zero or negative sizes open nothing. From 1 up to 102399 bytes the output opens in the sheet,
// and from 102400 bytes in the editor.
TEST(OutputOpeningTest, SheetUpTo102399BytesEditorAbove) {
    EXPECT_EQ(outputOpening(-1), OutputOpening::nothing);
    EXPECT_EQ(outputOpening(0), OutputOpening::nothing);
    EXPECT_EQ(outputOpening(1), OutputOpening::sheet);
    EXPECT_EQ(outputOpening(102399), OutputOpening::sheet);
    EXPECT_EQ(outputOpening(102400), OutputOpening::editor);
}

TEST(CapturedTextTest, LongUnbrokenRunsAreFound) {
    // One long unbroken run is laid out breaking anywhere (breaking at words would take seconds).
    EXPECT_TRUE(hasLongUnbrokenRun(QString(1001, u'a')));
    // Two runs of 1000 separated by a newline are not long, so the count restarts at a line break,
    // and 1000 in a row stays under the threshold that 1001 crosses.
    EXPECT_FALSE(hasLongUnbrokenRun(QString(1000, u'a') + u'\n' + QString(1000, u'a')));
}

// The text begins with a space in every case and is that one space when nothing is known. Exit
// code and run time are each prefixed with a label, and two spaces separate them. A negative exit
// code is shown as it stands.
TEST(DetailsTextTest, ShowsWhatIsKnown) {
    EXPECT_EQ(detailsText(std::nullopt, std::nullopt), QStringLiteral(" "));
    EXPECT_EQ(detailsText(3, std::nullopt), QStringLiteral(" Exit Code: 3"));
    EXPECT_EQ(detailsText(std::nullopt, QStringLiteral("42.50s")), QStringLiteral(" Run time: 42.50s"));
    EXPECT_EQ(detailsText(-1, QStringLiteral("0 ms")), QStringLiteral(" Exit Code: -1  Run time: 0 ms"));
}

// The exit code is 15 in every case. It is shown only when the run has a recorded end, the status
// is no longer running and no start is under way.
TEST(DetailsTextTest, TheExitCodeShownIsTheOneOfTheRunShown) {
    const QDateTime end(QDate(2024, 5, 1), QTime(10, 0, 0));
    const struct {
        const char* name;
        std::optional<forgekit::PreciseDate> end;
        ExecutionStatus status;
        bool launching;
        std::optional<std::int32_t> shown;
    } cases[] = {
        {"the run ended with it", end, ExecutionStatus::terminated, false, 15},
        {"a new run under way", std::nullopt, ExecutionStatus::running, false, std::nullopt},
        {"a new run's end being recorded", end, ExecutionStatus::running, false, std::nullopt},
        {"a start under way", end, ExecutionStatus::terminated, true, std::nullopt},
        {"a start that failed", std::nullopt, ExecutionStatus::failed, false, std::nullopt},
    };
    // Each case name goes into the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(shownExitCode(15, c.end, c.status, c.launching), c.shown) << c.name;
}

TEST(LabelStyleTest, PartsAndToolButtonStyles) {
    // LabelParts is {title, icon}, and each setting maps to one Qt tool button style below.
    EXPECT_EQ(labelParts(LabelStyleSetting::titleOnly), (LabelParts{true, false}));
    EXPECT_EQ(labelParts(LabelStyleSetting::titleAndIcon), (LabelParts{true, true}));
    EXPECT_EQ(labelParts(LabelStyleSetting::iconOnly), (LabelParts{false, true}));
    EXPECT_EQ(toolButtonStyle(LabelStyleSetting::titleOnly), Qt::ToolButtonTextOnly);
    EXPECT_EQ(toolButtonStyle(LabelStyleSetting::titleAndIcon), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(toolButtonStyle(LabelStyleSetting::iconOnly), Qt::ToolButtonIconOnly);
}

} // namespace

namespace {

// The row's own colours as they are drawn, in both appearances: the badge's white text over its status
// colour at 0.8, the whole badge at 0.75, the name in the warm foreground at 0.9, the panel at half opacity
// until the pointer is over it, and the icon's tile: white only behind a favicon, the faint tint of the
// foreground behind every other icon (a web link whose favicon has not come shows the network image).
TEST(RowColoursTest, AreTheRowsOwnForEveryStatusAndAppearance) {
    using forgekit::AppearanceName;
    // A blank 16 by 16 image: only whether an image is present matters, not what it shows.
    const IconRef favicon = IconRef::fromImage(QImage(16, 16, QImage::Format_ARGB32));
    // Everything below is checked once for the light appearance and once for the dark one; the
    // trace names which.
    for (const AppearanceName appearance : {AppearanceName::aqua, AppearanceName::darkAqua}) {
        SCOPED_TRACE(appearance == AppearanceName::aqua ? "light" : "dark");
        for (const ExecutionStatus status :
             {ExecutionStatus::notStarted, ExecutionStatus::running, ExecutionStatus::succeeded,
              ExecutionStatus::terminated, ExecutionStatus::failed}) {
            // Plain statuses only (no stop or launch), resolved to a concrete colour for this
            // appearance.
            const QColor fill = statusBadge(false, false, status).color.resolve(appearance);
            QColor expected = statusColor(status).resolve(appearance);
            // The expected fill is the status colour with its alpha scaled by 0.8, so an opaque
            // status colour becomes alpha 0.8.
            expected.setAlphaF(expected.alphaF() * 0.8f);
            EXPECT_EQ(fill, expected);
        }
        EXPECT_EQ(badgeTextColor().resolve(appearance), QColor(Qt::white));
        EXPECT_EQ(badgeOpacity, 0.75);
        // Compared as unresolved Colors, so this holds for both appearances without resolving.
        EXPECT_EQ(rowNameColor(), forgekit::fg().warm.opacity(0.9));
        // The panel is drawn at 0.5 at rest and at 1.0 under the pointer.
        EXPECT_EQ(settingsPanelOpacity(false), 0.5);
        EXPECT_EQ(settingsPanelOpacity(true), 1.0);

        // The first argument says whether the item is a link. A white tile appears only for a link
        // whose favicon is present; a link still waiting for its favicon, and any non-link even
        // with an image, get the tint.
        EXPECT_EQ(iconTileColor(showsFavicon(true, favicon)).resolve(appearance), QColor(Qt::white));
        // The tint is black or white, whichever the appearance picks, at 0.1 opacity.
        const QColor tint = forgekit::blackOrWhite().opacity(0.1).resolve(appearance);
        EXPECT_EQ(iconTileColor(showsFavicon(true, IconRef{})).resolve(appearance), tint)
            << "a link without its favicon yet";
        EXPECT_EQ(iconTileColor(showsFavicon(false, favicon)).resolve(appearance), tint);
    }
}

// The settings panel's texts reach 4.5:1 against the panel at rest and under the pointer, in both
// appearances and on lists of lighter and darker backgrounds: only the panel's frame recedes at rest, so
// the panel never looks disabled. Where the primary colour at 0.8 reaches it, it stays as it is.
TEST(RowColoursTest, ThePanelsTextIsLegibleAtRestAndUnderThePointer) {
    using forgekit::AppearanceName;
    // The cases cover a white and a light grey list in the light appearance, and the dark
    // palette's base and pure black in the dark one.
    const struct {
        const char* name;
        AppearanceName appearance;
        QColor base;
    } cases[] = {
        {"light, white list", AppearanceName::aqua, QColor(Qt::white)},
        {"light, grey list", AppearanceName::aqua, QColor(0xd0, 0xd0, 0xd0)},
        {"dark", AppearanceName::darkAqua, forgekit::darkPalette().color(QPalette::Base)},
        {"dark, black list", AppearanceName::darkAqua, QColor(Qt::black)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor gray = systemColor::gray().resolve(c.appearance);
        // The candidate colour is the primary colour at 0.8. settingsPanelTextColor checks it
        // against the base and the grey of the panel, and may return another colour.
        const QColor text = settingsPanelTextColor(
            forgekit::Color::primary().opacity(0.8).resolve(c.appearance), c.base, gray);
        // The text chosen once must reach the threshold at both panel opacities, 0.5 at rest and
        // 1.0 under the pointer, since the text does not change with hovering.
        for (const bool hovering : {false, true})
            EXPECT_GE(forgekit::contrastRatio(
                          text, settingsPanelBackground(c.base, gray, settingsPanelOpacity(hovering))),
                      forgekit::textContrast)
                << (hovering ? "under the pointer" : "at rest");
    }
    // On a white list in the light appearance, the primary colour at 0.8 already reaches the
    // threshold and is returned unchanged.
    const QColor primary = forgekit::Color::primary().opacity(0.8).resolve(AppearanceName::aqua);
    EXPECT_EQ(settingsPanelTextColor(primary, Qt::white, systemColor::gray().resolve(AppearanceName::aqua)),
              primary);
}

} // namespace
