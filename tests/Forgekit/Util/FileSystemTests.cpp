#include "Forgekit/Extensions/FileCopying.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Util/FileSystem.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Named, not anonymous: the test sources are built a few to a compile unit.
namespace filesystemtests {

using forgekit::FilePath;
using forgekit::UniqueFd;

namespace {

FilePath root() {
    return FilePath(testsupport::testRoot());
}

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

std::optional<struct stat> entryAt(const FilePath& path) {
    struct stat info {};
    if (::lstat(path.native().c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

QByteArray read(const FilePath& path) {
    return testsupport::readFile(path.string());
}

void write(const FilePath& path, const QByteArray& bytes) {
    testsupport::writeFile(path.string(), bytes);
}

// The three kinds of entry a rename meets, made at `path`.
enum class Kind { file, link, folder };

void make(Kind kind, const FilePath& path) {
    switch (kind) {
    case Kind::file:
        write(path, "file");
        break;
    case Kind::link:
        ASSERT_EQ(::symlink("nowhere", path.native().c_str()), 0);
        break;
    case Kind::folder:
        ASSERT_TRUE(path.mkdir(false, 0700));
        write(path / "inside", "inside");
        break;
    }
}

const char* nameOf(Kind kind) {
    return kind == Kind::file ? "file" : kind == Kind::link ? "link" : "folder";
}

// Renames each kind of entry to a free name and to a taken one (a file, and a link that leads nowhere):
// a free name takes the entry itself (a link stays the link), a taken one fails with EEXIST and leaves both.
void expectRenamesNeverReplace(const FilePath& folder) {
    for (const Kind kind : {Kind::file, Kind::link, Kind::folder}) {
        SCOPED_TRACE(nameOf(kind));
        const FilePath from = folder.appending(std::string("from-") + nameOf(kind));
        make(kind, from);
        const auto before = entryAt(from);
        ASSERT_TRUE(before);

        for (const char* taken : {"taken-file", "taken-link"}) {
            const FilePath target = folder / taken;
            if (!entryAt(target)) {
                if (std::string(taken) == "taken-file")
                    write(target, "in the way");
                else
                    ASSERT_EQ(::symlink("nowhere", target.native().c_str()), 0);
            }
            EXPECT_EQ(forgekit::renameNoReplace(from, target), EEXIST) << taken;
            EXPECT_TRUE(entryAt(from));
        }
        EXPECT_EQ(read(folder / "taken-file"), "in the way");

        const FilePath to = folder.appending(std::string("to-") + nameOf(kind));
        const int error = forgekit::renameNoReplace(from, to);
        ASSERT_EQ(error, 0) << std::strerror(error);
        EXPECT_FALSE(entryAt(from));
        const auto after = entryAt(to);
        ASSERT_TRUE(after);
        EXPECT_EQ(forgekit::fileIdentity(*after), forgekit::fileIdentity(*before));
        EXPECT_EQ(after->st_mode & S_IFMT, before->st_mode & S_IFMT);
    }
}

// Acts at the steps of every rename without replacing while it lives (see
// `setRenameNoReplaceFailureForTesting`).
class ScopedRenameSteps {
public:
    explicit ScopedRenameSteps(std::function<int(forgekit::RenameStep)> step) {
        forgekit::setRenameNoReplaceFailureForTesting(
            [step = std::move(step)](forgekit::RenameStep current, std::string_view, std::string_view) {
                return step(current);
            });
    }
    ~ScopedRenameSteps() { forgekit::setRenameNoReplaceFailureForTesting(nullptr); }
    ScopedRenameSteps(const ScopedRenameSteps&) = delete;
    ScopedRenameSteps& operator=(const ScopedRenameSteps&) = delete;
};

} // namespace

TEST(UniqueFd, ClosesWhatItHoldsOnceAndHandsItOn) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd first(raw);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.isValid());
        EXPECT_EQ(second.get(), raw);
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));

    raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    UniqueFd held(raw);
    EXPECT_EQ(held.release(), raw);
    EXPECT_FALSE(held.isValid());
    EXPECT_TRUE(isOpen(raw));
    held.reset(raw);
    EXPECT_EQ(held.reset(), 0);
    EXPECT_FALSE(isOpen(raw));
}

TEST(FileStamp, TellsAReplacedOrRewrittenFileFromTheSameOne) {
    const FilePath path = root() / "file";
    write(path, "one");
    const auto first = forgekit::fileStampAt(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(forgekit::fileStampAt(path), first);

    // Rewritten in place: the same file, another size.
    write(path, "three");
    const auto rewritten = forgekit::fileStampAt(path);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->identity, first->identity);
    EXPECT_NE(rewritten, first);

    // Replaced: another file, whatever it holds.
    write(root() / "other", "three");
    ASSERT_EQ(::rename((root() / "other").native().c_str(), path.native().c_str()), 0);
    EXPECT_NE(forgekit::fileStampAt(path)->identity, first->identity);

    EXPECT_FALSE(forgekit::fileStampAt(root() / "missing"));
    EXPECT_EQ(errno, ENOENT);
}

// Network and FUSE file systems refuse RENAME_NOREPLACE; the answers that say so send a rename down its
// fallback. An answer about this rename (a taken name, another file system) is the answer, and so is a
// failure of the fallback's first step, which then leaves everything as it was.
TEST(RenameNoReplace, WorksWhereTheFileSystemCannotRenameThatWayAndNeverReplaces) {
    for (const int answer : {0, EINVAL, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(answer));
        const FilePath folder = root() / FilePath::Component("answer-" + std::to_string(answer));
        ASSERT_TRUE(folder.mkdir());
        const testsupport::ScopedRenameNoReplaceFailure refused(answer);
        expectRenamesNeverReplace(folder);
    }
    for (const int answer : {EEXIST, EXDEV}) {
        SCOPED_TRACE(std::strerror(answer));
        const FilePath folder = root() / FilePath::Component("answer-" + std::to_string(answer));
        ASSERT_TRUE(folder.mkdir());
        write(folder / "from", "stays");
        const testsupport::ScopedRenameNoReplaceFailure refused(answer);
        EXPECT_EQ(forgekit::renameNoReplace(folder / "from", folder / "to"), answer);
        EXPECT_EQ(read(folder / "from"), "stays");
        EXPECT_FALSE(entryAt(folder / "to"));
    }
    for (const Kind kind : {Kind::file, Kind::folder}) {
        SCOPED_TRACE(nameOf(kind));
        const FilePath folder = root() / FilePath::Component(std::string("unreserved-") + nameOf(kind));
        ASSERT_TRUE(folder.mkdir());
        make(kind, folder / "from");
        const testsupport::ScopedRenameNoReplaceFailure refused(EINVAL, -1, EIO);
        EXPECT_EQ(forgekit::renameNoReplace(folder / "from", folder / "to"), EIO);
        EXPECT_TRUE(entryAt(folder / "from"));
        EXPECT_FALSE(entryAt(folder / "to"));
    }
}

