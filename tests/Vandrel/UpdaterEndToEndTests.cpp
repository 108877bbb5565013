// The user's check for updates against real feeds: a small HTTP server on 127.0.0.1 and local files. Every
// outcome ends in the dialog; every failure also in exactly one log entry.

#include "FakeDialogs.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"
#include "Vandrel/Updater.h"
#include "platform/fake/FakeWorkspace.h"

#include <gtest/gtest.h>

using namespace vandrel;
using vandreltest::LocalHttpServer;

namespace {

/// Records what the updater tells the application.
class RecordingDriver : public UserDriverDelegate, public UpdaterDelegate {
public:
    // Each delegate callback is appended here as one formatted line, so a case can check that the
    // session's last call was willFinishUpdateSession.
    QStringList calls;
    // Returning true lets scheduled updates be left to the application as gentle reminders.
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    // A scheduled update is shown by the updater only when the application has immediate focus.
    bool shouldHandleShowingScheduledUpdate(const UpdateItem&, bool immediateFocus) override {
        return immediateFocus;
    }
    void willHandleShowingUpdate(bool handle, const UpdateItem& item, const UserUpdateState& state) override {
        calls.append(QStringLiteral("willHandleShowingUpdate %1 %2 %3")
                         .arg(handle)
                         .arg(item.displayVersionString)
                         .arg(state.userInitiated));
    }
    void willFinishUpdateSession() override { calls.append(QStringLiteral("willFinishUpdateSession")); }
    void updaterWillRelaunchApplication() override { calls.append(QStringLiteral("willRelaunch")); }
};

// A complete feed with one release of the given version, an https download address and notes.
QByteArray feedWith(const QByteArray& version) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><updates><release version=\"" + version +
           "\"><download>https://example.org/dawnbox</download><notes>Faster "
           "start.</notes></release></updates>";
}

