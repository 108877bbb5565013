// Show in the file manager over a private bus: the file manager's ShowItems call, and the folders opened
// when no file manager answers.

#include "PrivateBus.h"
#include "TestSupport.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/linux/LinuxSharingServices.h"

#include <QDBusAbstractAdaptor>
#include <gtest/gtest.h>

using platform::FakeWorkspace;
using platform::LinuxSharingServices;
using Kind = platform::SharingService::Kind;

namespace {

// Each ShowItems call replaces `shown` with the URIs of that call alone.
class FakeFileManager : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FakeFileManager(QObject* parent)
        : QDBusAbstractAdaptor(parent) {}
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown = uris; }
};

// The space in the first folder name checks that the URIs sent over the bus are percent-encoded,
// as "a%20b".
const QVariantList items{QUrl::fromLocalFile(QStringLiteral("/tmp/a b/one.txt")),
                         QUrl::fromLocalFile(QStringLiteral("/tmp/two.txt"))};

} // namespace

// Before anyone owns the file manager's name, perform is expected to open each item's parent
// folder through the fake workspace. Two items give two folders, and the first is "/tmp/a b".
TEST(SharingFileManager, AskTheFileManagerOrOpenTheFolders) {
    testsupport::PrivateBus bus;
    REQUIRE_PRIVATE_BUS(bus);
    auto workspace = std::make_shared<FakeWorkspace>();
    LinuxSharingServices services({.workspace = workspace, .bus = bus.connect(QStringLiteral("client"))});

    // Nobody owns the name yet: the folders open instead.
    ASSERT_TRUE(services.perform({Kind::showInFileManager, QString()}, items));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return workspace->openedUrls().size() == 2; }));
    EXPECT_EQ(workspace->openedUrls().front(), QUrl::fromLocalFile(QStringLiteral("/tmp/a b")));

    QObject object;
    auto* fileManager = new FakeFileManager(&object);
    QDBusConnection server = bus.connect(QStringLiteral("file-manager"));
    ASSERT_TRUE(server.registerObject(QString::fromLatin1(LinuxSharingServices::fileManagerPath), &object));
    ASSERT_TRUE(server.registerService(QString::fromLatin1(LinuxSharingServices::fileManagerService)));
    // Once the name is owned, the same request goes to ShowItems. The short pause and the
    // unchanged count of 2 check that the folder fallback was not also used.
    ASSERT_TRUE(services.perform({Kind::showInFileManager, QString()}, items));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !fileManager->shown.isEmpty(); }));
    EXPECT_EQ(fileManager->shown, (QStringList{QStringLiteral("file:///tmp/a%20b/one.txt"),
                                               QStringLiteral("file:///tmp/two.txt")}));
    testsupport::pumpFor(50);
    EXPECT_EQ(workspace->openedUrls().size(), 2u); // nothing more opened
}

#include "SharingFileManagerTests.moc"
