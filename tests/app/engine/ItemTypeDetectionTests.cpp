/*
 * Exercises the rules that give a startup-folder entry its type, in the order they apply. They are
 * the entry's own extension, then the extension of the file a link finally resolves to, link files
 * whose text or property list holds a URL, and shortcut files. After those come the executable bit
 * with a scan for a 0 byte, interpreter extensions, and everything else. The Entries fixture
 * builds real files, links, FIFOs and sockets with raw POSIX calls, and the tests call the
 * detection helpers both by path and by item URL. Further tests pin each helper alone: chunked
 * byte scans, executable checks, URL round-trips of odd names, link resolution, site URLs, content
 * types and shortcut identifiers.
 */
#include "Forgekit/Util/FilePath.h"
#include "TestSupport.h"
#include "app/engine/ItemTypeDetection.h"

#include <QByteArray>
#include <QFile>
#include <QStringEncoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dawnbox;
using forgekit::FilePath;

namespace {

// Makes item folder entries of every kind in a fresh folder of the test's own, and removes them again: the
// test main's clean-up goes through Qt, which cannot name a file whose name is no UTF-8 text.
class Entries {
public:
    // Builds the root with an apps folder holding Mail.desktop, the target of several links, and
    // an empty folder used as a link target and as something that cannot be read.
    Entries()
        : m_root(testsupport::testRoot().toStdString() + "/items") {
        ::mkdir(m_root.c_str(), 0755);
        ::mkdir((m_root + "/apps").c_str(), 0755);
        ::mkdir((m_root + "/folder").c_str(), 0755);
        file("apps/Mail.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
    }

    // Only joins the name to the root; nothing is created or recorded, so it serves for paths that
    // must not exist or were made earlier.
    FilePath path(const std::string& name) const { return FilePath(m_root + "/" + name); }

    // Records the path for the destructor before anything is created, so an entry whose creation
    // check fails is still unlinked if it appeared.
    FilePath made(const std::string& name) {
        m_made.push_back(path(name));
        return m_made.back();
    }

    FilePath file(const std::string& name, const QByteArray& content, mode_t mode = 0644) {
        const FilePath result = made(name);
        // The file is opened with 0600 and given its real mode by chmod afterwards. The mode
        // passed to open is cut by the umask and only counts when the file is new, while chmod
        // sets the exact bits, such as 0755 for executables. O_TRUNC lets a name be written again.
        const int fd = ::open(result.native().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << name << ": " << std::strerror(errno);
        if (fd >= 0) {
            // A short write fails the test, since the count written must equal the content size.
            EXPECT_EQ(::write(fd, content.constData(), static_cast<size_t>(content.size())), content.size());
            ::close(fd);
        }
        ::chmod(result.native().c_str(), mode);
        return result;
    }
    FilePath executable(const std::string& name, const QByteArray& content) {
        return file(name, content, 0755);
    }
    FilePath symlink(const std::string& name, const std::string& target) {
        const FilePath result = made(name);
        EXPECT_EQ(::symlink(target.c_str(), result.native().c_str()), 0) << name;
        return result;
    }
    FilePath fifo(const std::string& name, mode_t mode = 0644) {
        const FilePath result = made(name);
        // mkfifo's mode is also cut by the umask, so chmod follows to give exactly the requested
        // bits, e.g. 0755 for the executable FIFO rows.
        EXPECT_EQ(::mkfifo(result.native().c_str(), mode), 0) << name;
        ::chmod(result.native().c_str(), mode);
        return result;
    }
    FilePath socket(const std::string& name) {
        const FilePath result = made(name);
        const int fd = testsupport::bindLocalSocket(result.string());
        EXPECT_GE(fd, 0) << name;
        // The socket stays bound through this descriptor until the destructor closes it.
        m_sockets.push_back(fd);
        ::chmod(result.native().c_str(), 0644);
        return result;
    }
    // Descriptors are closed first, then every recorded entry is unlinked; unlink removes links
    // themselves, not their targets, and the folders made by the constructor are not in the list.
    ~Entries() {
        for (int fd : m_sockets)
            ::close(fd);
        for (const FilePath& entry : m_made)
            ::unlink(entry.native().c_str());
    }

private:
    std::string m_root;
    std::vector<int> m_sockets;
    std::vector<FilePath> m_made;
};

// 24 bytes long; the URL of most link rows.
const QByteArray webAddress = QByteArrayLiteral("https://example.com/path");

// Wraps a body in the XML header, document type and plist element of a property list, so rows
// differ only in the value they hold.
QByteArray xmlPropertyList(const QByteArray& body) {
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n") +
           body + QByteArrayLiteral("\n</plist>\n");
}

// {"URL": "https://example.com/"} in the binary format.
const QByteArray binaryWebLocation = QByteArray::fromHex(
    "62706c6973743030d101025355524c5f101468747470733a2f2f6578616d706c652e636f6d2f080b0f00000000000001010000"
    "00000000000300000000000000000000000000000026");

// Web locations whose address holds a NUL byte, as a download or another system's copy may bring them: XML
// (without a header, as written by hand) and binary.
const QByteArray webLocationWithNul =
    QByteArrayLiteral("<dict><key>URL</key><string>https://ex\0ample.com/</string></dict>");
const QByteArray binaryWebLocationWithNul = QByteArray::fromHex(
    "62706c6973743030d101025355524c5f101568747470733a2f2f657800616d706c652e636f6d2f080b0f00000000000001010000"
    "00000000000300000000000000000000000000000027");

// A binary property list whose dictionary has a UTF-16 key holding a NUL character (found by fuzzing).
const QByteArray binaryKeyWithNul =
    QByteArray::fromBase64("YnBsaXN0MDDSAQIDC1Fha2SlBAUGBwgQASNABAAAAAAAAAlEZGF0YdEJClFuE//////////"
                           "9M0fB3gxAAAAACA0PERcZIiMoKy02AAAAAAAAAQEA"
                           "AAAAAAAADAAAAAAAAAAAAAAAAAAAAD8=");

// Compares readable case names rather than enum values, so a failing check prints which type was
// found.
std::string nameOf(StartupItemType type) {
    return caseName(type).toStdString();
}

} // namespace

TEST(ItemTypeDetection, EveryRuleInOrderOverRealFiles) {
    Entries e;
    // A #! line followed by a 0 byte: a script by its first line, but a binary to any rule that
    // scans for a 0 byte, which shows which rule ran first.
    const QByteArray withNul = QByteArrayLiteral("#!/bin/sh\n") + QByteArray(1, '\0');
    // Fills exactly one scan chunk and puts the 0 byte after it: with a chunk of n bytes the 0
    // sits at offset n, the first byte of the second read, so a scan that stopped after one chunk
    // would miss it.
    QByteArray lateNul(byteScanChunkBytes, 'a');
    lateNul.append('\0');
    // A little-endian UTF-16 copy of the address with a byte-order mark, checking that link text
    // is decoded rather than taken as raw bytes.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray utf16Link = utf16.encode(QString::fromLatin1(webAddress));
    // The filler alone is as long as the limit, so with the 24 bytes of the address the file is 24
    // bytes over it, whatever the limit is.
    const QByteArray overLong = webAddress + QByteArray(maxLinkFileBytes, 'a');

    struct Row {
        FilePath path;
        StartupItemType expected;
        const char* why;
    };
    // Every row's entry is created while the array is built, in order, so each link's target
    // already exists (chain points at Browser above it) before any detection runs. The numbered
    // comments follow the rules in the order they apply.
    const Row rows[] = {
        // 1: the own extension.
        {e.file("Mail.desktop", "[Desktop Entry]\n"), StartupItemType::app, "own extension"},
        {e.symlink("Mail link.desktop", "apps/Mail.desktop"), StartupItemType::app,
         "link with the extension"},
        {e.executable("Tool.desktop", withNul), StartupItemType::app, "extension before the executable test"},
        {e.file("Broken.desktop", ""), StartupItemType::app, "content plays no part"},
        // 2: the resolved target's extension.
        {e.symlink("Browser", "apps/Mail.desktop"), StartupItemType::app, "extensionless link to an entry"},
        {e.symlink("chain", "Browser"), StartupItemType::app, "links resolved to the end"},
        {e.symlink("launcher.sh", "apps/Mail.desktop"), StartupItemType::app,
         "target before script extension"},
        {e.symlink("Dangling", "apps/Missing.desktop"), StartupItemType::other,
         "dangling link resolves nothing"},
        {e.symlink("Loop", "Loop"), StartupItemType::other, "looping link"},
        {e.symlink("Loop.sh", "Loop.sh"), StartupItemType::script, "looping link, script by its name"},
        // 3: link files whose text is a URL.
        {e.file("site.txt", webAddress + "\n"), StartupItemType::link, "URL and a line break"},
        {e.file("site.url", "  " + webAddress + "  "), StartupItemType::link, "URL within spaces"},
        {e.file("site.link", "mailto:someone@example.com"), StartupItemType::link, "any scheme"},
        {e.file("page.webloc", webAddress), StartupItemType::link, "web location whose text is a URL"},
        {e.file("plist.webloc",
                xmlPropertyList("<dict><key>URL</key><string>" + webAddress + "</string></dict>")),
         StartupItemType::link, "a web location by the address in its property list"},
        {e.file("binary.webloc", binaryWebLocation), StartupItemType::link, "a binary property list"},
        {e.file("no address.webloc",
                xmlPropertyList("<dict><key>Other</key><string>" + webAddress + "</string></dict>")),
         StartupItemType::other, "a property list without an address"},
        {e.file("nul.webloc", webLocationWithNul), StartupItemType::other, "an address holding a NUL byte"},
        {e.file("binary nul.webloc", binaryWebLocationWithNul), StartupItemType::other,
         "a binary address holding a NUL byte"},
        {e.file("unicode.txt", utf16Link), StartupItemType::link, "UTF-16 with a byte-order mark"},
        {e.file("words.txt", "hello world"), StartupItemType::other, "no colon"},
        {e.file("empty.url", ""), StartupItemType::other, "empty"},
        {e.file("huge.txt", overLong), StartupItemType::other, "longer than any URL"},
        {e.executable("exec.txt", webAddress), StartupItemType::link, "link rule before the executable test"},
        {e.executable("exec words.txt", "hello world"), StartupItemType::other, "link rule decides alone"},
        {e.fifo("pipe.txt"), StartupItemType::other, "FIFO is never opened"},
        {e.symlink("zero.txt", "/dev/zero"), StartupItemType::other, "device is never read"},
        {e.symlink("folder.txt", "folder"), StartupItemType::other, "folder is never read"},
        // 4: shortcut files, whatever they hold.
        {e.file("Morning.shortcut", "ID-1\n"), StartupItemType::shortcut, "shortcut"},
        {e.executable("exec.shortcut", withNul), StartupItemType::shortcut, "before the executable test"},
        {e.fifo("pipe.shortcut"), StartupItemType::shortcut, "by name alone"},
        // 5 and 6: executable files, by a 0 byte.
        {e.executable("tool", "echo hi\n"), StartupItemType::script, "executable without a 0 byte"},
        {e.executable("empty", ""), StartupItemType::script, "empty executable"},
        {e.executable("elf", QByteArray("\x7f"
                                        "ELF\x02\x01\x01\0\0\0",
                                        10)),
         StartupItemType::binary, "0 byte"},
        {e.executable("late", lateNul), StartupItemType::binary, "0 byte in the second chunk"},
        {e.executable("tool.py", withNul), StartupItemType::binary, "executable test before extensions"},
        {e.symlink("tool link", "tool"), StartupItemType::script, "link to an executable"},
        {e.fifo("xpipe", 0755), StartupItemType::script, "executable that cannot be opened"},
        {e.executable("-rf", "echo\n"), StartupItemType::script, "leading dash"},
        {e.executable("new\nline \"quoted\" 'name'", withNul), StartupItemType::binary, "newline and quotes"},
        {e.executable("bad\xff\xfe name", "echo\n"), StartupItemType::script, "name that is no UTF-8"},
        {e.symlink("folder link", "folder"), StartupItemType::other, "a folder is not executable"},
        // 7: interpreter extensions, compared exactly.
        {e.file("run.sh", "echo hi\n"), StartupItemType::script, "interpreter extension"},
        {e.file("bad\xff.rb", ""), StartupItemType::script, "interpreter extension, name no UTF-8"},
        {e.file("tool.PY", "print()\n"), StartupItemType::other, "capitals match nothing"},
        // 8: everything else.
        {e.file("noext", "#!/bin/sh\n"), StartupItemType::other, "a #! line needs the executable bit"},
        {e.file("Upper.Desktop", ""), StartupItemType::other, "capitals"},
        {e.file("site.TXT", webAddress), StartupItemType::other, "capitals"},
        {e.file("x.Shortcut", "ID"), StartupItemType::other, "capitals"},
        {e.fifo("pipe"), StartupItemType::other, "FIFO"},
        {e.socket("sock"), StartupItemType::other, "socket"},
        {e.symlink("nowhere", "missing"), StartupItemType::other, "dangling link"},
    };
    // Each row is checked twice, by path and through its item URL, and both must give the expected
    // type.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.native() + " (" + row.why + ")");
        EXPECT_EQ(nameOf(detectItemType(row.path)), nameOf(row.expected));
        EXPECT_EQ(nameOf(detectItemType(itemURL(row.path))), nameOf(row.expected));
    }
    // Only the property lists that could not be read are told of, each time they were read.
    const auto unreadable =
        testsupport::logSink().matching(QStringLiteral("could not be read"), forgekit::LogLevel::error);
    // Each row is detected twice, and every read of an unreadable property list logs anew, so each
    // such list counts twice here.
    EXPECT_EQ(unreadable.size(), 4u);
    // No other row may log anything: dangling links, FIFOs, devices and folders are passed over
    // silently.
    EXPECT_EQ(testsupport::logSink().entries().size(), unreadable.size());

