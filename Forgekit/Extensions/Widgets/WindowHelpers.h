#pragma once

#include "Forgekit/Extensions/Widgets/Transition.h"

#include <QColor>
#include <QEasingCurve>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

class QScreen;

// Presenting windows: windows made from named scenes (optionally as a click-through overlay over a screen),
// dialogs shown as sheets of their window, transition animations, and a shadow that draws nothing.

namespace forgekit {

/// The application's scenes by identifier. A scene that makes a QWidget makes a window controller: the
/// widget, shown as a window of its own.
class Storyboard {
public:
    using SceneFactory = std::function<std::unique_ptr<QObject>()>;

    void registerScene(const QString& identifier, SceneFactory factory);
    /// A new object of the scene; nullptr for an unknown identifier.
    std::unique_ptr<QObject> instantiate(const QString& identifier) const;

    /// The application's main storyboard; none unless one was set.
    static std::shared_ptr<Storyboard> main();
    static void setMain(std::shared_ptr<Storyboard> storyboard);

private:
    QHash<QString, SceneFactory> m_scenes;
};

/// Where a window stands among the others.
enum class WindowLevel {
    normal,
    floating, ///< above the normal windows
};

/// Shows the window controller in `slot`, making it from the main storyboard's scene `identifier` first when
/// the slot is empty (the slot stays empty when the scene makes no window controller, and nothing is shown).
/// With a screen, the window moves to the screen's top-left corner, or covers the screen with `fillScreen`.
/// The window gets the level and is made translucent with `background` as its colour. An `overlay` lets the
/// pointer through, takes no focus, stays out of the task bar and window cycling, and shows on every
/// workspace (X11). With `show`, the window is shown and raised, and activated when it can take focus.
/// Runs on the main thread; a call from another thread waits for it.
void showStoryboardWindow(const QString& identifier, QPointer<QWidget>& slot, QScreen* screen = nullptr,
                          bool show = true, const QColor& background = Qt::transparent,
                          WindowLevel level = WindowLevel::normal, bool fillScreen = false,
                          bool overlay = false);

/// Where a sheet of `size` (its frame) goes over a window whose content lies at `window`: across the
/// window's middle with its top at the top of the content, moved inside `screen` (when not empty) as far as
/// it fits. Screen coordinates.
QPoint sheetPosition(const QRect& window, const QSize& size, const QRect& screen);

/// Shows `dialog` as a sheet of its parent's window from now on: each time the program shows it, it comes
/// at `sheetPosition` over that window, so that the window's middle, where a view says what it has to say
/// when it is empty, stays in sight. A dialog without a parent stays where the window manager puts it.
void presentAsSheet(QWidget* dialog);

/// Opens `window` (a top-level window, not shown yet or hidden) in the free area of its screen: `wanted`
/// large (without its frame) where that fits, else as large as fits but never below the window's minimum
/// size, centred, with its title bar on the screen (`openingPlacement`: room is left for panels where the
/// platform reports the whole screen as free). The frame is the one the window
/// manager gave the window when it was last shown, else a typical title bar and border.
void placeWithinScreen(QWidget* window, const QSize& wanted);

/// A new transition animation: `seconds` long, of `type` from `subtype`, with progress running from
/// `startProgress` to `endProgress` along `timing`. A view's layer plays it (`ViewLayer::addTransition`).
std::unique_ptr<TransitionAnimation> makeTransition(TransitionType type, TransitionSubtype subtype,
                                                    const QEasingCurve& timing, double seconds,
                                                    float startProgress, float endProgress);

/// A shadow as a view draws it.
struct Shadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
};

/// The shared shadow that draws nothing: clear colour, no offset, no blur.
const Shadow& clearShadow();

} // namespace forgekit
