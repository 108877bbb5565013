/*
 * Tests the path helpers: names derived from a path (size, tags, extension), URL and "~" shell
 * forms, SHA-256 hashes, backup names taken from modification times, file queries, and copy, move,
 * replace, delete, backup and restore. The fixture works in `~/files` and points `SharedPaths`
 * backups at `~/files/backups`, putting the old setting back afterwards. Small helpers write and
 * read raw bytes, check for links, set exact modification times and turn a thrown `PlatformError`
 * into its errno code. Log checks go through the shared `logSink`; `DebugLogging` makes debug
 * messages reach it, but only while it is alive.
 */
#include "Forgekit/Extensions/FileCopying.h"
#include "Forgekit/Extensions/FileNames.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/FileSystem.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace forgekit;
using testsupport::logSink;

namespace forgekit {} // namespace forgekit

namespace {

// Turns on debug output for the app's default category for as long as the object lives, so
// debug-level "Copying", "Moving", "Deleting" and "Backing up" messages reach logSink; the
// destructor clears all filter rules.
struct DebugLogging {
    DebugLogging() {
        QLoggingCategory::setFilterRules(AppLogger::subsystem() + QStringLiteral(".default.debug=true"));
    }
    ~DebugLogging() { QLoggingCategory::setFilterRules(QString()); }
};

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// content is on disk before the next line runs.
void write(const FilePath& path, const std::string& content) {
    std::ofstream(path.native(), std::ios::binary) << content;
}

std::string read(const FilePath& path) {
    std::ifstream in(path.native(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// lstat looks at the link itself, not its target; a missing path gives false.
bool isLink(const FilePath& path) {
    struct stat info {};
    return ::lstat(path.native().c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Sets access and modification time to the same instant. AT_SYMLINK_NOFOLLOW changes a link
// itself, and an ASSERT here returns only from this helper.
void setModificationTime(const FilePath& path, long seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.native().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Gives the errno code of a thrown PlatformError after checking its domain, or 0 when the
// operation succeeds, so tests can expect success, a given code or any failure.
int errorCodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), QStringLiteral("NSPOSIXErrorDomain"));
        return error.code();
    }
    return 0;
}

// Sorted, so comparisons do not depend on the order in which the folder is read.
std::vector<std::string> entryNames(const FilePath& folder) {
    std::vector<std::string> names;
    for (const auto& child : children(folder))
        names.push_back(name(child).native());
    std::sort(names.begin(), names.end());
    return names;
}

// Work under the (emptied per test) home folder, so that messages show paths as "~/files/...".
class FilePathHelpersTest : public ::testing::Test {
protected:
    // The backups folder is redirected into the test's own folder and created. TearDown restores
    // the previous setting so that tests without the fixture see the usual one.
    void SetUp() override {
        root = FilePath::home() / "files";
        ASSERT_TRUE(root.mkdir());
        previousBackups = SharedPaths::backups();
        SharedPaths::setBackups(root / "backups");
        ASSERT_TRUE(SharedPaths::backups().mkdir());
    }
    void TearDown() override { SharedPaths::setBackups(previousBackups); }

    FilePath root;
    FilePath previousBackups;
};

} // namespace

TEST(FilePathHelpers, DerivedNames) {
    const FilePath photo("/a/photo_10x20.png");
    // Width 101.4 rounds to 101, which is odd and so becomes 102; height 50 is even and stays 50.
    EXPECT_EQ(withSize(photo, 101.4, 50.0), FilePath("/a/photo_102x50.png"));
    // The integer form follows the same rule: 3 is odd and becomes 4.
    EXPECT_EQ(withSize(photo, std::int64_t(3), std::int64_t(3)), FilePath("/a/photo_4x4.png"));
    // Halves round away from zero, then odd values move one step further away from zero.
    EXPECT_EQ(withSize(photo, 2.5, -3.0), FilePath("/a/photo_4x-4.png"));
    // A name with no size group gains one before its extension.
    EXPECT_EQ(withSize(FilePath("/a/icon.png"), 16.0, 16.0), FilePath("/a/icon_16x16.png"));
    EXPECT_EQ(nameWithoutSize(photo), QStringLiteral("photo.png"));

    const FilePath tagged("/a/x_[old].jpg");
    // An existing tag group is replaced, not added to.
    EXPECT_EQ(withTags(tagged, {QStringLiteral("a"), QStringLiteral("b")}), FilePath("/a/x_[a,b].jpg"));
    const FilePath emptyTags = withTags(tagged, {});
    EXPECT_EQ(emptyTags, FilePath("/a/x_[].jpg"));
    // "_[]" holds no tag, so a later call does not see it as the tag group.
    EXPECT_EQ(withTags(emptyTags, {QStringLiteral("c")}), FilePath("/a/x_[]_[c].jpg"));
    EXPECT_EQ(nameWithoutTags(tagged), QStringLiteral("x.jpg"));

    // Only the last extension is replaced; a name with none gets one added.
    EXPECT_EQ(withExtension(FilePath("/a/b.tar.gz"), QStringLiteral("zip")), FilePath("/a/b.tar.zip"));
    EXPECT_EQ(withExtension(FilePath("/a/Makefile"), QStringLiteral("bak")), FilePath("/a/Makefile.bak"));
}

TEST(FilePathHelpers, HasExtensionLowercasesOnlyThePath) {
    const struct {
        const char* path;
        QStringList list;
        bool expected;
    } cases[] = {
        {"/x/A.PNG", {QStringLiteral("png")}, true},
        {"/x/a.png", {QStringLiteral("PNG")}, false},
        {"/x/Makefile", {QStringLiteral("png")}, false},
        {"/x/a.tar.gz", {QStringLiteral("tar"), QStringLiteral("gz")}, true},
        {"/x/.profile", {QStringLiteral("profile")}, false},
    };
    // Only the path is lowercased, so "PNG" in the list never matches, and a leading-dot name such
    // as ".profile" counts as having no extension.
    for (const auto& c : cases)
        EXPECT_EQ(hasExtension(FilePath(c.path), c.list), c.expected) << c.path;
}

TEST(FilePathHelpers, ShellFormWritesTheHomeFolderAsTilde) {
    const QString home = FilePath::home().string();
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {home + QStringLiteral("/Desktop"), QStringLiteral("~/Desktop")},
        {home, QStringLiteral("~")},
        {home.toUpper() + QStringLiteral("/x"), QStringLiteral("~/x")},
        // The pattern has no boundary after the home folder.
        {home + QStringLiteral("ex/x"), QStringLiteral("~ex/x")},
        {QStringLiteral("/") + home + QStringLiteral("/x"), QStringLiteral("~/x")},
        {QStringLiteral("/tmp/x"), QStringLiteral("/tmp/x")},
        {QStringLiteral("/tmp") + home, QStringLiteral("/tmp") + home},
    };
    // The home folder is matched without regard to case and only at the start, after any extra
    // leading slashes; it is not matched elsewhere in the text.
    for (const auto& c : cases)
        EXPECT_EQ(shellString(c.text), c.expected) << c.text.toStdString();
    // A FilePath and a file URL both give the path form, while other URLs keep their
    // percent-encoded form.
    EXPECT_EQ(shellString(FilePath::home() / "a"), QStringLiteral("~/a"));
    EXPECT_EQ(shellString(QUrl::fromLocalFile(home + QStringLiteral("/a b"))), QStringLiteral("~/a b"));
    EXPECT_EQ(shellString(QUrl(QStringLiteral("https://example.com/a b"))),
              QStringLiteral("https://example.com/a%20b"));
}

TEST(FilePathHelpers, UrlConversions) {
    // A trailing slash is kept unless a hint says otherwise; checkFileSystem adds one because /tmp
    // exists as a folder. A path whose bytes cannot become a URL gives none.
    EXPECT_EQ(urlFromFilePath(FilePath("/a/b/")), QUrl(QStringLiteral("file:///a/b/")));
    EXPECT_EQ(urlFromFilePath(FilePath("/a/b")), QUrl(QStringLiteral("file:///a/b")));
    EXPECT_EQ(urlFromFilePath(FilePath("/a/b"), DirectoryHint::isDirectory),
              QUrl(QStringLiteral("file:///a/b/")));
    EXPECT_EQ(urlFromFilePath(FilePath("/a/b/"), DirectoryHint::notDirectory),
              QUrl(QStringLiteral("file:///a/b")));
    EXPECT_EQ(urlFromFilePath(FilePath("/tmp"), DirectoryHint::checkFileSystem),
              QUrl(QStringLiteral("file:///tmp/")));
    EXPECT_EQ(urlFromFilePath(FilePath(std::string("/a/\xff"))), std::nullopt);

    // filePath takes only file URLs; existingFilePath also requires that the path exists.
    EXPECT_EQ(filePath(QUrl(QStringLiteral("file:///a/b"))), FilePath("/a/b"));
    EXPECT_EQ(filePath(QUrl(QStringLiteral("https://example.com/a"))), std::nullopt);
    EXPECT_EQ(existingFilePath(QUrl(QStringLiteral("file:///tmp"))), FilePath("/tmp"));
    EXPECT_EQ(existingFilePath(QUrl(QStringLiteral("file:///no/such/thing"))), std::nullopt);
}

TEST(FilePathHelpers, SmallPathQueries) {
    const FilePath path = FilePath::home() / "a/b/c.txt";
    EXPECT_EQ(name(path).native(), "c.txt");
    EXPECT_EQ(parent(path), FilePath::home() / "a/b");
    EXPECT_EQ(appendingComponent(FilePath("/a"), QStringLiteral("b")), FilePath("/a/b"));
    // A prefix text is read as an outside path: trimmed, "~" expanded.
    EXPECT_EQ(removingPrefix(path, QStringLiteral(" ~/a\n")), FilePath("b/c.txt"));
    // A prefix the path does not start with, or an empty one, leaves the path as it is.
    EXPECT_EQ(removingPrefix(path, QStringLiteral("/elsewhere")), path);
    EXPECT_EQ(removingPrefix(path, QString()), path);
    EXPECT_EQ(removingPrefix(path, FilePath::home()), FilePath("a/b/c.txt"));
}

TEST(FilePathHelpers, HashesAreLowercaseSha256) {
    // The well-known SHA-256 digest of "abc", in lowercase hex.
    const QString abc = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256(QByteArray("abc")), abc);
    // pathSHA256 hashes the path's text, not the file, so the path "abc" gives the same digest.
    EXPECT_EQ(pathSHA256(FilePath("abc")), abc);
    // versionHash hashes the path followed by its modification timestamp, which is written "0.0"
    // for a missing file.
    EXPECT_EQ(versionHash(FilePath("/x/missing")), sha256(QByteArray("/x/missing0.0")));