    // Every interpreter extension marks a script even for an empty, non-executable file; the rows
    // above show only sh and rb.
    for (const char* ext : {"sh", "zsh", "fish", "py", "rb", "pl", "swift", "scpt", "js"}) {
        const FilePath script = e.file(std::string("x.") + ext, "");
        EXPECT_EQ(detectItemType(script), StartupItemType::script) << ext;
    }
}

TEST(ItemTypeDetection, FileContainsByteScansInChunksToTheEnd) {
    Entries e;
    // Makes size bytes of 'a' with the given byte at one index.
    auto withByteAt = [](qsizetype size, qsizetype at, char byte) {
        QByteArray data(size, 'a');
        data[at] = byte;
        return data;
    };
    const qsizetype chunk = byteScanChunkBytes;
    // With chunk c: index c-1 is the last byte of the first read, c the first of the second, and
    // 3c+6 the last byte of a short fourth read of 7 bytes; each must be found.
    EXPECT_TRUE(fileContainsByte(e.file("last-of-first", withByteAt(chunk * 2, chunk - 1, '\0')), 0));
    EXPECT_TRUE(fileContainsByte(e.file("first-of-second", withByteAt(chunk * 2, chunk, '\0')), 0));
    EXPECT_TRUE(fileContainsByte(e.file("at-the-end", withByteAt(chunk * 3 + 7, chunk * 3 + 6, '\0')), 0));
    EXPECT_FALSE(fileContainsByte(e.file("none", QByteArray(chunk * 3 + 7, 'a')), 0));
    EXPECT_FALSE(fileContainsByte(e.file("empty", ""), 0));
    // Searches for 0xff by value, which must match the stored '\xff' even where char is signed and
    // that byte reads as -1.
    EXPECT_TRUE(fileContainsByte(e.file("high", withByteAt(10, 4, '\xff')), 0xff));
    // Reuses the file above, which holds 0xff but no 0 byte.
    EXPECT_FALSE(fileContainsByte(e.path("high"), 0));

    // What cannot be opened answers false without a message.
    EXPECT_FALSE(fileContainsByte(e.path("missing"), 0));
    // A FIFO must not be opened: opening one for reading with no writer would block the test.
    EXPECT_FALSE(fileContainsByte(e.fifo("pipe"), 0));
    EXPECT_FALSE(fileContainsByte(e.path("folder"), 0));
    // A URL that is not a local file has no bytes to scan.
    EXPECT_FALSE(fileContainsByte(QUrl(QStringLiteral("https://example.com/")), 0));
    // None of the failures above logs anything, unlike the failed read in the next test.
    EXPECT_TRUE(testsupport::logSink().entries().empty());
}

TEST(ItemTypeDetection, FileContainsByteLogsAFailedRead) {
    // A regular file that opens but whose first read fails: address 0 of this process is not mapped.
    EXPECT_FALSE(fileContainsByte(FilePath("/proc/self/mem"), 0));
    const auto entries = testsupport::logSink().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, forgekit::LogLevel::fault);
    // The message joins the path, the system's error text and the errno number; the second
    // argument stays empty.
    EXPECT_EQ(entries[0].arguments.value(0),
              QStringLiteral("Failed to read file /proc/self/mem: Input/output error (5)"));
    EXPECT_EQ(entries[0].arguments.value(1), QString());
}

