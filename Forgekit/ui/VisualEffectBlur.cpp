/*
 * Paints translucent materials: each material has a light and a dark tint colour and an opacity,
 * and a VisualEffectView fills itself with that tint, over a blurred capture of what lies beneath
 * it when it blends within the window and looks active. The capture renders the view's ancestors
 * and the siblings stacked under it into an image. blurredImage halves that image until the radius
 * is small, then runs three horizontal and vertical box-blur passes. The file-wide captureDepth
 * counter is shared by every view, so that nested views capturing one another stop after a fixed
 * depth. VisualEffectBlur only owns one such view, sized to fill it.
 */
#include "Forgekit/ui/VisualEffectBlur.h"

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/Theme.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace forgekit {

namespace {

// Per-material colours for the light and dark sides, and the opacity the tint has while the
// material looks active.
struct Tint {
    QRgb light;
    QRgb dark;
    qreal opacity;
};

// Any value not named in the switch falls through to the windowBackground entry.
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

// Over blurred content the tint lets this much of its opacity through.
constexpr qreal withinWindowTintShare = 0.55;
// Halving the resolution loses nothing that a blur of this radius (in device pixels) would keep: the blur
// runs on pixels halved until its radius is below this.
constexpr qreal halfResolutionRadius = 8;
// Nested materials each capture what lies beneath them; deeper ones than this show their tint only.
constexpr int maxCaptureDepth = 3;
// Raised while contentBeneath renders other widgets, so a view painted during that render knows it
// is nested inside a capture.
int captureDepth = 0;

// One box blur of half-width `r` along `count` lines of `length` pixels, each line `lineStep` apart and its
// pixels `step` apart, from `source` to `target`; the edge pixels extend beyond the ends.
void boxBlurLines(const std::uint32_t* source, std::uint32_t* target, int count, int length, int lineStep,
                  int step, int r) {
    // Sums of at most 255 × (2r + 1) times this stay within 32 bits; rounding keeps full values full.
    const std::uint32_t width = static_cast<std::uint32_t>(2 * r + 1);
    // Fixed-point reciprocal of the window width. For r = 2: width 5, scale = 65538 / 5 = 13107; a
    // full window 5 × 255 = 1275 gives (1275 × 13107 + 32768) >> 16 = 255.
    const std::uint32_t scale = ((1u << 16) + width / 2) / width;
    const auto mean = [scale](std::uint32_t sum) {
        return (sum * scale + (1u << 15)) >> 16;
    };
    for (int line = 0; line < count; ++line) {
        const std::uint32_t* in = source + static_cast<std::ptrdiff_t>(line) * lineStep;
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(line) * lineStep;
        // Indices outside the line are clamped to its first or last pixel, which extends the
        // edges.
        const auto at = [&](int i) {
            return in[static_cast<std::ptrdiff_t>(std::clamp(i, 0, length - 1)) * step];
        };
        // Running sums of the four channels over the window i − r … i + r, primed here for i = 0.
        std::uint32_t a = 0, red = 0, g = 0, b = 0;
        for (int i = -r; i <= r; ++i) {
            const std::uint32_t p = at(i);
            a += p >> 24;
            red += (p >> 16) & 0xff;
            g += (p >> 8) & 0xff;
            b += p & 0xff;
        }
        for (int i = 0; i < length; ++i) {
            // Colour channels are clamped to alpha so rounding can never leave a pixel that is
            // invalid as premultiplied data.
            out[static_cast<std::ptrdiff_t>(i) * step] =
                std::min<std::uint32_t>(mean(a), 255) << 24 | std::min(mean(red), mean(a)) << 16 |
                std::min(mean(g), mean(a)) << 8 | std::min(mean(b), mean(a));
            // Slides the window one pixel: the pixel entering at i + r + 1 is added and the one at
            // i − r dropped. The unsigned subtraction may wrap, but the totals stay non-negative,
            // so the wrapped results are correct.
            const std::uint32_t add = at(i + r + 1), drop = at(i - r);
            a += (add >> 24) - (drop >> 24);
            red += ((add >> 16) & 0xff) - ((drop >> 16) & 0xff);
            g += ((add >> 8) & 0xff) - ((drop >> 8) & 0xff);
            b += (add & 0xff) - (drop & 0xff);
        }
    }
}

// Each pixel the average of the 2 × 2 pixels it stands for (a last odd row or column is dropped).
QImage halved(const QImage& image) {
    // A 1-pixel-wide or 1-pixel-high source still gives a 1-pixel result; its row or column is
    // then used for both of a pair.
    QImage half(std::max(1, image.width() / 2), std::max(1, image.height() / 2),
                QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < half.height(); ++y) {
        const auto* top =
            reinterpret_cast<const std::uint32_t*>(image.constScanLine(std::min(2 * y, image.height() - 1)));
        const auto* bottom = reinterpret_cast<const std::uint32_t*>(
            image.constScanLine(std::min(2 * y + 1, image.height() - 1)));
        auto* out = reinterpret_cast<std::uint32_t*>(half.scanLine(y));
        for (int x = 0; x < half.width(); ++x) {
            const int left = std::min(2 * x, image.width() - 1),
                      right = std::min(2 * x + 1, image.width() - 1);
            const std::uint32_t p[4] = {top[left], top[right], bottom[left], bottom[right]};
            std::uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Starting at 2 rounds the quarter to the nearest: channels 2, 0, 0, 0 give (2 +
                // 2) / 4 = 1, and four 255s give 1022 / 4 = 255.
                std::uint32_t sum = 2;
                for (const std::uint32_t pixel : p)
                    sum += (pixel >> shift) & 0xff;
                result |= (sum / 4) << shift;
            }
            out[x] = result;
        }
    }
    return half;
}

} // namespace

// Example: sidebar, light, active, within the window: opacity 0.75 × 0.55 = 0.4125. Looking
// inactive gives opacity 1 in either mode.
QColor visualEffectTint(VisualEffectMaterial material, bool dark, bool active,
                        VisualEffectBlendingMode blendingMode) {
    const Tint tint = tintOf(material);
    QColor color = QColor::fromRgb(dark ? tint.dark : tint.light);
    qreal opacity = active ? tint.opacity : 1.0;
    if (active && blendingMode == VisualEffectBlendingMode::withinWindow)
        opacity *= withinWindowTintShare;
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// A null image comes back unchanged, without conversion.
QImage blurredImage(const QImage& image, qreal radius) {
    if (image.isNull())
        return image;
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal dpr = image.devicePixelRatio();
    const qreal logicalWidth = result.width() / dpr;
    qreal deviceRadius = radius * dpr;
    // Example: radius 24 at ratio 2 is 48 device pixels; it halves to 24, 12 and then 6, which is
    // below 8, so the blur runs at one eighth of the resolution. The loop also stops once either
    // side is 1 pixel.
    while (deviceRadius >= halfResolutionRadius && result.width() > 1 && result.height() > 1) {
        result = halved(result);
        deviceRadius /= 2;
    }
    // The logical size stays: fewer pixels over the same width.
    result.setDevicePixelRatio(result.width() / logicalWidth);
    // Three box blurs of width w have the variance (w² − 1) / 4 of the Gaussian they approximate.
    const qreal sigma = deviceRadius / 2;
    // Solving (w² − 1) / 4 = σ² for w = 2r + 1. Continuing the example, σ = 3 gives (√37 − 1) / 2
    // ≈ 2.54, so r = 3.
    const int r = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    // A blur too small for one pixel of half-width returns the image as converted and halved, but
    // not blurred.
    if (r <= 0)
        return result;
    const int width = result.width(), height = result.height();
    const int stride = static_cast<int>(result.bytesPerLine() / 4);
    auto* pixels = reinterpret_cast<std::uint32_t*>(result.bits());
    // The passes alternate between the image and this buffer: rows go into the buffer, then
    // columns come back into the image.
    std::vector<std::uint32_t> buffer(static_cast<std::size_t>(stride) * height);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurLines(pixels, buffer.data(), height, width, stride, 1, r);
        boxBlurLines(buffer.data(), pixels, width, height, 1, stride, r);
    }
    return result;
}

VisualEffectView::VisualEffectView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("visualEffectView"));
    // Clicks pass through to what lies beneath.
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
        // Tracks the window's activation; changeEvent repaints when that changes.
        return isActiveWindow();
    }
    // Reached only for a value not named in the switch.
    return true;
}

