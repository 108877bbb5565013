// Rounded backgrounds, environment state, the notification card, symbol toggles, symbols and animations.

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/NotificationView.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/RoundBG.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/ToggleStyles.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace forgekit;

namespace {
// Tests built on this fixture get instant animations and a fixed light appearance, which the
// expected colours and shadow strengths rely on.
class ViewsTest : public uitest::KitTest {};
} // namespace

// In the expected values a radius alone gives half of itself as vertical padding (10 gives 5), a
// missing horizontal padding is 2.2 times the vertical one (2 gives 4.4, 3 gives 6.6), an explicit
// one is kept (9), and textRoundBG(10) expects 12 where roundBG(10) expects 11.
TEST(RoundBG, PaddingsOfTheHelperForms) {
    const struct {
        RoundBG background;
        qreal vertical, horizontal;
    } cases[] = {
        {roundBG(10, Color::white(), 0, false), 5, 11},
        {textRoundBG(10, Color::white(), 0, false), 5, 12},
        {roundBG(8, 2.0, std::nullopt, Color::white(), 0, false), 2, 4.4},
        {roundBG(6, 3, Color::white(), 0, false), 3, 6.6},
        {textRoundBG(6, 3, Color::white(), 0, false), 3, 6.6},
        {roundBG(6, 1.0, 9.0, Color::white(), 0, false), 1, 9},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_DOUBLE_EQ(cases[i].background.effectiveVerticalPadding(), cases[i].vertical) << i;
        // The horizontal values come from a product with 2.2, which is not exact in binary
        // floating point, so a tolerance replaces exact equality.
        EXPECT_NEAR(cases[i].background.effectiveHorizontalPadding(), cases[i].horizontal, 1e-9) << i;
    }
    // The dark appearance is expected to use three times the light shadow opacity.
    EXPECT_DOUBLE_EQ(RoundBG::shadowOpacity(AppearanceName::aqua), 0.25);
    EXPECT_DOUBLE_EQ(RoundBG::shadowOpacity(AppearanceName::darkAqua), 0.75);
}