    const FilePath file = FilePath::home() / "abc.txt";
    write(file, "abc");
    EXPECT_EQ(contentsSHA256(file), abc);
    EXPECT_EQ(contentsSHA256(FilePath::home() / "missing"), std::nullopt);
    // A folder has no contents to hash, so it gives none, as a missing file does.
    EXPECT_EQ(contentsSHA256(FilePath::home()), std::nullopt);
}

TEST_F(FilePathHelpersTest, BackupNameFollowsTheModificationTime) {
    // With no extension the name stays as it is, and no hash is added.
    EXPECT_EQ(backupName(FilePath("/x/Makefile")), QStringLiteral("Makefile"));
    // A missing file hashes its path with the timestamp 0.0.
    EXPECT_EQ(backupName(FilePath("/x/report.txt")),
              QStringLiteral("report_") + sha256(QByteArray("/x/report.txt0.0")) + QStringLiteral(".txt"));

    const FilePath report = root / "report.txt";
    write(report, "r");
    // 1 s plus 500,000,000 ns is read back as 1.5, and "1.5" is the text appended to the path
    // before hashing.
    setModificationTime(report, 1, 500'000'000);
    EXPECT_EQ(modificationTimestamp(report), 1.5);
    const QString first = backupName(report);
    EXPECT_EQ(first,
              QStringLiteral("report_") + sha256(report.string().toUtf8() + "1.5") + QStringLiteral(".txt"));
    // 1700000000 s plus 250,000,000 ns is hashed as "1700000000.25": no trailing zeros and no
    // exponent.
    setModificationTime(report, 1700000000, 250'000'000);
    const QString second = backupName(report);
    EXPECT_EQ(second, QStringLiteral("report_") + sha256(report.string().toUtf8() + "1700000000.25") +
                          QStringLiteral(".txt"));
    EXPECT_EQ(backupPath(report), SharedPaths::backups() / second);
}

