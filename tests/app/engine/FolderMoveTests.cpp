// Moving the item folder: which chosen folders are refused, and the move itself on one file system and
// across two (through the file-operations seam), whole and failing at every step.

#include "TestSupport.h"
#include "app/engine/FolderMove.h"
#include "platform/fake/FakeFileOperations.h"
#include "platform/linux/LinuxFileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace dawnbox;
using forgekit::FilePath;
using platform::FakeFileOperations;

namespace {

namespace fs = std::filesystem;

/// One entry of a tree as a test compares it: its kind, permission bits and content (or link target).
struct Entry {
    // Stays '?' until snapshot sets it: 'l' for a link, 'd' for a folder, 'p' for a named pipe,
    // and 'f' for anything else.
    char kind = '?';
    int mode = 0;
    std::string content;
    // The defaulted equality compares kind, mode and content together, so equal trees mean every
    // entry matches in all three.
    bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

// Walks the tree depth first with lstat, so links are described as themselves and are not
// followed. Keys are paths relative to the root, such as "Work/deep/notes.link", and std::string
// keeps names that are not text byte for byte.
void snapshot(const fs::path& root, const fs::path& relative, Tree& tree) {
    for (const auto& child : fs::directory_iterator(root / relative)) {
        const fs::path name = relative / child.path().filename();
        struct stat info {};
        ::lstat(child.path().c_str(), &info);
        Entry entry;
        entry.mode = static_cast<int>(info.st_mode & 07777);
        if (S_ISLNK(info.st_mode)) {
            entry.kind = 'l';
            // A link's mode is set to zero, so two links compare by their targets only.
            entry.mode = 0;
            entry.content = fs::read_symlink(child.path()).string();
        } else if (S_ISDIR(info.st_mode)) {
            entry.kind = 'd';
        } else if (S_ISFIFO(info.st_mode)) {
            entry.kind = 'p';
        } else {
            entry.kind = 'f';
            entry.content =
                testsupport::readFile(QString::fromStdString(child.path().string())).toStdString();
        }
        // Each folder is recorded before its children, so a folder's entry comes with its contents
        // listed after it.
        tree[name.string()] = entry;
        if (entry.kind == 'd')
            snapshot(root, name, tree);
    }
}

// A missing root gives an empty tree, so a folder that is gone compares equal to an empty one.
Tree snapshot(const QString& root) {
    Tree tree;
    if (QDir(root).exists())
        snapshot(fs::path(root.toStdString()), fs::path(), tree);
    return tree;
}

void writeFile(const QString& path, const QByteArray& content, int mode) {
    // Writes the file first, then sets the mode, so the mode is exactly the given bits whatever
    // the umask.
    testsupport::writeFile(path, content);
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
}

class FolderMove : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test works in move/Startup (the folder to move from) and move/New (the target),
        // both made fresh here.
        root = testsupport::testRoot() + QStringLiteral("/move");
        from = root + QStringLiteral("/Startup");
        to = root + QStringLiteral("/New");
        QDir().mkpath(from);
        QDir().mkpath(to);
    }
    // Qt's removal cannot name files whose names are no text: take the tree away by bytes.
    void TearDown() override { fs::remove_all(root.toStdString()); }

    /// An item folder with one entry of every kind: hidden, executable and private files, a folder of
    /// its own mode with a nested file, a link, a dangling link, a named pipe, and odd names.
    void fillItemFolder() {
        writeFile(from + QStringLiteral("/.hidden"), "dot", 0644);
        writeFile(from + QStringLiteral("/run.sh"), "#!/bin/sh\necho hi\n", 0755);
        // A private file of 200000 bytes with mode 0600, whose content and mode must both survive
        // the move.
        writeFile(from + QStringLiteral("/secret.txt"), QByteArray(200000, 'x'), 0600);
        QDir().mkpath(from + QStringLiteral("/Work/deep"));
        writeFile(from + QStringLiteral("/Work/deep/notes.link"), "https://example.com", 0644);
        ::chmod(QFile::encodeName(from + QStringLiteral("/Work")).constData(), 0750);
        ::symlink("/usr/share/applications/editor.desktop",
                  QFile::encodeName(from + QStringLiteral("/editor.desktop")).constData());
        ::symlink("run.sh", QFile::encodeName(from + QStringLiteral("/Work/relative")).constData());
        ::mkfifo(QFile::encodeName(from + QStringLiteral("/pipe")).constData(), 0640);
        // Names no text encoding reads, with a line break, and one that looks like an option.
        for (const std::string name : {"\xff\xfe latin", "two\nlines", "-rf"}) {
            const std::string path = from.toStdString() + "/Work/" + name;
            // O_EXCL makes the open fail on an existing name, so each odd name is known to be
            // created by this call.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0) << path;
            ASSERT_EQ(::write(fd, name.data(), name.size()), static_cast<ssize_t>(name.size()));
            ::close(fd);
        }
        // A modification time far in the past, which a copy keeps.
        const timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimes(QFile::encodeName(from + QStringLiteral("/run.sh")).constData(), times);
    }

