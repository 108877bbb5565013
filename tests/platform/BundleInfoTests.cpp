/*
 * These tests check that a desktop entry is read as a Bundle and that running applications are
 * matched to their entries. Each test writes entries under a fresh XDG data home and installs the
 * Linux services before running. An entry's identifier comes from its path below the applications
 * folder, and its executable comes from Exec. Files that are not entries give no bundle. Running
 * applications come from a fake workspace and are looked up by a cache key of "identifier:pid", or
 * only the pid when there is no identifier.
 */
#include "platform/linux/BundleInfo.h"
#include "platform/linux/LinuxServices.h"

#include "XdgTestFolders.h"
#include "platform/fake/FakeWorkspace.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using forgekit::ActivationPolicy;
using forgekit::Bundle;
using forgekit::BundleInfoProvider;
using forgekit::FilePath;
using forgekit::RunningApplicationInfo;
using platform::BundleInfo;
using platform::FakeWorkspace;
using platform::Workspace;

namespace {

// The folders are set up first, so the Linux services installed afterwards see this test's XDG
// data home.
class BundleInfoTest : public platformtests::XdgTestFolders {
protected:
    void SetUp() override {
        XdgTestFolders::SetUp();
        // The bundle facts of the desktop: its workspace and its entries.
        platform::installLinuxServices();
    }

    // Every entry gets the header and Type line prepended and is written below
    // dataHome()/applications, the folder where the identifier is worked out from the relative
    // path.
    static FilePath writeEntry(const QString& relativePath, const QByteArray& body) {
        return write(dataHome() / "applications" / relativePath,
                     "[Desktop Entry]\nType=Application\n" + body);
    }
};

} // namespace

// The identifier is the file name without ".desktop". The name and version are checked after LANG
// changes, so a Name[de] key has no effect on name(), and an entry with no version reads as 1.0.0.
TEST_F(BundleInfoTest, DesktopEntryGivesTheBundle) {
    const FilePath entry = writeEntry(QStringLiteral("org.example.Editor.desktop"),
                                      "Name=Editor\nName[de]=Bearbeiter\nExec=sh -e %f\n");
    const auto bundle = Bundle::fromURL(entry.url());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleURL, entry.url());
    EXPECT_EQ(bundle->infoDictionary.value(QStringLiteral("CFBundleIdentifier")).toString(),
              QStringLiteral("org.example.Editor"));
    qputenv("LANG", "de_DE.UTF-8");
    EXPECT_EQ(bundle->name(), QStringLiteral("Editor")) << "the bundle name is not localised";
    EXPECT_EQ(bundle->version(), QStringLiteral("1.0.0"));
    EXPECT_FALSE(bundle->isUIElement());
    ASSERT_TRUE(bundle->executableURL);
    // Exec is "sh -e %f", yet the executable is a path ending in "/sh": only its first word is
    // taken, and it is turned into a path.
    EXPECT_TRUE(bundle->executableURL->toLocalFile().endsWith(QStringLiteral("/sh")));

    // A link to an entry in a sub-folder: the identifier of the entry it names.
    const FilePath nested = writeEntry(QStringLiteral("kde/edit.desktop"), "Exec=/opt/none/edit\n");
    // The link lies outside the applications folder, and the identifier still follows the file it
    // points to: "kde/edit.desktop" becomes "kde-edit".
    const FilePath link = root() / "link.desktop";
    ASSERT_TRUE(QFile::link(nested.string(), link.string()));
    const auto linked = Bundle::fromURL(link.url());
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->infoDictionary.value(QStringLiteral("CFBundleIdentifier")).toString(),
              QStringLiteral("kde-edit"));
    // With no Name key, the name is the last part of Exec's program path, "/opt/none/edit".
    EXPECT_EQ(linked->name(), QStringLiteral("edit")) << "without Name, the program names it";
}

