/*
 * Exercises StartupItem with gtest: creation from a file on disk, type detection, identity,
 * equality, ordering, web-link recognition, running state, output paths, change signals, bundle
 * identifier and destruction across threads. Each item is built from a real file written into the
 * test item folder through writeItemFile and itemAt. Its state is then altered directly through
 * testsupport::itemState setters, which drives each case without any launcher. Some tests spawn
 * real /bin/sh children to check the state that comes from a process. The signal test counts
 * emissions across two identical assignments in a row.
 */
#include "EngineTestSupport.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/StartupItem.h"
#include "platform/fake/FakeRunningApplication.h"
#include "tests/app/engine/ItemStates.h"

#include <QByteArray>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace dawnbox;
using namespace enginetests;
using forgekit::FilePath;

namespace {

// Writes the file under the test item folder, marked executable when asked, and builds an item
// from the resulting path; the default content leaves the file empty.
StartupItemPtr itemNamed(const QString& name, const QByteArray& content = {}, bool executable = false) {
    return itemAt(writeItemFile(name, content, executable));
}

// Starts /bin/sh with the given arguments and environment entries. EXPECT_TRUE is non-fatal, so a
// failed launch is recorded but the caller still receives whatever Process::launch returned.
std::shared_ptr<forgekit::Process> launch(const QStringList& arguments,
                                          std::vector<std::string> environment = {}) {
    auto process = forgekit::Process::launch(FilePath("/bin/sh"), arguments, std::move(environment));
    EXPECT_TRUE(process);
    return process;
}

} // namespace

// The name is only the last path component, so "tools/backup.sh" gives "backup.sh". A new item
// starts as not started, with ignoreKeepAlive false, no shortcut, and no folder when none is
// given.
TEST(StartupItem, CreationReadsTheFile) {
    const auto script = itemNamed(QStringLiteral("tools/backup.sh"), "echo\n");
    EXPECT_EQ(script->name(), QStringLiteral("backup.sh"));
    EXPECT_EQ(script->type(), StartupItemType::script);
    EXPECT_EQ(script->status(), ExecutionStatus::notStarted);
    EXPECT_FALSE(script->shortcut().has_value());
    EXPECT_FALSE(script->ignoreKeepAlive().value());
    EXPECT_FALSE(script->folder().has_value());

    // The shortcut identifier comes from the file's first line, without its newline, and the
    // shortcut name is the file name without ".shortcut": "ID-1\n" and "Morning.shortcut" give
    // "ID-1" and "Morning".
    const auto shortcut = itemNamed(QStringLiteral("Morning.shortcut"), "ID-1\n");
    EXPECT_EQ(shortcut->type(), StartupItemType::shortcut);
    ASSERT_TRUE(shortcut->shortcut().has_value());
    EXPECT_EQ(shortcut->shortcut()->identifier, QStringLiteral("ID-1"));
    EXPECT_EQ(shortcut->shortcut()->name, QStringLiteral("Morning"));

    // The fixed images that the icon choice falls back to.
    EXPECT_EQ(itemNamed(QStringLiteral("notes"))->icon(),
              IconRef::named(QString::fromLatin1(itemIconNames::actionTemplate)));
    // A .url file holding an https address gets the network image, while an empty file with no
    // extension gets the action template image.
    EXPECT_EQ(itemNamed(QStringLiteral("site.url"), "https://example.com/")->icon(),
              IconRef::named(QString::fromLatin1(itemIconNames::network)));

    // The folder components passed to create are kept exactly as given, here the two levels Work
    // and Daily.
    const StartupItem::FolderComponents work{FilePath::Component(std::string("Work")),
                                             FilePath::Component(std::string("Daily"))};
    const auto nested =
        StartupItem::create(QUrl::fromLocalFile(writeItemFile(QStringLiteral("Work/Daily/x.sh"), "")), work);
    ASSERT_TRUE(nested->folder().has_value());
    EXPECT_EQ(*nested->folder(), work);
}