TEST(ItemTypeDetection, ExecutableFiles) {
    Entries e;
    EXPECT_TRUE(isExecutableFile(e.executable("tool", "")));
    EXPECT_TRUE(isExecutableFile(e.symlink("tool link", "tool")));
    EXPECT_FALSE(isExecutableFile(e.file("plain", "")));
    ::chmod(e.path("folder").native().c_str(), 0755);
    EXPECT_FALSE(isExecutableFile(e.path("folder")));
    EXPECT_FALSE(isExecutableFile(e.symlink("dangling", "missing")));
    EXPECT_FALSE(isExecutableFile(e.path("missing")));
    // An item URL is turned back into its path before the check.
    EXPECT_TRUE(isExecutableFile(itemURL(e.path("tool"))));
}

TEST(ItemTypeDetection, ItemURLsKeepTheBytesOfEveryName) {
    // Names with spaces, #, ?, a literal %41, é, a newline, a leading dash and bytes that are no
    // UTF-8 must all come back byte for byte, so %41 may not turn into A and the bad bytes may not
    // be replaced.
    for (const std::string name :
         {"/home/u/Startup/plain.sh", "/home/u/Startup/a b#c?d%41 é.txt", "/home/u/Startup/new\nline",
          "/home/u/Startup/-rf", "/home/u/bad\xff\xfe"}) {
        const FilePath path(name);
        const QUrl url = itemURL(path);
        EXPECT_TRUE(url.isValid()) << name;
        EXPECT_TRUE(url.isLocalFile()) << name;
        EXPECT_EQ(itemPath(url), path) << name;
    }
    const FilePath utf8("/home/u/Startup/a b#c?é.sh");
    // For a name that is valid UTF-8, the item URL equals Qt's own file URL.
    EXPECT_EQ(itemURL(utf8), QUrl::fromLocalFile(utf8.string()));
    EXPECT_FALSE(itemPath(QUrl(QStringLiteral("https://example.com/x"))).has_value());
}

