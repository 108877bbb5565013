// The whole program in the test process, with its window saying what a user needs to know and reaching it
// without a pointer: keep-alive that gave up whatever the runs ended with, a stop that did not end, the
// reasons of failures by the keyboard, the file manager that cannot show a row's file, add sheets that start
// from their own state, and a URL that would take a link's name under another extension; output that is not
// all UTF-8, an editor that cannot open a file, a script without a name, what a screen reader hears of a
// row, where Tab and Shift+Tab go, every row of a long list to a screen reader and the keyboard, Escape over
// a tool tip and the sidebar's "All".

#include "ProgramTest.h"
#include "tests/app/engine/ItemStates.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/ui/ColorLabel.h"
#include "app/engine/AddEntries.h"
#include "app/engine/ItemSettings.h"
#include "app/ui/AddScriptView.h"
#include "app/ui/AddShortcutView.h"
#include "app/ui/AddURLView.h"
#include "app/ui/FooterView.h"
#include "app/ui/OutputSheet.h"
#include "app/ui/SidebarView.h"
#include "app/ui/StartupItemView.h"
#include "app/ui/ViewSupport.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>

using namespace dawnbox;
using forgekit::LogLevel;
using uitests::Section;

namespace {

class WindowSaysWhy : public uitests::ProgramTest {
protected:
    /// The notice under the row's header; empty while it shows none.
    QString notice(const QString& name) {
        auto* shown = rowControl(name, QStringLiteral("notice"));
        if (!shown || !shown->isVisible())
            return {};
        return shown->accessibleName();
    }
    QString rowDescription(const QString& name) {
        const auto shown = item(name);
        if (!shown || !list())
            return {};
        list()->flush();
        list()->scrollToItem(shown);
        auto* row = window()->findChild<QWidget*>(QStringLiteral("row.") + shown->id());
        return row ? row->accessibleDescription() : QString();
    }
    /// Presses Tab in the window until the keyboard reaches `target` (at most `presses` times).
    bool tabTo(QWidget* target, int presses = 12) {
        for (int i = 0; i < presses && QApplication::focusWidget() != target; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus)
                return false;
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return QApplication::focusWidget() == target;
    }
    /// Makes the main window the active one, so that keys reach its focus.
    void activate() {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
    }
    /// What a screen reader reads of `widget`.
    static QString accessibleText(QWidget* widget, QAccessible::Text text = QAccessible::Name) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(widget);
        return shown ? shown->text(text) : QString();
    }
    static QAccessible::Role accessibleRole(QWidget* widget) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(widget);
        return shown ? shown->role() : QAccessible::NoRole;
    }
    /// Whether `widget` lies wholly in the part of the list on screen.
    bool onScreen(QWidget* widget) const {
        QWidget* viewport = list()->viewport();
        if (!viewport->isAncestorOf(widget))
            return true;
        return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
    }
    static QString focusName() {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QStringLiteral("no focus");
    }
};