// Every execution status must map to a valid light and dark colour, and no two statuses may share
// the same pair.
TEST(StartupItem, StatusColorsAreDistinctAndTheGreenLeansTowardsTheLabel) {
    std::vector<StatusColor> colors;
    for (const auto status : allExecutionStatuses) {
        const StatusColor c = color(status);
        EXPECT_TRUE(c.light.isValid() && c.dark.isValid()) << caseName(status).toStdString();
        // colors holds only the statuses already visited, so any count above zero means this
        // colour repeats an earlier one.
        EXPECT_EQ(std::count(colors.begin(), colors.end(), c), 0) << caseName(status).toStdString();
        colors.push_back(c);
    }
    EXPECT_EQ(color(ExecutionStatus::running).light, QColor(255, 149, 0));
    // The mix moves in lightness only as far as asked: darker on light backgrounds, lighter on dark ones.
    const StatusColor succeeded = color(ExecutionStatus::succeeded);
    // The succeeded green is darker than the base (52,199,89) in light mode and lighter than
    // (48,209,88) in dark mode, yet it still has more green than red.
    EXPECT_LT(succeeded.light.lightness(), QColor(52, 199, 89).lightness());
    EXPECT_GT(succeeded.dark.lightness(), QColor(48, 209, 88).lightness());
    EXPECT_GT(succeeded.light.green(), succeeded.light.red());
    const QColor green(52, 199, 89);
    // Mix factors 0 and 1 must return the two endpoints exactly, with no rounding drift.
    EXPECT_EQ(mixedPerceptually(green, Qt::black, 0), green);
    EXPECT_EQ(mixedPerceptually(green, Qt::black, 1), QColor(Qt::black));
}

// id joins the full path, "-" and the type's case name, e.g. ".../tools/backup.sh-script".
// description joins the name, type label and status label with " - ".
TEST(StartupItem, IdentityIsPathAndCaseName) {
    const QString path = writeItemFile(QStringLiteral("tools/backup.sh"), "echo\n");
    const auto item = itemAt(path);
    EXPECT_EQ(item->path(), path);
    EXPECT_EQ(item->ext(), QStringLiteral("sh"));
    EXPECT_EQ(item->id(), path + QStringLiteral("-script"));
    EXPECT_EQ(item->description(), QStringLiteral("backup.sh - Script - Not started"));
    // A status change shows up in description at once, with no other assignment needed.
    testsupport::itemState(*item).setStatus(ExecutionStatus::failed);
    EXPECT_EQ(item->description(), QStringLiteral("backup.sh - Script - Failed"));

    const auto app = itemNamed(QStringLiteral("Mail.desktop"), "[Desktop Entry]\n");
    EXPECT_TRUE(app->id().endsWith(QStringLiteral("/Mail.desktop-app")));
    // An executable file without an extension gives an empty ext.
    EXPECT_EQ(itemNamed(QStringLiteral("tool"), "", true)->ext(), QString());
}

// id is fixed when the URL is assigned, so a later type change alone does not alter it.
TEST(StartupItem, TypeChangeKeepsTheIdUntilTheURLIsAssigned) {
    const QString path = writeItemFile(QStringLiteral("tool"), "echo\n", true);
    const auto item = itemAt(path);
    ASSERT_EQ(item->type(), StartupItemType::script);
    EXPECT_EQ(item->id(), path + QStringLiteral("-script"));

    // The script gains a 0 byte; a rescan copies the new type onto the known item.
    writeItemFile(QStringLiteral("tool"), QByteArray("echo\n\0", 6), true);
    testsupport::itemState(*item).setType(detectItemType(item->url()));
    ASSERT_EQ(item->type(), StartupItemType::binary);
    // The type now reads binary, but id still ends in "-script" because no URL has been assigned
    // since.
    EXPECT_EQ(item->id(), path + QStringLiteral("-script"));

    // Assigning the same URL again recomputes id from the current type.
    testsupport::itemState(*item).setUrl(item->url());
    EXPECT_EQ(item->id(), path + QStringLiteral("-binary"));
}

// Items are equal when their URLs match, even if name and type differ; a different path makes them
// unequal.
TEST(StartupItem, EqualByURLOnly) {
    const QString path = writeItemFile(QStringLiteral("a.sh"), "");
    const auto first = itemAt(path);
    const auto second = itemAt(path);
    testsupport::itemState(*second).setName(QStringLiteral("renamed"));
    testsupport::itemState(*second).setType(StartupItemType::binary);
    EXPECT_TRUE(*first == *second);
    EXPECT_FALSE(*first == *itemNamed(QStringLiteral("b.sh")));
}

