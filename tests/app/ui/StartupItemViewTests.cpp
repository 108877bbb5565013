// A row driven through its real widgets: starting a real script and following its status, its output
// sheet, the file buttons' thresholds, the settings panel, stopping, revealing, trashing and putting back.

#include "FakeDialogs.h"
#include "UiFixtures.h"
#include "tests/app/engine/ItemStates.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/FileWatch.h"
#include "Forgekit/ui/ColorLabel.h"
#include "app/engine/ItemSettings.h"
#include "app/ui/ItemListView.h"
#include "app/ui/OutputSheet.h"
#include "app/ui/StartupItemView.h"
#include "app/ui/ViewSupport.h"
#include "platform/Trash.h"
#include "platform/linux/LinuxWorkspace.h"

#include "Forgekit/ui/Theme.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace dawnbox;
using testsupport::pumpUntil;

namespace {

class StartupItemViewTest : public uitests::ItemFolderTest {
protected:
    /// A row for `item`, shown in a window of its own.
    StartupItemView* showRow(const StartupItemPtr& item) {
        auto* row = new StartupItemView(item, &manager);
        m_windows.emplace_back(row);
        row->resize(640, row->heightForWidth(640));
        row->show();
        return row;
    }

    template <class W = QWidget>
    static W* part(StartupItemView* row, const QString& name) {
        return row->findChild<W*>(row->objectName() + u'.' + name);
    }

    static QString badgeText(StartupItemView* row) {
        return part(row, QStringLiteral("badge"))->accessibleName();
    }

    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    /// Waits for the row's background look at the file sizes to land and show.
    static bool waitForTitle(StartupItemView* row, const QString& button, const QString& title) {
        return pumpUntil([&] {
            auto* labeled = part<LabeledButton>(row, button);
            return labeled && labeled->title() == title;
        });
    }

    std::vector<std::unique_ptr<QWidget>> m_windows;
};

TEST_F(StartupItemViewTest, AnApplicationShowsItsDesktopEntrysNameInTheLocaleWithTheFileNameAsToolTip) {
    // The names come from the entries as the desktop's workspace reads them.
    platform::Workspace::setShared(std::make_shared<platform::LinuxWorkspace>());
    const QString entry = testsupport::testRoot() + QStringLiteral("/applications/display-im6.q16.desktop");
    testsupport::writeFile(entry, "[Desktop Entry]\nType=Application\n"
                                  "Name=ImageMagick (color depth=q16)\n"
                                  "Name[de]=ImageMagick (Farbtiefe q16)\n"
                                  "Name[de_AT]=ImageMagick (Farbtiefe q16, AT)\n"
                                  "Name[sr@latin]=ImageMagick (dubina boje q16)\n"
                                  "Exec=display-im6.q16\n");
    struct Case {
        const char* locale; // LC_ALL
        const char* shown;
    };
    const Case cases[] = {
        {"de_AT.UTF-8", "ImageMagick (Farbtiefe q16, AT)"},
        {"de_CH.UTF-8", "ImageMagick (Farbtiefe q16)"},
        {"sr_RS.UTF-8@latin", "ImageMagick (dubina boje q16)"},
        {"fr_FR.UTF-8", "ImageMagick (color depth=q16)"},
        {"C", "ImageMagick (color depth=q16)"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const testsupport::EnvironmentOverride locale("LC_ALL", QByteArray(c.locale));
        // Each its own link to the entry: an item reads the Name once.
        const QString name = QStringLiteral("display-im6.q16-%1.desktop").arg(++index);
        ASSERT_TRUE(QFile::link(entry, folder() + u'/' + name));
        const StartupItemPtr item = scanFor(name);
        ASSERT_TRUE(item);
        ASSERT_EQ(item->type(), StartupItemType::app);
        StartupItemView* row = showRow(item);
        EXPECT_EQ(part<forgekit::ColorLabel>(row, QStringLiteral("name"))->text(),
                  QString::fromUtf8(c.shown));
        EXPECT_EQ(row->toolTip(), name);
        EXPECT_EQ(item->name(), name) << "the item keeps its file's name";
    }

    // An entry without a Name shows its file name, less the extension, as before.
    write(QStringLiteral("nameless.desktop"), "[Desktop Entry]\nType=Application\nExec=true\n");
    StartupItemView* nameless = showRow(scanFor(QStringLiteral("nameless.desktop")));
    EXPECT_EQ(part<forgekit::ColorLabel>(nameless, QStringLiteral("name"))->text(),
              QStringLiteral("nameless"));

    // The order stays that of the file names.
    write(QStringLiteral("a.desktop"), "[Desktop Entry]\nType=Application\nName=Zeta\nExec=true\n");
    write(QStringLiteral("b.desktop"), "[Desktop Entry]\nType=Application\nName=Alpha\nExec=true\n");
    manager.loadStartupItems();
    QStringList order;
    for (const auto& app : manager.appItems())
        order << app->name();
    EXPECT_LT(order.indexOf(QStringLiteral("a.desktop")), order.indexOf(QStringLiteral("b.desktop")));
}

TEST_F(StartupItemViewTest, StartsARealScriptFollowsItsStatusAndShowsItsOutput) {
    write(QStringLiteral("hello.sh"), "#!/bin/sh\necho hello from the script\necho careful >&2\nsleep 0.3\n",
          true);
    const StartupItemPtr item = scanFor(QStringLiteral("hello.sh"));
    ASSERT_TRUE(item);
    endAfterTest(item);
    StartupItemView* row = showRow(item);
    EXPECT_EQ(badgeText(row), QStringLiteral("Not started"));
    EXPECT_FALSE(part(row, QStringLiteral("output"))->isVisible()) << "no output is captured before a run";

    click(part(row, QStringLiteral("start")));
    row->flush();
    EXPECT_EQ(badgeText(row), QStringLiteral("Running"));
    EXPECT_TRUE(part(row, QStringLiteral("quit"))->isVisible());
    EXPECT_TRUE(part(row, QStringLiteral("forceQuit"))->isVisible());
    EXPECT_FALSE(part(row, QStringLiteral("start"))->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return badgeText(row) == QStringLiteral("Succeeded"); }, 10000));
    EXPECT_TRUE(part(row, QStringLiteral("start"))->isVisible());

    ASSERT_TRUE(waitForTitle(row, QStringLiteral("output"), QStringLiteral("View output")));
    ASSERT_TRUE(waitForTitle(row, QStringLiteral("errors"), QStringLiteral("View errors")));
    click(part(row, QStringLiteral("output")));
    ASSERT_TRUE(pumpUntil([&] { return row->sheet() && row->sheet()->isVisible(); }));
    EXPECT_EQ(row->sheet()->textView()->toPlainText(), QStringLiteral("hello from the script\n"));
    EXPECT_TRUE(row->state()->showStdout);