    QString root;
    QString from;
    QString to;
};

TEST_F(FolderMove, RefusesTheSameFolderOneInsideItAndOneNotEmpty) {
    QDir().mkpath(from + QStringLiteral("/Sub"));
    QDir().mkpath(root + QStringLiteral("/Hidden"));
    testsupport::writeFile(root + QStringLiteral("/Hidden/.directory"), "[Dolphin]");
    QDir().mkpath(root + QStringLiteral("/Empty"));
    testsupport::writeFile(root + QStringLiteral("/plain-file"), "x");
    ::symlink(QFile::encodeName(from).constData(),
              QFile::encodeName(root + QStringLiteral("/alias")).constData());

    // The three refusals are compared whole, while a read failure is compared only by its
    // beginning, because the system's error text follows it.
    const QString same = QStringLiteral("The selected folder is the same as the current dawnbox.");
    const QString inside = QStringLiteral("The selected folder is inside the current dawnbox.");
    const QString notEmpty = QStringLiteral("The selected folder is not empty.");
    const QString unreadable = QStringLiteral("Failed to read the contents of the selected folder: ");
    struct Case {
        const char* name;
        QString chosen;
        std::optional<QString> refusal; // the whole message, or its beginning for a read failure
    };
    const Case cases[] = {
        {"the same path", from, same},
        {"with a trailing slash", from + QStringLiteral("/"), same},
        {"through ..", from + QStringLiteral("/Sub/.."), same},
        {"through a link", root + QStringLiteral("/alias"), same},
        {"a sub-folder", from + QStringLiteral("/Sub"), inside},
        {"the parent holds the item folder", root, notEmpty},
        {"only a hidden file", root + QStringLiteral("/Hidden"), notEmpty},
        {"a file, not a folder", root + QStringLiteral("/plain-file"), unreadable},
        {"missing", root + QStringLiteral("/missing"), unreadable},
        {"an empty folder", root + QStringLiteral("/Empty"), std::nullopt},
        {"a name that begins like the item folder's", root + QStringLiteral("/Empty"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileOperations operations{platform::linuxFileOperations()};
        // Returns no value when the chosen folder is acceptable, or else the refusal message. A
        // fresh operations object per case lets the check below see that checking never changed
        // the file system.
        const auto refusal = checkNewItemFolder(FilePath(c.chosen), FilePath(from), operations);
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << refusal.value_or(QString()).toStdString();
        if (c.refusal) {
            EXPECT_TRUE(refusal->startsWith(*c.refusal)) << refusal->toStdString();
        }
        EXPECT_TRUE(operations.changes.isEmpty());
    }
    // "Startup2" begins with "Startup" but is not inside it.
    QDir().mkpath(root + QStringLiteral("/Startup2"));
    FakeFileOperations operations{platform::linuxFileOperations()};
    EXPECT_EQ(checkNewItemFolder(FilePath(root + QStringLiteral("/Startup2")), FilePath(from), operations),
              std::nullopt);
}

TEST_F(FolderMove, MovesEveryEntryOnOneFileSystemAndAcrossTwo) {
    struct Case {
        const char* name;
        bool crossDevice;
        // ScopedRenameNoReplaceFailure makes each rename without replacing fail with this errno.
        // EINVAL stands for a file system that lacks such renames, where the move must still
        // succeed another way.
        int renameAnswer; // what the rename without replacing meets: 0, or a file system that cannot
    };
    const Case cases[] = {
        {"one file system", false, 0},
        {"across file systems", true, 0},
        {"one file system that cannot rename without replacing", false, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the whole tree and calls SetUp again, so each case starts from a fresh item
        // folder.
        fs::remove_all(root.toStdString());
        SetUp();
        fillItemFolder();
        const Tree before = snapshot(from);
        // Twelve entries: .hidden, run.sh, secret.txt, Work, Work/deep, Work/deep/notes.link,
        // editor.desktop, Work/relative, pipe, and the three odd names in Work.
        ASSERT_EQ(before.size(), 12u);

        FakeFileOperations operations{platform::linuxFileOperations()};
        operations.crossDevice = c.crossDevice;
        const testsupport::ScopedRenameNoReplaceFailure answer(c.renameAnswer);
        const auto error = moveFolderContents(FilePath(from), FilePath(to), operations);

        EXPECT_FALSE(error) << (error ? error->description().toStdString() : std::string());
        // The injected answer must actually have been met, so the EINVAL case really took the path
        // without rename-no-replace.
        EXPECT_EQ(answer.failures() > 0, c.renameAnswer != 0) << "the renames did not meet the file system";
        // The new folder must match the old one entry for entry, in names, kinds, modes, contents
        // and link targets, and the old folder must be gone.
        EXPECT_EQ(snapshot(to), before);
        EXPECT_FALSE(QFileInfo::exists(from));
        struct stat info {};
        ::stat(QFile::encodeName(to + QStringLiteral("/run.sh")).constData(), &info);
        // The modification time set by fillItemFolder survives, both for a rename and for a copy
        // across devices.
        EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    }
}

TEST_F(FolderMove, AFailureAtAnyStepLosesNothingAndLeavesBothFoldersReadable) {
    // Count the changing steps of a whole move across file systems, then fail at each one in turn.
    fillItemFolder();
    const Tree original = snapshot(from);
    int steps = 0;
    {
        // A full move across devices, run once only to count the changing steps recorded by the
        // fake operations.
        FakeFileOperations counting{platform::linuxFileOperations()};
        counting.crossDevice = true;
        ASSERT_EQ(moveFolderContents(FilePath(from), FilePath(to), counting), std::nullopt);
        steps = static_cast<int>(counting.changes.size());
    }
    ASSERT_GT(steps, 20);

    // Each run rebuilds the folders and makes step failAt fail. The move must report the injected
    // EIO and stop there.
    for (int failAt = 1; failAt <= steps; ++failAt) {
        SCOPED_TRACE(failAt);
        fs::remove_all(root.toStdString());
        SetUp();
        fillItemFolder();
        FakeFileOperations operations{platform::linuxFileOperations()};
        operations.crossDevice = true;
        operations.failAt = failAt;

        const auto error = moveFolderContents(FilePath(from), FilePath(to), operations);

        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorNumber, EIO);
        // Both folders can still be listed, and every file is whole in one of them (both only when its
        // source could not be removed after a complete copy).
        ASSERT_TRUE(QDir(from).exists());
        ASSERT_TRUE(QDir(to).exists());
        const Tree left = snapshot(from);
        const Tree arrived = snapshot(to);
        // Every original file, link or pipe must be whole in at least one folder. Folders are
        // exempt, because a half-moved folder can exist in both places with only part of its
        // contents in each.
        for (const auto& [path, entry] : original) {
            const bool inOld = left.count(path) && left.at(path) == entry;
            const bool inNew = arrived.count(path) && arrived.at(path) == entry;
            EXPECT_TRUE(inOld || inNew || entry.kind == 'd') << path << " was lost";
        }
        // Nothing foreign arrives in the new folder, and every non-folder that arrived is
        // identical to its original.
        for (const auto& [path, entry] : arrived) {
            ASSERT_TRUE(original.count(path)) << path;
            if (entry.kind != 'd') {
                EXPECT_EQ(entry, original.at(path)) << path << " arrived damaged";
            }
        }
    }
}

TEST_F(FolderMove, StopsAtTheFirstEntryThatCannotMove) {
    writeFile(from + QStringLiteral("/a"), "a", 0644);
    writeFile(from + QStringLiteral("/b"), "b", 0644);
    writeFile(from + QStringLiteral("/c"), "c", 0644);
    FakeFileOperations operations{platform::linuxFileOperations()};
    // The listing order is the directory's; fail on whichever entry comes second.
    std::vector<std::string> order;
    // Lists the folder the way the move will, so the test knows which entry the move reaches
    // second.
    ASSERT_EQ(operations.list(FilePath(from), order), std::nullopt);
    const FilePath second = FilePath(from).appending(order[1]);
    // Only the rename of the second entry fails, with EACCES; every other operation proceeds.
    operations.inject = [&](const QString& operation, const FilePath& path) {
        return operation == QLatin1String("rename") && path == second ? EACCES : 0;
    };

    const auto error = moveFolderContents(FilePath(from), FilePath(to), operations);

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->path, second);
    EXPECT_TRUE(error->description().contains(QStringLiteral(": Permission denied")))
        << error->description().toStdString();
    // The move stops at the failing entry: the first entry has moved, and the second and third
    // remain in the old folder.
    EXPECT_EQ(QDir(to).entryList(QDir::Files), QStringList{QString::fromStdString(order[0])});
    EXPECT_EQ(QDir(from).entryList(QDir::Files).size(), 2);
}

TEST_F(FolderMove, AMissingOldFolderOrANewEntryInItIsReportedAndNothingIsDeleted) {
    {
        SCOPED_TRACE("old folder missing");
        FakeFileOperations operations{platform::linuxFileOperations()};
        const auto error =
            moveFolderContents(FilePath(root + QStringLiteral("/gone")), FilePath(to), operations);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorNumber, ENOENT);
    }
    {
        SCOPED_TRACE("an entry appears while the others move");
        // Creating "late" just before the old folder is removed makes that removal fail with
        // ENOTEMPTY. The late file stays put, and "a" has already moved.
        writeFile(from + QStringLiteral("/a"), "a", 0644);
        FakeFileOperations operations{platform::linuxFileOperations()};
        operations.inject = [&](const QString& operation, const FilePath&) {
            if (operation == QLatin1String("rmdir"))
                testsupport::writeFile(from + QStringLiteral("/late"), "late");
            return 0;
        };
        const auto error = moveFolderContents(FilePath(from), FilePath(to), operations);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorNumber, ENOTEMPTY);
        EXPECT_EQ(testsupport::readFile(from + QStringLiteral("/late")), "late");
        EXPECT_TRUE(QFileInfo::exists(to + QStringLiteral("/a")));
    }
    {
        SCOPED_TRACE("a name taken in the new folder is never replaced");
        writeFile(from + QStringLiteral("/b"), "old", 0644);
        writeFile(to + QStringLiteral("/b"), "new", 0644);
        // An entry named b already sits in the new folder. The move must fail and leave both files
        // as they were, with the same device, across devices, and where the rename without
        // replacing meets EINVAL.
        for (const bool crossDevice : {false, true}) {
            FakeFileOperations operations{platform::linuxFileOperations()};
            operations.crossDevice = crossDevice;
            // Also where the file system cannot rename without replacing.
            const testsupport::ScopedRenameNoReplaceFailure answer(crossDevice ? 0 : EINVAL);
            const auto error = moveFolderContents(FilePath(from), FilePath(to), operations);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(testsupport::readFile(to + QStringLiteral("/b")), "new");
            EXPECT_EQ(testsupport::readFile(from + QStringLiteral("/b")), "old");
        }
    }
}

