#pragma once

#include "Forgekit/Util/Observable.h"
#include "app/engine/Settings.h"

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

class QActionGroup;
class QShortcut;
class QSplitter;
class QStackedLayout;
class QToolBar;
class QVBoxLayout;

namespace forgekit {
class ProgressSpinner;
} // namespace forgekit

namespace dawnbox {

class AppDelegate;
class FooterView;
class ItemListView;
class ShortcutsManager;
class SidebarView;
class StartupManager;

/// What the start/stop button shows and does in one state of the manager and the pointer.
struct StartStopLook {
    enum class Kind {
        cancel,   ///< busy, pointer over the button: "Cancel"
        progress, ///< busy, pointer elsewhere: a small progress indicator
        stopAll,  ///< idle, every item launched: "Stop all"
        startAll, ///< idle otherwise: "Start all"
    };
    Kind kind = Kind::startAll;
    /// Empty for the progress indicator.
    QString title;
    /// The kit's symbol; empty for the progress indicator.
    QString symbol;
    QString toolTip;

    bool isBusy() const { return kind == Kind::cancel || kind == Kind::progress; }
    bool operator==(const StartStopLook&) const = default;
};

/// The start/stop button's look: busy while a launch or a stop of all items is in progress.
StartStopLook startStopLook(bool launchInProgress, bool stopInProgress, bool allLaunched, bool hovering);

/// The toolbar's texts of the label styles, in the picker's order.
QString labelStyleTitle(LabelStyleSetting style);

/// The toolbar button that starts all items, stops them, or cancels a launch or stop in progress. It follows
/// the manager's signals; a click acts on what the button showed last (busy: cancel), else reads
/// `allLaunched` at the click. Without items it offers "Start all".
///
/// The button changes its meaning where it stands, under a pointer at rest ("Cancel" becomes "Stop all" as
/// a launch ends). A click that comes within `clickGuardMs` of such a change was aimed at what the button
/// meant before, and is ignored. A change that a click makes counts from when its handling ended (the
/// first slice of a launch may take a while): what the user clicked meanwhile, seen or not, reaches the
/// button only then. Such a click is also judged by the time the window system gave it, so that the second
/// click of a double click is ignored however long the first one kept the main loop busy.
class StartStopButton : public QToolButton {
    Q_OBJECT
public:
    /// How long the button ignores clicks after its meaning changed: longer than it takes to see a change
    /// on screen and react to it (about a quarter of a second) plus the press and release of the click
    /// itself (about a tenth), so that a click already on its way when the button changed does not reach the
    /// new meaning; longer than the usual double-click interval (400 ms), so that the second click of a
    /// double click on "Start all" does not cancel the launch the first one started; and short enough that
    /// a click meant for the new meaning, which comes only after the user has read it, is never lost.
    static constexpr int clickGuardMs = 500;

    explicit StartStopButton(StartupManager& manager, QWidget* parent = nullptr);

    const StartStopLook& look() const { return m_look; }
    bool isHovering() const { return m_hovering; }
    /// The progress indicator shown while busy and not hovered.
    forgekit::ProgressSpinner* spinner() const { return m_spinner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    /// What a click does now: cancel, stop all or start all.
    enum class Meaning { cancel, stopAll, startAll };
    static Meaning meaningOf(const StartStopLook& look);

    /// The manager's `allLaunched`, for a folder that has items.
    bool everyItemLaunched() const;
    void refresh();
    void act();

    StartupManager& m_manager;
    forgekit::ProgressSpinner* m_spinner;
    StartStopLook m_look;
    bool m_hasLook = false;
    bool m_hovering = false;
    /// When the meaning last changed, on the monotonic clock; none before the first change.
    std::optional<std::int64_t> m_meaningChangedAtMs;
    /// The window system's time of the input event whose release is being handled as a click; none for a
    /// click made otherwise (a screen reader's, say).
    std::optional<std::uint64_t> m_clickEventTime;
    /// A click that changed the meaning: its event time, and how long it kept the main loop.
    struct ChangingClick {
        std::uint64_t eventTime = 0;
        std::int64_t handlingMs = 0;
    };
    std::optional<ChangingClick> m_changingClick;
};

/// The main window's content: the filter sidebar (always icon-only) beside the detail column, which holds
/// the toolbar ("Labels", start/stop, "Reload", settings), the item list ("No startup items" or the item
/// sections) and the footer. While the manager's `windowClosed` is set the content is empty and no row
/// exists; the rows are made afresh when it clears.
///
/// Each time the detail column leaves the screen (the window closes, or the content empties), it tells the
/// user once per account, outside a shutdown and outside the first close after a start at login, that the
/// application keeps running in the background. Main thread.
class ContentView : public QWidget {
    Q_OBJECT
public:
    /// The close notice's texts.
    static QString closeNoticeMessage();
    static QString closeNoticeInformativeText();

    /// The content over `manager`; the footer's shortcuts come from `shortcutsManager` (the shared catalogue
    /// when none is given).
    explicit ContentView(StartupManager& manager, QWidget* parent = nullptr);
    ContentView(StartupManager& manager, ShortcutsManager& shortcutsManager, QWidget* parent = nullptr);
    ~ContentView() override;

    /// The delegate whose flags the close notice reads; the running application's delegate when none is set.
    void setAppDelegate(AppDelegate* delegate);

    LabelStyleSetting labelStyle() const { return m_labelStyle; }

    /// Whether the sidebar, toolbar and list show (false while `windowClosed`).
    bool showsBody() const;
    SidebarView* sidebar() const { return m_sidebar; }
    FooterView* footer() const { return m_footer; }
    /// The item list; null while the content is empty.
    ItemListView* itemList() const;
    QToolBar* toolBar() const { return m_toolBar; }
    StartStopButton* startStopButton() const { return m_startStop; }
    QToolButton* labelsButton() const { return m_labels; }
    QToolButton* reloadButton() const { return m_reload; }
    QToolButton* settingsButton() const { return m_settings; }

    /// The same steps with the flags of `appDelegate` (none: no flags to read). They need no view: the
    /// window drops its content once it has closed, before the notice has run.
    static void closeNoticeSteps(AppDelegate* appDelegate);

signals:
    /// The settings control was chosen.
    void settingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Tab and Shift+Tab go through the sidebar, the toolbar, the list and the footer, and round again,
    /// the one order forwards and backwards: the list is one stop (its rows take the keys within it), and
    /// the rows' own controls, made as the list scrolls, are never reached from outside it.
    bool focusNextPrevChild(bool next) override;

private:
    void buildToolBar();
    void followWindowClosed();
    void applyLabelStyle(LabelStyleSetting style);
    AppDelegate* delegate() const;

    StartupManager& m_manager;
    ShortcutsManager& m_shortcutsManager;
    QPointer<AppDelegate> m_delegate;
    LabelStyleSetting m_labelStyle = LabelStyleSetting::titleOnly;

    QStackedLayout* m_stack;
    QWidget* m_empty;
    QSplitter* m_split;
    SidebarView* m_sidebar;
    QWidget* m_detail;
    QVBoxLayout* m_detailLayout;
    QToolBar* m_toolBar;
    QToolButton* m_labels;
    QActionGroup* m_labelChoices;
    StartStopButton* m_startStop;
    QToolButton* m_reload;
    QShortcut* m_reloadShortcut;
    QToolButton* m_settings;
    QPointer<ItemListView> m_list;
    FooterView* m_footer;
    std::vector<forgekit::Subscription> m_settingsObservers;
    bool m_detailOnScreen = false;
};

} // namespace dawnbox