    // The close button closes the sheet and clears both flags.
    row->state()->showStderr = true;
    QPointer<OutputSheet> sheet = row->sheet();
    click(sheet->findChild<QWidget*>(QStringLiteral("outputSheet.close")));
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
    EXPECT_FALSE(row->state()->showStdout);
    EXPECT_FALSE(row->state()->showStderr);

    click(part(row, QStringLiteral("errors")));
    ASSERT_TRUE(pumpUntil([&] { return row->sheet() && row->sheet()->isVisible(); }));
    EXPECT_EQ(row->sheet()->textView()->toPlainText(), QStringLiteral("careful\n"));
    // "Open in editor" hands the file to the editor setting's application.
    click(row->sheet()->findChild<QWidget*>(QStringLiteral("outputSheet.openInEditor")));
    ASSERT_EQ(services.workspace->openedWithApplication().size(), 1u);
    EXPECT_EQ(services.workspace->openedWithApplication()[0].urls,
              std::vector<QUrl>{item->stderrFilePath()->url()});
    EXPECT_EQ(services.workspace->openedWithApplication()[0].application, keys::editorApp().read());
    // Escape dismisses it and clears only its own flag.
    row->state()->showStdout = true;
    QTest::keyClick(row->sheet(), Qt::Key_Escape);
    EXPECT_FALSE(row->state()->showStderr);
    EXPECT_TRUE(row->state()->showStdout);
}

TEST_F(StartupItemViewTest, OutputWrittenWhileTheRowIsUpEnablesItsButtonsWithoutThePointer) {
    // The script writes once its row has shown "No output", then runs on without writing again.
    const QString go = testsupport::testRoot() + QStringLiteral("/go");
    write(QStringLiteral("late.sh"),
          "#!/bin/sh\nwhile [ ! -e '" + go.toUtf8() + "' ]; do sleep 0.02; done\necho late\necho oops >&2\n" +
              testsupport::shellWaitUntilSignalled + "\n",
          true);
    const StartupItemPtr item = scanFor(QStringLiteral("late.sh"));
    ASSERT_TRUE(item);
    endAfterTest(item);
    StartupItemView* row = showRow(item);
    click(part(row, QStringLiteral("start")));
    row->flush();
    ASSERT_TRUE(waitForTitle(row, QStringLiteral("output"), QStringLiteral("No output")));
    EXPECT_FALSE(part(row, QStringLiteral("output"))->isEnabled());
    testsupport::pumpFor(100);

    testsupport::writeFile(go);
    ASSERT_TRUE(waitForTitle(row, QStringLiteral("output"), QStringLiteral("View output")));
    ASSERT_TRUE(waitForTitle(row, QStringLiteral("errors"), QStringLiteral("View errors")));
    EXPECT_TRUE(part(row, QStringLiteral("output"))->isEnabled());
    EXPECT_TRUE(part(row, QStringLiteral("errors"))->isEnabled());
    EXPECT_TRUE(item->isRunning());

    // The watch lasts while the row is shown and the run is live.
    EXPECT_TRUE(row->followsOutput());
    row->hide();
    EXPECT_FALSE(row->followsOutput());
    row->show();
    EXPECT_TRUE(row->followsOutput());
    click(part(row, QStringLiteral("forceQuit")));
    ASSERT_TRUE(pumpUntil([&] { return !item->isRunning(); }));
    row->flush();
    EXPECT_FALSE(row->followsOutput());
}

TEST_F(StartupItemViewTest, AScriptKilledFromOutsideShowsItsEnd) {
    write(QStringLiteral("loop.sh"), "#!/bin/sh\necho started\nwhile :; do sleep 0.05; done\n", true);
    const StartupItemPtr item = scanFor(QStringLiteral("loop.sh"));
    ASSERT_TRUE(item);
    endAfterTest(item);
    StartupItemView* row = showRow(item);
    click(part(row, QStringLiteral("start")));
    ASSERT_TRUE(item->process());
    ::kill(item->process()->pid(), SIGKILL);
    ASSERT_TRUE(pumpUntil([&] { return badgeText(row) == QStringLiteral("Failed"); }, 10000));
    EXPECT_TRUE(part(row, QStringLiteral("start"))->isVisible());
    EXPECT_FALSE(part(row, QStringLiteral("quit"))->isVisible());
    click(part(row, QStringLiteral("gear")));
    EXPECT_TRUE(
        part(row, QStringLiteral("details"))->accessibleName().contains(QStringLiteral("Exit Code: ")));
}

TEST_F(StartupItemViewTest, FileButtonsOpenTheSheetUpTo102399BytesAndTheEditorAbove) {
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("job.sh"), "#!/bin/sh\n", true)).fileName());
    ASSERT_TRUE(item);
    const QString out = testsupport::testRoot() + QStringLiteral("/capture/stdout");
    const QString err = testsupport::testRoot() + QStringLiteral("/capture/stderr");
    testsupport::writeFile(out, QByteArray(102399, 'a'));
    testsupport::writeFile(err, QByteArray(102400, 'b'));
    testsupport::itemState(*item).setStdoutFilePath(forgekit::FilePath(out));
    testsupport::itemState(*item).setStderrFilePath(forgekit::FilePath(err));
    StartupItemView* row = showRow(item);
    ASSERT_TRUE(waitForTitle(row, QStringLiteral("errors"), QStringLiteral("View errors")));

    click(part(row, QStringLiteral("output")));
    ASSERT_TRUE(pumpUntil([&] { return row->sheet() && row->sheet()->isVisible(); }));
    EXPECT_EQ(row->sheet()->textView()->toPlainText().size(), 102399);
    row->sheet()->close();

    click(part(row, QStringLiteral("errors")));
    ASSERT_TRUE(pumpUntil([&] { return !services.workspace->openedWithApplication().empty(); }));
    EXPECT_EQ(services.workspace->openedWithApplication()[0].urls,
              std::vector<QUrl>{QUrl::fromLocalFile(err)});
    EXPECT_FALSE(row->state()->showStderr);

    // A file that grew past the limit after it was looked at goes to the editor too.
    testsupport::writeFile(out, QByteArray(200000, 'c'));
    click(part(row, QStringLiteral("output")));
    ASSERT_TRUE(pumpUntil([&] { return services.workspace->openedWithApplication().size() == 2; }));
    EXPECT_EQ(services.workspace->openedWithApplication()[1].urls,
              std::vector<QUrl>{QUrl::fromLocalFile(out)});
}

