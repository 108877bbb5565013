/*
 * Places and presents top-level windows. SheetPlacement watches a dialog's Show events from the
 * program and moves the dialog to the position sheetPosition computes against the nearest visible
 * ancestor window. A process-wide Storyboard, guarded by a mutex, maps identifiers to scene
 * factories; showStoryboardWindow runs on the main thread, makes the scene into the caller's slot
 * on first use, then applies screen, flags, background and stacking. The file also fits new
 * windows to a screen, builds the transitions ViewLayer plays and provides a clear shadow.
 */
#include "Forgekit/Extensions/Widgets/WindowHelpers.h"

#include "Forgekit/Extensions/Geometry.h"
#include "Forgekit/Extensions/Widgets/X11WorkspaceState.h"
#include "Forgekit/Util/Dispatch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace forgekit {

namespace {

// Places its dialog as a sheet each time the program shows it (a window restored by the desktop shows
// itself again spontaneously and stays where it is).
class SheetPlacement : public QObject {
public:
    using QObject::QObject;

protected:
    // Passing on to the base filter lets the dialog show as usual after it has been moved.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            if (auto* dialog = qobject_cast<QWidget*>(watched); dialog && dialog->isWindow())
                place(dialog);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void place(QWidget* dialog) {
        // The nearest window on screen: a dialog raised as another one closes (an alert after a sheet) may
        // still have that one as its parent.
        const QWidget* window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        // Hidden ancestors are skipped; with no visible window the dialog keeps its position.
        while (window && !window->isVisible())
            window = window->parentWidget() ? window->parentWidget()->window() : nullptr;
        if (!window)
            return;
        // Activating the layout first lets the frame size used below be the one the layout gives
        // the dialog.
        if (QLayout* layout = dialog->layout())
            layout->activate();
        const QScreen* screen = window->screen();
        // Without a screen the empty rectangle turns off clamping in sheetPosition.
        dialog->move(sheetPosition(window->geometry(), dialog->frameGeometry().size(),
                                   screen ? screen->availableGeometry() : QRect()));
    }
};

std::mutex storyboardMutex;
// main returns a copy of the pointer, so a storyboard in use stays alive even if setMain replaces
// it.
std::shared_ptr<Storyboard> mainStoryboard;

void showOnMainThread(const QString& identifier, QPointer<QWidget>& slot, QScreen* screen, bool show,
                      const QColor& background, WindowLevel level, bool fillScreen, bool overlay) {
    const std::shared_ptr<Storyboard> storyboard = Storyboard::main();
    // Without a main storyboard nothing is shown or changed.
    if (!storyboard)
        return;
    // A window still alive in the slot is reused; otherwise the scene is made, and a scene that is
    // no QWidget is destroyed at the end of this block.
    if (!slot) {
        std::unique_ptr<QObject> scene = storyboard->instantiate(identifier);
        if (auto* window = qobject_cast<QWidget*>(scene.get())) {
            // Releasing keeps the window alive past this scope; the slot only tracks it.
            scene.release();
            slot = window;
        }
        if (!slot)
            return;
    }
    QWidget* window = slot;

    if (screen) {
        // Filling takes the screen's whole geometry; otherwise only the window's origin moves to
        // the screen's top-left.
        if (fillScreen)
            window->setGeometry(screen->geometry());
        else
            window->move(screen->geometry().topLeft());
    }

    Qt::WindowFlags flags = window->windowFlags() | Qt::Window;
    // Any level other than floating clears the stays-on-top hint.
    flags.setFlag(Qt::WindowStaysOnTopHint, level == WindowLevel::floating);
    // An overlay lets input through, takes no focus and is a tool window.
    if (overlay)
        flags |= Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::Tool;
    // Changing the flags hides a shown window; leave them alone when nothing changes.
    if (flags != window->windowFlags())
        window->setWindowFlags(flags);
    // The palette's window colour, filled automatically, supplies the background over a
    // translucent window.
    window->setAttribute(Qt::WA_TranslucentBackground, true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, background);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    if (overlay)
        showOnAllWorkspaces(window);

    if (show) {
        // Windows that accept focus are also activated; every window is then shown and raised.
        if (!window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
            window->show();
            window->activateWindow();
        }
        window->show();
        window->raise();
    }
}
} // namespace

void Storyboard::registerScene(const QString& identifier, SceneFactory factory) {
    m_scenes.insert(identifier, std::move(factory));
}

