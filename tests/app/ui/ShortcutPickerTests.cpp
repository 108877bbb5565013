/*
 * Tests that the Shortcuts catalogue becomes menu lines, and that the picker and choice menu built
 * on ShortcutsManager::shared() show and report choices. shortcutMenuLines is checked as a plain
 * function: a missing catalogue gives one loading line, an empty one gives one hint line, and
 * otherwise the folders come in a fixed order with their shortcuts under them. The widget tests
 * publish a catalogue with uitests::publishShortcuts and read the built menu through shownTexts.
 * They then check the bound selection, the hammer button, and the URLs the fixture's fake
 * workspace was asked to open. The fetch test reads the calls recorded by the tool that
 * publishShortcuts returns.
 */
#include "Forgekit/ui/StyledButton.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/ui/ShortcutChoiceMenu.h"
#include "app/ui/ShortcutsPicker.h"
#include "platform/fake/FakeServices.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace dawnbox;
using LineKind = ShortcutMenuLine::Kind;

namespace {

// Builds a Shortcut from UTF-8 literals, name first and identifier second, so expected values can
// be compared with ==.
Shortcut shortcut(const char* name, const char* identifier) {
    return Shortcut{QString::fromUtf8(name), QString::fromUtf8(identifier)};
}

// The menu as a user reads it. Separators are dropped, and a disabled action gets " (disabled)"
// appended, which tells folder headings from choosable shortcuts: "Work (disabled)" against "Tea".
QStringList shownTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator())
            texts << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    }
    return texts;
}

} // namespace

TEST(ShortcutMenuLines, FollowTheCatalogueWithFoldersInScalarOrder) {
    EXPECT_EQ(
        shortcutMenuLines(std::nullopt),
        (std::vector<ShortcutMenuLine>{{LineKind::loading, QStringLiteral("Loading..."), std::nullopt}}));
    EXPECT_EQ(
        shortcutMenuLines(ShortcutsMap{}),
        (std::vector<ShortcutMenuLine>{
            {LineKind::empty, QStringLiteral("Create a shortcut in the Shortcuts app to have it appear here"),
             std::nullopt}}));

    // Digits, then upper case, then lower case; "Other" is not moved to the end; code points beyond the
    // 16-bit range come after every one below it (UTF-16 order would put them before U+FFFD).
    const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Each folder holds one shortcut named "<folder> one" whose identifier is the folder name, so
    // every folder yields a folder line.
    ShortcutsMap map;
    for (const QString& folder :
         {QStringLiteral("b"), QStringLiteral("Other"), QStringLiteral("B"), QStringLiteral("1x"),
          QStringLiteral("é"), grinning, QString(QChar(0xFFFD))})
        map.insert(folder, {Shortcut{folder + QStringLiteral(" one"), folder}});
    // A second shortcut in "b" with a line break in its name: its line must show the break as a
    // space while the Shortcut keeps the raw name.
    map[QStringLiteral("b")].append(shortcut("two\nlines", "b2"));
    QStringList folders;
    for (const ShortcutMenuLine& line : shortcutMenuLines(map)) {
        if (line.kind == LineKind::folder)
            folders << line.text;
    }
    // By code point: "1x" (U+0031) < "B" (U+0042) < "Other" (U+004F) < "b" (U+0062) < "é" (U+00E9)
    // < U+FFFD < the emoji (U+1F600).
    EXPECT_EQ(folders,
              (QStringList{QStringLiteral("1x"), QStringLiteral("B"), QStringLiteral("Other"),
                           QStringLiteral("b"), QStringLiteral("é"), QString(QChar(0xFFFD)), grinning}));

    const auto lines = shortcutMenuLines(map);
    const auto second = std::find_if(lines.begin(), lines.end(), [](const ShortcutMenuLine& line) {
        return line.shortcut && line.shortcut->identifier == QLatin1String("b2");
    });
    ASSERT_NE(second, lines.end());
    EXPECT_EQ(second->text, QStringLiteral("two lines"));
    EXPECT_EQ(second->shortcut->name, QStringLiteral("two\nlines"));
    // "b one" was inserted first and "two lines" appended after it, so the line just before it
    // shows that a folder keeps the catalogue's order.
    EXPECT_EQ((second - 1)->text, QStringLiteral("b one")) << "the catalogue's order within a folder";

    // Canonically equivalent names are equal; case is not folded.
    EXPECT_FALSE(folderNameLess(QStringLiteral("é"), QStringLiteral("e\u0301")));
    EXPECT_FALSE(folderNameLess(QStringLiteral("e\u0301"), QStringLiteral("é")));
    // "Z" is U+005A and "a" is U+0061, so an unfolded comparison puts "Z" first.
    EXPECT_TRUE(folderNameLess(QStringLiteral("Z"), QStringLiteral("a")));
}

// The tests read services.workspace to see which URLs the picker asked to open.
class ShortcutPickers : public ::testing::Test {
protected:
    platform::FakeServices services;
};

