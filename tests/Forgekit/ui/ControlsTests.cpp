// The small controls: the text-field style and its shake, help tags, window access, the screen-placement grid
// and the pop-up button.

#include "Forgekit/ui/PickerButton.h"
#include "Forgekit/ui/PopUpButton.h"
#include "Forgekit/ui/ScreenPlacementView.h"
#include "Forgekit/ui/TextFieldStyle.h"
#include "Forgekit/ui/ViewFx.h"
#include "Forgekit/ui/WindowModifier.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>

using namespace forgekit;

namespace {

class ControlsTest : public uitest::KitTest {};

// Holds a value and hands out bindings that read and write it through this. A Bound must therefore
// outlive every control given its binding. Tests assign value directly to pose as outside changes,
// then call refresh().
template <class T>
struct Bound {
    T value;
    Binding<T> binding() {
        return Binding<T>([this] { return value; }, [this](const T& v) { value = v; });
    }
};

// Equality compares both name and id, which lets tests tell apart same-named elements that the
// pop-up matches by name only.
struct Item {
    QString name;
    int id = 0;
    bool operator==(const Item&) const = default;
};

} // namespace

// The position counts shakes. Within each unit the offset swings to −5 at a quarter, back to 0 at
// a half and to +5 at three quarters. Whole numbers rest at 0, and effectValue carries the same
// dx.
TEST(ShakeEffect, OffsetsAndTimeline) {
    const struct { qreal position, x; } offsets[] = {{0, 0}, {0.25, -5}, {0.5, 0}, {0.75, 5}, {1, 0}, {2, 0}};
    for (const auto& c : offsets) {
        EXPECT_NEAR(ShakeEffect{c.position}.offset().x(), c.x, 1e-9) << c.position;
        EXPECT_NEAR(ShakeEffect{c.position}.effectValue().dx(), c.x, 1e-9) << c.position;
    }
    EXPECT_DOUBLE_EQ(ShakeEffect::shakes(3).animatableData(), 3);

    // Forward to the new value, back, then the new value; twice 0.35 s at 1.5 times the speed.
    const double leg = ShakeAnimation::legSeconds();
    EXPECT_NEAR(leg, 0.35 / 1.5, 1e-12);
    // From 0 to 2, the position is 1 at half a leg and 2 at one leg. It swings back to 1 at one
    // and a half legs and ends at 2 after two legs, then holds there. From 2 to 0 mirrors this.
    const struct {
        qreal from, to;
        double elapsed;
        qreal position;
    } timeline[] = {
        {0, 2, 0, 0},       {0, 2, leg / 2, 1},     {0, 2, leg, 2},     {0, 2, leg * 1.5, 1},
        {0, 2, leg * 2, 2}, {0, 2, leg * 2 + 1, 2}, {2, 0, leg / 2, 1}, {2, 0, leg * 2, 0},
    };
    for (const auto& c : timeline)
        EXPECT_NEAR(ShakeAnimation::position(c.from, c.to, c.elapsed), c.position, 1e-6) << c.elapsed;
}

