#pragma once

#include "Forgekit/Extensions/Appearance.h"

#include <QColor>
#include <QWidget>
#include <optional>

namespace forgekit {

/// The translucent materials of the platform's interface, by where they are used.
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

/// The colour a material is drawn with where the desktop blurs nothing: a translucent tint of its colour
/// in the appearance, opaque while the material looks inactive.
QColor visualEffectTint(VisualEffectMaterial material, bool dark, bool active);

/// A view filled with a material: the kit's stand-in for the platform's visual-effect view. Linux desktops
/// offer applications no blur of what lies behind a view, so it paints the material's translucent tint.
/// With an appearance it draws in that one, otherwise in its window's. It takes no input.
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

    /// Whether the material looks active now.
    bool looksActive() const;
    /// The colour it is drawn with now.
    QColor tint() const;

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
