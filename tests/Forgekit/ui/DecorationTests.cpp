// Edge borders, highlighted text, animation completion and material tints.

#include "Forgekit/ui/AnimationCompletionObserverModifier.h"
#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/EdgeBorder.h"
#include "Forgekit/ui/HighlightedText.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/VisualEffectBlur.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QLabel>
#include <QPushButton>

using namespace forgekit;

namespace {
class DecorationTest : public uitest::KitTest {};
} // namespace

// Each case gives a rect of 100×20, a width and a list of edges, and expects one strip per listed
// edge, in list order. Every strip sits half a pixel up and to the left. For example, the trailing
// edge at width 3 starts at x = 100 − 3 − 0.5 = 97.5. A repeated edge yields a repeated strip
// rather than being merged, and no edges yield an empty path.
TEST(EdgeBorderPath, StripsPerEdgeInOrder) {
    const QRectF rect(0, 0, 100, 20);
    const struct {
        std::vector<Edge> edges;
        qreal width;
        std::vector<QRectF> strips;
    } cases[] = {
        {{Edge::bottom}, 1, {{-0.5, 19.5, 100, 1}}},
        {{Edge::top}, 2, {{-0.5, -0.5, 100, 2}}},
        {{Edge::leading}, 3, {{-0.5, -0.5, 3, 20}}},
        {{Edge::trailing}, 3, {{97.5, -0.5, 3, 20}}},
        {{Edge::top, Edge::top}, 1, {{-0.5, -0.5, 100, 1}, {-0.5, -0.5, 100, 1}}},
        {{}, 1, {}},
    };
    for (const auto& c : cases) {
        const QPainterPath path = EdgeBorder{c.width, c.edges}.path(rect);
        std::vector<QRectF> strips;
        // Each subpath polygon is reduced to its bounding rect, so comparing the vectors checks
        // the count, the order and the position of the strips together.
        for (const QPolygonF& polygon : path.toSubpathPolygons())
            strips.push_back(polygon.boundingRect());
        EXPECT_EQ(strips, c.strips) << c.edges.size();
    }
}

// The view holds a full-size button under a 2-pixel red bottom border, so both the overlay's
// geometry and its hit testing can be checked.
TEST_F(DecorationTest, EdgeBorderOverlayFollowsItsViewAndTakesNoClicks) {
    QWidget view;
    auto* button = new QPushButton(QStringLiteral("Under"), &view);
    button->setGeometry(0, 0, 100, 20);
    view.resize(100, 20);
    EdgeBorderOverlay* overlay = edgeBorder(&view, 2, {Edge::bottom}, Color(QColor(255, 0, 0)));
    view.show();
    EXPECT_EQ(overlay->geometry(), view.rect());
    // The point (50, 19) lies inside the border strip, yet the button is still the child found
    // there. The overlay does not take part in hit testing.
    EXPECT_EQ(view.childAt(QPoint(50, 19)), button);

    // The overlay must track the view's resize on its own; nothing here resizes it directly.
    view.resize(120, 40);
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 120, 40));
    const QImage image = uitest::renderOver(&view, Qt::white);
    // At a height of 40 the 2-pixel strip covers rows 38 and 39, so row 39 must be red (within a
    // tolerance of 2) and row 36, above the strip, must not.
    EXPECT_TRUE(uitest::near(image.pixelColor(60, 39), QColor(255, 0, 0), 2));
    EXPECT_NE(image.pixelColor(60, 36), QColor(255, 0, 0));
}

