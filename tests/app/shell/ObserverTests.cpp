// The observers: applications started and ended elsewhere, the main window and the activation policy,
// reopening, and the ".link" files handed to the program.

#include "ShellTestSupport.h"
#include "tests/app/engine/ItemStates.h"

#include "Forgekit/Extensions/StringConversions.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <sys/stat.h>

using dawnbox::AppDelegate;
using dawnbox::ExecutionStatus;
using dawnbox::WindowManager;
using forgekit::ActivationPolicy;
using platform::FakeRunningApplication;
using shelltests::Shell;
using shelltests::ShellTest;

namespace {

// Fixture for the observer tests; each test gets its own Shell, already launched, and reaches the
// fake workspace through it.
class ObserverTest : public ShellTest {
protected:
    // The base set-up runs before launch, so each test starts from a shell that is launched and
    // whose delegate and manager are live.
    void SetUp() override {
        ShellTest::SetUp();
        shell.launch();
    }

    /// Two application items that stand for the same application ("editor").
    std::pair<dawnbox::StartupItemPtr, dawnbox::StartupItemPtr> twoEditorItems() {
        // The same entry is written in two folders, so both loaded items stand for one
        // application, "editor"; the tests take items.at(0) as the one expected to win.
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n";
        testsupport::writeFile(Shell::itemFolder() + QStringLiteral("/editor.desktop"), entry);
        testsupport::writeFile(Shell::itemFolder() + QStringLiteral("/more/editor.desktop"), entry);
        shell.manager.loadStartupItems();
        const auto& items = shell.manager.startupItems();
        EXPECT_EQ(items.size(), 2u);
        return {items.at(0), items.at(1)};
    }

    // Dereferences the shell's workspace service, which is the fake whose monitor the tests drive
    // and whose opened URLs they read.
    platform::FakeWorkspace& workspace() { return *shell.services.workspace; }

    Shell shell;
};

} // namespace

TEST_F(ObserverTest, AnApplicationStartedElsewhereIsTakenOverByTheFirstItemForIt) {
    const auto [first, second] = twoEditorItems();
    // Launched 30 seconds in the past, so the startTime check shows the item takes the
    // application's launch time rather than the moment of the report.
    const QDateTime launched = QDateTime::currentDateTime().addSecs(-30);
    const auto editor = std::make_shared<FakeRunningApplication>(4242, QStringLiteral("editor"), launched);
    // An application without a name, reported ahead of the editor: it must be passed over and must
    // not stop the editor from being taken.
    const auto anonymous = std::make_shared<FakeRunningApplication>(4343, std::nullopt);

    workspace().monitor().emitLaunched({anonymous, editor});

    // Only the first of the two matching items takes the application; the second stays notStarted
    // with no app.
    EXPECT_EQ(first->app(), editor);
    EXPECT_EQ(first->status(), ExecutionStatus::running);
    EXPECT_EQ(first->startTime(), launched);
    EXPECT_EQ(second->app(), nullptr);
    EXPECT_EQ(second->status(), ExecutionStatus::notStarted);

    // One that has ended by the time it is reported is terminated at once.
    const auto gone = std::make_shared<FakeRunningApplication>(4444, QStringLiteral("editor"));
    // Reported through the second list while already terminated: the first item takes it and ends
    // at once, its app cleared.
    gone->setTerminated();
    shell.delegate->runningApplicationsChanged({}, {gone});
    EXPECT_EQ(first->status(), ExecutionStatus::terminated);
    EXPECT_EQ(first->app(), nullptr);
}

// Only an application item can take over what the monitor reports: without one, nothing watches the running
// applications (a look at them reads every process of the user).
TEST_F(ObserverTest, RunningApplicationsAreWatchedOnlyWhileAnItemStandsForAnApplication) {
    // Checks that the delegate's own flag agrees with the monitor's wanted state, and returns the
    // latter so each step can assert on it.
    const auto watching = [&] {
        EXPECT_EQ(shell.delegate->watchesRunningApplications(), workspace().monitor().isWanted());
        return workspace().monitor().isWanted();
    };
    const QString script = Shell::itemFolder() + QStringLiteral("/job.sh");
    testsupport::writeFile(script, "#!/bin/sh\n");
    shell.manager.loadStartupItems();
    // A script item alone does not stand for an application, so nothing is watched yet.
    EXPECT_FALSE(watching());

    const QString entry = Shell::itemFolder() + QStringLiteral("/more/editor.desktop");
    testsupport::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n");
    shell.manager.loadStartupItems();
    EXPECT_TRUE(watching());
    // Loading again with the same items keeps watching on; a reload does not switch it off in
    // between.
    shell.manager.loadStartupItems();
    EXPECT_TRUE(watching());

    ASSERT_TRUE(QFile::remove(entry));
    // With the desktop entry gone, no item stands for an application and watching stops.
    shell.manager.loadStartupItems();
    EXPECT_FALSE(watching());
}

