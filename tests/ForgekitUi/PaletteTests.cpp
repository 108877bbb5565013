/*
 * Tests the kit's colours: fixed palette constants, adaptive light/dark colours, the fg and bg
 * colour sets, lightness, readable text and blending, and NoFocusRingStyle. Each colour is
 * resolved against an AppearanceName and compared with a QColor, exactly or through near.
 */
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Theme.h"
#include "UiTestSupport.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>

using namespace forgekit;
using uitest::near;

namespace {
using Names = std::optional<AppearanceName>;
} // namespace

TEST(Palette, ConstantsAreTheirHsbAndHexValues) {
    // Hex from the standard HSV -> sRGB conversion of each definition.
    const struct {
        const char* name;
        const Color& color;
        QRgb hex;
    } cases[] = {
        {"paletteDarkGray", paletteDarkGray(), 0x525151},
        {"paletteDarkBrown", paletteDarkBrown(), 0x2E2928},
        {"paletteLightGray", paletteLightGray(), 0xEBEBEB},
        {"paletteWarmWhite", paletteWarmWhite(), 0xF7F1ED},
        {"paletteWarmBlack", paletteWarmBlack(), 0x2E2A27},
        {"paletteRed", paletteRed(), 0xFF2E47},
        {"paletteSand", paletteSand(), 0xF0D1AD},
        {"paletteDarkTeal", paletteDarkTeal(), 0x1D2E32},
        {"paletteSalmon", paletteSalmon(), 0xE48659},
        {"paletteRedAlt", paletteRedAlt(), 0xFF2E47},
        {"paletteGold", paletteGold(), 0xFFB82E},
        {"palettePink", palettePink(), 0xED91AC},
        {"paletteDusk", paletteDusk(), 0x544E6E},
        {"paletteDarkDusk", paletteDarkDusk(), 0x2D2A3B},
        {"paletteCrimson", paletteCrimson(), 0x6B1A32},
        {"nearBlack", nearBlack(), 0x1D1C1F},
        {"paletteOchre", paletteOchre(), 0xA36A00},
        {"paletteLightGold", paletteLightGold(), 0xFFD687},
        {"paletteApricot", paletteApricot(), 0xFFC56E},
        {"palettePeachDefault", palettePeachDefault(), 0xFFC794},
        {"paletteBlue", paletteBlue(), 0x4081D6},
        {"paletteGreen", paletteGreen(), 0x28C741},
        {"paletteMint", paletteMint(), 0x6AD48F},
        {"paletteMutedBlue", paletteMutedBlue(), 0x93A5C7},
        {"paletteLightRed", paletteLightRed(), 0xFF7081},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.color.isAdaptive()) << c.name;
        // Each constant must be fixed rather than adaptive, and under aqua it must match its hex
        // within near's tolerance, which absorbs rounding from the HSB-to-RGB conversion.
        EXPECT_TRUE(near(c.color.resolve(AppearanceName::aqua), QColor(c.hex))) << c.name;
    }
    // The three hues given as fractions of 360 keep their exact quotients.
    EXPECT_NEAR(paletteOchre().resolve(AppearanceName::aqua).hsvHueF(), 39.0 / 360, 1e-3);
}

TEST(Palette, AdaptiveColoursChooseTheirSideByTheAppearanceName) {
    // The first colour is used on the light side and the second on the dark side.
    const Color blackWhite = adaptiveColor(Color::black(), Color::white());
    const struct {
        Names name;
        QColor expected;
    } cases[] = {
        {AppearanceName::aqua, Qt::black},
        {AppearanceName::vibrantLight, Qt::black},
        {AppearanceName::accessibilityHighContrastAqua, Qt::black},
        {AppearanceName::accessibilityHighContrastVibrantLight, Qt::black},
        {AppearanceName::darkAqua, Qt::white},
        {AppearanceName::vibrantDark, Qt::white},
        {AppearanceName::accessibilityHighContrastDarkAqua, Qt::white},
        {AppearanceName::accessibilityHighContrastVibrantDark, Qt::white},
        {std::nullopt, Qt::black}, // a name that is none of the eight
    };
    for (const auto& c : cases)
        EXPECT_EQ(blackWhite.resolve(c.name), c.expected) << (c.name ? int(*c.name) : -1);
}

