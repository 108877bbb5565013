#pragma once

#include <QObject>

class QWidget;

namespace dawnbox {

/// Tells of the application's top-level widgets becoming the active window and being asked to close, as
/// the window notifications of a desktop do. Watches every widget of the application while it exists; main
/// thread.
class WindowNotifications : public QObject {
    Q_OBJECT
public:
    explicit WindowNotifications(QObject* parent = nullptr);
    ~WindowNotifications() override;

signals:
    /// `window` became the active window.
    void didBecomeMain(QWidget* window);
    /// `window` is about to close.
    void willClose(QWidget* window);
    /// `window` was shown, or hidden (closed included).
    void visibilityChanged(QWidget* window, bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace dawnbox