// "Always" kept alive, a script that exits with 0 at once is given up like one that fails: the row says so
// under its "Succeeded" badge, the badge's tool tip and the row's description say so too, until it is
// started again.
TEST_F(WindowSaysWhy, KeepAliveGivingUpOnRunsThatSucceedShowsOnTheRow) {
    write(QStringLiteral("quick.sh"), "#!/bin/sh\nexit 0\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("quick.sh")));
    const StartupItemPtr quick = item(QStringLiteral("quick.sh"));
    keys::keepAlive().write({{quick->path(), true}});
    keys::keepAliveMode().write({{quick->path(), KeepAliveMode::always}});
    // Five ends within the last 30 seconds already, as after five quick runs: the next end is the sixth.
    const std::int64_t now = forgekit::Clock::current().monotonicNanoseconds();
    std::vector<std::int64_t> ends;
    for (int i = 5; i >= 1; --i)
        ends.push_back(now - i * testsupport::secondNs);
    testsupport::itemState(*quick).setTerminationTimestamps(ends);

    click(QStringLiteral("quick.sh"), QStringLiteral("start"));
    const QString gaveUp = QStringLiteral("Keep alive stopped: the item ended 6 times within 30 seconds");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return notice(QStringLiteral("quick.sh")) == gaveUp; }))
        << notice(QStringLiteral("quick.sh")).toStdString();
    EXPECT_EQ(badge(QStringLiteral("quick.sh")), QStringLiteral("Succeeded"));
    EXPECT_EQ(rowControl(QStringLiteral("quick.sh"), QStringLiteral("badge"))->toolTip(), gaveUp);
    EXPECT_EQ(rowDescription(QStringLiteral("quick.sh")), QStringLiteral("Succeeded. ") + gaveUp);
    testsupport::pumpFor(100);
    EXPECT_EQ(quick->status(), ExecutionStatus::succeeded) << "not started again";

    // Started by hand, it runs again: what was given up no longer stands.
    keys::keepAlive().write({{quick->path(), false}});
    click(QStringLiteral("quick.sh"), QStringLiteral("start"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return notice(QStringLiteral("quick.sh")).isEmpty(); }));
    EXPECT_TRUE(rowControl(QStringLiteral("quick.sh"), QStringLiteral("badge"))->toolTip().isEmpty());
}

// A script that ignores SIGTERM, and Quit on its row: once the stop gives up, the row says that it did not
// end and that Force Quit ends it, and so does Force Quit's tool tip; Force Quit ends it and the notice goes.
TEST_F(WindowSaysWhy, AStopThatDidNotEndSaysSoAndPointsAtForceQuit) {
    // It says when SIGTERM no longer reaches it.
    const QString ready = testsupport::testRoot() + QStringLiteral("/ignoring");
    write(QStringLiteral("stubborn.sh"),
          "#!/bin/sh\ntrap '' TERM\n: > '" + ready.toUtf8() + "'\nexec sleep 60\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("stubborn.sh")));
    click(QStringLiteral("stubborn.sh"), QStringLiteral("start"));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return badge(QStringLiteral("stubborn.sh")) == QStringLiteral("Running") && QFile::exists(ready);
    }));
    EXPECT_TRUE(notice(QStringLiteral("stubborn.sh")).isEmpty());

    click(QStringLiteral("stubborn.sh"), QStringLiteral("quit"));
    const QString didNotEnd =
        QStringLiteral("It did not end when asked to quit and is still running: Force Quit ends it.");
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return notice(QStringLiteral("stubborn.sh")) == didNotEnd; }, 10000))
        << badge(QStringLiteral("stubborn.sh")).toStdString();
    EXPECT_EQ(badge(QStringLiteral("stubborn.sh")), QStringLiteral("Running"));
    EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("Gave up stopping stubborn.sh")).size(), 1u);
    auto* forceQuit = rowControl(QStringLiteral("stubborn.sh"), QStringLiteral("forceQuit"));
    ASSERT_NE(forceQuit, nullptr);
    EXPECT_EQ(forceQuit->toolTip(), didNotEnd);
    EXPECT_EQ(forceQuit->accessibleDescription(), didNotEnd);
    EXPECT_EQ(rowDescription(QStringLiteral("stubborn.sh")), QStringLiteral("Running. ") + didNotEnd);

    click(QStringLiteral("stubborn.sh"), QStringLiteral("forceQuit"));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return badge(QStringLiteral("stubborn.sh")) == QStringLiteral("Terminated"); }));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return notice(QStringLiteral("stubborn.sh")).isEmpty(); }));
}

