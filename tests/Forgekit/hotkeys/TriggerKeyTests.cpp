/*
 * Tests the TriggerKey value type and its list helpers: raw-value conversion, combining key lists
 * into flag masks and event modifiers, symbols and names, the settingKey rule for editing a list,
 * and storage through TypedKey.
 */
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/Util/TypedKey.h"
#include "Forgekit/hotkeys/KeyboardKey.h"
#include "Forgekit/hotkeys/TriggerKey.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <optional>

using namespace forgekit;
using T = TriggerKey;

// Raw values 0 to 12 map to keys, lshift first and fn last; anything outside that range, such as
// 13 or -1, gives no key.
TEST(TriggerKey, RawValuesOutsideTheRangeGiveNoKey) {
    EXPECT_EQ(TriggerKey::fromRawValue(0), TriggerKey(T::lshift));
    EXPECT_EQ(TriggerKey::fromRawValue(12), TriggerKey(T::fn));
    EXPECT_EQ(TriggerKey::fromRawValue(13), std::nullopt);
    EXPECT_EQ(TriggerKey::fromRawValue(-1), std::nullopt);
}

TEST(TriggerKey, ListsCombineMasksSymbolsAndNames) {
    // Side keys add only their device bits, so {rcmd, lshift} gives 0x12, while the
    // side-independent mask of the same list gives 0x120000. A family key such as cmd adds its
    // family bit.
    EXPECT_EQ(modifierFlags({T::rcmd, T::lshift}), 0x12u);
    EXPECT_EQ(sideIndependentModifierFlags({T::rcmd, T::lshift}), 0x120000u);
    EXPECT_EQ(modifierFlags({T::cmd, T::fn}), 0x900000u);
    EXPECT_EQ(eventModifiers({T::rcmd, T::lalt}), EventModifier::command | EventModifier::option);

    const TriggerKeys keys{T::lcmd, T::lalt};
    EXPECT_EQ(symbolString(keys), QStringLiteral("\u2318\u20D6\u2325\u20D6"));
    EXPECT_EQ(sideIndependentSymbolString({T::rctrl, T::fn}), QStringLiteral("^fn"));
    EXPECT_EQ(TriggerKey(T::rshift).symbol(), QStringLiteral("\u21E7\u20D7"));
    EXPECT_EQ(readableString(keys), QStringLiteral("Left Command + Left Option"));
    EXPECT_EQ(shortString(keys), QStringLiteral("lcmd+lalt"));
    EXPECT_EQ(symbolString({}), QString());
    EXPECT_EQ(readableString({}), QString());
    EXPECT_EQ(shortString({}), QString());

    // sameKeys ignores order and repeats, but a side key never equals its family key.
    EXPECT_TRUE(sameKeys({T::lcmd, T::ralt}, {T::ralt, T::lcmd, T::ralt}));
    EXPECT_FALSE(sameKeys({T::lcmd}, {T::cmd}));
    EXPECT_EQ(withoutSideShiftKeys({T::lshift, T::shift, T::rshift, T::lcmd}),
              (TriggerKeys{T::shift, T::lcmd}));
}

// on true adds the key, false removes it, and nullopt toggles it. Adding a side key drops the
// other side of that modifier. A side Shift key left without another key is dropped too, so
// removing lcmd from {lcmd, lshift} yields an empty list.
TEST(TriggerKey, SettingKeyKeepsOneSidePerModifier) {
    struct Case {
        TriggerKeys list;
        TriggerKey key;
        std::optional<bool> on;
        TriggerKeys expected;
    };
    const Case cases[] = {
        {{T::rcmd, T::lalt}, T::lcmd, true, {T::lalt, T::lcmd}},
        {{T::cmd}, T::lcmd, true, {T::cmd, T::lcmd}},
        {{T::lcmd, T::ralt}, T::cmd, true, {T::ralt, T::cmd}},
        // Adding a lone side Shift key: the implied removal of the other side clears the list.
        {{}, T::lshift, true, {}},
        {{T::lcmd}, T::lshift, true, {T::lcmd, T::lshift}},
        {{T::lcmd, T::lshift}, T::lcmd, false, {}},
        {{}, T::shift, true, {T::shift}},
        {{T::fn}, T::fn, std::nullopt, {}},
        {{}, T::fn, std::nullopt, {T::fn}},
        // The directional modifier row's clicks (toggles).
        {{}, T::lshift, std::nullopt, {}},
        {{T::lcmd}, T::lshift, std::nullopt, {T::lcmd, T::lshift}},
        {{T::lcmd, T::lshift}, T::lcmd, std::nullopt, {}},
        {{T::lcmd}, T::rcmd, std::nullopt, {T::rcmd}},
        {{T::cmd}, T::lcmd, std::nullopt, {T::cmd, T::lcmd}},
        {{T::cmd, T::lcmd}, T::lcmd, std::nullopt, {T::cmd}},
        {{T::lshift, T::lcmd}, T::rshift, std::nullopt, {T::lcmd, T::rshift}},
        // A key already present is not listed twice, and still drops the keys it excludes.
        {{T::lcmd, T::rcmd}, T::lcmd, true, {T::lcmd}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settingKey(c.list, c.key, c.on), c.expected)
            << shortString(c.list).toStdString() << " with " << c.key.shortName().toStdString();
    }
}

// A TriggerKey is written as its raw value, so ralt becomes 5. A stored 13, outside the range,
// reads back as the default lshift. A KeyboardKey is written as its name string.
TEST(TriggerKey, KeysAreStoredAsTheirRawValues) {
    TypedKey<TriggerKey> trigger(QStringLiteral("trigger"), T::lshift);
    trigger.write(T::ralt);
    EXPECT_EQ(trigger.store()->value(QStringLiteral("trigger")), QJsonValue(5));
    EXPECT_EQ(trigger.read(), TriggerKey(T::ralt));
    trigger.store()->set(QStringLiteral("trigger"), 13);
    EXPECT_EQ(trigger.read(), TriggerKey(T::lshift));

    TypedKey<KeyboardKey> key(QStringLiteral("key"), KeyboardKey::a);
    key.write(KeyboardKey::f12);
    EXPECT_EQ(key.store()->value(QStringLiteral("key")), QJsonValue(QStringLiteral("f12")));
    EXPECT_EQ(key.read(), KeyboardKey(KeyboardKey::f12));
}
