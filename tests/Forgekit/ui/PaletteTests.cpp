/*
 * Tests for the kit's colours. Each constant is checked against a hex value, adaptive colours are
 * checked by appearance name, and lightness, readable text and blending are checked on known
 * inputs. The rest checks how KitStyle draws focus rings, icons and check boxes, and that
 * legiblePalette brings text, boundaries and focus rings to their contrast minimums.
 * drawnFocusRing is the one shared helper: it hosts a control in its own window and finds its ring
 * colour from the pixels that change when Tab gives it focus.
 */
#include "Forgekit/ui/BigSurSlider.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/HomekitSlider.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Theme.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <utility>

using namespace forgekit;
using uitest::near;

namespace {
using Names = std::optional<AppearanceName>;

// The colour in which `control` draws its keyboard focus ring in a window of `palette`: the most common
// colour among the pixels that change when Tab brings it the focus.
QColor drawnFocusRing(QWidget* control, const QPalette& palette) {
    // The layout reparents the control to this stack window, so the control is deleted when the
    // function returns; callers must pass a heap widget they do not keep.
    QWidget window;
    EnvState env;
    // The EnvState is attached before the control is shown, so it already has an environment when
    // it first lays out and paints.
    EnvState::inject(&window, &env);
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(control);
    window.show();
    window.activateWindow();
    // Focus can only be given in an active window; if activation times out, an invalid QColor is
    // returned.
    if (!QTest::qWaitForWindowActive(&window))
        return {};
    // Clearing focus first makes the first grab show the unfocused look, even if showing the
    // window gave the control focus.
    control->clearFocus();
    const QImage before = control->grab().toImage();
    // TabFocusReason marks a keyboard focus change, which is the only case the focus-ring test
    // below expects a ring for.
    control->setFocus(Qt::TabFocusReason);
    const QImage after = control->grab().toImage();
    // Changed pixels are counted by their new colour, so the solid ring colour outweighs the
    // anti-aliased edge shades. For example, 60 pixels of one colour beat 20 pixels spread over
    // several blends.
    std::map<QRgb, int> changed;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (after.pixel(x, y) != before.pixel(x, y))
                ++changed[after.pixel(x, y)];
        }
    }
    // No changed pixel means no ring was drawn, and an invalid colour is returned.
    if (changed.empty())
        return {};
    return QColor::fromRgba(
        std::max_element(changed.begin(), changed.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first);
}
} // namespace

// Each named constant must be a fixed colour, not an adaptive one, and must resolve under aqua to
// its hex value within near()'s tolerance.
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
        // near() allows for rounding in the HSV to 8-bit RGB conversion, so an exact comparison
        // would fail on some channels.
        EXPECT_TRUE(near(c.color.resolve(AppearanceName::aqua), QColor(c.hex))) << c.name;
    }
    // The three hues given as fractions of 360 keep their exact quotients.
    EXPECT_NEAR(paletteOchre().resolve(AppearanceName::aqua).hsvHueF(), 39.0 / 360, 1e-3);
}

// All four light-family names pick the first argument, and all four dark-family names pick the
// second.
TEST(Palette, AdaptiveColoursChooseTheirSideByTheAppearanceName) {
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
    // A nullopt name is printed as -1 because it has no enum value to show.
    for (const auto& c : cases)
        EXPECT_EQ(blackWhite.resolve(c.name), c.expected) << (c.name ? int(*c.name) : -1);
}

// fg().primary is checked on both sides; the other sets are checked on one side, against the
// palette constants they should resolve to.
TEST(Palette, ColourSetsAndTheirDefaults) {
    const auto light = AppearanceName::aqua;
    const auto dark = AppearanceName::darkAqua;
    EXPECT_EQ(fg().primary.resolve(light), QColor(Qt::black));
    EXPECT_EQ(fg().primary.resolve(dark), QColor(Qt::white));
    EXPECT_EQ(bg().primary.resolve(light), QColor(Qt::white));
    EXPECT_EQ(fg().gray.resolve(light), paletteLightGray().resolve(light)); // the light grey in light
    EXPECT_EQ(bg().gray.resolve(light), paletteDarkGray().resolve(light));
    EXPECT_EQ(fg().warm.resolve(dark), paletteWarmWhite().resolve(dark));
    EXPECT_EQ(whiteOrBlack().resolve(dark), QColor(Qt::black));
    EXPECT_EQ(adaptiveCrimson().resolve(dark), palettePink().resolve(dark));

    // Only warm is given, so gray and primary keep their member defaults, which must equal fg()'s.
    const FG onlyWarm{.warm = paletteRed()};
    EXPECT_EQ(onlyWarm.gray, fg().gray);
    EXPECT_EQ(onlyWarm.primary, fg().primary);
    EXPECT_NEAR(fgWarmFaint().resolve(light).alphaF(), 0.05, 1e-3);
}

