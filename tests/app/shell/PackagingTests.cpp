// What the installation says of the program beside what the program says of itself: the manual page against
// the usage that --help prints and the README, and the software centres' metainfo against the desktop entry
// and the README.
// (The validators of the desktop entries and the metainfo run as tests of their own where installed.)

#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/SettingsStore.h"
#include "TestSupport.h"
#include "app/engine/Favicons.h"
#include "app/engine/LoginLaunchRecord.h"
#include "app/shell/CommandLine.h"
#include "platform/linux/XdgAutostartAgent.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>

using namespace dawnbox;

namespace {

// The arguments of a roff request line: words, or text in double quotes.
QStringList roffArguments(const QString& text) {
    QStringList arguments;
    QString current;
    bool quoted = false;
    bool any = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u' ' && !quoted) {
            if (any)
                arguments << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        arguments << current;
    return arguments;
}

// The text of a roff line as a reader sees it: font changes and escapes taken out; of a font request the
// arguments, joined without a space by those that alternate fonts (.BR, .RI, ...), with one by .B and .I.
QString plainRoff(const QString& line) {
    static const QRegularExpression request(QStringLiteral("^\\.([A-Z]+)\\s*(.*)$"));
    static const QRegularExpression font(QStringLiteral("\\\\f[BIRP]"));
    QString text = line;
    if (const auto match = request.match(line); match.hasMatch()) {
        const QString name = match.captured(1);
        const QStringList arguments = roffArguments(match.captured(2));
        text = name.size() == 2 && name != QStringLiteral("TP") && name != QStringLiteral("PP")
                   ? arguments.join(QString())
                   : arguments.join(u' ');
    }
    return text.remove(font)
        .replace(QStringLiteral("\\-"), QStringLiteral("-"))
        .remove(QStringLiteral("\\&"));
}

// The manual page's lines below the section header `name`, up to the next one.
QStringList section(const QString& page, const QString& name) {
    QStringList lines;
    bool inside = false;
    for (const QString& line : page.split(u'\n')) {
        if (line.startsWith(QStringLiteral(".SH "))) {
            inside = line.mid(4).trimmed() == name;
            continue;
        }
        if (inside)
            lines << line;
    }
    return lines;
}

// The tags of a manual page's section: the line after each ".TP", as plain text.
QStringList tags(const QStringList& lines) {
    QStringList found;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == QStringLiteral(".TP"))
            found << plainRoff(lines[i + 1]);
    }
    return found;
}

// The usage's lines below `heading` ("Options:"), up to the blank line that ends its block.
QStringList usageBlock(const QString& heading) {
    const QStringList lines = usageText().split(u'\n');
    const qsizetype start = lines.indexOf(heading);
    QStringList block;
    for (qsizetype i = start + 1; start >= 0 && i < lines.size() && !lines[i].isEmpty(); ++i)
        block << lines[i];
    return block;
}

QSet<QString> matches(const QStringList& lines, const QRegularExpression& pattern) {
    QSet<QString> found;
    for (const QString& line : lines) {
        for (auto it = pattern.globalMatch(line); it.hasNext();)
            found.insert(it.next().captured(1));
    }
    return found;
}

QString normalised(QString text) {
    return text.remove(u'`').simplified();
}

// A paragraph of the manual page: in its section, under its tag (an item's, empty for a plain paragraph),
// its lines as plain text.
struct PageParagraph {
    QString section;
    QString tag;
    QString text;
};

std::vector<PageParagraph> pageParagraphs(const QString& page) {
    std::vector<PageParagraph> paragraphs;
    QString section;
    bool tagNext = false;
    for (const QString& line : page.split(u'\n')) {
        if (line.startsWith(QStringLiteral(".\\\"")) || line.startsWith(QStringLiteral(".TH ")))
            continue;
        if (line.startsWith(QStringLiteral(".SH "))) {
            section = line.mid(4).trimmed();
            paragraphs.push_back({section, QString(), QString()});
        } else if (line == QStringLiteral(".PP")) {
            paragraphs.push_back({section, QString(), QString()});
        } else if (line == QStringLiteral(".TP")) {
            tagNext = true;
        } else if (tagNext) {
            paragraphs.push_back({section, plainRoff(line), QString()});
            tagNext = false;
        } else if (!paragraphs.empty()) {
            QString& text = paragraphs.back().text;
            text = (text + u' ' + plainRoff(line)).simplified();
        }
    }
    return paragraphs;
}

// The sentences of a paragraph, without the full stop at their end.
QStringList sentences(const QString& text) {
    static const QRegularExpression end(QStringLiteral("\\.\\s+(?=[A-Z\"(])"));
    QStringList found = text.split(end, Qt::SkipEmptyParts);
    for (QString& sentence : found) {
        sentence = sentence.trimmed();
        if (sentence.endsWith(u'.') && !sentence.endsWith(QStringLiteral("...")))
            sentence.chop(1);
    }
    return found;
}