TEST_F(FilePathHelpersTest, AttributesSizeAndChildren) {
    const FilePath file = root / "f.bin";
    write(file, "12345");
    const FilePath link = root / ".link";
    // The link's name starts with a dot, so the listing below shows that hidden entries are
    // included.
    ASSERT_EQ(::symlink(file.native().c_str(), link.native().c_str()), 0);

    const auto fileAttributes = attributes(file);
    EXPECT_EQ(fileAttributes.value(FileAttributeKey::type).toString(), QStringLiteral("regular"));
    EXPECT_EQ(fileAttributes.value(FileAttributeKey::size).toLongLong(), 5);
    EXPECT_TRUE(fileAttributes.value(FileAttributeKey::modificationDate).toDateTime().isValid());
    // The link itself, not what it points to.
    EXPECT_EQ(attributes(link).value(FileAttributeKey::type).toString(), QStringLiteral("symbolicLink"));
    EXPECT_EQ(errorCodeOf([&] { attributes(root / "missing"); }), ENOENT);

    EXPECT_EQ(fileSize(file), 5);
    EXPECT_EQ(fileSize(root / "missing"), std::nullopt);
    // The missing file's size query logs exactly one fault-level "Error: " message.
    EXPECT_EQ(logSink().matching(QStringLiteral("Error: "), LogLevel::fault).size(), 1u);
    EXPECT_EQ(modificationTimestamp(root / "missing"), std::nullopt);

    EXPECT_TRUE(isDirectory(root));
    EXPECT_FALSE(isDirectory(file));
    EXPECT_FALSE(isDirectory(root / "missing"));
    EXPECT_EQ(entryNames(root), (std::vector<std::string>{".link", "backups", "f.bin"}));
    // A file or a missing path has no children, and no failure is raised.
    EXPECT_TRUE(children(file).empty());
    EXPECT_TRUE(children(root / "missing").empty());
}

