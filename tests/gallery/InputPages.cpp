// The UI kit's input and decoration pages: scroll views, fill and knob sliders, edge borders, highlighted
// text, materials and the sharing menu.

#include "Gallery.h"

#include "Forgekit/ui/BigSurSlider.h"
#include "Forgekit/ui/EdgeBorder.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/HighlightedText.h"
#include "Forgekit/ui/HomekitSlider.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/ScrollViews.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/SharingPicker.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/VisualEffectBlur.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>

using namespace forgekit;

namespace {

// A value held by the binding itself, so it lives as long as the widget that holds the binding.
template <class T>
Binding<T> ownedValue(T initial) {
    // The getter and the setter capture the same shared pointer, so a write through the binding is
    // seen by the next read. Every copy of the binding keeps the value alive until the last copy
    // is destroyed.
    auto value = std::make_shared<T>(initial);
    return Binding<T>([value] { return *value; }, [value](const T& v) { *value = v; });
}

// The caption uses an 11-pixel font and takes its text colour from the palette's placeholder
// colour, so it reads quieter than the widget above it. The label has no parent until a layout
// adopts it.
QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

// A widget above its caption, with room around it for a look that grows beyond the widget.
QWidget* captioned(QWidget* widget, const QString& text, int room = 0) {
    // The left, top and right margins are all `room` and the bottom margin is 0, which keeps the
    // caption 6 px under the widget. For example, `room` 6 leaves 6 px on three sides for a
    // slider's outer look. Both children are aligned left, so the widget keeps its own size
    // instead of stretching to the box's width.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(room, room, room, 0);
    layout->setSpacing(6);
    layout->addWidget(widget, 0, Qt::AlignLeft);
    layout->addWidget(caption(text), 0, Qt::AlignLeft);
    return box;
}

// A rounded tile painted behind a scroll view, so that its edges and the fade show.
class Tile : public QWidget {
public:
    // The content fills the tile with zero margins, so the rounded shape painted behind it lines
    // up exactly with the content's edges.
    Tile(QWidget* content, Color color, qreal radius)
        : m_color(std::move(color))
        , m_radius(radius) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is resolved against this widget on every paint, so a palette or appearance
        // change shows at the next repaint. The radius must match the one given to a tinted scroll
        // view for the fade to meet the corners.
        roundedRectangleFill(painter, QRectF(rect()), m_radius, m_color.resolve(this));
    }

private:
    Color m_color;
    qreal m_radius;
};

// Chip labels cycle through the twelve names by `i % names.size()`; for example, `count` 14 makes
// chips 12 and 13 read "Mail" and "Notes" again. Object names run chip0, chip1 and so on, one per
// chip.
QWidget* chips(int count) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    const QStringList names = {
        QStringLiteral("Mail"),     QStringLiteral("Notes"),   QStringLiteral("Terminal"),
        QStringLiteral("Backups"),  QStringLiteral("Music"),   QStringLiteral("Sync"),
        QStringLiteral("Calendar"), QStringLiteral("Editor"),  QStringLiteral("Chat"),
        QStringLiteral("Photos"),   QStringLiteral("Weather"), QStringLiteral("Clock")};
    for (int i = 0; i < count; ++i) {
        auto* chip = new StyledButton(
            names[i % names.size()],
            FlatButtonStyle(FlatButton{.color = fg().warm.opacity(0.1), .textColor = fg().primary}));
        chip->setObjectName(QStringLiteral("chip%1").arg(i));
        layout->addWidget(chip);
    }
    return row;
}

HScrollView* hscroll(int chipCount, const QString& name, qreal radius = 0) {
    // The fade colour is taken from the application's window colour, so the gradient blends into
    // the page behind the view.
    const Color window = QApplication::palette().color(QPalette::Window);
    auto* view = new HScrollView(chips(chipCount),
                                 HScrollViewState{.gradientColor = window, .gradientRadius = radius});
    view->setObjectName(name);
    // With the size fixed, whether the view can scroll depends only on how wide its chips are
    // against the 340 px width.
    view->setFixedSize(340, 44);
    return view;
}