// The parent's window text is red; the frame whose last argument is false must give its content
// black text for the white fill, while the one given true leaves the inherited red in place.
TEST_F(ViewsTest, RoundBGSetsThePrimaryForegroundUnlessNoFG) {
    QWidget parent;
    QPalette red = parent.palette();
    red.setColor(QPalette::WindowText, Qt::red);
    parent.setPalette(red);
    auto* forced = new RoundBGFrame(roundBG(8, Color::white(), 0, false), &parent);
    auto* forcedLabel = new QLabel(QStringLiteral("x"));
    forced->setContent(forcedLabel);
    auto* kept = new RoundBGFrame(roundBG(8, Color::white(), 0, true), &parent);
    auto* keptLabel = new QLabel(QStringLiteral("x"));
    kept->setContent(keptLabel);
    EXPECT_EQ(forcedLabel->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(keptLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
    // With radius 8 the vertical padding is 4 and the horizontal one 8.8, which the layout stores
    // as integer margins.
    EXPECT_EQ(forced->layout()->contentsMargins(), QMargins(9, 4, 9, 4)); // 8.8 and 4 rounded up
}

// The frame covers x 40 to 80 and y 20 to 50 inside a 120 by 100 parent, so the probes below are
// measured from those edges.
TEST_F(ViewsTest, RoundBGShadowReachesBeyondTheFrame) {
    QWidget parent;
    parent.resize(120, 100);
    auto* frame = new RoundBGFrame(roundBG(8, Color::white(), 12, false), &parent);
    frame->setGeometry(40, 20, 40, 30);
    parent.show();
    const QImage image = uitest::renderOver(&parent, Qt::white);
    // Shade is how far a pixel is below white: 0 on untouched white, 255 on black.
    auto shade = [&](int x, int y) {
        return 255 - qGray(image.pixel(x, y));
    };
    // Black at 0.25 in the light appearance, blurred by 12 and moved 6 down: beneath and beside the frame,
    // strongest just below its bottom edge, and nothing far from it.
    EXPECT_GT(shade(60, 50 + 4), 20);
    // Twelve pixels under the bottom edge still carries a little shade because the blur reaches
    // that far.
    EXPECT_GT(shade(60, 50 + 12), 3);
    // Three pixels to the left of the frame, at its middle height, the blurred shadow still shows.
    EXPECT_GT(shade(40 - 3, 40), 8);
    EXPECT_GT(shade(80 + 3, 40), 8);
    // The downward offset makes the area below the frame darker than the same distance above it.
    EXPECT_GT(shade(60, 50 + 4), shade(60, 20 - 3));
    // The top-left corner of the parent lies far from the frame and stays pure white.
    EXPECT_EQ(shade(2, 2), 0);
    EXPECT_EQ(shade(60, 98), 0);
    // The shape itself stays the fill colour.
    EXPECT_EQ(shade(60, 35), 0);

    // Without a shadow the frame draws nothing beyond itself.
    frame->setBackground(roundBG(8, Color::white(), 0, false));
    // After the background is replaced with one without a shadow, four pixels below the frame's
    // bottom edge must be pure white.
    const QImage flat = uitest::renderOver(&parent, Qt::white);
    EXPECT_EQ(qGray(flat.pixel(60, 54)), 255);
}

TEST(Shapes, ContinuousCornersSmoothTheArcAndKeepCapsulesRound) {
    // A corner of radius 200: it leaves the straight edge before the arc of that radius would and comes in
    // a little further at 0.7 radii from the corner, yet meets the arc's inset about the diagonal.
    const QPainterPath large = roundedRectPath(QRectF(0, 0, 1000, 1000), 200);
    // A plain circular arc of the same radius, used as the reference the continuous corner is
    // compared with.
    QPainterPath arc;
    arc.addRoundedRect(QRectF(0, 0, 1000, 1000), 200, 200);
    // Each probe states whether it lies inside the continuous shape and inside the plain one;
    // (860, 10) and (860, 12) put the continuous edge between y 10 and 12 at 140 pixels, that is
    // 0.7 radii, from the corner, where the arc still holds y 10, and (57, 57) against (60, 60)
    // shows the two edges meeting near the diagonal.
    const struct {
        QPointF point;
        bool continuous, plain;
    } probes[] = {
        {{860, 10}, false, true},  {{860, 12}, true, true},   {{10, 140}, false, true},
        {{990, 860}, false, true}, {{140, 990}, false, true}, {{57, 57}, false, false},
        {{60, 60}, true, true},    {{500, 0.5}, true, true},  {{500, 500}, true, true},
        {{1, 1}, false, false},
    };
    for (const auto& probe : probes) {
        EXPECT_EQ(large.contains(probe.point), probe.continuous) << probe.point.x() << "," << probe.point.y();
        EXPECT_EQ(arc.contains(probe.point), probe.plain) << probe.point.x() << "," << probe.point.y();
    }
    // The smoothed corners never bulge past the rectangle, so the bounds stay exactly the
    // rectangle.
    EXPECT_EQ(large.boundingRect(), QRectF(0, 0, 1000, 1000));

    // No room to smooth: a capsule (and a radius beyond half the side) keeps plain round ends.
    for (const auto& [rect, radius] :
         {std::pair(QRectF(0, 0, 400, 40), 20.0), std::pair(QRectF(0, 0, 40, 40), 50.0)}) {
        const QPainterPath shape = roundedRectPath(rect, radius);
        QPainterPath round;
        // Both rectangles have a 40-pixel side, so the reference clamps the radius to 20, half
        // that side: the 400 by 40 case is already a capsule and the 50 in the square case is cut
        // down to 20.
        const qreal r = std::min(radius, 20.0);
        round.addRoundedRect(rect, r, r);
        // Sampling at quarter-pixel offsets in steps of 1.5 keeps the probes off whole-pixel
        // boundaries, where the two paths could differ by rounding alone.
        for (qreal y = 0.25; y < rect.height(); y += 1.5)
            for (qreal x = 0.25; x < rect.width(); x += 1.5)
                ASSERT_EQ(shape.contains(QPointF(x, y)), round.contains(QPointF(x, y))) << x << "," << y;
    }
}

TEST_F(ViewsTest, EnvStateAnnouncesEveryAssignmentAndCancelsReplacedTasks) {
    // The test relies on the fake clock so that tasks queued by runOnMainAfterMs run only when
    // advanceMs is called.
    testsupport::FakeTime time;
    // The constructor arguments set recording to true and closed to false.
    EnvState state(true, false);
    EXPECT_TRUE(state.recording.get());
    EXPECT_FALSE(state.closed.get());
    EXPECT_FALSE(state.hoveringSlider.get());
    EXPECT_FALSE(state.draggingSlider.get());
    EXPECT_FALSE(state.menuHideTask());

    int announced = 0;
    int closedSeen = 0;
    // Both subscriptions are kept in named locals so they stay connected for the rest of the test.
    const Subscription will = connectSignal(&state, &EnvState::objectWillChange, [&] { ++announced; });
    const Subscription seen = state.closed.observe([&](const bool&) { ++closedSeen; });
    state.closed = false; // the same value still announces, once
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(closedSeen, 1);
    // Assigning through a pointer to the member goes through the same Observable assignment and so
    // announces as well.
    Observable<bool> EnvState::*field = &EnvState::draggingSlider; // by key path
    state.*field = true;
    EXPECT_TRUE(state.draggingSlider.get());
    EXPECT_EQ(announced, 2);

    int ran = 0;
    // Setting a new menu-hide task while one is pending must cancel the earlier one, so after 2000
    // ms only the +10 task has run.
    state.setMenuHideTask(runOnMainAfterMs(2000, [&] { ++ran; }));
    state.setMenuHideTask(runOnMainAfterMs(2000, [&] { ran += 10; }));
    time.advanceMs(2000);
    EXPECT_EQ(ran, 10); // the first never runs
    state.setMenuHideTask(runOnMainAfterMs(2000, [&] { ++ran; }));
    // Setting null cancels the pending task without queueing another, so the count stays at 10.
    state.setMenuHideTask(nullptr);
    time.advanceMs(2000);
    EXPECT_EQ(ran, 10);
}

TEST_F(ViewsTest, ForgekitViewGivesItsContentAFreshState) {
    EnvState delegateState(true, false);
    QWidget window;
    // The window holds the delegate's state, which a plain lookup through the window would find.
    EnvState::inject(&window, &delegateState);
    QLabel* inner = nullptr;
    auto* root = new ForgekitView(
        paletteOchre(), [&] { return inner = new QLabel(QStringLiteral("content")); }, &window);
    ASSERT_NE(inner, nullptr);
    // The content must see the view's own state, which starts closed and not recording, rather
    // than the state injected on the window.
    EnvState* seen = EnvState::of(inner);
    EXPECT_EQ(seen, &root->env());
    EXPECT_TRUE(seen->closed.get());
    EXPECT_FALSE(seen->recording.get());
    EXPECT_EQ(EnvState::of(&window), &delegateState);
    EXPECT_EQ(root->accentColor(), paletteOchre());
}

TEST(NotificationRows, KindsAndPaddingsByLineAndCount) {
    // A parser that always fails, which makes rowsFor fall back to plain rows.
    const auto failing = [](const QString&) {
        return std::optional<QString>();
    };
    // A parser that only prefixes "<p>", showing that its output is stored in the row unchanged.
    const auto echo = [](const QString& line) {
        return std::optional<QString>(QStringLiteral("<p>") + line);
    };
    using Kind = NotificationView::RowKind;
    auto rows = NotificationView::rowsFor({QStringLiteral("# Title"), QStringLiteral("a **b**")}, echo);
    ASSERT_EQ(rows.size(), 2u);
    // A leading "# " marks a heading, stored without the marker; with more lines following it gets
    // 4 pixels of bottom padding and the markdown row 8 pixels on the left.
    EXPECT_EQ(rows[0], (NotificationView::Row{Kind::heading, QStringLiteral("Title"), QMargins(0, 0, 0, 4)}));
    EXPECT_EQ(rows[1],
              (NotificationView::Row{Kind::markdown, QStringLiteral("<p>a **b**"), QMargins(8, 0, 0, 0)}));

    rows = NotificationView::rowsFor({QStringLiteral("# Alone")}, echo); // one line: no padding
    EXPECT_EQ(rows[0].padding, QMargins());
    // Without a space after the hash the line is read as markdown, not as a heading.
    rows = NotificationView::rowsFor({QStringLiteral("#x")}, echo); // not a heading
    EXPECT_EQ(rows[0].kind, Kind::markdown);
    // When the parser fails the row is plain text with the stars removed, "a **b** *c*" becoming
    // "a b c", padded 8 pixels on both sides.
    rows = NotificationView::rowsFor({QStringLiteral("a **b** *c*"), QStringLiteral("two")}, failing);
    EXPECT_EQ(rows[0], (NotificationView::Row{Kind::plain, QStringLiteral("a b c"), QMargins(8, 0, 8, 0)}));

    // The real reading makes the starred word bold.
    const std::optional<QString> html = NotificationView::parseMarkdown(QStringLiteral("a **bold** word"));
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->contains(QStringLiteral("font-weight:700")) || html->contains(QStringLiteral("<b>")))
        << html->toStdString();
}

TEST_F(ViewsTest, NotificationButtonsShortcutsAndWidth) {
    std::vector<bool> answers;
    // A 600-character line would be far wider than the card allows, so it tests the width cap.
    NotificationView both({QStringLiteral("# Title"), QString(600, QLatin1Char('w'))}, QStringLiteral("Yes"),
                          QStringLiteral("No"), [&](bool yes) { answers.push_back(yes); });
    // The card's width is capped at the content width plus the card and outer padding on both
    // sides.
    EXPECT_LE(both.width(), NotificationView::maxContentWidth +
                                2 * (NotificationView::cardPadding + NotificationView::outerPadding));
    ASSERT_TRUE(both.yesButton() && both.noButton());
    both.show();
    both.activateWindow();
    // Key clicks reach the view only once its window is active, so the test waits for that first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&both));
    // Ctrl+Return answers yes and Ctrl+Space answers no, each calling the callback once with its
    // answer in that order.
    QTest::keyClick(&both, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(&both, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    // The yes button stands at the trailing end, the no button at the leading end.
    EXPECT_GT(both.yesButton()->x(), both.noButton()->x());

    // Without no text there is no no button, and with neither text the view creates no
    // StyledButton at all.
    NotificationView yesOnly({QStringLiteral("line")}, QStringLiteral("OK"), std::nullopt, nullptr);
    EXPECT_EQ(yesOnly.noButton(), nullptr);
    NotificationView none({QStringLiteral("line")}, std::nullopt, std::nullopt, nullptr);
    EXPECT_FALSE(none.hasButtons());
    EXPECT_TRUE(none.findChildren<StyledButton*>().isEmpty());
}

TEST_F(ViewsTest, NotificationFallsBackToPlainTextWhenTheParserFails) {
    // The parser is a shared setting; it is put back right after construction, which works because
    // the rows are built while the view is constructed.
    NotificationView::setMarkdownParser([](const QString&) { return std::nullopt; });
    NotificationView view({QStringLiteral("a **b**"), QStringLiteral("c")}, std::nullopt, std::nullopt,
                          nullptr);
    NotificationView::setMarkdownParser({});
    // Each row label carries the object name "notification.row." plus its index, which is how the
    // test finds it.
    auto* row = view.findChild<QLabel*>(QStringLiteral("notification.row.0"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), QStringLiteral("a b"));
    EXPECT_EQ(row->textFormat(), Qt::PlainText);
    // The dark shadow is expected to be exactly twice as strong as the light one.
    EXPECT_DOUBLE_EQ(NotificationView::shadowOpacity(true), 2 * NotificationView::shadowOpacity(false));
}

TEST(ToggleStyles, SymbolNames) {
    using CS = CheckboxToggleStyle::Style;
    using DS = DetailToggleStyle::Style;
    const struct {
        QString on, off;
        QString expectedOn, expectedOff;
    } cases[] = {
        {CheckboxToggleStyle{CS::square}.symbolName(true), CheckboxToggleStyle{CS::square}.symbolName(false),
         QStringLiteral("checkmark.square.fill"), QStringLiteral("square")},
        {CheckboxToggleStyle{CS::circle}.symbolName(true), CheckboxToggleStyle{CS::circle}.symbolName(false),
         QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle")},
        {DetailToggleStyle{DS::empty}.symbolName(true), DetailToggleStyle{DS::empty}.symbolName(false),
         QStringLiteral("arrowtriangle.up.fill"), QStringLiteral("arrowtriangle.down.fill")},
        {DetailToggleStyle{DS::square}.symbolName(true), DetailToggleStyle{DS::square}.symbolName(false),
         QStringLiteral("arrowtriangle.up.square.fill"), QStringLiteral("arrowtriangle.down.square.fill")},
        {DetailToggleStyle{DS::circle}.symbolName(true), DetailToggleStyle{DS::circle}.symbolName(false),
         QStringLiteral("arrowtriangle.up.circle.fill"), QStringLiteral("arrowtriangle.down.circle.fill")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.on, c.expectedOn);
        EXPECT_EQ(c.off, c.expectedOff);
        // Each name a toggle can show must also resolve through Symbols, or the toggle would draw
        // nothing.
        EXPECT_TRUE(Symbols::has(c.on) && Symbols::has(c.off)) << c.on.toStdString();
    }
}

TEST_F(ViewsTest, SymbolToggleFlipsOnAClickAnywhereUnlessDisabled) {
    SymbolToggle toggle(QStringLiteral("Details"), DetailToggleStyle{});
    toggle.resize(toggle.sizeHint());
    // The symbol's side for the font's pixel size plus two pixels puts the click in the gap
    // between symbol and label, away from both.
    const int gapX = int(Symbols::side(QFontInfo(toggle.font()).pixelSize())) + 2; // between symbol and label
    QTest::mouseClick(&toggle, Qt::LeftButton, Qt::NoModifier, QPoint(gapX, toggle.height() / 2));
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggle.currentSymbol(), QStringLiteral("arrowtriangle.up.fill"));
    // A disabled toggle ignores the click and stays checked.
    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton, Qt::NoModifier, QPoint(gapX, toggle.height() / 2));
    EXPECT_TRUE(toggle.isChecked());
}

TEST(Symbols, EverySymbolTheViewsNameIsBundledAndDraws) {
    // Every name the kit and the application ask for; each must be bundled and draw at 24 pixels.
    const QStringList used = {
        // the kit
        QStringLiteral("xmark.circle.fill"), QStringLiteral("checkmark.square.fill"),
        QStringLiteral("checkmark.circle.fill"), QStringLiteral("square"), QStringLiteral("circle"),
        QStringLiteral("arrowtriangle.up.fill"), QStringLiteral("arrowtriangle.down.fill"),
        QStringLiteral("arrowtriangle.up.square.fill"), QStringLiteral("arrowtriangle.down.square.fill"),
        QStringLiteral("arrowtriangle.up.circle.fill"), QStringLiteral("arrowtriangle.down.circle.fill"),
        QStringLiteral("plus"), QStringLiteral("minus"),
        // the application's windows and the frame
        QStringLiteral("xmark"), QStringLiteral("arrow.clockwise"), QStringLiteral("stop.fill"),
        QStringLiteral("play.fill"), QStringLiteral("folder.fill"), QStringLiteral("app.badge.fill"),
        QStringLiteral("link"), QStringLiteral("apple.terminal"), QStringLiteral("bolt.fill"),
        QStringLiteral("xmark.circle"), QStringLiteral("checkmark.circle"), QStringLiteral("hammer"),
        QStringLiteral("hammer.fill"), QStringLiteral("play.circle"),
        QStringLiteral("exclamationmark.circle"), QStringLiteral("app.dashed"), QStringLiteral("doc.text"),
        QStringLiteral("apple.terminal.circle"), QStringLiteral("questionmark.circle"),
        QStringLiteral("s.square"), QStringLiteral("folder"), QStringLiteral("arrow.up.right.square"),
        QStringLiteral("gearshape"), QStringLiteral("trash.slash"), QStringLiteral("trash"),
        QStringLiteral("xmark.octagon.fill"), QStringLiteral("pencil"),
        QStringLiteral("exclamationmark.triangle")};
    for (const QString& name : used) {
        const QImage image = Symbols::pixmap(name, 24, Qt::red).toImage();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) > 200;
        // More than ten strongly red, mostly opaque pixels is taken to mean the symbol actually
        // drew in the colour asked for.
        EXPECT_GT(inked, 10) << name.toStdString();
    }
    // An unknown name is reported missing, and painting it returns false.
    EXPECT_FALSE(Symbols::has(QStringLiteral("no.such.symbol")));
    QImage canvas(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    EXPECT_FALSE(Symbols::paint(painter, QStringLiteral("no.such.symbol"), QRectF(0, 0, 10, 10), Qt::red));
}

TEST(Symbols, LinesFollowTheWeightOfTheirTextAndStaySharpOnDenseScreens) {
    const struct {
        QFont::Weight weight;
        qreal width;
    } weights[] = {{QFont::Thin, 0.9}, {QFont::Normal, 2}, {QFont::DemiBold, 2.72}, {QFont::Black, 3.8}};
    for (const auto& w : weights)
        EXPECT_NEAR(Symbols::strokeWidth(w.weight), w.width, 1e-9) << w.weight;

    // A heavier line drawing covers more; a filled one keeps its shape.
    auto ink = [](const QString& name, QFont::Weight weight) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own scope so painting has ended before the pixels are
            // counted.
            QPainter painter(&image);
            Symbols::paint(painter, name, QRectF(0, 0, 48, 48), Qt::black, weight);
        }
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128;
        return inked;
    };
    const QString plus = QStringLiteral("plus");
    const QString filled = QStringLiteral("arrowtriangle.up.fill");
    // The Black plus must cover more than one and a half times the Normal one, while the filled
    // triangle's coverage must not change with weight.
    EXPECT_GT(ink(plus, QFont::Black), ink(plus, QFont::Normal) * 3 / 2);
    EXPECT_LT(ink(plus, QFont::Thin), ink(plus, QFont::Normal));
    EXPECT_EQ(ink(filled, QFont::Black), ink(filled, QFont::Normal));

    // A button rendered at twice the pixels draws its symbol at that density: the soft edge of the lines
    // grows with their length only, not also with the blur of a drawing scaled up from the first density.
    QWidget window;
    // A clear background and black text leave the symbol as the only thing that inks the button.
    auto* button = new StyledButton(
        QString(), FlatButtonStyle(FlatButton{.color = Color::clear(), .textColor = Color::black()}),
        &window);
    button->setSymbol(plus);
    button->setFont(systemFont(24));
    button->resize(button->sizeHint());
    window.resize(button->size());
    window.show();
    // Soft pixels are the grey edge pixels between 40 and 215; at ratio 2 the image has twice the
    // size in each direction.
    auto softPixels = [&](int ratio) {
        QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int soft = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                soft += qGray(image.pixel(x, y)) > 40 && qGray(image.pixel(x, y)) < 215;
        return soft;
    };
    // At twice the density the line edges are twice as long, so about twice the soft pixels are
    // expected; three times is the bound an upscaled drawing should exceed.
    EXPECT_LT(softPixels(2), softPixels(1) * 3);
}