TEST(ItemTypeDetection, ResolvedTargetFollowsLinksOrKeepsThePath) {
    Entries e;
    const FilePath entry = e.path("apps/Mail.desktop");
    EXPECT_EQ(resolvedItemTarget(e.symlink("one", "apps/Mail.desktop")), entry);
    EXPECT_EQ(resolvedItemTarget(e.symlink("two", "one")), entry);
    EXPECT_EQ(resolvedItemTarget(entry), entry);
    const FilePath dangling = e.symlink("dangling", "apps/Missing.desktop");
    // A dangling link and a self-loop resolve to no file, so the link's own path comes back.
    EXPECT_EQ(resolvedItemTarget(dangling), dangling);
    const FilePath loop = e.symlink("loop", "loop");
    EXPECT_EQ(resolvedItemTarget(loop), loop);
}

TEST(ItemTypeDetection, SiteURLOfTextLinks) {
    Entries e;
    const auto site = [&](const std::string& name, const QByteArray& content) {
        const FilePath path = e.file(name, content);
        // Reads the site URL the way an item would, with the extension taken from the name.
        return readSiteURL(path, StartupItemType::link, itemExtension(path));
    };
    EXPECT_EQ(site("a.txt", webAddress + "\n"), QUrl(QString::fromLatin1(webAddress)));
    // Leading tabs and spaces and a trailing CR LF are trimmed before parsing.
    EXPECT_EQ(site("b.url", "\t " + webAddress + " \r\n"), QUrl(QString::fromLatin1(webAddress)));
    EXPECT_EQ(site("c.link", "mailto:someone@example.com"),
              QUrl(QStringLiteral("mailto:someone@example.com")));
    // Text without a scheme is no URL.
    EXPECT_EQ(site("d.txt", "hello world"), std::nullopt);
    EXPECT_EQ(site("e.url", ""), std::nullopt);
    // The size limit counts the raw file, so trailing spaces that trimming would drop still put it
    // over.
    EXPECT_EQ(site("f.txt", webAddress + QByteArray(maxLinkFileBytes, ' ')), std::nullopt);
    // Only link items have one.
    EXPECT_EQ(readSiteURL(e.path("a.txt"), StartupItemType::other, QStringLiteral("txt")), std::nullopt);
    EXPECT_EQ(readSiteURL(e.fifo("pipe.txt"), StartupItemType::link, QStringLiteral("txt")), std::nullopt);
}

