/*
 * Tests for adding startup entries to a folder. entryFileName turns a name and an extension into
 * one file name component that fits within maxEntryNameBytes. entryURL checks and normalizes the
 * text of a link, and entryURLText writes it back. webLocationContent, scriptContent and
 * scriptPermissions give the contents and modes that new entries are written with.
 * createEntryFile, createEntryLink and createLinkEntry place a file or a symbolic link without
 * replacing anything, and report created, nameTaken or failed together with an errno. Some tests
 * use testsupport hooks to force the answers a rename gives, or mount bindfs, so that the fallback
 * paths run.
 */
#include "TestSupport.h"
#include "app/engine/AddEntries.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

using namespace dawnbox;
using forgekit::FilePath;

namespace {

// The folder is created with its parents under the test root; if it already exists, the existing
// one is used.
QString folderAt(const QString& name) {
    const QString path = testsupport::testRoot() + u'/' + name;
    QDir().mkpath(path);
    return path;
}

// lstat reads the link itself rather than its target. The mask keeps the permission bits together
// with setuid, setgid and sticky, and if lstat fails the zeroed struct gives 0.
int modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return static_cast<int>(info.st_mode & 07777);
}

} // namespace

TEST(EntryFileName, HostileNamesBecomeOneVisibleComponentThatFits) {
    // 300 characters of two bytes each make 600 bytes, well over the limit, so this name must be
    // cut.
    const QString longName(300, QChar(0xE9)); // "é", two bytes each
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                                             "\xF0\x9F\x91\xA7"); // one grapheme of five code points
    const QString oneHugeGrapheme = u'a' + QString(400, QChar(0x0301));
    struct Case {
        QString name;
        QString extension;
        std::optional<QString> expected;
    };
    // Slashes and colons become underscores. A leading dot or dash becomes an underscore, but only
    // the first character: ".." gives "_." and "../../x" gives "_._.._x". Newline, tab, NUL and
    // the shell characters $ ` | & become underscores, while spaces, parentheses and ~ stay. Lone
    // surrogates become underscores. An empty name gives no name at all.
    const std::vector<Case> cases = {
        {QStringLiteral("Backup"), {}, QStringLiteral("Backup")},
        {QStringLiteral("notes.sh"), {}, QStringLiteral("notes.sh")},
        {QStringLiteral("My Site"), QStringLiteral(".webloc"), QStringLiteral("My Site.webloc")},
        {QStringLiteral("a/b:c"), QStringLiteral(".link"), QStringLiteral("a_b_c.link")},
        {QStringLiteral("/"), {}, QStringLiteral("_")},
        {QStringLiteral("/etc/passwd"), {}, QStringLiteral("_etc_passwd")},
        {QStringLiteral("."), {}, QStringLiteral("_")},
        {QStringLiteral(".."), {}, QStringLiteral("_.")},
        {QStringLiteral("../../x"), QStringLiteral(".shortcut"), QStringLiteral("_._.._x.shortcut")},
        {QStringLiteral(".hidden"), {}, QStringLiteral("_hidden")},
        {QStringLiteral("-rf"), {}, QStringLiteral("_rf")},
        {QStringLiteral("--help"), QStringLiteral(".link"), QStringLiteral("_-help.link")},
        {QStringLiteral("line\nbreak\ttab"), {}, QStringLiteral("line_break_tab")},
        {QStringLiteral("carriage\rreturn"), {}, QStringLiteral("carriage\rreturn")},
        {QString(QChar(0)) + QStringLiteral("nul"), {}, QStringLiteral("_nul")},
        {QStringLiteral("$(rm -rf ~);`x`|&"), {}, QStringLiteral("_(rm -rf ~)__x___")},
        {QStringLiteral("日本語 ✓"), {}, QStringLiteral("日本語 ✓")},
        {QStringLiteral("bad") + QChar(0xD800) + QStringLiteral("half"), {}, QStringLiteral("bad_half")},
        {QString(QChar(0xDC00)), {}, QStringLiteral("_")},
        {QString(), QStringLiteral(".link"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto name = entryFileName(c.name, c.extension);
        EXPECT_EQ(name, c.expected) << c.name.toStdString();
    }

    // Long names are cut where a character ends, keeping the extension, within the limit.
    const auto cut = entryFileName(longName, QStringLiteral(".webloc"));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->endsWith(QStringLiteral(".webloc")));
    EXPECT_LE(cut->toUtf8().size(), maxEntryNameBytes);
    // 124 characters of 2 bytes make 248 bytes, and with the 7 bytes of ".webloc" that is 255.
    EXPECT_EQ(cut->toUtf8().size(), 255); // 124 two-byte characters and the 7 of the extension
    // A UTF-8 round trip that returns the same text shows that no multi-byte sequence was split.
    EXPECT_EQ(QString::fromUtf8(cut->toUtf8()), *cut);

    const auto families = entryFileName(QString(20, u'x') + family.repeated(20));
    ASSERT_TRUE(families);
    EXPECT_LE(families->toUtf8().size(), maxEntryNameBytes);
    // After the 20-character prefix, what is left must be a whole number of family clusters.
    EXPECT_EQ((families->size() - 20) % family.size(), 0) << "a cluster was split";

    // A single character longer than the limit is cut between its code points rather than dropped.
    const auto huge = entryFileName(oneHugeGrapheme);
    ASSERT_TRUE(huge);
    EXPECT_LE(huge->toUtf8().size(), maxEntryNameBytes);
    EXPECT_TRUE(huge->startsWith(u'a'));
}