TEST_F(FilePathHelpersTest, DirCreatesTheFolderAsWritten) {
    // The intermediate folder "x" is created too; the last folder gets the mode given.
    const FilePath made = dir(root.string() + QStringLiteral("/x/y"), 0700);
    EXPECT_EQ(made, root / "x/y");
    struct stat info {};
    ASSERT_EQ(::stat(made.native().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The text is not trimmed.
    EXPECT_EQ(dir(root.string() + QStringLiteral("/ z"), 0755), root / " z");
}

TEST_F(FilePathHelpersTest, WaitUntilExists) {
    const FilePath file = root / "f";
    write(file, "");
    // An existing file returns true at once.
    EXPECT_TRUE(waitUntilExists(file, 5.0));
    QElapsedTimer timer;
    timer.start();
    // A path that never appears makes it wait out the 0.2 s timeout and return false; 190 ms
    // leaves room for timer granularity.
    EXPECT_FALSE(waitUntilExists(root / "never", 0.2));
    EXPECT_GE(timer.elapsed(), 190);
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(FilePathHelpersTest, CopyAndMoveMainPaths) {
    DebugLogging debug;
    const FilePath file = root / "a.txt";
    write(file, "A");

    // copy returns the final path, and its debug message shows both paths in "~" form.
    EXPECT_EQ(copy(file, root / "b.txt"), root / "b.txt");
    EXPECT_EQ(read(root / "b.txt"), "A");
    EXPECT_EQ(read(file), "A");
    EXPECT_EQ(logSink()
                  .matching(QStringLiteral("Copying path ~/files/a.txt to ~/files/b.txt"), LogLevel::debug)
                  .size(),
              1u);

    // Onto an existing folder: into it.
    const FilePath folder = root / "folder";
    ASSERT_TRUE(folder.mkdir());
    // Onto an existing folder the result is folder/name, and that path is returned.
    EXPECT_EQ(copy(file, folder), folder / "a.txt");
    EXPECT_EQ(read(folder / "a.txt"), "A");

    // A folder with its contents; links stay links.
    ASSERT_TRUE((folder / "sub").mkdir());
    write(folder / "sub/deep", "D");
    ASSERT_EQ(::symlink("deep", (folder / "sub/link").native().c_str()), 0);
    EXPECT_EQ(copy(folder, root / "copied"), root / "copied");
    EXPECT_EQ(read(root / "copied/sub/deep"), "D");
    EXPECT_TRUE(isLink(root / "copied/sub/link"));
    EXPECT_EQ(read(root / "copied/a.txt"), "A");

    EXPECT_EQ(move(root / "b.txt", root / "c.txt"), root / "c.txt");
    EXPECT_FALSE((root / "b.txt").exists());
    EXPECT_EQ(read(root / "c.txt"), "A");
    // Moving into an existing folder likewise places the item inside it.
    EXPECT_EQ(move(root / "copied", folder), folder / "copied");
    EXPECT_EQ(read(folder / "copied/sub/deep"), "D");
    EXPECT_EQ(
        logSink().matching(QStringLiteral("Moving path ~/files/copied to ~/files/folder/copied")).size(), 1u);
}

TEST_F(FilePathHelpersTest, ReplaceSwapsInTheNewItem) {
    const FilePath source = root / "new";
    write(source, "new");
    const FilePath target = root / "old";
    write(target, "old");
    // The third argument, true, lets an existing target be replaced; a copy leaves the source in
    // place.
    EXPECT_EQ(copy(source, target, true), target);
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(read(source), "new");

    write(source, "moved");
    EXPECT_EQ(move(source, target, true), target);
    EXPECT_EQ(read(target), "moved");
    EXPECT_FALSE(source.exists());

    // Items of another kind are replaced as a whole: a file by a folder and a folder by a file.
    const FilePath tree = root / "tree";
    ASSERT_TRUE(tree.mkdir());
    write(tree / "t", "t");
    EXPECT_EQ(copy(tree, target, true), target);
    EXPECT_EQ(read(target / "t"), "t");
    const FilePath folder = root / "folder";
    ASSERT_TRUE((folder / "tree/inner").mkdir());
    const FilePath named = root / "swap/tree";
    ASSERT_TRUE(named.parent().mkdir());
    write(named, "file");
    // The folder already holds "tree", so the target is folder/tree: a folder that a file now
    // replaces.
    EXPECT_EQ(move(named, folder, true), folder / "tree");
    EXPECT_EQ(read(folder / "tree"), "file");
    EXPECT_FALSE(named.exists());

    // Nothing of the work is left behind.
    EXPECT_EQ(entryNames(folder), std::vector<std::string>{"tree"});
    // Only the expected names remain, so whatever the swap uses in between is gone afterwards.
    EXPECT_EQ(entryNames(root), (std::vector<std::string>{"backups", "folder", "old", "swap", "tree"}));
    EXPECT_TRUE(entryNames(root / "swap").empty());
}

TEST_F(FilePathHelpersTest, CopyAndMoveFailures) {
    const FilePath file = root / "a.txt";
    write(file, "A");
    const FilePath other = root / "b.txt";
    write(other, "B");

    // A missing source is a failure, never the source path handed back as if the work were done.
    for (const auto operation : {BackupOperation::copy, BackupOperation::move}) {
        // The same checks run against copy and against move through one function pointer.
        auto run = operation == BackupOperation::copy ? &copy : &move;
        EXPECT_EQ(errorCodeOf([&] { run(root / "missing", other, true); }), ENOENT);
        EXPECT_EQ(read(other), "B");
        // Something in the way without replace.
        EXPECT_EQ(errorCodeOf([&] { run(file, other, false); }), EEXIST);
        EXPECT_EQ(read(file), "A");
        EXPECT_EQ(read(other), "B");
        // A file where a folder is expected.
        EXPECT_NE(errorCodeOf([&] { run(file, other / "x", false); }), 0);
        EXPECT_EQ(read(file), "A");
    }
    // One "doesn't exist" fault per operation in the loop, so two in all.
    EXPECT_EQ(
        logSink()
            .matching(QStringLiteral("Path doesn't exist: ") + (root / "missing").string(), LogLevel::fault)
            .size(),
        2u);

    // A folder cannot go into itself.
    ASSERT_TRUE((root / "tree/sub").mkdir());
    // Copying a folder into its own subfolder is refused with EINVAL; the move fails too, and the
    // subfolder stays empty.
    EXPECT_EQ(errorCodeOf([&] { copy(root / "tree", root / "tree/sub"); }), EINVAL);
    EXPECT_NE(errorCodeOf([&] { move(root / "tree", root / "tree/sub"); }), 0);
    EXPECT_EQ(entryNames(root / "tree/sub"), std::vector<std::string>{});

    // A copy that fails half-way (at a socket, which belongs to the file system it is on) leaves the item it
    // was to replace as it was.
    const FilePath withSocket = root / "withSocket";
    ASSERT_TRUE(withSocket.mkdir());
    write(withSocket / "a", "a");
    const UniqueFd socket(testsupport::bindLocalSocket((withSocket / "socket").string()));
    ASSERT_TRUE(socket.isValid());
    // The failed copy leaves "b.txt" unchanged and no leftover entry in root.
    EXPECT_EQ(errorCodeOf([&] { copy(withSocket, other, true); }), ENOTSUP);
    EXPECT_EQ(read(other), "B");
    EXPECT_EQ(entryNames(root),
              (std::vector<std::string>{"a.txt", "b.txt", "backups", "tree", "withSocket"}));

    // A named pipe is no such failure: the copy holds a new one.
    const FilePath withFifo = root / "withFifo";
    ASSERT_TRUE(withFifo.mkdir());
    ASSERT_EQ(::mkfifo((withFifo / "pipe").native().c_str(), 0640), 0);
    // The pipe is recreated as a pipe with the same 0640 mode, not read as a file.
    EXPECT_EQ(copy(withFifo, root / "fifoCopy"), root / "fifoCopy");
    struct stat copied {};
    ASSERT_EQ(::lstat((root / "fifoCopy/pipe").native().c_str(), &copied), 0);
    EXPECT_TRUE(S_ISFIFO(copied.st_mode));
    EXPECT_EQ(copied.st_mode & 07777, 0640u);
}

TEST_F(FilePathHelpersTest, CopyOntoItselfNeverDeletesTheSource) {
    const FilePath file = root / "a.txt";
    write(file, "A");
    const FilePath link = root / "link";
    ASSERT_EQ(::symlink(file.native().c_str(), link.native().c_str()), 0);
    const struct {
        BackupOperation operation;
        FilePath source;
        FilePath destination;
        const char* message;
    } cases[] = {
        {BackupOperation::copy, file, file, "Trying to copy path to itself: "},
        {BackupOperation::move, file, file, "Trying to move path to itself: "},
        // The folder holding the source: the target is the source itself, which replacing must not delete.
        {BackupOperation::copy, file, root, "Trying to copy path to itself: "},
        {BackupOperation::move, file, root, "Trying to move path to itself: "},
        // A link onto the file it points to.
        {BackupOperation::copy, link, file, "Trying to copy path to itself: "},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so each case must log its own fault exactly once.
        logSink().clear();
        auto run = c.operation == BackupOperation::copy ? &copy : &move;
        // Each case returns the source path unchanged and leaves both the file and the link
        // intact.
        EXPECT_EQ(run(c.source, c.destination, true), c.source) << c.destination.native();
        EXPECT_EQ(read(file), "A");
        EXPECT_TRUE(isLink(link));
        EXPECT_EQ(logSink().matching(QLatin1String(c.message) + c.source.string(), LogLevel::fault).size(),
                  1u);
    }
}

TEST_F(FilePathHelpersTest, DeletePath) {
    DebugLogging debug;
    const FilePath tree = root / "tree";
    ASSERT_TRUE((tree / "sub").mkdir());
    write(tree / "sub/f", "f");
    deletePath(tree);
    EXPECT_FALSE(tree.exists());
    EXPECT_EQ(logSink().matching(QStringLiteral("Deleting path ~/files/tree"), LogLevel::debug).size(), 1u);
    // Deleting a path that is already gone raises nothing and logs no second "Deleting path"
    // message.
    deletePath(tree);
    EXPECT_EQ(logSink().matching(QStringLiteral("Deleting path")).size(), 1u);
}

TEST_F(FilePathHelpersTest, BackupAndRestore) {
    DebugLogging debug;
    const FilePath file = root / "notes.txt";
    write(file, "v1");
    const FilePath expected = backupPath(file);

    // By default, backup copies the file to backupPath and leaves the original as it is.
    EXPECT_EQ(backup(file), expected);
    EXPECT_EQ(read(expected), "v1");
    EXPECT_EQ(read(file), "v1");
    EXPECT_EQ(logSink()
                  .matching(QStringLiteral("Backing up path ~/files/notes.txt to ~/files/backups/notes_"),
                            LogLevel::debug)
                  .size(),
              1u);

    // An existing backup stays untouched without replace, and is replaced with it.
    write(expected, "older backup");
    // Without replace, the existing backup stays, but its path is still returned.
    EXPECT_EQ(backup(file), expected);
    EXPECT_EQ(read(expected), "older backup");
    EXPECT_EQ(backup(file, std::nullopt, true), expected);
    EXPECT_EQ(read(expected), "v1");

    // Restoring by default finds the backup while the file keeps its modification time.
    write(expected, "from backup");
    // With false the call gives none and the file keeps "v1"; with true the backup's content
    // replaces the file and the backup itself is gone.
    EXPECT_EQ(restore(file, std::nullopt, false), std::nullopt);
    EXPECT_EQ(read(file), "v1");
    EXPECT_EQ(restore(file, std::nullopt, true), file);
    EXPECT_EQ(read(file), "from backup");
    EXPECT_FALSE(expected.exists());

    // A missing backup is a failure, not the backup's path.
    EXPECT_EQ(restore(file, root / "no-backup", true), std::nullopt);
    EXPECT_EQ(read(file), "from backup");

    // Moving into a chosen place.
    const FilePath chosen = root / "chosen.txt";
    // A move to a chosen place takes the file away; restoring from that place brings it back.
    EXPECT_EQ(backup(file, chosen, false, BackupOperation::move), chosen);
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(restore(file, chosen), file);
    EXPECT_EQ(read(file), "from backup");
}

TEST_F(FilePathHelpersTest, BackupFailures) {
    // A missing source gives none and logs one fault.
    EXPECT_EQ(backup(root / "missing"), std::nullopt);
    EXPECT_EQ(
        logSink()
            .matching(QStringLiteral("Path doesn't exist: ") + (root / "missing").string(), LogLevel::fault)
            .size(),
        1u);

    const FilePath file = root / "a.txt";
    write(file, "A");
    // A file where the backups folder should be.
    const FilePath blocker = root / "blocker";
    write(blocker, "");
    testing::internal::CaptureStdout();
    // A file stands where the backup's folder would be, so the backup fails: none is returned, one
    // line starting "Backup error " goes to stdout, and the source is untouched.
    EXPECT_EQ(backup(file, blocker / "a.txt"), std::nullopt);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.rfind("Backup error ", 0), 0u) << output;
    EXPECT_EQ(output.back(), '\n');
    EXPECT_EQ(read(file), "A");
}

TEST(SharedPaths, ValuesAndTheBackupsFolder) {
    // Without the fixture this is the usual backups folder: it sits in a folder named after the
    // app and is created with mode 0700.
    const FilePath backups = SharedPaths::backups();
    EXPECT_TRUE(isDirectory(backups));
    EXPECT_EQ(name(backups).native(), "backups");
    EXPECT_EQ(name(backups.parent()).string(), AppIdentity::main().name);
    struct stat info {};
    ASSERT_EQ(::stat(backups.native().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(SharedPaths::tmp(), FilePath("/tmp"));
    SharedPaths::setTmp(FilePath("/var/tmp"));
    EXPECT_EQ(SharedPaths::tmp(), FilePath("/var/tmp"));
    // Setting tmp back to /tmp keeps the change from reaching later tests.
    SharedPaths::setTmp(FilePath("/tmp"));
    EXPECT_EQ(SharedPaths::root(), FilePath("/"));
    EXPECT_EQ(SharedPaths::applications(), FilePath("/usr/share/applications"));
}