TEST(Symbols, OtherNamesComeFromTheIconThemeAndAMissingOneIsLoggedOnce) {
    // A theme of one blue icon, which the kit draws in the theme's colours whatever colour it is asked for.
    const QString icons = testsupport::testRoot() + QStringLiteral("/icons");
    // Writes a one-directory theme, scalable from 1 to 512 pixels, under the test root, with a
    // single 16-pixel blue PNG as its only icon.
    testsupport::writeFile(icons + QStringLiteral("/kittest/index.theme"),
                           "[Icon Theme]\nName=kittest\nDirectories=apps\n\n"
                           "[apps]\nSize=16\nType=Scalable\nMinSize=1\nMaxSize=512\n");
    QDir().mkpath(icons + QStringLiteral("/kittest/apps"));
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(icons + QStringLiteral("/kittest/apps/kittest-icon.png")));
    // The theme search paths and name are global, so the current ones are saved and put back at
    // the end.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({icons});
    QIcon::setThemeName(QStringLiteral("kittest"));

    const QString themed = QStringLiteral("kittest-icon");
    EXPECT_TRUE(Symbols::has(themed));
    // The name resolves, yet it comes from the theme rather than the bundled set.
    EXPECT_FALSE(Symbols::isBundled(themed));
    EXPECT_FALSE(Symbols::icon(themed, Qt::red).isNull());
    QImage canvas(24, 24, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        EXPECT_TRUE(Symbols::paint(painter, themed, QRectF(0, 0, 24, 24), Qt::red));
    }
    EXPECT_EQ(canvas.pixelColor(12, 12), QColor(Qt::blue));
    EXPECT_EQ(Symbols::pixmap(themed, 24, Qt::red).toImage().pixelColor(12, 12), QColor(Qt::blue));

    const QString missing = QStringLiteral("kittest.no.such.symbol");
    EXPECT_FALSE(Symbols::has(missing));
    {
        QPainter painter(&canvas);
        EXPECT_FALSE(Symbols::paint(painter, missing, QRectF(0, 0, 24, 24), Qt::red));
    }
    EXPECT_TRUE(Symbols::pixmap(missing, 24, Qt::red).isNull());
    EXPECT_TRUE(Symbols::icon(missing, Qt::red).isNull());
    // The missing name is looked up four times, through has, paint, pixmap and icon, yet it must
    // be logged only once.
    EXPECT_EQ(testsupport::logSink().matching(missing).size(), 1u);
    // A bundled symbol never asks the theme.
    EXPECT_TRUE(Symbols::isBundled(QStringLiteral("plus")));

    QIcon::setThemeName(themeName);
    QIcon::setThemeSearchPaths(searchPaths);
}

