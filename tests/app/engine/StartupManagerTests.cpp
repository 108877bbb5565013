#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/FilePath.h"
#include "TestSupport.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "tests/app/engine/ItemStates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace dawnbox;
using forgekit::FilePath;
using forgekit::LogLevel;
using testsupport::writeFile;

namespace {

QString itemFolder() {
    return testsupport::testRoot() + QStringLiteral("/Startup");
}

// Lets a folder watch deliver everything about the changes made so far, however its latency gathers them.
void deliverAll(testsupport::FakeTime& time) {
    for (int i = 0; i < 5; ++i) {
        testsupport::pumpFor(50);
        time.advanceMs(3100);
    }
}

void makeLink(const QString& target, const QString& link) {
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

// Paths of `items` relative to the item folder.
QStringList relativePaths(const StartupManager::ItemList& items) {
    QStringList paths;
    for (const auto& item : items)
        paths << QDir(itemFolder()).relativeFilePath(item->path());
    return paths;
}

QStringList folderTexts(const std::vector<StartupManager::FolderComponents>& folders) {
    QStringList texts;
    for (const auto& folder : folders) {
        QStringList parts;
        for (const auto& component : folder)
            parts << component.string();
        texts << parts.join(QLatin1Char('/'));
    }
    return texts;
}

bool logged(LogLevel level, const QString& prefix) {
    for (const auto& entry : testsupport::logSink().entries()) {
        if (entry.level == level && entry.text().startsWith(prefix))
            return true;
    }
    return false;
}

class StartupManagerTests : public ::testing::Test {
protected:
    void SetUp() override {
        QLoggingCategory::setFilterRules(QStringLiteral("com.quietforge.Dawnbox.*.debug=true"));
        keys::dawnboxPath().write(QUrl::fromLocalFile(itemFolder()));
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }
};

TEST_F(StartupManagerTests, CreateItemFolderOnlyWhenNothingIsThere) {
    StartupManager manager;
    manager.createItemFolder();
    EXPECT_TRUE(QFileInfo(itemFolder()).isDir());
    EXPECT_TRUE(logged(LogLevel::info,
                       QStringLiteral("Created Dawnbox at ") + QUrl::fromLocalFile(itemFolder()).toString()));

    testsupport::logSink().clear();
    manager.createItemFolder();
    EXPECT_TRUE(testsupport::logSink().entries().empty());

    // A file at the path counts as existing and is left alone.
    QDir(itemFolder()).removeRecursively();
    writeFile(itemFolder(), "keep");
    manager.createItemFolder();
    EXPECT_TRUE(QFileInfo(itemFolder()).isFile());
    EXPECT_TRUE(testsupport::logSink().entries().empty());

    // A file where a parent folder is needed makes the creation fail.
    keys::dawnboxPath().write(QUrl::fromLocalFile(itemFolder() + QStringLiteral("/inner")));
    manager.createItemFolder();
    EXPECT_TRUE(logged(LogLevel::fault, QStringLiteral("Failed to create Dawnbox: ")));
    EXPECT_FALSE(logged(LogLevel::info, QStringLiteral("Created Dawnbox at ")));
}

TEST_F(StartupManagerTests, MissingFolderGivesEmptyLists) {
    StartupManager manager;
    manager.loadStartupItems();
    EXPECT_TRUE(manager.startupItems().empty());
    EXPECT_TRUE(manager.folders().empty());
    EXPECT_TRUE(manager.scriptItems().empty());
    EXPECT_TRUE(manager.allLaunched());
    EXPECT_TRUE(logged(LogLevel::error, QStringLiteral("Failed to enumerate Dawnbox at ")));
}

// An item folder that others may write to (everyone, or a group the user shares) is named in the log once,
// however often it is scanned, with the mend, and the manager tells its window; the sticky bit (each keeps
// their own entries) or a mend ends it.
TEST_F(StartupManagerTests, AnItemFolderThatOthersMayWriteToIsToldOnce) {
    // The user's group is another user's primary group as well.
    forgekit::AccountDatabase accounts;
    accounts.users = {{::geteuid(), ::getegid(), "me"},
                      {::geteuid() == 4242 ? 4243u : 4242u, ::getegid(), "other"}};
    accounts.groups = {{::getegid(), "team", {}}};
    const testsupport::ScopedAccounts sharedGroup(accounts);
    QDir().mkpath(itemFolder());
    const QByteArray folder = QFile::encodeName(itemFolder());
    StartupManager manager;
    int changes = 0;
    QObject::connect(&manager, &StartupManager::itemFolderProblemChanged, [&] { ++changes; });
    const QString problem = itemFolder() + QStringLiteral(" may be written to by others (chmod go-w ") +
                            itemFolder() + QLatin1Char(')');
    const QString message =
        QStringLiteral("None of the items in ") + itemFolder() + QStringLiteral(" is started: ") + problem;
    const auto told = [&] {
        return testsupport::logSink().matching(message, LogLevel::error).size();
    };

    const struct {
        mode_t mode;
        bool problem;
        std::size_t toldSoFar;
    } steps[] = {{0755, false, 0},  {0777, true, 1},  {0777, true, 1}, {0775, true, 1},
                 {01777, false, 1}, {0700, false, 1}, {0777, true, 2}};
    int expectedChanges = 0;
    bool hadProblem = false;
    for (const auto& step : steps) {
        SCOPED_TRACE(QString::number(step.mode, 8).toStdString());
        ASSERT_EQ(::chmod(folder.constData(), step.mode), 0);
        manager.loadStartupItems();
        EXPECT_EQ(manager.itemFolderProblem(), step.problem ? std::optional(problem) : std::nullopt);
        EXPECT_EQ(told(), step.toldSoFar);
        expectedChanges += step.problem != hadProblem ? 1 : 0;
        hadProblem = step.problem;
        EXPECT_EQ(changes, expectedChanges);
    }
}

TEST_F(StartupManagerTests, ScanWalksInNameOrderAndSkipsHiddenEntriesAndFolders) {
    const QString root = itemFolder();
    const QString outside = testsupport::testRoot() + QStringLiteral("/outside");
    writeFile(outside + QStringLiteral("/inside.sh"));
    writeFile(outside + QStringLiteral("/Mail.desktop"),
              "[Desktop Entry]\nType=Application\nName=Mail\nExec=true\n");

    writeFile(root + QStringLiteral("/A.txt"), "hello world");
    writeFile(root + QStringLiteral("/b.sh"));
    writeFile(root + QStringLiteral("/Work/Daily/x.sh"));
    writeFile(root + QStringLiteral("/Work/w.txt"), "hello world");
    writeFile(root + QStringLiteral("/work/B.sh"));
    writeFile(root + QStringLiteral("/.hidden.sh"));
    writeFile(root + QStringLiteral("/.secret/z.sh"));
    writeFile(root + QStringLiteral("/Work/.cache/deep/q.sh"));
    makeLink(outside, root + QStringLiteral("/link-to-folder"));
    makeLink(outside + QStringLiteral("/Mail.desktop"), root + QStringLiteral("/mail"));

    StartupManager manager;
    manager.loadStartupItems();

    EXPECT_EQ(
        relativePaths(manager.startupItems()),
        QStringList({QStringLiteral("A.txt"), QStringLiteral("Work/Daily/x.sh"), QStringLiteral("Work/w.txt"),
                     QStringLiteral("b.sh"), QStringLiteral("link-to-folder"), QStringLiteral("mail"),
                     QStringLiteral("work/B.sh")}));
    // "Work" and "work" differ only in case: both stay, in list order, before the deeper folder.
    EXPECT_EQ(folderTexts(manager.folders()),
              QStringList({QStringLiteral("Work"), QStringLiteral("work"), QStringLiteral("Work/Daily")}));
    EXPECT_FALSE(manager.startupItems()[0]->folder().has_value());
    EXPECT_EQ(folderTexts({*manager.startupItems()[1]->folder()}),
              QStringList({QStringLiteral("Work/Daily")}));

    // Equal lower-cased names keep their list order ("b.sh" is found before "B.sh").
    EXPECT_EQ(relativePaths(manager.scriptItems()),
              QStringList(
                  {QStringLiteral("b.sh"), QStringLiteral("work/B.sh"), QStringLiteral("Work/Daily/x.sh")}));
    EXPECT_EQ(relativePaths(manager.appItems()), QStringList({QStringLiteral("mail")}));
    EXPECT_EQ(relativePaths(manager.otherItems()).size() + relativePaths(manager.linkItems()).size() +
                  relativePaths(manager.binaryItems()).size() + relativePaths(manager.shortcutItems()).size(),
              3);
    EXPECT_FALSE(manager.allLaunched());
    EXPECT_TRUE(logged(LogLevel::debug, QStringLiteral("Adding item at ") + root + QStringLiteral("/mail")));
    EXPECT_FALSE(logged(LogLevel::error, QStringLiteral("Failed to enumerate Dawnbox at ")));
}

TEST_F(StartupManagerTests, RescanKeepsKnownItemsAndDropsGoneOnes) {
    const QString root = itemFolder();
    writeFile(root + QStringLiteral("/keep.sh"));
    writeFile(root + QStringLiteral("/note.txt"), "hello world");
    writeFile(root + QStringLiteral("/old.sh"));

    StartupManager manager;
    manager.loadStartupItems();
    ASSERT_EQ(manager.startupItems().size(), 3u);
    const StartupItemPtr keep = manager.startupItems()[0];
    const StartupItemPtr note = manager.startupItems()[1];
    const StartupItemPtr old = manager.startupItems()[2];
    testsupport::itemState(*keep).setStatus(ExecutionStatus::failed);
    testsupport::itemState(*keep).setExitCode(3);
    testsupport::itemState(*old).setStatus(ExecutionStatus::running);
    const auto firstLookups = manager.fetchProcessInfoWorkItems();
    EXPECT_EQ(firstLookups.size(), 3u);

    int nameChanges = 0;
    QObject::connect(keep.get(), &StartupItem::nameChanged, [&] { ++nameChanges; });
    writeFile(root + QStringLiteral("/note.txt"), "https://example.com/\n");
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Moved")));
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/old.sh"), root + QStringLiteral("/Moved/old.sh")));

    manager.loadStartupItems();

    EXPECT_EQ(
        relativePaths(manager.startupItems()),
        QStringList({QStringLiteral("Moved/old.sh"), QStringLiteral("keep.sh"), QStringLiteral("note.txt")}));
    EXPECT_EQ(manager.startupItems()[1], keep);
    EXPECT_EQ(keep->status(), ExecutionStatus::failed);
    EXPECT_EQ(keep->exitCode(), 3);
    // Refreshed, the name is the file's; the row is told of no change where there is none.
    EXPECT_EQ(keep->name(), QStringLiteral("keep.sh"));
    EXPECT_EQ(nameChanges, 0);
    // A known item takes the type found now.
    EXPECT_EQ(manager.startupItems()[2], note);
    EXPECT_EQ(note->type(), StartupItemType::link);
    EXPECT_EQ(relativePaths(manager.linkItems()), QStringList({QStringLiteral("note.txt")}));
    // A moved entry is a new item; the old object drops out with its run state untouched.
    EXPECT_NE(manager.startupItems()[0], old);
    EXPECT_EQ(manager.startupItems()[0]->status(), ExecutionStatus::notStarted);
    EXPECT_EQ(old->status(), ExecutionStatus::running);
    EXPECT_EQ(folderTexts(manager.folders()), QStringList({QStringLiteral("Moved")}));

    for (const auto& lookup : firstLookups)
        EXPECT_TRUE(lookup->isCancelled());
    EXPECT_EQ(manager.fetchProcessInfoWorkItems().size(), 3u);
    // A lookup reads the machine's whole process table: under the sanitizers, beside a busy suite, that takes
    // longer than the usual wait.
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] {
            for (const auto& lookup : manager.fetchProcessInfoWorkItems()) {
                if (!lookup->hasFinished())
                    return false;
            }
            return true;
        },
        30000));
}

