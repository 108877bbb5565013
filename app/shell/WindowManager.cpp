#include "app/shell/WindowManager.h"

#include <QApplication>
#include <QWidget>

namespace dawnbox {

namespace {

template <class Matches>
QWidget* firstWindow(Matches matches) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && matches(widget->windowTitle()))
            return widget;
    }
    return nullptr;
}

} // namespace

WindowManager& WindowManager::shared() {
    // Kept for the process: the scenes and the delegate refer to it until the end.
    static WindowManager* const instance = new WindowManager;
    return *instance;
}

void WindowManager::setWindowToOpen(std::optional<QString> identifier) {
    m_windowToOpen = std::move(identifier);
    emit windowToOpenChanged();
}

QWidget* WindowManager::mainWindow() {
    return firstWindow([](const QString& title) { return title == mainWindowTitle; });
}

QWidget* WindowManager::settingsWindow() {
    return firstWindow([](const QString& title) { return title.contains(settingsWindowTitlePart); });
}

void WindowManager::orderFrontRegardless(QWidget* window) {
    if (!window)
        return;
    window->show();
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace dawnbox