// Text as the manual page and the README are compared: without Markdown's marks, white space made single,
// in lower case (a sentence of the page may begin where the README's continues).
QString folded(QString text) {
    return normalised(text.remove(QStringLiteral("**"))).toLower();
}

} // namespace

TEST(Packaging, TheManualPageSaysWhatTheHelpSays) {
    const QString page = QString::fromUtf8(testsupport::readFile(QStringLiteral(DAWNBOX_MAN_PAGE)));
    ASSERT_FALSE(page.isEmpty());
    for (const char* name :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS"})
        EXPECT_FALSE(section(page, QString::fromLatin1(name)).isEmpty()) << name;
    EXPECT_FALSE(page.contains(u'@')) << "a value the build did not fill in";

    // Dawnbox's own options: the tags of the OPTIONS section, and the lines of the usage's "Options:" that
    // begin with one.
    const QRegularExpression option(QStringLiteral("(?:^|[ ,])(--?[a-z][a-z-]*)"));
    QStringList ownOptions = usageBlock(QStringLiteral("Options:"));
    ownOptions.removeIf([](const QString& line) { return !line.startsWith(QStringLiteral("  -")); });
    for (QString& line : ownOptions)
        line = line.section(QStringLiteral("  "), 1, 1);
    EXPECT_EQ(matches(tags(section(page, QStringLiteral("OPTIONS"))), option), matches(ownOptions, option));
    EXPECT_EQ(matches(ownOptions, option),
              (QSet<QString>{QStringLiteral("-h"), QStringLiteral("--help"), QStringLiteral("-v"),
                             QStringLiteral("--version")}));
    // Qt's options that the usage names are named in the page too.
    const QString qtLine = usageBlock(QStringLiteral("Options:")).filter(QStringLiteral("Qt's own")).value(0);
    const QString optionsText = section(page, QStringLiteral("OPTIONS")).join(u' ');
    for (const QString& qtOption : matches({qtLine}, option))
        EXPECT_TRUE(optionsText.contains(QString(qtOption).replace(u'-', QStringLiteral("\\-"))))
            << qtOption.toStdString();

    // The environment: the same variables, "login" among them, and the update feed. In the usage a variable
    // begins a line, two spaces in.
    const QSet<QString> inPage =
        matches(tags(section(page, QStringLiteral("ENVIRONMENT"))),
                QRegularExpression(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)(?:=|\\s|$)")));
    const QSet<QString> inUsage =
        matches(usageBlock(QStringLiteral("Environment:")),
                QRegularExpression(QStringLiteral("^  ([A-Za-z_][A-Za-z0-9_]*)(?:=|\\s)")));
    EXPECT_EQ(inPage, inUsage);
    EXPECT_TRUE(inPage.contains(QStringLiteral("login")));
    EXPECT_TRUE(inPage.contains(QStringLiteral("DAWNBOX_UPDATE_FEED_URL")));

    // The exit statuses: those of the page are those the usage names.
    QSet<QString> statuses;
    for (const QString& tag : tags(section(page, QStringLiteral("EXIT STATUS"))))
        statuses.insert(tag.trimmed());
    const QString usageStatuses = usageText().split(u'\n').filter(QStringLiteral("Exit status:")).value(0);
    EXPECT_EQ(statuses, matches({usageStatuses}, QRegularExpression(QStringLiteral("\\b([0-9]+)\\b"))));
}

// Every statement of the manual page is the README's or the usage's, word for word: the page cannot say
// something that the program's own texts no longer do. Its files are where the program puts them.
TEST(Packaging, TheManualPageSaysOnlyWhatTheReadmeAndTheHelpSay) {
    const QString page = QString::fromUtf8(testsupport::readFile(QStringLiteral(DAWNBOX_MAN_PAGE)));
    ASSERT_FALSE(page.isEmpty());
    const QString readme = folded(QString::fromUtf8(testsupport::readFile(QStringLiteral(DAWNBOX_README))));
    const QString usage = folded(usageText());
    const auto said = [&](const QString& sentence) {
        const QString text = folded(sentence);
        return readme.contains(text) || usage.contains(text);
    };

    int checked = 0;
    std::map<QString, QString> files;
    for (const PageParagraph& paragraph : pageParagraphs(page)) {
        if (paragraph.section == QStringLiteral("FILES"))
            files[paragraph.tag] = paragraph.text;
        if (paragraph.section == QStringLiteral("NAME")) {
            EXPECT_TRUE(said(paragraph.text.section(QStringLiteral(" - "), 1)))
                << paragraph.text.toStdString();
            continue;
        }
        if (paragraph.section == QStringLiteral("SYNOPSIS")) {
            EXPECT_EQ(QStringLiteral("Usage: ") + paragraph.text, usageText().section(u'\n', 0, 0));
            continue;
        }
        if (paragraph.section == QStringLiteral("SEE ALSO"))
            continue;
        for (const QString& sentence : sentences(paragraph.text)) {
            EXPECT_TRUE(said(sentence)) << paragraph.section.toStdString() << ", "
                                        << paragraph.tag.toStdString() << ": " << sentence.toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);

    // The files the page names in the user's folders, where the program makes them.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString runtime = testsupport::testRoot() + QStringLiteral("/runtime");
    const testsupport::EnvironmentOverride runtimeFolder("XDG_RUNTIME_DIR", runtime.toUtf8());
    const QString temporary = testsupport::testRoot() + QStringLiteral("/tmp");
    QDir().mkpath(temporary);
    const testsupport::EnvironmentOverride temporaryFolder("TMPDIR", temporary.toUtf8());
    const auto expanded = [&](QString tag) {
        return tag.replace(QStringLiteral("$XDG_CONFIG_HOME"), configHome)
            .replace(QStringLiteral("$XDG_RUNTIME_DIR"), runtime)
            .replace(QStringLiteral("$XDG_CACHE_HOME"), qEnvironmentVariable("XDG_CACHE_HOME"));
    };
    const auto named = [&](const QString& ending) {
        for (const auto& [tag, text] : files) {
            if (tag.endsWith(ending))
                return tag;
        }
        ADD_FAILURE() << "no file " << ending.toStdString();
        return QString();
    };
    EXPECT_EQ(expanded(named(QStringLiteral("/settings.json"))), forgekit::SettingsStore::standardFilePath());
    EXPECT_EQ(expanded(named(QStringLiteral("/autostart/com.quietforge.Dawnbox.desktop"))),
              platform::XdgAutostartAgent::forApplication()->autostartEntry().string());
    EXPECT_EQ(expanded(named(QStringLiteral(".login-launch"))), LoginLaunchRecord::defaultPath().string());
    EXPECT_EQ(expanded(named(QStringLiteral("/dawnbox-favicons/"))), faviconCacheFolder().string() + u'/');

    // "$TMPDIR/dawnbox-XXXXXX/COMMAND/stdout, $TMPDIR/dawnbox-XXXXXX/COMMAND/stderr" for a run of /bin/true.
    const QString output = named(QStringLiteral("/stderr"));
    const auto process = forgekit::launchCapturingOutput(forgekit::FilePath("/bin/true"), {});
    ASSERT_TRUE(process);
    process->waitUntilExit();
    const QString command =
        QString::fromStdString(forgekit::captureFolderName(forgekit::FilePath("/bin/true"), {}));
    const auto pattern = [&](QString tag) {
        return QRegularExpression(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(tag)
                .replace(QStringLiteral("XXXXXX"), QStringLiteral("[A-Za-z0-9]{6}"))
                .replace(QStringLiteral("COMMAND"), QRegularExpression::escape(command))
                .replace(QRegularExpression::escape(QStringLiteral("$TMPDIR")),
                         QRegularExpression::escape(temporary))));
    };
    const QStringList paths = output.split(QStringLiteral(", "));
    ASSERT_EQ(paths.size(), 2);
    ASSERT_TRUE(process->stdoutFilePath() && process->stderrFilePath());
    EXPECT_TRUE(pattern(paths[0]).match(process->stdoutFilePath()->string()).hasMatch())
        << paths[0].toStdString() << " " << process->stdoutFilePath()->string().toStdString();
    EXPECT_TRUE(pattern(paths[1]).match(process->stderrFilePath()->string()).hasMatch())
        << paths[1].toStdString() << " " << process->stderrFilePath()->string().toStdString();
}

TEST(Packaging, TheMetainfoNamesTheDesktopEntryAndDescribesWhatTheReadmeDoes) {
    QXmlStreamReader xml(testsupport::readFile(QStringLiteral(DAWNBOX_METAINFO)));
    QString id, launchable, summary, mediaType;
    QStringList paragraphs;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (name == QStringLiteral("id"))
            id = xml.readElementText();
        else if (name == QStringLiteral("launchable"))
            launchable = xml.readElementText();
        else if (name == QStringLiteral("summary"))
            summary = xml.readElementText();
        else if (name == QStringLiteral("mediatype"))
            mediaType = xml.readElementText();
        else if (name == QStringLiteral("p"))
            paragraphs << normalised(xml.readElementText());
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    const QString entryPath = QStringLiteral(DAWNBOX_DESKTOP_ENTRY);
    EXPECT_EQ(id, QStringLiteral("com.quietforge.Dawnbox"));
    EXPECT_EQ(launchable, id + QStringLiteral(".desktop"));
    EXPECT_TRUE(entryPath.endsWith(u'/' + launchable));
    const QString entry = QString::fromUtf8(testsupport::readFile(entryPath));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nComment=") + summary + u'\n')) << summary.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=") + mediaType + u';')) << mediaType.toStdString();

    // Every paragraph of the description is one of the README's, word for word.
    QStringList readme;
    for (const QString& block : QString::fromUtf8(testsupport::readFile(QStringLiteral(DAWNBOX_README)))
                                    .split(QStringLiteral("\n\n")))
        readme << normalised(block);
    ASSERT_FALSE(paragraphs.isEmpty());
    for (const QString& paragraph : paragraphs)
        EXPECT_TRUE(readme.contains(paragraph)) << paragraph.toStdString();
}