TEST_F(StartupItemViewTest, HostileOutputFilesShowTheDisabledButtonsOrTheirBytesReplaced) {
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("job.sh"), "#!/bin/sh\n", true)).fileName());
    ASSERT_TRUE(item);
    const QString root = testsupport::testRoot() + QStringLiteral("/capture");
    QDir().mkpath(root);
    // Standard output is a FIFO nobody writes (opening it would block), standard error is missing.
    const QString fifo = root + QStringLiteral("/stdout");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    testsupport::itemState(*item).setStdoutFilePath(forgekit::FilePath(fifo));
    testsupport::itemState(*item).setStderrFilePath(forgekit::FilePath(root + QStringLiteral("/missing")));
    StartupItemView* row = showRow(item);
    testsupport::pumpFor(100);
    auto* output = part<LabeledButton>(row, QStringLiteral("output"));
    auto* errors = part<LabeledButton>(row, QStringLiteral("errors"));
    EXPECT_EQ(output->title(), QStringLiteral("No output"));
    EXPECT_FALSE(output->isEnabled());
    EXPECT_EQ(errors->title(), QStringLiteral("No errors"));
    EXPECT_FALSE(errors->isEnabled());

    // Bytes that are no text show each as U+FFFD (a NUL too), the rest as written.
    const QString binary = root + QStringLiteral("/binary");
    testsupport::writeFile(binary, QByteArray("\xFF\xFE\x00\x01\x02", 5));
    testsupport::itemState(*item).setStdoutFilePath(forgekit::FilePath(binary));
    ASSERT_TRUE(waitForTitle(row, QStringLiteral("output"), QStringLiteral("View output")));
    click(output);
    ASSERT_TRUE(pumpUntil([&] { return row->sheet() && row->sheet()->isVisible(); }));
    EXPECT_EQ(row->sheet()->textView()->toPlainText(), QStringLiteral("\uFFFD\uFFFD\uFFFD\u0001\u0002"));
}

// A launch that starts nothing says why on its "Failed" badge (a program the system cannot run, or the
// limit of open files reached).
TEST_F(StartupItemViewTest, ALaunchThatStartsNothingSaysWhyOnItsBadge) {
    const QString path = write(QStringLiteral("tool"),
                               QByteArray("\x7f"
                                          "ELF\0\0\0",
                                          7),
                               true);
    const StartupItemPtr item = scanFor(QStringLiteral("tool"));
    ASSERT_TRUE(item);
    StartupItemView* row = showRow(item);
    EXPECT_TRUE(part(row, QStringLiteral("badge"))->toolTip().isEmpty());
    click(part(row, QStringLiteral("start")));
    ASSERT_TRUE(pumpUntil([&] { return badgeText(row) == QStringLiteral("Failed"); }));
    const QString reason = QStringLiteral("Cannot start ") + path + QStringLiteral(": Exec format error (8)");
    EXPECT_EQ(part(row, QStringLiteral("badge"))->toolTip(), reason);
    EXPECT_EQ(part(row, QStringLiteral("badge"))->accessibleDescription(), reason);
}

// Every way an item fails says why on its badge, not only in the log; the next start clears it.
TEST_F(StartupItemViewTest, EveryFailedRunSaysWhyOnItsBadgeUntilTheNextStart) {
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Broken\nExec=true\n";
    const QString broken = write(QStringLiteral("broken.desktop"), entry);
    const QString silent = write(QStringLiteral("silent.desktop"), entry);
    services.workspace->setOpenAnswer(
        forgekit::FilePath(broken),
        {nullptr, platform::WorkspaceError{platform::WorkspaceError::Kind::noExec, 0,
                                           QStringLiteral("The entry has no Exec line")}});
    services.workspace->setOpenAnswer(forgekit::FilePath(silent), {nullptr, std::nullopt});
    write(QStringLiteral("mail.link"), "mailto:someone@example.com\n");
    write(QStringLiteral("remote.link"), "file://elsewhere/etc/motd\n");
    write(QStringLiteral("exits.sh"), "#!/bin/sh\nexit 3\n", true);
    manager.loadStartupItems();
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"broken.desktop", "The entry has no Exec line"},
        {"silent.desktop", "The application did not start"},
        {"mail.link", "No application opens mailto:someone@example.com"},
        {"remote.link", "Cannot open file://elsewhere/etc/motd: the file address names another computer "
                        "(elsewhere), and only files of this one are opened"},
        {"exits.sh", "Ended with exit status 3"},
    };
    // Nothing on this computer opens "mailto:".
    services.workspace->setOpenResult(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartupItemPtr item = find(QString::fromLatin1(c.name));
        ASSERT_TRUE(item);
        endAfterTest(item);
        StartupItemView* row = showRow(item);
        click(part(row, QStringLiteral("start")));
        ASSERT_TRUE(pumpUntil([&] {
            row->flush();
            return badgeText(row) == QStringLiteral("Failed");
        }));
        EXPECT_EQ(part(row, QStringLiteral("badge"))->toolTip(), QString::fromUtf8(c.reason));
    }

    // Started again, a run that goes well says nothing of the last one's failure.
    services.workspace->setOpenResult(true);
    const StartupItemPtr link = find(QStringLiteral("mail.link"));
    StartupItemView* row = showRow(link);
    click(part(row, QStringLiteral("start")));
    ASSERT_TRUE(pumpUntil([&] {
        row->flush();
        return badgeText(row) == QStringLiteral("Succeeded");
    }));
    EXPECT_TRUE(part(row, QStringLiteral("badge"))->toolTip().isEmpty());
    EXPECT_FALSE(link->launchFailure());
}

// Keep-alive that gives up on a crash loop says so on the row, with the last failure, until the next start.
TEST_F(StartupItemViewTest, KeepAliveGivingUpSaysSoOnTheRow) {
    testsupport::FakeTime time;
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("flaky.sh"), "#!/bin/sh\nexit 1\n", true)).fileName());
    ASSERT_TRUE(item);
    endAfterTest(item);
    keys::keepAlive().write({{item->path(), true}});
    // Five ends within the last 30 seconds already: the next one is the sixth.
    const std::int64_t now = time.clock().monotonicNanoseconds();
    testsupport::itemState(*item).setTerminationTimestamps(
        {now - 5 * testsupport::secondNs, now - 4 * testsupport::secondNs, now - 3 * testsupport::secondNs,
         now - 2 * testsupport::secondNs, now - testsupport::secondNs});
    StartupItemView* row = showRow(item);
    click(part(row, QStringLiteral("start")));
    ASSERT_TRUE(pumpUntil([&] {
        row->flush();
        return badgeText(row) == QStringLiteral("Failed");
    }));
    const QString gaveUp = QStringLiteral("Keep alive stopped: the item ended 6 times within 30 seconds");
    EXPECT_EQ(part(row, QStringLiteral("badge"))->toolTip(), gaveUp);
    EXPECT_EQ(part(row, QStringLiteral("notice"))->accessibleName(), gaveUp);
    EXPECT_TRUE(part(row, QStringLiteral("notice"))->isVisible());
    time.advanceSeconds(10);
    EXPECT_EQ(item->status(), ExecutionStatus::failed) << "no restart";

    // The end of the new run reaches the item on a later turn of the loop: until then it is a run under way.
    click(part(row, QStringLiteral("start")));
    row->flush();
    EXPECT_FALSE(item->launchFailure());
    EXPECT_TRUE(part(row, QStringLiteral("badge"))->toolTip().isEmpty());
    EXPECT_FALSE(part(row, QStringLiteral("notice"))->isVisible());
}

