// The UI kit's pages: palette, symbols, button and toggle styles, rounded backgrounds, notification cards.

#include "Gallery.h"

#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/NotificationView.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/PickerButton.h"
#include "Forgekit/ui/RoundBG.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/ToggleButton.h"
#include "Forgekit/ui/ToggleStyles.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <memory>

using namespace forgekit;

namespace {

// A colour chip with its name, drawn in the appearance it is shown in.
class Swatch : public QWidget {
public:
    // The 150 × 58 size is the 36-pixel chip, a 2-pixel gap and a 20-pixel name row.
    Swatch(QString name, Color color)
        : m_name(std::move(name))
        , m_color(std::move(color)) {
        setFixedSize(150, 58);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The chip spans the full width and the top 36 pixels.
        const QRectF chip(0, 0, width(), 36);
        // The colour is resolved against this widget, so the chip uses the appearance the swatch
        // is shown in.
        roundedRectangleFill(painter, chip, 8, m_color.resolve(this));
        // The rectangle is inset by half a pixel so the 1-pixel line falls on pixel centres, and
        // the 15% primary outline keeps pale chips visible against the page.
        roundedRectangleStroke(painter, chip.adjusted(0.5, 0.5, -0.5, -0.5), 8,
                               Color::primary().opacity(0.15).resolve(this), 1);
        painter.setPen(palette().color(QPalette::WindowText));
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        // The name row starts at y 38 and is 20 high, which ends exactly at the widget's 58-pixel
        // height.
        painter.drawText(QRectF(0, 38, width(), 20), Qt::AlignLeft | Qt::AlignVCenter, m_name);
    }

private:
    QString m_name;
    Color m_color;
};

// Cell i goes to row i / columns and column i % columns. For example, with 6 columns cell 7 lands
// in row 1, column 1, and the palette's 36 colours fill 6 full rows. columns must not be zero.
QWidget* grid(const std::vector<QWidget*>& cells, int columns) {
    auto* container = new QWidget;
    auto* layout = new QGridLayout(container);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(10);
    for (int i = 0; i < static_cast<int>(cells.size()); ++i)
        layout->addWidget(cells[i], i / columns, i % columns);
    return container;
}

// The object name carries the state suffix that prepareStates reads, so the style itself stays the
// same across a row.
StyledButton* flat(const QString& text, const FlatButton& params, const QString& name) {
    auto* button = new StyledButton(text, FlatButtonStyle(params));
    button->setObjectName(name);
    return button;
}

QWidget* palettePage() {
    // The order of this list is the reading order of the grid, left to right and then down.
    const std::vector<std::pair<QString, Color>> colors = {
        {QStringLiteral("paletteDarkGray"), paletteDarkGray()},
        {QStringLiteral("paletteDarkBrown"), paletteDarkBrown()},
        {QStringLiteral("paletteLightGray"), paletteLightGray()},
        {QStringLiteral("paletteWarmWhite"), paletteWarmWhite()},
        {QStringLiteral("paletteWarmBlack"), paletteWarmBlack()},
        {QStringLiteral("paletteRed"), paletteRed()},
        {QStringLiteral("paletteSand"), paletteSand()},
        {QStringLiteral("paletteDarkTeal"), paletteDarkTeal()},
        {QStringLiteral("paletteSalmon"), paletteSalmon()},
        {QStringLiteral("paletteRedAlt"), paletteRedAlt()},
        {QStringLiteral("paletteGold"), paletteGold()},
        {QStringLiteral("palettePink"), palettePink()},
        {QStringLiteral("paletteDusk"), paletteDusk()},
        {QStringLiteral("paletteDarkDusk"), paletteDarkDusk()},
        {QStringLiteral("paletteCrimson"), paletteCrimson()},
        {QStringLiteral("nearBlack"), nearBlack()},
        {QStringLiteral("paletteOchre"), paletteOchre()},
        {QStringLiteral("paletteLightGold"), paletteLightGold()},
        {QStringLiteral("paletteApricot"), paletteApricot()},
        {QStringLiteral("palettePeach"), palettePeach()},
        {QStringLiteral("paletteBlue"), paletteBlue()},
        {QStringLiteral("paletteGreen"), paletteGreen()},
        {QStringLiteral("paletteMint"), paletteMint()},
        {QStringLiteral("paletteMutedBlue"), paletteMutedBlue()},
        {QStringLiteral("paletteLightRed"), paletteLightRed()},
        {QStringLiteral("whiteOrBlack"), whiteOrBlack()},
        {QStringLiteral("blackOrWhite"), blackOrWhite()},
        {QStringLiteral("adaptiveGray"), adaptiveGray()},
        {QStringLiteral("adaptiveGrayInverse"), adaptiveGrayInverse()},
        {QStringLiteral("adaptiveCrimson"), adaptiveCrimson()},
        {QStringLiteral("fg.gray"), fg().gray},
        {QStringLiteral("fg.primary"), fg().primary},
        {QStringLiteral("fg.warm"), fg().warm},
        {QStringLiteral("bg.gray"), bg().gray},
        {QStringLiteral("bg.primary"), bg().primary},
        {QStringLiteral("bg.warm"), bg().warm},
    };
    std::vector<QWidget*> cells;
    for (const auto& [name, color] : colors)
        cells.push_back(new Swatch(name, color));
    return gallery::page(QStringLiteral("Palette"), {grid(cells, 6)});
}

// One symbol with its name under it.
class SymbolCell : public QWidget {
public:
    // The 190 × 54 size holds a 24-pixel symbol at the top and a 20-pixel name row from y 30.
    explicit SymbolCell(QString name)
        : m_name(std::move(name)) {
        setFixedSize(190, 54);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor ink = palette().color(QPalette::WindowText);
        // Each symbol is painted twice: 24 pixels in the text colour, and 14 pixels in paletteBlue
        // resolved for this widget, so both size and tint can be compared.
        Symbols::paint(painter, m_name, QRectF(4, 2, 24, 24), ink);
        Symbols::paint(painter, m_name, QRectF(36, 8, 14, 14), paletteBlue().resolve(this));
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(0, 30, width(), 20), Qt::AlignLeft | Qt::AlignVCenter, m_name);
    }

private:
    QString m_name;
};