// aFirst and bFirst give nameLess in each direction, so a pair with both false must count as equal
// rather than ordered.
TEST(StartupItem, OrderedByLowercasedName) {
    struct Row {
        QString a;
        QString b;
        bool aFirst;
        bool bFirst;
    };
    // The rows cover case folding (Mail against mail), canonically equivalent spellings of é, and
    // scalar-value order for a character outside the Basic Multilingual Plane.
    const Row rows[] = {
        {QStringLiteral("a.sh"), QStringLiteral("B.desktop"), true, false},
        {QStringLiteral("B.desktop"), QStringLiteral("c.txt"), true, false},
        {QStringLiteral("Zeta"), QStringLiteral("alpha"), false, true},
        {QStringLiteral("Mail.desktop"), QStringLiteral("mail.desktop"), false, false},
        // Canonically equivalent spellings of é.
        {QStringLiteral("e\u0301.sh"), QStringLiteral("\u00e9.sh"), false, false},
        // By scalar value: U+FFFD comes before U+1F600, although its UTF-16 unit is larger.
        {QStringLiteral("\uFFFD"), QString::fromUtf8("\xF0\x9F\x98\x80"), true, false},
    };
    for (const Row& row : rows) {
        // Labels any failure with the pair being compared.
        SCOPED_TRACE((row.a + u' ' + row.b).toStdString());
        EXPECT_EQ(nameLess(row.a, row.b), row.aFirst);
        EXPECT_EQ(nameLess(row.b, row.a), row.bFirst);
    }
    // operator< on items follows nameLess on their names, ordering a.sh, B.desktop, c.txt
    // regardless of case.
    const auto a = itemNamed(QStringLiteral("a.sh"));
    const auto b = itemNamed(QStringLiteral("B.desktop"));
    const auto c = itemNamed(QStringLiteral("c.txt"));
    EXPECT_TRUE(*a < *b);
    EXPECT_TRUE(*b < *c);
    EXPECT_FALSE(*c < *a);
}

TEST(StartupItem, WebLinksAreLinksWithAnHttpScheme) {
    // Only http and https addresses count, and the file's type matters too. A .txt holding an
    // address line counts, but a .sh with the same content does not, and neither does a .webloc
    // without a property list.
    const std::pair<StartupItemPtr, bool> rows[] = {
        {itemNamed(QStringLiteral("https.url"), "https://example.com/"), true},
        {itemNamed(QStringLiteral("http.txt"), "http://example.com/\n"), true},
        {itemNamed(QStringLiteral("ftp.url"), "ftp://example.com/"), false},
        {itemNamed(QStringLiteral("mail.link"), "mailto:someone@example.com"), false},
        {itemNamed(QStringLiteral("page.webloc"), "https://example.com/"), false}, // no property list: no URL
        {itemNamed(QStringLiteral("run.sh"), "https://example.com/"), false},
    };
    for (const auto& [item, expected] : rows)
        EXPECT_EQ(item->isWebLink(), expected) << item->name().toStdString();
    // rows[1] is the .txt item; the trailing newline in its content is not part of siteURL.
    EXPECT_EQ(rows[1].first->siteURL(), QUrl(QStringLiteral("http://example.com/")));
}

// A pid alone is not enough: with pid 4242, isRunning is false while the status is notStarted and
// true once it is running. Clearing the pid makes it false again.
TEST(StartupItem, IsRunningAsksWhatTheItemHolds) {
    const auto item = itemNamed(QStringLiteral("run.sh"));
    EXPECT_FALSE(item->isRunning());
    testsupport::itemState(*item).setPid(4242);
    EXPECT_FALSE(item->isRunning());
    testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    EXPECT_TRUE(item->isRunning());
    testsupport::itemState(*item).setPid(std::nullopt);
    EXPECT_FALSE(item->isRunning());

    // exec replaces the shell with sleep, so terminate reaches the sleeping process itself.
    const auto running = launch({QStringLiteral("-c"), QStringLiteral("exec sleep 30")});
    testsupport::itemState(*item).setProcess(running);
    EXPECT_TRUE(item->isRunning());
    running->terminate();
    // Waiting for the exit makes the next check see a process that has surely ended.
    running->waitUntilExit();
    EXPECT_FALSE(item->isRunning());
    // The ended child's own pid says nothing any more; a process adopted since does.
    testsupport::itemState(*item).setPid(running->pid());
    EXPECT_FALSE(item->isRunning());
    testsupport::itemState(*item).setPid(4242);
    EXPECT_TRUE(item->isRunning());

    // Once the held application reports it has terminated, isRunning turns false even though the
    // status is running and pid 4242 is still set.
    auto app = std::make_shared<platform::FakeRunningApplication>(77, QStringLiteral("org.example.App"));
    testsupport::itemState(*item).setApp(app);
    EXPECT_TRUE(item->isRunning());
    app->setTerminated();
    EXPECT_FALSE(item->isRunning());
}

