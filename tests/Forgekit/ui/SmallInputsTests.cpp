// The small inputs: up/down button pairs, and captioned text and value fields.

#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/InputViews.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/TextFieldStyle.h"
#include "Forgekit/ui/UpDownButtons.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "WidgetEvents.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace forgekit;

namespace {

// The columns of `image` that hold anything other than its top-left pixel's colour: the width of the ink
// that text leaves.
int inkColumns(const QImage& image) {
    // Tests the up/down button pair and the captioned input views through simulated clicks, keys,
    // hover and focus. Pair hosts an UpDownButtons in a window of its own and records each
    // direction its handler receives. Recorded<T> backs a Binding whose reads return a stored
    // value and whose writes store and log it, so a write from the view can be told apart from a
    // change the test makes and the view picks up on refresh(). percentFormatter gives
    // ValueInputView a parser that accepts an optional percent sign. inkColumns and topmost read
    // back drawing: how many columns a grab inks, and which button is painted last.
    const QRgb background = image.pixel(0, 0);
    int columns = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != background) {
                ++columns;
                // One differing pixel is enough to count a column, so the break skips the rest of
                // it. Example: a 10 by 5 image whose only non-background pixels lie in columns 2
                // and 3 gives 2.
                break;
            }
        }
    }
    return columns;
}

using Direction = UpDownButtons::ButtonDirection;

class SmallInputsTest : public uitest::KitTest {};

// A pair in a window of its own that records its presses.
struct Pair {
    // The defaults match UpDownButtons' declared ones, with black text. The handler appends each
    // direction to presses through the captured this.
    explicit Pair(qreal radius = UpDownButtons::defaultRadius, qreal size = UpDownButtons::defaultSize,
                  std::optional<Color> color = std::nullopt)
        : buttons(new UpDownButtons(
              radius, size, std::move(color), Color::black(), [this](Direction d) { presses.push_back(d); },
              &window)) {
        // Members start in declaration order, so window exists before the pair is parented to it.
        // The window gets a 10 px margin on each side of the pair, which sits at (10, 10).
        window.resize(buttons->sizeHint() + QSize(20, 20));
        buttons->move(10, 10);
        window.show();
    }
    QWidget window;
    UpDownButtons* buttons;
    std::vector<Direction> presses;
};

// Which button is drawn on top: the later sibling.
StyledButton* topmost(const UpDownButtons& pair) {
    // Qt paints siblings in child-list order, so the child with the higher index is drawn over the
    // other. Raising a widget moves it to the end of this list.
    const QObjectList& children = pair.children();
    return children.indexOf(pair.plusButton()) > children.indexOf(pair.minusButton()) ? pair.plusButton()
                                                                                      : pair.minusButton();
}

void hoverEnter(QWidget* widget) {
    // The enter event is placed at the widget's centre.
    testsupport::sendEnter(widget, testsupport::middleOf(widget));
}

void hoverLeave(QWidget* widget) {
    testsupport::sendLeave(widget);
}

// The getter reads value and the setter stores and logs it. `writes` therefore holds only what a
// view wrote back, never the test's direct assignments to value.
template <class T>
struct Recorded {
    explicit Recorded(T initial)
        : value(std::move(initial)) {}
    T value;
    std::vector<T> writes;
    Binding<T> binding() {
        // Both lambdas capture this, so a Recorded must outlive every view that holds its binding.
        return Binding<T>([this] { return value; },
                          [this](const T& v) {
                              value = v;
                              writes.push_back(v);
                          });
    }
};

// Reads "<n> %" and plain numbers; anything else is no value.
Formatter<int> percentFormatter() {
    return {[](const int& v) { return QStringLiteral("%1 %").arg(v); },
            [](const QString& text) -> std::optional<int> {
                bool ok = false;
                // Removes every %, trims, then parses. "  7 % " gives 7 and "-3" gives -3, while
                // "abc" or "" fails toInt and gives std::nullopt.
                const int v = QString(text).remove(u'%').trimmed().toInt(&ok);
                return ok ? std::optional<int>(v) : std::nullopt;
            }};
}

} // namespace