std::unique_ptr<QObject> Storyboard::instantiate(const QString& identifier) const {
    const auto found = m_scenes.constFind(identifier);
    // An unknown identifier or an empty factory gives no scene.
    if (found == m_scenes.constEnd() || !*found)
        return nullptr;
    return (*found)();
}

std::shared_ptr<Storyboard> Storyboard::main() {
    std::lock_guard lock(storyboardMutex);
    return mainStoryboard;
}

void Storyboard::setMain(std::shared_ptr<Storyboard> storyboard) {
    std::lock_guard lock(storyboardMutex);
    mainStoryboard = std::move(storyboard);
}

void showStoryboardWindow(const QString& identifier, QPointer<QWidget>& slot, QScreen* screen, bool show,
                          const QColor& background, WindowLevel level, bool fillScreen, bool overlay) {
    runOnMainSync(
        [&] { showOnMainThread(identifier, slot, screen, show, background, level, fillScreen, overlay); });
}

QPoint sheetPosition(const QRect& window, const QSize& size, const QRect& screen) {
    // Centred horizontally on the window, top edges aligned. Example: window left 100 width 800
    // and dialog width 400 give x 300.
    QPoint position(window.left() + (window.width() - size.width()) / 2, window.top());
    if (!screen.isEmpty()) {
        // QRect::right is left plus width minus 1, hence the +1: on a screen from 0 to 1919, a 400
        // wide dialog has x at most 1520.
        position.setX(std::max(screen.left(), std::min(position.x(), screen.right() + 1 - size.width())));
        position.setY(std::max(screen.top(), std::min(position.y(), screen.bottom() + 1 - size.height())));
    }
    return position;
}

void placeWithinScreen(QWidget* window, const QSize& wanted) {
    if (!window)
        return;
    // A widget without a screen yet falls back to the primary screen.
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A title bar and a thin border of the usual window managers, until the window has had a frame.
    QMargins frame(4, 36, 4, 4);
    // Real frame margins exist only once the native window is created; null margins keep the
    // estimate.
    if (const QWindow* handle = window->windowHandle();
        handle && window->testAttribute(Qt::WA_WState_Created)) {
        if (const QMargins known = handle->frameMargins(); !known.isNull())
            frame = known;
    }
    // Where the platform reports the whole screen as free, room is left for the panels it does not tell of.
    const WindowPlacement placement =
        openingPlacement(wanted, window->minimumSizeHint().expandedTo(window->minimumSize()),
                         screen->geometry(), screen->availableGeometry(), frame);
    // The size is applied before the position, which openingPlacement computed for that size.
    window->resize(placement.size);
    window->move(placement.position);
}

void presentAsSheet(QWidget* dialog) {
    // SheetPlacement has no meta-object of its own, so findChild would take any child for one.
    if (!dialog ||
        std::any_of(dialog->children().begin(), dialog->children().end(),
                    [](const QObject* child) { return dynamic_cast<const SheetPlacement*>(child); }))
        return;
    // The filter is parented to the dialog and goes with it; a second call finds it and adds
    // nothing.
    dialog->installEventFilter(new SheetPlacement(dialog));
}

std::unique_ptr<TransitionAnimation> makeTransition(TransitionType type, TransitionSubtype subtype,
                                                    const QEasingCurve& timing, double seconds,
                                                    float startProgress, float endProgress) {
    auto transition = std::make_unique<TransitionAnimation>();
    // Seconds become milliseconds held within 0 and INT32_MAX, so the int conversion cannot
    // overflow; 0.25 gives 250, and NaN or a negative value gives 0.
    const double milliseconds =
        std::isfinite(seconds) ? std::clamp(seconds * 1000, 0.0, double(INT32_MAX)) : 0;
    transition->setDuration(static_cast<int>(std::lround(milliseconds)));
    transition->setType(type);
    transition->setSubtype(subtype);
    // The start and end values are kept as given; ViewLayer::addTransition holds them within 0 to
    // 1 when it reads them.
    transition->setStartValue(startProgress);
    transition->setEndValue(endProgress);
    transition->setEasingCurve(timing);
    return transition;
}

const Shadow& clearShadow() {
    // One shared instance is built on the first call, so the returned reference stays valid.
    static const Shadow shadow{QColor(Qt::transparent), QPointF(0, 0), 0};
    return shadow;
}

} // namespace forgekit