TEST_F(ControlsTest, TextFieldShakesOnEveryChangeOfItsFlagAndRestsAfterwards) {
    // Animations must not be instant here, or the shake would finish before any offset could be
    // sampled.
    Animations::setInstant(false);
    testsupport::FakeTime time;
    Bound<bool> shake{false};
    QLineEdit field;
    // The style sets a 13-pixel medium font, margins of 8 and 4 and no frame, and of() finds the
    // styler again from the field.
    PaddedTextFieldStyler* styler = PaddedTextFieldStyle{.shake = shake.binding()}.apply(&field);
    ASSERT_EQ(PaddedTextFieldStyler::of(&field), styler);
    EXPECT_EQ(field.font().pixelSize(), 13);
    EXPECT_EQ(field.font().weight(), QFont::Medium);
    EXPECT_EQ(field.textMargins(), QMargins(8, 4, 8, 4));
    EXPECT_FALSE(field.hasFrame());

    std::vector<qreal> offsets;
    QObject::connect(styler, &PaddedTextFieldStyler::shakeMoved, [&](qreal x) { offsets.push_back(x); });
    // refresh() notices the changed flag and starts a shake. A partial leg of fake time must yield
    // an offset. The whole duration must then bring it to rest at offset 0, with at least one
    // swing beyond 1 pixel along the way.
    auto play = [&] {
        offsets.clear();
        styler->refresh();
        EXPECT_TRUE(styler->isShaking());
        // A quarter of the first leg swings the field to the left.
        time.clock().advanceNanoseconds(static_cast<std::int64_t>(ShakeAnimation::legSeconds() * 0.3 * 1e9));
        EXPECT_TRUE(testsupport::pumpUntil([&] { return !offsets.empty(); }));
        time.clock().advanceNanoseconds(static_cast<std::int64_t>(ShakeAnimation::totalSeconds() * 1e9));
        EXPECT_TRUE(testsupport::pumpUntil([&] { return !styler->isShaking(); }));
        EXPECT_NEAR(offsets.back(), 0, 1e-9);
        EXPECT_TRUE(std::any_of(offsets.begin(), offsets.end(), [](qreal x) { return std::abs(x) > 1; }));
    };
    shake.value = true;
    play();
    // A true flag rests at position 2 and false at 0, so every flip has two whole shakes to run.
    EXPECT_DOUBLE_EQ(styler->shakePosition(), 2);
    styler->refresh(); // unchanged: nothing further
    EXPECT_FALSE(styler->isShaking());
    shake.value = false; // back to false shakes again
    play();
    EXPECT_DOUBLE_EQ(styler->shakePosition(), 0);

    // Without a flag the field never shakes.
    QLineEdit still;
    // With no shake binding, refresh() never starts a shake.
    PaddedTextFieldStyler* quiet = PaddedTextFieldStyle{}.apply(&still);
    quiet->refresh();
    EXPECT_FALSE(quiet->isShaking());
}

