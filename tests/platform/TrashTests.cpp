#include "platform/Trash.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using forgekit::FilePath;

namespace {

// Runs every case from a working folder of its own: a Trash that goes wrong in Qt lands in "./files".
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedWorkingFolder = QDir::currentPath();
        ASSERT_TRUE(workingFolder().mkdir());
        ASSERT_TRUE(QDir::setCurrent(workingFolder().string()));
        ASSERT_TRUE(items().mkdir());
    }
    void TearDown() override { QDir::setCurrent(m_savedWorkingFolder); }

    static FilePath root() { return FilePath(testsupport::testRoot()); }
    static FilePath workingFolder() { return root() / "work"; }
    static FilePath items() { return root() / "items"; }
    static FilePath dataHome() { return FilePath(qEnvironmentVariable("XDG_DATA_HOME")); }
    static FilePath trashFiles() { return dataHome() / "Trash" / "files"; }
    static FilePath trashInfo(const char* name) {
        return dataHome() / "Trash" / "info" / (QString::fromUtf8(name) + QStringLiteral(".trashinfo"));
    }

    static FilePath write(const FilePath& path, const QByteArray& content) {
        testsupport::writeFile(path.string(), content);
        return path;
    }
    static QByteArray read(const FilePath& path) { return testsupport::readFile(path.string()); }
    static bool isPresent(const FilePath& path) {
        struct stat info {};
        return ::lstat(path.native().c_str(), &info) == 0;
    }
    static bool isSymlink(const FilePath& path) {
        struct stat info {};
        return ::lstat(path.native().c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    }

private:
    QString m_savedWorkingFolder;
};

TEST_F(TrashTest, MovesFilesAndLinksIntoTheTrashWithTheirEntries) {
    const FilePath script = write(items() / "a.sh", "#!/bin/sh\n");
    const FilePath target = write(items() / "browser.desktop", "[Desktop Entry]\n");
    const FilePath link = items() / "Browser";
    ASSERT_EQ(::symlink(target.native().c_str(), link.native().c_str()), 0);

    QString error;
    const auto trashedScript = platform::moveToTrash(script, &error);
    ASSERT_TRUE(trashedScript) << error.toStdString();
    EXPECT_EQ(*trashedScript, trashFiles() / "a.sh");
    EXPECT_FALSE(isPresent(script));
    EXPECT_EQ(read(*trashedScript), "#!/bin/sh\n");
    EXPECT_TRUE(isPresent(trashInfo("a.sh")));

    const auto trashedLink = platform::moveToTrash(link, &error);
    ASSERT_TRUE(trashedLink) << error.toStdString();
    EXPECT_EQ(*trashedLink, trashFiles() / "Browser");
    EXPECT_FALSE(isPresent(link));
    EXPECT_TRUE(isSymlink(*trashedLink));
    EXPECT_EQ(read(target), "[Desktop Entry]\n");
    EXPECT_TRUE(isPresent(trashInfo("Browser")));
}

TEST_F(TrashTest, NamesKeepTheirBytesAndTakenNamesAreNumbered) {
    const std::string name = "caf\xe9 \xff.sh";
    const FilePath odd = items() / FilePath::Component(name);
    const int fd = ::open(odd.native().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Qt cannot name it to remove it with the test's folder.
    const std::shared_ptr<void> removeOdd(nullptr, [&odd](void*) { ::unlink(odd.native().c_str()); });
    QString error;
    const auto trashed = platform::moveToTrash(odd, &error);
    ASSERT_TRUE(trashed) << error.toStdString();
    EXPECT_EQ(*trashed, trashFiles() / FilePath::Component(name));
    EXPECT_FALSE(isPresent(odd));
    // The entry names the original place, its bytes percent-encoded.
    QByteArray entry(512, '\0');
    const int infoFd =
        ::open((dataHome() / "Trash" / "info" / FilePath::Component(name + ".trashinfo")).native().c_str(),
               O_RDONLY | O_CLOEXEC);
    ASSERT_GE(infoFd, 0);
    entry.resize(::read(infoFd, entry.data(), static_cast<size_t>(entry.size())));
    ::close(infoFd);
    EXPECT_TRUE(entry.startsWith(
        "[Trash Info]\nPath=" + QByteArray::fromStdString(odd.native()).toPercentEncoding("/") +
        "\nDeletionDate="))
        << entry.toStdString();

    // A second file of a name the Trash holds already.
    const auto first = platform::moveToTrash(write(items() / "a.sh", "first"), &error);
    const auto second = platform::moveToTrash(write(items() / "a.sh", "second"), &error);
    ASSERT_TRUE(first && second) << error.toStdString();
    EXPECT_EQ(*second, trashFiles() / "a (2).sh");
    EXPECT_EQ(read(*first), "first");
    EXPECT_EQ(read(*second), "second");
    EXPECT_TRUE(isPresent(trashInfo("a (2).sh")));

    ASSERT_TRUE(platform::putBackFromTrash(*trashed, odd, &error)) << error.toStdString();
    EXPECT_TRUE(isPresent(odd));
    EXPECT_FALSE(isPresent(dataHome() / "Trash" / "info" / FilePath::Component(name + ".trashinfo")));
}

TEST_F(TrashTest, CreatesAMissingDataFolder) {
    const FilePath fresh = root() / "not" / "yet" / "data";
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(fresh.native()));
    const FilePath script = write(items() / "a.sh", "x");

    QString error;
    const auto trashed = platform::moveToTrash(script, &error);
    ASSERT_TRUE(trashed) << error.toStdString();
    EXPECT_EQ(*trashed, fresh / "Trash" / "files" / "a.sh");
    EXPECT_EQ(read(*trashed), "x");
    EXPECT_FALSE(isPresent(workingFolder() / "files"));
}

