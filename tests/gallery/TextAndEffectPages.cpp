// The UI kit's styled text and its materials blurring what lies beneath them within the window.

#include "Gallery.h"

#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/StyledText.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/VisualEffectBlur.h"

#include <QLabel>
#include <QPainter>

using namespace forgekit;

namespace {

// At its natural size, or wrapped to `width` (a row lays its widgets out by their size hints only).
QWidget* styledLabel(const StyledText& text, int width = -1) {
    // Both dimensions are fixed. With a width, the height is whatever the label needs to wrap to
    // that width, so the 260 px warning keeps all its lines. Without one, it stays at its natural
    // size.
    auto* label = new StyledTextLabel(text);
    if (width > 0)
        label->setFixedSize(width, label->heightForWidth(width));
    else
        label->setFixedSize(label->sizeHint());
    return label;
}

// Each sample is built by joining runs with +, and every run carries its own weight, size, design
// or colour. Each row shows one label, or two, at its natural size.
QWidget* styledTextPage() {
    const StyledText status = StyledText("Status: ").semibold(13) +
                              StyledText("running").foregroundColor(paletteGreen()).bold(13) +
                              StyledText(" since ") + StyledText("09:41").mono(13, FontWeight::medium);
    // Only the digits are 28 px heavy; the words after them keep the default font and take the
    // secondary colour.
    const StyledText size =
        StyledText("12").heavy(28) + StyledText(" items").foregroundColor(Color::secondary());
    // This text is long enough that it only fits when wrapped; the last row shows it at 260 px.
    const StyledText warning =
        StyledText("Stopped ").foregroundColor(paletteRed()).bold(13) +
        StyledText("after 5 ends within 30 seconds; keep-alive waits until you start it again.");
    // The nine weight helpers, from ultraLight to black, all at 15 px, are split across this label
    // and the next.
    const StyledText lighter = StyledText("Ultra light ").ultraLight(15) + StyledText("thin ").thin(15) +
                               StyledText("light ").light(15) + StyledText("regular ").regular(15) +
                               StyledText("medium").medium(15);
    const StyledText heavier = StyledText("Semibold ").semibold(15) + StyledText("bold ").bold(15) +
                               StyledText("heavy ").heavy(15) + StyledText("black").black(15);
    const StyledText designs = StyledText("Mono ").mono(15, FontWeight::regular) +
                               StyledText("Rounded ").rounded(15, FontWeight::regular) +
                               StyledText("Serif").serif(15, FontWeight::regular);
    // A colour given to the whole reaches only the runs without one.
    const StyledText whole =
        (StyledText("All ochre, ") + StyledText("this run blue").foregroundColor(paletteBlue()) +
         StyledText(", then ochre"))
            .foregroundColor(paletteOchre());
    // The second weights row has an empty caption, so it sits under "Font helpers" with no title
    // of its own.
    return gallery::page(
        QStringLiteral("Styled text"),
        {gallery::row(QStringLiteral("Joined runs"), {styledLabel(status), styledLabel(size)}),
         gallery::row(QStringLiteral("Font helpers"), {styledLabel(lighter)}),
         gallery::row(QString(), {styledLabel(heavier)}),
         gallery::row(QStringLiteral("Designs"), {styledLabel(designs)}),
         gallery::row(QStringLiteral("Colour of the whole"), {styledLabel(whole)}),
         gallery::row(QStringLiteral("Wrapped"), {styledLabel(warning, 260)})});
}

// Busy content for the materials to blur: coloured bands, text and symbols.
class Scene : public QWidget {
public:
    // The size is fixed because blurPage places the panels at absolute positions that must fall
    // inside this 620 by 200 area.
    Scene() { setFixedSize(620, 200); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colors[] = {paletteRed().resolve(this), paletteGold().resolve(this),
                                 paletteMint().resolve(this), paletteBlue().resolve(this),
                                 paletteOchre().resolve(this)};
        // There are ten bands, each 36 px wide and 70 px apart, starting at x = -60. Shearing by
        // 0.4 moves a point at y = 200 by 80 px to the right, so the first band spans -60 to -24
        // at the top and 20 to 56 at the bottom. The colours repeat every five bands.
        for (int i = 0; i < 10; ++i) {
            QPainterPath band;
            band.addRect(QRectF(i * 70 - 60, 0, 36, height()));
            painter.fillPath(QTransform().shear(0.4, 0).map(band), colors[i % 5]);
        }
        painter.setPen(palette().color(QPalette::WindowText));
        QFont font = painter.font();
        font.setPixelSize(15);
        font.setBold(true);
        painter.setFont(font);
        // The baselines fall at 28, 60 and so on up to 188, all inside the 200 px height.
        for (int line = 0; line < 6; ++line)
            painter.drawText(QPointF(12, 28 + line * 32),
                             QStringLiteral("Startup items run at login — line %1").arg(line + 1));
        const QStringList symbols = {QStringLiteral("folder.fill"), QStringLiteral("gearshape"),
                                     QStringLiteral("play.fill"), QStringLiteral("bolt.fill")};
        // The symbols sit in 40 px squares at x = 380, 436, 492 and 548, y = 120. These lie under
        // the HUD panel of the first scene, which covers (370, 100) to (600, 180).
        for (int i = 0; i < symbols.size(); ++i)
            Symbols::paint(painter, symbols[i], QRectF(380 + i * 56, 120, 40, 40),
                           palette().color(QPalette::WindowText));
    }
};

// The effect view and its caption are both children of the scene and share one geometry. The label
// is made second, so it stacks above the view. It lets mouse events pass through to what lies
// below. Callers ignore the returned view, since the scene owns both widgets.
QWidget* panel(QWidget* scene, VisualEffectMaterial material, VisualEffectBlendingMode mode,
               VisualEffectState state, const QRect& geometry, const QString& caption) {
    auto* view = new VisualEffectView(scene);
    view->setMaterial(material);
    view->setBlendingMode(mode);
    view->setState(state);
    view->setGeometry(geometry);
    auto* label = new QLabel(caption, scene);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(geometry);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only the HUD material gets white caption text; every other material keeps the label's own
    // palette.
    if (material == VisualEffectMaterial::hudWindow) {
        QPalette light = label->palette();
        light.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(light);
    }
    return view;
}

QWidget* blurPage() {
    using M = VisualEffectMaterial;
    using B = VisualEffectBlendingMode;
    using S = VisualEffectState;
    // This scene shows three different materials, all blending within the window and all active.
    auto* within = new Scene;
    panel(within, M::sidebar, B::withinWindow, S::active, QRect(10, 10, 140, 180), QStringLiteral("sidebar"));
    panel(within, M::popover, B::withinWindow, S::active, QRect(170, 30, 180, 80), QStringLiteral("popover"));
    panel(within, M::hudWindow, B::withinWindow, S::active, QRect(370, 100, 230, 80), QStringLiteral("HUD"));
    // This scene keeps the popover material fixed and changes one thing per panel: the blending
    // mode for the middle panel, the state for the right one.
    auto* compared = new Scene;
    panel(compared, M::popover, B::withinWindow, S::active, QRect(20, 40, 180, 120),
          QStringLiteral("within the window"));
    panel(compared, M::popover, B::behindWindow, S::active, QRect(220, 40, 180, 120),
          QStringLiteral("behind the window"));
    panel(compared, M::popover, B::withinWindow, S::inactive, QRect(420, 40, 180, 120),
          QStringLiteral("inactive"));
    return gallery::page(QStringLiteral("Blur within the window"),
                         {gallery::row(QStringLiteral("Materials"), {within}),
                          gallery::row(QStringLiteral("Blending and state"), {compared})});
}

// These are built during static initialisation. The nullptr means neither page has a step to run
// after it is built.
const gallery::Registration registrations[] = {
    gallery::Registration({QStringLiteral("kit-styled-text"), styledTextPage, nullptr}),
    gallery::Registration({QStringLiteral("kit-blur"), blurPage, nullptr}),
};

} // namespace