TEST(Symbols, TheNotesListEveryBundledName) {
    QStringList listed;
    // Built once as a static; MultilineOption makes ^ and $ match at each line, so every "-
    // `name`" line of the notes is one item.
    static const QRegularExpression item(QStringLiteral("^- `([^`]+)`$"),
                                         QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& match :
         item.globalMatch(QString::fromUtf8(testsupport::readFile(QStringLiteral(DAWNBOX_SYMBOLS_README)))))
        listed << match.captured(1);
    // The listed names must equal the bundled ones in both content and order.
    EXPECT_EQ(listed, Symbols::names());
}

TEST(Animations, InstantSwitchAndSpringsSettle) {
    AnimatedValue value(0);
    // The instant switch is global, so this test turns it off again before relying on real timing.
    Animations::setInstant(true);
    value.animateTo(1, quickSpring());
    EXPECT_DOUBLE_EQ(value.value(), 1);
    EXPECT_FALSE(value.isAnimating());
    Animations::setInstant(false);
    value.animateTo(0, quickSpring());
    EXPECT_TRUE(value.isAnimating());
    // Events are pumped until the spring settles, for at most 3000 ms, after which the value must
    // sit exactly on its target.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !value.isAnimating(); }, 3000));
    EXPECT_DOUBLE_EQ(value.value(), 0);
    // This form takes a plain number instead of a spring and must also end exactly at its target.
    value.animateTo(1, 0.1);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !value.isAnimating(); }, 3000));
    EXPECT_DOUBLE_EQ(value.value(), 1);
}

TEST(ViewFx, PixelEffects) {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Writes one colour into the single pixel, applies the effects, and reads the result back.
    const auto apply = [&](QColor color, const ViewFx& fx) {
        image.setPixelColor(0, 0, color);
        applyPixelFx(image, fx);
        return image.pixelColor(0, 0);
    };
    // A brightness of 0.1 adds about 25.5 to each channel, so 100 becomes 126.
    EXPECT_TRUE(uitest::near(apply(QColor(100, 100, 100), ViewFx{.brightness = 0.1}), QColor(126, 126, 126)));
    // A contrast of 2 doubles each channel's distance from the middle, clamping 200 to 255 and 50
    // to 0 and leaving 128 where it was.
    EXPECT_TRUE(uitest::near(apply(QColor(200, 50, 128), ViewFx{.contrast = 2}), QColor(255, 0, 128)));
    EXPECT_TRUE(
        uitest::near(apply(QColor(255, 255, 255), ViewFx{.multiply = QColor(255, 0, 0)}), QColor(255, 0, 0)));
    EXPECT_TRUE(
        uitest::near(apply(QColor(10, 20, 30), ViewFx{.scale = 2, .opacity = 0.5}), QColor(10, 20, 30)));
}
