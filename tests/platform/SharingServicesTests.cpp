// The Linux sharing services over a fake workspace: which services items get, and what each one does.

#include "platform/SharingServices.h"

#include "Forgekit/Util/FilePath.h"
#include "TestSupport.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/linux/LinuxSharingServices.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using forgekit::FilePath;
using platform::FakeWorkspace;
using platform::LinuxSharingServices;
using platform::SharingItems;
using platform::SharingService;
using Kind = platform::SharingService::Kind;

namespace {

// A mail helper that writes its arguments, each ended by a NUL byte, next to itself.
QString writeMailHelper() {
    // The helper lives under the test root, so its output file ends up at testRoot()/bin/args,
    // where the email test looks for it.
    const QString path = testsupport::testRoot() + QStringLiteral("/bin/mail-helper");
    // Arguments go to args.tmp first and are then renamed to args, so a reader that sees args sees
    // it whole. NUL endings keep arguments that contain spaces or newlines apart.
    testsupport::writeFile(path, "#!/bin/sh\n"
                                 "dir=$(dirname \"$0\")\n"
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/args.tmp\"\n"
                                 "mv \"$dir/args.tmp\" \"$dir/args\"\n");
    // Execute permission for the owner is enough for the test process to run the helper.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Pairs a service set with the fake workspace it acts on, so tests can inspect what the services
// asked of the workspace.
struct Services {
    // Declared before services so that it is built first and already holds a workspace when the
    // constructor passes it on.
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    LinuxSharingServices services;

    // The default helper name points at no file, and the tests expect no email service then.
    explicit Services(QString mailHelper = QStringLiteral("no-such-mail-helper"))
        : services({.workspace = workspace, .mailHelper = std::move(mailHelper)}) {}

    // Keeps only the kinds of the offered services, in the order they are offered.
    std::vector<Kind> kinds(const QVariantList& items) {
        std::vector<Kind> result;
        for (const SharingService& service : services.servicesFor(items))
            result.push_back(service.kind);
        return result;
    }
};

} // namespace

TEST(SharingItems, SortsFilesLinksAndTexts) {
    // A relative URL, an empty URL, an empty string and a null variant are dropped, and the number
    // 42 becomes the text "42".
    const SharingItems items = SharingItems::from({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                                                   QUrl(QStringLiteral("https://example.org/x")),
                                                   QUrl(QStringLiteral("relative/path")), QUrl(),
                                                   QStringLiteral("some text"), QString(), 42, QVariant()});
    ASSERT_EQ(items.files.size(), 1u);
    EXPECT_EQ(items.files.front().toLocalFile(), QStringLiteral("/tmp/a b.txt"));
    ASSERT_EQ(items.links.size(), 1u);
    EXPECT_EQ(items.texts, (std::vector<QString>{QStringLiteral("some text"), QStringLiteral("42")}));
    // Files appear as local paths, then links, then texts, joined by newlines with none at the
    // end.
    EXPECT_EQ(items.plainText(), QStringLiteral("/tmp/a b.txt\nhttps://example.org/x\nsome text\n42"));
    // Items that are all unusable leave the set empty.
    EXPECT_TRUE(SharingItems::from({QUrl(), QString()}).isEmpty());
}

TEST(LinuxSharingServices, OffersWhatTheItemsAllow) {
    Services withoutMail;
    const QVariantList file{QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"))};
    const QVariantList link{QUrl(QStringLiteral("https://example.org"))};
    // Only files get showInFileManager, links add open to copy, plain text gets only copy, and
    // email appears only when the helper exists.
    EXPECT_EQ(withoutMail.kinds(file), (std::vector{Kind::copy, Kind::open, Kind::showInFileManager}));
    EXPECT_EQ(withoutMail.kinds(link), (std::vector{Kind::copy, Kind::open}));
    EXPECT_EQ(withoutMail.kinds({QStringLiteral("text")}), (std::vector{Kind::copy}));
    EXPECT_TRUE(withoutMail.kinds({}).empty());

    Services withMail(writeMailHelper());
    EXPECT_EQ(withMail.kinds({QStringLiteral("text")}), (std::vector{Kind::copy, Kind::email}));

    // One item names the application that opens it; several do not.
    const QString entry = testsupport::testRoot() + QStringLiteral("/apps/editor.desktop");
    testsupport::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=editor %f\n");
    // The fake workspace now reports this entry as the default application for "file".
    withoutMail.workspace->setDefaultApplication(QStringLiteral("file"), FilePath(entry));
    // Index 1 is the open service, which comes right after copy.
    EXPECT_EQ(withoutMail.services.servicesFor(file)[1].title, QStringLiteral("Open with Text Editor"));
    // Several items, or a link with no default application set, keep the plain title.
    EXPECT_EQ(withoutMail.services.servicesFor(file + link)[1].title, QStringLiteral("Open"));
    EXPECT_EQ(withoutMail.services.servicesFor(link)[1].title, QStringLiteral("Open"));
}

TEST(LinuxSharingServices, CopyOpenAndShowInTheFileManager) {
    Services s;
    const QVariantList items{QUrl::fromLocalFile(QStringLiteral("/tmp/a/one.txt")),
                             QUrl::fromLocalFile(QStringLiteral("/tmp/a/two.txt")),
                             QUrl::fromLocalFile(QStringLiteral("/tmp/b/three.txt")),
                             QUrl(QStringLiteral("https://example.org")), QStringLiteral("note")};

    ASSERT_TRUE(s.services.perform({Kind::copy, QStringLiteral("Copy")}, items));
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // The text item is not a URL, so three files and one link give four URLs.
    EXPECT_EQ(copied->urls().size(), 4);
    EXPECT_EQ(copied->text(), QStringLiteral("/tmp/a/one.txt\n/tmp/a/two.txt\n/tmp/b/three.txt\n"
                                             "https://example.org\nnote"));

    ASSERT_TRUE(s.services.perform({Kind::open, QStringLiteral("Open")}, items));
    // Files and links are opened through separate calls, each in item order.
    EXPECT_EQ(s.workspace->openedFiles(), (std::vector{FilePath("/tmp/a/one.txt"), FilePath("/tmp/a/two.txt"),
                                                       FilePath("/tmp/b/three.txt")}));
    EXPECT_EQ(s.workspace->openedUrls(), (std::vector{QUrl(QStringLiteral("https://example.org"))}));

    // The files, and only they, go to the file viewer together.
    ASSERT_TRUE(s.services.perform({Kind::showInFileManager, QString()}, items));
    // A single reveal call carries all three files, even though they sit in two folders.
    EXPECT_EQ(s.workspace->revealed(),
              (std::vector<std::vector<QUrl>>{{QUrl::fromLocalFile(QStringLiteral("/tmp/a/one.txt")),
                                               QUrl::fromLocalFile(QStringLiteral("/tmp/a/two.txt")),
                                               QUrl::fromLocalFile(QStringLiteral("/tmp/b/three.txt"))}}));

    // Nothing usable: nothing done, a failure.
    s.workspace->setOpenResult(false);
    // setOpenResult(false) makes the fake's open fail, and perform passes the failure on.
    EXPECT_FALSE(
        s.services.perform({Kind::open, QString()}, {QUrl::fromLocalFile(QStringLiteral("/tmp/x"))}));
    // An empty item list has nothing to copy.
    EXPECT_FALSE(s.services.perform({Kind::copy, QString()}, {}));
}

TEST(LinuxSharingServices, EmailAttachesFilesAndPutsTheRestInTheBody) {
    const QString helper = writeMailHelper();
    Services s(helper);
    const QString args = testsupport::testRoot() + QStringLiteral("/bin/args");
    // The file name starts with a dash and the text looks like options; the test checks that they
    // reach the helper only as values after --attach and --body.
    ASSERT_TRUE(
        s.services.perform({Kind::email, QStringLiteral("Email")},
                           {QUrl::fromLocalFile(QStringLiteral("/tmp/-report.pdf")),
                            QUrl(QStringLiteral("https://example.org")), QStringLiteral("--cc evil@x")}));
    // Waits for the rename, so the file read is complete.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QFile::exists(args); }));
    // The NUL after the last argument leaves an empty final piece after the split.
    const QList<QByteArray> received = testsupport::readFile(args).split('\0');
    // Links and texts form the body, joined by a newline; files follow --attach.
    EXPECT_EQ(received, (QList<QByteArray>{"--utf8", "--body", "https://example.org\n--cc evil@x", "--attach",
                                           "/tmp/-report.pdf", ""}));
}
