/*
 * Tests the frame setting keys against the standard SettingsStore. A key's default is registered
 * under the key's name on its first read and is never written as a stored value, and stored values
 * win over the defaults. setPopoverClosed writes "shown" every time but writes "closed" only when
 * the value is not closed already.
 */
#include "TestSupport.h"

#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/frame/FrameSettings.h"

#include <gtest/gtest.h>

using namespace forgekit;

namespace {

TEST(FrameSettings, FreshStoreReadsTheDefaultsRegisteredOnFirstUse) {
    const auto store = SettingsStore::standard();
    struct Case {
        const char* name;
        std::function<QJsonValue()> read;
        QJsonValue expected;
    };
    const Case cases[] = {
        {"popoverClosed", [] { return QJsonValue(keys::popoverClosed().read()); }, true},
        {"hideMenubarIcon", [] { return QJsonValue(keys::hideMenubarIcon().read()); }, false},
        {"launchCount", [] { return QJsonValue(keys::launchCount().read()); }, 0},
        {"autoRestartOnCrash", [] { return QJsonValue(keys::autoRestartOnCrash().read()); }, true},
        {"autoRestartOnHang", [] { return QJsonValue(keys::autoRestartOnHang().read()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // The default must appear only after c.read(), which shows that registration happens
        // lazily on a key's first read.
        EXPECT_TRUE(store->value(name).isUndefined()) << "nothing is registered before the key's first use";
        EXPECT_EQ(c.read(), c.expected);
        EXPECT_EQ(store->value(name), c.expected) << "the default is registered under the key's name";
        EXPECT_TRUE(store->storedValue(name).isUndefined()) << "a default is never written";
    }
}

TEST(FrameSettings, StoredValuesWinOverTheDefaults) {
    SettingsStore::standard()->set(QStringLiteral("autoRestartOnCrash"), false);
    SettingsStore::standard()->set(QStringLiteral("launchCount"), 7);
    EXPECT_FALSE(keys::autoRestartOnCrash().read());
    EXPECT_EQ(keys::launchCount().read(), 7);
}

TEST(FrameSettings, ClosingThePanelWritesOnlyWhenNotClosedAlready) {
    int writes = 0;
    const auto observation = SettingsStore::standard()->observe(QStringLiteral("popoverClosed"),
                                                                [&](const SettingsChange&) { ++writes; });
    // Trace: the default is true, so this call writes nothing. The two false calls write twice,
    // the next true writes once, and the last one finds the value already true, giving 3 writes.
    setPopoverClosed(true);
    EXPECT_EQ(writes, 0) << "the default already says closed";
    setPopoverClosed(false);
    setPopoverClosed(false);
    EXPECT_EQ(writes, 2) << "showing the panel writes every time";
    setPopoverClosed(true);
    setPopoverClosed(true);
    EXPECT_EQ(writes, 3);
    EXPECT_TRUE(keys::popoverClosed().read());
}

} // namespace
