// What may serve as the item folder, how far a scan of it goes, and what a folder that cannot be made is.

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/FilePath.h"
#include "TestSupport.h"
#include "app/engine/ItemFolder.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

using namespace dawnbox;
using forgekit::FilePath;
using forgekit::LogLevel;
using testsupport::writeFile;

namespace {

QString itemFolder() {
    return testsupport::testRoot() + QStringLiteral("/Startup");
}

std::size_t faults(const QString& start) {
    std::size_t count = 0;
    for (const auto& entry : testsupport::logSink().entries())
        count += entry.level == LogLevel::fault && entry.text().startsWith(start);
    return count;
}

// A folder whose every file would be an item started at login is refused, by its own path or through a
// link: the top of the file system, the kernel's own file systems and the home folder itself. The scan
// finds nothing, nothing is watched, and the log says why.
TEST(ItemFolderScan, TheSystemAndTheHomeFolderAreNoItemFolder) {
    const QString home = FilePath::home().string();
    writeFile(home + QStringLiteral("/notes.txt"), "a file of the home folder");
    struct Case {
        const char* name;
        QString folder;
        QString linkTarget; // the item folder is a link to this, when given
    };
    const std::vector<Case> cases{
        {"the home folder", home, {}},
        {"a link to the home folder", itemFolder(), home},
        {"a link to the top of the file system", itemFolder(), QStringLiteral("/")},
        {"/proc", QStringLiteral("/proc"), {}},
        {"a link into /sys", itemFolder(), QStringLiteral("/sys/kernel")},
        {"/dev", QStringLiteral("/dev"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::logSink().clear();
        QFile::remove(itemFolder());
        if (!c.linkTarget.isEmpty()) {
            ASSERT_TRUE(QFile::link(c.linkTarget, itemFolder()));
        }
        keys::dawnboxPath().write(QUrl::fromLocalFile(c.folder));

        StartupManager manager;
        manager.createItemFolder();
        manager.loadStartupItems();
        manager.watchItemFolder();
        EXPECT_TRUE(manager.startupItems().empty());
        EXPECT_EQ(faults(QStringLiteral("Not scanning Dawnbox: ") + c.folder), 1u);
        EXPECT_EQ(faults(QStringLiteral("Failed to watch Dawnbox: ") + c.folder), 1u);
    }

    // A folder inside the home folder serves as ever.
    QFile::remove(itemFolder());
    writeFile(itemFolder() + QStringLiteral("/a.sh"));
    EXPECT_FALSE(itemFolderRefusal(FilePath(itemFolder())));
    EXPECT_FALSE(itemFolderRefusal(FilePath(home + QStringLiteral("/Startup"))));
}

// However deep or large a folder is, one scan takes a bounded part of it and says what it left out.
TEST(ItemFolderScan, AScanIsBoundedInDepthAndEntries) {
    const QString root = itemFolder();
    for (const char* file : {"a.sh", "1/b.sh", "1/2/c.sh", "1/2/3/d.sh"})
        writeFile(root + QLatin1Char('/') + QString::fromLatin1(file));
    const auto names = [](const std::vector<FoundEntry>& found) {
        QStringList list;
        for (const auto& entry : found)
            list << QDir(itemFolder()).relativeFilePath(entry.path.string());
        return list;
    };

    EXPECT_EQ(names(scanItemFolder(FilePath(root), {2, 100})),
              (QStringList{QStringLiteral("1/2/c.sh"), QStringLiteral("1/b.sh"), QStringLiteral("a.sh")}));
    const auto deep = testsupport::logSink().matching(
        QStringLiteral("Dawnbox scan leaves out the folders more than 2 levels deep, the first of them ") +
            root + QStringLiteral("/1/2/3"),
        LogLevel::error);
    EXPECT_EQ(deep.size(), 1u);

    // Folders count as entries: "1", "1/2", "1/2/3" and the file "1/2/3/d.sh" are the first four.
    EXPECT_EQ(names(scanItemFolder(FilePath(root), {32, 5})),
              (QStringList{QStringLiteral("1/2/3/d.sh"), QStringLiteral("1/2/c.sh")}));
    EXPECT_EQ(faults(QStringLiteral("Dawnbox scan stopped after 5 entries: ") +
                     QUrl::fromLocalFile(root).toString() + QStringLiteral(" holds more than")),
              1u);
    EXPECT_EQ(names(scanItemFolder(FilePath(root))).size(), 4);
}

// An item folder that is a link to nothing says so, instead of that something exists at its path.
TEST(ItemFolderScan, ADanglingLinkAsTheItemFolderIsReportedAsOne) {
    const QString missing = testsupport::testRoot() + QStringLiteral("/unmounted/Startup");
    ASSERT_TRUE(QFile::link(missing, itemFolder()));
    keys::dawnboxPath().write(QUrl::fromLocalFile(itemFolder()));

    StartupManager manager;
    manager.createItemFolder();
    EXPECT_EQ(faults(QStringLiteral("Failed to create Dawnbox: ") + itemFolder() +
                     QStringLiteral(" is a link to ") + missing + QStringLiteral(", which does not exist")),
              1u);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

} // namespace