bool VisualEffectView::blursWithinWindow() const {
    return m_blendingMode == VisualEffectBlendingMode::withinWindow && looksActive();
}

QColor VisualEffectView::tint() const {
    return visualEffectTint(m_material, drawsDarkSide(appearanceOf(this)), looksActive(), m_blendingMode);
}

QImage VisualEffectView::contentBeneath(int margin) const {
    const qreal dpr = devicePixelRatioF();
    const QRect area = rect().adjusted(-margin, -margin, margin, margin);
    QImage image((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    if (area.isEmpty())
        return image;

    // From the window down to this view: each widget on the way paints itself, then the siblings of the
    // next one that are stacked below it paint themselves whole. Nothing above this view takes part.
    std::vector<QWidget*> chain;
    // Collects the view and its ancestors up to its window, or up to the topmost parent if no
    // window is met. After the reverse, the window comes first and the view last.
    for (QWidget* widget = const_cast<VisualEffectView*>(this);; widget = widget->parentWidget()) {
        chain.push_back(widget);
        if (widget->isWindow() || !widget->parentWidget())
            break;
    }
    std::reverse(chain.begin(), chain.end());
    QWidget* window = chain.front();
    // The capture's top-left corner in window coordinates: the view's position in the window,
    // moved out by the margin.
    const QPoint origin = mapTo(window, QPoint()) + area.topLeft();
    QPainter painter(&image);
    const auto paintWidget = [&](QWidget* widget, QWidget::RenderFlags flags) {
        const QPoint widgetOrigin = widget == window ? QPoint() : widget->mapTo(window, QPoint());
        // The part of the capture this widget covers, in its own coordinates, which is then
        // rendered to the matching spot in the image.
        const QRect source = QRect(origin - widgetOrigin, area.size()) & widget->rect();
        if (source.isEmpty())
            return;
        widget->render(&painter, widgetOrigin - origin + source.topLeft(), QRegion(source), flags);
    };
    // A VisualEffectView rendered during this capture sees the raised depth, and paintEvent stops
    // nesting captures once the depth reaches maxCaptureDepth.
    ++captureDepth;
    // The last entry is the view itself, so it is never painted into its own backdrop.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        QWidget* ancestor = chain[i];
        // Only the window gets its background. Ancestors are rendered without DrawChildren, so
        // their other children come only from the sibling loop.
        paintWidget(ancestor, ancestor == window ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
        // Children are kept in stacking order, bottom first. Stopping at the next link in the
        // chain leaves out everything stacked above it. Invisible siblings and separate windows
        // are skipped.
        for (QObject* child : ancestor->children()) {
            if (child == chain[i + 1])
                break;
            auto* sibling = qobject_cast<QWidget*>(child);
            if (sibling && !sibling->isWindow() && sibling->isVisible())
                paintWidget(sibling, QWidget::DrawChildren);
        }
    }
    --captureDepth;
    return image;
}

void VisualEffectView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (blursWithinWindow() && captureDepth < maxCaptureDepth) {
        // The blur of any pixel depends on its neighbours: a change beneath part of the view redraws it all.
        if (!(QRegion(rect()) - event->region()).isEmpty())
            update();
        // Captures margin pixels beyond each side, so the blur near the edges mixes in the real
        // neighbours rather than extended edge pixels.
        const int margin = static_cast<int>(std::ceil(blurRadius));
        const QImage blurred = blurredImage(contentBeneath(margin), blurRadius);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The blurred image may be at a fraction of the resolution. Drawn at its logical size with
        // smooth scaling, it covers the view and the margin.
        painter.drawImage(QRectF(QPointF(-margin, -margin), QSizeF(size()) + QSizeF(2 * margin, 2 * margin)),
                          blurred);
    }
    // The tint is painted in every case. Without a blur it is the only thing drawn.
    painter.fillRect(rect(), tint());
}

void VisualEffectView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Repaints on activation changes, because looksActive and the tint may follow the window.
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
    // The view starts within the window; configure then sets the mode that was passed in.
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
    // Keeps the effect view covering this widget at every size.
    m_effectView->setGeometry(rect());
}

} // namespace forgekit