TEST(EntryURL, OnlyWhatTheFolderScanReadsBackAsALinkIsAURL) {
    struct Case {
        QString text;
        std::optional<QString> written; // entryURLText of the result
    };
    // Schemes and hosts are lowercased and surrounding spaces trimmed; mailto and ftp are
    // accepted. A non-ASCII host becomes its punycode form and a non-ASCII path is
    // percent-encoded. Text without a scheme, with spaces or a line break inside, an empty text,
    // or an address of about 10 KB is refused.
    const std::vector<Case> cases = {
        {QStringLiteral("https://example.com/a?x=1&y=2"), QStringLiteral("https://example.com/a?x=1&y=2")},
        {QStringLiteral("  https://example.com/  "), QStringLiteral("https://example.com/")},
        {QStringLiteral("HTTPS://Example.com/Path"), QStringLiteral("https://example.com/Path")},
        {QStringLiteral("mailto:someone@example.com"), QStringLiteral("mailto:someone@example.com")},
        {QStringLiteral("ftp://files.example.com/pub"), QStringLiteral("ftp://files.example.com/pub")},
        {QStringLiteral("https://例え.jp/パス"), QStringLiteral("https://xn--r8jz45g.jp/%E3%83%91%E3%82%B9")},
        {QStringLiteral("example.com"), std::nullopt},
        {QStringLiteral("hello world"), std::nullopt},
        {QStringLiteral("http://a b"), std::nullopt},
        {QStringLiteral("https://x.org/\n<script>"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("https://x.org/") + QString(10240, u'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = entryURL(c.text);
        EXPECT_EQ(url ? std::optional<QString>(entryURLText(*url)) : std::nullopt, c.written)
            << c.text.toStdString();
    }
    // Whatever is accepted is written in ASCII, so it reads back the same through any decoding.
    for (const Case& c : cases) {
        if (const auto url = entryURL(c.text)) {
            const QString text = entryURLText(*url);
            EXPECT_EQ(QString::fromLatin1(text.toLatin1()), text);
        }
    }
    // Among these schemes, only http and https count as a web location.
    EXPECT_TRUE(isWebLocation(*entryURL(QStringLiteral("http://a.org"))));
    EXPECT_TRUE(isWebLocation(*entryURL(QStringLiteral("https://a.org"))));
    EXPECT_FALSE(isWebLocation(*entryURL(QStringLiteral("ftp://a.org"))));
}

TEST(EntryFormats, WebLocationIsTheSevenLinePropertyListThatReadsBackUnchanged) {
    const auto parsed = entryURL(QStringLiteral("https://example.com/search?q=a&b=%3Cc%3E"));
    ASSERT_TRUE(parsed);
    const QUrl url = *parsed;
    const QByteArray content = webLocationContent(url);
    // The & in the query is escaped as &amp; while the percent escapes stay as they are, so the
    // file is valid XML and keeps the exact URL.
    EXPECT_EQ(content, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<plist version=\"1.0\">\n"
                                  "<dict>\n"
                                  "    <key>URL</key>\n"
                                  "    <string>https://example.com/search?q=a&amp;b=%3Cc%3E</string>\n"
                                  "</dict>\n"
                                  "</plist>"));
    const auto list = platform::PropertyList::parse(content);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->toMap().value(QStringLiteral("URL")).toString(), entryURLText(url));

    const QString path = folderAt(QStringLiteral("Startup")) + QStringLiteral("/Search.webloc");
    testsupport::writeFile(path, content);
    // Reading the .webloc back through the folder scan gives the same QUrl that was written.
    EXPECT_EQ(readSiteURL(FilePath(path), StartupItemType::link, QStringLiteral("webloc")), url);

    // A runner gives its shebang line; without a runner, the file is empty and gets 0644 instead
    // of 0755.
    EXPECT_EQ(scriptContent(ScriptRunner::sh), QByteArray("#!/bin/sh\n"));
    EXPECT_EQ(scriptContent(ScriptRunner::python3), QByteArray("#!/usr/bin/python3\n"));
    EXPECT_EQ(scriptContent(std::nullopt), QByteArray());
    EXPECT_EQ(scriptPermissions(ScriptRunner::node), 0755);
    EXPECT_EQ(scriptPermissions(std::nullopt), 0644);
}

TEST(CreateEntry, WritesWholeFilesWithExactModesAndNeverReplaces) {
    const testsupport::ScopedUmask privateMask(077);
    const QString folder = folderAt(QStringLiteral("Startup"));
    const FilePath dir(folder);

    const auto script = createEntryFile(dir, QStringLiteral("run"), "#!/bin/sh\n", 0755);
    EXPECT_TRUE(script.ok());
    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/run")), QByteArray("#!/bin/sh\n"));
    // Under the 077 umask, the file still gets exactly 0755, so the mode is set explicitly and not
    // filtered by the mask.
    EXPECT_EQ(modeOf(folder + QStringLiteral("/run")), 0755);
    // With that umask in effect, 0666 with the 077 bits cleared gives 0600.
    EXPECT_EQ(defaultFilePermissions(), 0600);

    // Whatever holds the name stays as it was: a file, a folder, a symbolic link that leads nowhere.
    testsupport::writeFile(folder + QStringLiteral("/taken"), "keep me");
    QDir().mkpath(folder + QStringLiteral("/folder"));
    QFile::link(QStringLiteral("/nonexistent/target"), folder + QStringLiteral("/dangling"));
    for (const QString& name :
         {QStringLiteral("taken"), QStringLiteral("folder"), QStringLiteral("dangling")}) {
        // Each holder of the name, including a link whose target does not exist, makes both kinds
        // of creation report nameTaken.
        const auto clash = createEntryFile(dir, name, "new", 0644);
        EXPECT_EQ(clash.status, EntryResult::Status::nameTaken) << name.toStdString();
        const auto link = createEntryLink(dir, name, FilePath("/usr/share/applications/x.desktop"));
        EXPECT_EQ(link.status, EntryResult::Status::nameTaken) << name.toStdString();
    }
    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/taken")), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/folder")).isDir());
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/dangling")).symLinkTarget(),
              QStringLiteral("/nonexistent/target"));

    // A name of more than one component is refused before anything is written.
    for (const QString& name : {QStringLiteral("../escape"), QStringLiteral(".."), QString()}) {
        const auto refused = createEntryFile(dir, name, "x", 0644);
        EXPECT_EQ(refused.status, EntryResult::Status::failed) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(testsupport::testRoot() + QStringLiteral("/escape")));

    // Nothing is left behind beside the entries.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name),
              (QStringList{QStringLiteral("dangling"), QStringLiteral("folder"), QStringLiteral("run"),
                           QStringLiteral("taken")}));

    const auto link =
        createEntryLink(dir, QStringLiteral("Mail.desktop"), FilePath("/usr/share/applications/m.desktop"));
    // The entry is a symbolic link that points at the given .desktop file.
    EXPECT_TRUE(link.ok());
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/Mail.desktop")).symLinkTarget(),
              QStringLiteral("/usr/share/applications/m.desktop"));
}