// The cases mix explicit and defaulted parameters. symbolPixels is the symbol font size the test
// expects for each button size.
TEST_F(SmallInputsTest, UpDownButtonsTakeTheirSizesColoursAndStackingFromTheirParameters) {
    const Color peachBefore = palettePeach();
    const struct {
        std::optional<qreal> radius, size;
        std::optional<Color> color;
        qreal expectedRadius, expectedSize;
        int symbolPixels;
        Color fill;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 24, 80, 27, peachBefore}, // the declared defaults
        {10, 30, paletteBlue(), 10, 30, 10, paletteBlue()},
        {8, 44, std::nullopt, 8, 44, 15, peachBefore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedSize);
        QWidget window;
        // A case with a size uses the full constructor with white text. Otherwise the handler-only
        // constructor must give radius 24, size 80, black text and the peach read at that moment.
        auto* pair = c.size ? new UpDownButtons(*c.radius, *c.size, c.color, Color::white(), {}, &window)
                            : new UpDownButtons([](Direction) {}, &window);
        EXPECT_EQ(pair->radius(), c.expectedRadius);
        EXPECT_EQ(pair->fillColor(), c.fill);
        EXPECT_EQ(pair->textColor(), c.size ? Color::white() : Color::black());
        // At rest plus has z 1 and minus z 2, so minus is the later sibling and is drawn on top.
        EXPECT_EQ(pair->upZ(), 1);
        EXPECT_EQ(pair->downZ(), 2);
        EXPECT_EQ(topmost(*pair), pair->minusButton());

        const QRectF background = pair->backgroundRect();
        // The background is one button wide and two high; for size 30 that is 30 by 60.
        EXPECT_EQ(background.size(), QSizeF(c.expectedSize, 2 * c.expectedSize));
        EXPECT_TRUE(QRectF(pair->rect()).contains(background));
        // Plus over minus, each a square of `size` on one half of the background.
        EXPECT_EQ(QRectF(pair->plusButton()->geometry()),
                  QRectF(background.topLeft(), QSizeF(c.expectedSize, c.expectedSize)));
        EXPECT_EQ(QRectF(pair->minusButton()->geometry()),
                  QRectF(background.topLeft() + QPointF(0, c.expectedSize),
                         QSizeF(c.expectedSize, c.expectedSize)));
        // Both buttons take fill, label colour, square size and radius from the pair, and use
        // Black weight for the symbol.
        for (StyledButton* button : {pair->plusButton(), pair->minusButton()}) {
            EXPECT_EQ(button->font().pixelSize(), c.symbolPixels);
            EXPECT_EQ(button->font().weight(), QFont::Black);
            const auto* style = dynamic_cast<FlatButtonStyle*>(button->buttonStyle());
            ASSERT_NE(style, nullptr);
            EXPECT_EQ(style->params().fillColor(), c.fill);
            EXPECT_EQ(style->params().labelColor(), pair->textColor());
            EXPECT_EQ(style->params().width, c.expectedSize);
            EXPECT_EQ(style->params().height, c.expectedSize);
            EXPECT_EQ(style->params().radius, c.expectedRadius);
        }
        EXPECT_EQ(pair->plusButton()->symbol(), QStringLiteral("plus"));
        EXPECT_EQ(pair->minusButton()->symbol(), QStringLiteral("minus"));
    }

    // The peach is read when a pair is built: a later change reaches only pairs built afterwards.
    UpDownButtons before([](Direction) {});
    setPalettePeach(paletteMint());
    UpDownButtons after([](Direction) {});
    // The peach is restored before the checks so later tests start from the same palette.
    setPalettePeach(peachBefore);
    EXPECT_EQ(before.fillColor(), peachBefore);
    EXPECT_EQ(after.fillColor(), paletteMint());
}

// Each click calls the handler with its own button's direction, in order.
TEST_F(SmallInputsTest, UpDownButtonsCallTheHandlerWithTheDirectionOfTheClickedButton) {
    Pair pair;
    QTest::mouseClick(pair.buttons->plusButton(), Qt::LeftButton);
    QTest::mouseClick(pair.buttons->minusButton(), Qt::LeftButton);
    QTest::mouseClick(pair.buttons->minusButton(), Qt::LeftButton);
    EXPECT_EQ(pair.presses, (std::vector<Direction>{Direction::up, Direction::down, Direction::down}));

    pair.buttons->setEnabled(false);
    QTest::mouseClick(pair.buttons->plusButton(), Qt::LeftButton);
    // A disabled pair takes no clicks, so the count stays at three.
    EXPECT_EQ(pair.presses.size(), 3u);

    // Without a handler a press does nothing.
    UpDownButtons silent(24, 80, std::nullopt, Color::black(), {});
    // The test only needs this to return: with an empty handler there is nothing to record.
    QTest::mouseClick(silent.plusButton(), Qt::LeftButton);
}