// Every reason a row gives on its badge reaches a keyboard: Tab comes to the badge, which shows its tool
// tip; the row's description holds it for a screen reader. A badge without a reason takes no focus.
TEST_F(WindowSaysWhy, AFailuresReasonIsReachedWithTheKeyboard) {
    write(QStringLiteral("exits.sh"), "#!/bin/sh\nexit 3\n", true);
    write(QStringLiteral("fine.sh"), "#!/bin/sh\nexit 0\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("exits.sh")));
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("fine.sh")));
    click(QStringLiteral("exits.sh"), QStringLiteral("start"));
    click(QStringLiteral("fine.sh"), QStringLiteral("start"));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return badge(QStringLiteral("exits.sh")) == QStringLiteral("Failed") &&
               badge(QStringLiteral("fine.sh")) == QStringLiteral("Succeeded");
    }));
    const QString reason = QStringLiteral("Ended with exit status 3");
    EXPECT_EQ(rowDescription(QStringLiteral("exits.sh")), QStringLiteral("Failed. ") + reason);
    EXPECT_EQ(rowDescription(QStringLiteral("fine.sh")), QStringLiteral("Succeeded"));

    window()->activateWindow();
    QApplication::setActiveWindow(window());
    auto* reveal = rowControl(QStringLiteral("exits.sh"), QStringLiteral("reveal"));
    auto* failed = rowControl(QStringLiteral("exits.sh"), QStringLiteral("badge"));
    ASSERT_NE(reveal, nullptr);
    reveal->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabTo(failed)) << (QApplication::focusWidget()
                                       ? QApplication::focusWidget()->objectName().toStdString()
                                       : std::string("no focus"));
    // Shown once the key that brought the focus is up again, as a tool tip that the pointer brings.
    ASSERT_TRUE(testsupport::pumpUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), reason);
    EXPECT_EQ(failed->accessibleDescription(), reason);
    // Gone, it comes back with Space.
    QToolTip::hideText();
    ASSERT_TRUE(testsupport::pumpUntil([] { return !QToolTip::isVisible(); }));
    QTest::keyClick(failed, Qt::Key_Space);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), reason);

    // On to the next row: its badge has nothing to say and is passed over.
    auto* succeeded = rowControl(QStringLiteral("fine.sh"), QStringLiteral("badge"));
    auto* fineGear = rowControl(QStringLiteral("fine.sh"), QStringLiteral("gear"));
    ASSERT_TRUE(tabTo(fineGear, 20));
    EXPECT_EQ(succeeded->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(QToolTip::isVisible());
}

// Where nothing can show a folder, "Show in the file manager" on a row says why in an alert over the window,
// as "Open Dawnbox" does, and the log says so too.
TEST_F(WindowSaysWhy, ShowingARowInTheFileManagerSaysWhyItCannot) {
    const QString path = write(QStringLiteral("job.sh"), "#!/bin/sh\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("job.sh")));
    click(QStringLiteral("job.sh"), QStringLiteral("reveal"));
    testsupport::pumpFor(50);
    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_EQ(services.workspace->revealed().back(), std::vector<QUrl>{QUrl::fromLocalFile(path)});

    services.workspace->setOpenResult(false);
    click(QStringLiteral("job.sh"), QStringLiteral("reveal"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !dialogs->alerts.empty(); }));
    const QString reason = QStringLiteral("No application opens ") + QUrl::fromLocalFile(folder()).toString();
    EXPECT_EQ(dialogs->alerts[0].objectName, QStringLiteral("row.alert"));
    EXPECT_EQ(dialogs->alerts[0].messageText,
              QStringLiteral("\u201Cjob.sh\u201D could not be shown in the file manager"));
    EXPECT_EQ(dialogs->alerts[0].informativeText, reason);
    EXPECT_EQ(dialogs->alerts[0].window, window());
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Failed to show ") + path +
                                QStringLiteral(" in the file manager: ") + reason,
                            LogLevel::fault)
                  .size(),
              1u);
}