// A folder large enough to be read by several threads at once: each entry gets the type, URL and name that it
// would get on its own, in list order, and a rescan gives every known entry its own object with what it
// says now.
TEST_F(StartupManagerTests, ALargeFolderIsReadOnSeveralThreadsAsEachEntryWouldBeOnItsOwn) {
    const QString root = itemFolder();
    struct Kind {
        const char* extension;
        QByteArray content;
        bool executable;
        StartupItemType type;
    };
    const std::vector<Kind> kinds = {
        {".sh", "#!/bin/sh\nexit 0\n", true, StartupItemType::script},
        {"",
         QByteArray("\x7f"
                    "ELF\0\1",
                    6),
         true, StartupItemType::binary},
        {".url", "https://example.com/\n", false, StartupItemType::link},
        {".txt", "hello world", false, StartupItemType::other},
        {".desktop", "[Desktop Entry]\nType=Application\nName=Mail\nExec=true\n", false,
         StartupItemType::app},
    };
    constexpr int count = 300;
    const auto path = [&](int index) {
        return root + QStringLiteral("/entry-%1").arg(index, 3, 10, QLatin1Char('0')) +
               QLatin1String(kinds[index % kinds.size()].extension);
    };
    for (int index = 0; index < count; ++index) {
        const Kind& kind = kinds[index % kinds.size()];
        writeFile(path(index), kind.content);
        if (kind.executable) {
            ASSERT_EQ(::chmod(QFile::encodeName(path(index)).constData(), 0755), 0);
        }
    }

    StartupManager manager;
    manager.loadStartupItems();
    const auto items = manager.startupItems();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        const StartupItemPtr& item = items[index];
        EXPECT_EQ(item->path(), path(index));
        EXPECT_EQ(item->url(), QUrl::fromLocalFile(path(index)));
        EXPECT_EQ(item->name(), QFileInfo(path(index)).fileName());
        EXPECT_EQ(item->type(), kinds[index % kinds.size()].type) << path(index).toStdString();
    }

    // Every third script becomes a program.
    for (int index = 0; index < count; index += 3 * static_cast<int>(kinds.size()))
        writeFile(path(index), kinds[1].content);
    manager.loadStartupItems();
    ASSERT_EQ(manager.startupItems().size(), static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        EXPECT_EQ(manager.startupItems()[index], items[index]);
        const bool program = index % (3 * static_cast<int>(kinds.size())) == 0;
        EXPECT_EQ(items[index]->type(), program ? StartupItemType::binary : kinds[index % kinds.size()].type)
            << path(index).toStdString();
    }
}

