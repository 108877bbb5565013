// The whole program in the test process, made as `main` makes it, with its window showing what is true after
// things change: the window closed and opened again, an item file edited, replaced or moved to the Trash and
// back, the item folder moved away and back, files written from a shell, runs ended and started again, and
// an opener slow to say that nothing opens a link. The folder watch, the scans and the rows are the real
// ones; the desktop's services are doubles unless a test says otherwise.

#include "ProgramTest.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/ui/ColorLabel.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/ui/SidebarView.h"
#include "app/ui/ViewSupport.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/UrlOpener.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <sys/stat.h>

using namespace dawnbox;
using forgekit::FilePath;
using forgekit::LogLevel;
using uitests::Section;
using WindowFollowsChanges = uitests::ProgramTest;

namespace {

TEST_F(WindowFollowsChanges, AReopenedWindowListsWhatItsSidebarSays) {
    write(QStringLiteral("a.sh"), "#!/bin/sh\n", true);
    write(QStringLiteral("notes.txt"), "not a link\n");
    startProgram();
    ASSERT_TRUE(waitListed(Section::other, QStringLiteral("notes.txt")));

    // Only the scripts.
    QListWidget* types = app->contentView()->sidebar()->typeList();
    const auto rows = types->findItems(QStringLiteral("Script"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    rows.front()->setSelected(true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return listed(Section::other).isEmpty(); }));

    closeAndReopen();
    SidebarView* sidebar = app->contentView()->sidebar();
    EXPECT_TRUE(sidebar->selection().isEmpty());
    EXPECT_FALSE(sidebar->resetButton()->isEnabled());
    ASSERT_EQ(sidebar->typeList()->selectedItems().size(), 1);
    EXPECT_EQ(sidebar->typeList()->selectedItems()[0]->text(), QStringLiteral("All"));
    // The list agrees: nothing is filtered, a new file shows as it comes.
    EXPECT_EQ(listed(Section::other), QStringList{QStringLiteral("notes.txt")});
    write(QStringLiteral("c.sh"), "#!/bin/sh\n", true);
    app->contentView()->reloadButton()->click();
    EXPECT_TRUE(waitListed(Section::scripts, QStringLiteral("c.sh")));
    EXPECT_EQ(listed(Section::scripts), (QStringList{QStringLiteral("a.sh"), QStringLiteral("c.sh")}));
}

// A link given a new address and an application link pointed at another entry, each replaced as an editor
// or `ln -sf` replaces a file: Start opens the new address, and the rows show the new icon and name.
TEST_F(WindowFollowsChanges, AnEditedLinkOpensItsNewAddressAndItsRowFollows) {
    const QString entries = testsupport::testRoot() + QStringLiteral("/entries");
    QDir().mkpath(entries);
    const QString alpha = entries + QStringLiteral("/alpha.desktop");
    const QString beta = entries + QStringLiteral("/beta.desktop");
    testsupport::writeFile(alpha, "[Desktop Entry]\nType=Application\nName=Alpha\nExec=true\n");
    testsupport::writeFile(beta, "[Desktop Entry]\nType=Application\nName=Beta\nExec=true\n");
    services.workspace->setApplicationName(FilePath(alpha), QStringLiteral("Alpha"));
    services.workspace->setApplicationName(FilePath(beta), QStringLiteral("Beta"));
    services.workspace->setDefaultApplication(QStringLiteral("mailto"), FilePath(alpha));
    services.workspace->setDefaultApplication(QStringLiteral("sip"), FilePath(beta));
    services.workspace->setApplicationIcon(FilePath(alpha), QStringLiteral("mail-client"));
    services.workspace->setApplicationIcon(FilePath(beta), QStringLiteral("phone"));
    const QString link = write(QStringLiteral("contact.link"), "mailto:old@example.com\n");
    const QString app = folder() + QStringLiteral("/editor.desktop");
    ASSERT_TRUE(QFile::link(alpha, app));
    startProgram();
    ASSERT_TRUE(waitListed(Section::links, QStringLiteral("contact.link")));
    ASSERT_TRUE(waitListed(Section::apps, QStringLiteral("editor.desktop")));
    EXPECT_EQ(item(QStringLiteral("contact.link"))->icon().themeName, QStringLiteral("mail-client"));
    auto* appName =
        rowControl<forgekit::ColorLabel>(QStringLiteral("editor.desktop"), QStringLiteral("name"));
    ASSERT_TRUE(appName);
    EXPECT_EQ(appName->text(), QStringLiteral("Alpha"));

    replaceFile(link, "sip:new@example.com\n");
    const QString next = folder() + QStringLiteral("/.next.desktop");
    ASSERT_TRUE(QFile::link(beta, next));
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(app).constData()), 0);
    // The watch's rescan.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return item(QStringLiteral("contact.link"))->icon().themeName == QStringLiteral("phone"); },
        8000));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        auto* name =
            rowControl<forgekit::ColorLabel>(QStringLiteral("editor.desktop"), QStringLiteral("name"));
        return name && name->text() == QStringLiteral("Beta");
    }));

    click(QStringLiteral("contact.link"), QStringLiteral("start"));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return badge(QStringLiteral("contact.link")) == QStringLiteral("Succeeded"); }));
    ASSERT_FALSE(services.workspace->openedUrls().empty());
    EXPECT_EQ(services.workspace->openedUrls().back(), QUrl(QStringLiteral("sip:new@example.com")));
}

