#include "Forgekit/Util/NotificationCenter.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

using forgekit::Notification;
using forgekit::NotificationCenter;
using forgekit::Subscription;

namespace {

TEST(NotificationCenter, PostReachesTheNamesObserversInOrderWithWhatWasAttached) {
    NotificationCenter center;
    QStringList heard;
    auto first = center.observe(QStringLiteral("a"), [&](const Notification& n) {
        heard.append(QStringLiteral("first ") + n.name + QLatin1Char(' ') + n.userInfo.value("k").toString());
    });
    auto second = center.observe(QStringLiteral("a"), [&](const Notification&) { heard.append("second"); });
    auto other = center.observe(QStringLiteral("b"), [&](const Notification&) { heard.append("other"); });

    center.post(QStringLiteral("a"), {{QStringLiteral("k"), QStringLiteral("v")}});
    EXPECT_EQ(heard, (QStringList{"first a v", "second"}));

    heard.clear();
    second.cancel();
    center.post(QStringLiteral("a"));
    center.post(QStringLiteral("nobody listens"));
    EXPECT_EQ(heard, (QStringList{"first a "}));
}

TEST(NotificationCenter, AnObserverMayEndItsOwnSubscriptionWhileItRuns) {
    NotificationCenter center;
    int calls = 0;
    std::optional<Subscription> subscription;
    subscription = center.observe(QStringLiteral("once"), [&](const Notification&) {
        ++calls;
        subscription->cancel();
    });
    center.post(QStringLiteral("once"));
    center.post(QStringLiteral("once"));
    EXPECT_EQ(calls, 1);
}

} // namespace