// The output paths come from the __dawnbox_stdout and __dawnbox_stderr entries in the launched
// process's environment. A path naming no existing file gives no path, as the stderr case shows.
TEST(StartupItem, ProcessAssignmentRenewsTheOutputPaths) {
    const QString out = writeItemFile(QStringLiteral("out/stdout"), "");
    const QString missing = itemFolder() + QStringLiteral("/out/stderr");
    const auto item = itemNamed(QStringLiteral("run.sh"));
    int stdoutSignals = 0;
    QObject::connect(item.get(), &StartupItem::stdoutFilePathChanged, [&] { ++stdoutSignals; });

    testsupport::itemState(*item).setProcess(
        launch({QStringLiteral("-c"), QStringLiteral("exit 0")},
               {"__dawnbox_stdout=" + out.toStdString(), "__dawnbox_stderr=" + missing.toStdString()}));
    EXPECT_EQ(item->stdoutFilePath(), FilePath(out));
    EXPECT_EQ(item->stderrFilePath(), std::nullopt);
    // A single process assignment emits stdoutFilePathChanged exactly once.
    EXPECT_EQ(stdoutSignals, 1);

    // A process launched without those variables clears both paths.
    testsupport::itemState(*item).setProcess(launch({QStringLiteral("-c"), QStringLiteral("exit 0")}));
    EXPECT_EQ(item->stdoutFilePath(), std::nullopt);
    EXPECT_EQ(item->stderrFilePath(), std::nullopt);

    testsupport::itemState(*item).setStdoutFilePath(FilePath(out));
    // Assigning no process also clears a path that was set directly just before.
    testsupport::itemState(*item).setProcess(nullptr);
    EXPECT_EQ(item->stdoutFilePath(), std::nullopt);
}