// Indices may arrive unsorted, as in {2, 0}. Out-of-range indices such as 5 in "abc" are ignored.
// Adjacent characters with the same flag merge into one run, as "bc" does after a highlighted "a".
TEST(HighlightedSegments, RunsOfPlainAndHighlightedCharacters) {
    using S = TextSegment;
    const struct {
        QString text;
        std::vector<int> indices;
        std::vector<TextSegment> segments;
    } cases[] = {
        {QStringLiteral("abcd"),
         {1, 3},
         {S{QStringLiteral("a"), false}, S{QStringLiteral("b"), true}, S{QStringLiteral("c"), false},
          S{QStringLiteral("d"), true}}},
        {QStringLiteral("abcd"),
         {2, 0},
         {S{QStringLiteral("a"), true}, S{QStringLiteral("b"), false}, S{QStringLiteral("c"), true},
          S{QStringLiteral("d"), false}}},
        {QStringLiteral("abc"), {5}, {S{QStringLiteral("abc"), false}}},
        {QStringLiteral("abc"), {}, {S{QStringLiteral("abc"), false}}},
        {QStringLiteral("abc"), {0}, {S{QStringLiteral("a"), true}, S{QStringLiteral("bc"), false}}},
        {QStringLiteral("abc"), {2}, {S{QStringLiteral("ab"), false}, S{QStringLiteral("c"), true}}},
        {QStringLiteral("abc"),
         {1},
         {S{QStringLiteral("a"), false}, S{QStringLiteral("b"), true}, S{QStringLiteral("c"), false}}},
        {QStringLiteral("abcde"),
         {0, 2, 4},
         {S{QStringLiteral("a"), true}, S{QStringLiteral("b"), false}, S{QStringLiteral("c"), true},
          S{QStringLiteral("d"), false}, S{QStringLiteral("e"), true}}},
        // Repeated and negative offsets count once or not at all; the text stays whole.
        {QStringLiteral("abcd"), {3, 3}, {S{QStringLiteral("abc"), false}, S{QStringLiteral("d"), true}}},
        {QStringLiteral("abcd"),
         {-1, 1},
         {S{QStringLiteral("a"), false}, S{QStringLiteral("b"), true}, S{QStringLiteral("cd"), false}}},
        {QStringLiteral(""), {0}, {}},
        // Offsets count what a reader sees as one character.
        {QStringLiteral("e\u0301x\U0001F600y"),
         {0, 2},
         {S{QStringLiteral("e\u0301"), true}, S{QStringLiteral("x"), false},
          S{QStringLiteral("\U0001F600"), true}, S{QStringLiteral("y"), false}}},
    };
    // The text is streamed into the failure message to tell the cases apart.
    for (const auto& c : cases)
        EXPECT_EQ(highlightedSegments(c.text, c.indices), c.segments) << c.text.toStdString();
}

TEST_F(DecorationTest, HighlightedTextDrawsTheMarkedCharactersInTheColour) {
    QWidget host;
    QPalette palette = host.palette();
    // Black plain text is what lets the pixel scan below separate plain ink from highlighted ink.
    palette.setColor(QPalette::WindowText, Qt::black);
    host.setPalette(palette);
    auto* text = new HighlightedText(QStringLiteral("MMMM"), {3}, Color(QColor(255, 0, 0)), &host);
    QFont font = text->font();
    // A 30-pixel size gives each glyph enough ink to clear the counts of 20 and 60 checked at the
    // end.
    font.setPixelSize(30);
    text->setFont(font);
    // Sizing to the size hint makes the image span just the four identical glyphs, so the last one
    // begins at about three quarters of the width.
    text->resize(text->sizeHint());
    host.resize(text->size());
    host.show();
    // The accessible name is the whole plain text, with no highlighting in it.
    EXPECT_EQ(text->accessibleName(), QStringLiteral("MMMM"));
    const QImage image = uitest::renderOver(&host, Qt::white);
    // Ink per quarter of the width: red only in the last character, black only before it.
    const int split = image.width() * 3 / 4;
    int redBefore = 0, redAfter = 0, blackBefore = 0, blackAfter = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A 2-pixel band on either side of the split is left out of both counts, so
            // anti-aliasing where two glyphs meet cannot tip either side.
            const bool before = x < split - 2;
            const bool after = x > split + 2;
            // A pixel is red when red > 200 and green < 60, and black when both are < 60.
            // Anti-aliased grays fall into neither class.
            if (pixel.red() > 200 && pixel.green() < 60) {
                redBefore += before;
                redAfter += after;
            } else if (pixel.red() < 60 && pixel.green() < 60) {
                blackBefore += before;
                blackAfter += after;
            }
        }
    }
    EXPECT_EQ(redBefore, 0);
    EXPECT_GT(redAfter, 20);
    EXPECT_GT(blackBefore, 60);
    EXPECT_EQ(blackAfter, 0);
}

