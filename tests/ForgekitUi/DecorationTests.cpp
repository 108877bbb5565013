// Edge borders, highlighted text, animation completion and material tints.

#include "Forgekit/ui/AnimationCompletionObserver.h"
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
// Fixture for the tests that build widgets; the pure path and segment tests use plain TEST.
class DecorationTest : public uitest::KitTest {};
} // namespace

TEST(EdgeBorderPath, StripsPerEdgeInOrder) {
    const QRectF rect(0, 0, 100, 20);
    // Each strip is offset by -0.5 on both axes. A 1-wide bottom strip on a 20-high rect therefore
    // starts at y 19.5, and a 3-wide trailing strip starts at x 100 - 3 - 0.5 = 97.5. A repeated
    // edge yields a repeated strip, and no edges give an empty path.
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
        // Each subpath is one strip, compared by bounding box, so the subpaths must come out in
        // the order the edges were given.
        for (const QPolygonF& polygon : path.toSubpathPolygons())
            strips.push_back(polygon.boundingRect());
        EXPECT_EQ(strips, c.strips) << c.edges.size();
    }
}

TEST_F(DecorationTest, EdgeBorderOverlayFollowsItsViewAndTakesNoClicks) {
    QWidget view;
    auto* button = new QPushButton(QStringLiteral("Under"), &view);
    button->setGeometry(0, 0, 100, 20);
    view.resize(100, 20);
    // The overlay is a 2-pixel red bottom border that should cover the whole view.
    EdgeBorderOverlay* overlay = edgeBorder(&view, 2, {Edge::bottom}, Color(QColor(255, 0, 0)));
    view.show();
    EXPECT_EQ(overlay->geometry(), view.rect());
    // y 19 lies inside the border strip, yet childAt still finds the button, so the overlay does
    // not take mouse hits.
    EXPECT_EQ(view.childAt(QPoint(50, 19)), button);

    // After the resize the overlay follows to 120x40. Row 39, inside the 2-pixel strip, is red
    // within a tolerance of 2, while row 36 above the strip is not.
    view.resize(120, 40);
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 120, 40));
    const QImage image = uitest::renderOver(&view, Qt::white);
    EXPECT_TRUE(uitest::near(image.pixelColor(60, 39), QColor(255, 0, 0), 2));
    EXPECT_NE(image.pixelColor(60, 36), QColor(255, 0, 0));
}

