/*
 * Tests that trashing a startup item moves its file into a Trash and that putting it back restores
 * it, checking the file on disk, the item's path, URL, id and state, the manager's lists and the
 * log sink. The fixture stores a folder under the test root as the item folder, and addItem writes
 * a file there and appends its item to the manager's list. Each test then calls trash() and
 * putBack() on the item. Failures are detected by matching "Failed" or fault-level entries in the
 * shared log sink rather than by return values.
 */
#include "Forgekit/Util/AppLogger.h"
#include "RunStateFixtures.h"
#include "SeparateVolume.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "tests/app/engine/ItemStates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace dawnbox;
using forgekit::FilePath;
using forgekit::LogLevel;

namespace {

class TrashPutBack : public enginetests::ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // The base fixture runs first; the folder is then created and stored, so scans and
        // put-backs in every test resolve against it unless a test stores another one.
        useItemFolder(folderA());
    }

    static QString folderA() { return testsupport::testRoot() + QStringLiteral("/Startup"); }
    static QString trashFiles() {
        // The home Trash under XDG_DATA_HOME; items on the same file system as it are expected to
        // land in its files folder.
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    }
    static void useItemFolder(const QString& folder) {
        QDir().mkpath(folder);
        // Stored as a file URL; calling this again mid-test changes where a later putBack puts an
        // item.
        keys::dawnboxPath().write(QUrl::fromLocalFile(folder));
    }

    // Writes the item file `relative` in `folder` and adds its item to the manager's list.
    StartupItemPtr addItem(const QString& relative, const QByteArray& content = "echo hi\n",
                           const QString& folder = folderA()) {
        const QString path = folder + QLatin1Char('/') + relative;
        testsupport::writeFile(path, content);
        std::optional<StartupItem::FolderComponents> components;
        // For "Work/Daily/nested.sh" this is "Work/Daily", giving the components {"Work",
        // "Daily"}; for "run.sh" it is "." and the components stay empty.
        const QString sub = QFileInfo(relative).path();
        if (sub != QLatin1String(".")) {
            components.emplace();
            for (const auto& part : sub.split(QLatin1Char('/')))
                components->push_back(FilePath::Component(part.toStdString()));
        }
        auto item = StartupItem::create(itemURL(FilePath(path)), components);
        // The list is copied, appended and set back, so earlier items keep their order and the new
        // one comes last.
        auto items = manager.startupItems();
        items.push_back(item);
        manager.setStartupItems(std::move(items));
        return item;
    }

    // Provides the sleeping child process that the running-script test attaches to an item.
    enginetests::Children children;
};

