// System notifications against a fake notification server on a private bus: posting, replacing by
// identifier, removing, the server closing one, and no server at all.

#include "Forgekit/frame/UserNotifications.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "platform/linux/DesktopNotifications.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace forgekit;
using platform::DesktopNotifications;

namespace {

// The arguments of one Notify call that the tests check.
struct Posted {
    uint replacesId;
    QString summary;
    QString body;
    QVariantMap hints;
};

// Stands in for a notification server: it implements Notify, CloseNotification and GetCapabilities
// of the freedesktop interface and records each call.
class FakeNotificationServer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationServer(QObject* parent)
        : QDBusAbstractAdaptor(parent) {}

    // Advertising body-markup makes the client escape text; one test cuts this down to plain body.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};
    std::vector<Posted> posted;
    QList<uint> closed;
    uint nextId = 0;

public Q_SLOTS:
    // The unnamed parameters are, in the specification's order, the application name, icon, action
    // list and expiry timeout, all ignored here.
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        posted.push_back(Posted{replacesId, summary, body, hints});
        // A nonzero replacesId is answered with the same id; otherwise ids count up from 1, so the
        // first new notification gets 1.
        return replacesId ? replacesId : ++nextId;
    }
    // Records the id and emits NotificationClosed with reason 3, the specification's code for a
    // close requested through CloseNotification.
    void CloseNotification(uint id) {
        closed.append(id);
        emit NotificationClosed(id, 3);
    }
    QStringList GetCapabilities() { return capabilities; }

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
};

// Registers the fake under the notification service name and object path on its own private-bus
// connection, so the client finds it by name.
struct Server {
    QObject object;
    // Owned by object through the QObject parent.
    FakeNotificationServer* adaptor = new FakeNotificationServer(&object);
    QDBusConnection bus;

    explicit Server(const QDBusConnection& connection)
        : bus(connection) {
        bus.registerObject(DesktopNotifications::objectPath, &object);
        bus.registerService(DesktopNotifications::serviceName);
    }
};

class UserNotificationsTest : public ::testing::Test {
protected:
    testsupport::PrivateBus privateBus;

    // Keeps the center that was made shared, so tests can read its delivered map.
    std::shared_ptr<DesktopNotifications> installed;

    void useClient() {
        install(std::make_shared<DesktopNotifications>(privateBus.connect(QStringLiteral("client"))));
    }
    void install(std::shared_ptr<DesktopNotifications> center) {
        installed = std::move(center);
        platform::UserNotificationCenter::setShared(installed);
    }
    // Clears the shared center so no test carries it into the next.
    void TearDown() override { platform::UserNotificationCenter::setShared(nullptr); }
};

} // namespace

TEST_F(UserNotificationsTest, PostsReplacesByIdentifierAndRemoves) {
    REQUIRE_PRIVATE_BUS(privateBus);
    Server server(privateBus.connect(QStringLiteral("server")));
    useClient();
    std::vector<Posted>& posted = server.adaptor->posted;

    // The server advertises body-markup, so the characters <, & and the tags arrive escaped as
    // entities and show as literal text.
    postUserNotification(QStringLiteral("a"), QStringLiteral("Done"), QStringLiteral("3 < 4 & <b>bold</b>"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return posted.size() == 1; }));
    EXPECT_EQ(posted[0].replacesId, 0u);
    EXPECT_EQ(posted[0].summary, QStringLiteral("Done"));
    EXPECT_EQ(posted[0].body, QStringLiteral("3 &lt; 4 &amp; &lt;b&gt;bold&lt;/b&gt;"))
        << "a server that reads markup gets the text, not markup";
    EXPECT_EQ(posted[0].hints.value(QStringLiteral("sound-name")).toString(),
              QStringLiteral("message-new-instant"));
    // delivered maps an identifier to the id the server returned, and fills only after the Notify
    // reply arrives.
    ASSERT_TRUE(testsupport::pumpUntil([this] { return installed->delivered().size() == 1; }));
    const uint first = installed->delivered().value(QStringLiteral("a"));

    postUserNotification(QStringLiteral("a"), QStringLiteral("Again"), QStringLiteral("body"));
    postUserNotification(QStringLiteral("b"), QStringLiteral("Other"), QStringLiteral("body"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return posted.size() == 3; }));
    // The two posts are found by summary because their order of arrival is not relied on.
    const auto again = std::find_if(posted.begin(), posted.end(),
                                    [](const Posted& p) { return p.summary == QStringLiteral("Again"); });
    ASSERT_NE(again, posted.end());
    EXPECT_EQ(again->replacesId, first) << "the same identifier replaces the shown notification";
    const auto other = std::find_if(posted.begin(), posted.end(),
                                    [](const Posted& p) { return p.summary == QStringLiteral("Other"); });
    EXPECT_EQ(other->replacesId, 0u);

    ASSERT_TRUE(testsupport::pumpUntil([this] { return installed->delivered().size() == 2; }));
    // Removing "a" and an identifier that was never posted sends a single CloseNotification, for
    // the id the server gave "a".
    removeDeliveredUserNotifications({QStringLiteral("a"), QStringLiteral("never shown")});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.adaptor->closed.size() == 1; }));
    EXPECT_EQ(server.adaptor->closed.first(), first);
    // Waits 50 ms for any further close call.
    testsupport::pumpFor(50);
    EXPECT_EQ(server.adaptor->closed.size(), 1) << "unknown identifiers are ignored";
    EXPECT_FALSE(installed->delivered().contains(QStringLiteral("a")));
    EXPECT_TRUE(installed->delivered().contains(QStringLiteral("b")));
}