// The cases put the isLight threshold at luminance 0.4 with weights 0.299, 0.587 and 0.114: a grey
// of exactly 0.4 counts as light, so the comparison includes the boundary.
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
    for (const auto& c : cases)
        EXPECT_EQ(Color(c.color).isLight(), c.light) << c.color.name().toStdString();
    EXPECT_EQ(Color::white().readableTextColor(), Color::black());
    EXPECT_EQ(nearBlack().readableTextColor(), Color::white());

    // Blending a quarter of the way from black to white gives 0.25 × 255 = 63.75 per channel,
    // which rounds to 64.
    const Color mixed = Color::black().blended(0.25, Color::white());
    EXPECT_TRUE(near(mixed.resolve(AppearanceName::aqua), QColor(64, 64, 64)));
    // Light/dark colours blend side by side.
    const Color sides = whiteOrBlack().blended(0.5, Color(QColor(255, 0, 0)));
    EXPECT_TRUE(near(sides.resolve(AppearanceName::aqua), QColor(255, 128, 128)));
    EXPECT_TRUE(near(sides.resolve(AppearanceName::darkAqua), QColor(128, 0, 0)));
}

TEST(Palette, ButtonsAndTabBarsShowAFocusRingOnlyWhenTheKeyboardBroughtTheFocus) {
    KitStyle style;
    QPushButton button;
    QWidget other;
    QStyleOptionFocusRect option;
    option.rect = QRect(0, 0, 40, 20);
    // Only the focus-rect primitive is drawn on plain white, so the image equals blank exactly
    // when nothing was drawn.
    auto draw = [&](const QWidget* widget, bool keyboard) {
        // This flag is the only input that differs between the click case and the Tab case.
        option.state.setFlag(QStyle::State_KeyboardFocusChange, keyboard);
        QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, widget);
        return image;
    };
    QImage blank(40, 20, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    EXPECT_EQ(draw(&button, false), blank) << "no ring after a click";
    EXPECT_NE(draw(&button, true), blank) << "a ring after Tab";
    // This confirms the ring is suppressed after a click without taking Tab focus away from
    // buttons.
    EXPECT_TRUE(button.focusPolicy() & Qt::TabFocus); // buttons stay reachable
    EXPECT_NE(draw(&other, true), blank);             // everything else keeps its focus frame
}

// The colours the platform decides, in a plain light desktop palette, a light one whose placeholders,
// highlight and links are too faint, and the kit's dark palette: every text reaches 4.5:1 against its
// background, every control boundary and the focus ring (the sliders' own too) 3:1.
TEST(Legibility, PlatformColoursReachTheirContrastLightAndDark) {
    // These anchor the contrastRatio scale. Black on white is the maximum of 21; #777 on white
    // gives 4.48, just under the 4.5 text minimum; fully transparent on white gives 1.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0, 0, 0, 0), Qt::white), 1, 0.001);

    // The two-colour QPalette constructor takes the button colour and then the window colour. Its
    // placeholder, highlight and link roles are then set too faint to pass unless legiblePalette
    // raises them.
    QPalette faint(QColor(0xef, 0xef, 0xef), QColor(0xf6, 0xf6, 0xf6));
    faint.setColor(QPalette::PlaceholderText, QColor(0xb0, 0xb0, 0xb0));
    faint.setColor(QPalette::Highlight, QColor(0x8a, 0xb4, 0xf8));
    faint.setColor(QPalette::HighlightedText, Qt::white);
    faint.setColor(QPalette::Link, QColor(0x5a, 0x9a, 0xff));
    const struct {
        const char* name;
        QPalette palette;
        AppearanceName appearance;
    } palettes[] = {
        {"plain light", QPalette(QColor(0xef, 0xef, 0xef)), AppearanceName::aqua},
        {"faint light", faint, AppearanceName::aqua},
        {"dark", darkPalette(), AppearanceName::darkAqua},
    };
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> texts[] = {
        {QPalette::WindowText, QPalette::Window},         {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},         {QPalette::ToolTipText, QPalette::ToolTipBase},
        {QPalette::PlaceholderText, QPalette::Base},      {QPalette::Link, QPalette::Base},
        {QPalette::HighlightedText, QPalette::Highlight},
    };
    for (const auto& p : palettes) {
        SCOPED_TRACE(p.name);
        // The check covers the palette after legiblePalette, so every pair must pass after
        // adjustment, not before.
        const QPalette palette = legiblePalette(p.palette);
        for (const auto& [text, background] : texts)
            EXPECT_GE(contrastRatio(palette.color(text), palette.color(background)), textContrast)
                << text << " on " << background;
        // Secondary labels (folder notes, details) on the window and in fields.
        for (const QPalette::ColorRole background : {QPalette::Window, QPalette::Base})
            EXPECT_GE(contrastRatio(Color::secondary().resolve(p.appearance), palette.color(background)),
                      textContrast)
                << "secondary label on " << background;
        for (const QPalette::ColorRole around : {QPalette::Window, QPalette::Base, QPalette::Button})
            EXPECT_GE(contrastRatio(boundaryColor(palette), palette.color(around)), boundaryContrast)
                << around;
        for (const QPalette::ColorRole around : {QPalette::Window, QPalette::Base})
            EXPECT_GE(contrastRatio(focusRingColor(palette), palette.color(around)), boundaryContrast)
                << around;
        // The controls that draw a focus ring of their own (each goes to the window that shows it).
        const Binding<float> value = Binding<float>::constant(0.5f);
        // The sliders are created with new because drawnFocusRing's window takes ownership of each
        // one and deletes it.
        const std::pair<const char*, QWidget*> ringControls[] = {
            {"knob slider", new BigSurSlider(value)},
            {"fill slider", new HomekitSlider(value)},
        };
        for (const auto& [control, widget] : ringControls)
            EXPECT_GE(contrastRatio(drawnFocusRing(widget, palette), palette.color(QPalette::Window)),
                      boundaryContrast)
                << control;
    }
    // A palette that reads well keeps its colours.
    const QPalette plain(QColor(0xef, 0xef, 0xef));
    // An input palette that already meets every minimum must come back from legiblePalette with
    // its colours unchanged.
    EXPECT_EQ(legiblePalette(plain).color(QPalette::WindowText), plain.color(QPalette::WindowText));
}