// The steps run in order, each starting from the state the last one left. Entering a button raises
// it and leaving keeps it on top. Tab focus raises the focused button, while mouse focus does not,
// so the last step leaves plus on top.
TEST_F(SmallInputsTest, TheButtonThePointerEnteredLastStaysOnTop) {
    Pair pair;
    // An active window is needed for setFocus to take effect in the focus steps.
    pair.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pair.window));
    StyledButton* plus = pair.buttons->plusButton();
    StyledButton* minus = pair.buttons->minusButton();
    const struct {
        std::function<void()> step;
        const char* what;
        double upZ, downZ;
        StyledButton* top;
    } steps[] = {
        {[&] { hoverEnter(plus); }, "enter plus", 2, 1, plus},
        {[&] { hoverLeave(plus); }, "leave plus", 2, 1, plus},
        {[&] { hoverEnter(minus); }, "enter minus", 1, 2, minus},
        {[&] { hoverLeave(minus); }, "leave minus", 1, 2, minus},
        {[&] { hoverEnter(minus); }, "enter minus again", 1, 2, minus},
        {[&] { minus->setFocus(Qt::MouseFocusReason); }, "click focus to minus", 1, 2, minus},
        {[&] { plus->setFocus(Qt::TabFocusReason); }, "Tab to plus", 2, 1, plus},
        {[&] { minus->setFocus(Qt::MouseFocusReason); }, "click focus back to minus", 2, 1, plus},
    };
    for (const auto& s : steps) {
        s.step();
        // The z values swap between 1 and 2 rather than growing with each raise.
        EXPECT_EQ(pair.buttons->upZ(), s.upZ) << s.what;
        EXPECT_EQ(pair.buttons->downZ(), s.downZ) << s.what;
        EXPECT_EQ(topmost(*pair.buttons), s.top) << s.what;
    }

    // Drawn that way: the hovered plus, enlarged, covers the top of minus with its own brighter fill.
    minus->clearFocus();
    // Clearing focus and leaving minus first means plus is the only button hovered when the image
    // is rendered.
    hoverLeave(minus);
    hoverEnter(plus);
    const QImage image = uitest::renderOver(pair.buttons, Qt::white);
    // All three sample points lie at a button's horizontal centre. plusFill is 3 px above plus's
    // bottom edge, overlap is 1 px below it inside minus, and minusFill is 3 px above minus's own
    // bottom edge.
    const QPoint plusFill = plus->geometry().bottomLeft() + QPoint(plus->width() / 2, -3);
    const QPoint overlap = plus->geometry().bottomLeft() + QPoint(plus->width() / 2, 1);
    const QPoint minusFill = minus->geometry().bottomLeft() + QPoint(minus->width() / 2, -3);
    // Tolerances of 2 and 4 allow for antialiasing. The overlap must match plus's fill and clearly
    // differ from minus's.
    EXPECT_TRUE(uitest::near(image.pixelColor(overlap), image.pixelColor(plusFill), 2));
    EXPECT_FALSE(uitest::near(image.pixelColor(overlap), image.pixelColor(minusFill), 4));
}

TEST_F(SmallInputsTest, ArrowKeysPressTheButtonsAndAssistiveTechnologyCanPressThem) {
    // FakeTime takes the flash timer off the real clock, so advanceMs decides when the pressed
    // look ends.
    testsupport::FakeTime time;
    Pair pair;
    StyledButton* plus = pair.buttons->plusButton();
    StyledButton* minus = pair.buttons->minusButton();
    const struct {
        StyledButton* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Direction> pressed;
    } keys[] = {
        {plus, Qt::Key_Up, Qt::NoModifier, Direction::up},
        {plus, Qt::Key_Down, Qt::NoModifier, Direction::down},
        {minus, Qt::Key_Up, Qt::NoModifier, Direction::up},
        {minus, Qt::Key_Down, Qt::KeypadModifier, Direction::down},
        {minus, Qt::Key_Space, Qt::NoModifier, Direction::down},
        {plus, Qt::Key_Up, Qt::ShiftModifier, std::nullopt},
        {plus, Qt::Key_Left, Qt::NoModifier, std::nullopt},
    };
    // Up and Down press by direction whichever button gets the key, and KeypadModifier counts as
    // no modifier. Space presses the button's own direction. Shift+Up and Left press nothing.
    for (const auto& k : keys) {
        pair.presses.clear();
        QTest::keyClick(k.target, k.key, k.modifiers);
        EXPECT_EQ(pair.presses, k.pressed ? std::vector<Direction>{*k.pressed} : std::vector<Direction>{})
            << k.key << " on " << k.target->objectName().toStdString();
    }

    // A key press shows on its button for a moment, even when it came to the other one; a held key repeats.
    pair.presses.clear();
    QTest::keyPress(minus, Qt::Key_Up);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(minus, &repeat);
    // Up sent to minus, then a repeat of it, gives two up presses. The down look shows on plus,
    // the button for that direction, not on minus.
    EXPECT_EQ(pair.presses, std::vector<Direction>(2, Direction::up));
    EXPECT_TRUE(plus->isDown());
    EXPECT_FALSE(minus->isDown());
    QTest::keyPress(plus, Qt::Key_Down);
    // A new key press moves the down look to the other button at once.
    EXPECT_FALSE(plus->isDown());
    EXPECT_TRUE(minus->isDown());
    time.advanceMs(UpDownButtons::keyPressFlashMs);
    // Once the flash interval has passed, the pressed look is gone.
    EXPECT_FALSE(minus->isDown());

    // Assistive technology sees two named buttons whose press action presses them.
    pair.presses.clear();
    for (StyledButton* button : {plus, minus}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_EQ(accessible->text(QAccessible::Name),
                  button == plus ? QStringLiteral("Increase") : QStringLiteral("Decrease"));
        ASSERT_NE(accessible->actionInterface(), nullptr);
        // The press action reaches the handler like a press. The pump waits until the button is up
        // again before moving to the next one.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !button->isDown(); }));
    }
    EXPECT_EQ(pair.presses, (std::vector<Direction>{Direction::up, Direction::down}));
}

