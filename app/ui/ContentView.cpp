/*
 * Builds the window's content: a stack that shows an empty page while the manager reports the
 * window closed, and otherwise a splitter of the sidebar and a detail column holding the toolbar,
 * the item list and the footer. The toolbar's start/stop button takes its look from the manager's
 * progress flags and pointer hover through startStopLook, and drops clicks that land just after
 * its meaning changed. The label-style setting is read once, then followed through an observer
 * into the list and the footer. Hiding the detail column, but not minimising the window, schedules
 * a close notice on the next event-loop turn.
 */
#include "app/ui/ContentView.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/frame/Dialogs.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "Forgekit/ui/ProgressSpinner.h"
#include "app/engine/ShortcutsManager.h"
#include "app/engine/StartupManager.h"
#include "app/shell/AppDelegate.h"
#include "app/ui/AddScriptView.h"
#include "app/ui/AddShortcutView.h"
#include "app/ui/AddURLView.h"
#include "app/ui/FooterView.h"
#include "app/ui/ItemListView.h"
#include "app/ui/SidebarView.h"
#include "app/ui/ViewSupport.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QSplitter>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace dawnbox {

// Progress outranks the all-launched state: while either operation runs, the button offers Cancel
// under the pointer and a spinner otherwise, and the tool tip names the running operation. For
// example, launchInProgress=true with hovering=false gives kind progress and sets no title or
// symbol.
StartStopLook startStopLook(bool launchInProgress, bool stopInProgress, bool allLaunched, bool hovering) {
    StartStopLook look;
    if (launchInProgress || stopInProgress) {
        const QString operation = launchInProgress ? ContentView::tr("launch") : ContentView::tr("stop");
        look.toolTip = ContentView::tr("Cancel the %1 operation").arg(operation);
        if (hovering) {
            look.kind = StartStopLook::Kind::cancel;
            look.title = ContentView::tr("Cancel");
            look.symbol = QStringLiteral("xmark.circle.fill");
        } else {
            look.kind = StartStopLook::Kind::progress;
        }
        return look;
    }
    // All launched gives Stop all; any other state, including nothing launched yet, gives Start
    // all.
    if (allLaunched) {
        look.kind = StartStopLook::Kind::stopAll;
        look.title = ContentView::tr("Stop all");
        look.symbol = QStringLiteral("stop.fill");
        look.toolTip = ContentView::tr("Stops all the startup items right now");
    } else {
        look.kind = StartStopLook::Kind::startAll;
        look.title = ContentView::tr("Start all");
        look.symbol = QStringLiteral("play.fill");
        look.toolTip = ContentView::tr("Launches all the startup items right now");
    }
    return look;
}

QString labelStyleTitle(LabelStyleSetting style) {
    switch (style) {
    case LabelStyleSetting::titleOnly:
        return ContentView::tr("Title only");
    case LabelStyleSetting::titleAndIcon:
        return ContentView::tr("Title and Icon");
    case LabelStyleSetting::iconOnly:
        return ContentView::tr("Icon only");
    }
    // Reached only for a value outside the listed cases, which gets an empty title.
    return {};
}

namespace {

// Takes the pointer off `button` when it is elsewhere now, so that the button shows no hover.
void leaveUnlessUnderPointer(QWidget* button) {
    // Returns when the button is not marked as hovered, or when the pointer really is over it;
    // only a stale hover mark is cleared.
    if (!button->underMouse() || button->rect().contains(button->mapFromGlobal(QCursor::pos())))
        return;
    button->setAttribute(Qt::WA_UnderMouse, false);
    // A synthetic Leave lets the style drop its hover frame as it would for a real leave.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    button->update();
}

} // namespace

// The start/stop button.