// A launch sets many properties of its item one after the other: the row shows them once, as they end.
TEST_F(StartupItemViewTest, ABurstOfChangesOfAnItemRefreshesItsRowOnceWithTheLastState) {
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("job.sh"), "#!/bin/sh\n", true)).fileName());
    ASSERT_TRUE(item);
    StartupItemView* row = showRow(item);
    EXPECT_EQ(badgeText(row), QStringLiteral("Not started"));
    // Each refresh of the row says that its content may have changed.
    QSignalSpy refreshes(row, &StartupItemView::contentChanged);
    testsupport::itemState(*item).setLaunching(true);
    testsupport::itemState(*item).setEndTime(std::nullopt);
    testsupport::itemState(*item).setOutputNotCaptured(std::nullopt);
    testsupport::itemState(*item).setExitCode(std::nullopt);
    testsupport::itemState(*item).setStartTime(forgekit::Clock::current().preciseNow());
    testsupport::itemState(*item).setLaunchFailure(QStringLiteral("Cannot start job.sh"));
    testsupport::itemState(*item).setStatus(ExecutionStatus::failed);
    testsupport::itemState(*item).setLaunching(false);
    EXPECT_EQ(refreshes.count(), 0);
    ASSERT_TRUE(pumpUntil([&] { return refreshes.count() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(badgeText(row), QStringLiteral("Failed"));
    EXPECT_EQ(part(row, QStringLiteral("badge"))->toolTip(), QStringLiteral("Cannot start job.sh"));
    EXPECT_TRUE(part(row, QStringLiteral("start"))->isVisible());

    // A row that goes before its refresh is due is left alone.
    testsupport::itemState(*item).setStatus(ExecutionStatus::succeeded);
    m_windows.clear();
    QCoreApplication::processEvents();
}

// A run whose output no place could hold offers no files: its file buttons say so, and why.
TEST_F(StartupItemViewTest, ARunWithoutCapturedOutputSaysSoOnItsFileButtons) {
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("job.sh"), "#!/bin/sh\necho lost\n", true)).fileName());
    ASSERT_TRUE(item);
    StartupItemView* row = showRow(item);
    {
        const testsupport::ScopedCaptureFolderFailure nowhere(EROFS);
        click(part(row, QStringLiteral("start")));
    }
    endAfterTest(item);
    ASSERT_TRUE(pumpUntil([&] { return badgeText(row) == QStringLiteral("Succeeded"); }, 10000));
    ASSERT_TRUE(item->outputNotCaptured().has_value());
    auto* output = part<LabeledButton>(row, QStringLiteral("output"));
    auto* errors = part<LabeledButton>(row, QStringLiteral("errors"));
    for (auto [button, title] :
         {std::pair{output, "No output captured"}, std::pair{errors, "No errors captured"}}) {
        SCOPED_TRACE(title);
        EXPECT_TRUE(button->isVisible());
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->title(), QString::fromUtf8(title));
        EXPECT_EQ(button->toolTip(), QStringLiteral("The output of the last launch was not captured: ") +
                                         *item->outputNotCaptured());
    }

    // The next run has its files again.
    click(part(row, QStringLiteral("start")));
    endAfterTest(item);
    ASSERT_TRUE(waitForTitle(row, QStringLiteral("output"), QStringLiteral("View output")));
    EXPECT_TRUE(output->isEnabled());
    EXPECT_EQ(output->toolTip(), QStringLiteral("View output"));
    EXPECT_EQ(errors->title(), QStringLiteral("No errors"));
}

TEST_F(StartupItemViewTest, EditOpensTheScriptInTheEditorAndAFailureIsLoggedAndShown) {
    testsupport::InstalledFakeDialogs dialogs;
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("job.sh"), "#!/bin/sh\n", true)).fileName());
    ASSERT_TRUE(item);
    StartupItemView* row = showRow(item);
    click(part(row, QStringLiteral("edit")));
    ASSERT_EQ(services.workspace->openedWithApplication().size(), 1u);
    EXPECT_EQ(services.workspace->openedWithApplication()[0].urls, std::vector<QUrl>{item->url()});
    EXPECT_EQ(services.workspace->openedWithApplication()[0].application, keys::editorApp().read());

    services.workspace->setOpenResult(false);
    click(part(row, QStringLiteral("edit")));
    ASSERT_TRUE(pumpUntil([] {
        return !testsupport::logSink()
                    .matching(QStringLiteral("in the editor"), forgekit::LogLevel::fault)
                    .empty();
    }));
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("in the editor"))[0].text().startsWith(
        QStringLiteral("Failed to open ") + item->path() +
        QStringLiteral(" in the editor: No application opens")));
    // The window says so too.
    ASSERT_TRUE(pumpUntil([&] { return !dialogs->alerts.empty(); }));
    EXPECT_EQ(dialogs->alerts[0].messageText,
              QStringLiteral("\u201Cjob.sh\u201D could not be opened in the editor"));
}

TEST_F(StartupItemViewTest, TheSettingsPanelEditsKeepAliveUnderTheScriptsPath) {
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("job.sh"), "#!/bin/sh\n", true)).fileName());
    ASSERT_TRUE(item);
    StartupItemView* row = showRow(item);
    EXPECT_EQ(part(row, QStringLiteral("panel")), nullptr);

    click(part(row, QStringLiteral("gear")));
    ASSERT_TRUE(part(row, QStringLiteral("panel"))->isVisible());
    EXPECT_FALSE(part(row, QStringLiteral("hideOnLaunch"))->isVisible());
    EXPECT_TRUE(part(row, QStringLiteral("keepAlive"))->isVisible());
    EXPECT_FALSE(part(row, QStringLiteral("keepAliveMode"))->isVisible());
    EXPECT_EQ(part(row, QStringLiteral("details"))->accessibleName(), QStringLiteral(" "));

    click(part(row, QStringLiteral("keepAlive")));
    EXPECT_EQ(keys::keepAlive().read(), (std::map<QString, bool>{{item->path(), true}}));
    ASSERT_TRUE(part(row, QStringLiteral("keepAliveMode"))->isVisible());
    EXPECT_TRUE(part<QAbstractButton>(row, QStringLiteral("keepAliveMode.onFail"))->isChecked());
    EXPECT_TRUE(keys::keepAliveMode().read().empty()) << "showing the default stores nothing";
    EXPECT_EQ(part(row, QStringLiteral("keepAliveMode.always"))->toolTip(),
              QStringLiteral("Always restart the item, unless it is manually stopped from this app"));

    click(part(row, QStringLiteral("keepAliveMode.always")));
    EXPECT_EQ(keys::keepAliveMode().read(),
              (std::map<QString, KeepAliveMode>{{item->path(), KeepAliveMode::always}}));

    // Off stores false and keeps the entry.
    click(part(row, QStringLiteral("keepAlive")));
    EXPECT_EQ(keys::keepAlive().read(), (std::map<QString, bool>{{item->path(), false}}));
    EXPECT_FALSE(part(row, QStringLiteral("keepAliveMode"))->isVisible());

    click(part(row, QStringLiteral("gear")));
    EXPECT_FALSE(part(row, QStringLiteral("panel"))->isVisible());
    EXPECT_FALSE(row->state()->showSettings);
}

