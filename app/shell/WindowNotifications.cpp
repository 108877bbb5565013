/*
 * Turns application-wide events into window signals. The constructor installs the object as an
 * event filter on the application, so every object's events pass through eventFilter, and the
 * destructor removes it again. Only activation, close, show and hide of top-level widgets are
 * reported, and the filter returns false in every case, so no event is consumed.
 */
#include "app/shell/WindowNotifications.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace dawnbox {

WindowNotifications::WindowNotifications(QObject* parent)
    : QObject(parent) {
    if (auto* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

WindowNotifications::~WindowNotifications() {
    if (auto* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool WindowNotifications::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::WindowActivate && type != QEvent::Close && type != QEvent::Show &&
        type != QEvent::Hide)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Child widgets get Show and Hide too; isWindow keeps only top-level ones.
    if (!widget || !widget->isWindow())
        return false;
    if (type == QEvent::WindowActivate)
        emit didBecomeMain(widget);
    else if (type == QEvent::Close)
        emit willClose(widget);
    else
        emit visibilityChanged(widget, type == QEvent::Show);
    return false;
}

} // namespace dawnbox