TEST(ItemTypeDetection, SiteURLOfWebLocationsComesFromThePropertyList) {
    Entries e;
    const auto site = [&](const std::string& name, const QByteArray& content) {
        // Always passes webloc as the extension, so each file is read as a property list whatever
        // its name.
        return readSiteURL(e.file(name, content), StartupItemType::link, QStringLiteral("webloc"));
    };
    const QUrl example(QStringLiteral("https://example.com/"));
    EXPECT_EQ(site("xml.webloc",
                   xmlPropertyList("<dict><key>URL</key><string>https://example.com/</string></dict>")),
              example);
    EXPECT_EQ(site("binary.webloc", binaryWebLocation), example);
    EXPECT_EQ(
        site("no key.webloc", xmlPropertyList("<dict><key>Other</key><string>https://example.com/</string>"
                                              "</dict>")),
        std::nullopt);
    // The URL key must hold a string, and the root must be a dictionary.
    EXPECT_EQ(site("number.webloc", xmlPropertyList("<dict><key>URL</key><integer>5</integer></dict>")),
              std::nullopt);
    EXPECT_EQ(site("array.webloc", xmlPropertyList("<array><string>https://example.com/</string></array>")),
              std::nullopt);
    // A string that does not parse as a URL gives nothing.
    EXPECT_EQ(site("bad url.webloc", xmlPropertyList("<dict><key>URL</key><string>a b</string></dict>")),
              std::nullopt);
    EXPECT_EQ(site("nul.webloc", webLocationWithNul), std::nullopt);
    EXPECT_EQ(site("binary nul.webloc", binaryWebLocationWithNul), std::nullopt);
    EXPECT_EQ(site("binary nul key.webloc", binaryKeyWithNul), std::nullopt);
    // Plain text is no property list here, although type detection counts such a .webloc as a link
    // by its text.
    EXPECT_EQ(site("text.webloc", "https://example.com/"), std::nullopt);
    EXPECT_EQ(site("empty.webloc", ""), std::nullopt);
    // The list itself is valid, but padding past the link-file limit rejects the whole file.
    EXPECT_EQ(site("padded.webloc",
                   xmlPropertyList("<dict><key>URL</key><string>https://example.com/</string></dict>") +
                       QByteArray(maxLinkFileBytes, ' ')),
              std::nullopt);

    // An entity of the document type that names a file is never read.
    e.file("secret", "https://leaked.example/");
    // A document type declaring an external entity that names the secret file, with the entity
    // used as the URL's text.
    const QByteArray external =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x SYSTEM \"file://" +
        QByteArray::fromStdString(e.path("secret").native()) +
        "\">]>\n<plist version=\"1.0\"><dict><key>URL</key><string>&x;</string></dict>"
        "</plist>\n";
    const auto leaked = site("external.webloc", external);
    // Passes whether the file is refused or parsed without expanding the entity; it fails only if
    // the secret's text became the URL.
    EXPECT_FALSE(leaked && leaked->host() == QStringLiteral("leaked.example"));
}