// The list shows links without their extension: a URL entry takes no name that a link of another
// extension holds, and only a link holds one.
TEST(CreateEntry, AURLEntryTakesNoNameALinkOfAnotherExtensionHolds) {
    const QString folder = folderAt(QStringLiteral("Startup"));
    const FilePath dir(folder);
    // news.link and docs.url hold addresses, and routes.link holds configuration text rather than
    // an address. notes.txt does not have a link extension.
    testsupport::writeFile(folder + QStringLiteral("/news.link"), "mailto:news@example.org");
    testsupport::writeFile(folder + QStringLiteral("/docs.url"), "https://docs.example.org\n");
    testsupport::writeFile(folder + QStringLiteral("/site.webloc"),
                           webLocationContent(QUrl(QStringLiteral("https://site.example.org"))));
    testsupport::writeFile(folder + QStringLiteral("/notes.txt"), "not an address");
    testsupport::writeFile(folder + QStringLiteral("/routes.link"), "[Match]\nName=eth0\n");
    const struct {
        const char* name;
        const char* taken; // none: created
    } cases[] = {
        {"news.webloc", "news.link"},   {"docs.webloc", "docs.url"}, {"site.link", "site.webloc"},
        {"site.webloc", "site.webloc"}, {"notes.webloc", nullptr},   {"routes.webloc", nullptr},
        {"fresh.link", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = createLinkEntry(dir, QString::fromLatin1(c.name), "x", 0644);
        if (!c.taken) {
            EXPECT_TRUE(entry.ok());
            EXPECT_TRUE(QFile::exists(folder + u'/' + QString::fromLatin1(c.name)));
            continue;
        }
        EXPECT_EQ(entry.status, EntryResult::Status::nameTaken);
        // On a clash, path names the entry that already holds the name, not the one that was asked
        // for.
        EXPECT_EQ(entry.path, dir.appending(QString::fromLatin1(c.taken)));
    }
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/news.webloc")));
    // A refused name leaves the existing site.webloc byte for byte as it was.
    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/site.webloc")),
              webLocationContent(QUrl(QStringLiteral("https://site.example.org"))));
}

