// The look rules of the button styles as tables: state in, colours, scale, brightness and opacity out.

#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/PickerButton.h"
#include "Forgekit/ui/ToggleButton.h"
#include "UiTestSupport.h"

using namespace forgekit;
using uitest::near;

namespace {
// The two appearances the tables resolve colours in.
constexpr auto light = AppearanceName::aqua;
constexpr auto dark = AppearanceName::darkAqua;
} // namespace

TEST(FlatButtonLook, StatesGiveEffects) {
    const struct {
        FlatButton params;
        FlatButtonState state;
        qreal brightness, contrast, scale, opacity;
        bool multiplied;
    } cases[] = {
        {{}, {false, false, true}, 0, 1, 1, 1, false},
        {{}, {true, false, true}, 0.05, 1.01, 1.05, 1, false},
        {{}, {false, true, true}, 0, 1, 1.02, 1, true},
        {{}, {true, true, true}, 0.05, 1.01, 1.02, 1, true}, // pressed wins over hover
        {{}, {false, false, false}, 0, 1, 1, 0.6, false},
        {{.hoverScaleEffects = false}, {true, true, true}, 0.05, 1.01, 1, 1, true},
        {{.hoverColorEffects = false}, {true, false, true}, 0, 1, 1.05, 1, false},
    };
    // Any colour serves as the pressed colour; the look must hand it back as multiply when pressed
    // and white otherwise.
    const Color pressed = paletteGold();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const FlatButtonLook look = flatButtonLook(c.params, c.state, pressed);
        EXPECT_DOUBLE_EQ(look.fx.brightness, c.brightness) << i;
        EXPECT_DOUBLE_EQ(look.fx.contrast, c.contrast) << i;
        EXPECT_DOUBLE_EQ(look.fx.scale, c.scale) << i;
        EXPECT_DOUBLE_EQ(look.fx.opacity, c.opacity) << i;
        EXPECT_EQ(look.multiply, c.multiplied ? pressed : Color::white()) << i;
    }
}

// A bare button fills with primary, labels with whiteOrBlack and has no shadow. A shadow size of
// 10 gives a downward offset of 6.6.
TEST(FlatButtonLook, DefaultsColoursAndPressedColour) {
    const FlatButton bare;
    const FlatButtonLook look = flatButtonLook(bare, {}, Color::white());
    EXPECT_EQ(look.fill, Color::primary());
    EXPECT_EQ(look.label, whiteOrBlack());
    EXPECT_EQ(look.shadowBlur, 0);
    EXPECT_EQ(look.shadowOffsetY, 0);
    EXPECT_DOUBLE_EQ(flatButtonLook(FlatButton{.shadowSize = 10}, {}, Color::white()).shadowOffsetY, 6.6);

    // With a hover colour: halfway to white; without: a fifth of the way to the peach.
    const FlatButton hovered{.hoverColor = Color(QColor(0, 0, 0))};
    EXPECT_TRUE(near(hovered.pressedColor().resolve(light), QColor(128, 128, 128)));
    // For pure blue, 0.8 of the colour plus 0.2 of the peach, channel by channel.
    const FlatButton filled{.color = Color(QColor(0, 0, 255))};
    const QColor peach = palettePeach().resolve(light);
    const QColor expected =
        QColor::fromRgbF(0.2f * peach.redF(), 0.2f * peach.greenF(), 0.8f + 0.2f * peach.blueF());
    EXPECT_TRUE(near(filled.pressedColor().resolve(light), expected));

    // Bindings win over plain values.
    const FlatButton bound{.color = paletteRed(),
                           .textColor = paletteRed(),
                           .colorBinding = Binding<Color>::constant(paletteBlue()),
                           .textColorBinding = Binding<std::optional<Color>>::constant(std::nullopt)};
    EXPECT_EQ(bound.fillColor(), paletteBlue());
    EXPECT_EQ(bound.labelColor(), whiteOrBlack());
}

