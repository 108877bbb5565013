/*
 * Connects the screen queries to the running application: each argument-less form passes
 * QGuiApplication::screens() and, where the pointer matters, the current pointer location to the
 * template form over a list. Its own logic is turning a connector name into a display identifier
 * and recognising built-in panels by connector prefix.
 */
#include "Forgekit/Extensions/Screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace forgekit::screens {

std::optional<DisplayID> displayIDForName(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    // FNV-1a: stable across runs and Qt versions, unlike qHash.
    DisplayID hash = 2166136261u;
    for (char byte : name.toUtf8()) {
        // Bytes are widened as unsigned so that UTF-8 bytes above 0x7F are mixed as 128 to 255,
        // not as negative values.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

bool isBuiltinConnector(const QString& name) {
    for (const char* prefix : {"eDP", "LVDS", "DSI"}) {
        // Prefix match ignoring case: "edp-1" and "LVDS1" both count.
        if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

PointerLocation currentPointer() {
    const QPoint position = QCursor::pos();
    // screenAt gives null where no screen covers the position, and displayID then gives none.
    return {position, displayID(QGuiApplication::screenAt(position))};
}

bool hasMouse(const QScreen* screen) {
    return hasMouse(screen, currentPointer());
}

QScreen* withMouse() {
    return withMouse(QGuiApplication::screens(), currentPointer());
}

QScreen* externalWithMouse() {
    return externalWithMouse(QGuiApplication::screens(), currentPointer());
}

QList<QScreen*> externalScreens() {
    return externalScreens(QGuiApplication::screens());
}

QScreen* onlyExternalScreen() {
    return onlyExternalScreen(QGuiApplication::screens());
}

QScreen* builtin() {
    return builtin(QGuiApplication::screens());
}

std::optional<DisplayID> builtinDisplayID() {
    return builtinDisplayID(QGuiApplication::screens());
}

QScreen* forDisplayID(DisplayID id) {
    return forDisplayID(QGuiApplication::screens(), id);
}

QList<DisplayID> onlineDisplayIDs() {
    return onlineDisplayIDs(QGuiApplication::screens());
}

QList<DisplayID> activeDisplayIDs() {
    return activeDisplayIDs(QGuiApplication::screens());
}

bool isOnline(DisplayID id) {
    return isOnline(QGuiApplication::screens(), id);
}

bool isActive(DisplayID id) {
    return isActive(QGuiApplication::screens(), id);
}

} // namespace forgekit::screens