TEST(CreateEntry, AMissingFolderOrAFileInItsPlaceFailsWithTheReason) {
    const QString file = testsupport::testRoot() + QStringLiteral("/plain-file");
    testsupport::writeFile(file, "x");
    struct Case {
        QString folder;
        int errorNumber;
    };
    // A missing folder gives ENOENT and a plain file where the folder should be gives ENOTDIR.
    // File creation and link creation report the same errno.
    for (const Case& c :
         {Case{testsupport::testRoot() + QStringLiteral("/missing"), ENOENT}, Case{file, ENOTDIR}}) {
        const auto written = createEntryFile(FilePath(c.folder), QStringLiteral("a.link"), "x", 0644);
        EXPECT_EQ(written.status, EntryResult::Status::failed);
        EXPECT_EQ(written.errorNumber, c.errorNumber);
        EXPECT_FALSE(written.errorText().isEmpty());
        const auto linked =
            createEntryLink(FilePath(c.folder), QStringLiteral("a.desktop"), FilePath("/x.desktop"));
        EXPECT_EQ(linked.errorNumber, c.errorNumber);
    }
    // A failed creation does not create the missing folder.
    EXPECT_FALSE(QFile::exists(testsupport::testRoot() + QStringLiteral("/missing")));
}

namespace {

// Hidden and system entries are listed too, so a leftover temporary file would show up in the
// comparisons.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

// Every answer a rename without replacing can give: a file system that cannot rename that way (EINVAL,
// ENOSYS) gets the entry into place; a taken name and any other failure, of the rename or of its fallback,
// are reported. Nothing is left beside the entries.
TEST(CreateEntry, EveryAnswerOfARenameWithoutReplacing) {
    struct Case {
        int answer;
        int reserveAnswer;
        EntryResult::Status status;
    };
    // EINVAL and ENOSYS lead to the fallback and the entry is created, unless the fallback fails,
    // as with EIO. EEXIST means the name is taken, and any other answer, such as EXDEV, is a
    // failure.
    const Case cases[] = {
        {0, 0, EntryResult::Status::created},        {EINVAL, 0, EntryResult::Status::created},
        {ENOSYS, 0, EntryResult::Status::created},   {EINVAL, EIO, EntryResult::Status::failed},
        {EEXIST, 0, EntryResult::Status::nameTaken}, {EXDEV, 0, EntryResult::Status::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(std::strerror(c.answer)) + ", reserving: " + std::strerror(c.reserveAnswer));
        // Each case gets its own folder named after both answers, so entries from one case cannot
        // affect another.
        const QString folder = folderAt(QStringLiteral("answer-%1-%2").arg(c.answer).arg(c.reserveAnswer));
        const testsupport::ScopedRenameNoReplaceFailure answer(c.answer, -1, c.reserveAnswer);

        const auto entry = createEntryFile(FilePath(folder), QStringLiteral("run.sh"), "#!/bin/sh\n", 0755);
        EXPECT_EQ(entry.status, c.status);
        // The errno reported is 0 when the entry was created; otherwise it is the fallback's error
        // if there was one, and the rename's answer if not. For example, EINVAL then EIO reports
        // EIO.
        EXPECT_EQ(entry.errorNumber, c.status == EntryResult::Status::created ? 0
                                     : c.reserveAnswer                        ? c.reserveAnswer
                                                                              : c.answer);
        if (c.status != EntryResult::Status::created) {
            EXPECT_EQ(entriesOf(folder), QStringList());
            continue;
        }
        EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("run.sh")});
        EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/run.sh")), QByteArray("#!/bin/sh\n"));
        EXPECT_EQ(modeOf(folder + QStringLiteral("/run.sh")), 0755);