StartStopButton::StartStopButton(StartupManager& manager, QWidget* parent)
    : QToolButton(parent)
    , m_manager(manager)
    , m_spinner(new forgekit::ProgressSpinner(14, this)) {
    setObjectName(QStringLiteral("toolbar.startStop"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_spinner->setObjectName(QStringLiteral("toolbar.startStop.progress"));
    m_spinner->hide();
    connect(this, &QToolButton::clicked, this, &StartStopButton::act);
    // Each of these manager changes can alter the look, so each one triggers refresh.
    connect(&m_manager, &StartupManager::launchInProgressChanged, this, &StartStopButton::refresh);
    connect(&m_manager, &StartupManager::stopInProgressChanged, this, &StartStopButton::refresh);
    connect(&m_manager, &StartupManager::allLaunchedChanged, this, &StartStopButton::refresh);
    connect(&m_manager, &StartupManager::startupItemsChanged, this, &StartStopButton::refresh);
    // Sets the first look, so the button has its text and icon before any change arrives.
    refresh();
}

bool StartStopButton::everyItemLaunched() const {
    // An empty or missing folder has nothing that runs: "Stop all" would offer to stop what is not there.
    return m_manager.allLaunched() && !m_manager.startupItems().empty();
}

QSize StartStopButton::sizeHint() const {
    // As wide as the widest of its labels, so that the toolbar keeps still as the button changes.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    QSize widest = QToolButton::sizeHint();
    // Measures each of the three titles with the current icon and a 4-pixel gap before the text,
    // lets the style add its margins, and keeps the largest result.
    for (const QString& title : {tr("Start all"), tr("Stop all"), tr("Cancel")}) {
        option.text = title;
        const QSize text = option.fontMetrics.size(Qt::TextShowMnemonic, title);
        QSize content(option.iconSize.width() + 4 + text.width(),
                      std::max(option.iconSize.height(), text.height()));
        widest = widest.expandedTo(style()->sizeFromContents(QStyle::CT_ToolButton, &option, content, this));
    }
    return widest;
}

void StartStopButton::enterEvent(QEnterEvent* event) {
    QToolButton::enterEvent(event);
    m_hovering = true;
    refresh();
}

void StartStopButton::leaveEvent(QEvent* event) {
    QToolButton::leaveEvent(event);
    m_hovering = false;
    refresh();
}

void StartStopButton::resizeEvent(QResizeEvent* event) {
    QToolButton::resizeEvent(event);
    // Centres the spinner: for a 100×30 button and a 14×14 spinner it sits at (43, 8).
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

StartStopButton::Meaning StartStopButton::meaningOf(const StartStopLook& look) {
    // Busy looks all map to cancel; otherwise the kind selects stop or start.
    if (look.isBusy())
        return Meaning::cancel;
    return look.kind == StartStopLook::Kind::stopAll ? Meaning::stopAll : Meaning::startAll;
}

void StartStopButton::refresh() {
    // The first refresh has no earlier look to compare with, so it records no change.
    const std::optional<Meaning> before =
        m_hasLook ? std::optional<Meaning>(meaningOf(m_look)) : std::nullopt;
    m_look = startStopLook(m_manager.launchInProgress(), m_manager.stopInProgress(), everyItemLaunched(),
                           m_hovering);
    m_hasLook = true;
    // The time is stamped only when the meaning changes, so a hover that keeps the same meaning
    // does not restart the click guard.
    if (before && meaningOf(m_look) != *before)
        m_meaningChangedAtMs = forgekit::Clock::current().monotonicMilliseconds();
    setText(m_look.title);
    setToolTip(m_look.toolTip);
    setAccessibleName(m_look.isBusy() ? tr("Cancel") : m_look.title);
    if (m_look.symbol.isEmpty())
        clearSymbolIcon(this);
    else if (property("symbol").toString() != m_look.symbol)
        setSymbolIcon(this, m_look.symbol);
    // The spinner shows only for the progress look, which carries no title or symbol of its own.
    m_spinner->setVisible(m_look.kind == StartStopLook::Kind::progress);
}

void StartStopButton::mouseReleaseEvent(QMouseEvent* event) {
    // The event's timestamp is held only while the base handler runs, which is when clicked and so
    // act fire; it is cleared afterwards, so a click made from code carries none.
    m_clickEventTime = event->timestamp();
    QToolButton::mouseReleaseEvent(event);
    m_clickEventTime.reset();
}

void StartStopButton::keyReleaseEvent(QKeyEvent* event) {
    m_clickEventTime = event->timestamp();
    QToolButton::keyReleaseEvent(event);
    m_clickEventTime.reset();
}

void StartStopButton::act() {
    const auto& clock = forgekit::Clock::current();
    const std::int64_t begun = clock.monotonicMilliseconds();
    // First guard, on the monotonic clock: a click handled within clickGuardMs of the meaning
    // changing is dropped, so a button that has just turned into Cancel is not hit by a click
    // meant for Start all.
    if (m_meaningChangedAtMs && begun - *m_meaningChangedAtMs < clickGuardMs)
        return;
    const std::optional<std::uint64_t> eventTime = m_clickEventTime;
    // Second guard, on event times: when both this click and the click that changed the meaning
    // have timestamps, this click is dropped if it came less than that click's handling time plus
    // clickGuardMs after it. This covers clicks queued while that handling held up the event loop.
    // For example, a changing click at 1000 that took 300 ms drops a click at 1200, since 200 <
    // 300 + clickGuardMs.
    if (eventTime && m_changingClick) {
        // Event times are the X server's milliseconds, which wrap at 32 bits; a click made before the
        // changing one counts as made within the guard.
        const auto since = static_cast<std::int32_t>(static_cast<std::uint32_t>(*eventTime) -
                                                     static_cast<std::uint32_t>(m_changingClick->eventTime));
        if (since < m_changingClick->handlingMs + clickGuardMs)
            return;
    }
    // The action follows the meaning shown at the moment of the click. Comparing after the manager
    // call detects a change only if the manager's signals ran refresh during that call.
    const Meaning before = meaningOf(m_look);
    if (before == Meaning::cancel)
        m_manager.cancelLaunchAndStop();
    else if (everyItemLaunched())
        m_manager.stopAll();
    else
        m_manager.launchStartupItems(0);
    if (meaningOf(m_look) == before)
        return;
    // The user sees the new meaning once the handling has ended, not before.
    const std::int64_t ended = clock.monotonicMilliseconds();
    // The changing click's own timestamp and handling time feed the second guard next time; a
    // click without a timestamp clears that guard.
    m_meaningChangedAtMs = ended;
    m_changingClick = eventTime ? std::optional(ChangingClick{*eventTime, ended - begun}) : std::nullopt;
}

// The content.

QString ContentView::closeNoticeMessage() {
    return tr("App will continue to run in the background");
}

QString ContentView::closeNoticeInformativeText() {
    return tr(
        "The runtime of the apps and processes will keep being tracked. You can show the window again by "
        "running the app again.");
}

ContentView::ContentView(StartupManager& manager, QWidget* parent)
    : ContentView(manager, ShortcutsManager::shared(), parent) {}

// The label style is read from the setting before any widget exists, so a list made later starts
// with it.
ContentView::ContentView(StartupManager& manager, ShortcutsManager& shortcutsManager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_shortcutsManager(shortcutsManager)
    , m_labelStyle(keys::labelStyle().read()) {
    setObjectName(QStringLiteral("content"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("content.empty"));
    m_stack->addWidget(m_empty);

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("content.split"));
    m_split->setChildrenCollapsible(false);
    m_sidebar = new SidebarView(&m_manager, m_split);

    m_detail = new QWidget(m_split);
    m_detail->setObjectName(QStringLiteral("content.detail"));
    // The filter watches the detail column's Show and Hide events to tell when the window's
    // content goes away.
    m_detail->installEventFilter(this);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 5);
    // The toolbar goes in first and the footer last, so the list can later be inserted at index 1
    // between them.
    buildToolBar();
    m_detailLayout->addWidget(m_toolBar);
    m_footer = new FooterView(m_manager, m_shortcutsManager, m_detail);
    // Below the list, which takes the space between: the list's own stretch is the flexible spacer.
    m_detailLayout->addWidget(m_footer);

    m_split->addWidget(m_sidebar);
    m_split->addWidget(m_detail);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    // The sidebar has no stretch, so on resize it keeps its 200 pixels and the detail column takes
    // the difference.
    m_split->setSizes({200, 600});
    m_stack->addWidget(m_split);

    // The observation handle is held by the view, and each change of the setting reaches
    // applyLabelStyle.
    m_settingsObservers.push_back(
        keys::labelStyle().observe(this, [this](const LabelStyleSetting& style) { applyLabelStyle(style); }));
    connect(&m_manager, &StartupManager::windowClosedChanged, this, &ContentView::followWindowClosed);
    applyLabelStyle(m_labelStyle);
    // Applies the current state once, since the connections above fire only on later changes.
    followWindowClosed();
}

ContentView::~ContentView() {
    // The detail column leaves with the view, not the screen.
    m_detail->removeEventFilter(this);
}

void ContentView::buildToolBar() {
    m_toolBar = new QToolBar(m_detail);
    m_toolBar->setObjectName(QStringLiteral("toolbar"));
    m_toolBar->setAccessibleName(tr("Toolbar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(16, 16));
    // The primary actions sit at the trailing edge.
    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);

    m_labels = new QToolButton(m_toolBar);
    nameControl(m_labels, QStringLiteral("toolbar.labels"), tr("Labels"),
                tr("Choose the style for the buttons"));
    m_labels->setText(tr("Labels"));
    m_labels->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_labels->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_labels);
    menu->setObjectName(QStringLiteral("toolbar.labels.menu"));
    m_labelChoices = new QActionGroup(menu);
    m_labelChoices->setExclusive(true);
    // Each choice carries its style as int data, which applyLabelStyle matches to check the right
    // entry; triggering a choice only writes the setting, and the observer then updates the view.
    for (const LabelStyleSetting style : allCases<LabelStyleSetting>()) {
        QAction* choice = menu->addAction(labelStyleTitle(style));
        choice->setObjectName(QStringLiteral("toolbar.labels.") + rawValue(style));
        choice->setCheckable(true);
        choice->setData(static_cast<int>(style));
        m_labelChoices->addAction(choice);
        connect(choice, &QAction::triggered, this, [style] { keys::labelStyle().write(style); });
    }
    m_labels->setMenu(menu);
    // The open menu holds the pointer: the button learns of no leave, and would keep its hover frame after
    // the menu closes until the pointer next crosses it.
    connect(menu, &QMenu::aboutToHide, m_labels, [button = m_labels] {
        // Deferred one turn, so the check runs after the menu has actually closed, against the
        // pointer's current position.
        QTimer::singleShot(0, button, [button] { leaveUnlessUnderPointer(button); });
    });
    m_toolBar->addWidget(m_labels);

    m_startStop = new StartStopButton(m_manager, m_toolBar);
    m_toolBar->addWidget(m_startStop);

    m_reload = new QToolButton(m_toolBar);
    nameControl(m_reload, QStringLiteral("toolbar.reload"), tr("Reload"),
                tr("Reloads the startup items from the folder"));
    m_reload->setText(tr("Reload"));
    m_reload->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSymbolIcon(m_reload, QStringLiteral("arrow.clockwise"));
    connect(m_reload, &QToolButton::clicked, this, [this] { m_manager.loadStartupItems(); });
    m_toolBar->addWidget(m_reload);
    // With the default window context, Ctrl+R reloads from anywhere in the window that holds the
    // detail column.
    m_reloadShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), m_detail);
    m_reloadShortcut->setObjectName(QStringLiteral("toolbar.reload.shortcut"));
    connect(m_reloadShortcut, &QShortcut::activated, this, [this] { m_manager.loadStartupItems(); });

    m_settings = new QToolButton(m_toolBar);
    nameControl(m_settings, QStringLiteral("toolbar.settings"), tr("Settings"), tr("Settings"));
    m_settings->setText(tr("Settings…"));
    m_settings->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setSymbolIcon(m_settings, QStringLiteral("gearshape"));
    connect(m_settings, &QToolButton::clicked, this, &ContentView::settingsRequested);
    m_toolBar->addWidget(m_settings);
}

void ContentView::setAppDelegate(AppDelegate* delegate) {
    m_delegate = delegate;
}

// Null while the window is closed, because the list is deleted then.
ItemListView* ContentView::itemList() const {
    return m_list;
}

bool ContentView::showsBody() const {
    return m_stack->currentWidget() == m_split;
}

void ContentView::applyLabelStyle(LabelStyleSetting style) {
    m_labelStyle = style;
    // The matching choice is checked here, so a setting written from elsewhere also shows in the
    // menu. The list is skipped while it does not exist; followWindowClosed gives a new list the
    // stored style.
    for (QAction* choice : m_labelChoices->actions())
        choice->setChecked(choice->data().toInt() == static_cast<int>(style));
    // The rows and the footer follow the setting; the toolbar and the sidebar keep their look.
    if (m_list)
        m_list->setLabelStyle(style);
    m_footer->setLabelStyle(style);
}

void ContentView::followWindowClosed() {
    if (m_manager.windowClosed()) {
        // The empty page stays current until windowClosed turns false again.
        m_stack->setCurrentWidget(m_empty);
        // No row exists, and none observes its item, while the window is closed.
        delete m_list;
        return;
    }
    if (!m_list) {
        m_list = new ItemListView(&m_manager, m_detail);
        m_list->setObjectName(QStringLiteral("itemList"));
        m_list->setLabelStyle(m_labelStyle);
        // Index 1 places the list after the toolbar and before the footer; stretch 1 lets it take
        // the column's spare height.
        m_detailLayout->insertWidget(1, m_list, 1);
        // Between the toolbar and the footer, as it stands, rather than after everything made before it.
        QWidget::setTabOrder(m_settings, m_list);
    }
    m_stack->setCurrentWidget(m_split);
}

bool ContentView::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    // Focus outside this view gets the default handling.
    if (!focus || !isAncestorOf(focus))
        return QWidget::focusNextPrevChild(next);
    // The stops in the focus chain's order; a row's control stands for the list.
    const auto stands = [this](QWidget* widget) {
        // A row's control stands for the list, so Tab treats the whole list as one stop and leaves
        // it rather than visiting every row's controls.
        return m_list && m_list->isAncestorOf(widget) ? static_cast<QWidget*>(m_list) : widget;
    };
    QList<QWidget*> stops;
    QWidget* widget = this;
    // Walks the whole focus chain once, from the widget after this view back round to it, keeping
    // visible, enabled, tab-reachable descendants that are not inside the list.
    do {
        widget = widget->nextInFocusChain();
        if (widget != this && isAncestorOf(widget) && stands(widget) == widget &&
            (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->isVisible() &&
            widget->isEnabled())
            stops << widget;
    } while (widget != this);
    const qsizetype at = stops.indexOf(stands(focus));
    // A focused widget that is not itself a stop, such as one without tab focus, falls back to the
    // default handling.
    if (at < 0)
        return QWidget::focusNextPrevChild(next);
    const qsizetype count = stops.size();
    // Wraps at both ends: with 5 stops, Tab from index 4 goes to (4+1)%5 = 0, and Shift+Tab from 0
    // goes to (0+4)%5 = 4.
    stops[(at + (next ? 1 : count - 1)) % count]->setFocus(next ? Qt::TabFocusReason
                                                                : Qt::BacktabFocusReason);
    return true;
}

AppDelegate* ContentView::delegate() const {
    // A delegate set explicitly wins; otherwise it comes from the platform application, and is
    // null when there is neither.
    if (m_delegate)
        return m_delegate;
    if (auto* application = forgekit::PlatformApplication::shared())
        return qobject_cast<AppDelegate*>(&application->delegate());
    return nullptr;
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    // A minimised window hides its widgets spontaneously; only a close or the content emptying counts.
    if (watched == m_detail && !event->spontaneous()) {
        if (event->type() == QEvent::Show) {
            m_detailOnScreen = true;
        } else if (event->type() == QEvent::Hide && m_detailOnScreen) {
            // The flag allows one notice per showing: a second Hide with no Show in between
            // schedules nothing.
            m_detailOnScreen = false;
            // On the next turn, once the close has run its course: a window hides its content as it is
            // destroyed too, and then the window is gone by then and nothing is shown. The window, not this
            // view, carries the step: a closed window drops its content on that same turn.
            QTimer::singleShot(0, window(), [appDelegate = QPointer<AppDelegate>(delegate())] {
                closeNoticeSteps(appDelegate);
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::closeNoticeSteps(AppDelegate* appDelegate) {
    // Shutting down suppresses the notice; with a null delegate, both delegate checks are skipped.
    if (appDelegate && appDelegate->isSystemShuttingDown)
        return;
    // A close during a login launch uses up that flag and shows nothing, so the next close goes on
    // to the check that follows.
    if (appDelegate && appDelegate->isLaunchedAtLogin) {
        appDelegate->isLaunchedAtLogin = false;
        return;
    }
    if (keys::firstWindowCloseNoticeShown().read())
        return;
    // Stored first: the notice counts as shown even when the program ends while it is up.
    keys::firstWindowCloseNoticeShown().write(true);
    forgekit::AlertRequest notice;
    notice.messageText = closeNoticeMessage();
    notice.informativeText = closeNoticeInformativeText();
    notice.style = forgekit::AlertRequest::Style::informational;
    notice.buttons = {tr("OK")};
    // Escape answers with index 0, the only button, OK.
    notice.escapeButton = 0;
    notice.objectName = QStringLiteral("closeNotice");
    forgekit::Dialogs::shared().runAlert(notice);
}

} // namespace dawnbox
