// The whole program in the test process, with its window saying what a user needs to know and reaching it
// without a pointer: keep-alive that gave up whatever the runs ended with, a stop that did not end, the
// reasons of failures by the keyboard, the file manager that cannot show a row's file, add sheets that start
// from their own state, and a URL that would take a link's name under another extension.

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
#include "app/ui/ViewSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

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

} // namespace