// A URL given the name of a link of another extension would be a second row of that name: the name is taken,
// as for the same extension, and the sheet's alert says so. A file of that name that is no link takes no
// name.
TEST_F(WindowSaysWhy, AURLNamedLikeALinkOfAnotherExtensionIsRefused) {
    write(QStringLiteral("news.link"), "mailto:news@example.org\n");
    write(QStringLiteral("docs.webloc"),
          QByteArray(webLocationContent(QUrl(QStringLiteral("https://d.example")))));
    write(QStringLiteral("notes.txt"), "not an address\n");
    startProgram();
    ASSERT_TRUE(waitListed(Section::links, QStringLiteral("news.link")));
    ASSERT_TRUE(waitListed(Section::links, QStringLiteral("docs.webloc")));
    FooterView* footer = app->contentView()->footer();
    struct Case {
        const char* url;
        const char* name;
        const char* taken; // none: added
    };
    const Case cases[] = {
        {"https://news.example.org", "news", "news.link"},
        {"ssh://docs.example", "docs", "docs.webloc"},
        {"https://notes.example", "notes", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->alerts.clear();
        footer->button(QStringLiteral("footer.addURL"))->click();
        ASSERT_NE(footer->urlSheet(), nullptr);
        footer->urlSheet()->urlField()->setText(QString::fromLatin1(c.url));
        footer->urlSheet()->nameField()->setText(QString::fromLatin1(c.name));
        footer->urlSheet()->confirmButton()->click();
        if (!c.taken) {
            EXPECT_TRUE(waitListed(Section::links, QString::fromLatin1(c.name) + QStringLiteral(".webloc")));
            EXPECT_TRUE(dialogs->alerts.empty());
            continue;
        }
        ASSERT_EQ(dialogs->alerts.size(), 1u);
        EXPECT_EQ(
            dialogs->alerts[0].messageText,
            QStringLiteral("\u201C%1\u201D is already in the dawnbox").arg(QString::fromLatin1(c.taken)));
        testsupport::pumpFor(50);
        QStringList names;
        for (const QString& listedName : listed(Section::links)) {
            if (listedName.startsWith(QString::fromLatin1(c.name) + u'.'))
                names << listedName;
        }
        EXPECT_EQ(names, QStringList{QString::fromLatin1(c.taken)});
    }
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("docs.webloc"), QStringLiteral("news.link"),
                           QStringLiteral("notes.txt"), QStringLiteral("notes.webloc")}));
}

// Output that holds bytes that are no UTF-8 shows with each such byte replaced, in both sheets, as the item
// gives it: two stray bytes no longer hide everything.
TEST_F(WindowSaysWhy, AnOutputSheetShowsTextWithBytesThatAreNoUtf8Replaced) {
    write(QStringLiteral("bytes.sh"),
          "#!/bin/sh\nprintf 'line\\n\\377\\376\\nline'\nprintf 'line\\n\\377\\376\\nline' >&2\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("bytes.sh")));
    click(QStringLiteral("bytes.sh"), QStringLiteral("start"));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return badge(QStringLiteral("bytes.sh")) == QStringLiteral("Succeeded"); }));
    const QString expected = QStringLiteral("line\n\uFFFD\uFFFD\nline");
    EXPECT_EQ(item(QStringLiteral("bytes.sh"))->stdoutText(), expected);
    EXPECT_EQ(item(QStringLiteral("bytes.sh"))->stderrText(), expected);
    for (const QString& part : {QStringLiteral("output"), QStringLiteral("errors")}) {
        SCOPED_TRACE(part.toStdString());
        auto* button = rowControl<QAbstractButton>(QStringLiteral("bytes.sh"), part);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return button->isEnabled(); }));
        button->click();
        OutputSheet* sheet = nullptr;
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            sheet = window()->findChild<OutputSheet*>();
            return sheet && sheet->isVisible();
        }));
        EXPECT_EQ(sheet->textView()->toPlainText(), expected);
        sheet->close();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !window()->findChild<OutputSheet*>(); }));
    }
}