// Object names given here are what `prepareScrollViews` looks for. A renamed view keeps its
// initial scroll position.
QWidget* scrollViewsPage() {
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(12, 8, 12, 8);
    columnLayout->setSpacing(4);
    // Fourteen lines are more than a 120 px high view holds, so the tall view has room to scroll.
    for (int i = 0; i < 14; ++i)
        columnLayout->addWidget(new QLabel(QStringLiteral("Line %1 of a long column").arg(i + 1)));
    auto* tall = new VScrollView(column);
    tall->setObjectName(QStringLiteral("vscroll.tall"));
    tall->setFixedSize(220, 120);

    auto* shortLabel = new QLabel(QStringLiteral("Short content, centred"));
    shortLabel->setAlignment(Qt::AlignCenter);
    auto* low = new VScrollView(shortLabel);
    low->setObjectName(QStringLiteral("vscroll.short"));
    low->setFixedSize(220, 120);

    // The gradient radius 12 equals the radius of the Tile that wraps this view, so the blue fade
    // is cut to the same rounded corners.
    auto* tinted = new HScrollView(
        chips(10), HScrollViewState{.gradientColor = paletteBlue().opacity(0.9), .gradientRadius = 12});
    tinted->setObjectName(QStringLiteral("hscroll.tinted"));
    tinted->setFixedSize(340, 44);

    return gallery::page(
        QStringLiteral("Scroll views"),
        {gallery::row(
             QStringLiteral("Horizontal, fade"),
             {captioned(hscroll(10, QStringLiteral("hscroll.rest")), QStringLiteral("at rest: fade 1")),
              captioned(hscroll(10, QStringLiteral("hscroll.near")), QStringLiteral("20 left: fade 0.5"))}),
         gallery::row(
             QStringLiteral(""),
             {captioned(hscroll(10, QStringLiteral("hscroll.end")), QStringLiteral("at the end: fade 0")),
              captioned(hscroll(3, QStringLiteral("hscroll.fits")), QStringLiteral("content fits"))}),
         gallery::row(QStringLiteral("Tinted, radius 12"),
                      {captioned(new Tile(tinted, Color::primary().opacity(0.06), 12),
                                 QStringLiteral("blue fade clipped to the corners"))}),
         gallery::row(
             QStringLiteral("Vertical"),
             {captioned(new Tile(tall, Color::primary().opacity(0.06), 8), QStringLiteral("scrolled by 40")),
              captioned(new Tile(low, Color::primary().opacity(0.06), 8),
                        QStringLiteral("short content, centred in the height"))})});
}

// Scroll positions are chosen by object name. For "hscroll.near", the value is set to `maximum() -
// 20`, which leaves 20 px of content beyond the right edge. For "hscroll.end", it is set to
// `maximum()`. Any other horizontal view keeps its position.
void prepareScrollViews(QWidget* root) {
    for (auto* view : root->findChildren<HScrollView*>()) {
        QScrollBar* bar = view->horizontalScrollBar();
        if (view->objectName() == QStringLiteral("hscroll.near"))
            bar->setValue(bar->maximum() - 20);
        else if (view->objectName() == QStringLiteral("hscroll.end"))
            bar->setValue(bar->maximum());
    }
    // `findChild` gives null when no such view exists, and then the vertical offset of 40 is
    // skipped.
    if (auto* tall = root->findChild<VScrollView*>(QStringLiteral("vscroll.tall")))
        tall->verticalScrollBar()->setValue(40);
}

HomekitSlider* fill(float value, const HomekitSliderParams& params, const QString& name) {
    // The value lives in the binding, so dragging the slider changes only the slider's own copy.
    auto* slider = new HomekitSlider(ownedValue(value), params);
    slider->setObjectName(name);
    return slider;
}