TEST_F(ShortcutPickers, PickerChoosesAShortcutAndOpensItInTheShortcutsApp) {
    // 202 characters, "A" and "Z" around 200 'm's, so a middle-shortened line keeps both ends
    // visible.
    const QString longName = QStringLiteral("A") + QString(200, u'm') + QStringLiteral("Z");
    // The folder "none" is shown under the heading "Other", which sorts before "Work".
    uitests::publishShortcuts(
        {{QStringLiteral("Work"),
          {{QStringLiteral("Start Day"), QStringLiteral("W-1")}, {longName, QStringLiteral("W-2")}}},
         {QStringLiteral("none"), {{QStringLiteral("Tea"), QStringLiteral("O-1")}}}});
    std::optional<Shortcut> chosen;
    // The binding reads and writes the local `chosen`, so the test sees what the picker stores and
    // can change the selection from outside.
    ShortcutsPicker picker(
        ShortcutsManager::shared(),
        forgekit::Binding<std::optional<Shortcut>>(
            [&] { return chosen; }, [&](const std::optional<Shortcut>& value) { chosen = value; }));
    picker.show();

    forgekit::StyledButton* hammer = picker.hammerButton();
    EXPECT_EQ(hammer->symbol(), QStringLiteral("hammer"));
    // With nothing chosen the hammer is disabled, and a click on it opens nothing.
    EXPECT_FALSE(hammer->isEnabled());
    EXPECT_EQ(hammer->toolTip(), QStringLiteral("Opens the shortcut in the Shortcuts app for editing"));
    hammer->click();
    EXPECT_TRUE(services.workspace->openedUrls().empty());

    ShortcutChoiceMenu* menu = picker.menu();
    const QStringList texts = shownTexts(*menu);
    // Five lines: the "Other" heading, "Tea", the "Work" heading, "Start Day", and the shortened
    // long name.
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts.mid(0, 2), (QStringList{QStringLiteral("Other (disabled)"), QStringLiteral("Tea")}));
    EXPECT_EQ(texts[2], QStringLiteral("Work (disabled)"));
    // A long name stays on one line, shortened in its middle, whole in its tool tip.
    QAction* longLine = menu->actions().last();
    EXPECT_TRUE(longLine->text().startsWith(u'A'));
    EXPECT_TRUE(longLine->text().endsWith(u'Z'));
    // U+2026 is the ellipsis that marks where the middle was cut.
    EXPECT_TRUE(longLine->text().contains(QChar(0x2026)));
    EXPECT_EQ(longLine->toolTip(), longName);

    QAction* startDay = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Start Day"))
            startDay = action;
    }
    ASSERT_NE(startDay, nullptr);
    // Choosing writes through the binding, checks the action, names the picker button after the
    // shortcut, and fills and enables the hammer.
    startDay->trigger();
    EXPECT_EQ(chosen, shortcut("Start Day", "W-1"));
    EXPECT_TRUE(startDay->isChecked());
    EXPECT_EQ(picker.pickerButton()->text(), QStringLiteral("Start Day"));
    EXPECT_EQ(hammer->symbol(), QStringLiteral("hammer.fill"));
    EXPECT_TRUE(hammer->isEnabled());
    hammer->click();
    // The hammer opens exactly the chosen shortcut's openURL, and nothing else.
    EXPECT_EQ(services.workspace->openedUrls(), std::vector<QUrl>{shortcut("Start Day", "W-1").openURL()});

    // A selection set elsewhere is marked only when name and identifier both match.
    chosen = shortcut("Start Day", "other-id");
    picker.refresh();
    EXPECT_FALSE(startDay->isChecked());
}

TEST_F(ShortcutPickers, PickerFetchesOnlyWhileTheCacheIsInvalid) {
    const QString tool = uitests::publishShortcuts(
        {{QStringLiteral("none"), {{QStringLiteral("Tea"), QStringLiteral("O-1")}}}});
    std::optional<Shortcut> chosen;
    ShortcutsPicker picker(ShortcutsManager::shared(),
                           forgekit::Binding<std::optional<Shortcut>>::constant(chosen));
    picker.show();
    // Gives any fetch time to start; a freshly published catalogue leaves the cache valid, so the
    // tool must record no call.
    testsupport::pumpFor(100);
    EXPECT_TRUE(uitests::toolCalls(tool).isEmpty()) << "a valid cache starts no fetch";

    // The Shortcuts folder changed: the picker on screen fetches at once.
    invalidateShortcutsCache();
    // pumpUntil returns false if the cache never becomes valid again, which fails the expectation
    // instead of hanging.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ShortcutsManager::shared().cacheIsValid(); }));
    EXPECT_TRUE(uitests::toolCalls(tool).contains(QStringLiteral("list --folders")));

    // One that comes on screen while the cache is invalid fetches too.
    picker.hide();
    invalidateShortcutsCache();
    // Removes the calls recorded so far, so the check after show only sees calls made since.
    QFile::remove(tool + QStringLiteral("/calls"));
    testsupport::pumpFor(50);
    picker.show();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ShortcutsManager::shared().cacheIsValid(); }));
    EXPECT_FALSE(uitests::toolCalls(tool).isEmpty());
}

TEST_F(ShortcutPickers, MenuWithACallbackReportsTheChosenShortcutAndEmptyCatalogueShowsTheHint) {
    uitests::publishShortcuts(
        {{QStringLiteral("Home"), {{QStringLiteral("Lights"), QStringLiteral("H-1")}}}});
    std::vector<Shortcut> reported;
    // The callback form: a choice is reported to the callback rather than stored, and its actions
    // are not checkable.
    ShortcutChoiceMenu menu(ShortcutsManager::shared(),
                            [&](const Shortcut& chosen) { reported.push_back(chosen); });
    EXPECT_EQ(shownTexts(menu), (QStringList{QStringLiteral("Home (disabled)"), QStringLiteral("Lights")}));
    menu.actions().last()->trigger();
    EXPECT_EQ(reported, std::vector<Shortcut>{shortcut("Lights", "H-1")});
    EXPECT_FALSE(menu.actions().last()->isCheckable());

    // Publishing an empty catalogue rebuilds the menu already made, which is left with only the
    // disabled hint.
    uitests::publishShortcuts({});
    EXPECT_EQ(shownTexts(menu),
              QStringList{QStringLiteral(
                  "Create a shortcut in the Shortcuts app to have it appear here (disabled)")});
}
