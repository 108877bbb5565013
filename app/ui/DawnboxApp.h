#pragma once

#include "app/shell/AppDelegate.h"

#include <QIcon>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QAction;

namespace forgekit {
class PlatformApplication;
} // namespace forgekit

namespace dawnbox {

class ContentView;

/// The program: its two windows and its menu, with `AppDelegate` installed as the application's delegate.
///
/// The main window (title "Dawnbox", identifier "main") holds `ContentView`; it is made when the program is
/// made, registered with `WindowManager` (which knows it by identity, not by its title), hidden, and the
/// delegate's launch decides whether it shows (a start by hand requests it, a start at login may close it).
/// Closing it hides it; it is kept for the life of the program. Its content is built on the turn of the
/// event loop after the window shows (however it is shown), so that the window maps at once and a start at
/// login that keeps the window closed builds none; once the window has closed, the content is dropped on the
/// next turn with the native window and the images drawn for it, and the freed memory is given back to the
/// system. The settings window (identifier "settings",
/// title "Dawnbox Settings") holds what the settings content gives and is made (and registered) when first
/// opened. Each window is the only one of its kind. A window opens within the free area of its screen, at
/// any scale, centred (`forgekit::placeWithinScreen`).
///
/// Windows are requested through `WindowManager::windowToOpen`; each change of the request is served on the
/// next turn of the event loop by `openRequestedWindow`. The menu holds "Settings…" (Ctrl+,), "Close Window"
/// (Ctrl+W), "Quit" (Ctrl+Q) and, after the help, "Check for updates (current version: v…)" (Ctrl+U), which
/// asks the updater of `UpdateManager` to check; the main window's menu bar is made, and the window placed,
/// as it first shows. Main thread.
class DawnboxApp : public QObject {
    Q_OBJECT
public:
    /// Makes the content of the settings window, each time the window is made.
    using SettingsContent = std::function<QWidget*()>;

    static inline const QString settingsIdentifier = QStringLiteral("settings");
    /// The sizes the windows open at where the screen holds them (the settings window taller when its form
    /// needs it). Neither has a fixed minimum: each can be made as small as its content allows.
    static constexpr QSize mainDefaultSize{800, 750};
    static constexpr QSize settingsDefaultSize{600, 600};

    /// The settings window's title.
    static QString settingsTitle();
    /// "Check for updates (current version: v<version>)", with the program's version.
    static QString checkForUpdatesTitle();
    /// The sizes up to which the windows carry the program's icon.
    static constexpr int largestWindowIconSize = 128;
    /// The program's icon: the one the icon theme installed under the program's identifier, else the one
    /// built into the program, whose images are each read when first drawn at their size; announcing the
    /// sizes up to `largestSize` pixels when that is above 0. Without `fromTheme` the theme is not asked
    /// (asking reads its index).
    static QIcon programIcon(int largestSize = 0, bool fromTheme = true);

    /// Makes the request mailbox, the platform application with `delegate` (the program's own when none is
    /// given), gives the program its icon, and makes the main window, not shown yet.
    explicit DawnboxApp(SettingsContent settingsContent = {},
                        std::unique_ptr<AppDelegate> delegate = nullptr);
    ~DawnboxApp() override;

    forgekit::PlatformApplication& application() const { return *m_application; }
    AppDelegate& delegate() const;

    /// Runs the program until it quits; gives its exit status.
    int run();

    /// The main window; null once it has been destroyed (it is made again when requested).
    QMainWindow* mainWindow() const { return m_main; }
    /// The main window's content; null until the main window shows, and again once it has closed.
    ContentView* contentView() const;
    /// The settings window; null until first opened.
    QWidget* settingsWindow() const { return m_settings; }

    /// Opens the window `identifier` ("main" or "settings"): shows its one window, made when missing, in
    /// front. Tests replace it to record what is opened; `showWindow` stays the real action.
    std::function<void(const QString& identifier)> openWindow;
    void showWindow(const QString& identifier);

    /// Serves `WindowManager::windowToOpen`: brings the window up and clears the request. In a run for
    /// interface previews nothing is served or cleared.
    void openRequestedWindow();
    /// Read once at creation.
    bool runningForPreviews = false;

    /// The user's check for updates; nothing while no updater is held.
    void checkForUpdates();

    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction* settingsAction() const { return m_openSettings; }
    QAction* closeWindowAction() const { return m_closeWindow; }
    QAction* quitAction() const { return m_quit; }

protected:
    /// Asks the icon theme once the main window's content has first been painted.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeActions();
    QMainWindow* makeMainWindow();
    /// Builds the main window's content where it is missing.
    void buildMainContent();
    /// Drops the content of the closed main window and what was drawn for it.
    void releaseMainContent();
    QWidget* makeSettingsWindow();
    /// Gives the windows the icon theme's icon of the program, where the theme has one.
    void takeIconFromTheme();

    SettingsContent m_settingsContent;
    std::unique_ptr<forgekit::PlatformApplication> m_application;
    AppDelegate* m_delegate = nullptr;
    QPointer<QMainWindow> m_main;
    QPointer<ContentView> m_content;
    QPointer<QWidget> m_settings;
    QAction* m_checkForUpdates = nullptr;
    QAction* m_openSettings = nullptr;
    QAction* m_closeWindow = nullptr;
    QAction* m_quit = nullptr;
    bool m_iconThemeAsked = false;
};

} // namespace dawnbox
