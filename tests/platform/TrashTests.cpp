#include "platform/linux/FreedesktopTrash.h"

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Util/ErrorText.h"

#include "SeparateVolume.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using forgekit::FilePath;

namespace {

// The platform Trash's answers with the reason kept in `error`, as the checks below read it.
std::optional<FilePath> moveWith(platform::Trash& trash, const FilePath& path, QString& error) {
    auto moved = trash.moveToTrash(path);
    if (!moved) {
        error = moved.failure();
        return std::nullopt;
    }
    return *moved;
}

bool putBackWith(platform::Trash& trash, const FilePath& trashed, const FilePath& destination,
                 QString& error) {
    const auto refusal = trash.putBack(trashed, destination);
    if (refusal)
        error = *refusal;
    return !refusal;
}

// The same for the freedesktop Trash's own functions.
std::optional<platform::TrashedFile> trashWith(const FilePath& path, QString& error) {
    auto moved = platform::moveToTrash(path);
    if (!moved) {
        error = moved.failure();
        return std::nullopt;
    }
    return *moved;
}

bool putBackWith(const platform::TrashedFile& trashed, const FilePath& destination, QString& error) {
    const auto refusal = platform::putBackFromTrash(trashed, destination);
    if (refusal)
        error = *refusal;
    return !refusal;
}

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

    static QByteArray entryOf(const FilePath& trash, const char* name) {
        return read(trash / "info" / (QString::fromUtf8(name) + QStringLiteral(".trashinfo")));
    }
    static mode_t modeOf(const FilePath& path) {
        struct stat info {};
        ::lstat(path.native().c_str(), &info);
        return info.st_mode;
    }
    static std::string uid() { return std::to_string(::getuid()); }

private:
    QString m_savedWorkingFolder;
};

TEST_F(TrashTest, MovesFilesAndLinksIntoTheTrashWithTheirEntries) {
    const FilePath script = write(items() / "a.sh", "#!/bin/sh\n");
    const FilePath target = write(items() / "browser.desktop", "[Desktop Entry]\n");
    const FilePath link = items() / "Browser";
    ASSERT_EQ(::symlink(target.native().c_str(), link.native().c_str()), 0);

    QString error;
    const auto trashedScript = trashWith(script, error);
    ASSERT_TRUE(trashedScript) << error.toStdString();
    EXPECT_EQ(trashedScript->path, trashFiles() / "a.sh");
    EXPECT_FALSE(isPresent(script));
    EXPECT_EQ(read(trashedScript->path), "#!/bin/sh\n");
    EXPECT_TRUE(isPresent(trashInfo("a.sh")));

    const auto trashedLink = trashWith(link, error);
    ASSERT_TRUE(trashedLink) << error.toStdString();
    EXPECT_EQ(trashedLink->path, trashFiles() / "Browser");
    EXPECT_FALSE(isPresent(link));
    EXPECT_TRUE(isSymlink(trashedLink->path));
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
    const auto trashed = trashWith(odd, error);
    ASSERT_TRUE(trashed) << error.toStdString();
    EXPECT_EQ(trashed->path, trashFiles() / FilePath::Component(name));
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
    const auto first = trashWith(write(items() / "a.sh", "first"), error);
    const auto second = trashWith(write(items() / "a.sh", "second"), error);
    ASSERT_TRUE(first && second) << error.toStdString();
    EXPECT_EQ(second->path, trashFiles() / "a (2).sh");
    EXPECT_EQ(read(first->path), "first");
    EXPECT_EQ(read(second->path), "second");
    EXPECT_TRUE(isPresent(trashInfo("a (2).sh")));

    ASSERT_TRUE(putBackWith(*trashed, odd, error)) << error.toStdString();
    EXPECT_TRUE(isPresent(odd));
    EXPECT_FALSE(isPresent(dataHome() / "Trash" / "info" / FilePath::Component(name + ".trashinfo")));
}