// Alignment places the tag within the view's rect, then the offset is added. Centred: x = 100 +
// (40 − 60) / 2 = 90 and y = 50 + (20 − 14) / 2 = 53. Bottom right: 140 − 60 = 80 and 70 − 14 =
// 56. Top with an offset of −16: y = 50 − 16 = 34.
TEST(HelpTag, PlacementTable) {
    const QRectF view(100, 50, 40, 20);
    const QSizeF tag(60, 14);
    const struct {
        Qt::Alignment alignment;
        QSizeF offset;
        QPointF topLeft;
    } cases[] = {
        {Qt::AlignCenter, {0, 0}, {90, 53}}, // wider than the view: overhangs both sides
        {Qt::AlignTop | Qt::AlignLeft, {0, 0}, {100, 50}},
        {Qt::AlignBottom | Qt::AlignRight, {0, 0}, {80, 56}},
        {Qt::AlignTop | Qt::AlignHCenter, {0, -16}, {90, 34}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helpTagRect(view, tag, c.alignment, c.offset), QRectF(c.topLeft, tag)) << int(c.alignment);
}

// The tag is an overlay outside the layout, hidden until its binding is true and refresh() runs.
// It shows markup and ampersands as plain text, takes its size hint's width even when wider than
// the anchor, and hides with the anchor.
TEST_F(ControlsTest, HelpTagShowsItsWholeTextVerbatimOnlyWhilePresented) {
    Bound<bool> presented{false};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* anchor = new QWidget;
    anchor->setFixedSize(20, 20);
    layout->addWidget(anchor);
    const QString caption = QStringLiteral("<b>Not a key</b> & a long caption");
    HelpTag* tag = helpTag(anchor, presented.binding(), Qt::AlignCenter, caption, QSizeF(0, 10));
    window.show();
    EXPECT_FALSE(tag->isVisible());
    EXPECT_EQ(layout->count(), 1); // an overlay takes no room
    presented.value = true;
    tag->refresh();
    EXPECT_TRUE(tag->isVisible());
    EXPECT_EQ(tag->text(), caption);
    EXPECT_GT(tag->width(), anchor->width());
    EXPECT_EQ(tag->width(), tag->sizeHint().width());
    const QRectF expected =
        helpTagRect(QRectF(anchor->geometry()), QSizeF(tag->size()), Qt::AlignCenter, QSizeF(0, 10));
    // Widget positions are whole pixels, so the match is within half a pixel.
    EXPECT_NEAR(tag->x(), expected.x(), 0.5);
    EXPECT_NEAR(tag->y(), expected.y(), 0.5);
    anchor->hide();
    EXPECT_FALSE(tag->isVisible());
}

// withWindow's closure runs when the view first reaches a shown window. Hiding and showing the
// same window does not repeat it, while moving into another window runs it again. Taking the view
// out of its window runs nothing, and a WindowModifierView made without a closure runs nothing at
// all.
TEST_F(ControlsTest, WindowModifierCallsOncePerWindowItEnters) {
    std::vector<QWidget*> windows;
    QWidget first;
    QWidget second;
    new QVBoxLayout(&first);
    new QVBoxLayout(&second);
    auto* view = new QWidget;
    withWindow(view, [&](QWidget* window) { windows.push_back(window); });
    EXPECT_TRUE(windows.empty());
    first.layout()->addWidget(view);
    first.show();
    EXPECT_EQ(windows, (std::vector<QWidget*>{&first}));
    first.hide();
    first.show();
    EXPECT_EQ(windows.size(), 1u);

    second.layout()->addWidget(view); // moves the view
    second.show();
    EXPECT_EQ(windows, (std::vector<QWidget*>{&first, &second}));
    view->setParent(nullptr); // leaving a window calls nothing
    EXPECT_EQ(windows.size(), 2u);
    // After setParent(nullptr) nothing owns the view, so the test deletes it.
    delete view;

    QWidget third;
    new WindowModifierView(&third); // made without a closure
    third.show();
    EXPECT_EQ(windows.size(), 2u);
}

TEST_F(ControlsTest, ScreenPlacementCellsChooseTheirPosition) {
    using S = ScreenCorner;
    // cornerAt reads the grid row by row, top row first.
    const S expected[3][3] = {{S::topLeft, S::top, S::topRight},
                              {S::left, S::center, S::right},
                              {S::bottomLeft, S::bottom, S::bottomRight}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(ScreenPlacementView::cornerAt(row, column), expected[row][column]) << row << column;

    // Starting from nullopt, no cell is chosen. Each click writes its corner and leaves exactly
    // that cell selected. Clicking the chosen cell again keeps it chosen rather than clearing it.
    Bound<std::optional<ScreenCorner>> placement{std::nullopt};
    ScreenPlacementView grid(placement.binding());
    grid.show();
    auto selected = [&] {
        std::vector<ScreenCorner> corners;
        for (const ScreenCorner corner : allScreenCorners) {
            // Selection is read from the cell's picker style, the only place it shows.
            if (dynamic_cast<PickerButtonStyleBase*>(grid.button(corner)->buttonStyle())->isSelected())
                corners.push_back(corner);
        }
        return corners;
    };
    EXPECT_TRUE(selected().empty());
    for (const ScreenCorner corner : {S::bottom, S::left, S::center, S::topRight, S::bottomLeft}) {
        QTest::mouseClick(grid.button(corner), Qt::LeftButton);
        EXPECT_EQ(placement.value, corner);
        EXPECT_EQ(selected(), std::vector<ScreenCorner>{corner});
    }
    QTest::mouseClick(grid.button(S::bottomLeft), Qt::LeftButton); // again: stays chosen
    EXPECT_EQ(placement.value, S::bottomLeft);
    EXPECT_EQ(grid.button(S::top)->text(), QStringLiteral("   "));
    EXPECT_EQ(grid.button(S::top)->accessibleName(), QStringLiteral("Top"));
}

// Matching is by name alone, taking the first hit, so {B, 3} selects index 1. No match gives
// items.size(), the hidden item after the last: 4 here and 0 for an empty list. popUpElementNamed
// returns the first element with that name, and none for an empty name.
TEST(PopUpButtonRules, SelectionByName) {
    const std::vector<Item> items = {{QStringLiteral("A"), 1},
                                     {QStringLiteral("B"), 2},
                                     {QStringLiteral("B"), 3},
                                     {QStringLiteral("C"), 4}};
    EXPECT_EQ(popUpIndexToSelect(items, Item{QStringLiteral("B"), 3}), 1); // by name: the first B
    EXPECT_EQ(popUpIndexToSelect(items, Item{QStringLiteral("Z"), 0}),
              4); // no match: the hidden item after the last
    EXPECT_EQ(popUpIndexToSelect(std::vector<Item>{}, Item{QStringLiteral("A"), 1}), 0);
    EXPECT_EQ(popUpElementNamed(items, QStringLiteral("B")), (Item{QStringLiteral("B"), 2}));
    EXPECT_EQ(popUpElementNamed(items, QStringLiteral("")), std::nullopt);
}

// Three elements give four rows; the last is hidden and carries the placeholder. One Down from B
// writes C, and a second Down stays at index 2. A selection matching no name shows the placeholder
// at index 3 and writes nothing back. New content is listed again and Z is found by name, although
// the ids differ. sizeHint changes only once both the preferred width and height are set.
TEST_F(ControlsTest, PopUpButtonListsChoosesAndStandsInForNoMatch) {
    Bound<Item> selection{{QStringLiteral("B"), 2}};
    Bound<std::vector<Item>> content{
        {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}, {QStringLiteral("C"), 3}}};
    PopUpButton<Item> button(selection.binding(), std::nullopt, std::nullopt, QStringLiteral("None"),
                             content.binding());
    button.show();
    ASSERT_EQ(button.count(), 4);
    EXPECT_EQ(button.currentText(), QStringLiteral("B"));
    EXPECT_EQ(button.identifier(3), QStringLiteral("DEFAULT_MENU_ITEM"));
    EXPECT_TRUE(qobject_cast<QListView*>(button.view())->isRowHidden(3));

    // The user picks the next item; a choice off the end never lands on the hidden item.
    QTest::keyClick(&button, Qt::Key_Down);
    EXPECT_EQ(selection.value, (Item{QStringLiteral("C"), 3}));
    QTest::keyClick(&button, Qt::Key_Down);
    EXPECT_EQ(button.currentIndex(), 2);

    // A selection that no element matches shows the hidden item's placeholder.
    selection.value = Item{QStringLiteral("Z"), 9};
    button.refresh();
    EXPECT_EQ(button.currentIndex(), 3);
    EXPECT_EQ(button.currentText(), QStringLiteral("None"));
    // Setting the selection from code writes nothing back.
    EXPECT_EQ(selection.value, (Item{QStringLiteral("Z"), 9}));

    // A new list is listed again and the selection found by name.
    content.value = {{QStringLiteral("Z"), 1}, {QStringLiteral("Y"), 2}};
    button.refresh();
    EXPECT_EQ(button.count(), 3);
    EXPECT_EQ(button.currentText(), QStringLiteral("Z"));

    // Both sizes fix the size; one alone leaves the style's.
    const QSize natural = button.sizeHint();
    button.setPreferredWidth(120);
    EXPECT_EQ(button.sizeHint(), natural);
    button.setPreferredHeight(30);
    EXPECT_EQ(button.sizeHint(), QSize(120, 30));
}

// Without a placeholder the hidden item's text is empty. Moving onto index 2, which holds {B, 3},
// writes {B, 2}, the first element named B.
TEST_F(ControlsTest, PopUpButtonWithDuplicateNamesChoosesTheFirst) {
    Bound<Item> selection{{QStringLiteral("A"), 1}};
    Bound<std::vector<Item>> content{
        {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}, {QStringLiteral("B"), 3}}};
    PopUpButton<Item> button(selection.binding(), std::nullopt, std::nullopt, std::nullopt,
                             content.binding());
    EXPECT_EQ(button.itemText(button.defaultMenuItem()), QString());
    button.setCurrentIndex(1);
    QTest::keyClick(&button, Qt::Key_Down); // onto the second B
    EXPECT_EQ(selection.value, (Item{QStringLiteral("B"), 2}));
}