// Going by the effects, the first picker flag marks the chosen segment: it gets the on colour, a
// readable label and a shadow of 6. The second is hover, giving scale 1.05 and, when unchosen, the
// hover colour with a black label. The third enables; without it opacity is 0.5. An unchosen
// segment shows the base colour at 0.8 opacity in light mode and 0.5 in dark mode, and is dimmed
// to 0.7.
TEST(PickerButtonLook, FillsLabelsAndOpacity) {
    const PickerColors colors;
    const struct {
        PickerButtonState state;
        AppearanceName appearance;
        Color fill;
        Color label;
        qreal scale, opacity, shadow;
    } cases[] = {
        {{true, false, true}, light, colors.onColor, whiteOrBlack(), 1, 1, 6},
        {{false, false, true}, light, colors.color.opacity(0.8), colors.offTextColor, 1, 0.7, 0},
        {{false, false, true}, dark, colors.color.opacity(0.5), colors.offTextColor, 1, 0.7, 0},
        {{false, true, true}, light, colors.hoverColor, Color::black(), 1.05, 0.7, 0},
        {{true, false, false}, light, colors.onColor, whiteOrBlack(), 1, 0.5, 6},
        {{false, false, false}, light, colors.color.opacity(0.8), colors.offTextColor, 1, 0.5, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const PickerButtonLook look = pickerButtonLook(colors, c.state, c.appearance);
        EXPECT_EQ(look.fill, c.fill) << i;
        EXPECT_EQ(look.label, c.label) << i;
        EXPECT_DOUBLE_EQ(look.fx.scale, c.scale) << i;
        EXPECT_DOUBLE_EQ(look.fx.opacity, c.opacity) << i;
        EXPECT_DOUBLE_EQ(look.shadowBlur, c.shadow) << i;
    }
    // An unselected segment with its own off colour uses it.
    const PickerColors withOff{.offColor = paletteSand()};
    EXPECT_EQ(pickerButtonLook(withOff, {false, false, true}, light).fill, paletteSand());
}

// The text over the hover colour goes by its brightness, not its alpha. White at 0.01 opacity
// still takes black text, and so does mid grey 0.5. Pure red, at 0.299, takes white.
TEST(PickerButtonLook, HoverTextColourByBrightness) {
    EXPECT_EQ(PickerColors{.hoverColor = Color::black()}.hoverTextColor(), Color::white());
    EXPECT_EQ(PickerColors{.hoverColor = Color::white().opacity(0.01)}.hoverTextColor(), Color::black());
    EXPECT_EQ(PickerColors{.hoverColor = Color(QColor::fromRgbF(0.5f, 0.5f, 0.5f))}.hoverTextColor(),
              Color::black());
    EXPECT_EQ(PickerColors{.hoverColor = Color(QColor::fromRgbF(1, 0, 0))}.hoverTextColor(),
              Color::white()); // 0.299
}

// A height of 30 gives a radius of 12. With no height the radius is 8, and an explicit radius
// always wins.
TEST(ToggleButtonLook, RadiusRule) {
    EXPECT_DOUBLE_EQ(ToggleButton{.height = 30.0}.resolvedRadius(), 12);
    EXPECT_DOUBLE_EQ(ToggleButton{}.resolvedRadius(), 8);
    EXPECT_DOUBLE_EQ((ToggleButton{.radius = 3.0, .height = 30.0}.resolvedRadius()), 3);
}

// Going by the effects, the flags are on, hover, pressed and enabled. On gives fill alpha 0.75, a
// shadow of 6 and bold text; off gives 0.15 and opacity 0.7. Hover adds 0.05 to the alpha, scale
// 1.05, brightness 0.05 and contrast 1.02. Pressed keeps those colours but scales to 1.02.
// Disabled sets opacity 0.5 and keeps the on look.
TEST(ToggleButtonLook, StatesGiveLooks) {
    const ToggleButton params;
    const struct {
        ToggleButtonState state;
        qreal fillOpacity, scale, opacity, shadow, brightness, contrast;
        bool bold;
    } cases[] = {
        {{true, false, false, true}, 0.75, 1, 1, 6, 0, 1, true},
        {{false, false, false, true}, 0.15, 1, 0.7, 0, 0, 1, false},
        {{true, true, false, true}, 0.8, 1.05, 1, 6, 0.05, 1.02, true},
        {{false, true, false, true}, 0.2, 1.05, 0.7, 0, 0.05, 1.02, false},
        {{false, true, true, true}, 0.2, 1.02, 0.7, 0, 0.05, 1.02, false}, // pressed beats hover
        {{true, false, false, false}, 0.75, 1, 0.5, 6, 0, 1, true},        // disabled keeps the on look
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const ToggleButtonLook look = toggleButtonLook(params, c.state);
        // The alpha is compared within 0.002 because it is read back from a resolved QColor.
        EXPECT_NEAR(look.fill.resolve(light).alphaF(), c.fillOpacity, 0.002) << i;
        EXPECT_DOUBLE_EQ(look.fx.scale, c.scale) << i;
        EXPECT_DOUBLE_EQ(look.fx.opacity, c.opacity) << i;
        EXPECT_DOUBLE_EQ(look.shadowBlur, c.shadow) << i;
        EXPECT_DOUBLE_EQ(look.fx.brightness, c.brightness) << i;
        EXPECT_DOUBLE_EQ(look.fx.contrast, c.contrast) << i;
        EXPECT_EQ(look.bold, c.bold) << i;
    }
    // On gives a whiteOrBlack label and off gives primary. noFG removes the label entirely.
    EXPECT_EQ(toggleButtonLook(params, {.on = true}).label, whiteOrBlack());
    EXPECT_EQ(toggleButtonLook(params, {.on = false}).label, Color::primary());
    EXPECT_FALSE(toggleButtonLook(ToggleButton{.noFG = true}, {.on = true}).label.has_value());
}