// Names of up to 255 bytes can be trashed though the entry's name adds ".trashinfo" to the file's: a name
// too long for that is shortened in the Trash, at the end of its stem (never inside a character, never
// its extension unless that would take half the room), and stays unique there; the entry keeps the
// original path, and the file comes back under its own name.
TEST_F(TrashTest, NamesTooLongForTheTrashAreShortenedThereAndComeBackWhole) {
    const std::string e = "\xc3\xa9"; // é, two bytes
    auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    struct Case {
        const char* what;
        std::string name;
        std::string inTrash;
        std::string secondInTrash; // a second file of the same name
    };
    const std::vector<Case> cases{
        {"245 bytes, as long as fits", std::string(242, 'a') + ".sh", std::string(242, 'a') + ".sh",
         std::string(238, 'a') + " (2).sh"},
        {"255 bytes", std::string(252, 'b') + ".sh", std::string(242, 'b') + ".sh",
         std::string(238, 'b') + " (2).sh"},
        {"255 bytes of two-byte characters", "x" + repeat(e, 125) + ".py", "x" + repeat(e, 120) + ".py",
         "x" + repeat(e, 118) + " (2).py"},
        {"an extension too long to keep", "n." + std::string(253, 'c'), "n." + std::string(243, 'c'),
         "n." + std::string(239, 'c') + " (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), 255u);
        QDir(dataHome().string()).removeRecursively();
        const FilePath original = items() / FilePath::Component(c.name);
        write(original, "first");
        QString error;
        const auto first = trashWith(original, error);
        ASSERT_TRUE(first) << error.toStdString();
        write(original, "second");
        const auto second = trashWith(original, error);
        ASSERT_TRUE(second) << error.toStdString();

        EXPECT_EQ(first->path, trashFiles() / FilePath::Component(c.inTrash));
        EXPECT_EQ(second->path, trashFiles() / FilePath::Component(c.secondInTrash));
        EXPECT_EQ(read(first->path), "first");
        EXPECT_EQ(read(second->path), "second");
        for (const std::string& inTrash : {c.inTrash, c.secondInTrash})
            EXPECT_TRUE(read(dataHome() / "Trash" / "info" / FilePath::Component(inTrash + ".trashinfo"))
                            .startsWith("[Trash Info]\nPath=" +
                                        QByteArray::fromStdString(original.native()).toPercentEncoding("/") +
                                        "\n"));

        ASSERT_TRUE(putBackWith(*second, original, error)) << error.toStdString();
        EXPECT_EQ(read(original), "second");
        EXPECT_FALSE(isPresent(second->path));
        EXPECT_FALSE(
            isPresent(dataHome() / "Trash" / "info" / FilePath::Component(c.secondInTrash + ".trashinfo")));
        ASSERT_TRUE(QFile::remove(original.string()));
        ASSERT_TRUE(putBackWith(*first, original, error)) << error.toStdString();
        EXPECT_EQ(read(original), "first");
        ASSERT_TRUE(QFile::remove(original.string()));
    }
}

TEST_F(TrashTest, CreatesAMissingDataFolder) {
    const FilePath fresh = root() / "not" / "yet" / "data";
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(fresh.native()));
    const FilePath script = write(items() / "a.sh", "x");

    QString error;
    const auto trashed = trashWith(script, error);
    ASSERT_TRUE(trashed) << error.toStdString();
    EXPECT_EQ(trashed->path, fresh / "Trash" / "files" / "a.sh");
    EXPECT_EQ(read(trashed->path), "x");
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
        EXPECT_FALSE(trashWith(script, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(read(script), "keep me");
        EXPECT_EQ(read(dataHome() / blocker), "in the way");
        EXPECT_FALSE(isPresent(workingFolder() / "files"));
    }
}

TEST_F(TrashTest, AMissingFileFailsToTrashAndToPutBack) {
    QString error;
    EXPECT_FALSE(trashWith(items() / "gone.sh", error));
    EXPECT_FALSE(error.isEmpty());

    error.clear();
    EXPECT_FALSE(putBackWith({trashFiles() / "gone.sh"}, items() / "gone.sh", error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(isPresent(items() / "gone.sh"));
}

TEST_F(TrashTest, PutBackMovesTheFileAndRemovesItsEntry) {
    const auto trashed = platform::moveToTrash(write(items() / "a.sh", "script"));
    ASSERT_TRUE(trashed);
    ASSERT_TRUE((items() / "new").mkdir());
    const FilePath destination = items() / "new" / "a.sh";

    QString error;
    ASSERT_TRUE(putBackWith(*trashed, destination, error)) << error.toStdString();
    EXPECT_EQ(read(destination), "script");
    EXPECT_FALSE(isPresent(trashed->path));
    EXPECT_FALSE(isPresent(trashInfo("a.sh")));
}

TEST_F(TrashTest, PutBackNeverReplacesAnExistingFile) {
    const auto trashed = platform::moveToTrash(write(items() / "a.sh", "trashed"));
    ASSERT_TRUE(trashed);
    const FilePath existing = write(items() / "a.sh", "newer");

    QString error;
    EXPECT_FALSE(putBackWith(*trashed, existing, error));
    // Said as what the user can do about it, not as the system call's error.
    EXPECT_EQ(error, QStringLiteral("An item named \u201Ca.sh\u201D is already in ") + items().string() +
                         QStringLiteral(": rename that one, then put this one back"));
    EXPECT_EQ(read(existing), "newer");
    EXPECT_EQ(read(trashed->path), "trashed");
    EXPECT_TRUE(isPresent(trashInfo("a.sh")));
}

// Every answer a rename without replacing can give: a file system that cannot rename that way (EINVAL,
// ENOSYS) takes the fallback, a taken name the next number; any other failure, of the rename or of the
// fallback, names its cause, leaves the file where it was and leaves no Trash folder that the move made. Put
// back never replaces.
TEST_F(TrashTest, TrashAndPutBackTakeEveryAnswerOfARenameWithoutReplacing) {
    // The test's folder stands for the file system, so that a Trash at its top lies in the test's folder.
    const testsupport::SeparateVolume volume(root().string());
    struct Case {
        int answer;
        int times;
        int reserveAnswer;
        const char* trashedAs; // none: the move fails
    };
    const std::vector<Case> cases{
        {0, -1, 0, "a.sh"},         {EINVAL, -1, 0, "a.sh"},    {ENOSYS, -1, 0, "a.sh"},
        {EINVAL, -1, EIO, nullptr}, {EEXIST, 1, 0, "a (2).sh"}, {EXDEV, -1, 0, nullptr},
        {EIO, -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(std::strerror(c.answer)) + ", reserving: " + std::strerror(c.reserveAnswer));
        QDir(dataHome().string()).removeRecursively();
        const FilePath original = write(items() / "a.sh", "mine");
        platform::FreedesktopTrash trash;
        const testsupport::ScopedRenameNoReplaceFailure answer(c.answer, c.times, c.reserveAnswer);

        QString error;
        const auto trashed = moveWith(trash, original, error);
        if (!c.trashedAs) {
            EXPECT_FALSE(trashed);
            EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot trash ") + original.string()) &&
                        error.endsWith(forgekit::strerrorText(c.reserveAnswer ? c.reserveAnswer : c.answer)))
                << error.toStdString();
            EXPECT_EQ(read(original), "mine");
            EXPECT_FALSE(isPresent(dataHome() / "Trash"));
            EXPECT_FALSE(isPresent(root() / FilePath::Component(".Trash-" + uid())));
            continue;
        }
        ASSERT_TRUE(trashed) << error.toStdString();
        EXPECT_EQ(*trashed, trashFiles() / c.trashedAs);
        EXPECT_EQ(read(*trashed), "mine");
        EXPECT_FALSE(isPresent(original));
        EXPECT_TRUE(isPresent(trashInfo(c.trashedAs)));

        write(original, "newer");
        EXPECT_FALSE(putBackWith(trash, *trashed, original, error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("An item named \u201Ca.sh\u201D is already in ")))
            << error.toStdString();
        EXPECT_EQ(read(original), "newer");
        ASSERT_TRUE(QFile::remove(original.string()));
        ASSERT_TRUE(putBackWith(trash, *trashed, original, error)) << error.toStdString();
        EXPECT_EQ(read(original), "mine");
        EXPECT_FALSE(isPresent(*trashed));
        EXPECT_FALSE(isPresent(trashInfo(c.trashedAs)));
    }
}

// A file on another file system than the home Trash goes into that file system's Trash, as the Trash
// specification has it: into the administrator's shared ".Trash" only when it is a real folder of root's
// with the sticky bit, else into a Trash of the user's own at the top of the volume. Never across file
// systems.
TEST_F(TrashTest, AFileOnAnotherFileSystemGoesToThatFileSystemsTrashAndComesBack) {
    struct Case {
        const char* name;
        std::function<void(const FilePath& top)> prepare;
        std::string trash; // below the volume's top
    };
    const auto sharedTrash = [](mode_t mode) {
        return [mode](const FilePath& top) {
            ASSERT_TRUE((top / ".Trash").mkdir(false, 0700));
            ASSERT_EQ(::chmod((top / ".Trash").native().c_str(), mode), 0);
        };
    };
    const std::vector<Case> cases{
        {"nothing there", [](const FilePath&) {}, ".Trash-" + uid()},
        // Made by the test's user: root's only when the tests run as root.
        {"a shared Trash with the sticky bit", sharedTrash(01777),
         ::geteuid() == 0 ? ".Trash/" + uid() : ".Trash-" + uid()},
        {"a shared Trash without the sticky bit", sharedTrash(0777), ".Trash-" + uid()},
        {"a link to a shared Trash",
         [](const FilePath& top) {
             ASSERT_TRUE((top / "elsewhere").mkdir(false, 0700));
             ASSERT_EQ(::chmod((top / "elsewhere").native().c_str(), 01777), 0);
             ASSERT_EQ(::symlink("elsewhere", (top / ".Trash").native().c_str()), 0);
         },
         ".Trash-" + uid()},
        {"a link planted in the shared Trash",
         [&](const FilePath& top) {
             sharedTrash(01777)(top);
             ASSERT_TRUE((top / "planted").mkdir(false, 0700));
             ASSERT_EQ(
                 ::symlink("../planted", (top / ".Trash" / FilePath::Component(uid())).native().c_str()), 0);
         },
         ".Trash-" + uid()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePath top = root() / FilePath::Component("volume-" + std::to_string(++n));
        const testsupport::SeparateVolume volume(top.string());
        c.prepare(top);
        const FilePath original = write(top / "Startup" / "sub" / "a.sh", "on the volume");
        const FilePath trash = top / FilePath(c.trash);

        QString error;
        const auto trashed = trashWith(original, error);
        ASSERT_TRUE(trashed) << error.toStdString();
        EXPECT_EQ(trashed->path, trash / "files" / "a.sh");
        EXPECT_EQ(read(trashed->path), "on the volume");
        EXPECT_FALSE(isPresent(original));
        // The entry names the place relative to the volume's top, wherever it is mounted next.
        EXPECT_TRUE(entryOf(trash, "a.sh").startsWith("[Trash Info]\nPath=Startup/sub/a.sh\nDeletionDate="))
            << entryOf(trash, "a.sh").toStdString();
        for (const char* folder : {"", "files", "info"})
            EXPECT_EQ(modeOf(trash / folder) & 0777, 0700u) << folder;
        EXPECT_FALSE(isPresent(trashFiles() / "a.sh"));
        EXPECT_FALSE(isPresent(top / "planted" / "files"));
        EXPECT_FALSE(isPresent(top / "elsewhere" / FilePath::Component(uid())));

        ASSERT_TRUE(putBackWith(*trashed, original, error)) << error.toStdString();
        EXPECT_EQ(read(original), "on the volume");
        EXPECT_FALSE(isPresent(trash / "info" / "a.sh.trashinfo"));
    }
}

TEST_F(TrashTest, WithoutAUsableTrashOnItsFileSystemAFileStaysWhereItIs) {
    struct Case {
        const char* name;
        std::function<void(const FilePath& trash)> block; // the user's own Trash at the volume's top
    };
    const std::vector<Case> cases{
        {"a file in its place",
         [](const FilePath& trash) {
             write(trash, "in the way");
         }},
        {"a link to a folder in its place",
         [](const FilePath& trash) {
             ASSERT_TRUE((trash.parent() / "folder").mkdir(false, 0700));
             ASSERT_EQ(::symlink("folder", trash.native().c_str()), 0);
         }},
        {"a link as its files folder",
         [](const FilePath& trash) {
             ASSERT_TRUE(trash.mkdir(false, 0700));
             ASSERT_TRUE((trash.parent() / "folder").mkdir(false, 0700));
             ASSERT_EQ(::symlink("../folder", (trash / "files").native().c_str()), 0);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePath top = root() / FilePath::Component("volume-" + std::to_string(++n));
        const testsupport::SeparateVolume volume(top.string());
        c.block(top / FilePath::Component(".Trash-" + uid()));
        const FilePath original = write(top / "Startup" / "a.sh", "keep me");

        QString error;
        EXPECT_FALSE(trashWith(original, error));
        EXPECT_TRUE(error.contains(QStringLiteral("No Trash can be used for ") + original.string()))
            << error.toStdString();
        EXPECT_EQ(read(original), "keep me");
        EXPECT_FALSE(isPresent(top / "folder" / "a.sh"));
        EXPECT_FALSE(isPresent(top / "folder" / "files"));
        EXPECT_FALSE(isPresent(trashFiles() / "a.sh"));
    }
}

// Whoever may rename what a folder holds can swap the user's Trash for a Trash of their own, and with it
// what a put back brings into the item folder: the owner of a shared ".Trash" can, sticky bit or not, and
// so can anyone who may write to the user's folders there.
TEST_F(TrashTest, AVolumeTrashThatAnotherUserCouldChangeIsNotUsed) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const auto giveAway = [&other](const FilePath& path) {
        ASSERT_EQ(::chown(path.native().c_str(), other.uid, other.gid), 0) << std::strerror(errno);
    };
    // The shared Trash of root's, sticky, with the user's folder in it.
    const auto usersFolder = [](const FilePath& top) {
        const FilePath mine = top / ".Trash" / FilePath::Component(uid());
        EXPECT_TRUE((top / ".Trash").mkdir(false, 0700));
        EXPECT_EQ(::chmod((top / ".Trash").native().c_str(), 01777), 0);
        EXPECT_TRUE(mine.mkdir(false, 0700));
        return mine;
    };
    struct Case {
        const char* name;
        std::function<void(const FilePath& top)> prepare;
    };
    const std::vector<Case> cases{
        {"a shared Trash of another user's",
         [&](const FilePath& top) {
             usersFolder(top);
             giveAway(top / ".Trash");
         }},
        {"the user's folder in the shared Trash open to all",
         [&](const FilePath& top) {
             ASSERT_EQ(::chmod(usersFolder(top).native().c_str(), 0777), 0);
         }},
        {"another user's files folder in the user's folder",
         [&](const FilePath& top) {
             const FilePath files = usersFolder(top) / "files";
             ASSERT_TRUE(files.mkdir(false, 0700));
             giveAway(files);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePath top = root() / FilePath::Component("volume-" + std::to_string(++n));
        const testsupport::SeparateVolume volume(top.string());
        c.prepare(top);
        const FilePath original = write(top / "Startup" / "a.sh", "mine");

        QString error;
        const auto trashed = trashWith(original, error);
        ASSERT_TRUE(trashed) << error.toStdString();
        EXPECT_EQ(trashed->path, top / FilePath::Component(".Trash-" + uid()) / "files" / "a.sh");
        EXPECT_FALSE(isPresent(top / ".Trash" / FilePath::Component(uid()) / "files" / "a.sh"));
    }
}

// A put back brings back the file that went to the Trash and nothing else: what stands at its place there
// now, put there by whoever could, stays where it is.
TEST_F(TrashTest, PutBackMovesOnlyTheFileThatWasTrashed) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    struct Case {
        const char* name;
        std::function<void(const FilePath& trashed)> swap;
    };
    const std::vector<Case> cases{
        {"another user's file",
         [&](const FilePath& trashed) {
             ASSERT_EQ(::rename(trashed.native().c_str(), (root() / "kept").native().c_str()), 0);
             write(trashed, "theirs");
             ASSERT_EQ(::chmod(trashed.native().c_str(), 0755), 0);
             ASSERT_EQ(::chown(trashed.native().c_str(), other.uid, other.gid), 0);
         }},
        {"another file of the user's",
         [&](const FilePath& trashed) {
             ASSERT_EQ(::rename(trashed.native().c_str(), (root() / "kept").native().c_str()), 0);
             write(trashed, "theirs");
         }},
        {"the trashed file in a folder another user controls",
         [&](const FilePath& trashed) {
             const FilePath files = trashed.parent();
             const FilePath theirs = root() / "theirs";
             ASSERT_TRUE(theirs.mkdir(false, 0700));
             ASSERT_EQ(::link(trashed.native().c_str(), (theirs / "a.sh").native().c_str()), 0);
             ASSERT_EQ(::chown(theirs.native().c_str(), other.uid, other.gid), 0);
             ASSERT_EQ(::rename(files.native().c_str(), (root() / "kept").native().c_str()), 0);
             ASSERT_EQ(::rename(theirs.native().c_str(), files.native().c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dataHome().string()).removeRecursively();
        QDir(root().string() + QStringLiteral("/kept")).removeRecursively();
        QFile::remove(root().string() + QStringLiteral("/kept"));
        platform::FreedesktopTrash trash;
        const FilePath original = write(items() / "a.sh", "mine");
        QString error;
        const auto trashed = moveWith(trash, original, error);
        ASSERT_TRUE(trashed) << error.toStdString();
        c.swap(*trashed);

        EXPECT_FALSE(putBackWith(trash, *trashed, original, error));
        EXPECT_TRUE(error.contains(QStringLiteral("Cannot put back ") + trashed->string()))
            << error.toStdString();
        EXPECT_FALSE(isPresent(original));
        EXPECT_TRUE(isPresent(*trashed));
        EXPECT_TRUE(isPresent(trashInfo("a.sh")));
    }

    // What this Trash did not move is not its to put back. (The last case left a Trash folder of another
    // user's, which nothing goes into any more.)
    QDir(dataHome().string()).removeRecursively();
    platform::FreedesktopTrash trash;
    const auto elsewhere = platform::moveToTrash(write(items() / "b.sh", "b"));
    ASSERT_TRUE(elsewhere);
    QString error;
    EXPECT_FALSE(putBackWith(trash, elsewhere->path, items() / "b.sh", error));
    EXPECT_FALSE(isPresent(items() / "b.sh"));
}

// Put back accepts what a start accepts: the user's files and root's (a program copied into the item folder
// and given to root) come back; one given to another user since it went stays, and the reason says so.
TEST_F(TrashTest, PutBackBringsBackRootsFilesAndSaysWhyNotAnotherUsers) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const auto giveAway = [&other](const FilePath& path) {
        ASSERT_EQ(::chown(path.native().c_str(), other.uid, other.gid), 0) << std::strerror(errno);
    };
    {
        // Here the second user stands for root, which the test cannot tell from itself.
        const auto previous = forgekit::setRootStandInForTesting(other.uid);
        platform::FreedesktopTrash trash;
        const FilePath original = write(items() / "rootbin", "root's");
        giveAway(original);
        QString error;
        const auto trashed = moveWith(trash, original, error);
        ASSERT_TRUE(trashed) << error.toStdString();
        EXPECT_TRUE(putBackWith(trash, *trashed, original, error)) << error.toStdString();
        EXPECT_EQ(read(original), "root's");
        forgekit::setRootStandInForTesting(previous);
    }
    platform::FreedesktopTrash trash;
    const FilePath original = write(items() / "given.sh", "mine");
    QString error;
    const auto trashed = moveWith(trash, original, error);
    ASSERT_TRUE(trashed) << error.toStdString();
    giveAway(*trashed);
    EXPECT_FALSE(putBackWith(trash, *trashed, original, error));
    EXPECT_EQ(error, QStringLiteral("Cannot put back ") + trashed->string() +
                         QStringLiteral(": it belongs to user %1; it stays there").arg(other.uid));
    EXPECT_FALSE(isPresent(original));
    EXPECT_TRUE(isPresent(*trashed));
}

// The same on a real second file system: a tmpfs of its own.
TEST_F(TrashTest, OnARealSecondFileSystemAFileGoesToItsTrashAndComesBack) {
    DAWNBOX_IN_MOUNT_NAMESPACE();
    const FilePath top = root() / "volume";
    if (const auto problem = testsupport::mountTmpfs(top.string(), 256))
        GTEST_SKIP() << *problem;
    const FilePath original = write(top / "Startup" / "a.sh", "on the volume");

    QString error;
    const auto trashed = trashWith(original, error);
    ASSERT_TRUE(trashed) << error.toStdString();
    const FilePath trash = top / FilePath::Component(".Trash-" + uid());
    EXPECT_EQ(trashed->path, trash / "files" / "a.sh");
    EXPECT_EQ(read(trashed->path), "on the volume");
    EXPECT_TRUE(entryOf(trash, "a.sh").startsWith("[Trash Info]\nPath=Startup/a.sh\n"));
    EXPECT_FALSE(isPresent(trashFiles() / "a.sh"));

    ASSERT_TRUE(putBackWith(*trashed, original, error)) << error.toStdString();
    EXPECT_EQ(read(original), "on the volume");
    EXPECT_FALSE(isPresent(trash / "info" / "a.sh.trashinfo"));
}

// On a real file system that cannot rename without replacing (bindfs, as network file systems): with the
// home Trash on it, and with the home Trash elsewhere, so that a file on it goes to the Trash at its top.
TEST_F(TrashTest, OnAFileSystemWithoutRenameNoReplaceTrashAndPutBackWork) {
    DAWNBOX_IN_MOUNT_NAMESPACE();
    const FilePath mount = root() / "mount";
    if (const auto problem = testsupport::mountBindfs((root() / "back").string(), mount.string()))
        DAWNBOX_REQUIRE(problem);
    const FilePath volumeTrash = mount / FilePath::Component(".Trash-" + uid());
    for (const bool homeOnTheMount : {true, false}) {
        SCOPED_TRACE(homeOnTheMount ? "the home Trash on the mount" : "the home Trash elsewhere");
        testsupport::EnvironmentOverride data(
            "XDG_DATA_HOME",
            homeOnTheMount ? QByteArray::fromStdString((mount / "data").native()) : qgetenv("XDG_DATA_HOME"));
        const FilePath trash = homeOnTheMount ? mount / "data" / "Trash" : volumeTrash;
        const FilePath original = write(mount / "Startup" / "item.sh", "on the mount");
        platform::FreedesktopTrash freedesktopTrash;

        QString error;
        const auto trashed = moveWith(freedesktopTrash, original, error);
        ASSERT_TRUE(trashed) << error.toStdString();
        EXPECT_EQ(*trashed, trash / "files" / "item.sh");
        EXPECT_EQ(read(*trashed), "on the mount");
        EXPECT_FALSE(isPresent(original));
        EXPECT_TRUE(
            entryOf(trash, "item.sh")
                .startsWith("[Trash Info]\nPath=" +
                            QByteArray(homeOnTheMount ? original.native().c_str() : "Startup/item.sh")))
            << entryOf(trash, "item.sh").toStdString();
        if (homeOnTheMount) {
            EXPECT_FALSE(isPresent(volumeTrash));
        }

        write(original, "newer");
        EXPECT_FALSE(putBackWith(freedesktopTrash, *trashed, original, error));
        EXPECT_EQ(read(original), "newer");
        ASSERT_TRUE(QFile::remove(original.string()));
        ASSERT_TRUE(putBackWith(freedesktopTrash, *trashed, original, error)) << error.toStdString();
        EXPECT_EQ(read(original), "on the mount");
        EXPECT_FALSE(isPresent(trash / "info" / "item.sh.trashinfo"));
    }
}

// Put back on a file system that cannot rename without replacing (as bindfs, or a network file system) never
// replaces what is saved at the item's name while it moves: a file is linked to its name, which fails once a
// save has taken it, and only then leaves the Trash; a folder takes the place of an empty one, which fails
// once anything was put into it. Either way the move fails, what was saved stays, and the item stays in the
// Trash with its entry until the name is free again.
TEST_F(TrashTest, PutBackNeverReplacesWhatIsSavedAtTheNameDuringTheMove) {
    struct HookGuard {
        ~HookGuard() { forgekit::setRenameNoReplaceFailureForTesting(nullptr); }
    } guard;
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case& c : {Case{"a file", false}, Case{"a folder", true}}) {
        SCOPED_TRACE(c.name);
        const FilePath original = items() / "item";
        if (c.folder) {
            ASSERT_TRUE(original.mkdir());
            write(original / "inside", "trashed");
        } else {
            write(original, "trashed");
        }
        const auto trashed = platform::moveToTrash(original);
        ASSERT_TRUE(trashed);
        // The save comes between the steps of the move, wherever the move takes the name.
        int saves = 0;
        forgekit::setRenameNoReplaceFailureForTesting([&](forgekit::RenameStep step, std::string_view,
                                                          std::string_view) {
            if (step == forgekit::RenameStep::renameNoReplace)
                return EINVAL;
            if ((step == forgekit::RenameStep::link || step == forgekit::RenameStep::renameOverReservation) &&
                saves++ == 0) {
                if (c.folder) {
                    write(original / "saved", "saved");
                } else {
                    // An editor's save: a new file renamed over the name.
                    write(items() / ".item.new", "saved");
                    EXPECT_EQ(::rename((items() / ".item.new").native().c_str(), original.native().c_str()),
                              0);
                }
            }
            return 0;
        });

        QString error;
        EXPECT_FALSE(putBackWith(*trashed, original, error));
        // What took the name (a file, or a folder not empty) is an item of that name to the user.
        EXPECT_EQ(error, QStringLiteral("An item named \u201Citem\u201D is already in ") + items().string() +
                             QStringLiteral(": rename that one, then put this one back"));
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(read(c.folder ? original / "saved" : original), "saved");
        EXPECT_EQ(read(c.folder ? trashed->path / "inside" : trashed->path), "trashed");
        EXPECT_TRUE(isPresent(trashInfo("item")));

        // Once the name is free the item comes back, and leaves the Trash.
        QDir(original.string()).removeRecursively();
        QFile::remove(original.string());
        ASSERT_TRUE(putBackWith(*trashed, original, error)) << error.toStdString();
        EXPECT_EQ(read(c.folder ? original / "inside" : original), "trashed");
        EXPECT_FALSE(isPresent(trashed->path));
        EXPECT_FALSE(isPresent(trashInfo("item")));
        forgekit::setRenameNoReplaceFailureForTesting(nullptr);
        QDir(original.string()).removeRecursively();
        QFile::remove(original.string());
    }
}

// The Trash folders that the user's files go into and come out of pass the rule of what runs: every folder on
// the way is one that nobody but the user and root can change, and a link on the way is followed only when it
// passes too. Where they do not, Delete and Put back refuse and say which folder and why; a Trash made with
// umask 002 under the user's private group serves as any other.
TEST_F(TrashTest, TheTrashFoldersPassTheRuleOfWhatRuns) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const testsupport::ScopedAccounts accounts(testsupport::privateAndSharedGroups(other));
    const FilePath home = root() / "home";
    const FilePath data = home / ".local" / "share";
    testsupport::EnvironmentOverride dataHome("XDG_DATA_HOME", QByteArray::fromStdString(data.native()));
    const FilePath trash = data / "Trash";
    const auto makeTrash = [&](mode_t mode, gid_t group) {
        for (const FilePath& folder : {trash, trash / "files", trash / "info"}) {
            EXPECT_TRUE(folder.mkdir(true));
            EXPECT_EQ(::chown(folder.native().c_str(), ::geteuid(), group), 0);
            EXPECT_EQ(::chmod(folder.native().c_str(), mode), 0);
        }
    };
    const auto writtenByOthers = [](const FilePath& path) {
        return path.string() + QStringLiteral(" may be written to by others (chmod go-w ") + path.string() +
               QLatin1Char(')');
    };
    struct Case {
        const char* name;
        std::function<void()> prepare; // after a first Delete, before Delete and Put back are tried
        QString problem;               // empty: both work
    };
    const std::vector<Case> cases{
        {"made with umask 002 under the user's private group", [&] { makeTrash(0775, ::getegid()); },
         QString()},
        {"writable by a shared group",
         [&] {
             ASSERT_EQ(::chown(trash.native().c_str(), ::geteuid(), other.gid), 0);
             ASSERT_EQ(::chmod(trash.native().c_str(), 0770), 0);
         },
         writtenByOthers(trash)},
        {"the user's link to a folder of their own",
         [&] {
             ASSERT_EQ(::rename((home / ".local").native().c_str(), (root() / "elsewhere").native().c_str()),
                       0);
             ASSERT_TRUE(QFile::link((root() / "elsewhere").string(), (home / ".local").string()));
         },
         QString()},
        {"another user's link into their folder",
         [&] {
             ASSERT_EQ(::rename((home / ".local").native().c_str(), (root() / "theirs").native().c_str()), 0);
             ASSERT_TRUE(QFile::link((root() / "theirs").string(), (home / ".local").string()));
             ASSERT_EQ(::lchown((home / ".local").native().c_str(), other.uid, other.gid), 0);
         },
         (home / ".local").string() + QStringLiteral(" belongs to user %1").arg(other.uid)},
        {"the user's link into another user's folder",
         [&] {
             ASSERT_EQ(::rename((home / ".local").native().c_str(), (root() / "theirs").native().c_str()), 0);
             ASSERT_TRUE(QFile::link((root() / "theirs").string(), (home / ".local").string()));
             ASSERT_EQ(::chown((root() / "theirs").native().c_str(), other.uid, other.gid), 0);
         },
         (root() / "theirs").string() + QStringLiteral(" belongs to user %1").arg(other.uid)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.string()).removeRecursively();
        QDir((root() / "elsewhere").string()).removeRecursively();
        QDir((root() / "theirs").string()).removeRecursively();
        ASSERT_TRUE(data.mkdir(true, 0700));
        makeTrash(0700, ::getegid());
        const auto first = platform::moveToTrash(write(items() / "first.sh", "first"));
        ASSERT_TRUE(first);
        c.prepare();
        const FilePath second = write(items() / "second.sh", "second");

        QString error;
        const auto trashed = trashWith(second, error);
        QString putBackError;
        const bool putBack = putBackWith(*first, items() / "first.sh", putBackError);
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(trashed) << error.toStdString();
            EXPECT_TRUE(putBack) << putBackError.toStdString();
            EXPECT_EQ(read(items() / "first.sh"), "first");
        } else {
            EXPECT_FALSE(trashed);
            EXPECT_EQ(error.toStdString(), (QStringLiteral("Cannot use the Trash folder ") + trash.string() +
                                            QStringLiteral(": ") + c.problem)
                                               .toStdString());
            EXPECT_EQ(read(second), "second");
            EXPECT_FALSE(putBack);
            EXPECT_EQ(putBackError.toStdString(),
                      (QStringLiteral("Cannot put back ") + first->path.string() +
                       QStringLiteral(": cannot use the Trash folder ") + (trash / "files").string() +
                       QStringLiteral(": ") + c.problem)
                          .toStdString());
            EXPECT_FALSE(isPresent(items() / "first.sh"));
        }
        QFile::remove((items() / "first.sh").string());
        QFile::remove(second.string());
    }
}

} // namespace