TEST_F(UserNotificationsTest, QuickPostsOfOneIdentifierReplaceAndClosedOnesStartAfresh) {
    REQUIRE_PRIVATE_BUS(privateBus);
    Server server(privateBus.connect(QStringLiteral("server")));
    server.adaptor->capabilities = {QStringLiteral("body")};
    useClient();
    std::vector<Posted>& posted = server.adaptor->posted;

    // Three posts before any answer: the server sees the first, then the last, as its replacement.
    for (const char* text : {"one", "two", "three"})
        postUserNotification(QStringLiteral("progress"), QString::fromLatin1(text), QStringLiteral("x < y"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return posted.size() == 2; }));
    testsupport::pumpFor(50);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].summary, QStringLiteral("one"));
    EXPECT_EQ(posted[1].summary, QStringLiteral("three"));
    // The first id the server handed out was 1; "two" never reached the server, because "three"
    // took its place before any reply.
    EXPECT_EQ(posted[1].replacesId, 1u);
    EXPECT_EQ(posted[0].body, QStringLiteral("x < y")) << "plain text for a server without markup";

    // The user dismissed it: the next post is a new notification.
    emit server.adaptor->NotificationClosed(1, 2);
    ASSERT_TRUE(testsupport::pumpUntil([this] { return installed->delivered().isEmpty(); }));
    postUserNotification(QStringLiteral("progress"), QStringLiteral("four"), QString());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return posted.size() == 3; }));
    // replacesId 0 asks the server for a new notification.
    EXPECT_EQ(posted[2].replacesId, 0u);
}

TEST_F(UserNotificationsTest, AuthorisationRunsTheActionOnlyWhereAServerAnswers) {
    REQUIRE_PRIVATE_BUS(privateBus);
    DesktopNotifications center(privateBus.connect(QStringLiteral("client")));
    int runs = 0;
    const auto count = [&](platform::UserNotificationCenter&) {
        ++runs;
    };

    // A settings value with alerts enabled runs the action synchronously.
    withNotificationAuthorization({true}, center, count);
    EXPECT_EQ(runs, 1) << "alerts enabled: at once";
    // With alerts off and nothing on the bus, the action does not run within 100 ms.
    withNotificationAuthorization({false}, center, count);
    testsupport::pumpFor(100);
    EXPECT_EQ(runs, 1) << "no server: refused";

    Server server(privateBus.connect(QStringLiteral("server")));
    std::optional<bool> enabled;
    // Once the server is registered, the center's settings query reports alerts as enabled.
    center.getNotificationSettings(
        [&](DesktopNotifications::Settings settings) { enabled = settings.alertsEnabled; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return enabled.has_value(); }));
    EXPECT_TRUE(*enabled);
    // The same disabled value now leads to the action, run asynchronously once the server answers.
    withNotificationAuthorization({false}, center, count);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return runs == 2; })) << "a server answers: granted";
}

TEST_F(UserNotificationsTest, WithoutAServerNothingIsDeliveredAndTheLogSaysSoOnce) {
    REQUIRE_PRIVATE_BUS(privateBus);
    useClient();
    // Two posts with no server give one log entry, and 100 ms more adds none.
    postUserNotification(QStringLiteral("a"), QStringLiteral("Title"), QStringLiteral("Body"));
    postUserNotification(QStringLiteral("b"), QStringLiteral("Title"), QStringLiteral("Body"));
    const auto noServerEntries = [] {
        return testsupport::logSink().matching(QStringLiteral("No notification server")).size();
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] { return noServerEntries() == 1u; }));
    testsupport::pumpFor(100);
    EXPECT_EQ(noServerEntries(), 1u);
    EXPECT_TRUE(installed->delivered().isEmpty());

    // Not even a bus: the same, at once.
    install(std::make_shared<DesktopNotifications>(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("nowhere"))));
    postUserNotification(QStringLiteral("a"), QStringLiteral("Title"), QStringLiteral("Body"));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return noServerEntries() == 2u; }));
}

#include "UserNotificationsTests.moc"