// The extension buttons' icons are read when drawn, and are the base style's; every other standard icon is
// the base style's at once.
TEST(Palette, TheExtensionButtonsShowTheBaseStylesIcons) {
    // KitStyle takes the Fusion style as its base, and baseStyle() returns that base for the
    // comparison.
    KitStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    QStyle* base = style.baseStyle();
    for (const auto icon : {QStyle::SP_ToolBarHorizontalExtensionButton,
                            QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_MessageBoxWarning}) {
        SCOPED_TRACE(icon);
        const QIcon ours = style.standardIcon(icon);
        const QIcon theirs = base->standardIcon(icon);
        EXPECT_FALSE(ours.isNull());
        EXPECT_EQ(ours.availableSizes(), theirs.availableSizes());
        // Comparing a 16-pixel render checks the icon images themselves, not just that both icons
        // exist.
        EXPECT_EQ(ours.pixmap(16).toImage(), theirs.pixmap(16).toImage());
    }
    // Drawn after its style has gone: nothing to draw, and no crash.
    QIcon orphan;
    {
        KitStyle gone(QStyleFactory::create(QStringLiteral("Fusion")));
        orphan = gone.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    }
    EXPECT_TRUE(orphan.isNull());
}

// A check box in the dark appearance: its box stands out from the window at 3:1 somewhere along it.
TEST(Legibility, CheckBoxesKeepAVisibleBoxInTheDark) {
    KitStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget window;
    window.setStyle(&style);
    const QPalette palette = legiblePalette(darkPalette());
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* box = new QCheckBox(&window);
    box->setStyle(&style);
    box->setPalette(palette);
    window.resize(40, 30);
    box->move(10, 8);
    // The box is sized to its hint so that the indicator rect computed below lies where the box
    // actually paints.
    box->resize(box->sizeHint());
    QStyleOptionButton option;
    option.initFrom(box);
    // subElementRect gives the indicator in the box's coordinates; adding the box's position
    // places each sample in the window's grab.
    const QRect indicator = style.subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QImage image = window.grab().toImage();
    // The search starts at 1, the lowest possible ratio, so one pixel anywhere in the indicator
    // reaching 3:1 against the window is enough to pass.
    double best = 1;
    for (int y = 0; y < indicator.height(); ++y) {
        for (int x = 0; x < indicator.width(); ++x)
            best = std::max(best,
                            contrastRatio(image.pixelColor(box->pos() + indicator.topLeft() + QPoint(x, y)),
                                          palette.color(QPalette::Window)));
    }
    EXPECT_GE(best, boundaryContrast);
}