TEST_F(StartupManagerTests, ASettledEntryThatChangesIsReadAgain) {
    const QString root = itemFolder();
    writeFile(root + QStringLiteral("/tool"));
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/tool")).constData(), 0755), 0);
    writeFile(root + QStringLiteral("/other"));
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/other")).constData(), 0755), 0);
    // Entries are kept by their stamp only once their last change lies more than a second back.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(root + QStringLiteral("/other")).constData(), &info), 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isSettled(entryStamp(info)); }, 5000));

    StartupManager manager;
    manager.loadStartupItems();
    ASSERT_EQ(manager.startupItems().size(), 2u);
    EXPECT_EQ(manager.startupItems()[0]->type(), StartupItemType::script);
    EXPECT_EQ(manager.startupItems()[1]->type(), StartupItemType::script);
    ASSERT_TRUE(manager.startupItems()[0]->stamp());

    // New content and a lost executable bit.
    writeFile(root + QStringLiteral("/tool"), QByteArray("\x7f"
                                                         "ELF\0",
                                                         5));
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/other")).constData(), 0644), 0);
    manager.loadStartupItems();
    EXPECT_EQ(manager.startupItems()[0]->type(), StartupItemType::other);
    EXPECT_EQ(manager.startupItems()[1]->type(), StartupItemType::binary);
}