// The panel's text follows the appearance; at rest (the pointer elsewhere) nothing dims the panel's texts and
// controls, only its frame recedes.
TEST_F(StartupItemViewTest, ThePanelsTextFollowsTheAppearance) {
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("job.sh"), "#!/bin/sh\n", true)).fileName());
    StartupItemView* row = showRow(item);
    click(part(row, QStringLiteral("gear")));
    QWidget* panel = part(row, QStringLiteral("panel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(row->state()->hoveringSettings);
    for (QWidget* shown : QList<QWidget*>{panel} + panel->findChildren<QWidget*>())
        EXPECT_EQ(shown->graphicsEffect(), nullptr) << shown->objectName().toStdString();
    auto textOf = [&] {
        return part(row, QStringLiteral("keepAlive"))->palette().color(QPalette::WindowText);
    };
    EXPECT_LT(textOf().lightness(), 100);
    const QPalette before = QApplication::palette();
    forgekit::SystemAppearance::instance().setOverride(true);
    QApplication::setPalette(forgekit::darkPalette());
    testsupport::pumpFor(20);
    EXPECT_GT(textOf().lightness(), 150);
    QApplication::setPalette(before);
    testsupport::pumpFor(20);
}

TEST_F(StartupItemViewTest, ApplicationsShareSettingsByBundleIdentifierAndHideNeedsOne) {
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Mail\nExec=true\n";
    write(QStringLiteral("mail.desktop"), entry);
    write(QStringLiteral("other/mail.desktop"), entry);
    const QString loosePath = write(QStringLiteral("loose.desktop"), entry);
    services.workspace->setBundleIdentifier(forgekit::FilePath(loosePath), std::nullopt);
    manager.loadStartupItems();
    StartupItemPtr first, second, loose;
    for (const auto& item : manager.startupItems()) {
        if (item->name() == QStringLiteral("loose.desktop"))
            loose = item;
        else if (!first)
            first = item;
        else
            second = item;
    }
    ASSERT_TRUE(first && second && loose);
    ASSERT_EQ(first->bundleIdentifier(), QStringLiteral("mail"));
    ASSERT_EQ(second->bundleIdentifier(), QStringLiteral("mail"));

    StartupItemView* one = showRow(first);
    StartupItemView* two = showRow(second);
    click(part(one, QStringLiteral("gear")));
    click(part(two, QStringLiteral("gear")));
    EXPECT_TRUE(part(one, QStringLiteral("hideOnLaunch"))->isVisible());
    EXPECT_EQ(part(one, QStringLiteral("hideOnLaunch"))->toolTip(),
              QStringLiteral("Launch the app in hidden mode (without showing the window)"));
    click(part(one, QStringLiteral("keepAlive")));
    click(part(one, QStringLiteral("hideOnLaunch")));
    EXPECT_EQ(keys::keepAlive().read(), (std::map<QString, bool>{{QStringLiteral("mail"), true}}));
    EXPECT_EQ(keys::hideAppOnLaunch().read(), (std::map<QString, bool>{{QStringLiteral("mail"), true}}));
    // The other row of the same application follows; an application never shows the mode picker.
    EXPECT_TRUE(part<QAbstractButton>(two, QStringLiteral("keepAlive"))->isChecked());
    EXPECT_TRUE(part<QAbstractButton>(two, QStringLiteral("hideOnLaunch"))->isChecked());
    EXPECT_FALSE(part(one, QStringLiteral("keepAliveMode"))->isVisible());

    // Without a bundle identifier hiding cannot be turned on; keep-alive is keyed by the path.
    StartupItemView* three = showRow(loose);
    click(part(three, QStringLiteral("gear")));
    click(part(three, QStringLiteral("hideOnLaunch")));
    EXPECT_FALSE(part<QAbstractButton>(three, QStringLiteral("hideOnLaunch"))->isChecked());
    EXPECT_EQ(keys::hideAppOnLaunch().read(), (std::map<QString, bool>{{QStringLiteral("mail"), true}}));
    click(part(three, QStringLiteral("keepAlive")));
    EXPECT_TRUE(keys::keepAlive().read().at(loose->path()));

    // A change written on another thread reaches the rows too.
    std::thread([] { keys::keepAlive().write({{QStringLiteral("mail"), false}}); }).join();
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return !part<QAbstractButton>(two, QStringLiteral("keepAlive"))->isChecked(); }));
}

TEST_F(StartupItemViewTest, DuringAStopOnlyForceQuitAndDeleteStayEnabled) {
    // A script that ignores SIGTERM: the stop keeps waiting until Force Quit ends it.
    write(QStringLiteral("stubborn.sh"),
          "#!/bin/sh\ntrap '' TERM\necho ready\nwhile :; do sleep 0.05; done\n", true);
    const StartupItemPtr item = scanFor(QStringLiteral("stubborn.sh"));
    ASSERT_TRUE(item);
    endAfterTest(item);
    StartupItemView* row = showRow(item);
    click(part(row, QStringLiteral("start")));
    ASSERT_TRUE(item->isRunning());
    // Stopped before it has set its trap, the script would end at once.
    ASSERT_TRUE(
        pumpUntil([&] { return item->stdoutText().value_or(QString()).contains(QStringLiteral("ready")); }));
    row->flush();

    click(part(row, QStringLiteral("quit")));
    ASSERT_TRUE(item->isTerminating());
    row->flush();
    EXPECT_EQ(badgeText(row), QStringLiteral("Terminating..."));
    EXPECT_TRUE(part(row, QStringLiteral("spinner"))->isVisible());
    EXPECT_FALSE(part(row, QStringLiteral("restart"))->isEnabled());
    EXPECT_FALSE(part(row, QStringLiteral("quit"))->isEnabled());
    EXPECT_TRUE(part(row, QStringLiteral("forceQuit"))->isEnabled());
    EXPECT_TRUE(part(row, QStringLiteral("delete"))->isEnabled());

    click(part(row, QStringLiteral("forceQuit")));
    ASSERT_TRUE(
        pumpUntil([&] { return !item->isTerminating() && badgeText(row) == QStringLiteral("Terminated"); }));
    EXPECT_TRUE(part(row, QStringLiteral("start"))->isVisible());
    EXPECT_FALSE(part(row, QStringLiteral("spinner"))->isVisible());
}

