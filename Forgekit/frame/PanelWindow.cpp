/*
 * Makes and shows movable floating panels. window sets up a new panel around a view and stores its
 * screen and corner for later placement. show places the panel by corner, by centring or at a
 * point, then presents it.
 */
#include "Forgekit/frame/PanelWindow.h"

#include "Forgekit/Extensions/Bundles.h"

namespace forgekit {

PanelWindow::PanelWindow(QWidget* parent)
    : ForgekitWindow(parent) {}

PanelWindow* PanelWindow::window(QWidget* view, QScreen* screen, std::optional<ScreenCorner> corner,
                                 std::optional<unsigned> styleMask,
                                 std::optional<unsigned> collectionBehavior) {
    auto* panel = new PanelWindow;
    panel->setObjectName(QStringLiteral("panelWindow"));
    panel->setAccessibleName(QStringLiteral("Panel"));
    panel->setContentView(view);
    panel->screenPlacement = QPointer<QScreen>(screen);
    panel->screenCorner = corner;
    panel->setLevel(WindowLevel::floating);
    // The style mask is always set, falling back to the full-size content view style. The
    // collection behaviour changes only when one is given.
    panel->setStyleMask(styleMask.value_or(WindowStyle::fullSizeContentView));
    if (collectionBehavior)
        panel->setCollectionBehavior(*collectionBehavior);
    // Panels can be dragged by their background, unlike on-screen displays.
    panel->setMovableByBackground(true);
    return panel;
}

void PanelWindow::show(std::optional<QPoint> point, bool animate, bool activate,
                       std::optional<ScreenCorner> corner, std::optional<double> margin,
                       std::optional<double> marginHorizontal, QScreen* screen) {
    // Screen and margins are used only in this branch. The other two branches ignore them.
    if (corner) {
        moveToScreen(screen, corner, margin, marginHorizontal, animate);
    } else if (!point) {
        // center uses the visible frame of the screen the window is on, so the screen argument is
        // not consulted here.
        place(animate, [](WindowAnimator& target) { target.center(); });
    } else {
        const QPoint origin = *point;
        place(animate, [origin](WindowAnimator& target) { target.setFrameOrigin(origin); });
    }
    present();
    // A panel that may take the focus was activated by `present`; another one leaves the focus where it is
    // and brings the application's own window forward.
    if (activate && !allowToBecomeKey())
        activateApp();
}

} // namespace forgekit