// An editor that cannot open the script (say a terminal chosen as the editor): Edit says why over the window
// and in the log, as "Show in the file manager" does.
TEST_F(WindowSaysWhy, EditSaysWhyTheEditorCannotOpenTheFile) {
    const QString path = write(QStringLiteral("job.sh"), "#!/bin/sh\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("job.sh")));
    click(QStringLiteral("job.sh"), QStringLiteral("edit"));
    testsupport::pumpFor(50);
    EXPECT_TRUE(dialogs->alerts.empty());
    ASSERT_FALSE(services.workspace->openedWithApplication().empty());
    EXPECT_EQ(services.workspace->openedWithApplication().back().urls,
              std::vector<QUrl>{QUrl::fromLocalFile(path)});

    services.workspace->setOpenResult(false);
    click(QStringLiteral("job.sh"), QStringLiteral("edit"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !dialogs->alerts.empty(); }));
    const QString reason = QStringLiteral("No application opens ") + QUrl::fromLocalFile(path).toString();
    EXPECT_EQ(dialogs->alerts[0].objectName, QStringLiteral("row.alert"));
    EXPECT_EQ(dialogs->alerts[0].messageText,
              QStringLiteral("\u201Cjob.sh\u201D could not be opened in the editor"));
    EXPECT_EQ(dialogs->alerts[0].informativeText, reason);
    EXPECT_EQ(dialogs->alerts[0].window, window());
    EXPECT_EQ(
        testsupport::logSink()
            .matching(QStringLiteral("Failed to open ") + path + QStringLiteral(" in the editor: ") + reason,
                      LogLevel::fault)
            .size(),
        1u);
}

// "Add Script" without a name: Save is disabled and says why; neither it nor Return closes the sheet, and
// nothing is made.
TEST_F(WindowSaysWhy, AScriptWithoutANameCannotBeSaved) {
    startProgram();
    FooterView* footer = app->contentView()->footer();
    footer->button(QStringLiteral("footer.addScript"))->click();
    AddScriptView* sheet = footer->scriptSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return sheet->isVisible(); }));
    sheet->nameField()->clear();
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    EXPECT_EQ(sheet->confirmButton()->toolTip(), QStringLiteral("Enter a name for the script to save it"));
    EXPECT_EQ(accessibleText(sheet->confirmButton(), QAccessible::Description),
              QStringLiteral("Enter a name for the script to save it"));
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    testsupport::pumpFor(50);
    EXPECT_EQ(footer->scriptSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());

    QTest::keyClicks(sheet->nameField(), QStringLiteral("named"));
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(waitListed(Section::scripts, QStringLiteral("named")));
}

// What a screen reader reads of a row: the badge is a label (its name the status, its description the
// reason) and every control of the row names the item it acts on. Escape hides the badge's tool tip.
TEST_F(WindowSaysWhy, AScreenReaderHearsWhichItemARowsControlsActOn) {
    write(QStringLiteral("fail.sh"), "#!/bin/sh\necho out\nexit 3\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("fail.sh")));
    click(QStringLiteral("fail.sh"), QStringLiteral("start"));
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return badge(QStringLiteral("fail.sh")) == QStringLiteral("Failed"); }));
    auto* output = rowControl<QAbstractButton>(QStringLiteral("fail.sh"), QStringLiteral("output"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return output->isEnabled(); }));

    auto* failed = rowControl(QStringLiteral("fail.sh"), QStringLiteral("badge"));
    EXPECT_EQ(accessibleRole(failed), QAccessible::StaticText);
    EXPECT_EQ(accessibleText(failed), QStringLiteral("Failed"));
    EXPECT_EQ(accessibleText(failed, QAccessible::Description), QStringLiteral("Ended with exit status 3"));
    auto* gear = rowControl(QStringLiteral("fail.sh"), QStringLiteral("gear"));
    EXPECT_EQ(accessibleText(gear), QStringLiteral("Settings of fail.sh"));
    const struct {
        const char* part;
        const char* name;
    } named[] = {
        {"reveal", "Show fail.sh in the file manager"},
        {"start", "Start fail.sh"},
        {"edit", "Edit fail.sh"},
        {"delete", "Delete fail.sh"},
        {"output", "View output of fail.sh"},
        {"errors", "No errors of fail.sh"},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.part);
        auto* control = rowControl(QStringLiteral("fail.sh"), QString::fromLatin1(c.part));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(accessibleText(control), QString::fromLatin1(c.name));
        EXPECT_EQ(accessibleRole(control), QAccessible::Button);
    }
    // Every control the keyboard reaches in the row says the item, but the badge, which is the status.
    QWidget* row =
        window()->findChild<QWidget*>(QStringLiteral("row.") + item(QStringLiteral("fail.sh"))->id());
    ASSERT_NE(row, nullptr);
    int controls = 0;
    for (QWidget* control : row->findChildren<QWidget*>()) {
        if (!(control->focusPolicy() & Qt::TabFocus) || !control->isVisibleTo(row) || control == failed)
            continue;
        ++controls;
        EXPECT_TRUE(accessibleText(control).contains(QStringLiteral("fail.sh")))
            << control->objectName().toStdString();
    }
    EXPECT_GE(controls, 7);

    // Escape silences the reason's tool tip at once; the focus stays on the badge.
    activate();
    auto* reveal = rowControl(QStringLiteral("fail.sh"), QStringLiteral("reveal"));
    reveal->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabTo(failed)) << focusName().toStdString();
    ASSERT_TRUE(testsupport::pumpUntil([] { return QToolTip::isVisible(); }));
    QTest::keyClick(failed, Qt::Key_Escape);
    EXPECT_TRUE(testsupport::pumpUntil([] { return !QToolTip::isVisible(); }, 1000));
    EXPECT_EQ(QApplication::focusWidget(), failed);
}