TEST_F(StartupItemViewTest, AnApplicationAdoptedByAScanOffersRestartQuitAndForceQuitThatReachIt) {
    // Started by an earlier run of the program, which ended without stopping it: the row is already up when
    // the scan of this run finds the application and adopts it.
    write(QStringLiteral("editor.desktop"), "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n");
    const StartupItemPtr item = scanFor(QStringLiteral("editor.desktop"));
    ASSERT_TRUE(item);
    StartupItemView* row = showRow(item);
    const auto adopt = [&] {
        const auto application = services.workspace->addApplication(QStringLiteral("editor"));
        manager.loadStartupItems();
        EXPECT_TRUE(pumpUntil([&] { return item->app() == application; }));
        return application;
    };
    const auto offersTheRunningButtons = [&] {
        // The adoption has just reached the item; the row shows it on the next turn of the loop.
        row->flush();
        EXPECT_EQ(badgeText(row), QStringLiteral("Running"));
        for (const char* shown : {"restart", "quit", "forceQuit", "delete"})
            EXPECT_TRUE(part(row, QString::fromLatin1(shown))->isVisible()) << shown;
        EXPECT_FALSE(part(row, QStringLiteral("start"))->isVisible());
    };

    const auto first = adopt();
    offersTheRunningButtons();
    click(part(row, QStringLiteral("quit")));
    ASSERT_TRUE(pumpUntil([&] { return badgeText(row) == QStringLiteral("Terminated"); }));
    EXPECT_EQ(first->terminateCount(), 1);
    EXPECT_TRUE(part(row, QStringLiteral("start"))->isVisible());

    const auto second = adopt();
    offersTheRunningButtons();
    click(part(row, QStringLiteral("forceQuit")));
    ASSERT_TRUE(pumpUntil([&] { return badgeText(row) == QStringLiteral("Terminated"); }));
    EXPECT_EQ(second->forceTerminateCount(), 1);
    EXPECT_EQ(second->terminateCount(), 0);
    EXPECT_TRUE(part(row, QStringLiteral("start"))->isVisible());
}

TEST_F(StartupItemViewTest, TheRunTimeIsASnapshotTakenWhenThePanelOpensOrTheStatusChanges) {
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("job.sh"), "#!/bin/sh\n", true)).fileName());
    ASSERT_TRUE(item);
    // The clock stands still, so the run time shown is exact.
    const auto clock = std::make_shared<testsupport::FakeClock>();
    forgekit::Clock::setCurrent(clock);
    const auto restoreClock = qScopeGuard([] { forgekit::Clock::setCurrent(nullptr); });
    testsupport::itemState(*item).setStartTime(clock->preciseNow().addingNanoseconds(-42'500'000'000));
    testsupport::itemState(*item).setPid(::getpid());
    testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    StartupItemView* row = showRow(item);
    click(part(row, QStringLiteral("gear")));
    const QString shown = part(row, QStringLiteral("details"))->accessibleName();
    EXPECT_TRUE(shown.startsWith(QStringLiteral(" Run time: 42.5"))) << shown.toStdString();
    testsupport::pumpFor(30);
    testsupport::itemState(*item).setName(item->name()); // a change that is no status change
    row->flush();
    EXPECT_EQ(part(row, QStringLiteral("details"))->accessibleName(), shown);

    testsupport::itemState(*item).setEndTime(item->startTime()->addingNanoseconds(3725'000'000'000));
    testsupport::itemState(*item).setExitCode(0);
    testsupport::itemState(*item).setStatus(ExecutionStatus::succeeded);
    row->flush();
    EXPECT_EQ(part(row, QStringLiteral("details"))->accessibleName(),
              QStringLiteral(" Exit Code: 0  Run time: 1h 02min 05s"));
}

TEST_F(StartupItemViewTest, TheArrowOpensAShortcutInItsAppAndRevealsEverythingElse) {
    write(QStringLiteral("Daily.shortcut"), "ID-1\n");
    write(QStringLiteral("news.url"), "https://example.com/\n");
    manager.loadStartupItems();
    const StartupItemPtr shortcut = find(QStringLiteral("Daily.shortcut"));
    const StartupItemPtr link = find(QStringLiteral("news.url"));
    ASSERT_TRUE(shortcut && link);
    ASSERT_TRUE(shortcut->shortcut());

    click(part(showRow(shortcut), QStringLiteral("reveal")));
    EXPECT_EQ(services.workspace->openedUrls(), std::vector<QUrl>{shortcut->shortcut()->openURL()});
    EXPECT_TRUE(services.workspace->revealed().empty());

    StartupItemView* linkRow = showRow(link);
    click(part(linkRow, QStringLiteral("reveal")));
    EXPECT_EQ(services.workspace->revealed(), std::vector<std::vector<QUrl>>{{link->url()}});
    // Links, shortcuts and other files have no gear.
    EXPECT_FALSE(part(linkRow, QStringLiteral("gear"))->isVisible());

    testsupport::itemState(*shortcut).setShortcut(std::nullopt);
    click(part(showRow(shortcut), QStringLiteral("reveal")));
    EXPECT_EQ(services.workspace->revealed().back(), std::vector<QUrl>{shortcut->url()});
}

TEST_F(StartupItemViewTest, TrashingAndPuttingBackThroughTheListLosesNoFile) {
    const QByteArray content = "#!/bin/sh\necho keep me\n";
    const QString path = write(QStringLiteral("precious.sh"), content, true);
    manager.loadStartupItems();
    auto* list = new ItemListView(&manager);
    m_windows.emplace_back(list);
    list->resize(640, 480);
    list->show();
    list->flush();
    const StartupItemPtr item = find(QStringLiteral("precious.sh"));
    ASSERT_TRUE(item);

    click(control(list, item, QStringLiteral("delete")));
    ASSERT_TRUE(item->isTrashed());
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(QFileInfo::exists(item->path()));
    list->flush();
    // Nothing else to list: "No startup items", and above it "Recently Deleted", from where it can come back.
    EXPECT_TRUE(list->showsEmptyText());
    const QWidget* empty = list->findChild<QWidget*>(QStringLiteral("list.empty"));
    ASSERT_EQ(list->shownSections().size(), 1u);
    EXPECT_EQ(list->shownSections()[0].first, ItemListView::Section::recentlyDeleted);
    ASSERT_TRUE(control(list, item, QStringLiteral("putBack")));
    EXPECT_TRUE(control(list, item, QStringLiteral("putBack"))->isVisible());
    EXPECT_LE(empty->geometry().bottom(),
              list->findChild<QWidget*>(QStringLiteral("row.") + item->id())->geometry().top())
        << "the text stands above the section";

    // With another item listed, the trashed one shows under "Recently Deleted", without badge or gear.
    write(QStringLiteral("other.sh"), "#!/bin/sh\n", true);
    manager.loadStartupItems();
    list->flush();
    EXPECT_FALSE(list->showsEmptyText());
    const auto sections = list->shownSections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[1].first, ItemListView::Section::recentlyDeleted);
    EXPECT_EQ(sections[1].second, std::vector<StartupItemPtr>{item});
    EXPECT_FALSE(control(list, item, QStringLiteral("badge"))->isVisible());
    EXPECT_FALSE(control(list, item, QStringLiteral("gear"))->isVisible());
    EXPECT_FALSE(control(list, item, QStringLiteral("start"))->isVisible());

    click(control(list, item, QStringLiteral("putBack")));
    EXPECT_FALSE(item->isTrashed());
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(testsupport::readFile(path), content);
    manager.loadStartupItems();
    list->flush();
    EXPECT_EQ(list->shownSections().size(), 1u);
    EXPECT_TRUE(find(QStringLiteral("precious.sh")));
}

// A Trash that cannot be used, or a put back that would replace a file, leaves the row as it is and says why.
TEST_F(StartupItemViewTest, ARefusedDeleteOrPutBackSaysWhyInAnAlert) {
    struct RefusingTrash : platform::Trash {
        forgekit::Fallible<forgekit::FilePath> moveToTrash(const forgekit::FilePath&) override {
            return forgekit::Failed{QStringLiteral("The Trash folder belongs to user 1234")};
        }
        std::optional<QString> putBack(const forgekit::FilePath&, const forgekit::FilePath&) override {
            return QString();
        }
    };
    testsupport::InstalledFakeDialogs dialogs;
    const QString path = write(QStringLiteral("keep.sh"), "#!/bin/sh\n", true);
    const StartupItemPtr item = scanFor(QStringLiteral("keep.sh"));
    ASSERT_TRUE(item);
    StartupItemView* row = showRow(item);
    {
        const auto real = platform::Trash::shared();
        platform::Trash::setShared(std::make_shared<RefusingTrash>());
        const auto restore = qScopeGuard([&] { platform::Trash::setShared(real); });
        click(part(row, QStringLiteral("delete")));
    }
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].objectName, QStringLiteral("row.alert"));
    EXPECT_EQ(dialogs->alerts[0].messageText,
              QStringLiteral("\u201Ckeep.sh\u201D could not be moved to the Trash"));
    EXPECT_EQ(dialogs->alerts[0].informativeText, QStringLiteral("The Trash folder belongs to user 1234"));
    EXPECT_FALSE(item->isTrashed());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(part(row, QStringLiteral("delete"))->isVisible());

    click(part(row, QStringLiteral("delete")));
    ASSERT_TRUE(item->isTrashed());
    EXPECT_EQ(dialogs->alerts.size(), 1u);
    // Meanwhile a new file of that name has come: putting back would replace it.
    write(QStringLiteral("keep.sh"), "#!/bin/sh\necho new\n", true);
    row->flush();
    click(part(row, QStringLiteral("putBack")));
    ASSERT_EQ(dialogs->alerts.size(), 2u);
    EXPECT_EQ(dialogs->alerts[1].messageText, QStringLiteral("\u201Ckeep.sh\u201D could not be put back"));
    EXPECT_FALSE(dialogs->alerts[1].informativeText.isEmpty());
    EXPECT_TRUE(item->isTrashed());
    EXPECT_EQ(testsupport::readFile(path), QByteArray("#!/bin/sh\necho new\n"));
}