// A real file system that cannot rename without replacing (bindfs, as network file systems).
TEST_F(FolderMove, MovesEveryEntryOnAFileSystemWithoutRenameNoReplace) {
    DAWNBOX_IN_MOUNT_NAMESPACE();
    const QString mount = testsupport::testRoot() + QStringLiteral("/mount");
    if (const auto problem =
            testsupport::mountBindfs(testsupport::testRoot() + QStringLiteral("/back"), mount))
        DAWNBOX_REQUIRE(problem);
    // Points the fixture's folders inside the bindfs mount, so fillItemFolder, the snapshots and
    // TearDown all work there.
    root = mount + QStringLiteral("/move");
    from = root + QStringLiteral("/Startup");
    to = root + QStringLiteral("/New");
    QDir().mkpath(from);
    QDir().mkpath(to);
    writeFile(to + QStringLiteral("/taken"), "new", 0644);
    writeFile(from + QStringLiteral("/taken"), "old", 0644);
    FakeFileOperations operations{platform::linuxFileOperations()};
    // The existing name must be refused on this file system too, leaving both files unchanged.
    EXPECT_TRUE(moveFolderContents(FilePath(from), FilePath(to), operations));
    EXPECT_EQ(testsupport::readFile(to + QStringLiteral("/taken")), "new");
    EXPECT_EQ(testsupport::readFile(from + QStringLiteral("/taken")), "old");
    // Clears both files, so the move that follows starts from an empty new folder.
    ASSERT_TRUE(QFile::remove(from + QStringLiteral("/taken")));
    ASSERT_TRUE(QFile::remove(to + QStringLiteral("/taken")));

    fillItemFolder();
    const Tree before = snapshot(from);
    const auto error = moveFolderContents(FilePath(from), FilePath(to), operations);

    EXPECT_FALSE(error) << (error ? error->description().toStdString() : std::string());
    // On the mounted file system the whole tree must arrive unchanged, and the old folder must be
    // removed.
    EXPECT_EQ(snapshot(to), before);
    EXPECT_FALSE(QFileInfo::exists(from));
}

} // namespace