QWidget* symbolsPage() {
    std::vector<QWidget*> cells;
    // One cell is made for each name Symbols::names() returns, laid out 5 to a row.
    for (const QString& name : Symbols::names())
        cells.push_back(new SymbolCell(name));
    return gallery::page(QStringLiteral("Symbols"), {grid(cells, 5)});
}

QWidget* flatButtonPage() {
    const FlatButton plain{};
    // Only the listed fields differ from the defaults; the rest keep FlatButton's defaults.
    const FlatButton warm{.color = fg().warm.opacity(0.1),
                          .textColor = bg().gray,
                          .hoverColor = fg().warm,
                          .radius = 5,
                          .horizontalPadding = 5,
                          .verticalPadding = 2};
    const FlatButton red{.color = paletteRed().opacity(0.9), .textColor = whiteOrBlack()};
    // The five buttons of a row share the same params. Their names are key plus ".normal",
    // ".hover", ".pressed", ".disabled" or ".focus", and prepareStates applies the state named by
    // each suffix; ".normal" matches none, so that button is left as built.
    auto states = [](const QString& title, const FlatButton& params, const QString& key) {
        return gallery::row(title,
                            {flat(QStringLiteral("Normal"), params, key + QStringLiteral(".normal")),
                             flat(QStringLiteral("Hovered"), params, key + QStringLiteral(".hover")),
                             flat(QStringLiteral("Pressed"), params, key + QStringLiteral(".pressed")),
                             flat(QStringLiteral("Disabled"), params, key + QStringLiteral(".disabled")),
                             flat(QStringLiteral("Keyboard focus"), params, key + QStringLiteral(".focus"))});
    };
    // Empty text with the circle flag and equal 5/5 padding; the xmark symbol and a 7-point heavy
    // font are set afterwards.
    auto* close = flat(
        QString(),
        FlatButton{
            .color = fg().warm.opacity(0.6), .circle = true, .horizontalPadding = 5, .verticalPadding = 5},
        QStringLiteral("close"));
    close->setSymbol(QStringLiteral("xmark"));
    close->setFont(systemFont(7, FontWeight::heavy));
    auto* hammer = flat(QString(), FlatButton{}, QStringLiteral("hammer"));
    hammer->setSymbol(QStringLiteral("hammer.fill"));
    auto* withSymbol = flat(QStringLiteral("Reload"), FlatButton{}, QStringLiteral("symbol"));
    withSymbol->setSymbol(QStringLiteral("arrow.clockwise"));
    auto* sized =
        flat(QStringLiteral("60 × 40"), FlatButton{.width = 60.0, .height = 40.0}, QStringLiteral("sized"));
    auto* stretch = flat(QStringLiteral("Stretch"), FlatButton{.stretch = true}, QStringLiteral("stretch"));
    // The 220-pixel minimum gives the stretch flag room to show.
    stretch->setMinimumWidth(220);
    auto* shadow = flat(QStringLiteral("Shadow 10"), FlatButton{.color = paletteBlue(), .shadowSize = 10},
                        QStringLiteral("shadow"));
    // The name ends in ".noeffects", which prepareStates does not match, so this button stays in
    // its normal state.
    auto* noEffects = flat(QStringLiteral("No hover effects"),
                           FlatButton{.hoverColorEffects = false, .hoverScaleEffects = false},
                           QStringLiteral("plain.noeffects"));
    return gallery::page(QStringLiteral("Flat button"),
                         {states(QStringLiteral("Default"), plain, QStringLiteral("default")),
                          states(QStringLiteral("Warm, r5 p5/2"), warm, QStringLiteral("warm")),
                          states(QStringLiteral("Red (yes)"), red, QStringLiteral("red")),
                          gallery::row(QStringLiteral("Shapes"), {close, hammer, withSymbol, sized, shadow}),
                          gallery::row(QStringLiteral("Frames"), {stretch, noEffects})});
}

