#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QWidget;

namespace dawnbox {

/// The shell's mailbox for window requests: a part of the shell that wants a window shown writes its
/// identifier into `windowToOpen`; the program entry brings that window up and clears the request. Main
/// thread. Every assignment is announced, equal values included.
class WindowManager : public QObject {
    Q_OBJECT
public:
    /// The identifier of the main window, the only one ever requested.
    static inline const QString mainWindowIdentifier = QStringLiteral("main");
    /// The main window's title, by which the shell finds it.
    static inline const QString mainWindowTitle = QStringLiteral("Dawnbox");
    /// What the settings window's title contains.
    static inline const QString settingsWindowTitlePart = QStringLiteral("Settings");

    /// The one instance, made on first use and kept for the process.
    static WindowManager& shared();

    const std::optional<QString>& windowToOpen() const { return m_windowToOpen; }
    void setWindowToOpen(std::optional<QString> identifier);

    /// The application's top-level widget titled exactly "Dawnbox", shown or not (the first found, should
    /// there be several); null when there is none.
    static QWidget* mainWindow();
    /// The top-level widget whose title contains "Settings" (letter case counts; the first found); null when
    /// there is none.
    static QWidget* settingsWindow();
    /// Shows `window` and brings it in front of the others, whether the application is active or not.
    static void orderFrontRegardless(QWidget* window);

signals:
    void windowToOpenChanged();

private:
    WindowManager() = default;

    std::optional<QString> m_windowToOpen;
};

} // namespace dawnbox
