/*
 * Checks name-based dispatch. Observers of a name are called in the order they registered and
 * receive the posted user info. A cancelled subscription stops receiving, and a post with no
 * observers does nothing. It also checks that an observer may cancel its own subscription from
 * inside its callback.
 */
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
        heard.append(QStringLiteral("first ") + n.name + QLatin1Char(' ') +
                     n.userInfo.value(QStringLiteral("k")).toString());
    });
    auto second = center.observe(QStringLiteral("a"),
                                 [&](const Notification&) { heard.append(QStringLiteral("second")); });
    auto other = center.observe(QStringLiteral("b"),
                                [&](const Notification&) { heard.append(QStringLiteral("other")); });

    center.post(QStringLiteral("a"), {{QStringLiteral("k"), QStringLiteral("v")}});
    EXPECT_EQ(heard, (QStringList{QStringLiteral("first a v"), QStringLiteral("second")}));

    heard.clear();
    second.cancel();
    // Posted with no user info, so looking up k gives an empty string and the text ends right
    // after the name.
    center.post(QStringLiteral("a"));
    center.post(QStringLiteral("nobody listens"));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("first a ")}));
}

TEST(NotificationCenter, AnObserverMayEndItsOwnSubscriptionWhileItRuns) {
    NotificationCenter center;
    int calls = 0;
    std::optional<Subscription> subscription;
    subscription = center.observe(QStringLiteral("once"), [&](const Notification&) {
        ++calls;
        // The cancel happens while the center is calling this observer, so the second post finds
        // nobody and calls stays at 1.
        subscription->cancel();
    });
    center.post(QStringLiteral("once"));
    center.post(QStringLiteral("once"));
    EXPECT_EQ(calls, 1);
}

} // namespace