TEST(HighlightedSegments, RunsOfPlainAndHighlightedCharacters) {
    using S = TextSegment;
    // Offsets are treated as a set, so {2, 0} gives the same runs as {0, 2}. An offset past the
    // end, such as 5 on "abc", is ignored, and neighbouring plain characters merge into one
    // segment.
    const struct {
        QString text;
        std::vector<int> indices;
        std::vector<TextSegment> segments;
    } cases[] = {
        {"abcd", {1, 3}, {S{"a", false}, S{"b", true}, S{"c", false}, S{"d", true}}},
        {"abcd", {2, 0}, {S{"a", true}, S{"b", false}, S{"c", true}, S{"d", false}}},
        {"abc", {5}, {S{"abc", false}}},
        {"abc", {}, {S{"abc", false}}},
        {"abc", {0}, {S{"a", true}, S{"bc", false}}},
        {"abc", {2}, {S{"ab", false}, S{"c", true}}},
        {"abc", {1}, {S{"a", false}, S{"b", true}, S{"c", false}}},
        {"abcde", {0, 2, 4}, {S{"a", true}, S{"b", false}, S{"c", true}, S{"d", false}, S{"e", true}}},
        // Repeated and negative offsets count once or not at all; the text stays whole.
        {"abcd", {3, 3}, {S{"abc", false}, S{"d", true}}},
        {"abcd", {-1, 1}, {S{"a", false}, S{"b", true}, S{"cd", false}}},
        {"", {0}, {}},
        // Offsets count what a reader sees as one character.
        {QStringLiteral("e\u0301x\U0001F600y"),
         {0, 2},
         {S{QStringLiteral("e\u0301"), true}, S{"x", false}, S{QStringLiteral("\U0001F600"), true},
          S{"y", false}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(highlightedSegments(c.text, c.indices), c.segments) << c.text.toStdString();
}

TEST_F(DecorationTest, HighlightedTextDrawsTheMarkedCharactersInTheColour) {
    QWidget host;
    QPalette palette = host.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    host.setPalette(palette);
    // Marks index 3, the last M, in red; the host palette makes the remaining text black.
    auto* text = new HighlightedText(QStringLiteral("MMMM"), {3}, Color(QColor(255, 0, 0)), &host);
    QFont font = text->font();
    font.setPixelSize(30);
    text->setFont(font);
    text->resize(text->sizeHint());
    host.resize(text->size());
    host.show();
    // The accessible name is the whole text, with no highlight markup.
    EXPECT_EQ(text->accessibleName(), QStringLiteral("MMMM"));
    const QImage image = uitest::renderOver(&host, Qt::white);
    // Ink per quarter of the width: red only in the last character, black only before it.
    const int split = image.width() * 3 / 4;
    int redBefore = 0, redAfter = 0, blackBefore = 0, blackAfter = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Pixels within 2 of the split count on neither side, leaving room for anti-aliasing
            // where the third and fourth characters meet.
            const bool before = x < split - 2;
            const bool after = x > split + 2;
            // Red needs red above 200 and green below 60; black needs both below 60. Because a red
            // pixel has high red, it never also counts as black.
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
    // Starts at 1.0; creating the observer alone must not fire the callback.
    AnimationCompletionObserver<double> observer(1.0, [&] { ++calls; });
    testsupport::pumpFor(10);
    EXPECT_EQ(calls, 0); // making it calls nothing

    // With target 2.0, the writes of 1.2 and 1.7 do not match it; only the write of 2.0 queues the
    // callback. Pumping a further 10 ms after the first call confirms it fires just once.
    observer.setTargetValue(2.0);
    observer.setAnimatableData(1.2);
    observer.setAnimatableData(1.7);
    observer.setAnimatableData(2.0);
    EXPECT_EQ(calls, 0); // never inside the write
    EXPECT_TRUE(testsupport::pumpUntil([&] { return calls == 1; }));
    testsupport::pumpFor(10);
    EXPECT_EQ(calls, 1);

    // On the kit's animated values: once the value arrives.
    AnimatedValue value(0);
    int arrived = 0;
    onAnimationCompleted(&value, [&] { ++arrived; });
    value.animateTo(1, 0.2); // instant in tests
    EXPECT_EQ(arrived, 0);
    // Even an instant animation reports completion only once events are pumped.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return arrived == 1; }));
}

TEST_F(DecorationTest, MaterialsTakeTheGivenModeAndTheWindowsAppearance) {
    QWidget window;
    // inherits passes no appearance, so it follows the window; light is pinned to aqua and made
    // inactive.
    auto* inherits =
        new VisualEffectBlur(VisualEffectMaterial::sidebar, VisualEffectBlendingMode::behindWindow,
                             VisualEffectState::active, std::nullopt, &window);
    auto* light = new VisualEffectBlur(VisualEffectMaterial::sidebar, VisualEffectBlendingMode::withinWindow,
                                       VisualEffectState::inactive, AppearanceName::aqua, &window);
    EXPECT_EQ(inherits->effectView()->blendingMode(), VisualEffectBlendingMode::behindWindow);
    EXPECT_EQ(inherits->effectView()->material(), VisualEffectMaterial::sidebar);
    // As the cases here pair them, the second tint argument follows a dark appearance and the
    // third the active state.
    EXPECT_EQ(inherits->effectView()->tint(), visualEffectTint(VisualEffectMaterial::sidebar, false, true));

    // Making the window darkAqua switches inherits to its dark tint, while light, pinned to aqua,
    // keeps its light inactive tint.
    setPreferredAppearance(&window, AppearanceName::darkAqua);
    EXPECT_EQ(inherits->effectView()->tint(), visualEffectTint(VisualEffectMaterial::sidebar, true, true));
    EXPECT_EQ(light->effectView()->tint(), visualEffectTint(VisualEffectMaterial::sidebar, false, false));

    // Translucent while active, opaque while not.
    EXPECT_LT(visualEffectTint(VisualEffectMaterial::menu, false, true).alphaF(), 1);
    EXPECT_EQ(visualEffectTint(VisualEffectMaterial::menu, false, false).alphaF(), 1);
    // The active menu tint differs in RGB between light and dark.
    EXPECT_NE(visualEffectTint(VisualEffectMaterial::menu, false, true).rgb(),
              visualEffectTint(VisualEffectMaterial::menu, true, true).rgb());
}