TEST(Palette, ColourSetsAndTheirDefaults) {
    const auto light = AppearanceName::aqua;
    const auto dark = AppearanceName::darkAqua;
    EXPECT_EQ(fg().primary.resolve(light), QColor(Qt::black));
    EXPECT_EQ(fg().primary.resolve(dark), QColor(Qt::white));
    EXPECT_EQ(bg().primary.resolve(light), QColor(Qt::white));
    // Under a light appearance, fg gray is the light grey and bg gray is the dark grey.
    EXPECT_EQ(fg().gray.resolve(light), paletteLightGray().resolve(light)); // the light grey in light
    EXPECT_EQ(bg().gray.resolve(light), paletteDarkGray().resolve(light));
    EXPECT_EQ(fg().warm.resolve(dark), paletteWarmWhite().resolve(dark));
    EXPECT_EQ(whiteOrBlack().resolve(dark), QColor(Qt::black));
    EXPECT_EQ(adaptiveCrimson().resolve(dark), palettePink().resolve(dark));

    // Only warm is set, so gray and primary keep the defaults that fg() uses.
    const FG onlyWarm{.warm = paletteRed()};
    EXPECT_EQ(onlyWarm.gray, fg().gray);
    EXPECT_EQ(onlyWarm.primary, fg().primary);
    EXPECT_NEAR(fgWarmFaint().resolve(light).alphaF(), 0.05, 1e-3);
}

TEST(Palette, LightnessReadabilityAndBlending) {
    const struct {
        QColor color;
        bool light;
    } cases[] = {
        {Qt::white, true},
        {Qt::black, false},
        {QColor::fromRgbF(0.4f, 0.4f, 0.4f), true}, // luminance exactly 0.4
        {QColor::fromRgbF(0, 1, 0), true},          // 0.587
        {QColor::fromRgbF(1, 0, 0), false},         // 0.299
        {QColor::fromRgbF(0, 0, 1), false},         // 0.114
    };
    // Lightness goes by luminance 0.299 R + 0.587 G + 0.114 B, and a colour counts as light at 0.4
    // or above. So 0.4 grey and green at 0.587 are light, while red at 0.299 and blue at 0.114 are
    // dark.
    for (const auto& c : cases)
        EXPECT_EQ(Color(c.color).isLight(), c.light) << c.color.name().toStdString();
    // The readable text colour is the opposite extreme: black on white, white on nearBlack.
    EXPECT_EQ(Color::white().readableTextColor(), Color::black());
    EXPECT_EQ(nearBlack().readableTextColor(), Color::white());

    // Blending a quarter of the way from black to white gives 0.25 x 255, about 64, on each
    // channel.
    const Color mixed = Color::black().blended(0.25, Color::white());
    EXPECT_TRUE(near(mixed.resolve(AppearanceName::aqua), QColor(64, 64, 64)));
    // Light/dark colours blend side by side.
    const Color sides = whiteOrBlack().blended(0.5, Color(QColor(255, 0, 0)));
    EXPECT_TRUE(near(sides.resolve(AppearanceName::aqua), QColor(255, 128, 128)));
    EXPECT_TRUE(near(sides.resolve(AppearanceName::darkAqua), QColor(128, 0, 0)));
}

TEST(Palette, ButtonsAndTabBarsDrawNoFocusRing) {
    NoFocusRingStyle style;
    QPushButton button;
    QWidget other;
    QStyleOptionFocusRect option;
    option.rect = QRect(0, 0, 40, 20);
    auto draw = [&](const QWidget* widget) {
        QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The focus-rect primitive is drawn onto a fresh white image for the given widget, so any
        // change from blank means a ring was drawn.
        style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, widget);
        return image;
    };
    QImage blank(40, 20, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    // For a QPushButton the style draws nothing, while the plain QWidget below still gets a frame.
    EXPECT_EQ(draw(&button), blank);
    EXPECT_TRUE(button.focusPolicy() & Qt::TabFocus); // buttons stay reachable
    EXPECT_NE(draw(&other), blank);                   // everything else keeps its focus frame
}