// For each caption size, both view types must give the caption that size rounded (9.4 gives 9) in
// DemiBold. The field stays at 13 px Medium whatever the size.
TEST_F(SmallInputsTest, InputViewsCaptionTheFieldAtTheirOwnSizeWhileTheFieldKeepsTheStyleSize) {
    Recorded<QString> text(QStringLiteral("value"));
    Recorded<int> number(40);
    const struct {
        qreal size;
        int captionPixels;
    } sizes[] = {{LabeledInputView::defaultCaptionSize, 13}, {20, 20}, {9.4, 9}};
    for (const auto& s : sizes) {
        TextInputView textView(QStringLiteral("<b>Name</b> & more"), QStringLiteral("Placeholder"),
                               text.binding(), s.size);
        ValueInputView<int> valueView(QStringLiteral("Share"), QStringLiteral("0 %"), number.binding(),
                                      percentFormatter(), s.size);
        // Each view makes its field the caption's buddy and names the field after the label for
        // assistive technology.
        for (LabeledInputView* view : std::initializer_list<LabeledInputView*>{&textView, &valueView}) {
            SCOPED_TRACE(view->objectName().toStdString());
            EXPECT_EQ(view->caption()->font().pixelSize(), s.captionPixels);
            EXPECT_EQ(view->caption()->font().weight(), QFont::DemiBold);
            EXPECT_EQ(view->field()->font().pixelSize(), 13);
            EXPECT_EQ(view->field()->font().weight(), QFont::Medium);
            EXPECT_NE(PaddedTextFieldStyler::of(view->field()), nullptr);
            // The field carries the padded style, with no shake set.
            EXPECT_FALSE(PaddedTextFieldStyler::of(view->field())->style().shake.has_value());
            EXPECT_EQ(view->caption()->buddy(), view->field());
            EXPECT_EQ(view->field()->accessibleName(), view->label());
        }
        // The caption shows the caller's text as it stands, markup, "&" and all: its ink is as wide as that
        // of a plain label of that text (a mnemonic would drop the "&" and underline the next letter).
        QLabel* caption = textView.caption();
        EXPECT_EQ(caption->textFormat(), Qt::PlainText);
        // The caption needs a real size before it is grabbed. The plain label copies its font,
        // wrapping and size, so only the text handling can differ.
        textView.resize(400, textView.sizeHint().height());
        textView.show();
        QLabel literal;
        literal.setTextFormat(Qt::PlainText);
        literal.setText(QStringLiteral("<b>Name</b> & more"));
        literal.setFont(caption->font());
        literal.setWordWrap(caption->wordWrap());
        literal.resize(caption->size());
        literal.show();
        // A rich-text caption would hide the tags and ink fewer columns, just as a mnemonic would.
        EXPECT_EQ(inkColumns(caption->grab().toImage()), inkColumns(literal.grab().toImage()));
        EXPECT_EQ(textView.field()->placeholderText(), QStringLiteral("Placeholder"));
        EXPECT_EQ(textView.field()->text(), QStringLiteral("value"));
        // The bound 40 is shown through the formatter as "40 %".
        EXPECT_EQ(valueView.field()->text(), QStringLiteral("40 %"));
    }
    // Building and showing the views read the bindings but never wrote to them.
    EXPECT_TRUE(text.writes.empty());
    EXPECT_TRUE(number.writes.empty());
}