// Each setter emits its own signal and changed even when the new value equals the old one, so two
// equal assignments give two of each.
TEST(StartupItem, EveryAssignmentSignalsAlsoOfAnEqualValue) {
    const auto item = itemNamed(QStringLiteral("run.sh"));
    // property only labels failures; signal is the specific notifier to count, and assign makes
    // one assignment of an equal or default value.
    struct Row {
        const char* property;
        void (StartupItem::*signal)();
        std::function<void()> assign;
        // Assigning a process also assigns both output paths.
        int changesPerAssignment = 1;
    };
    const Row rows[] = {
        {"folder", &StartupItem::folderChanged,
         [&] {
             testsupport::itemState(*item).setFolder(item->folder());
         }},
        {"stdoutFilePath", &StartupItem::stdoutFilePathChanged,
         [&] {
             testsupport::itemState(*item).setStdoutFilePath(std::nullopt);
         }},
        {"stderrFilePath", &StartupItem::stderrFilePathChanged,
         [&] {
             testsupport::itemState(*item).setStderrFilePath(std::nullopt);
         }},
        {"name", &StartupItem::nameChanged,
         [&] {
             testsupport::itemState(*item).setName(item->name());
         }},
        {"type", &StartupItem::typeChanged,
         [&] {
             testsupport::itemState(*item).setType(item->type());
         }},
        {"exitCode", &StartupItem::exitCodeChanged,
         [&] {
             testsupport::itemState(*item).setExitCode(1);
         }},
        {"startTime", &StartupItem::startTimeChanged,
         [&] {
             testsupport::itemState(*item).setStartTime(std::nullopt);
         }},
        {"endTime", &StartupItem::endTimeChanged,
         [&] {
             testsupport::itemState(*item).setEndTime(std::nullopt);
         }},
        {"isTrashed", &StartupItem::isTrashedChanged,
         [&] {
             testsupport::itemState(*item).setIsTrashed(false);
         }},
        {"shortcut", &StartupItem::shortcutChanged,
         [&] {
             testsupport::itemState(*item).setShortcut(std::nullopt);
         }},
        {"isTerminating", &StartupItem::isTerminatingChanged,
         [&] {
             testsupport::itemState(*item).setIsTerminating(false);
         }},
        {"icon", &StartupItem::iconChanged,
         [&] {
             testsupport::itemState(*item).setIcon(item->icon());
         }},
        {"pid", &StartupItem::pidChanged,
         [&] {
             testsupport::itemState(*item).setPid(std::nullopt);
         }},
        {"launching", &StartupItem::launchingChanged,
         [&] {
             testsupport::itemState(*item).setLaunching(false);
         }},
        {"ignoreKeepAlive", &StartupItem::ignoreKeepAliveChanged,
         [&] {
             // ignoreKeepAlive is set through its own accessor object rather than a plain setter.
             testsupport::itemState(*item).ignoreKeepAlive().set(false);
         }},
        {"url", &StartupItem::urlChanged,
         [&] {
             testsupport::itemState(*item).setUrl(item->url());
         }},
        {"status", &StartupItem::statusChanged,
         [&] {
             testsupport::itemState(*item).setStatus(ExecutionStatus::notStarted);
         }},
        {"process", &StartupItem::processChanged, [&] { testsupport::itemState(*item).setProcess(nullptr); },
         3},
        {"terminationTimestamps", &StartupItem::terminationTimestampsChanged,
         [&] {
             testsupport::itemState(*item).setTerminationTimestamps({});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.property);
        int own = 0;
        int changed = 0;
        // Both counters are locals captured by reference. The connections are dropped at the end
        // of each row so that counts never carry over into the next row.
        const auto ownConnection = QObject::connect(item.get(), row.signal, [&] { ++own; });
        const auto changedConnection =
            QObject::connect(item.get(), &StartupItem::changed, [&] { ++changed; });
        row.assign();
        row.assign();
        EXPECT_EQ(own, 2);
        // changed fires once per property that changes. The process row therefore expects 6 for
        // two assignments: the process plus both output paths, each time.
        EXPECT_EQ(changed, 2 * row.changesPerAssignment);
        QObject::disconnect(ownConnection);
        QObject::disconnect(changedConnection);
    }
}

// bundleIdentifier is read from the file and kept, so setting an application afterwards does not
// replace a value the file already gave.
TEST(StartupItem, BundleIdentifierIsReadOnceAndKept) {
    // Outside the installed application folders, an entry's ID is its file name without ".desktop".
    writeItemFile(QStringLiteral("apps/firefox-esr.desktop"),
                  "[Desktop Entry]\nType=Application\nExec=true\n");
    const auto other =
        std::make_shared<platform::FakeRunningApplication>(50, QStringLiteral("org.example.Other"));

    const auto entry =
        itemNamed(QStringLiteral("Mail.desktop"), "[Desktop Entry]\nType=Application\nExec=true\n");
    EXPECT_EQ(entry->bundleIdentifier(), QStringLiteral("Mail"));
    testsupport::itemState(*entry).setApp(other);
    EXPECT_EQ(entry->bundleIdentifier(), QStringLiteral("Mail"));

    const QString linkPath = itemFolder() + QStringLiteral("/Browser");
    // The relative symlink target resolves against the link's own folder. The item's type follows
    // the target, and the identifier comes from the target's file name, not from "Browser".
    ASSERT_EQ(::symlink("apps/firefox-esr.desktop", QFile::encodeName(linkPath).constData()), 0);
    const auto link = itemAt(linkPath);
    EXPECT_EQ(link->type(), StartupItemType::app);
    EXPECT_EQ(link->bundleIdentifier(), QStringLiteral("firefox-esr"));

    // A script has no bundle identifier, whether or not an application is set.
    const auto script = itemNamed(QStringLiteral("run.sh"));
    EXPECT_EQ(script->bundleIdentifier(), std::nullopt);
    testsupport::itemState(*script).setApp(other);
    EXPECT_EQ(script->bundleIdentifier(), std::nullopt);

    // An entry holding only the group header yields the adopted application's identifier instead
    // of its file name.
    const auto adopted = itemNamed(QStringLiteral("Later.desktop"), "[Desktop Entry]\n");
    testsupport::itemState(*adopted).setApp(other);
    EXPECT_EQ(adopted->bundleIdentifier(), QStringLiteral("org.example.Other"));
}

// The last shared owner is dropped on a worker thread, yet the destroyed signal must run on the
// test's own thread.
TEST(StartupItem, ReleasedFromAnotherThreadIsDestroyedOnItsOwn) {
    auto item = itemNamed(QStringLiteral("run.sh"));
    Qt::HANDLE destroyedOn = nullptr;
    QObject::connect(item.get(), &QObject::destroyed, [&] { destroyedOn = QThread::currentThreadId(); });
    // The pointer is moved into the lambda, so the worker holds the only reference and its reset
    // is the final release.
    std::thread([held = std::move(item)]() mutable { held.reset(); }).join();
    // pumpUntil processes events until destroyed has fired; the assertion fails if that never
    // happens.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return destroyedOn != nullptr; }));
    EXPECT_EQ(destroyedOn, QThread::currentThreadId());
}