// Each case sets the feed through the environment variable and runs a user check with a fresh
// Updater. The case then expects exactly one dialog with the given message, buttons and a part of
// the informative text. A log entry "Update check failed" is expected only for failures.
TEST(UpdaterEndToEnd, EveryFeedEndsInAClearDialog) {
    testsupport::FakeTime time;
    testsupport::InstalledFakeDialogs dialogs;
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    platform::Workspace::setShared(workspace);
    testsupport::EnvironmentOverride feedAddress(feedURLEnvironmentVariable(), std::nullopt);
    // Automatic checks are turned off so that only the user's checks run in this test.
    keys::automaticUpdateChecks().write(false);

    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    // The running application is version 1.0.0. 1.10 is newer, 1.0.0 is equal and 0.9.9 is older,
    // compared as version numbers.
    server.route(QStringLiteral("/newer"), LocalHttpServer::ok(feedWith("1.10")));
    server.route(QStringLiteral("/equal"), LocalHttpServer::ok(feedWith("1.0.0")));
    server.route(QStringLiteral("/older"), LocalHttpServer::ok(feedWith("0.9.9")));
    // The XML is never closed, which must be reported as unreadable.
    server.route(QStringLiteral("/malformed"), LocalHttpServer::ok("<updates><release version=\"2.0\">"));
    // A document type declaration with an external entity must be refused on its own account, not
    // resolved into the notes.
    server.route(QStringLiteral("/hostile"),
                 LocalHttpServer::ok("<?xml version=\"1.0\"?><!DOCTYPE updates [<!ENTITY x SYSTEM "
                                     "\"file:///etc/passwd\">]><updates><release version=\"2.0\">"
                                     "<notes>&x;</notes></release></updates>"));
    server.route(QStringLiteral("/noversion"), LocalHttpServer::ok(feedWith("two")));
    server.route(QStringLiteral("/html"),
                 LocalHttpServer::ok("<!doctype html><html><body>Sorry</body></html>", "text/html"));
    server.route(QStringLiteral("/error"),
                 "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops");
    // Redirects to itself on every request, so the updater must give up after its redirect limit.
    server.route(QStringLiteral("/loop"),
                 "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // A relative Location resolves against /relative to /newer on the same server, which the
    // updater follows.
    server.route(QStringLiteral("/relative"),
                 "HTTP/1.1 302 Found\r\nLocation: newer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Redirects to plain http on another host, an address the updater must not follow.
    server.route(QStringLiteral("/away"),
                 "HTTP/1.1 302 Found\r\nLocation: http://example.org/feed\r\nContent-Length: "
                 "0\r\nConnection: close\r\n\r\n");
    // Declares 2097152 bytes, which is 2 MiB, but sends only "<updates>"; the declared length
    // alone must cause the refusal.
    server.route(QStringLiteral("/declared-huge"),
                 "HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\nConnection: close\r\n\r\n<updates>");
    // Sends no Content-Length and streams 1.5 MiB of spaces, so the limit must be enforced while
    // reading.
    server.route(QStringLiteral("/streamed-huge"), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<updates>" +
                                                       QByteArray(1536 * 1024, ' ') + "</updates>");
    // The server reads this request and never answers, which leaves the updater's timeout as the
    // only way out.
    server.silent(QStringLiteral("/silent"));

    // Listening on port 0 picks a free port; closing the listener right away leaves an address on
    // which connections are refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QUrl unreachable(QStringLiteral("http://127.0.0.1:%1/feed").arg(closed.serverPort()));
    closed.close();

    // A local file is also a valid feed; its release 3.0 is newer than 1.0.0.
    const QString file = testsupport::testRoot() + QStringLiteral("/feed.xml");
    testsupport::writeFile(file, feedWith("3.0"));

    struct Case {
        const char* name;
        QUrl feed;
        const char* message;
        const char* informative; // a part of it
        QStringList buttons;
    };
    // Failures are recognised by this message, which decides whether one log entry is expected.
    const QString failed = QStringLiteral("Checking for updates failed");
    const Case cases[] = {
        {"newer",
         server.url(QStringLiteral("/newer")),
         "A new version of Dawnbox is available!",
         "Dawnbox 1.10 is out; you have 1.0.0",
         {QStringLiteral("Download"), QStringLiteral("Later")}},
        {"equal",
         server.url(QStringLiteral("/equal")),
         "You're up to date!",
         "Dawnbox 1.0.0 is the newest version",
         {QStringLiteral("OK")}},
        {"older",
         server.url(QStringLiteral("/older")),
         "You're up to date!",
         "is the newest version",
         {QStringLiteral("OK")}},
        {"local file",
         QUrl::fromLocalFile(file),
         "A new version of Dawnbox is available!",
         "Dawnbox 3.0 is out",
         {QStringLiteral("Download"), QStringLiteral("Later")}},
        {"malformed",
         server.url(QStringLiteral("/malformed")),
         "Checking for updates failed",
         "could not be read",
         {QStringLiteral("OK")}},
        {"hostile XML",
         server.url(QStringLiteral("/hostile")),
         "Checking for updates failed",
         "document type declaration",
         {QStringLiteral("OK")}},
        {"no version",
         server.url(QStringLiteral("/noversion")),
         "Checking for updates failed",
         "no valid version number: \"two\"",
         {QStringLiteral("OK")}},
        {"a web page",
         server.url(QStringLiteral("/html")),
         "Checking for updates failed",
         "could not be read",
         {QStringLiteral("OK")}},
        {"not found",
         server.url(QStringLiteral("/missing")),
         "Checking for updates failed",
         "HTTP status 404",
         {QStringLiteral("OK")}},
        {"server error",
         server.url(QStringLiteral("/error")),
         "Checking for updates failed",
         "HTTP status 500",
         {QStringLiteral("OK")}},
        {"redirect loop",
         server.url(QStringLiteral("/loop")),
         "Checking for updates failed",
         "redirected too many times",
         {QStringLiteral("OK")}},
        {"relative redirect",
         server.url(QStringLiteral("/relative")),
         "A new version of Dawnbox is available!",
         "Dawnbox 1.10 is out",
         {QStringLiteral("Download"), QStringLiteral("Later")}},
        {"redirect elsewhere",
         server.url(QStringLiteral("/away")),
         "Checking for updates failed",
         "redirected to an address that is not allowed",
         {QStringLiteral("OK")}},
        {"declared too large",
         server.url(QStringLiteral("/declared-huge")),
         "Checking for updates failed",
         "larger than 1 MiB",
         {QStringLiteral("OK")}},
        {"streamed too large",
         server.url(QStringLiteral("/streamed-huge")),
         "Checking for updates failed",
         "larger than 1 MiB",
         {QStringLiteral("OK")}},
        {"unreachable",
         unreachable,
         "Checking for updates failed",
         "could not be reached",
         {QStringLiteral("OK")}},
        {"no answer",
         server.url(QStringLiteral("/silent")),
         "Checking for updates failed",
         "did not answer within 30 seconds",
         {QStringLiteral("OK")}},
        {"plain http elsewhere",
         QUrl(QStringLiteral("http://example.org/feed.xml")),
         "Checking for updates failed",
         "address is not allowed",
         {QStringLiteral("OK")}},
        {"no feed",
         QUrl(),
         "No update feed configured",
         "no address to check for updates",
         {QStringLiteral("OK")}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty feed case unsets the variable instead of setting an empty value, so
        // configuredFeedURL has no address.
        feedAddress.set(feedURLEnvironmentVariable(),
                        c.feed.isEmpty() ? std::nullopt : std::optional<QByteArray>(c.feed.toEncoded()));
        dialogs->alerts.clear();
        testsupport::logSink().clear();
        // A fresh driver and updater per case keep the recorded calls and the session state from
        // leaking between cases.
        RecordingDriver driver;
        Updater updater(&driver, &driver);

        updater.checkForUpdates();
        // A check in progress blocks any further check until its session ends.
        EXPECT_FALSE(updater.canCheckForUpdates());
        // Fake time: at 29999 ms there must still be no dialog, and the final millisecond must
        // trigger the 30 second timeout.
        if (c.feed.path() == QLatin1String("/silent")) {
            ASSERT_TRUE(testsupport::pumpUntil(
                [&] { return server.requests().contains(QStringLiteral("/silent")); }));
            time.advanceMs(29'999);
            testsupport::pumpFor(20);
            EXPECT_TRUE(dialogs->alerts.empty());
            time.advanceMs(1);
        }
        // 10000 is passed as pumpUntil's limit, so slower cases such as the large download have
        // time to finish.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !updater.sessionInProgress(); }, 10000));

        ASSERT_EQ(dialogs->alerts.size(), 1u);
        const forgekit::AlertRequest& alert = dialogs->alerts[0];
        EXPECT_EQ(alert.messageText, QString::fromUtf8(c.message));
        EXPECT_TRUE(alert.informativeText.contains(QString::fromUtf8(c.informative)))
            << alert.informativeText.toStdString();
        EXPECT_EQ(alert.buttons, c.buttons);
        // Whatever the outcome, willFinishUpdateSession must be the last thing the updater
        // reports.
        EXPECT_EQ(driver.calls.last(), QStringLiteral("willFinishUpdateSession"));
        // "No update feed configured" is a different message, so that case expects no failure log.
        const bool failure = alert.messageText == failed;
        EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("Update check failed")).size(),
                  failure ? 1u : 0u);
        EXPECT_TRUE(updater.canCheckForUpdates());
    }

    // One original request plus five redirects.
    EXPECT_EQ(server.requests().count(QStringLiteral("/loop")), 6) << "the first request and five redirects";
    // The three cases that offer a newer version are newer, local file and relative redirect. The
    // fake dialogs' default answer takes Download, so each of them opens the feed's download
    // address.
    EXPECT_EQ(workspace->openedUrls(),
              std::vector<QUrl>(3, QUrl(QStringLiteral("https://example.org/dawnbox"))))
        << "the user chose Download for each new version";
    platform::Workspace::setShared(nullptr);
}

} // namespace