// With 300 items, wherever the keyboard goes in the list the focused control is on screen, and one given
// the focus another way (a screen reader, a click) is scrolled into view.
TEST_F(WindowSaysWhy, TheFocusedControlIsAlwaysOnScreen) {
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("item-%1.sh").arg(i, 3, 10, QLatin1Char('0')), "#!/bin/sh\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("item-299.sh")));
    activate();
    rowControl(QStringLiteral("item-000.sh"), QStringLiteral("reveal"))->setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 80; ++press) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        const Qt::Key key = press % 4 == 3 ? Qt::Key_Down : Qt::Key_Tab;
        QTest::keyClick(focus, key);
        ASSERT_TRUE(onScreen(QApplication::focusWidget())) << press << " " << focusName().toStdString();
    }
    EXPECT_GT(list()->verticalScrollBar()->value(), 0);

    // A control of a row made beyond the view, focused without a key.
    QWidget* beyond = nullptr;
    for (StartupItemView* row : list()->viewport()->findChildren<StartupItemView*>()) {
        if (row->isVisible() && !list()->viewport()->rect().intersects(row->geometry()))
            beyond = row->findChild<QWidget*>(row->objectName() + QStringLiteral(".delete"));
        if (beyond)
            break;
    }
    ASSERT_NE(beyond, nullptr) << "rows are made a little beyond the view";
    beyond->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(onScreen(beyond));
    EXPECT_EQ(QApplication::focusWidget(), beyond);

    // Scrolled away with the wheel's scroll bar, the row lets go of the focus: the list has it, and shows it.
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
    testsupport::pumpFor(20);
    EXPECT_TRUE(onScreen(QApplication::focusWidget())) << focusName().toStdString();
}

// Shift+Tab goes the way Tab goes, backwards: from the first control of the window to the last that Tab
// reaches, never to a control of a row out of turn.
TEST_F(WindowSaysWhy, ShiftTabIsTabBackwards) {
    for (const char* name : {"a.sh", "b.sh", "c.sh"})
        write(QString::fromLatin1(name), "#!/bin/sh\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("c.sh")));
    activate();
    QWidget* first = app->contentView()->sidebar()->statusList();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), first);
    QList<QWidget*> forwards{first};
    for (int press = 0; press < 60; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == first)
            break;
        forwards << QApplication::focusWidget();
    }
    ASSERT_EQ(QApplication::focusWidget(), first) << "Tab comes round again";
    EXPECT_TRUE(forwards.contains(rowControl(QStringLiteral("a.sh"), QStringLiteral("reveal"))));
    EXPECT_TRUE(forwards.contains(rowControl(QStringLiteral("c.sh"), QStringLiteral("delete"))));
    EXPECT_TRUE(forwards.contains(app->contentView()->footer()->button(QStringLiteral("footer.addScript"))));

    QList<QWidget*> backwards;
    for (qsizetype press = 0; press < forwards.size(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        backwards.prepend(QApplication::focusWidget());
    }
    QStringList forwardNames;
    QStringList backwardNames;
    for (QWidget* widget : forwards)
        forwardNames << widget->objectName();
    for (QWidget* widget : backwards)
        backwardNames << widget->objectName();
    EXPECT_EQ(backwardNames, forwardNames);
}