// Something that is not a folder where the Trash needs one: nothing moves, not even into "./files".
TEST_F(TrashTest, AnUnusableTrashFolderFailsAndLeavesTheFile) {
    for (const char* blocker : {"Trash", "Trash/files", "Trash/info"}) {
        SCOPED_TRACE(blocker);
        QDir(dataHome().string()).removeRecursively();
        ASSERT_TRUE((dataHome() / blocker).parent().mkdir());
        write(dataHome() / blocker, "in the way");
        const FilePath script = write(items() / "a.sh", "keep me");

        QString error;
        EXPECT_FALSE(platform::moveToTrash(script, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(read(script), "keep me");
        EXPECT_EQ(read(dataHome() / blocker), "in the way");
        EXPECT_FALSE(isPresent(workingFolder() / "files"));
    }
}

TEST_F(TrashTest, AMissingFileFailsToTrashAndToPutBack) {
    QString error;
    EXPECT_FALSE(platform::moveToTrash(items() / "gone.sh", &error));
    EXPECT_FALSE(error.isEmpty());

    error.clear();
    EXPECT_FALSE(platform::putBackFromTrash(trashFiles() / "gone.sh", items() / "gone.sh", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(isPresent(items() / "gone.sh"));
}

TEST_F(TrashTest, PutBackMovesTheFileAndRemovesItsEntry) {
    const auto trashed = platform::moveToTrash(write(items() / "a.sh", "script"));
    ASSERT_TRUE(trashed);
    ASSERT_TRUE((items() / "new").mkdir());
    const FilePath destination = items() / "new" / "a.sh";

    QString error;
    ASSERT_TRUE(platform::putBackFromTrash(*trashed, destination, &error)) << error.toStdString();
    EXPECT_EQ(read(destination), "script");
    EXPECT_FALSE(isPresent(*trashed));
    EXPECT_FALSE(isPresent(trashInfo("a.sh")));
}

TEST_F(TrashTest, PutBackNeverReplacesAnExistingFile) {
    const auto trashed = platform::moveToTrash(write(items() / "a.sh", "trashed"));
    ASSERT_TRUE(trashed);
    const FilePath existing = write(items() / "a.sh", "newer");

    QString error;
    EXPECT_FALSE(platform::putBackFromTrash(*trashed, existing, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(existing), "newer");
    EXPECT_EQ(read(*trashed), "trashed");
    EXPECT_TRUE(isPresent(trashInfo("a.sh")));
}

// The path taken where the file system cannot rename without replacing.
TEST_F(TrashTest, MovingByLinkKeepsBothFilesOnAClashAndMovesLinksAsLinks) {
    const FilePath from = write(items() / "from", "from");
    const FilePath taken = write(items() / "taken", "taken");
    QString error;
    EXPECT_FALSE(platform::moveNoReplaceByLink(from, taken, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(from), "from");
    EXPECT_EQ(read(taken), "taken");

    ASSERT_TRUE(platform::moveNoReplaceByLink(from, items() / "to", &error)) << error.toStdString();
    EXPECT_FALSE(isPresent(from));
    EXPECT_EQ(read(items() / "to"), "from");

    const FilePath link = items() / "link";
    ASSERT_EQ(::symlink("to", link.native().c_str()), 0);
    ASSERT_TRUE(platform::moveNoReplaceByLink(link, items() / "moved-link", &error)) << error.toStdString();
    EXPECT_FALSE(isPresent(link));
    EXPECT_TRUE(isSymlink(items() / "moved-link"));

    ASSERT_TRUE((items() / "folder").mkdir());
    EXPECT_FALSE(platform::moveNoReplaceByLink(items() / "folder", items() / "folder2", &error));
    EXPECT_TRUE(isPresent(items() / "folder"));
}

} // namespace
