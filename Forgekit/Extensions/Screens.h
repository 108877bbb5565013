#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <concepts>
#include <cstdint>
#include <optional>

class QScreen;

// Screens, their display identifiers, and which of them are built in or hold the mouse pointer. Qt numbers
// no displays, so a display identifier is derived from the screen's connector name ("eDP-1", "HDMI-A-1"):
// it stays the same for as long as that output is connected. A panel built into the machine is one on an
// eDP, LVDS or DSI connector. Each query comes in two forms: over a given list of screen-like objects (in
// the order given), and over the application's screens (QScreen, main thread).

namespace forgekit::screens {

using DisplayID = std::uint32_t;

/// At most this many displays are reported as online or active.
inline constexpr int maxDisplayCount = 16;

/// Anything with a QScreen's name() and geometry().
template <class S>
concept ScreenLike = requires(const S& screen) {
    { screen.name() } -> std::convertible_to<QString>;
    { screen.geometry() } -> std::convertible_to<QRect>;
};

/// Where the pointer is: its position in screen coordinates, and the display that the window system reports
/// under it, when it reports one.
struct PointerLocation {
    QPoint position;
    std::optional<DisplayID> display;
};

/// The identifier for a connector name; none for an empty name.
std::optional<DisplayID> displayIDForName(const QString& name);
/// Whether the connector is that of a built-in panel (eDP, LVDS, DSI; any case).
bool isBuiltinConnector(const QString& name);

template <ScreenLike S>
std::optional<DisplayID> displayID(const S* screen) {
    return screen ? displayIDForName(screen->name()) : std::nullopt;
}

template <ScreenLike S>
bool hasDisplayID(const S* screen, DisplayID id) {
    return displayID(screen) == id;
}

/// True when the screen has an identifier and its display is built in.
template <ScreenLike S>
bool isBuiltin(const S* screen) {
    return displayID(screen).has_value() && isBuiltinConnector(screen->name());
}

/// Whether the object is a screen that shows things (every screen Qt reports does).
template <ScreenLike S>
bool isScreen(const S* screen) {
    return screen != nullptr;
}

/// True when the pointer lies in the screen's geometry, or when the window system reports the screen's
/// display under the pointer.
template <ScreenLike S>
bool hasMouse(const S* screen, const PointerLocation& pointer) {
    if (!screen)
        return false;
    if (screen->geometry().contains(pointer.position))
        return true;
    const auto id = displayID(screen);
    return id && pointer.display == id;
}

template <ScreenLike S>
S* withMouse(const QList<S*>& screens, const PointerLocation& pointer) {
    for (S* screen : screens) {
        if (hasMouse(screen, pointer))
            return screen;
    }
    return nullptr;
}

/// The first screen that is not built in and holds the pointer.
template <ScreenLike S>
S* externalWithMouse(const QList<S*>& screens, const PointerLocation& pointer) {
    for (S* screen : screens) {
        if (!isBuiltin(screen) && hasMouse(screen, pointer))
            return screen;
    }
    return nullptr;
}

/// Every screen except the built-in ones (a screen without identifier counts as external), in order.
template <ScreenLike S>
QList<S*> externalScreens(const QList<S*>& screens) {
    QList<S*> result;
    for (S* screen : screens) {
        if (!isBuiltin(screen))
            result.append(screen);
    }
    return result;
}

/// The external screen when there is exactly one.
template <ScreenLike S>
S* onlyExternalScreen(const QList<S*>& screens) {
    const QList<S*> external = externalScreens(screens);
    return external.size() == 1 ? external.first() : nullptr;
}

template <ScreenLike S>
S* firstBuiltinScreen(const QList<S*>& screens) {
    for (S* screen : screens) {
        if (isBuiltin(screen))
            return screen;
    }
    return nullptr;
}

template <ScreenLike S>
S* builtin(const QList<S*>& screens) {
    return firstBuiltinScreen(screens);
}

template <ScreenLike S>
S* forDisplayID(const QList<S*>& screens, DisplayID id) {
    for (S* screen : screens) {
        if (hasDisplayID(screen, id))
            return screen;
    }
    return nullptr;
}

/// The identifiers of the first 16 screens that have one. Qt lists only displays in use, so the online
/// and the active displays are the same.
template <ScreenLike S>
QList<DisplayID> onlineDisplayIDs(const QList<S*>& screens) {
    QList<DisplayID> ids;
    for (S* screen : screens) {
        if (ids.size() == maxDisplayCount)
            break;
        if (const auto id = displayID(screen))
            ids.append(*id);
    }
    return ids;
}

template <ScreenLike S>
QList<DisplayID> activeDisplayIDs(const QList<S*>& screens) {
    return onlineDisplayIDs(screens);
}

template <ScreenLike S>
std::optional<DisplayID> builtinDisplayID(const QList<S*>& screens) {
    for (DisplayID id : onlineDisplayIDs(screens)) {
        if (isBuiltin(forDisplayID(screens, id)))
            return id;
    }
    return std::nullopt;
}

template <ScreenLike S>
bool isOnline(const QList<S*>& screens, DisplayID id) {
    return onlineDisplayIDs(screens).contains(id);
}

template <ScreenLike S>
bool isActive(const QList<S*>& screens, DisplayID id) {
    return activeDisplayIDs(screens).contains(id);
}

// Over the application's screens. Wayland reports the pointer only while it is over one of our windows.

/// The pointer's position and the screen that Qt finds under it.
PointerLocation currentPointer();

bool hasMouse(const QScreen* screen);
QScreen* withMouse();
QScreen* externalWithMouse();
QList<QScreen*> externalScreens();
QScreen* onlyExternalScreen();
QScreen* builtin();
std::optional<DisplayID> builtinDisplayID();
QScreen* forDisplayID(DisplayID id);
QList<DisplayID> onlineDisplayIDs();
QList<DisplayID> activeDisplayIDs();
bool isOnline(DisplayID id);
bool isActive(DisplayID id);

} // namespace forgekit::screens
