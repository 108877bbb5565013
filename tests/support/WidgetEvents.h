#pragma once

// Pointer crossings sent straight to a widget, for tests of hover looks (offscreen, no real pointer moves).

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QPointF>
#include <QWidget>

namespace testsupport {

/// The pointer enters `widget` at `at` (in its coordinates).
inline void sendEnter(QWidget* widget, QPointF at = QPointF(2, 2)) {
    QEnterEvent event(at, widget->mapToGlobal(at), widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

/// The pointer leaves `widget`.
inline void sendLeave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

/// The middle of `widget`, in its coordinates.
inline QPointF middleOf(const QWidget* widget) {
    return QPointF(widget->width() / 2.0, widget->height() / 2.0);
}

} // namespace testsupport
