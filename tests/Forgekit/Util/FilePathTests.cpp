/*
 * Tests FilePath, a path held as raw bytes: how its text is normalised and split into components,
 * its stem and extension, the six forms of the / operator, prefixes and URLs, home(), exists() and
 * mkdir(). The helpers touch, isFolder and modeOf use POSIX calls directly, so their answers don't
 * rest on FilePath itself. The tests that touch the disk work under testsupport::testRoot(). The
 * mkdir tests read logSink() to check that each failure logs exactly one fault message and that a
 * success logs none.
 */
#include "Forgekit/Util/FilePath.h"
#include "TestSupport.h"

#include <QScopeGuard>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

// Readable failure messages.
namespace forgekit {} // namespace forgekit

using namespace forgekit;
using testsupport::logSink;

namespace {

FilePath root() {
    return FilePath(testsupport::testRoot());
}

// Creates the file or empties an existing one; false when open fails.
bool touch(const FilePath& path) {
    const int fd = ::open(path.native().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// stat follows links, and a failing stat counts as "not a folder".
bool isFolder(const FilePath& path) {
    struct stat info {};
    return ::stat(path.native().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Keeps the permission bits together with setuid, setgid and sticky. If stat fails, the zeroed
// struct gives 0.
mode_t modeOf(const FilePath& path) {
    struct stat info {};
    ::stat(path.native().c_str(), &info);
    return info.st_mode & 07777;
}

} // namespace

// Runs of slashes collapse, and a trailing slash stays in the text but adds no component. The root
// has no components and no last component, and it is its own parent. A bare relative name has an
// empty parent.
TEST(FilePath, TextIsNormalisedAndSplitIntoComponents) {
    const struct {
        const char* text;
        const char* normalised;
        std::vector<std::string> components;
        const char* last;
        const char* parent;
    } cases[] = {
        {"/a//b///c.txt", "/a/b/c.txt", {"a", "b", "c.txt"}, "c.txt", "/a/b"},
        {"/a/b/", "/a/b/", {"a", "b"}, "b", "/a"},
        {"rel/x", "rel/x", {"rel", "x"}, "x", "rel"},
        {"x", "x", {"x"}, "x", ""},
        {"/", "/", {}, nullptr, "/"},
        {"", "", {}, nullptr, ""},
    };
    for (const auto& c : cases) {
        const FilePath path(c.text);
        EXPECT_EQ(path.native(), c.normalised) << c.text;
        std::vector<std::string> names;
        for (const auto& component : path.components())
            names.push_back(component.native());
        EXPECT_EQ(names, c.components) << c.text;
        if (c.last)
            EXPECT_EQ(path.lastComponent(), FilePath::Component(std::string(c.last))) << c.text;
        else
            EXPECT_EQ(path.lastComponent(), std::nullopt) << c.text;
        EXPECT_EQ(path.parent().native(), c.parent) << c.text;
    }
}

// Only a dot with text on both sides starts an extension, and only the last dot counts:
// report.tar.gz gives gz. .profile, name. and .. have none, and a dot in a folder name above
// doesn't count.
TEST(FilePath, StemAndExtensionOfTheLastComponent) {
    const struct {
        const char* text;
        const char* stem;
        std::optional<QString> extension;
    } cases[] = {
        {"/a/report.tar.gz", "report.tar", QStringLiteral("gz")},
        {"/a/.profile", ".profile", std::nullopt},
        {"/a/name.", "name.", std::nullopt},
        {"/a.d/plain", "plain", std::nullopt},
        {"/a/..", "..", std::nullopt},
        {"/", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilePath(c.text).stem(), QString::fromUtf8(c.stem)) << c.text;
        EXPECT_EQ(FilePath(c.text).extension(), c.extension) << c.text;
    }
}

// Joining puts exactly one slash between the sides, merging any already there, and neither trims
// whitespace nor expands ~. An empty right side leaves the base as it is, and an empty left side
// gives a relative path.
TEST(FilePath, JoiningOperatorHasSixFormsThatNeitherTrimNorExpand) {
    const FilePath base("/base");
    const FilePath::Component name(std::string("name"));
    EXPECT_EQ(base / QStringLiteral("a/b"), FilePath("/base/a/b"));
    EXPECT_EQ(base / name, FilePath("/base/name"));
    EXPECT_EQ(base / FilePath("rel/x"), FilePath("/base/rel/x"));
    EXPECT_EQ(QStringLiteral("/t") / name, FilePath("/t/name"));
    EXPECT_EQ(QStringLiteral("/t") / FilePath("rel"), FilePath("/t/rel"));
    EXPECT_EQ(QStringLiteral("/t") / QStringLiteral("u"), FilePath("/t/u"));

    EXPECT_EQ((base / QStringLiteral(" ~/x\n")).native(), "/base/ ~/x\n");
    EXPECT_EQ((QStringLiteral("~") / QStringLiteral("x")).native(), "~/x");
    EXPECT_EQ(base / QString(), base);
    EXPECT_EQ(FilePath() / QStringLiteral("x"), FilePath("x"));
    EXPECT_EQ(FilePath("/") / QStringLiteral("x"), FilePath("/x"));
    EXPECT_EQ(FilePath("/a/") / QStringLiteral("/x"), FilePath("/a/x"));
}

// startsWith compares whole components, so /home/us is not under /home/u, and a relative path is
// never under an absolute one. removingPrefix gives the relative rest, or nullopt when the prefix
// doesn't match.
TEST(FilePath, PrefixesAndUrlsRoundTrip) {
    const FilePath path("/home/u/Startup/a b.sh");
    EXPECT_TRUE(path.startsWith(FilePath("/home/u")));
    EXPECT_FALSE(path.startsWith(FilePath("/home/us")));
    EXPECT_FALSE(FilePath("home/u/x").startsWith(FilePath("/home/u")));
    EXPECT_EQ(path.removingPrefix(FilePath("/home/u")), FilePath("Startup/a b.sh"));
    EXPECT_EQ(path.removingPrefix(FilePath("/other")), std::nullopt);

    EXPECT_EQ(FilePath::fromUrl(path.url()), path);
    // Only file URLs convert back.
    EXPECT_EQ(FilePath::fromUrl(QUrl(QStringLiteral("https://example.com/a"))), std::nullopt);
}

// A trailing slash survives into the URL and a space is percent-encoded. Characters special to
// URLs, such as # ? %, come back intact through toLocalFile.
TEST(FilePath, UrlIsAFolderUrlExactlyWhenTheTextEndsInASlash) {
    const auto folder = FilePath("/tmp/some folder/").url();
    const auto file = FilePath("/tmp/some folder").url();
    EXPECT_TRUE(folder.isLocalFile());
    EXPECT_EQ(folder.toString(QUrl::FullyEncoded), QStringLiteral("file:///tmp/some%20folder/"));
    EXPECT_EQ(file.toString(QUrl::FullyEncoded), QStringLiteral("file:///tmp/some%20folder"));
    EXPECT_EQ(FilePath("/").url().toString(), QStringLiteral("file:///"));
    EXPECT_EQ(FilePath("/a/#?%").url().toLocalFile(), QStringLiteral("/a/#?%"));
}

// home() equals $HOME and returns the same object on every call, checked by address.
TEST(FilePath, HomeIsTheUsersHomeFolderBuiltOnce) {
    const auto& first = FilePath::home();
    EXPECT_EQ(first, FilePath(std::string(std::getenv("HOME"))));
    EXPECT_EQ(&FilePath::home(), &first);
}

// exists() follows links, so a link to a real file exists and a dangling link doesn't. The empty
// path doesn't exist either.
TEST(FilePath, ExistsFollowsSymbolicLinks) {
    const auto file = root() / QStringLiteral("file");
    ASSERT_TRUE(touch(file));
    ASSERT_EQ(::symlink(file.native().c_str(), (root() / QStringLiteral("link")).native().c_str()), 0);
    ASSERT_EQ(::symlink("gone", (root() / QStringLiteral("dangling")).native().c_str()), 0);

    EXPECT_TRUE(file.exists());
    EXPECT_TRUE(root().exists());
    EXPECT_TRUE((root() / QStringLiteral("link")).exists());
    EXPECT_FALSE((root() / QStringLiteral("dangling")).exists());
    EXPECT_FALSE((root() / QStringLiteral("missing")).exists());
    EXPECT_FALSE(FilePath().exists());
    // Everything after a NUL counts: this is not the existing file.
    EXPECT_FALSE(FilePath(file.native() + std::string("\0x", 2)).exists());
}

// An entry already at the path counts as success, even when it is a plain file. Nothing is
// changed, not even the mode of an existing folder (0700 stays), and nothing is logged.
TEST(FilePath, MkdirOnSomethingThatExistsDoesNothing) {
    const auto file = root() / QStringLiteral("plain-file");
    ASSERT_TRUE(touch(file));
    EXPECT_TRUE(file.mkdir(false, 0755));
    EXPECT_FALSE(isFolder(file));

    const auto folder = root() / QStringLiteral("private");
    ASSERT_EQ(::mkdir(folder.native().c_str(), 0700), 0);
    EXPECT_TRUE(folder.mkdir(true, 0755));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(logSink().entries().empty());
}

TEST(FilePath, MkdirCreatesFoldersWithExactlyTheGivenPermissions) {
    // With a umask of 077, every folder made, the intermediates included, still gets exactly the
    // mode asked for.
    testsupport::ScopedUmask mask(077);
    const auto deep = root() / QStringLiteral("a/b/c/");
    EXPECT_TRUE(deep.mkdir(true, 0755));
    for (const auto& made : {root() / QStringLiteral("a"), root() / QStringLiteral("a/b"), deep}) {
        EXPECT_TRUE(isFolder(made)) << made.native();
        EXPECT_EQ(modeOf(made), 0755u) << made.native();
    }

    const auto single = root() / QStringLiteral("single");
    EXPECT_TRUE(single.mkdir(false, 0711));
    EXPECT_EQ(modeOf(single), 0711u);
    EXPECT_TRUE(logSink().entries().empty());
}

// Without intermediates, a missing parent makes mkdir fail without creating that parent. The
// single fault message carries the path, strerror and errno; its second argument is empty.
TEST(FilePath, MkdirFailureGivesFalseAndOneFaultMessage) {
    const auto orphan = root() / QStringLiteral("missing/child");
    EXPECT_FALSE(orphan.mkdir(false, 0755));
    EXPECT_FALSE((root() / QStringLiteral("missing")).exists());

    const auto entries = logSink().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::fault);
    EXPECT_EQ(entries[0].arguments.value(0), QStringLiteral("Error creating directory '") + orphan.string() +
                                                 QStringLiteral("': No such file or directory (2)"));
    EXPECT_EQ(entries[0].arguments.value(1), QString());
}

// Each case logs exactly one fault message of its own, since the sink is cleared first. The
// dangling link never becomes a folder, and the text before the NUL is never created.
TEST(FilePath, MkdirReportsFailureWhenNoFolderCanBeMade) {
    const auto file = root() / QStringLiteral("file");
    ASSERT_TRUE(touch(file));
    const auto dangling = root() / QStringLiteral("dangling");
    ASSERT_EQ(::symlink("gone", dangling.native().c_str()), 0);

    const struct {
        const char* name;
        FilePath path;
        bool intermediates;
    } cases[] = {
        {"below a file", file / QStringLiteral("sub"), true},
        {"below a file, no intermediates", file / QStringLiteral("sub"), false},
        {"a dangling link", dangling, false},
        {"a dangling link, intermediates", dangling, true},
        {"below a dangling link", dangling / QStringLiteral("sub"), true},
        {"the empty path", FilePath(), true},
        {"the empty path, no intermediates", FilePath(), false},
        {"a path with a NUL", FilePath((root() / QStringLiteral("nul")).native() + std::string("\0x", 2)),
         true},
        {"an overlong name", root() / QString(300, u'n'), false},
        {"an overlong path", root() / QStringLiteral("n/").repeated(3000), true},
    };
    for (const auto& c : cases) {
        logSink().clear();
        EXPECT_FALSE(c.path.mkdir(c.intermediates, 0755)) << c.name;
        EXPECT_EQ(logSink().matching(QStringLiteral("Error creating directory '"), LogLevel::fault).size(),
                  1u)
            << c.name;
    }
    EXPECT_FALSE(isFolder(dangling));
    EXPECT_FALSE((root() / QStringLiteral("nul")).exists());
}

// A name whose bytes aren't UTF-8 is kept byte for byte and still works for mkdir, exists,
// lastComponent and parent.
TEST(FilePath, NamesThatAreNotUtf8StillNameTheirFiles) {
    const std::string bytes = root().native() + "/bad-\xff\xfe-name";
    const FilePath path(bytes);
    EXPECT_EQ(path.native(), bytes);
    EXPECT_FALSE(path.exists());
    EXPECT_TRUE(path.mkdir(false, 0755));
    // Qt cannot remove a name it cannot decode when it clears the test folder.
    const auto cleanup = qScopeGuard([&] { ::rmdir(bytes.c_str()); });
    EXPECT_TRUE(isFolder(FilePath(bytes)));
    EXPECT_TRUE(path.exists());
    EXPECT_EQ(path.lastComponent()->native(), "bad-\xff\xfe-name");
    EXPECT_EQ(path.parent(), root());

    // Text and URL forms need valid text; they must merely not fail badly.
    EXPECT_FALSE(path.string().isEmpty());
    EXPECT_TRUE(path.url().isLocalFile());
    EXPECT_TRUE(FilePath(std::string("\xc3")).url().isValid());
}

// A 4,000,000-byte name stays one component and doesn't exist. A million slashes normalise to the
// root, and two NULs form one component that doesn't exist.
TEST(FilePath, HugeAndOddTextIsHandledWithoutHarm) {
    const FilePath huge(std::string(4'000'000, 'x'));
    EXPECT_FALSE(huge.exists());
    EXPECT_EQ(huge.components().size(), 1u);
    EXPECT_TRUE(huge.url().isValid());

    const FilePath slashes(std::string(1'000'000, '/'));
    EXPECT_EQ(slashes.native(), "/");
    EXPECT_TRUE(slashes.components().empty());

    const FilePath nul(std::string("\0\0", 2));
    EXPECT_FALSE(nul.exists());
    EXPECT_EQ(nul.components().size(), 1u);
}
