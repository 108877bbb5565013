/*
 * Exercises the desktop entry reader from raw bytes to usable values. It covers KeyFile's value
 * helpers for escapes, lists and booleans, then DesktopEntry parsing, locale choice from the
 * environment, and Exec expansion into an argument list. It also covers loading from disk under
 * file-type and size checks, and turning paths into ids and ids back into files. The
 * XdgTestFolders fixture gives root, dataHome, sysData1, sysData2 and a write helper, which the
 * file, id and lookup tests place entries under. Most tests are tables of cases, and each failure
 * is tagged with its input so the failing row shows.
 */
#include "platform/linux/DesktopEntry.h"

#include "XdgTestFolders.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using forgekit::FilePath;
using platform::DesktopEntry;
using platform::KeyFile;
using platformtests::XdgTestFolders;

namespace {

// An empty location leaves %k with nothing to expand, as ExecIconAndLocationWhenAbsent checks.
std::optional<DesktopEntry> entryFrom(const QByteArray& text, const FilePath& location = {}) {
    return DesktopEntry::parse(text, location);
}

// Extra text follows the Name line, so it lands in the same [Desktop Entry] group. Callers end
// each added line with a newline so any further text starts on a line of its own.
QByteArray minimal(const QByteArray& more = {}) {
    return "[Desktop Entry]\nType=Application\nName=Test App\n" + more;
}

// Empty subclass, only to give the fixture a name for TEST_F.
class DesktopEntryTest : public XdgTestFolders {};

} // namespace

// Localisation

TEST_F(DesktopEntryTest, LocalisedKeysFollowTheLocaleMatchingOrder) {
    // One entry holding every locale form of Name. For de_DE.UTF-8@euro the encoding is ignored
    // and de_DE@euro is tried first and found. For de_AT@euro there is neither de_AT@euro nor
    // de_AT, so the lookup falls to de@euro.
    const auto entry = entryFrom("[Desktop Entry]\n"
                                 "Name=Default\n"
                                 "Name[de]=de\n"
                                 "Name[de_DE]=de_DE\n"
                                 "Name[de@euro]=de@euro\n"
                                 "Name[de_DE@euro]=de_DE@euro\n"
                                 "Name[sr@latin]=sr@latin\n"
                                 "Name[fr_FR.UTF-8]=fr_FR\n"
                                 "Name[pt_BR]=pt_BR\n");
    ASSERT_TRUE(entry);
    const struct {
        const char* locale;
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8@euro", "de_DE@euro"},
        {"de_DE@euro", "de_DE@euro"},
        {"de_DE.UTF-8", "de_DE"},
        {"de_AT@euro", "de@euro"},
        {"de_AT", "de"},
        {"de", "de"},
        {"de@other", "de"},
        // A key with a modifier never matches a locale without one.
        {"sr_RS", "Default"},
        {"sr_RS@latin", "sr@latin"},
        // The encoding of a key's locale plays no part.
        {"fr_FR", "fr_FR"},
        // lang alone does not match lang_COUNTRY.
        {"pt", "Default"},
        {"pt_PT", "Default"},
        {"en_US.UTF-8", "Default"},
        {"", "Default"},
    };
    // Each locale is passed explicitly, so these cases do not depend on the process environment.
    for (const auto& c : cases) {
        EXPECT_EQ(entry->localeString(QStringLiteral("Name"), QString::fromUtf8(c.locale)),
                  QString::fromUtf8(c.expected))
            << c.locale;
    }
    // A key with neither a plain nor a localised value gives nullopt rather than an empty string.
    EXPECT_EQ(entry->localeString(QStringLiteral("Comment"), QStringLiteral("de")), std::nullopt);
}

