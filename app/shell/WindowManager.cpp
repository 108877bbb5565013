/*
 * Keeps one process-wide registry of the program's windows and its pending window request.
 * shared() makes the single instance lazily, and the static accessors read its guarded pointers
 * through it, so a window that has been destroyed reads back as null. setWindowToOpen stores the
 * request and emits windowToOpenChanged on every call, even for an equal value.
 */
#include "app/shell/WindowManager.h"

#include "Forgekit/Util/Shared.h"

#include <QWidget>

namespace dawnbox {

WindowManager& WindowManager::shared() {
    // Kept for the process: the scenes and the delegate refer to it until the end.
    static const forgekit::Shared<WindowManager> owner(
        [] { return std::shared_ptr<WindowManager>(new WindowManager); });
    return owner.get();
}

void WindowManager::setWindowToOpen(std::optional<QString> identifier) {
    m_windowToOpen = std::move(identifier);
    emit windowToOpenChanged();
}

QWidget* WindowManager::mainWindow() {
    return shared().m_mainWindow;
}

void WindowManager::setMainWindow(QWidget* window) {
    m_mainWindow = window;
}

bool WindowManager::isMainWindow(const QWidget* window) {
    // Null is refused before comparing, because mainWindow() is itself null while no main window
    // exists; without the check, isMainWindow(nullptr) would be true then.
    return window && window == mainWindow();
}

QWidget* WindowManager::settingsWindow() {
    return shared().m_settingsWindow;
}

void WindowManager::setSettingsWindow(QWidget* window) {
    m_settingsWindow = window;
}

void WindowManager::orderFrontRegardless(QWidget* window) {
    if (!window)
        return;
    window->show();
    // show() alone leaves a minimised window iconified, so it is restored first, then raised and
    // activated.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace dawnbox
