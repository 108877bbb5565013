#pragma once

#include "Forgekit/Extensions/Appearance.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <optional>

namespace forgekit {

/// The kit's translucent materials, by where they are used.
enum class VisualEffectMaterial {
    titlebar,
    selection,
    menu,
    popover,
    sidebar,
    headerView,
    sheet,
    windowBackground,
    hudWindow,
    fullScreenUI,
    toolTip,
    contentBackground,
    underWindowBackground,
    underPageBackground,
};

/// What a material shows through: what lies behind the window, or the window's own content behind the view.
enum class VisualEffectBlendingMode { behindWindow, withinWindow };

/// Whether a material looks active: as its window does, always, or never.
enum class VisualEffectState { followsWindowActiveState, active, inactive };

/// The colour a material is drawn with: a translucent tint of its colour in the appearance, opaque while the
/// material looks inactive. Behind the window, where the desktop blurs nothing, the tint is all there is and
/// is nearly opaque; within the window it lies over the blurred content beneath and lets more of it through.
QColor visualEffectTint(VisualEffectMaterial material, bool dark, bool active,
                        VisualEffectBlendingMode blendingMode = VisualEffectBlendingMode::behindWindow);

/// A blurred copy of `image` (premultiplied ARGB) that looks like a Gaussian blur of `radius` logical
/// pixels (standard deviation radius / 2, made of three box blurs), edges extended. Where the radius is
/// large enough that no detail of the finer pixels could show, it is made at a half, a quarter... of the
/// resolution and says so by its device pixel ratio: drawn at its logical size, with smooth scaling, it
/// covers the image.
QImage blurredImage(const QImage& image, qreal radius);

/// A view filled with a material: a tinted, blurred backdrop. Blending within
/// the window, it shows what lies beneath it in its own window (its parents' painting and the siblings
/// stacked under it), blurred, under the material's tint. Linux desktops offer applications no blur of what
/// lies behind the window, so blending behind the window paints the material's tint alone. A material that
/// looks inactive is opaque either way. With an appearance it draws in that one, otherwise in its window's.
/// It takes no input.
class VisualEffectView : public QWidget {
    Q_OBJECT
public:
    explicit VisualEffectView(QWidget* parent = nullptr);

    VisualEffectMaterial material() const { return m_material; }
    void setMaterial(VisualEffectMaterial material);
    VisualEffectBlendingMode blendingMode() const { return m_blendingMode; }
    void setBlendingMode(VisualEffectBlendingMode mode);
    VisualEffectState state() const { return m_state; }
    void setState(VisualEffectState state);
    std::optional<AppearanceName> appearance() const { return m_appearance; }
    void setAppearance(std::optional<AppearanceName> appearance);

    /// How far the blur within the window spreads each pixel, in logical pixels.
    static constexpr qreal blurRadius = 24;

    /// Whether the material looks active now.
    bool looksActive() const;
    /// Whether it draws the blurred content beneath it now: within the window and active.
    bool blursWithinWindow() const;
    /// The colour it is drawn with now.
    QColor tint() const;
    /// What lies beneath the view in its window, `margin` logical pixels beyond it on every side, as the
    /// window would show it without this view and what is stacked above it (at the view's pixel density).
    QImage contentBeneath(int margin) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    VisualEffectMaterial m_material = VisualEffectMaterial::windowBackground;
    VisualEffectBlendingMode m_blendingMode = VisualEffectBlendingMode::behindWindow;
    VisualEffectState m_state = VisualEffectState::followsWindowActiveState;
    std::optional<AppearanceName> m_appearance;
};

/// A blurred background of a material for whatever is laid over it: one VisualEffectView that lives as long
/// as this view and is set up again by `configure`. Made with the four values; the effect view starts
/// blending within the window and takes the given mode at once.
class VisualEffectBlur : public QWidget {
    Q_OBJECT
public:
    struct Configuration {
        VisualEffectMaterial material;
        VisualEffectBlendingMode blendingMode;
        VisualEffectState state;
        std::optional<AppearanceName> appearance;
    };

    VisualEffectBlur(VisualEffectMaterial material, VisualEffectBlendingMode blendingMode,
                     VisualEffectState state, std::optional<AppearanceName> appearance,
                     QWidget* parent = nullptr);

    VisualEffectView* effectView() const { return m_effectView; }
    /// Sets the material, the blending mode, the state and the appearance, in this order.
    void configure(const Configuration& configuration);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    VisualEffectView* m_effectView;
};

} // namespace forgekit