TEST_F(StartupManagerTests, FilterAndAllLaunchedFollowTheListInUse) {
    const QString root = itemFolder();
    writeFile(root + QStringLiteral("/a.sh"));
    writeFile(root + QStringLiteral("/Sub/b.sh"));

    StartupManager manager;
    manager.loadStartupItems();
    ASSERT_EQ(manager.startupItems().size(), 2u);
    EXPECT_FALSE(manager.allLaunched());

    int listChanges = 0;
    int launchedChanges = 0;
    QObject::connect(&manager, &StartupManager::itemsOfTypeChanged, [&](StartupItemType type) {
        if (type == StartupItemType::script)
            ++listChanges;
    });
    QObject::connect(&manager, &StartupManager::allLaunchedChanged, [&] { ++launchedChanges; });

    manager.setFilteredStartupItems(StartupManager::ItemList{});
    EXPECT_TRUE(manager.scriptItems().empty());
    EXPECT_TRUE(manager.allLaunched());
    EXPECT_EQ(folderTexts(manager.folders()), QStringList({QStringLiteral("Sub")}));

    const StartupItemPtr b = manager.startupItems()[0]; // "Sub" comes before "a.sh"
    testsupport::itemState(*b).setStatus(ExecutionStatus::running);
    manager.setFilteredStartupItems(StartupManager::ItemList{b});
    EXPECT_EQ(relativePaths(manager.scriptItems()), QStringList({QStringLiteral("Sub/b.sh")}));
    EXPECT_TRUE(manager.allLaunched());

    manager.setFilteredStartupItems(std::nullopt);
    EXPECT_EQ(relativePaths(manager.scriptItems()),
              QStringList({QStringLiteral("a.sh"), QStringLiteral("Sub/b.sh")}));
    EXPECT_FALSE(manager.allLaunched());
    // Every rebuild notifies, also when a value stays the same.
    EXPECT_EQ(listChanges, 3);
    EXPECT_EQ(launchedChanges, 3);
    manager.setAllLaunched(false);
    EXPECT_EQ(launchedChanges, 4);
}