// Shared by the flat, picker and toggle pages. The else-if chain gives each button at most one
// state, and any name ending another way, such as ".normal", ".0" or "close", is left untouched.
void prepareStates(QWidget* root) {
    for (auto* button : root->findChildren<StyledButton*>()) {
        const QString name = button->objectName();
        if (name.endsWith(QStringLiteral(".hover")))
            gallery::hover(button);
        else if (name.endsWith(QStringLiteral(".pressed")))
            gallery::press(button);
        else if (name.endsWith(QStringLiteral(".disabled")))
            button->setEnabled(false);
        else if (name.endsWith(QStringLiteral(".focus")))
            gallery::focusByKeyboard(button);
    }
}

QWidget* pickerPage() {
    // The int lives in a shared_ptr captured by both the getter and the setter, so every picker
    // button on the page, in every row, reads and writes one value. It starts at 1, the index
    // given to "Weekly".
    auto value = std::make_shared<int>(1);
    auto binding = Binding<int>([value] { return *value; }, [value](const int& v) { *value = v; });
    // The binding is captured by reference and copied into each style. Button i gets i as its own
    // value; index 2 is named key + ".hover" so prepareStates hovers it, and the rest get ".0",
    // ".1" or ".3", which match no state.
    auto segments = [&](const QString& key, const PickerColors& colors) {
        std::vector<QWidget*> buttons;
        const QStringList titles = {QStringLiteral("Daily"), QStringLiteral("Weekly"),
                                    QStringLiteral("Monthly"), QStringLiteral("Never")};
        for (int i = 0; i < titles.size(); ++i) {
            auto* button = new StyledButton(titles[i], PickerButtonStyle<int>({colors, binding, i}));
            button->setObjectName(key + (i == 2 ? QStringLiteral(".hover") : QStringLiteral(".%1").arg(i)));
            buttons.push_back(button);
        }
        return buttons;
    };
    // The container is disabled after its buttons are added, so they are disabled through their
    // parent. Their names start with "disabled" but never end in ".disabled", so prepareStates
    // does not disable them one by one. "disabled.hover" still ends in ".hover" and is hovered.
    auto* disabled = new QWidget;
    {
        auto* layout = new QHBoxLayout(disabled);
        layout->setContentsMargins(0, 0, 0, 0);
        for (QWidget* button : segments(QStringLiteral("disabled"), PickerColors{}))
            layout->addWidget(button);
        disabled->setEnabled(false);
    }
    return gallery::page(
        QStringLiteral("Picker button"),
        {gallery::row(QStringLiteral("Default (third hovered)"),
                      segments(QStringLiteral("default"), PickerColors{})),
         gallery::row(QStringLiteral("Off colour, padding 8/4"),
                      segments(QStringLiteral("custom"), PickerColors{.onColor = paletteBlue(),
                                                                      .offColor = fg().warm.opacity(0.08),
                                                                      .horizontalPadding = 8,
                                                                      .verticalPadding = 4})),
         gallery::row(QStringLiteral("Disabled row"), {disabled})});
}