QWidget* fillSliderPage() {
    auto* root = new QWidget;
    // Empty parameters give the slider's default size, colour and no symbol.
    auto* tall = fill(0.25f, {}, QStringLiteral("fill.plain"));
    auto* sun = fill(0.6f, {.image = QStringLiteral("sun.max.fill")}, QStringLiteral("fill.sun"));
    auto* speaker = fill(0.85f,
                         {.image = QStringLiteral("speaker.wave.2.fill"),
                          .color = paletteBlue(),
                          .hoverColor = paletteLightGold()},
                         QStringLiteral("fill.speaker"));
    auto* active = fill(0.45f, {.image = QStringLiteral("sun.max.fill")}, QStringLiteral("fill.active"));
    auto* focused = fill(0.7f, {.image = QStringLiteral("bolt.fill"), .color = paletteMint()},
                         QStringLiteral("fill.focus"));
    // Width, height, symbol size and radius are overridden together here. The caption "56 × 110,
    // radius 16" has to be kept in step with these numbers by hand.
    auto* small = fill(0.5f,
                       {.sliderWidth = 56,
                        .sliderHeight = 110,
                        .imageSize = 16,
                        .radius = 16,
                        .image = QStringLiteral("speaker.wave.2.fill"),
                        .color = paletteRed()},
                       QStringLiteral("fill.small"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gallery::page(
        QStringLiteral("Fill slider"),
        {gallery::row(QStringLiteral("Values"), {captioned(tall, QStringLiteral("0.25, no symbol"), 6),
                                                 captioned(sun, QStringLiteral("0.6, symbol"), 6),
                                                 captioned(speaker, QStringLiteral("0.85, blue"), 6)}),
         gallery::row(QStringLiteral("States"),
                      {captioned(active, QStringLiteral("adjusted (pressed)"), 6),
                       captioned(focused, QStringLiteral("keyboard focus"), 6),
                       captioned(small, QStringLiteral("56 × 110, radius 16"), 6)})}));
    return root;
}

void prepareFillSliders(QWidget* root) {
    // The press point sits at 0.55 of the height from the top, which is 0.45 from the bottom. That
    // matches this slider's value of 0.45 set in `fillSliderPage`, so a change to either number
    // needs the other to change as well.
    if (auto* active = root->findChild<HomekitSlider*>(QStringLiteral("fill.active"))) {
        // Pressed where the value already stands, so only the look changes.
        const QPointF at(active->width() / 2.0, active->height() * 0.55);
        QMouseEvent press(QEvent::MouseButtonPress, at, active->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // Only a press is sent, with no release, so the slider stays in its pressed state when the
        // page is captured.
        QApplication::sendEvent(active, &press);
    }
    if (auto* focused = root->findChild<HomekitSlider*>(QStringLiteral("fill.focus")))
        gallery::focusByKeyboard(focused);
}

BigSurSlider* knob(float value, BigSurSliderParams params, const QString& name) {
    // The parameters are taken by value and moved into the slider.
    auto* slider = new BigSurSlider(ownedValue(value), std::move(params));
    slider->setObjectName(name);
    return slider;
}

QWidget* knobSliderPage() {
    auto* root = new QWidget;
    // The EnvState has `root` as its parent, so it is destroyed with the page. It is injected into
    // `root` before any slider is built under it.
    auto* env = new EnvState(false, true, root);
    EnvState::inject(root, env);
    // This one constant binding is copied into the `showValue` of each slider that should show its
    // number.
    const Binding<bool> shown = Binding<bool>::constant(true);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    // The value 1.4 lies outside 0 to 1 on purpose; its caption records the expected result of a
    // fill drawn at 1 and a text of 140. The "knob.disabled", "knob.enable" and "knob.focus"
    // sliders get their states later, in `prepareKnobSliders`, matched by object name.
    layout->addWidget(gallery::page(
        QStringLiteral("Knob slider"),
        {gallery::row(QStringLiteral("Values"),
                      {captioned(knob(0, {}, QStringLiteral("knob.zero")), QStringLiteral("0")),
                       captioned(knob(0.5f, {.showValue = shown}, QStringLiteral("knob.half")),
                                 QStringLiteral("0.5, value shown"))}),
         gallery::row(QString(), {captioned(knob(1, {.showValue = shown}, QStringLiteral("knob.full")),
                                            QStringLiteral("1: the fill spans the track")),
                                  captioned(knob(1.4f, {.showValue = shown}, QStringLiteral("knob.over")),
                                            QStringLiteral("1.4: drawn at 1, text 140"))}),
         gallery::row(
             QStringLiteral("Extras"),
             {captioned(knob(0.65f, {.image = QStringLiteral("speaker.wave.2.fill"), .showValue = shown},
                             QStringLiteral("knob.image")),
                        QStringLiteral("symbol, default colours")),
              captioned(knob(0.4f,
                             {.color = paletteBlue(),
                              .colorBinding = Binding<std::optional<Color>>::constant(paletteBlue()),
                              .showValue = shown,
                              .mark = Binding<float>::constant(0.75f)},
                             QStringLiteral("knob.mark")),
                        QStringLiteral("blue, knob follows, mark at 0.75"))}),
         gallery::row(QStringLiteral("Sizes"), {captioned(knob(0.3f,
                                                               {.sliderWidth = 260,
                                                                .sliderHeight = 30,
                                                                .image = QStringLiteral("sun.max.fill"),
                                                                .color = paletteMint(),
                                                                .showValue = shown},
                                                               QStringLiteral("knob.large")),
                                                          QStringLiteral("260 × 30, mint")),
                                                captioned(knob(0.8f, {.sliderWidth = 120, .sliderHeight = 14},
                                                               QStringLiteral("knob.small")),
                                                          QStringLiteral("120 × 14"))}),
         gallery::row(QStringLiteral("States"),
                      {captioned(knob(0.55f, {.image = QStringLiteral("sun.max.fill"), .showValue = shown},
                                      QStringLiteral("knob.disabled")),
                                 QStringLiteral("disabled")),
                       captioned(
                           knob(0.55f,
                                {.image = QStringLiteral("sun.max.fill"),
                                 .showValue = shown,
                                 .enableText = QStringLiteral("Enable brightness"),
                                 .enable =
                                     [] {
                                     }},
                                QStringLiteral("knob.enable")),
                           QStringLiteral("disabled and hovered: enable button")),
                       captioned(knob(0.35f, {.showValue = shown}, QStringLiteral("knob.focus")),
                                 QStringLiteral("keyboard focus"))})}));
    return root;
}

void prepareKnobSliders(QWidget* root) {
    // Sliders are matched by object name. An unmatched name gets no state, and the slider stays
    // enabled and unfocused.
    for (auto* slider : root->findChildren<BigSurSlider*>()) {
        const QString name = slider->objectName();
        if (name == QStringLiteral("knob.disabled")) {
            slider->setEnabled(false);
        } else if (name == QStringLiteral("knob.enable")) {
            // The slider is disabled before it is hovered, so the captured look is the
            // disabled-and-hovered one its caption names.
            slider->setEnabled(false);
            gallery::hover(slider);
        } else if (name == QStringLiteral("knob.focus")) {
            gallery::focusByKeyboard(slider);
        }
    }
}

// The fixed 130 × 40 size gives every border sample the same frame, so the borders can be compared
// side by side. The edge list is moved into `edgeBorder`.
QWidget* bordered(const QString& text, qreal width, std::vector<Edge> edges, const Color& color) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(130, 40);
    edgeBorder(label, width, std::move(edges), color);
    return label;
}

// A colourful backdrop that shows how translucent a material is.
class Backdrop : public QWidget {
public:
    // The given widget is reparented into the backdrop and placed with a 10 px inset on every
    // side. The backdrop is 120 × 64 and the widget 100 × 44, so 20 px of spare width and height
    // split evenly.
    explicit Backdrop(QWidget* over) {
        setFixedSize(120, 64);
        over->setParent(this);
        over->setGeometry(10, 10, 100, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Four stripes, each a quarter of the width (30 px at the fixed 120 px), fill the backdrop
        // in red, gold, mint and blue from left to right.
        const qreal stripe = width() / 4.0;
        const QColor colors[] = {paletteRed().resolve(this), paletteGold().resolve(this),
                                 paletteMint().resolve(this), paletteBlue().resolve(this)};
        for (int i = 0; i < 4; ++i)
            painter.fillRect(QRectF(i * stripe, 0, stripe, height()), colors[i]);
    }
};

QWidget* material(VisualEffectMaterial kind, const QString& name,
                  VisualEffectState state = VisualEffectState::active,
                  std::optional<AppearanceName> appearance = std::nullopt) {
    // Every material sample blends within the window. The state and appearance are passed through
    // unchanged from the caller.
    auto* blur = new VisualEffectBlur(kind, VisualEffectBlendingMode::withinWindow, state, appearance);
    auto* label = new QLabel(name, blur);
    label->setAlignment(Qt::AlignCenter);
    // The label covers the same 100 × 44 as the geometry Backdrop gives the blur. It ignores mouse
    // events, so they pass to the blur under it.
    label->setGeometry(0, 0, 100, 44);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Text turns white when the blur's effective appearance draws the dark side, or for the HUD
    // material in any appearance.
    if (drawsDarkSide(appearanceOf(blur->effectView())) || kind == VisualEffectMaterial::hudWindow) {
        QPalette light = label->palette();
        light.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(light);
    }
    // The backdrop takes ownership of the blur by reparenting it, so only the backdrop needs to be
    // placed in the page.
    return new Backdrop(blur);
}

QWidget* decorationsPage() {
    auto* wrapped = new HighlightedText(
        QStringLiteral("Every file in the item folder starts when you log in, after the start delay."),
        {0, 6, 25, 45}, paletteOchre());
    // The fixed width of 260 px is narrower than the sentence, so the text wraps across lines.
    wrapped->setFixedWidth(260);
    auto* big = new HighlightedText(QStringLiteral("Dawnbox"), {0, 4}, paletteRed());
    // The font is changed after construction, so the highlight is shown at the 22-pixel demi-bold
    // size.
    QFont font = big->font();
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    big->setFont(font);
    return gallery::page(
        QStringLiteral("Decorations and effects"),
        {gallery::row(
             QStringLiteral("Edge borders"),
             {bordered(QStringLiteral("bottom, 1"), 1, {Edge::bottom}, Color::primary().opacity(0.5)),
              bordered(QStringLiteral("top and bottom, 2"), 2, {Edge::top, Edge::bottom}, paletteBlue()),
              bordered(QStringLiteral("leading, 4"), 4, {Edge::leading}, paletteRed()),
              bordered(QStringLiteral("all four, 2"), 2,
                       {Edge::top, Edge::leading, Edge::bottom, Edge::trailing}, paletteMint())}),
         gallery::row(QStringLiteral("Highlighted text"),
                      {new HighlightedText(QStringLiteral("abcd"), {1, 3}, paletteRed()),
                       new HighlightedText(QStringLiteral("abcd"), {2, 0}, paletteBlue()), big, wrapped}),
         gallery::row(QStringLiteral("Materials"),
                      {material(VisualEffectMaterial::sidebar, QStringLiteral("sidebar")),
                       material(VisualEffectMaterial::menu, QStringLiteral("menu")),
                       material(VisualEffectMaterial::hudWindow, QStringLiteral("HUD")),
                       material(VisualEffectMaterial::selection, QStringLiteral("selection"))}),
         gallery::row(QString(),
                      {material(VisualEffectMaterial::popover, QStringLiteral("popover")),
                       material(VisualEffectMaterial::underWindowBackground, QStringLiteral("under window")),
                       material(VisualEffectMaterial::sidebar, QStringLiteral("inactive"),
                                VisualEffectState::inactive),
                       material(VisualEffectMaterial::popover, QStringLiteral("always dark"),
                                VisualEffectState::active, AppearanceName::darkAqua)})});
}

// The sharing menu as it pops up, laid into the page.
QWidget* embeddedMenu(const std::vector<platform::SharingService>& services) {
    // A widget with the window flags reset to `Qt::Widget` stops being a popup window. It is laid
    // out and drawn inside the page like any child, and is fixed to the size it wants. An empty
    // service list still yields a menu, which is what the "Nothing to share" row shows.
    QMenu* menu = MenuSharingServicePicker::makeMenu(services);
    menu->setWindowFlags(Qt::Widget);
    menu->setFixedSize(menu->sizeHint());
    return menu;
}

QWidget* sharingPage() {
    using Kind = platform::SharingService::Kind;
    // An empty FlatButton gives the button the style's default colours. The symbol is set after
    // construction.
    auto* share = new StyledButton(QStringLiteral("Share"), FlatButtonStyle(FlatButton{}));
    share->setSymbol(QStringLiteral("square.and.arrow.up"));
    share->setObjectName(QStringLiteral("share"));
    return gallery::page(
        QStringLiteral("Sharing picker"),
        {gallery::row(QStringLiteral("Button"), {share}),
         gallery::row(QStringLiteral("One file"),
                      {embeddedMenu({{Kind::copy, QStringLiteral("Copy")},
                                     {Kind::open, QStringLiteral("Open with Text Editor")},
                                     {Kind::showInFileManager, QStringLiteral("Show in File Manager")},
                                     {Kind::email, QStringLiteral("Email")}})}),
         gallery::row(
             QStringLiteral("A link, no mail helper"),
             {embeddedMenu({{Kind::copy, QStringLiteral("Copy")}, {Kind::open, QStringLiteral("Open")}})}),
         gallery::row(QStringLiteral("Nothing to share"), {embeddedMenu({})})});
}

// Each entry pairs a page name with the function that builds the page and an optional step that
// runs on the built page. `nullptr` marks pages that need no such step. The array is built at
// static initialisation.
const gallery::Registration registrations[] = {
    gallery::Registration({QStringLiteral("kit-scroll-views"), scrollViewsPage, prepareScrollViews}),
    gallery::Registration({QStringLiteral("kit-fill-slider"), fillSliderPage, prepareFillSliders}),
    gallery::Registration({QStringLiteral("kit-knob-slider"), knobSliderPage, prepareKnobSliders}),
    gallery::Registration({QStringLiteral("kit-decorations"), decorationsPage, nullptr}),
    gallery::Registration({QStringLiteral("kit-sharing-picker"), sharingPage, nullptr}),
};

} // namespace