TEST_F(DecorationTest, CompletionIsQueuedWhenTheTargetIsWritten) {
    int calls = 0;
    // The observer starts at 1.0, and the lambda counts its completion calls by reference.
    AnimationCompletionObserverModifier<double> observer(1.0, [&] { ++calls; });
    // Merely constructing the observer and letting events run must not report a completion.
    testsupport::pumpFor(10);
    EXPECT_EQ(calls, 0); // making it calls nothing

    // Completion is tied to the data reaching the target. The writes of 1.2 and 1.7 on the way do
    // not count, and only the write of 2.0 does.
    observer.setTargetValue(2.0);
    observer.setAnimatableData(1.2);
    observer.setAnimatableData(1.7);
    observer.setAnimatableData(2.0);
    EXPECT_EQ(calls, 0); // never inside the write
    // The call arrives from the event loop; pumpUntil waits for exactly one.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return calls == 1; }));
    // Pumping further must not repeat the call, so one arrival gives one completion.
    testsupport::pumpFor(10);
    EXPECT_EQ(calls, 1);

    // On the kit's animated values: once the value arrives.
    AnimatedValue value(0);
    int arrived = 0;
    // The same completion rule is checked through the free function on an AnimatedValue.
    onAnimationCompleted(&value, [&] { ++arrived; });
    value.animateTo(1, 0.2); // instant in tests
    EXPECT_EQ(arrived, 0);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return arrived == 1; }));
}

TEST_F(DecorationTest, MaterialsTakeTheGivenModeAndTheWindowsAppearance) {
    QWidget window;
    auto* inherits =
        new VisualEffectBlur(VisualEffectMaterial::sidebar, VisualEffectBlendingMode::behindWindow,
                             VisualEffectState::active, std::nullopt, &window);
    auto* light = new VisualEffectBlur(VisualEffectMaterial::sidebar, VisualEffectBlendingMode::withinWindow,
                                       VisualEffectState::inactive, AppearanceName::aqua, &window);
    EXPECT_EQ(inherits->effectView()->blendingMode(), VisualEffectBlendingMode::behindWindow);
    EXPECT_EQ(inherits->effectView()->material(), VisualEffectMaterial::sidebar);
    // visualEffectTint takes the material, a dark flag and an active flag. Following the window's
    // default, the active view gets the light, active tint.
    EXPECT_EQ(inherits->effectView()->tint(), visualEffectTint(VisualEffectMaterial::sidebar, false, true));

    // Only the inheriting view switches to the dark tint. The pinned view keeps the light tint,
    // and because its state is inactive, the inactive one.
    setPreferredAppearance(&window, AppearanceName::darkAqua);
    EXPECT_EQ(inherits->effectView()->tint(), visualEffectTint(VisualEffectMaterial::sidebar, true, true));
    EXPECT_EQ(light->effectView()->tint(), visualEffectTint(VisualEffectMaterial::sidebar, false, false));

    // Translucent while active, opaque while not.
    EXPECT_LT(visualEffectTint(VisualEffectMaterial::menu, false, true).alphaF(), 1);
    EXPECT_EQ(visualEffectTint(VisualEffectMaterial::menu, false, false).alphaF(), 1);
    EXPECT_NE(visualEffectTint(VisualEffectMaterial::menu, false, true).rgb(),
              visualEffectTint(VisualEffectMaterial::menu, true, true).rgb());
}