// Where the file system cannot rename without replacing, the move takes two steps. What stands at the old
// name when the second one runs is what moves: an editor's save made there in between (by rename-over, as
// editors save) is never lost. A second step that fails leaves the entry and takes back the name it took,
// but nothing that another program put there meanwhile.
TEST(RenameNoReplace, AMoveInTwoStepsMovesWhatStandsAtTheOldNameWhole) {
    const FilePath from = root() / "note.sh";
    const FilePath to = root() / "trashed.sh";
    write(from, "v1");
    {
        const ScopedRenameSteps editorSaves([&](forgekit::RenameStep step) {
            if (step == forgekit::RenameStep::renameNoReplace)
                return EINVAL;
            if (step == forgekit::RenameStep::renameOverReservation) {
                write(root() / ".note.tmp", "v2");
                EXPECT_EQ(::rename((root() / ".note.tmp").native().c_str(), from.native().c_str()), 0);
            }
            return 0;
        });
        EXPECT_EQ(forgekit::renameNoReplace(from, to), 0);
    }
    EXPECT_EQ(read(to), "v2");
    EXPECT_FALSE(entryAt(from));

    struct Case {
        const char* name;
        // What another program puts at the target between the two steps, if anything.
        std::function<void(const FilePath& target)> meanwhile;
        QByteArray leftAtTarget; // empty: nothing
    };
    const std::vector<Case> cases{
        {"nothing else", [](const FilePath&) {}, {}},
        {"a file put in the place taken",
         [](const FilePath& target) {
             write(target.parent() / "theirs", "theirs");
             ASSERT_EQ(::rename((target.parent() / "theirs").native().c_str(), target.native().c_str()), 0);
         },
         "theirs"},
        {"the empty file written to", [](const FilePath& target) { write(target, "written"); }, "written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePath folder = root() / FilePath::Component(std::string(c.name));
        ASSERT_TRUE(folder.mkdir());
        write(folder / "from", "mine");
        {
            const ScopedRenameSteps failing([&](forgekit::RenameStep step) {
                if (step == forgekit::RenameStep::renameNoReplace)
                    return EINVAL;
                if (step != forgekit::RenameStep::renameOverReservation)
                    return 0;
                c.meanwhile(folder / "to");
                return EIO;
            });
            EXPECT_EQ(forgekit::renameNoReplace(folder / "from", folder / "to"), EIO);
        }
        EXPECT_EQ(read(folder / "from"), "mine");
        if (c.leftAtTarget.isEmpty())
            EXPECT_FALSE(entryAt(folder / "to"));
        else
            EXPECT_EQ(read(folder / "to"), c.leftAtTarget);
    }
}

TEST(RenameNoReplace, MovesRelativeToOpenFoldersAndNamesTheRealCause) {
    const FilePath a = root() / "a";
    const FilePath b = root() / "b";
    ASSERT_TRUE(a.mkdir() && b.mkdir());
    write(a / "file", "x");
    const UniqueFd from(::open(a.native().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd to(::open(b.native().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The folders stay the ones opened, wherever their paths lead now.
    ASSERT_EQ(::rename(b.native().c_str(), (root() / "b-moved").native().c_str()), 0);

    const testsupport::ScopedRenameNoReplaceFailure refused(EINVAL);
    EXPECT_EQ(forgekit::renameNoReplace(from.get(), "file", to.get(), "file"), 0);
    EXPECT_EQ(read(root() / "b-moved" / "file"), "x");
    // Nothing to move, and a folder into itself: the causes, not the refusal of the flag.
    EXPECT_EQ(forgekit::renameNoReplace(from.get(), "gone", to.get(), "gone"), ENOENT);
    ASSERT_TRUE((root() / "c").mkdir());
    EXPECT_EQ(forgekit::renameNoReplace(root() / "c", root() / "c" / "inside"), EINVAL);
    EXPECT_TRUE(entryAt(root() / "c"));
    EXPECT_FALSE(entryAt(root() / "c" / "inside"));
}

// The same on a real file system that refuses RENAME_NOREPLACE, as network file systems do; and the file
// helpers' moves and copies that stand on it.
TEST(RenameNoReplace, WorksOnAFileSystemWithoutRenameNoReplace) {
    DAWNBOX_IN_MOUNT_NAMESPACE();
    const FilePath mount = root() / "mount";
    if (const auto problem = testsupport::mountBindfs((root() / "back").string(), mount.string()))
        DAWNBOX_REQUIRE(problem);
    write(mount / "probe", "");
    ASSERT_EQ(::renameat2(AT_FDCWD, (mount / "probe").native().c_str(), AT_FDCWD,
                          (mount / "probed").native().c_str(), RENAME_NOREPLACE),
              -1)
        << "bindfs renames without replacing now: this test no longer shows the fallbacks";
    ASSERT_EQ(errno, EINVAL);

    expectRenamesNeverReplace(mount);

    write(mount / "source", "moved");
    EXPECT_EQ(forgekit::move(mount / "source", mount / "moved"), mount / "moved");
    EXPECT_EQ(read(mount / "moved"), "moved");
    write(mount / "newer", "newer");
    forgekit::copy(mount / "newer", mount / "moved", true);
    EXPECT_EQ(read(mount / "moved"), "newer");
    EXPECT_EQ(read(mount / "newer"), "newer");
}

TEST(CopyFileContents, CopiesEverythingFromWhereTheSourceStands) {
    QByteArray big(300 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    write(root() / "big", big);

    struct Case {
        const char* name;
        FilePath source;
        QByteArray expected;
    };
    const QByteArray version = read(FilePath("/proc/version"));
    ASSERT_FALSE(version.isEmpty());
    write(root() / "empty", "");
    const std::vector<Case> cases{
        {"a large file", root() / "big", big},
        {"an empty file", root() / "empty", ""},
        // A size of 0 to the kernel, and still something to read.
        {"a file of the process file system", FilePath("/proc/version"), version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UniqueFd source(::open(c.source.native().c_str(), O_RDONLY | O_CLOEXEC));
        const FilePath copy = root() / FilePath::Component(std::string("copy of ") + c.name);
        const UniqueFd target(::open(copy.native().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(source.isValid() && target.isValid());
        EXPECT_FALSE(forgekit::copyFileContents(source.get(), target.get()));
        EXPECT_EQ(read(copy), c.expected);
    }

    // Into a pipe, which copy_file_range cannot write to; from an offset.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const UniqueFd readEnd(pipeEnds[0]);
    UniqueFd writeEnd(pipeEnds[1]);
    write(root() / "small", "0123456789");
    const UniqueFd source(::open((root() / "small").native().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::lseek(source.get(), 4, SEEK_SET), 4);
    EXPECT_FALSE(forgekit::copyFileContents(source.get(), writeEnd.get()));
    writeEnd.reset();
    char received[16] = {};
    EXPECT_EQ(::read(readEnd.get(), received, sizeof received), 6);
    EXPECT_STREQ(received, "456789");
}

TEST(CopyFileContents, AFailureSaysWhichSideItCameFrom) {
    write(root() / "file", "contents");
    const UniqueFd readOnly(::open((root() / "file").native().c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd writeOnly(
        ::open((root() / "other").native().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const UniqueFd folder(::open(root().native().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    const auto unwritable = forgekit::copyFileContents(readOnly.get(), readOnly.get());
    ASSERT_TRUE(unwritable);
    EXPECT_EQ(unwritable->errorNumber, EBADF);
    EXPECT_FALSE(unwritable->reading);

    const auto unreadable = forgekit::copyFileContents(folder.get(), writeOnly.get());
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->errorNumber, EISDIR);
    EXPECT_TRUE(unreadable->reading);
}

TEST(ReadAll, ReadsToTheEndWithinTheLimitWhateverSizeTheFileClaims) {
    QByteArray big(200 * 1024 + 3, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 13);
    write(root() / "big", big);
    write(root() / "empty", "");
    const QByteArray version = read(FilePath("/proc/version"));
    ASSERT_FALSE(version.isEmpty());

    struct Case {
        const char* name;
        FilePath path;
        std::optional<qint64> maxBytes;
        int error;
        QByteArray expected;
    };
    const std::vector<Case> cases{
        {"a file larger than one read", root() / "big", std::nullopt, 0, big},
        {"a file of exactly the limit", root() / "big", big.size(), 0, big},
        {"a file one byte over the limit", root() / "big", big.size() - 1, EFBIG, {}},
        {"an empty file", root() / "empty", 0, 0, ""},
        // A size of 0 to the kernel, and still something to read.
        {"a file of the process file system", FilePath("/proc/version"), std::nullopt, 0, version},
        {"a folder", root(), std::nullopt, EISDIR, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UniqueFd fd(::open(c.path.native().c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.isValid());
        QByteArray content("left from before");
        EXPECT_EQ(forgekit::readAll(fd.get(), content, c.maxBytes), c.error);
        if (c.error == 0) {
            EXPECT_EQ(content, c.expected);
        }
    }

    // The one reader of whole files, over the same loop.
    EXPECT_EQ(forgekit::readRegularFile(root() / "big", std::numeric_limits<qint64>::max()), big);
    const auto missing = forgekit::readRegularFileChecked(root() / "missing", 1);
    EXPECT_FALSE(missing.bytes);
    EXPECT_EQ(missing.outcome, forgekit::RegularFileRead::Outcome::missing);
}

// Only a regular file is opened, and what is refused says why; a FIFO is refused without waiting for a
// writer.
TEST(OpenRegularFile, OpensRegularFilesAloneAndTellsWhyNot) {
    write(root() / "file", "12345");
    ASSERT_EQ(::mkfifo((root() / "fifo").native().c_str(), 0600), 0);
    ASSERT_EQ(::symlink("file", (root() / "link").native().c_str()), 0);
    struct Case {
        const char* name;
        FilePath path;
        std::optional<qint64> maxBytes;
        bool open;
        int error;
        mode_t kind;
    };
    const std::vector<Case> cases{
        {"a regular file", root() / "file", std::nullopt, true, 0, S_IFREG},
        {"a link to one", root() / "link", 5, true, 0, S_IFREG},
        {"a file over the bound", root() / "file", 4, false, EFBIG, S_IFREG},
        {"a folder", root(), std::nullopt, false, 0, S_IFDIR},
        {"a FIFO", root() / "fifo", std::nullopt, false, 0, S_IFIFO},
        {"nothing", root() / "missing", std::nullopt, false, ENOENT, 0},
        {"an empty path", FilePath(), std::nullopt, false, EINVAL, 0},
        {"a path with a NUL byte", FilePath(std::string("a\0b", 3)), std::nullopt, false, EINVAL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = forgekit::openRegularFile(c.path, c.maxBytes);
        EXPECT_EQ(file.isOpen(), c.open);
        EXPECT_EQ(file.error, c.error);
        if (c.kind != 0) {
            EXPECT_EQ(file.info.st_mode & S_IFMT, c.kind);
        }
    }

    // What lstat said of a regular file stands for the look; the descriptor is still checked.
    struct stat seen {};
    ASSERT_EQ(::lstat((root() / "file").native().c_str(), &seen), 0);
    const auto file = forgekit::openRegularFile(root() / "file", std::nullopt, &seen);
    ASSERT_TRUE(file.isOpen());
    char buffer[8];
    EXPECT_EQ(forgekit::readRetrying(file.fd.get(), buffer, sizeof buffer), 5);
}

TEST(ReadAll, EndsAtAShortReadOnlyWhenAskedTo) {
    // A pipe whose writer stays: only a short read can tell that all there is has come.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
    const UniqueFd readEnd(pipeEnds[0]);
    const UniqueFd writeEnd(pipeEnds[1]);
    QByteArray content;
    ASSERT_EQ(::write(writeEnd.get(), "first", 5), 5);
    EXPECT_EQ(forgekit::readAll(readEnd.get(), content, std::nullopt, forgekit::ReadEnd::shortRead), 0);
    EXPECT_EQ(content, "first");
    ASSERT_EQ(::write(writeEnd.get(), "second", 6), 6);
    EXPECT_EQ(forgekit::readAll(readEnd.get(), content), EAGAIN);
}

} // namespace filesystemtests