TEST_F(DesktopEntryTest, MessagesLocaleComesFromLcAllThenLcMessagesThenLang) {
    // Three localised Names and one localised GenericName. Which one name() returns is chosen from
    // LC_ALL, then LC_MESSAGES, then LANG.
    const auto entry = entryFrom("[Desktop Entry]\nType=Application\nName=Default\nName[de]=Deutsch\n"
                                 "Name[fr]=Francais\nName[it]=Italiano\nGenericName=Editor\n"
                                 "GenericName[de]=Bearbeiter\n");
    ASSERT_TRUE(entry);
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "Deutsch"}, {nullptr, "fr_FR", "de_DE", "Francais"},
        {"it_IT", "fr_FR", "de_DE", "Italiano"},      {"", "fr_FR", "de_DE", "Francais"},
        {"C", "fr_FR", "de_DE", "Default"},           {"C.UTF-8", nullptr, nullptr, "Default"},
        {nullptr, "POSIX", "de_DE", "Default"},       {nullptr, nullptr, nullptr, "Default"},
    };
    // Each case sets or clears all three variables, so nothing leaks from the previous case. An
    // empty LC_ALL is passed over like an unset one. C, C.UTF-8 and POSIX stop the search and give
    // the unlocalised Name even when LANG says de_DE.
    for (const auto& c : cases) {
        const std::pair<const char*, const char*> values[] = {
            {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        for (const auto& [name, value] : values) {
            if (value)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
        EXPECT_EQ(entry->name(), QString::fromUtf8(c.expected)) << c.expected;
    }
    // de_CH has no key of its own and falls back to the bare language, giving GenericName[de].
    // This shows genericName() follows the same locale rules as name().
    qputenv("LANG", "de_CH");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    EXPECT_EQ(entry->genericName(), QStringLiteral("Bearbeiter"));
}

// Values

TEST(KeyFileValues, StringEscapes) {
    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {
        {R"(a\sb)", "a b"},
        {R"(\s\slead)", "  lead"},
        {R"(one\ntwo)", "one\ntwo"},
        {R"(tab\there)", "tab\there"},
        {R"(cr\rhere)", "cr\rhere"},
        {R"(back\\slash)", R"(back\slash)"},
        {R"(four\\\\)", R"(four\\)"},
        // Not escapes of a string: kept for the value's own reader (Exec quoting, lists).
        {R"(semi\;colon)", R"(semi\;colon)"},
        {R"(dollar\$)", R"(dollar\$)"},
        {R"(quote\")", R"(quote\")"},
        {R"(trailing\)", R"(trailing\)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyFile::unescapeString(QString::fromUtf8(c.raw)), QString::fromUtf8(c.expected)) << c.raw;
}

TEST(KeyFileValues, ListsSplitAtUnescapedSemicolons) {
    const struct {
        const char* raw;
        QStringList expected;
    } cases[] = {
        {"a;b;c;", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"a;b;c", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {R"(with\;semi;next)", {QStringLiteral("with;semi"), QStringLiteral("next")}},
        {R"(sp\sace;new\nline;back\\;)",
         {QStringLiteral("sp ace"), QStringLiteral("new\nline"), QStringLiteral("back\\")}},
        {R"(ends\\;x)", {QStringLiteral("ends\\"), QStringLiteral("x")}},
        {"a;;b", {QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")}},
        {"", {}},
        {"single", {QStringLiteral("single")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyFile::splitList(QString::fromUtf8(c.raw)), c.expected) << c.raw;
}

// Only the exact lowercase words are accepted. Capitals, digits, yes, the empty string and a
// trailing space all give nullopt.
TEST(KeyFileValues, BooleansAreTrueOrFalseOnly) {
    EXPECT_EQ(KeyFile::parseBoolean(u"true"), true);
    EXPECT_EQ(KeyFile::parseBoolean(u"false"), false);
    for (const char16_t* other : {u"True", u"1", u"0", u"yes", u"", u"true "})
        EXPECT_EQ(KeyFile::parseBoolean(other), std::nullopt);
}

TEST_F(DesktopEntryTest, ReadsTheKnownKeys) {
    // Comments and blank lines may precede the group. Name's \s is unescaped to a space.
    // MimeType's doubled trailing semicolon leaves no empty item in the expected list.
    const auto entry = entryFrom("# a comment before the group\n"
                                 "\n"
                                 "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Text\\sEditor\n"
                                 "GenericName=Editor\n"
                                 "Exec=edit %F\n"
                                 "TryExec=/usr/bin/edit\n"
                                 "Icon=accessories-text-editor\n"
                                 "Terminal=true\n"
                                 "NoDisplay=true\n"
                                 "Path=/srv/work dir\n"
                                 "MimeType=text/plain;text/x-c\\;weird;;\n"
                                 "StartupWMClass=Edit\n"
                                 "\n"
                                 "[Desktop Action new]\n"
                                 "Name=New Window\n"
                                 "Hidden=true\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type(), QStringLiteral("Application"));
    EXPECT_EQ(entry->name(), QStringLiteral("Text Editor"));
    EXPECT_EQ(entry->genericName(), QStringLiteral("Editor"));
    EXPECT_EQ(entry->exec(), QStringLiteral("edit %F"));
    EXPECT_EQ(entry->tryExec(), QStringLiteral("/usr/bin/edit"));
    EXPECT_EQ(entry->icon(), QStringLiteral("accessories-text-editor"));
    EXPECT_TRUE(entry->terminal());
    EXPECT_TRUE(entry->noDisplay());
    // Keys of other groups do not leak into the entry.
    EXPECT_FALSE(entry->hidden());
    EXPECT_EQ(entry->workingDirectory(), QStringLiteral("/srv/work dir"));
    EXPECT_EQ(entry->mimeTypes(),
              (QStringList{QStringLiteral("text/plain"), QStringLiteral("text/x-c;weird")}));
    EXPECT_EQ(entry->startupWMClass(), QStringLiteral("Edit"));
    // Keys of other groups stay reachable through keyFile() by group name.
    EXPECT_EQ(entry->keyFile().rawValue(QStringLiteral("Desktop Action new"), QStringLiteral("Name")),
              QStringLiteral("New Window"));

    // Terminal=yes is no boolean, so terminal() gives false while boolean() gives nullopt. Absent
    // keys give nullopt or an empty list rather than empty strings.
    const auto bare = entryFrom("[Desktop Entry]\nType=Application\nName=Bare\nTerminal=yes\n");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->terminal());
    EXPECT_FALSE(bare->hidden());
    EXPECT_FALSE(bare->noDisplay());
    EXPECT_EQ(bare->boolean(QStringLiteral("Terminal")), std::nullopt);
    EXPECT_EQ(bare->icon(), std::nullopt);
    EXPECT_EQ(bare->exec(), std::nullopt);
    EXPECT_TRUE(bare->mimeTypes().isEmpty());
}

TEST_F(DesktopEntryTest, StructureAndMalformedFiles) {
    // Accepted inputs include comments and blank lines anywhere, indentation, CRLF, spaces around
    // '=', '=' inside a value, empty values, no final newline and a UTF-8 BOM. Rejected inputs
    // include text with no [Desktop Entry] group, a key or another group before it, malformed
    // headers, keys or locales, and bytes that are not valid UTF-8 text. The NUL and binary cases
    // pass explicit lengths (25 and 10) so the embedded zero bytes stay in the array.
    const struct {
        const char* what;
        QByteArray text;
        bool valid;
    } cases[] = {
        {"minimal", minimal(), true},
        {"comments, blank lines and indentation", "#c\n\n  # c\n[Desktop Entry]\n\n  Name=x\n#Type\n", true},
        {"CRLF line ends", "[Desktop Entry]\r\nType=Application\r\nName=x\r\n", true},
        {"space around the equals sign", "[Desktop Entry]\nName = x\n", true},
        {"value holding '='", "[Desktop Entry]\nExec=env A=B app\n", true},
        {"an empty value", "[Desktop Entry]\nIcon=\n", true},
        {"no final newline", "[Desktop Entry]\nName=x", true},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[Desktop Entry]\nName=x\n", true},
        {"empty file", "", false},
        {"only comments", "# nothing\n", false},
        {"pair before any group", "Name=x\n[Desktop Entry]\n", false},
        {"another group first", "[Desktop Action a]\nName=x\n[Desktop Entry]\nName=y\n", false},
        {"line without '='", "[Desktop Entry]\nName=x\njust words\n", false},
        {"unterminated group header", "[Desktop Entry\nName=x\n", false},
        {"bracket inside group name", "[Desktop Entry]\n[a[b]]\n", false},
        {"empty key", "[Desktop Entry]\n=x\n", false},
        {"key with a blank inside", "[Desktop Entry]\nNa me=x\n", false},
        {"unterminated locale", "[Desktop Entry]\nName[de=x\n", false},
        {"empty locale", "[Desktop Entry]\nName[]=x\n", false},
        {"text after the locale", "[Desktop Entry]\nName[de]x=y\n", false},
        {"invalid UTF-8", "[Desktop Entry]\nName=\xC3\x28\n", false},
        {"UTF-8 cut short at the end", "[Desktop Entry]\nName=\xCA", false},
        {"NUL byte", QByteArray("[Desktop Entry]\nName=a\0b\n", 25), false},
        {"binary junk",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\0\0\0",
                    10),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entryFrom(c.text).has_value(), c.valid) << c.what;

    // Indentation and the blanks around '=' are dropped. The value's trailing blank is kept,
    // giving "spaced value ".
    const auto entry = entryFrom("[Desktop Entry]\n Name = spaced value \n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->string(QStringLiteral("Name")), QStringLiteral("spaced value "));
}

TEST_F(DesktopEntryTest, RepeatedKeysAndGroups) {
    // Name appears in two [Desktop Entry] groups. The later value wins while Type from the first
    // stays. The repeated group merges into the first, so only two groups exist and the first
    // holds two entries.
    const auto entry = entryFrom("[Desktop Entry]\nName=first\nType=Application\n[Other]\nA=1\n"
                                 "[Desktop Entry]\nName=second\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name(), QStringLiteral("second"));
    EXPECT_EQ(entry->type(), QStringLiteral("Application"));
    ASSERT_EQ(entry->keyFile().groups().size(), 2u);
    EXPECT_EQ(entry->keyFile().groups()[0].entries.size(), 2u);
}

// Exec

TEST_F(DesktopEntryTest, ExecQuotingAndFieldCodes) {
    // The targets carry spaces, shell metacharacters, a leading dash and a URL with a space and a
    // query. Each must reach the program as one argument, never be reinterpreted.
    const QUrl spaced = QUrl::fromLocalFile(QStringLiteral("/home/u/My Files/a b.txt"));
    const QUrl quoted = QUrl::fromLocalFile(QStringLiteral("/home/u/say \"hi\"; rm -rf ~.txt"));
    const QUrl dashed = QUrl::fromLocalFile(QStringLiteral("/home/u/-rf"));
    const QUrl web(QStringLiteral("https://example.com/a b?q=1&r=2"));
    // Used for %k, and holds a space that must survive inside a single argument.
    const QString location = QStringLiteral("/home/u/Startup/Test App.desktop");

    // %f takes only the first local file target and nothing for a URL. %F takes every local file.
    // %u and %U give encoded URLs. %i gives --icon and the icon as two arguments, %c the name, %k
    // the location and %% a percent sign. The other listed codes vanish. A target code with no
    // target yields no argument, or an empty suffix within a word, as --file= shows.
    const struct {
        const char* exec; // as written in the file
        QList<QUrl> targets;
        // nullopt means the Exec line is rejected. Causes include an empty command, an
        // unterminated quote, unquoted shell-special characters, $ or backquote unescaped inside
        // quotes, an unknown or lone %, two target codes, %F, %U or %i inside a word, or a field
        // code standing as the program.
        std::optional<QStringList> expected;
    } cases[] = {
        {"app", {}, QStringList{QStringLiteral("app")}},
        {"  app   one  two ",
         {},
         QStringList{QStringLiteral("app"), QStringLiteral("one"), QStringLiteral("two")}},
        {"vim %F", {}, QStringList{QStringLiteral("vim")}},
        {"vim %F",
         {spaced, quoted, dashed},
         QStringList{QStringLiteral("vim"), QStringLiteral("/home/u/My Files/a b.txt"),
                     QStringLiteral("/home/u/say \"hi\"; rm -rf ~.txt"), QStringLiteral("/home/u/-rf")}},
        {"app %f",
         {spaced, quoted},
         QStringList{QStringLiteral("app"), QStringLiteral("/home/u/My Files/a b.txt")}},
        {"app --file=%f", {}, QStringList{QStringLiteral("app"), QStringLiteral("--file=")}},
        {"app %f", {web}, QStringList{QStringLiteral("app")}},
        {"app %u",
         {web},
         QStringList{QStringLiteral("app"), QStringLiteral("https://example.com/a%20b?q=1&r=2")}},
        {"app %u",
         {spaced},
         QStringList{QStringLiteral("app"), QStringLiteral("file:///home/u/My%20Files/a%20b.txt")}},
        {"app %U",
         {dashed, web},
         QStringList{QStringLiteral("app"), QStringLiteral("file:///home/u/-rf"),
                     QStringLiteral("https://example.com/a%20b?q=1&r=2")}},
        // A target without a scheme is no URL: it never becomes an argument (nor one beginning with "-").
        {"app %U", {QUrl(QStringLiteral("-rf"))}, QStringList{QStringLiteral("app")}},
        {"app %i",
         {},
         QStringList{QStringLiteral("app"), QStringLiteral("--icon"), QStringLiteral("test-icon")}},
        {"app --name=%c", {}, QStringList{QStringLiteral("app"), QStringLiteral("--name=Test App")}},
        {"app %k",
         {},
         QStringList{QStringLiteral("app"), QStringLiteral("/home/u/Startup/Test App.desktop")}},
        {"app 100%%", {}, QStringList{QStringLiteral("app"), QStringLiteral("100%")}},
        {"app %%", {}, QStringList{QStringLiteral("app"), QStringLiteral("%")}},
        {"app %d %D %n %N %v %m -x", {}, QStringList{QStringLiteral("app"), QStringLiteral("-x")}},
        {R"("/opt/My App/bin/app" --flag)",
         {},
         QStringList{QStringLiteral("/opt/My App/bin/app"), QStringLiteral("--flag")}},
        {R"(app "say \\"hi\\"")", {}, QStringList{QStringLiteral("app"), QStringLiteral("say \"hi\"")}},
        {R"(app "back\\\\slash")", {}, QStringList{QStringLiteral("app"), QStringLiteral("back\\slash")}},
        {R"(app "cost \\$5 \\`x\\`")", {}, QStringList{QStringLiteral("app"), QStringLiteral("cost $5 `x`")}},
        {R"x(app "a ' < > ~ | & ; * ? # ( )")x",
         {},
         QStringList{QStringLiteral("app"), QStringLiteral("a ' < > ~ | & ; * ? # ( )")}},
        {R"(app "")", {}, QStringList{QStringLiteral("app"), QStringLiteral("")}},
        {R"(env "FOO=a b" app)",
         {},
         QStringList{QStringLiteral("env"), QStringLiteral("FOO=a b"), QStringLiteral("app")}},
        {R"(app --title="My App"!)",
         {},
         QStringList{QStringLiteral("app"), QStringLiteral("--title=My App!")}},
        // Inside quotes "%" is an ordinary character: a target never lands inside a quoted command.
        {R"(sh -c "open %f")",
         {quoted},
         QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("open %f")}},
        {R"(app "%U")", {web}, QStringList{QStringLiteral("app"), QStringLiteral("%U")}},
        {"app\\sx", {}, QStringList{QStringLiteral("app"), QStringLiteral("x")}},
        // Malformed lines give no command.
        {"", {}, std::nullopt},
        {"   ", {}, std::nullopt},
        {R"("")", {}, std::nullopt},
        {R"(app "unterminated)", {}, std::nullopt},
        {"app ~/file", {}, std::nullopt},
        {"app it's", {}, std::nullopt},
        {"app $HOME", {}, std::nullopt},
        {"app a|b", {}, std::nullopt},
        {"app a;b", {}, std::nullopt},
        {"app a>b", {}, std::nullopt},
        {"app *.txt", {}, std::nullopt},
        {"app `id`", {}, std::nullopt},
        {"app\\tx", {}, std::nullopt},
        {R"(app "$HOME")", {}, std::nullopt},
        {R"(app "`id`")", {}, std::nullopt},
        {R"(app "\\a")", {}, std::nullopt},
        {"app %x", {}, std::nullopt},
        {"app %", {}, std::nullopt},
        {"app %f %u", {}, std::nullopt},
        {"app %F %F", {}, std::nullopt},
        {"app --files=%F", {}, std::nullopt},
        {"app x%U", {}, std::nullopt},
        {"app --icon=%i", {}, std::nullopt},
        // The program itself never comes from a target.
        {"%f", {spaced}, std::nullopt},
        {"%u --x", {web}, std::nullopt},
        {"run%c", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto entry =
            entryFrom(minimal("Icon=test-icon\nExec=" + QByteArray(c.exec) + "\n"), FilePath(location));
        ASSERT_TRUE(entry) << c.exec;
        EXPECT_EQ(entry->execArguments(c.targets), c.expected) << c.exec;
    }
}

TEST_F(DesktopEntryTest, ExecIconAndLocationWhenAbsent) {
    const auto entry = entryFrom(minimal("Exec=app %i %k %c\nName[de]=Testprogramm\n"));
    ASSERT_TRUE(entry);
    // Set after parsing, so the locale for %c is read when arguments are built.
    qputenv("LANG", "de_DE.UTF-8");
    // %i gives nothing without an icon, %k nothing without a location; %c is localised.
    EXPECT_EQ(entry->execArguments(), (QStringList{QStringLiteral("app"), QStringLiteral("Testprogramm")}));
    // No Exec key gives no command at all, not an empty list.
    EXPECT_EQ(entryFrom(minimal())->execArguments(), std::nullopt);
}

// Reading files

TEST_F(DesktopEntryTest, LoadsRegularFilesAndSymbolicLinksToThem) {
    // The same path serves as the link's target and as the expected location().
    const FilePath file = write(root() / "items/Mail.desktop", minimal("Exec=mail %k\n"));
    const FilePath link = root() / "items/Browser";
    // The link's name has no .desktop suffix, yet it still loads.
    ASSERT_EQ(::symlink(file.native().c_str(), link.native().c_str()), 0);

    const auto direct = DesktopEntry::load(file);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->location(), file);
    const auto linked = DesktopEntry::load(link);
    ASSERT_TRUE(linked);
    // %k names the file as it was given, the link itself.
    EXPECT_EQ(linked->execArguments(), (QStringList{QStringLiteral("mail"), link.string()}));
}

// Each path is something other than a regular file: a folder, a dangling link, a link to an
// endless device, a link to a folder, a missing file and a FIFO, whose open would wait for a
// writer.
TEST_F(DesktopEntryTest, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
    const FilePath folder = root() / "items";
    QDir().mkpath(folder.string());
    QDir().mkpath((folder / "Folder.desktop").string());
    ASSERT_EQ(::symlink("/nonexistent/x.desktop", (folder / "Dangling.desktop").native().c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (folder / "Zero.desktop").native().c_str()), 0);
    ASSERT_EQ(::symlink(folder.native().c_str(), (folder / "LinkToFolder.desktop").native().c_str()), 0);
    const FilePath fifo = folder / "x.desktop";
    ASSERT_EQ(::mkfifo(fifo.native().c_str(), 0600), 0);

    for (const char* name : {"Folder.desktop", "Dangling.desktop", "Zero.desktop", "LinkToFolder.desktop",
                             "Missing.desktop", "x.desktop"}) {
        // Run apart from the test so that a read that blocks shows as a failure instead of a hang.
        auto result =
            std::async(std::launch::async, [path = folder / name] { return DesktopEntry::load(path); });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Release a reader waiting on the FIFO.
            const int writer = ::open(fifo.native().c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            FAIL() << name << " blocked";
        }
        // Every one of them must give no entry.
        EXPECT_FALSE(result.get()) << name;
    }
}

TEST_F(DesktopEntryTest, SizeBound) {
    const QByteArray head = minimal();
    // The file is built to be exactly limit bytes: head, then a comment line of '#', limit -
    // head.size() - 2 'x' characters and '\n', the 2 counting '#' and '\n'. One byte more is
    // refused.
    const qint64 limit = KeyFile::defaultMaxBytes;
    QByteArray atLimit = head;
    atLimit += "#" + QByteArray(limit - head.size() - 2, 'x') + "\n";
    ASSERT_EQ(atLimit.size(), limit);
    EXPECT_TRUE(DesktopEntry::load(write(root() / "at-limit.desktop", atLimit)));
    EXPECT_FALSE(DesktopEntry::load(write(root() / "over-limit.desktop", atLimit + "\n")));

    QByteArray huge = head;
    // 16 MiB of '#' characters, far past the cap.
    huge += QByteArray(16 * 1024 * 1024, '#');
    EXPECT_FALSE(DesktopEntry::load(write(root() / "huge.desktop", huge)));
}

// IDs and lookup

TEST_F(DesktopEntryTest, IdForPath) {
    // Under a data directory's applications folder, the id is the path below that folder with '/'
    // turned into '-' and .desktop dropped, so kde/edit.desktop gives kde-edit. Elsewhere, such as
    // the home Startup folder, applications-old or a data directory's root, only the file's own
    // base name is used.
    const struct {
        FilePath path;
        const char* expected;
    } cases[] = {
        {FilePath::home() / "Startup/Mail.desktop", "Mail"},
        {FilePath::home() / "Startup/Browser", "Browser"},
        {FilePath::home() / "Startup/sub/Web Site.desktop", "Web Site"},
        {dataHome() / "applications/edit.desktop", "edit"},
        {dataHome() / "applications/kde/edit.desktop", "kde-edit"},
        {sysData1() / "applications/a/b/c.desktop", "a-b-c"},
        {sysData2() / "applications/org.example.App.desktop", "org.example.App"},
        {sysData2() / "applications-old/x.desktop", "x"},
        {sysData2() / "x.desktop", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopEntry::idForPath(c.path), QString::fromUtf8(c.expected)) << c.path.native();
}

TEST_F(DesktopEntryTest, ApplicationFoldersFollowTheXdgVariables) {
    // The value holds a relative entry and an empty one, both left out, and sysData1 twice, listed
    // once. dataHome's folder leads the list.
    qputenv("XDG_DATA_DIRS",
            QFile::encodeName(sysData1().string() + QStringLiteral(":relative/share::") +
                              sysData2().string() + QStringLiteral(":") + sysData1().string()));
    const std::vector<FilePath> expected{dataHome() / "applications", sysData1() / "applications",
                                         sysData2() / "applications"};
    EXPECT_EQ(DesktopEntry::applicationFolders(), expected);

    // An empty XDG_DATA_DIRS falls back to /usr/local/share and then /usr/share after the data
    // home.
    qputenv("XDG_DATA_DIRS", "");
    const auto defaults = DesktopEntry::applicationFolders();
    ASSERT_EQ(defaults.size(), 3u);
    EXPECT_EQ(defaults[1], FilePath("/usr/local/share/applications"));
    EXPECT_EQ(defaults[2], FilePath("/usr/share/applications"));
}

TEST_F(DesktopEntryTest, FindsEntriesByIdWithEarlierFoldersWinning) {
    write(sysData2() / "applications/editor.desktop", minimal("Name=System Editor\n"));
    write(sysData1() / "applications/editor.desktop", minimal("Name=Local Editor\n"));
    write(sysData2() / "applications/kde/office/writer.desktop", minimal("Name=Writer\n"));
    write(sysData2() / "applications/only-here.desktop", minimal("Name=Dashed\n"));
    // A broken override is no entry: the next folder's one counts.
    write(dataHome() / "applications/viewer.desktop", "not a desktop entry");
    write(sysData1() / "applications/viewer.desktop", minimal("Name=Viewer\n"));
    // A Hidden override is found, and so hides the system one.
    write(dataHome() / "applications/player.desktop", "[Desktop Entry]\nHidden=true\n");
    write(sysData1() / "applications/player.desktop", minimal("Name=Player\n"));
    // Outside every applications folder.
    write(sysData1() / "secret.desktop", minimal("Name=Secret\n"));

    // A file name and a bare id are both accepted. The sysData1 copy wins, so its folder is
    // searched before sysData2's.
    const auto editor = platform::findDesktopEntry(QStringLiteral("editor.desktop"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->id, QStringLiteral("editor"));
    EXPECT_EQ(editor->path, sysData1() / "applications/editor.desktop");
    EXPECT_EQ(editor->entry.name(), QStringLiteral("Local Editor"));

    // The dashed id resolves to the nested file kde/office/writer.desktop.
    const auto writer = platform::findDesktopEntry(QStringLiteral("kde-office-writer"));
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->path, sysData2() / "applications/kde/office/writer.desktop");
    EXPECT_EQ(DesktopEntry::idForPath(writer->path), QStringLiteral("kde-office-writer"));
    // Found as a flat file even though its id holds a dash.
    EXPECT_EQ(platform::findDesktopEntry(QStringLiteral("only-here"))->entry.name(),
              QStringLiteral("Dashed"));

    EXPECT_EQ(platform::findDesktopEntry(QStringLiteral("viewer"))->entry.name(), QStringLiteral("Viewer"));
    const auto player = platform::findDesktopEntry(QStringLiteral("player"));
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->entry.hidden());
    EXPECT_EQ(player->path, dataHome() / "applications/player.desktop");

    // Ids that are empty, only the suffix, or climb out of an applications folder with .. find
    // nothing. For example, ..-secret would map to ../secret, yet secret.desktop under sysData1's
    // root stays unreachable.
    for (const char* id : {"missing", "", ".desktop", "..-secret", "../secret", "applications/../secret"})
        EXPECT_FALSE(platform::findDesktopEntry(QString::fromUtf8(id))) << id;
}