TEST_F(StartupItemViewTest, DeleteCompletelyForgetsTheItemAndLeavesItsFileInTheTrash) {
    write(QStringLiteral("keep.sh"), "#!/bin/sh\n", true);
    write(QStringLiteral("gone.sh"), "#!/bin/sh\n", true);
    manager.loadStartupItems();
    const StartupItemPtr item = find(QStringLiteral("gone.sh"));
    item->trash();
    ASSERT_TRUE(item->isTrashed());
    const QString trashed = item->path();
    StartupItemView* row = showRow(item);
    EXPECT_FALSE(part(row, QStringLiteral("badge"))->isVisible());
    click(part(row, QStringLiteral("deleteCompletely")));
    EXPECT_TRUE(manager.recentlyDeletedStartupItems().empty());
    EXPECT_TRUE(QFileInfo::exists(trashed));
}

TEST_F(StartupItemViewTest, LabelStylesShowTitlesSymbolsOrBothAndKeepAccessibleNames) {
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("job.sh"), "#!/bin/sh\n", true)).fileName());
    StartupItemView* row = showRow(item);
    auto* start = part<LabeledButton>(row, QStringLiteral("start"));
    const struct {
        LabelStyleSetting style;
        const char* text;
        const char* symbol;
    } cases[] = {
        {LabelStyleSetting::titleOnly, "Start", ""},
        {LabelStyleSetting::titleAndIcon, "Start", "play.circle"},
        {LabelStyleSetting::iconOnly, "", "play.circle"},
    };
    for (const auto& c : cases) {
        row->setLabelStyle(c.style);
        EXPECT_EQ(start->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(start->symbol(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(start->accessibleName(), QStringLiteral("Start job.sh"));
    }
}

} // namespace

namespace {

// Rows of every kind, with and without a gear, and with badges of different widths: their badges end at one
// place, so that the badges of a list stand in one column.
TEST_F(StartupItemViewTest, BadgesStandInOneColumnWithOrWithoutAGear) {
    write(QStringLiteral("job.sh"), "#!/bin/sh\n");
    write(QStringLiteral("news.url"), "https://example.com/\n");
    write(QStringLiteral("notes.txt"), "text\n");
    write(QStringLiteral("Daily.shortcut"), "ID-1\n");
    manager.loadStartupItems();
    std::vector<int> rightEdges;
    for (const char* name : {"job.sh", "news.url", "notes.txt", "Daily.shortcut"}) {
        const StartupItemPtr item = find(QString::fromUtf8(name));
        ASSERT_TRUE(item) << name;
        StartupItemView* row = showRow(item);
        QWidget* badge = part(row, QStringLiteral("badge"));
        ASSERT_TRUE(badge && badge->isVisible()) << name;
        rightEdges.push_back(badge->mapTo(row, QPoint(badge->width(), 0)).x());
    }
    for (const int edge : rightEdges)
        EXPECT_EQ(edge, rightEdges.front());
}

} // namespace

namespace {

// Whether `widget` draws the ring of keyboard focus: opaque pixels of the ring's colour (give or take the
// blending of its edges).
bool drawsFocusRing(QWidget* widget) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor ring = forgekit::focusRingColor(widget->palette());
    const auto near = [](int a, int b) {
        return std::abs(a - b) <= 24;
    };
    int pixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            pixels += pixel.alpha() >= 0xF0 && near(pixel.red(), ring.red()) &&
                              near(pixel.green(), ring.green()) && near(pixel.blue(), ring.blue())
                          ? 1
                          : 0;
        }
    }
    return pixels >= 8;
}