TEST_F(ObserverTest, AnEndReachesTheFirstHolderByTheChangeReportAndEveryHolderByTheEndNotice) {
    const auto [first, second] = twoEditorItems();
    const auto editor = std::make_shared<FakeRunningApplication>(4242, QStringLiteral("editor"));
    // Both items are made to hold the same application directly through their state, bypassing the
    // monitor, and marked running.
    for (const auto& item : {first, second}) {
        testsupport::itemState(*item).tracker().observeApp(editor);
        testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    }

    // The application in the first list is an end report; only the first holder is ended by it,
    // and it gets an end time.
    shell.delegate->runningApplicationsChanged({editor}, {});
    EXPECT_EQ(first->status(), ExecutionStatus::terminated);
    EXPECT_EQ(second->status(), ExecutionStatus::running);
    const auto firstEnd = first->endTime();
    ASSERT_TRUE(firstEnd.has_value());

    // Through the monitor, as the program hears it: the end notice reaches the second holder, and the
    // first keeps the end time it has.
    workspace().monitor().emitTerminated(editor);
    EXPECT_EQ(second->status(), ExecutionStatus::terminated);
    EXPECT_EQ(second->app(), nullptr);
    // The end notice leaves the first holder's end time as it was: a second end does not overwrite
    // it.
    EXPECT_EQ(first->endTime(), firstEnd);
}

TEST_F(ObserverTest, TheMainWindowAloneDecidesThePolicyAndWhetherTheWindowIsClosed) {
    auto main = std::make_unique<QMainWindow>();
    main->setWindowTitle(QStringLiteral("Dawnbox"));
    // The central widget is what gives the main window a content view; the bare window at the end
    // has none and is ignored on close.
    main->setCentralWidget(new QWidget);
    WindowManager::shared().setMainWindow(main.get());
    const auto settings = shelltests::settingsWindow();
    // Windows that carry the main window's title: an alert without a title of its own is given the
    // program's name, and any other window may be titled so.
    forgekit::AlertRequest request;
    request.messageText = QStringLiteral("\"example.com\" is not a URL");
    forgekit::AlertWindow alert(request, main.get());
    // The alert carries the same title as the main window, so the window manager cannot tell the
    // main window by title.
    ASSERT_EQ(alert.windowTitle(), QStringLiteral("Dawnbox"));
    const auto lookalike = shelltests::window(QStringLiteral("Dawnbox"));
    const std::vector<QWidget*> others = {settings.get(), &alert, lookalike.get()};
    // Sends the activation event straight to the widget, without showing it or going through a
    // window system.
    const auto activate = [](QWidget* window) {
        QEvent event(QEvent::WindowActivate);
        QCoreApplication::sendEvent(window, &event);
    };

    // Start from accessory and closed so that a change made by any activation shows.
    shell.application->setActivationPolicy(ActivationPolicy::accessory);
    shell.manager.setWindowClosed(true);
    for (QWidget* other : others)
        activate(other);
    // None of the other windows, even those titled "Dawnbox", moves the policy or the closed flag.
    EXPECT_EQ(shell.policy(), ActivationPolicy::accessory);
    EXPECT_TRUE(shell.manager.windowClosed());
    activate(main.get());
    EXPECT_EQ(shell.policy(), ActivationPolicy::regular);
    EXPECT_FALSE(shell.manager.windowClosed());

    // Each window is shown first so that close() acts on a visible window and sends its close
    // event.
    for (QWidget* other : others) {
        other->show();
        other->close();
    }
    EXPECT_EQ(shell.policy(), ActivationPolicy::regular);
    EXPECT_FALSE(shell.manager.windowClosed());
    EXPECT_EQ(WindowManager::mainWindow(), main.get());

    main->show();
    main->close();
    // Closing the registered main window switches back to accessory and marks the window closed.
    EXPECT_EQ(shell.policy(), ActivationPolicy::accessory);
    EXPECT_TRUE(shell.manager.windowClosed());
    // Closing the last window never quits.
    testsupport::pumpFor(50);
    EXPECT_TRUE(shell.exits.empty());

    // A main window without a content view changes nothing as it closes.
    auto bare = std::make_unique<QMainWindow>();
    WindowManager::shared().setMainWindow(bare.get());
    // Activation of the bare window still switches to regular; only its closing is ignored, so
    // regular and not closed remain.
    activate(bare.get());
    bare->show();
    bare->close();
    EXPECT_EQ(shell.policy(), ActivationPolicy::regular);
    EXPECT_FALSE(shell.manager.windowClosed());
}