// With 200 items the list a screen reader reads holds every row, whether a widget shows it now or not: the
// section's heading, then a list item per row named as the row names its item. A row out of view takes the
// focus and its commands as one in view does, and follows the rescans; the rows made as widgets stay few.
TEST_F(WindowSaysWhy, AScreenReaderReadsEveryRowOfALongList) {
    const auto name = [](int number) {
        return QStringLiteral("item%1.sh").arg(number, 3, 10, QLatin1Char('0'));
    };
    for (int number = 1; number <= 200; ++number)
        write(name(number), "#!/bin/sh\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, name(200)));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::List);
    ASSERT_EQ(reader->childCount(), 201);
    EXPECT_EQ(reader->child(0)->role(), QAccessible::Heading);
    EXPECT_EQ(reader->child(0)->text(QAccessible::Name), QStringLiteral("Scripts"));
    for (int number = 1; number <= 200; ++number) {
        QAccessibleInterface* row = reader->child(number);
        ASSERT_NE(row, nullptr) << number;
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), name(number));
        EXPECT_EQ(row->text(QAccessible::Description), QStringLiteral("Not started"));
        EXPECT_EQ(row->parent(), reader);
        EXPECT_EQ(reader->indexOfChild(row), number);
    }
    EXPECT_LT(list()->rowWidgetCount(), 40) << "no widget for each row";

    // A row far out of view: no widget, not on screen; its commands are those of its row's controls.
    QAccessibleInterface* far = reader->child(150);
    EXPECT_TRUE(far->state().offscreen);
    EXPECT_EQ(far->childCount(), 0);
    QAccessibleActionInterface* commands = far->actionInterface();
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(commands->actionNames(),
              (QStringList{QAccessibleActionInterface::setFocusAction(),
                           QStringLiteral("Show in the file manager"), QStringLiteral("Settings"),
                           QStringLiteral("Start"), QStringLiteral("Edit"), QStringLiteral("Delete")}));
    EXPECT_EQ(commands->localizedActionDescription(QStringLiteral("Start")),
              QStringLiteral("Start item150.sh"));

    // Focused by the reader, the row scrolls into view with the focus on its first control; its widget is the
    // object's one child, and the way up from the focused control leads through the row's object.
    activate();
    commands->doAction(QAccessibleActionInterface::setFocusAction());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(),
              QStringLiteral("row.") + item(name(150))->id() + QStringLiteral(".reveal"));
    EXPECT_TRUE(onScreen(focus));
    EXPECT_FALSE(far->state().offscreen);
    ASSERT_EQ(far->childCount(), 1);
    EXPECT_EQ(far->child(0)->parent(), far);
    EXPECT_EQ(far->indexOfChild(far->child(0)), 0);
    QAccessibleInterface* up = QAccessible::queryAccessibleInterface(focus);
    while (up && up != far)
        up = up->parent();
    EXPECT_EQ(up, far);

    // A command to a row out of view acts on that row: "Settings" opens its panel.
    reader->child(20)->actionInterface()->doAction(QStringLiteral("Settings"));
    EXPECT_TRUE(list()->stateFor(Section::scripts, item(name(20)))->showSettings);

    // A row that leaves the folder leaves the list the reader reads.
    ASSERT_TRUE(QFile::remove(folder() + u'/' + name(2)));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !listed(Section::scripts).contains(name(2)); }));
    ASSERT_EQ(reader->childCount(), 200);
    EXPECT_EQ(reader->child(2)->text(QAccessible::Name), name(3));
    EXPECT_EQ(reader->indexOfChild(far), 149);
}

