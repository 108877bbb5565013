/*
 * Builds the one-button update widget and keeps it sized. `refresh` runs at construction and on
 * every manager or updater signal: it picks the look from `UpdateManager::newVersion`, measures
 * the button at full font size into `m_natural`, and reserves `m_room` for hover growth.
 * `fitButton` then runs again on each resize and shrinks the font of a look that `shrinksToFit`
 * until the button fits. `applyLook` remembers the pixel size it last applied, so refits at an
 * unchanged size cost nothing; `refresh` resets that memory to force a new look through.
 */
#include "Vandrel/GentleUpdateView.h"

#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/StyledButton.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/Updater.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace vandrel {

using forgekit::Color;
using forgekit::FlatButton;

const Color& systemOrange() {
    // Made once, on the first call, and returned by reference afterwards.
    static const Color orange = Color::adaptive(QColor(255, 149, 0), QColor(255, 159, 10));
    return orange;
}

GentleUpdateLook gentleUpdateLook(const std::optional<QString>& newVersion) {
    GentleUpdateLook look;
    if (newVersion) {
        look.title = GentleUpdateView::tr("v%1 available").arg(*newVersion);
        look.style.color = systemOrange();
        look.style.textColor = forgekit::nearBlack();
        look.style.radius = 8;
        look.style.horizontalPadding = 6;
        look.style.verticalPadding = 3;
        look.style.shadowSize = 0;
        look.fontSize = 12;
        look.shrinksToFit = true;
    } else {
        look.title = GentleUpdateView::tr("Check for updates");
        look.style.radius = 8;
        look.style.horizontalPadding = 8;
        look.style.verticalPadding = 4;
        look.style.shadowSize = 0;
        look.fontSize = 11;
    }
    return look;
}

// Takes the tighter of the two axis ratios so proportions hold. For example, natural 200×20 in
// 100×20 gives 0.5; in 5×20 it gives 0.025, clamped to 0.1. An empty natural size returns 1, which
// also avoids dividing by zero.
qreal fitScale(const QSizeF& natural, const QSizeF& available) {
    if (natural.width() <= 0 || natural.height() <= 0)
        return 1;
    const qreal scale = std::min(available.width() / natural.width(), available.height() / natural.height());
    return std::clamp(scale, GentleUpdateView::smallestScale, 1.0);
}

GentleUpdateView::GentleUpdateView(Updater* updater, QWidget* parent)
    : QWidget(parent)
    , m_um(&UpdateManager::shared())
    , m_updater(updater)
    , m_button(new forgekit::StyledButton(this)) {
    setObjectName(QStringLiteral("gentleUpdate"));
    m_button->setObjectName(QStringLiteral("gentleUpdate.button"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    // `m_updater` is a QPointer, so a click after the updater is destroyed does nothing.
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });
    connect(m_um, &UpdateManager::newVersionChanged, this, &GentleUpdateView::refresh);
    connect(m_um, &UpdateManager::updaterChanged, this, &GentleUpdateView::refresh);
    // With no updater, only the manager's signals trigger a refresh.
    if (updater)
        connect(updater, &Updater::changed, this, &GentleUpdateView::refresh);
    refresh();
}

QSize GentleUpdateView::sizeHint() const {
    return m_natural + 2 * m_room;
}

QSize GentleUpdateView::minimumSizeHint() const {
    if (!m_look.shrinksToFit)
        return sizeHint();
    // The width allows the smallest scale. The height stays at full size, matching the Fixed
    // vertical policy.
    return QSize(static_cast<int>(std::ceil(m_natural.width() * smallestScale)) + 2 * m_room.width(),
                 sizeHint().height());
}

void GentleUpdateView::refresh() {
    GentleUpdateLook look = gentleUpdateLook(m_um->newVersion());
    // An unchanged title with a font already applied only repaints, which avoids re-measuring on
    // every repeated signal.
    if (look.title == m_button->text() && m_appliedFontPixels > 0) {
        update();
        return;
    }
    m_look = std::move(look);
    m_button->setText(m_look.title);
    m_button->setAccessibleName(m_look.title);
    // Clears the cache so `applyLook` cannot skip the new look when its size equals the old one.
    m_appliedFontPixels = 0;
    // Applies the full font size first, so the size hint read next is the unscaled size.
    applyLook(static_cast<int>(std::lround(m_look.fontSize)));
    m_natural = m_button->sizeHint();
    // The button grows a little while hovered or pressed; the view keeps room for that around it.
    qreal growth = 1;
    // Growth is the largest scale the style reports for the states tried, and never below 1. For
    // example, 100×24 with growth 1.05 gives room ceil(2.5)=3 by ceil(0.6)=1.
    for (const bool pressed : {false, true})
        growth = std::max(
            growth, forgekit::flatButtonLook(m_look.style, {true, pressed, true}, Color::white()).fx.scale);
    m_room = QSize(static_cast<int>(std::ceil(m_natural.width() * (growth - 1) / 2)),
                   static_cast<int>(std::ceil(m_natural.height() * (growth - 1) / 2)));
    // Tells layouts that the size hints changed.
    updateGeometry();
    fitButton();
}

void GentleUpdateView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitButton();
}

void GentleUpdateView::fitButton() {
    // Clamped at zero for a view smaller than twice the room.
    const QSize available = (size() - 2 * m_room).expandedTo(QSize(0, 0));
    const qreal scale = m_look.shrinksToFit ? fitScale(m_natural, available) : 1.0;
    // The small epsilon keeps a product that lands just below a whole number from flooring one
    // pixel too low. The font is never smaller than 1 pixel.
    int pixels = std::max(1, static_cast<int>(std::floor(m_look.fontSize * scale + 1e-6)));
    applyLook(pixels);
    // Whole-pixel fonts can come out a little wider than the scale asked for: shrink until it fits.
    while (m_look.shrinksToFit && pixels > 1 && m_button->sizeHint().width() > available.width()) {
        --pixels;
        applyLook(pixels);
    }
    // The button is capped to the available size and centred in the view.
    const QSize button = m_button->sizeHint().boundedTo(available);
    m_button->setGeometry(
        QRect(QPoint((width() - button.width()) / 2, (height() - button.height()) / 2), button));
}

void GentleUpdateView::applyLook(int fontPixels) {
    // A repeated size is skipped, so refits during resizing do not restyle the button.
    if (fontPixels == m_appliedFontPixels)
        return;
    m_appliedFontPixels = fontPixels;
    // Paddings and corners follow the font, so the whole button keeps its proportions.
    const qreal factor = fontPixels / m_look.fontSize;
    FlatButton style = m_look.style;
    style.radius *= factor;
    style.horizontalPadding *= factor;
    style.verticalPadding *= factor;
    m_button->setFont(forgekit::systemFont(fontPixels, forgekit::FontWeight::semibold));
    m_button->setButtonStyle(forgekit::FlatButtonStyle(style));
}

} // namespace vandrel
