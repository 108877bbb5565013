/*
 * Checks the menu-style list of installed applications built from the XDG applications folders,
 * and the workspace's picker view of that same list. Entries are written into the fixture's data
 * folders. The list must settle duplicate ids by folder order and keep Hidden overrides in effect.
 * It must leave out NoDisplay, non-Application, unparsable and non-.desktop files, survive a
 * folder that links to its parent, and sort by name regardless of case.
 */
#include "platform/linux/InstalledApplications.h"

#include "XdgTestFolders.h"
#include "platform/linux/LinuxWorkspace.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using forgekit::FilePath;
using platformtests::XdgTestFolders;

namespace {

// A minimal Application entry with a runnable Exec; more appends keys to the same group.
QByteArray app(const QByteArray& name, const QByteArray& more = {}) {
    return "[Desktop Entry]\nType=Application\nExec=true\nName=" + name + "\n" + more;
}

class InstalledApplicationsTest : public XdgTestFolders {};

} // namespace

TEST_F(InstalledApplicationsTest, ListsWhatAMenuWouldWithEarlierFoldersWinningSortedByName) {
    write(sysData2() / "applications/editor.desktop", app("System Editor"));
    write(sysData1() / "applications/editor.desktop", app("editor (local)"));
    write(sysData2() / "applications/kde/office/writer.desktop", app("Writer"));
    write(sysData2() / "applications/zeta.desktop", app("archive manager"));
    write(sysData2() / "applications/alpha.desktop", app("Zoom"));
    // Left out: hidden by the user (and so the system's one too), not shown in menus, no application,
    // unreadable, not an entry's name.
    write(dataHome() / "applications/player.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
    write(sysData1() / "applications/player.desktop", app("Player"));
    write(sysData1() / "applications/helper.desktop", app("Helper", "NoDisplay=true\n"));
    write(sysData1() / "applications/site.desktop",
          "[Desktop Entry]\nType=Link\nName=Site\nURL=https://a.org\n");
    write(sysData1() / "applications/broken.desktop", "this is not a desktop entry");
    write(sysData1() / "applications/readme.txt", app("Readme"));
    // A folder that links back to its parent does not make the search go round forever.
    QFile::link((sysData1() / "applications").string(), (sysData1() / "applications/loop").string());

    QStringList found;
    for (const auto& file : platform::installedApplications())
        found << file.id + u'=' + file.entry.name();
    // The order is by Name without regard to case: archive manager, editor (local), Writer, Zoom.
    // The ids zeta and alpha show that the file name plays no part in it.
    EXPECT_EQ(found,
              (QStringList{QStringLiteral("zeta=archive manager"), QStringLiteral("editor=editor (local)"),
                           QStringLiteral("kde-office-writer=Writer"), QStringLiteral("alpha=Zoom")}));

    const auto all = platform::installedApplications();
    // The editor that wins is the sysData1 copy.
    EXPECT_EQ(all[1].path, sysData1() / "applications/editor.desktop");
}

TEST_F(InstalledApplicationsTest, NoFoldersMeanNoApplications) {
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(platform::installedApplications({FilePath(testsupport::testRoot() + QStringLiteral("/none"))})
                    .empty());
}

// The workspace offers the pickers the same list, each application with what a picker shows of it.
TEST_F(InstalledApplicationsTest, TheWorkspaceGivesTheListWithNamesAndIcons) {
    write(dataHome() / "applications/org.example.Mail.desktop",
          app("Mail", "GenericName=Mail Client\nIcon=/opt/mail.png\n"));
    write(sysData1() / "applications/notes.desktop", app("Notes", "Icon=notes\n"));
    write(sysData1() / "applications/nameless.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
    // nameless sorts first with an empty name. A GenericName or Icon that is absent stays nullopt
    // rather than an empty string.
    const std::vector<platform::InstalledApplication> expected{
        {QStringLiteral("nameless"), sysData1() / "applications/nameless.desktop", QString(), std::nullopt,
         std::nullopt},
        {QStringLiteral("org.example.Mail"), dataHome() / "applications/org.example.Mail.desktop",
         QStringLiteral("Mail"), QStringLiteral("Mail Client"), QStringLiteral("/opt/mail.png")},
        {QStringLiteral("notes"), sysData1() / "applications/notes.desktop", QStringLiteral("Notes"),
         std::nullopt, QStringLiteral("notes")},
    };
    EXPECT_EQ(std::make_shared<platform::LinuxWorkspace>()->installedApplications(), expected);
}