TEST(ItemTypeDetection, ContentTypeOfExtensionlessScriptsFollowsTheirFirstLine) {
    Entries e;
    struct Row {
        QByteArray content;
        std::optional<QString> expected;
    };
    const QString shell = QStringLiteral("application/x-shellscript");
    // The type expected when a #! line names no interpreter the code knows, as with bash or a path
    // followed by an argument.
    const QString executable = executableContentType();
    // Only the first line counts: an invalid byte on the second line still gives shell, one within
    // the first gives nothing. A leading space or a byte-order mark before #! also gives nothing,
    // as does a file with no #! line.
    const Row rows[] = {
        {"#!/bin/zsh\necho\n", shell},
        {"#!/usr/bin/env python3\n", QStringLiteral("text/x-python")},
        {"#! /bin/sh\n", shell},
        {"#!/bin/bash\n", executable},
        {"#!/usr/bin/python3 -u\n", executable},
        {"#!sh\n", shell},
        {"#!ruby\n", QStringLiteral("application/x-ruby")},
        {"#!/usr/bin/env node\n", QStringLiteral("application/javascript")},
        {"#!/usr/bin/env fish\n", shell},
        {"#!/usr/bin/swift", QStringLiteral("text/x-swift")},
        {"#!osascript\n", QStringLiteral("application/x-applescript")},
        // The line is the one the kernel runs: it ends at a newline alone, and a tab parts the interpreter
        // from its argument as a space does.
        {"#!/usr/bin/perl\r\nprint;\n", executable},
        {"#!/usr/bin/ruby\xe2\x80\xa8puts\n", executable},
        {"#!\xc2\xa0\t/bin/sh\xe3\x80\x80\n", shell},
        {"#!\n", executable},
        {"#!/usr/bin/env\tpython3\n", QStringLiteral("text/x-python")},
        {"#!/bin/sh\n\xff\n", shell},
        {"#!/bin/\xff\n", std::nullopt},
        {"echo hi\n", std::nullopt},
        {"", std::nullopt},
        {" #!/bin/sh\n", std::nullopt},
        {"\xef\xbb\xbf#!/bin/sh\n", std::nullopt},
    };
    // Numbers the scripts so each row gets a file of its own.
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.content.left(40).toStdString());
        // Every script is executable and the extension passed is empty, so only the first line can
        // decide.
        const FilePath script = e.executable("script" + std::to_string(index++), row.content);
        EXPECT_EQ(readContentType(script, StartupItemType::script, QString()), row.expected);
    }
    // A longer file is read only as far as its header.
    EXPECT_EQ(readContentType(e.executable("long", "#!/bin/sh\n" + QByteArray(100000, 'x')),
                              StartupItemType::script, QString()),
              shell);
    // An executable FIFO is not opened and has no content type.
    EXPECT_EQ(readContentType(e.fifo("pipe", 0755), StartupItemType::script, QString()), std::nullopt);
}