// The five URLs cover a desktop-entry body in a ".txt" file, a ".desktop" file that does not
// parse, a folder named like an entry, a file that does not exist, and a URL that is not local.
// None of them may give a bundle.
TEST_F(BundleInfoTest, NoBundleWhereNoDesktopEntryIs) {
    const FilePath text = write(root() / "notes.txt", "[Desktop Entry]\nName=Fake\n");
    const FilePath garbage = write(root() / "broken.desktop", "this is no key file\n");
    QDir().mkpath((root() / "folder.desktop").string());
    for (const QUrl& url :
         {text.url(), garbage.url(), (root() / "folder.desktop").url(), (root() / "missing.desktop").url(),
          QUrl(QStringLiteral("https://example.com/a.desktop"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_FALSE(Bundle::fromURL(url));
    }
}

// The Icon key holds an absolute path to a 16 by 16 PNG, and the icon must yield a pixmap at that
// size.
TEST_F(BundleInfoTest, IconOfAnEntryImage) {
    const QString image = root().string() + QStringLiteral("/icon.png");
    QImage pixels(16, 16, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    ASSERT_TRUE(pixels.save(image));
    const FilePath entry =
        writeEntry(QStringLiteral("pictured.desktop"), "Name=P\nIcon=" + image.toUtf8() + "\n");
    const auto bundle = Bundle::fromURL(entry.url());
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->icon().isNull());
    EXPECT_FALSE(bundle->icon().pixmap(16, 16).isNull());
}

// Four applications are shown: one with an entry, one whose entry has NoDisplay, one whose
// identifier has no entry, and one with no identifier at all.
TEST_F(BundleInfoTest, RunningApplicationsOfTheWorkspaceWithTheirEntries) {
    auto workspace = std::make_shared<FakeWorkspace>();
    Workspace::setShared(workspace);
    const FilePath entry = writeEntry(QStringLiteral("org.example.Viewer.desktop"),
                                      "Name=Viewer\nName[de]=Betrachter\nExec=/opt/none/viewer\n");
    writeEntry(QStringLiteral("org.example.Helper.desktop"),
               "Name=Helper\nNoDisplay=true\nExec=/opt/none/h\n");
    workspace->addApplication(QStringLiteral("org.example.Viewer"), 8101);
    workspace->addApplication(QStringLiteral("org.example.Helper"), 8102);
    workspace->addApplication(QStringLiteral("org.example.Gone"), 8103);
    workspace->addApplication(std::nullopt, 8104);
    qputenv("LANG", "de_DE.UTF-8");

    const auto viewer = RunningApplicationInfo::withCacheKey(QStringLiteral("org.example.Viewer:8101"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->processIdentifier(), 8101);
    EXPECT_EQ(viewer->bundleURL(), entry.url());
    // name() uses the Name[de] value, while bundleName() keeps the unlocalised Name.
    EXPECT_EQ(viewer->name(), QStringLiteral("Betrachter"));
    EXPECT_EQ(viewer->bundleName(), QStringLiteral("Viewer"));
    EXPECT_TRUE(viewer->launchDate());
    EXPECT_TRUE(viewer->isRegularApp());

    const auto helper = RunningApplicationInfo::withCacheKey(QStringLiteral("org.example.Helper:8102"));
    ASSERT_TRUE(helper);
    // NoDisplay=true makes the application an accessory, not a regular one.
    EXPECT_EQ(helper->activationPolicy(), ActivationPolicy::accessory);

    const auto gone = RunningApplicationInfo::withCacheKey(QStringLiteral("org.example.Gone:8103"));
    ASSERT_TRUE(gone);
    // An identifier with no entry still gives an info object, but with no bundle URL and no name.
    EXPECT_FALSE(gone->bundleURL());
    EXPECT_FALSE(gone->name());
    EXPECT_FALSE(gone->isRegularApp());

    // Without an identifier, the key is the bare pid. A bare pid does not find 8101, whose key
    // carries its identifier.
    EXPECT_TRUE(RunningApplicationInfo::withCacheKey(QStringLiteral("8104")));
    EXPECT_FALSE(RunningApplicationInfo::withCacheKey(QStringLiteral("8101")));
}