// A click that takes its button away ("Start" gives way to "Restart" and "Quit" as the item runs, "Delete" to
// "Put back" as it goes to the Trash) moves the focus on to a neighbour: a button of the bar, or the reveal
// icon at the head of the row. The neighbour shows no ring, as the click was no keyboard use, even after the
// keyboard had been used before. The keyboard still brings the ring.
TEST_F(StartupItemViewTest, AClickThatTakesItsButtonAwayLeavesNoFocusRingOnTheNeighbour) {
    // The program's look, whose rings of keyboard focus these are.
    forgekit::installTheme();
    for (const char* clicked : {"start", "delete"}) {
        SCOPED_TRACE(clicked);
        const QString name = QString::fromLatin1(clicked) + QStringLiteral(".sh");
        write(name, QByteArray("#!/bin/sh\n") + testsupport::shellWaitUntilSignalled + "\n", true);
        const StartupItemPtr item = scanFor(name);
        ASSERT_TRUE(item);
        endAfterTest(item);
        StartupItemView* row = showRow(item);
        row->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(row));
        QTest::keyClick(row, Qt::Key_Tab);
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_TRUE(drawsFocusRing(QApplication::focusWidget())) << "the keyboard brings the ring";

        QWidget* button = part(row, QString::fromLatin1(clicked));
        click(button);
        ASSERT_TRUE(pumpUntil([&] { return !button->isVisible(); }));
        QWidget* neighbour = QApplication::focusWidget();
        ASSERT_TRUE(neighbour) << "the focus moved on to a neighbour";
        for (QAbstractButton* control : row->findChildren<QAbstractButton*>()) {
            if (control->isVisible()) {
                EXPECT_FALSE(drawsFocusRing(control)) << control->objectName().toStdString();
            }
        }

        QTest::keyClick(neighbour, Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(drawsFocusRing(focused)) << focused->objectName().toStdString();
    }
}

} // namespace

namespace {

// A sheet is handed the text that was read after its watch began: it reads the file again only when the
// watch saw a write since, and a sheet without such a watch reads it at once.
TEST_F(StartupItemViewTest, TheOutputSheetReadsItsFileAgainOnlyWhenWrittenSinceTheReading) {
    const QString out = testsupport::testRoot() + QStringLiteral("/capture/stdout");
    const forgekit::FilePath path(out);
    struct Case {
        const char* name;
        bool watchBefore;
        bool writeBetween;
        QString shown;
    };
    const Case cases[] = {
        {"unchanged since the reading", true, false, QStringLiteral("as read\n")},
        {"written since the reading", true, true, QStringLiteral("written since\n")},
        {"no watch from before", false, false, QStringLiteral("on disk\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file differs from the text the sheet is given: a reading of it shows.
        testsupport::writeFile(out, "on disk\n");
        OutputWatch watch = c.watchBefore ? OutputWatch(path) : OutputWatch();
        if (c.writeBetween) {
            // Every watch of the file hears of a write in the same reading: once this one has, so has
            // `watch`.
            bool heard = false;
            const auto probe = forgekit::FileWatch::watch(path, [&] { heard = true; });
            testsupport::writeFile(out, "written since\n");
            ASSERT_TRUE(pumpUntil([&] { return heard; }));
        }
        OutputSheet sheet(QStringLiteral("as read\n"), path, nullptr, std::move(watch));
        EXPECT_TRUE(sheet.followsFile());
        if (c.shown != QStringLiteral("as read\n")) {
            ASSERT_TRUE(pumpUntil([&] { return sheet.textView()->toPlainText() == c.shown; }));
        }
        // A reading would have come back by now.
        testsupport::pumpFor(300);
        EXPECT_EQ(sheet.textView()->toPlainText(), c.shown);
    }
}

// The output sheet opens at its end, where the newest output is, and shows what is written while it is up:
// keeping to the end while it is there, staying where it is once scrolled up; past the sheet's limit it
// follows no further and says so.
TEST_F(StartupItemViewTest, TheOutputSheetOpensAtTheEndAndFollowsTheFileWhileThere) {
    const StartupItemPtr item =
        scanFor(QFileInfo(write(QStringLiteral("job.sh"), "#!/bin/sh\n", true)).fileName());
    ASSERT_TRUE(item);
    const QString out = testsupport::testRoot() + QStringLiteral("/capture/stdout");
    QByteArray lines;
    for (int i = 0; i < 300; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    testsupport::writeFile(out, lines);
    testsupport::itemState(*item).setStdoutFilePath(forgekit::FilePath(out));
    testsupport::itemState(*item).setStderrFilePath(
        forgekit::FilePath(testsupport::testRoot() + QStringLiteral("/capture/stderr")));
    StartupItemView* row = showRow(item);
    ASSERT_TRUE(waitForTitle(row, QStringLiteral("output"), QStringLiteral("View output")));
    click(part(row, QStringLiteral("output")));
    ASSERT_TRUE(pumpUntil([&] { return row->sheet() && row->sheet()->isVisible(); }));
    OutputSheet* sheet = row->sheet();
    QScrollBar* bar = sheet->textView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the sheet opens at its end";
    EXPECT_TRUE(sheet->followsFile());

    const auto append = [&](const QByteArray& bytes) {
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    };
    const auto shows = [&](const QString& end) {
        return pumpUntil([&] { return sheet->textView()->toPlainText().endsWith(end); });
    };
    // A line written in two parts, the first ending in the first half of a character.
    append("more: caf\xC3");
    ASSERT_TRUE(shows(QStringLiteral("line 299\nmore: caf")));
    append("\xA9 and then some\n");
    ASSERT_TRUE(shows(QStringLiteral("line 299\nmore: café and then some\n")));
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the end, the sheet follows";

    bar->setValue(10);
    append("written while the reader looks further up\n");
    ASSERT_TRUE(shows(QStringLiteral("written while the reader looks further up\n")));
    EXPECT_EQ(bar->value(), 10) << "scrolled up, the view stays where it is";

    append(QByteArray(120000, 'x'));
    ASSERT_TRUE(pumpUntil([&] { return sheet->grownNote()->isVisible(); }));
    EXPECT_FALSE(sheet->followsFile());
    EXPECT_TRUE(sheet->textView()->toPlainText().endsWith(QStringLiteral("further up\n")));
}

} // namespace