TEST_F(StartupManagerTests, WatchRescansOnEntryChangesOnly) {
    testsupport::FakeTime time;
    QDir().mkpath(itemFolder());
    StartupManager manager;
    manager.loadStartupItems();
    manager.watchItemFolder();
    EXPECT_FALSE(logged(LogLevel::fault, QStringLiteral("Failed to watch Dawnbox: ")));

    writeFile(itemFolder() + QStringLiteral("/new-one"), "#!/bin/sh\necho hi\n");
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        time.advanceMs(3100);
        return manager.startupItems().size() == 1;
    }));
    EXPECT_TRUE(logged(LogLevel::debug, QStringLiteral("Event: ")));

    // Let everything about the new file be delivered, and the file settle.
    testsupport::pumpFor(100);
    time.advanceMs(3100);
    testsupport::pumpFor(100);
    const QByteArray path = QFile::encodeName(itemFolder() + QStringLiteral("/new-one"));
    struct stat info {};
    ASSERT_EQ(::lstat(path.constData(), &info), 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isSettled(entryStamp(info)); }, 5000));
    manager.loadStartupItems();
    ASSERT_TRUE(manager.startupItems().front()->stamp());
    ASSERT_EQ(manager.startupItems().front()->type(), StartupItemType::other);
    int rescans = 0;
    QObject::connect(&manager, &StartupManager::startupItemsChanged, [&] { ++rescans; });

    // New times alone change nothing the scan reads.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), nullptr, 0), 0);
    deliverAll(time);
    EXPECT_EQ(rescans, 0);

    // A new mode does: the file can be run now.
    ASSERT_EQ(::chmod(path.constData(), 0700), 0);
    deliverAll(time);
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(manager.startupItems().front()->type(), StartupItemType::script);
}

TEST_F(StartupManagerTests, ABurstOfChangesRescansAtMostTwice) {
    testsupport::FakeTime time;
    for (int i = 0; i < 20; ++i)
        writeFile(itemFolder() + QStringLiteral("/old-%1.txt").arg(i));
    StartupManager manager;
    manager.loadStartupItems();
    manager.watchItemFolder();
    int rescans = 0;
    QObject::connect(&manager, &StartupManager::startupItemsChanged, [&] { ++rescans; });

    for (int i = 0; i < 100; ++i)
        writeFile(itemFolder() + QStringLiteral("/new-%1.txt").arg(i));
    // The burst's first change comes at once; the rest is gathered until the latency has passed.
    testsupport::pumpFor(200);
    time.advanceMs(3000);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return manager.startupItems().size() == 120; }));
    testsupport::pumpFor(100);
    time.advanceMs(3000);
    EXPECT_LE(rescans, 2);
}

