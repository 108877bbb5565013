// What the installation says of the program beside what the program says of itself: the manual page against
// the usage that --help prints, and the software centres' metainfo against the desktop entry and the README.
// (The validators of the desktop entries and the metainfo run as tests of their own where installed.)

#include "TestSupport.h"
#include "app/shell/CommandLine.h"

#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace dawnbox;

namespace {

// The text of a roff line with its font changes, quotes and escapes taken out.
QString plainRoff(QString line) {
    static const QRegularExpression request(QStringLiteral("^\\.[A-Z]+\\s*"));
    static const QRegularExpression font(QStringLiteral("\\\\f[BIRP]"));
    line.remove(request).remove(font).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    return line.remove(u'"');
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