TEST_F(ObserverTest, AReopenBringsTheMainWindowBackOrAsksForIt) {
    // A window with the main window's title is not the main window.
    const auto lookalike = shelltests::window(QStringLiteral("Dawnbox"));
    // Cleared first so the assertions reflect only what this reopen sets.
    WindowManager::shared().setWindowToOpen(std::nullopt);
    EXPECT_TRUE(shell.delegate->applicationShouldHandleReopen());
    // With no main window to show, the reopen asks for "main" to be opened and leaves the
    // lookalike hidden.
    EXPECT_EQ(WindowManager::shared().windowToOpen(), std::optional<QString>(QStringLiteral("main")));
    EXPECT_FALSE(lookalike->isVisible());
    EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("Reopened"), forgekit::LogLevel::debug).size(),
              1u);

    WindowManager::shared().setWindowToOpen(std::nullopt);
    // Once a main window exists, reopen shows it and requests no window.
    const auto main = shelltests::mainWindow();
    EXPECT_TRUE(shell.delegate->applicationShouldHandleReopen());
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(WindowManager::shared().windowToOpen(), std::nullopt);

    // A run for interface previews does nothing.
    main->hide();
    shell.delegate->runningForPreviews = true;
    EXPECT_TRUE(shell.delegate->applicationShouldHandleReopen());
    EXPECT_FALSE(main->isVisible());
    // Counting at any level: two entries come from the first two reopens, so the preview run
    // logged nothing.
    EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("Reopened")).size(), 2u);
}

TEST_F(ObserverTest, LinkFilesOpenTheirAddressesAndAnUnreadableOneEndsTheRun) {
    const QString root = testsupport::testRoot();
    // Writes the file under the test root and returns its file URL.
    const auto file = [&](const QString& name, const QByteArray& content) {
        testsupport::writeFile(root + QLatin1Char('/') + name, content);
        return QUrl::fromLocalFile(root + QLatin1Char('/') + name);
    };
    const QUrl web = file(QStringLiteral("web.link"), "https://example.org/page\n");
    const QUrl quoted = file(QStringLiteral("quoted.link"), "  \"dawnbox-test://x?y=1\",\n");
    const QUrl noAddress = file(QStringLiteral("plain.link"), "no colon in here\n");
    // A .txt file and an upper-case .LINK file are passed over: their addresses are never opened.
    const QUrl otherKind = file(QStringLiteral("notes.txt"), "https://example.org/notes\n");
    const QUrl upperCase = file(QStringLiteral("shout.LINK"), "https://example.org/shout\n");
    // The prefix plus maximumLinkFileBytes of padding puts the file over the limit; it is skipped
    // without failing the batch.
    const QUrl huge = file(QStringLiteral("huge.link"),
                           "https://example.org/" + QByteArray(AppDelegate::maximumLinkFileBytes, 'a'));
    // The trailing bytes are not valid UTF-8, so the file counts as unreadable rather than as
    // lacking an address.
    const QUrl notText = file(QStringLiteral("binary.link"), "https://example.org/\xff\xfe");
    QDir().mkpath(root + QStringLiteral("/folder.link"));
    const QUrl folder = QUrl::fromLocalFile(root + QStringLiteral("/folder.link"));
    // A named pipe with mode 0600: the path exists but is not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.link")).constData(), 0600), 0);
    const QUrl pipe = QUrl::fromLocalFile(root + QStringLiteral("/pipe.link"));
    const QUrl missing = QUrl::fromLocalFile(root + QStringLiteral("/missing.link"));

    EXPECT_EQ(AppDelegate::openLinkFiles({web, noAddress, otherKind, upperCase, huge, quoted}),
              AppDelegate::OpenReply::success);
    EXPECT_EQ(workspace().openedUrls(), (std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/page")),
                                                           QUrl(QStringLiteral("dawnbox-test://x?y=1"))}));

    for (const QUrl& unreadable : {folder, pipe, missing, notText}) {
        SCOPED_TRACE(unreadable.toString().toStdString());
        testsupport::logSink().clear();
        const auto opened = workspace().openedUrls().size();
        // The unreadable file comes first; the call fails and stops there, so the web file after
        // it is never opened.
        EXPECT_EQ(AppDelegate::openLinkFiles({unreadable, web}), AppDelegate::OpenReply::failure);
        EXPECT_EQ(workspace().openedUrls().size(), opened) << "the files after it are not looked at";
        EXPECT_EQ(testsupport::logSink()
                      .matching(QStringLiteral("Failed to open URL ") + unreadable.toString(),
                                forgekit::LogLevel::fault)
                      .size(),
                  1u);
    }
}