TEST(ItemTypeDetection, ContentTypeOfOtherItemsIsTheFiles) {
    Entries e;
    const auto type = [](const FilePath& path, StartupItemType itemType) {
        // Unlike the test above, the extension is taken from the name, and the type comes from it
        // or from the file's kind.
        return readContentType(path, itemType, itemExtension(path));
    };
    EXPECT_EQ(type(e.file("run.sh", "echo\n"), StartupItemType::script),
              QStringLiteral("application/x-shellscript"));
    EXPECT_EQ(type(e.file("tool.py", "print()\n"), StartupItemType::script), QStringLiteral("text/x-python"));
    EXPECT_EQ(type(e.file("site.txt", webAddress), StartupItemType::link), QStringLiteral("text/plain"));
    EXPECT_EQ(type(e.path("apps/Mail.desktop"), StartupItemType::app),
              QStringLiteral("application/x-desktop"));
    // A FIFO and a link to a character device are typed by their kind without being read; a
    // missing path has no type.
    EXPECT_EQ(type(e.fifo("pipe"), StartupItemType::other), QStringLiteral("inode/fifo"));
    EXPECT_EQ(type(e.symlink("zero", "/dev/zero"), StartupItemType::other),
              QStringLiteral("inode/chardevice"));
    EXPECT_EQ(type(e.path("missing"), StartupItemType::other), std::nullopt);
}

