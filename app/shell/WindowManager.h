#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace dawnbox {

/// The shell's mailbox for window requests: a part of the shell that wants a window shown writes its
/// identifier into `windowToOpen`; the program entry brings that window up and clears the request. Main
/// thread. Every assignment is announced, equal values included.
///
/// It also knows the program's two windows by identity: the program entry registers each window it makes.
/// A title tells nothing: an alert without a title of its own carries the program's name, as the main
/// window does.
class WindowManager : public QObject {
    Q_OBJECT
public:
    /// The identifier of the main window, the only one ever requested.
    static inline const QString mainWindowIdentifier = QStringLiteral("main");
    /// The main window's title.
    static inline const QString mainWindowTitle = QStringLiteral("Dawnbox");

    /// The one instance, made on first use and kept for the process.
    static WindowManager& shared();

    const std::optional<QString>& windowToOpen() const { return m_windowToOpen; }
    void setWindowToOpen(std::optional<QString> identifier);

    /// The main window the program made, shown or not; null while there is none (before it is made, and
    /// once it has been destroyed).
    static QWidget* mainWindow();
    /// Makes `window` the main window (null: none).
    void setMainWindow(QWidget* window);
    /// Whether `window` is the main window; false for null.
    static bool isMainWindow(const QWidget* window);
    /// The settings window the program made; null while there is none.
    static QWidget* settingsWindow();
    /// Makes `window` the settings window (null: none).
    void setSettingsWindow(QWidget* window);
    /// Shows `window` and brings it in front of the others, whether the application is active or not.
    static void orderFrontRegardless(QWidget* window);

signals:
    void windowToOpenChanged();

private:
    WindowManager() = default;

    std::optional<QString> m_windowToOpen;
    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_settingsWindow;
};

} // namespace dawnbox
