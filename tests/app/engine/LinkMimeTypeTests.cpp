// The content type that Dawnbox installs for its ".link" files, as the desktop reads it: the package file of
// packaging/ installed into a folder of the test's own with update-mime-database, then files queried by
// QMimeDatabase (in a child process, whose MIME folders the test chooses) and by GIO where it is installed.
// Only ".link" files that hold an address are Dawnbox links; every other file keeps the type it had before:
// systemd's network ".link" files, notes and configuration lines that a rule on content could take for an
// address.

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

    // Without a type: the one the system's database gave the file before Dawnbox was installed.
    const QString link = QStringLiteral("application/x-dawnbox-link");
    const QString unchanged;
    struct Case {
        const char* name;
        QByteArray content;
        QString type;
        StartupItemType itemType;
    };
    const std::vector<Case> cases = {
        // What the add flow writes: the address alone.
        {"mail.link", "mailto:someone@example.com", link, StartupItemType::link},
        {"news.link", "news:comp.lang.c++", link, StartupItemType::link},
        {"site.link", "https://example.com/start\n", link, StartupItemType::link},
        // systemd's network links: a [Match] section first, or the comment its own files begin with.
        {"99-default.link",
         "[Match]\nOriginalName=*\n\n[Link]\nNamePolicy=keep kernel database onboard slot path\n"
         "MACAddressPolicy=persistent\n",
         unchanged, StartupItemType::other},
        {"73-usb-net-by-mac.link",
         "# SPDX-License-Identifier: MIT-0\n#\n# This config file is installed as part of systemd.\n\n"
         "[Match]\nType=ether\nMACAddress=00:11:22:33:44:55\n\n[Link]\nName=lan0\n",
         unchanged, StartupItemType::other},
        {"words.link", "Just some words\n", unchanged, StartupItemType::other},
        {"todo.link", "todo: buy milk\n", unchanged, StartupItemType::other},
        // Files that no type claims by name, typed by their content: a note, a makefile's rule, a line of
        // configuration.
        {"notes", "todo: buy milk\n", unchanged, StartupItemType::other},
        {"rules", "all: build\n\tmake -C src\n", unchanged, StartupItemType::other},
        {"settings.cfg", "server: example\nport: 8080\n", unchanged, StartupItemType::other},
    };
    const QString folder = testsupport::testRoot() + QStringLiteral("/files");
    QStringList paths;
    for (const Case& c : cases) {
        paths << folder + u'/' + QString::fromLatin1(c.name);
        testsupport::writeFile(paths.back(), c.content);
    }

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
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qtAfter[at], c.type.isEmpty() ? qtBefore[at] : c.type) << "QMimeDatabase";
        // GIO, which file managers ask, where it is installed.
        if (!gio.isEmpty()) {
            const QString gioBefore = gioType(paths[at], before);
            ASSERT_FALSE(gioBefore.isEmpty());
            EXPECT_EQ(gioType(paths[at], environment), c.type.isEmpty() ? gioBefore : c.type) << "gio";
        }
        // Dawnbox's own reading of an item file does not ask the MIME database.
        EXPECT_EQ(detectItemType(forgekit::FilePath(paths[static_cast<qsizetype>(i)])), c.itemType);
    }
}

} // namespace