QWidget* toggleButtonPage() {
    // Each toggle is made checkable before its checked state is set, and its name feeds
    // prepareStates in the same way as the flat buttons.
    auto toggle = [](const QString& text, bool on, const QString& name, const ToggleButton& params = {}) {
        auto* button = new StyledButton(text, ToggleButtonStyle(params));
        button->setCheckable(true);
        button->setChecked(on);
        button->setObjectName(name);
        return button;
    };
    auto outline = [](const QString& text, const QString& name, const OutlineButton& params = {}) {
        auto* button = new StyledButton(text, OutlineButtonStyle(params));
        button->setObjectName(name);
        return button;
    };
    // One symbol character padded with four spaces on each side, used as the text of the 30-high
    // toggle.
    const QString space = QStringLiteral("    ") + QChar(0x23B5) + QStringLiteral("    ");
    // The toggles named "space", "red" and "nofg" and the outline named "outline.big" carry no
    // state suffix, so they keep their built state.
    return gallery::page(
        QStringLiteral("Toggle and outline buttons"),
        {gallery::row(QStringLiteral("Toggle off"),
                      {toggle(QStringLiteral("⇧"), false, QStringLiteral("off.normal")),
                       toggle(QStringLiteral("Hovered"), false, QStringLiteral("off.hover")),
                       toggle(QStringLiteral("Disabled"), false, QStringLiteral("off.disabled")),
                       toggle(QStringLiteral("Focus"), false, QStringLiteral("off.focus"))}),
         gallery::row(QStringLiteral("Toggle on"),
                      {toggle(QStringLiteral("⌘"), true, QStringLiteral("on.normal")),
                       toggle(QStringLiteral("Hovered"), true, QStringLiteral("on.hover")),
                       toggle(QStringLiteral("Pressed"), true, QStringLiteral("on.pressed")),
                       toggle(QStringLiteral("Disabled"), true, QStringLiteral("on.disabled"))}),
         gallery::row(
             QStringLiteral("Toggle sizes"),
             {toggle(space, false, QStringLiteral("space"), ToggleButton{.height = 30.0}),
              toggle(QStringLiteral("Red"), true, QStringLiteral("red"), ToggleButton{.color = paletteRed()}),
              toggle(QStringLiteral("No FG"), true, QStringLiteral("nofg"), ToggleButton{.noFG = true})}),
         gallery::row(QStringLiteral("Outline"),
                      {outline(QStringLiteral("Outline"), QStringLiteral("outline.normal")),
                       outline(QStringLiteral("Hovered"), QStringLiteral("outline.hover"),
                               OutlineButton{.hoverColor = paletteBlue()}),
                       outline(QStringLiteral("Scale 1.5"), QStringLiteral("outline.big"),
                               OutlineButton{.scale = 1.5})})});
}

