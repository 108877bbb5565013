#include "Forgekit/ui/VisualEffectBlur.h"

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/Theme.h"

#include <QEvent>
#include <QPainter>

namespace forgekit {

namespace {

struct Tint {
    QRgb light;
    QRgb dark;
    qreal opacity;
};

Tint tintOf(VisualEffectMaterial material) {
    switch (material) {
    case VisualEffectMaterial::titlebar:
        return {0xE8E8E8, 0x2C2C2C, 0.8};
    case VisualEffectMaterial::selection:
        return {0x3D7EE0, 0x2F63B8, 0.75};
    case VisualEffectMaterial::menu:
        return {0xF0F0F0, 0x2A2A2A, 0.85};
    case VisualEffectMaterial::popover:
        return {0xF6F6F6, 0x2E2E2E, 0.85};
    case VisualEffectMaterial::sidebar:
        return {0xE6E6E6, 0x262626, 0.75};
    case VisualEffectMaterial::headerView:
        return {0xF2F2F2, 0x232323, 0.85};
    case VisualEffectMaterial::sheet:
        return {0xF0F0F0, 0x2A2A2A, 0.9};
    case VisualEffectMaterial::windowBackground:
        return {0xECECEC, 0x1E1E1E, 0.95};
    case VisualEffectMaterial::hudWindow:
        return {0x1E1E1E, 0x141414, 0.8};
    case VisualEffectMaterial::fullScreenUI:
        return {0xF0F0F0, 0x1C1C1C, 0.8};
    case VisualEffectMaterial::toolTip:
        return {0xF5F5F5, 0x2F2F2F, 0.9};
    case VisualEffectMaterial::contentBackground:
        return {0xFFFFFF, 0x1E1E1E, 0.85};
    case VisualEffectMaterial::underWindowBackground:
        return {0xDADADA, 0x161616, 0.7};
    case VisualEffectMaterial::underPageBackground:
        return {0xD0D0D0, 0x1A1A1A, 0.8};
    }
    return {0xECECEC, 0x1E1E1E, 0.95};
}

} // namespace

QColor visualEffectTint(VisualEffectMaterial material, bool dark, bool active) {
    const Tint tint = tintOf(material);
    QColor color = QColor::fromRgb(dark ? tint.dark : tint.light);
    color.setAlphaF(static_cast<float>(active ? tint.opacity : 1.0));
    return color;
}

VisualEffectView::VisualEffectView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("visualEffectView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void VisualEffectView::setMaterial(VisualEffectMaterial material) {
    m_material = material;
    update();
}

void VisualEffectView::setBlendingMode(VisualEffectBlendingMode mode) {
    m_blendingMode = mode;
    update();
}

void VisualEffectView::setState(VisualEffectState state) {
    m_state = state;
    update();
}

void VisualEffectView::setAppearance(std::optional<AppearanceName> appearance) {
    m_appearance = appearance;
    setPreferredAppearance(this, appearance);
}

bool VisualEffectView::looksActive() const {
    switch (m_state) {
    case VisualEffectState::active:
        return true;
    case VisualEffectState::inactive:
        return false;
    case VisualEffectState::followsWindowActiveState:
        return isActiveWindow();
    }
    return true;
}

QColor VisualEffectView::tint() const {
    return visualEffectTint(m_material, drawsDarkSide(appearanceOf(this)), looksActive());
}

void VisualEffectView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), tint());
}

void VisualEffectView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        update();
}

VisualEffectBlur::VisualEffectBlur(VisualEffectMaterial material, VisualEffectBlendingMode blendingMode,
                                   VisualEffectState state, std::optional<AppearanceName> appearance,
                                   QWidget* parent)
    : QWidget(parent)
    , m_effectView(new VisualEffectView(this)) {
    setObjectName(QStringLiteral("visualEffectBlur"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_effectView->setBlendingMode(VisualEffectBlendingMode::withinWindow);
    configure({material, blendingMode, state, appearance});
}

void VisualEffectBlur::configure(const Configuration& configuration) {
    m_effectView->setMaterial(configuration.material);
    m_effectView->setBlendingMode(configuration.blendingMode);
    m_effectView->setState(configuration.state);
    m_effectView->setAppearance(configuration.appearance);
}

void VisualEffectBlur::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_effectView->setGeometry(rect());
}

} // namespace forgekit