// With 200 items Tab goes through the controls of every row in the list's order, from the toolbar to the
// footer, and Shift+Tab from the footer goes through them all backwards, scrolling each row into view.
TEST_F(WindowSaysWhy, TabAndShiftTabVisitEveryRowInOrder) {
    const auto name = [](int number) {
        return QStringLiteral("item%1.sh").arg(number, 3, 10, QLatin1Char('0'));
    };
    QStringList ids;
    for (int number = 1; number <= 200; ++number)
        write(name(number), "#!/bin/sh\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, name(200)));
    for (int number = 1; number <= 200; ++number)
        ids << item(name(number))->id();
    activate();
    // The rows the focus passes through, each once for every stay.
    const auto walk = [&](QWidget* from, Qt::Key key, QWidget* until) {
        QStringList visited;
        from->setFocus(key == Qt::Key_Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        for (int press = 0; press < 2000; ++press) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* focus = QApplication::focusWidget();
            if (!focus || focus == until)
                break;
            EXPECT_TRUE(onScreen(focus)) << focusName().toStdString();
            // "row.<id>.<part>"; an id holds dots of its own.
            const QString control = focus->objectName();
            if (!control.startsWith(QStringLiteral("row.")))
                break;
            const QString id = control.mid(4, control.lastIndexOf(u'.') - 4);
            if (visited.isEmpty() || visited.back() != id)
                visited << id;
        }
        EXPECT_EQ(QApplication::focusWidget(), until) << focusName().toStdString();
        return visited;
    };
    QWidget* settings = app->contentView()->settingsButton();
    QWidget* footerFirst = app->contentView()->footer()->button(QStringLiteral("footer.openDawnbox"));
    ASSERT_NE(footerFirst, nullptr);
    EXPECT_EQ(walk(settings, Qt::Key_Tab, footerFirst), ids);
    // From the footer back: the last row first, wherever the list was scrolled.
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum() / 2);
    QStringList backwards = ids;
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(walk(footerFirst, Qt::Key_Backtab, settings), backwards);
}

// Escape puts away a tool tip of the toolbar that the pointer brought up, as it does the badge's.
TEST_F(WindowSaysWhy, EscapePutsAwayAToolTip) {
    startProgram();
    activate();
    QToolButton* reload = app->contentView()->reloadButton();
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), reload->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(reload, &hover);
    ASSERT_TRUE(testsupport::pumpUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Reloads the startup items from the folder"));
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_TRUE(testsupport::pumpUntil([] { return !QToolTip::isVisible(); }, 1000));
    EXPECT_TRUE(window()->isVisible());
}

// The sidebar shows the filter it applies: "All" after "Failed" takes "Failed" back, and with no filter left
// "Reset Filters" is disabled.
TEST_F(WindowSaysWhy, TheStatusFilterShowsTheStateItIsIn) {
    write(QStringLiteral("fails.sh"), "#!/bin/sh\nexit 1\n", true);
    write(QStringLiteral("idle.sh"), "#!/bin/sh\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("idle.sh")));
    click(QStringLiteral("fails.sh"), QStringLiteral("start"));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return badge(QStringLiteral("fails.sh")) == QStringLiteral("Failed"); }));
    SidebarView* sidebar = app->contentView()->sidebar();
    QListWidget* statuses = sidebar->statusList();
    const auto clickRow = [statuses](const QString& text) {
        const auto rows = statuses->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        QTest::mouseClick(statuses->viewport(), Qt::LeftButton, {},
                          statuses->visualItemRect(rows[0]).center());
    };
    clickRow(QStringLiteral("Failed"));
    EXPECT_EQ(listed(Section::scripts), QStringList{QStringLiteral("fails.sh")});
    EXPECT_TRUE(sidebar->resetButton()->isEnabled());
    clickRow(QStringLiteral("All"));
    ASSERT_EQ(statuses->selectedItems().size(), 1);
    EXPECT_EQ(statuses->selectedItems()[0]->text(), QStringLiteral("All"));
    EXPECT_FALSE(sidebar->resetButton()->isEnabled());
    EXPECT_EQ(listed(Section::scripts), (QStringList{QStringLiteral("fails.sh"), QStringLiteral("idle.sh")}));
}

} // namespace