TEST_F(DecorationTest, WithinTheWindowAMaterialBlursWhatLiesBeneathIt) {
    // Black on the left, white on the right; a material across the border; a red mark stacked above it.
    QWidget window;
    window.resize(300, 100);
    QPalette white = window.palette();
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    window.setAutoFillBackground(true);
    auto* black = new QWidget(&window);
    QPalette dark = black->palette();
    dark.setColor(QPalette::Window, Qt::black);
    black->setPalette(dark);
    black->setAutoFillBackground(true);
    black->setGeometry(0, 0, 150, 100);
    // The material spans x = 50 to 250, across the black/white border at x = 150. The mark is
    // created after it and so is stacked above it.
    auto* material = new VisualEffectView(&window);
    material->setMaterial(VisualEffectMaterial::popover);
    material->setState(VisualEffectState::active);
    material->setBlendingMode(VisualEffectBlendingMode::withinWindow);
    material->setGeometry(50, 10, 200, 80);
    auto* mark = new QWidget(&window);
    QPalette red = mark->palette();
    red.setColor(QPalette::Window, Qt::red);
    mark->setPalette(red);
    mark->setAutoFillBackground(true);
    mark->setGeometry(200, 40, 10, 10);
    window.show();

    auto gray = [](const QImage& image, int x, int y) {
        return qGray(image.pixel(x, y));
    };
    const QImage blurred = uitest::renderOver(&window, Qt::white);
    // The tint is requested with the within-window blending mode as a fourth argument, matching
    // the view's mode.
    const QColor tint =
        visualEffectTint(VisualEffectMaterial::popover, false, true, VisualEffectBlendingMode::withinWindow);
    // This returns the tint's gray composited over a background gray. If alpha were 0.5 with a
    // tint gray of 200, over(0) would give 100 and over(255) would give qRound(227.5) = 228.
    auto over = [&](int background) {
        return qRound(tint.alphaF() * qGray(tint.rgb()) + (1 - tint.alphaF()) * background);
    };
    // Far from the border each side shows its own colour under the tint.
    EXPECT_NEAR(gray(blurred, 60, 50), over(0), 3);
    EXPECT_NEAR(gray(blurred, 245, 20), over(255), 3);
    // Across the border the step is spread out: a gradual rise instead of a jump.
    EXPECT_GT(gray(blurred, 146, 50), over(0) + 15);
    EXPECT_LT(gray(blurred, 154, 50), over(255) - 15);
    // From x = 120 to 180 in steps of 4, each sample may exceed the next by at most 1, so the gray
    // never falls going right.
    for (int x = 120; x < 180; x += 4)
        EXPECT_LE(gray(blurred, x, 50), gray(blurred, x + 4, 50) + 1) << x;
    // What is stacked above stays sharp and does not bleed into the material.
    EXPECT_EQ(blurred.pixelColor(205, 45), QColor(Qt::red));
    // At x = 196, four pixels left of the mark, red exceeding green by less than 4 means no red
    // halo spreads into the material.
    EXPECT_LT(qRed(blurred.pixel(196, 45)) - qGreen(blurred.pixel(196, 45)), 4);

    // Behind the window the nearly opaque tint is all there is: the border shows through it unblurred.
    material->setBlendingMode(VisualEffectBlendingMode::behindWindow);
    const QImage tinted = uitest::renderOver(&window, Qt::white);
    const QColor behind = visualEffectTint(VisualEffectMaterial::popover, false, true);
    // Two pixels either side of the border already give the full black and full white composites:
    // alpha × gray, plus (1 − alpha) × 255 on the white side.
    EXPECT_NEAR(gray(tinted, 148, 50), qRound(behind.alphaF() * qGray(behind.rgb())), 2);
    EXPECT_NEAR(gray(tinted, 152, 50),
                qRound(behind.alphaF() * qGray(behind.rgb()) + (1 - behind.alphaF()) * 255), 2);
}
