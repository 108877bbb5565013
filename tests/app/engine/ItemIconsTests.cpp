/*
 * Checks how a startup item's icon follows from its detected type. A desktop entry gives its Icon
 * line, as a theme name or an absolute file. Binaries and scripts get a MIME icon, other and
 * shortcut items fixed names. A link item gets the icon of the workspace's default handler for its
 * URL's scheme. Link icons go through a per-URL cache: the tests swap a handler on the fake
 * workspace, then check that a URL already seen keeps its first icon while a new URL is looked up
 * afresh.
 */
#include "EngineTestSupport.h"
#include "app/engine/Favicons.h"
#include "app/engine/ItemIcons.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/StartupItem.h"
#include "platform/fake/FakeWorkspace.h"

#include <QFile>
#include <QMimeDatabase>
#include <gtest/gtest.h>

using namespace dawnbox;
using namespace enginetests;
using forgekit::FilePath;

namespace {

// Builds a minimal application entry; the caller appends its own Icon line, or an empty one to
// reach the missing-icon fallback.
QByteArray entry(const QByteArray& iconLine) {
    return "[Desktop Entry]\nType=Application\nName=Thing\nExec=/bin/true\n" + iconLine;
}

IconRef named(const char* name) {
    return IconRef::named(QString::fromLatin1(name));
}

class ItemIcons : public ManagerTest {
protected:
    // Writes the URL as a one-line .url file and makes an item of it, so the item is detected as a
    // link by its text.
    static StartupItemPtr link(const QString& url) {
        return StartupItem::create(itemURL(
            FilePath(writeItemFile(QStringLiteral("link-%1.url").arg(++s_counter), url.toUtf8() + "\n"))));
    }
    // Gives every link file a new name, so the same URL can be written twice as two separate
    // items; only uniqueness matters, so it is never reset.
    static inline int s_counter = 0;
};

TEST_F(ItemIcons, IconFollowsTheType) {
    // Executable bytes followed by 0 bytes, which detection takes for a binary rather than a
    // script.
    const QByteArray elf = QByteArray("\x7f"
                                      "ELF\x02\x01\x01",
                                      7) +
                           QByteArray(64, '\0');
    // Kept out of the cases: it is only the target of the extensionless link made below, which is
    // checked on its own.
    writeItemFile(QStringLiteral("targets/Linked.desktop"), entry("Icon=linked-icon\n"));
    const QString elfPath = writeItemFile(QStringLiteral("tool"), elf, true);
    struct Case {
        const char* label;
        QString path;
        StartupItemType type;
        IconRef icon;
    };
    // The binary's expected icon is read from the system MIME database, since it depends on how
    // that database names the file's type. An extensionless script whose #! line names python gets
    // the python icon, and one without any #! falls back to the generic executable icon.
    const std::vector<Case> cases = {
        {"entry with a theme icon",
         writeItemFile(QStringLiteral("Editor.desktop"), entry("Icon=text-editor\n")), StartupItemType::app,
         named("text-editor")},
        {"entry with an icon file",
         writeItemFile(QStringLiteral("Viewer.desktop"), entry("Icon=/opt/viewer/v.png\n")),
         StartupItemType::app, IconRef::file(QStringLiteral("/opt/viewer/v.png"))},
        {"entry without an icon", writeItemFile(QStringLiteral("Bare.desktop"), entry("")),
         StartupItemType::app, named("application-x-desktop")},
        {"binary", elfPath, StartupItemType::binary,
         IconRef::named(QMimeDatabase().mimeTypeForFile(elfPath).iconName())},
        {"shell script", writeItemFile(QStringLiteral("run.sh"), "echo\n"), StartupItemType::script,
         named("application-x-shellscript")},
        {"extensionless script naming python",
         writeItemFile(QStringLiteral("job"), "#!/usr/bin/env python3\n", true), StartupItemType::script,
         named("text-x-python")},
        {"extensionless script without #!", writeItemFile(QStringLiteral("plain"), "echo hi\n", true),
         StartupItemType::script, named("application-x-executable")},
        {"other", writeItemFile(QStringLiteral("notes.pdf"), "%PDF-1.4\n"), StartupItemType::other,
         named(itemIconNames::actionTemplate)},
        {"shortcut", writeItemFile(QStringLiteral("Morning.shortcut"), "ID-1\n"), StartupItemType::shortcut,
         named(itemIconNames::shortcutsApp)},
    };
    // The link has no extension, so its type and icon can only come from the entry it resolves to.
    ASSERT_TRUE(QFile::link(itemFolder() + QStringLiteral("/targets/Linked.desktop"),
                            itemFolder() + QStringLiteral("/Linked")));
    for (const auto& c : cases) {
        const auto item = StartupItem::create(itemURL(FilePath(c.path)));
        EXPECT_EQ(item->type(), c.type) << c.label;
        // On a mismatch both the theme name and the file path of the found icon are printed, so
        // either kind of wrong icon shows up.
        EXPECT_EQ(item->icon(), c.icon)
            << c.label << ": " << item->icon().themeName.toStdString() << item->icon().filePath.toStdString();
    }
    // An extensionless link to an entry shows the entry's icon.
    const auto linked = StartupItem::create(itemURL(FilePath(itemFolder() + QStringLiteral("/Linked"))));
    EXPECT_EQ(linked->type(), StartupItemType::app);
    EXPECT_EQ(linked->icon(), named("linked-icon"));
    EXPECT_FALSE(named("x").isNull());
    EXPECT_EQ(shortcutsAppIcon(), named(itemIconNames::shortcutsApp));
}

TEST_F(ItemIcons, NonWebLinksShowTheDefaultApplicationsIconCachedPerUrl) {
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    // Through the guard the fake workspace answers the handler and icon lookups that the test sets
    // up below.
    WorkspaceGuard guard(workspace);
    const QString mailer = writeItemFile(QStringLiteral("apps/mailer.desktop"), entry("Icon=mail-client\n"));
    const QString other = writeItemFile(QStringLiteral("apps/other.desktop"), entry("Icon=other-mailer\n"));
    const QString ftp = writeItemFile(QStringLiteral("apps/ftp.desktop"), entry("Icon=/opt/ftp/ftp.png\n"));
    workspace->setDefaultApplication(QStringLiteral("mailto"), FilePath(mailer));
    workspace->setDefaultApplication(QStringLiteral("ftp"), FilePath(ftp));
    // The icons the workspace reads from the entries.
    workspace->setApplicationIcon(FilePath(mailer), QStringLiteral("mail-client"));
    // Set in advance so that, once mailto is switched to this entry, the lookup has an icon to
    // find.
    workspace->setApplicationIcon(FilePath(other), QStringLiteral("other-mailer"));
    workspace->setApplicationIcon(FilePath(ftp), QStringLiteral("/opt/ftp/ftp.png"));

    const QString address = QStringLiteral("mailto:someone@example.com");
    const auto first = link(address);
    EXPECT_EQ(first->type(), StartupItemType::link);
    EXPECT_EQ(first->icon(), named("mail-client"));
    // The first lookup stores the icon under the exact URL, which the next step relies on.
    EXPECT_EQ(iconCache().object(QUrl(address)), named("mail-client"));

    // The handler changes, but the same URL is not looked up again; another URL is.
    workspace->setDefaultApplication(QStringLiteral("mailto"), FilePath(other));
    // A fresh file with the same address is answered from the cache, so it keeps the first
    // handler's icon although mailto now points to the other entry.
    EXPECT_EQ(link(address)->icon(), named("mail-client"));
    // A new address misses the cache and reads the current handler.
    EXPECT_EQ(link(QStringLiteral("mailto:another@example.com"))->icon(), named("other-mailer"));

    // A handler icon given as an absolute path becomes a file reference, not a theme name.
    EXPECT_EQ(link(QStringLiteral("ftp://files.example.com/pub"))->icon(),
              IconRef::file(QStringLiteral("/opt/ftp/ftp.png")));

    // No handler: the network image, and nothing cached.
    const QString custom = QStringLiteral("dawnbox-nohandler:thing");
    EXPECT_EQ(link(custom)->icon(), named(itemIconNames::network));
    // A URL without a handler falls back to the network image and leaves no cache entry behind.
    EXPECT_FALSE(iconCache().object(QUrl(custom)).has_value());

    // A web link starts with the network image (the favicon network is off in tests).
    const auto web = link(QStringLiteral("https://example.com/"));
    EXPECT_EQ(web->icon(), named(itemIconNames::network));
    testsupport::pumpFor(100);
    // After queued work has had time to run, the icon is still the network one: with favicon
    // fetching off nothing replaces it.
    EXPECT_EQ(web->icon(), named(itemIconNames::network));
}

} // namespace