// Put back from "Recently Deleted", then Start: the script runs from the item folder.
TEST_F(WindowFollowsChanges, APutBackItemStartsFromTheItemFolder) {
    const QString path = write(QStringLiteral("job.sh"), "#!/bin/sh\nsleep 30\n", true);
    write(QStringLiteral("other.sh"), "#!/bin/sh\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("job.sh")));

    click(QStringLiteral("job.sh"), QStringLiteral("delete"));
    ASSERT_TRUE(waitListed(Section::recentlyDeleted, QStringLiteral("job.sh")));
    ASSERT_FALSE(QFileInfo::exists(path));
    click(QStringLiteral("job.sh"), QStringLiteral("putBack"));
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("job.sh")));
    ASSERT_TRUE(QFileInfo::exists(path));

    click(QStringLiteral("job.sh"), QStringLiteral("start"));
    EXPECT_TRUE(
        testsupport::pumpUntil([&] { return badge(QStringLiteral("job.sh")) == QStringLiteral("Running"); }));
    const auto job = item(QStringLiteral("job.sh"));
    EXPECT_EQ(job->path(), path);
    ASSERT_TRUE(job->process());
    EXPECT_TRUE(job->process()->isRunning());
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Failed"), LogLevel::fault).empty());
}

// The item folder moved away and back, then removed and made again: each time the window goes on following
// it.
TEST_F(WindowFollowsChanges, TheFolderIsFollowedAfterItWasMovedAwayAndBackOrReplaced) {
    write(QStringLiteral("a.sh"), "#!/bin/sh\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("a.sh")));
    click(QStringLiteral("a.sh"), QStringLiteral("start"));
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return badge(QStringLiteral("a.sh")) == QStringLiteral("Succeeded"); }));
    const QByteArray path = QFile::encodeName(folder());
    const QByteArray away = QFile::encodeName(folder() + QStringLiteral(".old"));

    // Moved away, the window told, and moved back: the items stay as they were, and what comes next is
    // seen.
    ASSERT_EQ(::rename(path.constData(), away.constData()), 0);
    testsupport::pumpFor(300);
    ASSERT_EQ(::rename(away.constData(), path.constData()), 0);
    write(QStringLiteral("b.sh"), "#!/bin/sh\n", true);
    EXPECT_TRUE(waitListed(Section::scripts, QStringLiteral("b.sh"), 8000));
    EXPECT_EQ(badge(QStringLiteral("a.sh")), QStringLiteral("Succeeded"));

    // Gone: the window lists nothing, as for a missing folder; back, it lists what the new folder holds.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return list() && list()->showsEmptyText(); }, 8000));
    QDir().mkpath(folder());
    write(QStringLiteral("c.sh"), "#!/bin/sh\n", true);
    EXPECT_TRUE(waitListed(Section::scripts, QStringLiteral("c.sh"), 8000));
    write(QStringLiteral("d.sh"), "#!/bin/sh\n", true);
    EXPECT_TRUE(waitListed(Section::scripts, QStringLiteral("d.sh"), 8000));
}