QWidget* toggleStylesPage() {
    // Both helpers set the checked state after construction. The check-box helper takes the style
    // directly, while the detail helper wraps a bare Style value in a DetailToggleStyle.
    auto checkbox = [](const QString& text, bool on, CheckboxToggleStyle style) {
        auto* toggle = new SymbolToggle(text, style);
        toggle->setChecked(on);
        return toggle;
    };
    auto detail = [](const QString& text, bool on, DetailToggleStyle::Style style) {
        auto* toggle = new SymbolToggle(text, DetailToggleStyle{style});
        toggle->setChecked(on);
        return toggle;
    };
    using CS = CheckboxToggleStyle::Style;
    using DS = DetailToggleStyle::Style;
    // This toggle is checked and disabled, so the disabled look is shown in its on state; this
    // page registers no prepare function.
    auto* disabled = checkbox(QStringLiteral("Disabled"), true, {CS::square});
    disabled->setEnabled(false);
    return gallery::page(
        QStringLiteral("Toggle styles"),
        {gallery::row(QStringLiteral("Check box, square"),
                      {checkbox(QStringLiteral("Off"), false, {CS::square}),
                       checkbox(QStringLiteral("On"), true, {CS::square}),
                       checkbox(QStringLiteral("Tinted & on"), true,
                                {CS::square, SymbolScale::medium, paletteGreen()}),
                       disabled}),
         gallery::row(
             QStringLiteral("Check box, circle"),
             {checkbox(QStringLiteral("Off"), false, {CS::circle}),
              checkbox(QStringLiteral("On, large"), true, {CS::circle, SymbolScale::large}),
              checkbox(QStringLiteral("Small"), true, {CS::circle, SymbolScale::small, paletteRed()})}),
         gallery::row(QStringLiteral("Detail"), {detail(QStringLiteral("Empty off"), false, DS::empty),
                                                 detail(QStringLiteral("Empty on"), true, DS::empty),
                                                 detail(QStringLiteral("Square off"), false, DS::square),
                                                 detail(QStringLiteral("Square on"), true, DS::square),
                                                 detail(QStringLiteral("Circle off"), false, DS::circle),
                                                 detail(QStringLiteral("Circle on"), true, DS::circle)})});
}

QWidget* roundBGPage() {
    // The shadow takes no room of its own: room around the frame shows all of it.
    auto withRoom = [](QWidget* frame) {
        auto* room = new QWidget;
        auto* layout = new QHBoxLayout(room);
        // The bottom margin of 28 is larger than the top margin of 16.
        layout->setContentsMargins(20, 16, 20, 28);
        layout->addWidget(frame);
        return room;
    };
    // Each frame gets a plain label as its content and draws the given background behind it.
    auto framed = [](const QString& text, const RoundBG& background) {
        auto* frame = new RoundBGFrame(background);
        frame->setContent(new QLabel(text));
        return frame;
    };
    // An outline around a row, as the item rows draw it.
    class Outlined : public QWidget {
    public:
        // The fixed 180 × 40 size matches the outline drawn in paintEvent.
        Outlined() { setFixedSize(180, 40); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            // The rectangle is inset by 1 pixel so the 1.5-wide stroke stays inside the widget's
            // bounds.
            roundedRectangleStroke(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 8,
                                   fg().warm.opacity(0.2).resolve(this), 1.5);
        }
    };
    auto* red = new QLabel(QStringLiteral("Red text, noFG"));
    // Both frames get the same palette with red window text, and they differ only in roundBG's
    // last argument: true for the first and false for the second. Their captions name which text
    // colour each should show.
    QPalette palette = red->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    auto* keepsRed = new RoundBGFrame(roundBG(8, fg().warm.opacity(0.1), 0, true));
    keepsRed->setPalette(palette);
    keepsRed->setContent(red);
    auto* forced = new RoundBGFrame(roundBG(8, fg().warm.opacity(0.1), 0, false));
    forced->setPalette(palette);
    forced->setContent(new QLabel(QStringLiteral("Red text, primary")));
    // The five-argument roundBG form takes a second number after the radius, 3 in "radius 6,
    // padding 3" and 8.0 for the radius-16 frame. The textRoundBG frame uses the same
    // four-argument shape.
    return gallery::page(
        QStringLiteral("Rounded background"),
        {gallery::row(
             QStringLiteral("View, radius only"),
             {framed(QStringLiteral("radius 10"), roundBG(10, bg().warm, 0, false)),
              framed(QStringLiteral("radius 6, padding 3"), roundBG(6, 3, fg().gray, 0, false)),
              framed(QStringLiteral("text form, radius 10"), textRoundBG(10, paletteSand(), 0, false))}),
         gallery::row(QStringLiteral("Shadows"),
                      {withRoom(framed(QStringLiteral("shadow 0"), roundBG(8, bg().primary, 0, false))),
                       withRoom(framed(QStringLiteral("shadow 6"), roundBG(8, bg().primary, 6, false))),
                       withRoom(framed(QStringLiteral("shadow 12"), roundBG(8, bg().primary, 12, false))),
                       withRoom(framed(QStringLiteral("radius 16, shadow 12"),
                                       roundBG(16, 8.0, bg().primary, 12, false)))}),
         gallery::row(QStringLiteral("Foreground"), {keepsRed, forced, new Outlined})});
}