TEST_F(ObserverTest, ALinkFileWithoutAnAddressSaysWhyOnceAndTheRunGoesOn) {
    const QString root = testsupport::testRoot();
    const QUrl web = QUrl::fromLocalFile(root + QStringLiteral("/web.link"));
    testsupport::writeFile(web.toLocalFile(), "https://example.org/page\n");
    struct Case {
        const char* name;
        QByteArray content;
        const char* reason;
    };
    // Each file is read but holds no usable address; the reasons in the log spell out the limits
    // as plain numbers.
    const Case cases[] = {
        {"plain.link", "no colon in here\n", "holds no \":\""},
        {"long.link", "https://example.org/" + QByteArray(forgekit::maxURLCharacters, 'a'),
         "longer than 10240 characters"},
        {"spaced.link", "https://example.org/a page with spaces", "not a valid address"},
        {"huge.link", "https://example.org/" + QByteArray(AppDelegate::maximumLinkFileBytes, 'a'),
         "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl link = QUrl::fromLocalFile(root + QLatin1Char('/') + QString::fromLatin1(c.name));
        testsupport::writeFile(link.toLocalFile(), c.content);
        testsupport::logSink().clear();
        const auto opened = workspace().openedUrls().size();

        // Unlike an unreadable file, a file without an address still gives success, and the next
        // file is opened.
        EXPECT_EQ(AppDelegate::openLinkFiles({link, web}), AppDelegate::OpenReply::success);
        EXPECT_EQ(workspace().openedUrls().size(), opened + 1) << "the files after it are opened";
        const auto entries = testsupport::logSink().matching(QStringLiteral("Nothing to open in "));
        ASSERT_EQ(entries.size(), 1u);
        // Missing addresses are logged at error level, while unreadable files are logged as
        // faults.
        EXPECT_EQ(entries[0].level, forgekit::LogLevel::error);
        EXPECT_TRUE(entries[0].text().startsWith(QStringLiteral("Nothing to open in ") + link.toString()))
            << entries[0].text().toStdString();
        EXPECT_TRUE(entries[0].text().contains(QString::fromUtf8(c.reason)))
            << entries[0].text().toStdString();
    }
}

TEST_F(ObserverTest, AFileHandedOverByPathOpensLikeTheSameFileByUrl) {
    const QString path = testsupport::testRoot() + QStringLiteral("/site.link");
    testsupport::writeFile(path, "https://example.org/site");
    // Replies come back through the openReplied signal rather than a return value, so the test
    // waits for each one.
    QSignalSpy replies(shell.delegate, &AppDelegate::openReplied);

    shell.delegate->openFiles({path});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return replies.size() == 1; }));
    shell.delegate->openURLs({QUrl::fromLocalFile(path)});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return replies.size() == 2; }));

    for (const auto& reply : replies)
        EXPECT_EQ(reply.at(0).value<AppDelegate::OpenReply>(), AppDelegate::OpenReply::success);
    const QUrl site(QStringLiteral("https://example.org/site"));
    // Both calls open the same address, and it is opened twice: no deduplication across calls.
    EXPECT_EQ(workspace().openedUrls(), (std::vector<QUrl>{site, site}));
    // Exactly one log entry gives the path in brackets after "Open files: ".
    EXPECT_EQ(
        testsupport::logSink().matching(QStringLiteral("Open files: [") + path + QLatin1Char(']')).size(),
        1u);
}