// The item folder moved away long enough for the window to show it missing, then moved back with the same
// files: each item is the one it was, its run and output with it.
TEST_F(WindowFollowsChanges, AFolderThatComesBackWithTheSameFilesKeepsTheirRuns) {
    write(QStringLiteral("a.sh"), "#!/bin/sh\necho hello\nexec sleep 30\n", true);
    write(QStringLiteral("b.sh"), "#!/bin/sh\nexit 4\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("a.sh")));
    click(QStringLiteral("a.sh"), QStringLiteral("start"));
    click(QStringLiteral("b.sh"), QStringLiteral("start"));
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return badge(QStringLiteral("a.sh")) == QStringLiteral("Running"); }));
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return badge(QStringLiteral("b.sh")) == QStringLiteral("Failed"); }));
    const auto running = item(QStringLiteral("a.sh"));
    ASSERT_TRUE(running->stdoutFilePath());
    const auto output = *running->stdoutFilePath();
    // The shell opens the script by its path after the start: the folder moves only once it has.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return testsupport::readFile(output.string()) == "hello\n"; }));

    const QByteArray path = QFile::encodeName(folder());
    const QByteArray away = QFile::encodeName(folder() + QStringLiteral(".old"));
    ASSERT_EQ(::rename(path.constData(), away.constData()), 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return list() && list()->showsEmptyText(); }, 8000));
    EXPECT_TRUE(manager().startupItems().empty());
    ASSERT_EQ(::rename(away.constData(), path.constData()), 0);

    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("a.sh"), 8000));
    EXPECT_EQ(item(QStringLiteral("a.sh")), running);
    EXPECT_EQ(badge(QStringLiteral("a.sh")), QStringLiteral("Running"));
    EXPECT_EQ(running->stdoutFilePath(), output);
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        auto* button = rowControl<LabeledButton>(QStringLiteral("a.sh"), QStringLiteral("output"));
        return button && button->isVisible() && button->title() == QStringLiteral("View output");
    }));
    EXPECT_EQ(badge(QStringLiteral("b.sh")), QStringLiteral("Failed"));
    EXPECT_EQ(item(QStringLiteral("b.sh"))->exitCode(), 4);
}

// From a shell: a file written, then made executable; it is a script, and Start runs it.
TEST_F(WindowFollowsChanges, AFileMadeExecutableFromAShellIsAScript) {
    startProgram();
    const QString path = write(QStringLiteral("new-one"), "#!/bin/sh\nsleep 30\n");
    ASSERT_TRUE(waitListed(Section::other, QStringLiteral("new-one")));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("new-one"), 8000));

    click(QStringLiteral("new-one"), QStringLiteral("start"));
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return badge(QStringLiteral("new-one")) == QStringLiteral("Running"); }));
    EXPECT_TRUE(item(QStringLiteral("new-one"))->process());
    EXPECT_TRUE(services.workspace->openedUrls().empty());
}

// A file written while the first scan makes its items, before the watch begins, is listed all the same.
TEST_F(WindowFollowsChanges, AFileWrittenDuringTheFirstScanIsListed) {
    for (int i = 0; i < 20; ++i)
        write(QStringLiteral("item-%1.sh").arg(i), "#!/bin/sh\n", true);
    QMetaObject::Connection during;
    during = QObject::connect(&manager(), &StartupManager::startupItemsChanged, [&] {
        QObject::disconnect(during);
        write(QStringLiteral("late.sh"), "#!/bin/sh\n", true);
    });
    startProgram();
    EXPECT_TRUE(waitListed(Section::scripts, QStringLiteral("late.sh"), 2000));
}

// A desktop entry link whose target is gone: Start fails, says why, and the row stays.
TEST_F(WindowFollowsChanges, ADanglingApplicationLinkFailsAndStays) {
    const auto workspace = std::make_shared<platform::LinuxWorkspace>();
    platform::Workspace::setShared(workspace);
    const QString target = testsupport::testRoot() + QStringLiteral("/gone.desktop");
    const QString link = folder() + QStringLiteral("/gone.desktop");
    ASSERT_TRUE(QFile::link(target, link));
    startProgram();
    ASSERT_TRUE(waitListed(Section::apps, QStringLiteral("gone.desktop")));

    click(QStringLiteral("gone.desktop"), QStringLiteral("start"));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return badge(QStringLiteral("gone.desktop")) == QStringLiteral("Failed"); }));
    testsupport::pumpFor(100);
    EXPECT_EQ(listed(Section::apps), QStringList{QStringLiteral("gone.desktop")});
    EXPECT_EQ(badge(QStringLiteral("gone.desktop")), QStringLiteral("Failed"));
    // The row says why, as the log does.
    EXPECT_EQ(rowControl(QStringLiteral("gone.desktop"), QStringLiteral("badge"))->toolTip(),
              QStringLiteral("No application at ") + link + QStringLiteral(": it links to ") + target +
                  QStringLiteral(", which does not exist"));
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Failed to open app ") + QUrl::fromLocalFile(link).toString() +
                                QStringLiteral(": No application at ") + link +
                                QStringLiteral(": it links to ") + target +
                                QStringLiteral(", which does not exist"),
                            LogLevel::fault)
                  .size(),
              1u);
}

