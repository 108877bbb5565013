// The content type that Dawnbox installs for its ".link" files, as the desktop reads it: the package file of
// packaging/ installed into a folder of the test's own with update-mime-database, then files queried by
// QMimeDatabase (in a child process, whose MIME folders the test chooses) and by GIO where it is installed.
// Only ".link" files that hold an address are Dawnbox links; every other file of the corpus in
// link-mime-corpus/ keeps the type it had before.

#include "TestSupport.h"
#include "app/engine/ItemTypeDetection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace dawnbox;

namespace {

/// Runs `program` with `arguments` and `environment`; its standard output, or none when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(LinkMimeType, OnlyLinkFilesHoldingAnAddressAreDawnboxLinks) {
    const QString updater = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (updater.isEmpty())
        GTEST_SKIP() << "update-mime-database (shared-mime-info) is not installed";

    // Installed as `cmake --install` does, into a prefix in front of the system's own folders.
    const QString share = testsupport::testRoot() + QStringLiteral("/prefix/share");
    QDir().mkpath(share + QStringLiteral("/mime/packages"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DAWNBOX_MIME_PACKAGE),
                            share + QStringLiteral("/mime/packages/com.quietforge.Dawnbox.xml")));
    QProcessEnvironment before = QProcessEnvironment::systemEnvironment();
    ASSERT_TRUE(run(updater, {share + QStringLiteral("/mime")}, before));
    const QString systemFolders =
        qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    before.insert(QStringLiteral("XDG_DATA_DIRS"), systemFolders);
    before.insert(QStringLiteral("XDG_DATA_HOME"), testsupport::testRoot() + QStringLiteral("/data"));
    QProcessEnvironment environment = before;
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), share + u':' + systemFolders);

    // The corpus: in "links" what Dawnbox's add flow writes (an address alone) and, by the README, a file of
    // no claimed name that holds one; in "others" files of the shapes a rule on content could take for an
    // address: account files, mirror lists, shared-mime-info's own namespace table, notes and configuration
    // lines, other programs' ".link" files. Those keep the type they had; the links become Dawnbox links.
    const QString link = QStringLiteral("application/x-dawnbox-link");
    struct Case {
        QString path;
        bool isLink = false;
    };
    std::vector<Case> cases;
    for (const bool links : {true, false}) {
        const QDir corpus(QStringLiteral(DAWNBOX_LINK_MIME_CORPUS) +
                          (links ? QStringLiteral("/links") : QStringLiteral("/others")));
        for (const QString& name : corpus.entryList(QDir::Files | QDir::Hidden))
            cases.push_back({corpus.filePath(name), links});
    }
    // Line ends that a checkout might change are made here. Dawnbox reads no link in a file with a carriage
    // return after the address, and the type claims none.
    const QString folder = testsupport::testRoot() + QStringLiteral("/files");
    testsupport::writeFile(folder + QStringLiteral("/windows.link"), "https://example.org/start\r\n");
    cases.push_back({folder + QStringLiteral("/windows.link"), false});
    testsupport::writeFile(folder + QStringLiteral("/windows-list.link"),
                           "https://example.org/a\r\nhttps://example.org/b\r\n");
    cases.push_back({folder + QStringLiteral("/windows-list.link"), false});
    ASSERT_GT(cases.size(), 30u);
    QStringList paths;
    for (const Case& c : cases)
        paths << c.path;

    const auto qtTypes = [&](const QProcessEnvironment& with) {
        const auto output = run(QStringLiteral(MIME_TYPE_HELPER_PATH), paths, with);
        return output ? output->split(u'\n', Qt::SkipEmptyParts) : QStringList();
    };
    const QStringList qtBefore = qtTypes(before);
    const QStringList qtAfter = qtTypes(environment);
    ASSERT_EQ(qtBefore.size(), paths.size());
    ASSERT_EQ(qtAfter.size(), paths.size());
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const auto gioType = [&](const QString& path, const QProcessEnvironment& with) {
        const auto info = run(gio,
                              {QStringLiteral("info"), QStringLiteral("--attributes"),
                               QStringLiteral("standard::content-type"), path},
                              with);
        const QString key = QStringLiteral("standard::content-type: ");
        const qsizetype at = info ? info->indexOf(key) : -1;
        return at < 0 ? QString() : info->mid(at + key.size()).section(u'\n', 0, 0);
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto at = static_cast<qsizetype>(i);
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(qtAfter[at], c.isLink ? link : qtBefore[at]) << "QMimeDatabase";
        // GIO, which file managers ask, where it is installed.
        if (!gio.isEmpty()) {
            const QString gioBefore = gioType(c.path, before);
            ASSERT_FALSE(gioBefore.isEmpty());
            EXPECT_EQ(gioType(c.path, environment), c.isLink ? link : gioBefore) << "gio";
        }
        // Dawnbox's own reading of an item file does not ask the MIME database: a ".link" file that holds
        // an address is a link whatever the database says.
        if (c.isLink && c.path.endsWith(QStringLiteral(".link"))) {
            EXPECT_EQ(detectItemType(forgekit::FilePath(c.path)), StartupItemType::link);
        }
    }
}

} // namespace