TEST_F(SmallInputsTest, TextInputWritesEveryEditAndShowsTheCallersChanges) {
    Recorded<QString> name(QStringLiteral("ab"));
    TextInputView view(QStringLiteral("Name"), QString(), name.binding());
    QLineEdit* field = view.field();
    // end(false) puts the cursor after "ab" with nothing selected, so the typed text is appended.
    field->end(false);
    QTest::keyClicks(field, QStringLiteral("cd"));
    QTest::keyClick(field, Qt::Key_Backspace);
    // One write per keystroke: after c, after d, and after the backspace.
    EXPECT_EQ(name.writes,
              (std::vector<QString>{QStringLiteral("abc"), QStringLiteral("abcd"), QStringLiteral("abc")}));

    // Showing the bound text writes nothing back, and leaves the cursor alone when the text is the same.
    name.writes.clear();
    field->setCursorPosition(1);
    view.refresh();
    EXPECT_EQ(field->cursorPosition(), 1);
    name.value = QStringLiteral("changed elsewhere");
    view.refresh();
    EXPECT_EQ(field->text(), QStringLiteral("changed elsewhere"));
    EXPECT_EQ(field->cursorPosition(), 0); // away from the keyboard a long text shows its beginning
    EXPECT_TRUE(name.writes.empty());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Name"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("changed elsewhere"));

    // A text far longer than a line edit holds by default comes back whole after an edit.
    name.value = QString(100'000, u'x');
    view.refresh();
    field->end(false);
    QTest::keyClick(field, Qt::Key_Y);
    EXPECT_EQ(name.value, QString(100'000, u'x') + u'y');
}

// Typing writes nothing. Return commits what the formatter reads, and a failed read brings the
// shown value back without a write.
TEST_F(SmallInputsTest, ValueInputCommitsWhatTheFormatterReadsWhenEditingFinishes) {
    const struct {
        QString typed;
        int value;
        QString shown;
    } commits[] = {
        {QStringLiteral("42"), 42, QStringLiteral("42 %")},
        {QStringLiteral("  7 % "), 7, QStringLiteral("7 %")},
        {QStringLiteral("-3"), -3, QStringLiteral("-3 %")},
        {QStringLiteral("abc"), 40, QStringLiteral("40 %")}, // no value: the old one comes back
        {QString(), 40, QStringLiteral("40 %")},
    };
    for (const auto& c : commits) {
        SCOPED_TRACE(c.typed.toStdString());
        Recorded<int> share(40);
        ValueInputView<int> view(QStringLiteral("Share"), QStringLiteral("0 %"), share.binding(),
                                 percentFormatter());
        QLineEdit* field = view.field();
        // Selecting everything lets the typed text replace the displayed "40 %".
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        if (c.typed.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        EXPECT_TRUE(share.writes.empty()) << "nothing is written while typing";
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(share.value, c.value);
        // A write is expected only when the value moves away from 40. In this table, every case
        // that keeps 40 is a failed read.
        EXPECT_EQ(share.writes.size(), c.value == 40 ? 0u : 1u);
        EXPECT_EQ(field->text(), c.shown);
    }
}

TEST_F(SmallInputsTest, ValueInputCommitsOnFocusLossAndKeepsTheUsersTextWhileEditing) {
    Recorded<int> share(40);
    QWidget window;
    // A second line edit in the same window gives focus somewhere to go when the field loses it.
    auto* column = new QVBoxLayout(&window);
    auto* view =
        new ValueInputView<int>(QStringLiteral("Share"), QString(), share.binding(), percentFormatter());
    auto* other = new QLineEdit;
    column->addWidget(view);
    column->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QLineEdit* field = view->field();
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("55"));
    // The caller changes the value meanwhile: the field keeps what the user is typing.
    share.value = 10;
    view->refresh();
    // The refresh arrives while the user is editing, so the typed "55" stays and the caller's 10
    // is not shown.
    EXPECT_EQ(field->text(), QStringLiteral("55"));

    // Moving focus by Tab ends editing, which commits the parsed 55 and reformats the field as "55
    // %".
    other->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !field->hasFocus(); }));
    EXPECT_EQ(share.value, 55);
    EXPECT_EQ(field->text(), QStringLiteral("55 %"));

    // Not editing: the caller's changes show at once.
    share.value = 12;
    view->refresh();
    EXPECT_EQ(field->text(), QStringLiteral("12 %"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(accessible, nullptr);
    // The accessible value reports the formatted text, the same as the field shows.
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("12 %"));
}