TEST(ItemTypeDetection, ShortcutFiles) {
    Entries e;
    // Both groups hold a shortcut named Dup, with different identifiers, to show which one a match
    // by name picks.
    const ShortcutsMap catalogue{
        {QStringLiteral("Other"),
         {Shortcut{QStringLiteral("Morning"), QStringLiteral("ID-1")},
          Shortcut{QStringLiteral("Dup"), QStringLiteral("ID-2")}}},
        {QStringLiteral("Work"),
         {Shortcut{QStringLiteral("Report"), QStringLiteral("ID-3")},
          Shortcut{QStringLiteral("Dup"), QStringLiteral("ID-4")}}},
    };
    // 35 ASCII bytes and a two-byte é, 37 in all, so a cut at 36 bytes splits the é.
    const QByteArray cut = QByteArray(35, 'a') + "\xc3\xa9";
    struct Row {
        FilePath path;
        std::optional<ShortcutsMap> catalogue;
        Shortcut expected;
    };
    // The name is the file name less its last extension. The identifier is the trimmed content cut
    // to 36 bytes, and empty when those bytes are no valid UTF-8. With a catalogue, an identifier
    // found there gives its entry's name, and the file's own identifier wins over a name match
    // (Morning keeps ID-9). An empty identifier is filled in by a catalogue name equal to the file
    // name: Dup gets ID-2, the one under Other, not ID-4 under Work.
    const Row rows[] = {
        {e.file("Morning.shortcut", "ID-9\n"),
         std::nullopt,
         {QStringLiteral("Morning"), QStringLiteral("ID-9")}},
        {e.path("Morning.shortcut"), catalogue, {QStringLiteral("Morning"), QStringLiteral("ID-9")}},
        {e.file("Anything.shortcut", " ID-3\r\n"),
         catalogue,
         {QStringLiteral("Report"), QStringLiteral("ID-3")}},
        {e.file("Long.shortcut", "0123456789ABCDEF0123456789ABCDEF01234567"),
         std::nullopt,
         {QStringLiteral("Long"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123")}},
        {e.file("Split.shortcut", cut), std::nullopt, {QStringLiteral("Split"), QStringLiteral("")}},
        {e.file("Dup.shortcut", cut), catalogue, {QStringLiteral("Dup"), QStringLiteral("ID-2")}},
        {e.file("Empty.shortcut", ""), std::nullopt, {QStringLiteral("Empty"), QStringLiteral("")}},
        {e.file("Nobody.shortcut", " \n\t"), catalogue, {QStringLiteral("Nobody"), QStringLiteral("")}},
        {e.file("Bytes.shortcut", "\xff\xfe"), std::nullopt, {QStringLiteral("Bytes"), QStringLiteral("")}},
        {e.fifo("Morning pipe.shortcut"), catalogue, {QStringLiteral("Morning pipe"), QStringLiteral("")}},
        {e.path("Missing.shortcut"), std::nullopt, {QStringLiteral("Missing"), QStringLiteral("")}},
        {e.file("a.b.shortcut", "x"), std::nullopt, {QStringLiteral("a.b"), QStringLiteral("x")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.native());
        const Shortcut found = shortcutForFile(row.path, row.catalogue);
        EXPECT_EQ(found.name, row.expected.name);
        EXPECT_EQ(found.identifier, row.expected.identifier);
    }
}