QWidget* notificationPage() {
    // The lines are given in markdown form (a heading, bold, italics and code), followed by yes
    // and no button texts; the last argument is nullptr for every card.
    auto* full = new NotificationView(
        {QStringLiteral("# Update available"), QStringLiteral("Version **2.1** is ready to install."),
         QStringLiteral("It fixes the *crash loop* guard and adds `link` items.")},
        QStringLiteral("Install"), QStringLiteral("Later"), nullptr);
    // With no lines beyond one and both button texts nullopt, this card shows a single line and no
    // buttons.
    auto* single = new NotificationView({QStringLiteral("One plain line, no buttons")}, std::nullopt,
                                        std::nullopt, nullptr);
    auto* yesOnly =
        new NotificationView({QStringLiteral("# A heading that is much too long to fit and so it shrinks "
                                             "to the width of the card instead of wrapping"),
                              QStringLiteral("Only a yes button, at the trailing edge.")},
                             QStringLiteral("Keep & Go"), std::nullopt, nullptr);
    // The parser is set through a static setter, and this one returns nullopt for every line. It
    // is set just before the fallback card is built and cleared just after, so only that card is
    // constructed while it is in place.
    NotificationView::setMarkdownParser([](const QString&) { return std::nullopt; });
    auto* fallback = new NotificationView({QStringLiteral("Parser failed: **stars** are removed"),
                                           QStringLiteral("and the line shows as *plain* text")},
                                          std::nullopt, QStringLiteral("Dismiss"), nullptr);
    // The parser is reset to an empty value before the page is returned.
    NotificationView::setMarkdownParser({});
    return gallery::page(QStringLiteral("Notification card"), {gallery::row(QString(), {full, yesOnly}),
                                                               gallery::row(QString(), {single, fallback})});
}

// The flat, picker and toggle button pages share prepareStates, while the remaining pages need no
// prepare step.
const gallery::Registration registrations[] = {
    gallery::Registration({QStringLiteral("kit-palette"), palettePage, nullptr}),
    gallery::Registration({QStringLiteral("kit-symbols"), symbolsPage, nullptr}),
    gallery::Registration({QStringLiteral("kit-flat-button"), flatButtonPage, prepareStates}),
    gallery::Registration({QStringLiteral("kit-picker-button"), pickerPage, prepareStates}),
    gallery::Registration({QStringLiteral("kit-toggle-button"), toggleButtonPage, prepareStates}),
    gallery::Registration({QStringLiteral("kit-toggle-styles"), toggleStylesPage, nullptr}),
    gallery::Registration({QStringLiteral("kit-round-bg"), roundBGPage, nullptr}),
    gallery::Registration({QStringLiteral("kit-notification"), notificationPage, nullptr}),
};

} // namespace