// A run stopped (exit code 15) and started again: its row shows no exit code beside "Running".
TEST_F(WindowFollowsChanges, ARunShowsOnlyWhatBelongsToIt) {
    write(QStringLiteral("job.sh"), "#!/bin/sh\nexec sleep 30\n", true);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("job.sh")));
    click(QStringLiteral("job.sh"), QStringLiteral("gear"));
    const auto details = [&] {
        auto* label = rowControl<forgekit::ColorLabel>(QStringLiteral("job.sh"), QStringLiteral("details"));
        return label ? label->text() : QString();
    };

    click(QStringLiteral("job.sh"), QStringLiteral("start"));
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return badge(QStringLiteral("job.sh")) == QStringLiteral("Running"); }));
    // A run of over a second.
    testsupport::pumpFor(1100);
    click(QStringLiteral("job.sh"), QStringLiteral("quit"));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return badge(QStringLiteral("job.sh")) == QStringLiteral("Terminated"); }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return details().contains(QStringLiteral("Exit Code: 15")); }))
        << details().toStdString();

    QElapsedTimer sinceStart;
    sinceStart.start();
    click(QStringLiteral("job.sh"), QStringLiteral("start"));
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return badge(QStringLiteral("job.sh")) == QStringLiteral("Running"); }));
    testsupport::pumpFor(50);
    EXPECT_FALSE(details().contains(QStringLiteral("Exit Code"))) << details().toStdString();
    // Its run time is this run's, counted from its start, not the first run's: no longer than this run has
    // lasted, however slowly the machine went.
    const auto shown =
        QRegularExpression(QStringLiteral("Run time: (?:(\\d+) ms|([\\d.]+)s)$")).match(details());
    ASSERT_TRUE(shown.hasMatch()) << details().toStdString();
    const double shownMs =
        shown.captured(1).isEmpty() ? shown.captured(2).toDouble() * 1000 : shown.captured(1).toDouble();
    EXPECT_LE(shownMs, static_cast<double>(sinceStart.elapsed()) + 10) << details().toStdString();
}

// Nothing opens the link, and the opener takes longer to say so than it does on an idle machine: the row
// says "Launching..." until the answer, then "Failed", never "Succeeded".
TEST_F(WindowFollowsChanges, ALinkNothingOpensFailsHoweverSlowTheOpenerIs) {
    // An opener in xdg-open's place that looks about for over three seconds, in short steps, and finds
    // nothing.
    const QString opener = testsupport::testRoot() + QStringLiteral("/xdg-open");
    testsupport::writeFile(opener, "#!/bin/sh\ni=0\nwhile [ $i -lt 34 ]; do sleep 0.1; i=$((i+1)); done\n"
                                   "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    ::chmod(QFile::encodeName(opener).constData(), 0755);
    platform::Workspace::setShared(
        std::make_shared<platform::LinuxWorkspace>(platform::UrlOpener(FilePath(opener))));
    write(QStringLiteral("nowhere.link"), "zzznope:somewhere\n");
    startProgram();
    ASSERT_TRUE(waitListed(Section::links, QStringLiteral("nowhere.link")));

    QStringList badges;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const QString shown = badge(QStringLiteral("nowhere.link"));
        if (badges.isEmpty() || badges.back() != shown)
            badges << shown;
    });
    watcher.start(20);
    click(QStringLiteral("nowhere.link"), QStringLiteral("start"));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return badge(QStringLiteral("nowhere.link")) == QStringLiteral("Failed"); }, 15000))
        << badges.join(QStringLiteral(", ")).toStdString();
    watcher.stop();
    EXPECT_FALSE(badges.contains(QStringLiteral("Succeeded")))
        << badges.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(badges.contains(QStringLiteral("Launching...")))
        << badges.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Failed to open zzznope:somewhere: No application opens "
                                           "zzznope:somewhere (xdg-open found none)"),
                            LogLevel::fault)
                  .size(),
              1u);
}

} // namespace