// Compares shared pointers, so this checks for that very item object, not an equal one.
bool contains(const StartupManager::ItemList& items, const StartupItemPtr& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

TEST_F(TrashPutBack, ANameThatIsNoTextGoesToTheTrashAndBackWithItsBytes) {
    // The bytes 0xE9 and 0xFF make the name invalid as UTF-8, so it cannot pass through a QString
    // unchanged.
    const std::string name = "caf\xe9-\xff.sh";
    // The folder is encoded to local bytes and the raw name is appended as a component, so the
    // path never goes through QString.
    const FilePath path = FilePath(QFile::encodeName(folderA()).toStdString()) / FilePath::Component(name);
    // O_EXCL makes creation fail if the file already exists, so the test starts from a file it
    // made itself.
    const int fd = ::open(path.native().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Qt cannot name it to remove it with the test's folder.
    const std::shared_ptr<void> removeFile(nullptr, [&path](void*) { ::unlink(path.native().c_str()); });
    // The item is found by scanning, since addItem takes a QString name and could not carry these
    // bytes.
    manager.loadStartupItems();
    ASSERT_EQ(manager.startupItems().size(), 1u);
    const auto item = manager.startupItems().front();

    item->trash();
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Failed")).empty());
    ASSERT_TRUE(item->isTrashed());
    const auto trashed = itemPath(item->url());
    ASSERT_TRUE(trashed);
    // Compares raw bytes, proving the trashed name kept the non-text bytes.
    EXPECT_EQ(trashed->lastComponent()->native(), name);
    EXPECT_TRUE(trashed->exists());
    EXPECT_FALSE(path.exists());

    item->putBack();
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Failed")).empty());
    EXPECT_FALSE(item->isTrashed());
    EXPECT_TRUE(path.exists());
    EXPECT_FALSE(trashed->exists());
}

// A name of 255 bytes, the most a file system takes, is shortened in the Trash (its entry's name adds
// ".trashinfo" to it) and comes back whole.
TEST_F(TrashPutBack, AnItemWithTheLongestNameGoesToTheTrashAndBack) {
    // 252 characters plus ".sh" give 255 ASCII bytes, the longest name the test expects a file
    // system to take.
    const QString name = QString(252, QLatin1Char('n')) + QStringLiteral(".sh");
    const auto item = addItem(name);
    const QString originalPath = item->path();

    item->trash();
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Failed")).empty());
    ASSERT_TRUE(item->isTrashed());
    EXPECT_FALSE(QFile::exists(originalPath));
    // 242 characters plus ".sh" make 245 bytes, and the entry's ".trashinfo" adds 10 to reach 255,
    // the limit.
    EXPECT_EQ(item->path(),
              trashFiles() + QLatin1Char('/') + QString(242, QLatin1Char('n')) + QStringLiteral(".sh"));
    // The item keeps reporting its full original name while its file carries the shortened one.
    EXPECT_EQ(item->name(), name);

    item->putBack();
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Failed")).empty());
    EXPECT_FALSE(item->isTrashed());
    EXPECT_EQ(item->path(), originalPath);
    EXPECT_EQ(testsupport::readFile(originalPath), QByteArray("echo hi\n"));
    // Hidden and system entries are counted too, so no leftover file in the Trash goes unnoticed.
    EXPECT_TRUE(
        QDir(trashFiles()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

TEST_F(TrashPutBack, TrashedRunningScriptKeepsRunningAndComesBack) {
    const auto item = addItem(QStringLiteral("run.sh"));
    const auto other = addItem(QStringLiteral("other.sh"));
    const auto process = children.sleeper();
    ASSERT_TRUE(process);
    // The process and running status are set directly on the item's state instead of launching the
    // script.
    testsupport::itemState(*item).setProcess(process);
    testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    const QString originalPath = item->path();

    item->trash();

    EXPECT_TRUE(process->isRunning());
    EXPECT_TRUE(item->isRunning());
    EXPECT_TRUE(item->isTrashed());
    EXPECT_FALSE(QFile::exists(originalPath));
    EXPECT_EQ(item->path(), trashFiles() + QStringLiteral("/run.sh"));
    EXPECT_TRUE(QFile::exists(item->path()));
    // The id follows the path into the Trash.
    EXPECT_EQ(item->id(), item->path() + QStringLiteral("-script"));
    // Only the trashed item leaves the startup and script lists and moves to the recently deleted
    // list; the other stays.
    EXPECT_EQ(manager.startupItems(), StartupManager::ItemList{other});
    EXPECT_EQ(manager.scriptItems(), StartupManager::ItemList{other});
    EXPECT_EQ(manager.recentlyDeletedStartupItems(), StartupManager::ItemList{item});

    item->putBack();

    EXPECT_TRUE(QFile::exists(originalPath));
    EXPECT_EQ(testsupport::readFile(originalPath), QByteArray("echo hi\n"));
    EXPECT_FALSE(item->isTrashed());
    EXPECT_TRUE(manager.recentlyDeletedStartupItems().empty());
    EXPECT_TRUE(contains(manager.startupItems(), item));
    EXPECT_TRUE(contains(manager.scriptItems(), item));
    // The item is its file again at once, and the scan that follows keeps it with its run.
    EXPECT_EQ(item->path(), originalPath);
    EXPECT_EQ(item->id(), originalPath + QStringLiteral("-script"));
    // A fresh scan must match the restored file to the same item object, keeping its process.
    manager.loadStartupItems();
    EXPECT_TRUE(contains(manager.startupItems(), item));
    EXPECT_TRUE(item->isRunning());
    EXPECT_TRUE(process->isRunning());
    EXPECT_TRUE(testsupport::logSink().matching(QString(), LogLevel::fault).empty());
}

// nested was created under Work/Daily, yet it comes back at the top of the folder; moved comes
// back to a folder stored only after it was trashed.
TEST_F(TrashPutBack, PutBackGoesToTheTopOfTheFolderSetNow) {
    const auto nested = addItem(QStringLiteral("Work/Daily/nested.sh"));
    const auto moved = addItem(QStringLiteral("moved.sh"));
    nested->trash();
    moved->trash();
    ASSERT_TRUE(nested->isTrashed());
    ASSERT_TRUE(moved->isTrashed());

    nested->putBack();
    EXPECT_TRUE(QFile::exists(folderA() + QStringLiteral("/nested.sh")));
    EXPECT_FALSE(QFile::exists(folderA() + QStringLiteral("/Work/Daily/nested.sh")));

    const QString folderB = testsupport::testRoot() + QStringLiteral("/Elsewhere");
    useItemFolder(folderB);
    moved->putBack();
    EXPECT_TRUE(QFile::exists(folderB + QStringLiteral("/moved.sh")));
    EXPECT_FALSE(QFile::exists(folderA() + QStringLiteral("/moved.sh")));
    EXPECT_TRUE(manager.recentlyDeletedStartupItems().empty());
    // The order follows the put-backs, nested first, then moved.
    EXPECT_EQ(manager.startupItems(), (StartupManager::ItemList{nested, moved}));
}

TEST_F(TrashPutBack, PutBackOntoAnExistingNameFailsAndKeepsBoth) {
    const auto item = addItem(QStringLiteral("clash.sh"), "trashed\n");
    item->trash();
    ASSERT_TRUE(item->isTrashed());
    const QString trashedPath = item->path();
    // A newer file now takes the name the trashed item would return to.
    testsupport::writeFile(folderA() + QStringLiteral("/clash.sh"), "newer\n");

    item->putBack();

    // The fault names the item by its fully encoded URL; exactly one is expected.
    const auto faults =
        testsupport::logSink().matching(QStringLiteral("Failed to put back ") +
                                            item->url().toString(QUrl::FullyEncoded) + QStringLiteral(": "),
                                        LogLevel::fault);
    EXPECT_EQ(faults.size(), 1u);
    // Neither file is overwritten or moved, and the item stays listed as recently deleted.
    EXPECT_EQ(testsupport::readFile(folderA() + QStringLiteral("/clash.sh")), QByteArray("newer\n"));
    EXPECT_EQ(testsupport::readFile(trashedPath), QByteArray("trashed\n"));
    EXPECT_TRUE(item->isTrashed());
    EXPECT_EQ(manager.recentlyDeletedStartupItems(), StartupManager::ItemList{item});
    EXPECT_TRUE(manager.startupItems().empty());
}

TEST_F(TrashPutBack, PutBackOfAnUntrashedItemDoesNothing) {
    const auto item = addItem(QStringLiteral("stay.sh"));
    int listChanges = 0;
    QObject context;
    // The lambdas count on a local; connecting through context, which is destroyed first, ends the
    // connections before that local goes away.
    QObject::connect(&manager, &StartupManager::startupItemsChanged, &context, [&] { ++listChanges; });
    QObject::connect(&manager, &StartupManager::recentlyDeletedStartupItemsChanged, &context,
                     [&] { ++listChanges; });

    item->putBack();

    EXPECT_EQ(listChanges, 0);
    EXPECT_EQ(manager.startupItems(), StartupManager::ItemList{item});
    EXPECT_TRUE(QFile::exists(item->path()));
    // Not even non-fault entries are written for an item that is not trashed.
    EXPECT_TRUE(testsupport::logSink().entries().empty());
}

TEST_F(TrashPutBack, TrashThatCannotBeMadeLeavesTheItemWhereItWas) {
    const auto item = addItem(QStringLiteral("keep.sh"));
    // A plain file where the Trash folder belongs.
    testsupport::writeFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash"), "not a folder");
    const QUrl url = item->url();

    item->trash();

    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Failed to trash ") + url.toString(QUrl::FullyEncoded) +
                                QStringLiteral(": "),
                            LogLevel::fault)
                  .size(),
              1u);
    EXPECT_FALSE(item->isTrashed());
    // The URL is left unchanged, so the item still points at its original file.
    EXPECT_EQ(item->url(), url);
    EXPECT_TRUE(QFile::exists(item->path()));
    EXPECT_EQ(manager.startupItems(), StartupManager::ItemList{item});
    EXPECT_TRUE(manager.recentlyDeletedStartupItems().empty());
}

// An item folder on another file system than the home Trash: the file goes into that file system's Trash,
// the item is listed under "Recently Deleted" and comes back from there.
TEST_F(TrashPutBack, AnItemOnAnotherFileSystemIsListedAndPutBack) {
    const QString volume = testsupport::testRoot() + QStringLiteral("/volume");
    // Kept alive for the whole test, since the item folder and its Trash lie on this volume.
    const testsupport::SeparateVolume separate(volume);
    const QString folder = volume + QStringLiteral("/Startup");
    useItemFolder(folder);
    const auto item = addItem(QStringLiteral("a.sh"), "echo hi\n", folder);
    const QString original = item->path();

    item->trash();
    EXPECT_TRUE(testsupport::logSink().matching(QString(), LogLevel::fault).empty());
    EXPECT_TRUE(item->isTrashed());
    // The per-user Trash at the top of that volume, named ".Trash-" followed by the user id.
    EXPECT_EQ(item->path(), volume + QStringLiteral("/.Trash-%1/files/a.sh").arg(::getuid()));
    EXPECT_TRUE(QFile::exists(item->path()));
    EXPECT_TRUE(manager.startupItems().empty());
    EXPECT_EQ(manager.recentlyDeletedStartupItems(), StartupManager::ItemList{item});

    item->putBack();
    EXPECT_TRUE(testsupport::logSink().matching(QString(), LogLevel::fault).empty());
    EXPECT_FALSE(item->isTrashed());
    EXPECT_EQ(testsupport::readFile(original), "echo hi\n");
    EXPECT_TRUE(manager.recentlyDeletedStartupItems().empty());
    EXPECT_TRUE(contains(manager.startupItems(), item));
}

// Where that file system holds no usable Trash, the file stays and so does its row.
TEST_F(TrashPutBack, AnItemWhoseFileSystemHasNoTrashStaysWhereItWas) {
    const QString volume = testsupport::testRoot() + QStringLiteral("/volume");
    const testsupport::SeparateVolume separate(volume);
    // A plain file takes the per-user Trash's name, so that volume holds no usable Trash.
    testsupport::writeFile(volume + QStringLiteral("/.Trash-%1").arg(::getuid()), "not a folder");
    const QString folder = volume + QStringLiteral("/Startup");
    useItemFolder(folder);
    const auto item = addItem(QStringLiteral("keep.sh"), "echo hi\n", folder);
    const QUrl url = item->url();

    item->trash();
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Failed to trash ") + url.toString(QUrl::FullyEncoded) +
                                QStringLiteral(": No Trash can be used"),
                            LogLevel::fault)
                  .size(),
              1u);
    EXPECT_FALSE(item->isTrashed());
    EXPECT_EQ(item->url(), url);
    // The item does not fall back to the home Trash; its file stays with its content.
    EXPECT_EQ(testsupport::readFile(item->path()), "echo hi\n");
    EXPECT_EQ(manager.startupItems(), StartupManager::ItemList{item});
    EXPECT_TRUE(manager.recentlyDeletedStartupItems().empty());
}

} // namespace