// A file saved by writing it under a temporary name and renaming it comes in one rescan, which lists the
// saved name alone: the first change after a quiet time waits a moment for the rename.
TEST_F(StartupManagerTests, AFileSavedByARenameIsListedByOneRescan) {
    testsupport::FakeTime time;
    writeFile(itemFolder() + QStringLiteral("/old.sh"));
    StartupManager manager;
    manager.loadStartupItems();
    manager.watchItemFolder();
    int rescans = 0;
    QObject::connect(&manager, &StartupManager::startupItemsChanged, [&] { ++rescans; });

    writeFile(itemFolder() + QStringLiteral("/saved.part"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return time.scheduler().pendingCount() > 0; }));
    ASSERT_TRUE(QFile::rename(itemFolder() + QStringLiteral("/saved.part"),
                              itemFolder() + QStringLiteral("/saved.sh")));
    testsupport::pumpFor(50);
    time.advanceMs(100);
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(relativePaths(manager.startupItems()),
              QStringList({QStringLiteral("old.sh"), QStringLiteral("saved.sh")}));
    deliverAll(time);
    EXPECT_EQ(rescans, 1);
}

// A scan covers the changes its folder's watch was told of before it began, whether still queued or
// gathered for a later delivery: the watch rescans only for changes made after it.
TEST_F(StartupManagerTests, AScanCoversTheChangesTheWatchWasToldOfBeforeIt) {
    testsupport::FakeTime time;
    QDir().mkpath(itemFolder());
    StartupManager manager;
    manager.loadStartupItems();
    manager.watchItemFolder();
    int rescans = 0;
    QObject::connect(&manager, &StartupManager::startupItemsChanged, [&] { ++rescans; });

    // Written and scanned at once, as an add flow does.
    writeFile(itemFolder() + QStringLiteral("/added.sh"));
    manager.loadStartupItems();
    ASSERT_EQ(manager.startupItems().size(), 1u);
    deliverAll(time);
    EXPECT_EQ(rescans, 1);

    // A change the watch holds back for its latency, then a scan.
    writeFile(itemFolder() + QStringLiteral("/first.sh"));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        time.advanceMs(50);
        return rescans == 2;
    }));
    writeFile(itemFolder() + QStringLiteral("/gathered.sh"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return time.scheduler().pendingCount() > 0; }));
    manager.loadStartupItems();
    EXPECT_EQ(manager.startupItems().size(), 3u);
    deliverAll(time);
    EXPECT_EQ(rescans, 3);

    // What comes after a scan is rescanned as ever.
    writeFile(itemFolder() + QStringLiteral("/later.sh"));
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        time.advanceMs(3100);
        return manager.startupItems().size() == 4;
    }));
    EXPECT_EQ(rescans, 4);
}

// The folder is watched before its first scan: a change made while that scan runs, after it has read the
// folder, reaches the watch and is found by one rescan.
TEST_F(StartupManagerTests, AChangeDuringTheFirstScanIsFoundOnce) {
    testsupport::FakeTime time;
    writeFile(itemFolder() + QStringLiteral("/first.sh"));
    StartupManager manager;
    int rescans = 0;
    QObject::connect(&manager, &StartupManager::startupItemsChanged, [&] {
        if (++rescans == 1)
            writeFile(itemFolder() + QStringLiteral("/second.sh"));
    });
    manager.watchItemFolder();
    manager.loadStartupItems();
    ASSERT_EQ(manager.startupItems().size(), 1u);
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        time.advanceMs(100);
        return manager.startupItems().size() == 2;
    }));
    ASSERT_TRUE(forgekit::waitForBackgroundWork(10));
    deliverAll(time);
    EXPECT_EQ(rescans, 2);
}

TEST_F(StartupManagerTests, WatchOfAMissingFolderIsLogged) {
    StartupManager manager;
    manager.watchItemFolder();
    EXPECT_TRUE(logged(LogLevel::fault, QStringLiteral("Failed to watch Dawnbox: ")));
}

} // namespace
