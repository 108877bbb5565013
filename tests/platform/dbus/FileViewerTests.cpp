// Showing files in the file manager: through a fake org.freedesktop.FileManager1 on a private bus, and the
// folders opened with the application for folders instead when no file manager answers.

#include "../WorkspaceTestSupport.h"
#include "Forgekit/Util/Dispatch.h"
#include "PrivateBus.h"
#include "platform/linux/FileViewer.h"

#include <QDBusAbstractAdaptor>
#include <QDir>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

using forgekit::FilePath;
using platform::FileViewer;
using platform::UrlOpener;

namespace {

class FakeFileManager : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FakeFileManager(QObject* parent)
        : QDBusAbstractAdaptor(parent) {}
    QList<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

class FileViewerTest : public platformtests::WorkspaceTestFolders {
protected:
    void SetUp() override {
        WorkspaceTestFolders::SetUp();
        // Records the folder it is asked to open.
        writeScript(folderOpener(), "printf '%s\\n' \"$@\" >> '" + opened().string().toUtf8() + "'\n");
    }

    /// Installs an application for folders that runs `folderOpener`.
    static void installFolderApplication() {
        showSystemMimeDatabase();
        writeEntry(QStringLiteral("folders"), "Type=Application\nMimeType=inode/directory;\nExec=" +
                                                  folderOpener().string().toUtf8() + " %f\n");
    }

    static FilePath folderOpener() { return root() / "open-folder.sh"; }
    static FilePath opened() { return root() / "opened"; }

    // Runs `show` on a background thread, as the workspace does, while the main loop serves the bus.
    static FileViewer::Outcome show(const FileViewer& viewer, const std::vector<QUrl>& urls) {
        std::atomic<int> outcome{-1};
        forgekit::runInBackground([&] { outcome = static_cast<int>(viewer.show(urls)); });
        EXPECT_TRUE(testsupport::pumpUntil([&] { return outcome >= 0; }, 20000));
        return static_cast<FileViewer::Outcome>(outcome.load());
    }
};

} // namespace

TEST_F(FileViewerTest, TheFileManagerSelectsTheFilesElseTheirFoldersOpen) {
    testsupport::PrivateBus bus;
    REQUIRE_PRIVATE_BUS(bus);
    const FilePath first = write(root() / "items" / "a b#1.sh", "x");
    const FilePath second = write(root() / "items" / "c.txt", "x");
    const FilePath other = write(root() / "elsewhere" / "d", "x");
    const std::vector<QUrl> urls{first.url(), QUrl(QStringLiteral("https://example.org/")), second.url(),
                                 other.url()};
    installFolderApplication();
    const FileViewer viewer(UrlOpener(root() / "no-opener"),
                            [&] { return bus.connect(QStringLiteral("client")); });

    // Nobody answers yet: each folder opens once with the application for folders. The two run side by side,
    // so the order of their lines in the record is theirs.
    EXPECT_EQ(show(viewer, urls), FileViewer::Outcome::folders);
    EXPECT_TRUE(testsupport::pumpUntil([] { return lines(opened()).size() == 2; }));
    auto folders = lines(opened());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (QList<QByteArray>{(root() / "elsewhere").string().toUtf8(),
                                          (root() / "items").string().toUtf8()}));

    QObject object;
    auto* manager = new FakeFileManager(&object);
    QDBusConnection server = bus.connect(QStringLiteral("file-manager"));
    ASSERT_TRUE(server.registerObject(QString::fromLatin1(FileViewer::objectPath), &object));
    ASSERT_TRUE(server.registerService(QString::fromLatin1(FileViewer::service)));

    EXPECT_EQ(show(viewer, urls), FileViewer::Outcome::fileManager);
    ASSERT_EQ(manager->shown.size(), 1);
    EXPECT_EQ(manager->shown[0], (QStringList{first.url().toString(QUrl::FullyEncoded),
                                              second.url().toString(QUrl::FullyEncoded),
                                              other.url().toString(QUrl::FullyEncoded)}));
    EXPECT_EQ(lines(opened()).size(), 2);

    EXPECT_EQ(show(viewer, {QUrl(QStringLiteral("https://example.org/"))}),
              FileViewer::Outcome::nothingToShow);
    EXPECT_EQ(manager->shown.size(), 1);
}

// Where no file manager answers and nothing is installed that opens a folder, the outcome says so at once:
// the opener (xdg-open's stand-in here), whose search would find nothing either, is not asked.
TEST_F(FileViewerTest, WithoutAnythingThatShowsAFolderItFailsAtOnceWithItsReason) {
    testsupport::PrivateBus bus;
    REQUIRE_PRIVATE_BUS(bus);
    const FilePath asked = root() / "opener-asked";
    const FilePath opener =
        writeScript(root() / "no-method.sh", "touch '" + asked.string().toUtf8() + "'\nsleep 5\nexit 3\n");
    const FilePath file = write(root() / "items" / "job.sh", "x");
    const FileViewer viewer(UrlOpener(opener), [&] { return bus.connect(QStringLiteral("client")); });

    std::optional<platform::WorkspaceError> failure;
    std::atomic<int> outcome{-1};
    forgekit::runInBackground([&] { outcome = static_cast<int>(viewer.show({file.url()}, &failure)); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return outcome >= 0; }, 20000));
    EXPECT_EQ(static_cast<FileViewer::Outcome>(outcome.load()), FileViewer::Outcome::failed);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, platform::WorkspaceError::Kind::noHandler);
    EXPECT_EQ(failure->description(), QStringLiteral("No file manager is installed (none answers on the "
                                                     "session bus, and no application opens folders)"));
    EXPECT_FALSE(asked.exists());
}

#include "FileViewerTests.moc"
