// Styled text: joining runs that keep their own font and colour, the font helpers, and the label that
// draws them as one paragraph.

#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/StyledText.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace forgekit;

namespace {

// The fixture turns animations instant and forces the non-dark appearance for each test, then
// clears both in TearDown, so the rendering in the label test does not depend on the host's
// settings.
class StyledTextTest : public uitest::KitTest {};

// Turns a braced list into a vector so each row of a table can state its expected runs inline;
// each TextRun is written as text, then optional font, then optional colour, and any left out stay
// unset.
std::vector<TextRun> runs(std::initializer_list<TextRun> list) {
    return list;
}

} // namespace

TEST(StyledText, JoiningKeepsEachRunsStyle) {
    const QFont big = fonts::bold(20);
    const QFont small = fonts::regular(10);
    const StyledText a = StyledText("a").font(big);
    const StyledText b = StyledText("b").foregroundColor(Color::white());
    StyledText appended = a;
    appended += b;
    StyledText appendedByMinus = a;
    appendedByMinus -= b;
    // Each row pairs a built text with the runs it must hold; the rows check that empty texts add
    // nothing, that neighbours with equal styles merge, and that a style set on the whole fills
    // only the runs that lack one.
    const struct {
        StyledText text;
        std::vector<TextRun> runs;
    } cases[] = {
        {StyledText() + a, runs({{QStringLiteral("a"), big}})},                  // the zero changes nothing
        {a + StyledText() + StyledText(""), runs({{QStringLiteral("a"), big}})}, // nor does an empty text
        {StyledText("x") + "y", runs({{QStringLiteral("xy")}})},                 // equal styles make one run
        {a + b,
         runs({{QStringLiteral("a"), big}, {QStringLiteral("b"), std::nullopt, Color::white()}})}, // in order
        {a - b, runs({{QStringLiteral("a"), big},
                      {QStringLiteral("b"), std::nullopt, Color::white()}})}, // minus joins too
        {appended, runs({{QStringLiteral("a"), big},
                         {QStringLiteral("b"), std::nullopt, Color::white()}})}, // so does +=
        {appendedByMinus,
         runs({{QStringLiteral("a"), big}, {QStringLiteral("b"), std::nullopt, Color::white()}})}, // and -=
        // A style given to the whole reaches only the runs without their own.
        {(a + b).font(small),
         runs({{QStringLiteral("a"), big}, {QStringLiteral("b"), small, Color::white()}})},
        {(a + b).foregroundColor(paletteRed()), runs({{QStringLiteral("a"), big, paletteRed()},
                                                      {QStringLiteral("b"), std::nullopt, Color::white()}})},
        {(StyledText("p") + StyledText("q").font(small)).font(small), runs({{QStringLiteral("pq"), small}})},
    };
    // Streaming the index names the failing row, since the rows carry no names of their own.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].text.runs(), cases[i].runs) << i;
    // plainText joins the run texts in order and ignores their styles.
    EXPECT_EQ((a + b + "c").plainText(), QStringLiteral("abc"));
    EXPECT_TRUE(StyledText().isEmpty());
}

TEST(StyledText, FontHelpersGiveTheSystemFontOfTheirWeightAndDesign) {
    // Each font helper on a StyledText must set the same QFont that the free fonts:: function of
    // that name, size and weight returns.
    const StyledText text("x");
    const struct {
        StyledText styled;
        QFont font;
    } cases[] = {
        {text.mono(12, FontWeight::bold), fonts::mono(12, FontWeight::bold)},
        {text.rounded(12, FontWeight::medium), fonts::rounded(12, FontWeight::medium)},
        {text.serif(14, FontWeight::light), fonts::serif(14, FontWeight::light)},
        {text.ultraLight(9), fonts::ultraLight(9)},
        {text.thin(9), fonts::thin(9)},
        {text.light(9), fonts::light(9)},
        {text.regular(9), fonts::regular(9)},
        {text.medium(9), fonts::medium(9)},
        {text.semibold(9), fonts::semibold(9)},
        {text.bold(9), fonts::bold(9)},
        {text.heavy(9), fonts::heavy(9)},
        {text.black(9), fonts::black(9)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // ASSERT stops this row before front() is read from an empty vector.
        ASSERT_EQ(cases[i].styled.runs().size(), 1u) << i;
        EXPECT_EQ(cases[i].styled.runs().front().font, cases[i].font) << i;
    }
    // The run's font is optional, so it is dereferenced here; heavy is expected to map to
    // QFont::ExtraBold.
    EXPECT_EQ(text.heavy(9).runs().front().font->weight(), QFont::ExtraBold);
    // The size argument is a pixel size, not a point size.
    EXPECT_EQ(text.mono(12, FontWeight::regular).runs().front().font->pixelSize(), 12);
}

TEST_F(StyledTextTest, TheLabelDrawsEachRunInItsOwnFontAndColour) {
    QWidget host;
    QPalette palette = host.palette();
    // Black window text gives the unstyled run a colour the pixel scan can tell apart from the red
    // run.
    palette.setColor(QPalette::WindowText, Qt::black);
    host.setPalette(palette);
    // Plain small black text, then large red text: one paragraph, one baseline.
    auto* label = new StyledTextLabel(
        StyledText("MMMM ") + StyledText("MMMM").foregroundColor(Color(QColor(255, 0, 0))).bold(48), &host);
    // The label's own 16-pixel font is what the first run, which has no font of its own, is drawn
    // in.
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    // Sizing to the hint keeps the whole paragraph on one line and makes the host exactly as large
    // as the label.
    label->resize(label->sizeHint());
    host.resize(label->size());
    host.show();
    // The accessible name is the plain text of both runs joined.
    EXPECT_EQ(label->accessibleName(), QStringLiteral("MMMM MMMM"));

    const QImage image = uitest::renderOver(&host, Qt::white);
    // Tops start at the image height and bottoms at -1, so a colour that is never found leaves its
    // bottom at -1, which the ASSERTs below catch.
    int blackTop = image.height(), blackBottom = -1, redTop = image.height(), redBottom = -1;
    int blackRight = -1, redLeft = image.width();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Anti-aliased edges over white, such as a pink (255, 128, 128), match neither test
            // and are left out of both extents.
            if (pixel.red() > 200 && pixel.green() < 60) {
                redTop = std::min(redTop, y);
                redBottom = std::max(redBottom, y);
                redLeft = std::min(redLeft, x);
            } else if (pixel.red() < 100 && pixel.green() < 100 && pixel.blue() < 100) {
                blackTop = std::min(blackTop, y);
                blackBottom = std::max(blackBottom, y);
                blackRight = std::max(blackRight, x);
            }
        }
    }
    ASSERT_GE(blackBottom, 0);
    ASSERT_GE(redBottom, 0);
    EXPECT_LT(blackRight, redLeft);                                        // black first, then red
    // The red run is bold 48 pixels against 16, so its glyph height should be about three times
    // the black one; twice leaves a margin.
    EXPECT_GT(redBottom - redTop, 2 * (blackBottom - blackTop));           // the red run is the larger
    // 'M' has no descender, so the bottom of each run's ink lies on its baseline; two pixels allow
    // for rounding.
    EXPECT_NEAR(redBottom, blackBottom, 2);                                // on one baseline
    // The one-pixel allowance covers rounding between the font's line height and the widget's
    // integer size.
    EXPECT_GE(image.height(), QFontMetrics(fonts::bold(48)).height() - 1); // the line holds the large run

    // It wraps when it gets less than its width.
    EXPECT_GT(label->heightForWidth(label->sizeHint().width() / 2), label->sizeHint().height());
}
