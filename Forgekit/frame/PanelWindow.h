#pragma once

#include "Forgekit/frame/ForgekitWindow.h"

namespace forgekit {

/// A movable floating panel around a view, shown at a point, centred or at a screen position. The status
/// panel and the in-app notification panel are panels. Main thread.
class PanelWindow : public ForgekitWindow {
    Q_OBJECT
public:
    explicit PanelWindow(QWidget* parent = nullptr);

    /// A panel around `view` (which it takes), not yet shown and owned by the caller: floating, transparent,
    /// movable by its background. Without a style mask it gets the full-size content view style; without a
    /// collection behaviour it keeps the window's own.
    static PanelWindow* window(QWidget* view, QScreen* screen = nullptr,
                               std::optional<ScreenCorner> corner = std::nullopt,
                               std::optional<unsigned> styleMask = std::nullopt,
                               std::optional<unsigned> collectionBehavior = std::nullopt);

    /// Places the panel at `corner` of the chosen screen (see `moveToScreen`), else with no point centres it
    /// on the screen it is on (`screen` is then not used), else puts its top-left corner at `point`; then
    /// shows it in front, and with `activate` activates the application.
    void show(std::optional<QPoint> point, bool animate, bool activate,
              std::optional<ScreenCorner> corner = std::nullopt, std::optional<double> margin = std::nullopt,
              std::optional<double> marginHorizontal = std::nullopt, QScreen* screen = nullptr);
    using QWidget::show;
};

} // namespace forgekit