        // After the fallback put the entry in place, a second creation with the same name is still
        // refused and the content stays the same.
        const auto clash = createEntryFile(FilePath(folder), QStringLiteral("run.sh"), "other", 0644);
        EXPECT_EQ(clash.status, EntryResult::Status::nameTaken);
        EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/run.sh")), QByteArray("#!/bin/sh\n"));
        EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("run.sh")});
    }
}

// The same on a real file system that cannot rename without replacing (bindfs, as network file systems).
TEST(CreateEntry, AddsEntriesOnAFileSystemWithoutRenameNoReplace) {
    DAWNBOX_IN_MOUNT_NAMESPACE();
    const QString mount = testsupport::testRoot() + QStringLiteral("/mount");
    if (const auto problem =
            testsupport::mountBindfs(testsupport::testRoot() + QStringLiteral("/back"), mount))
        DAWNBOX_REQUIRE(problem);
    const FilePath folder(mount);

    // A file and a second creation with the same name show that the fallback works on a real mount
    // as well.
    EXPECT_TRUE(createEntryFile(folder, QStringLiteral("run.sh"), "#!/bin/sh\n", 0755).ok());
    EXPECT_EQ(createEntryFile(folder, QStringLiteral("run.sh"), "other", 0644).status,
              EntryResult::Status::nameTaken);
    EXPECT_TRUE(
        createEntryLink(folder, QStringLiteral("Mail.desktop"), FilePath("/usr/share/applications/m.desktop"))
            .ok());

    EXPECT_EQ(testsupport::readFile(mount + QStringLiteral("/run.sh")), QByteArray("#!/bin/sh\n"));
    EXPECT_EQ(modeOf(mount + QStringLiteral("/run.sh")), 0755);
    // Only the two entries exist; nothing else is left in the folder.
    EXPECT_EQ(entriesOf(mount), (QStringList{QStringLiteral("Mail.desktop"), QStringLiteral("run.sh")}));
}
