/*
 * One row of the startup-item list: a header with icon, name, reveal button, folder note, spinner,
 * status badge and settings gear; a notice line; a settings panel built when first needed; and a
 * flow of action buttons. All are made once in build() and shown or hidden for each item. bind()
 * attaches an item and a shared RowState (settings shown, hover, run time, output sizes),
 * connecting the item's signals to a coalesced refresh; m_bindSerial lets callbacks from an
 * earlier binding tell that they are stale. Output file sizes are read in the background by
 * requestSizes, and while a running item's row is live and on screen, file watches on its output
 * ask for new sizes. Actions run through perform, and failures become warning alerts.
 */
#include "app/ui/StartupItemView.h"

#include "Forgekit/Extensions/SequenceHelpers.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/FileWatch.h"
#include "Forgekit/Util/Previews.h"
#include "Forgekit/frame/Dialogs.h"
#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/ColorLabel.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/FlowLayout.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/ProgressSpinner.h"
#include "Forgekit/ui/RoundBG.h"
#include "Forgekit/ui/SegmentedControl.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/SymbolButton.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/ToggleStyles.h"
#include "app/engine/ItemSettings.h"
#include "app/engine/StartupManager.h"
#include "app/ui/OutputSheet.h"
#include "app/ui/ViewSupport.h"
#include "platform/Workspace.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

using forgekit::Color;

namespace dawnbox {

namespace {

std::optional<std::int32_t> shownExitCode(const StartupItem& item) {
    return dawnbox::shownExitCode(item.exitCode(), item.endTime(), item.status(), item.launching());
}

// The order here is the order of the buttons in the flow. Each action's enum integer is its slot
// in m_actions, through indexOf.
constexpr std::array<RowAction, 10> allRowActions = {
    RowAction::start,      RowAction::restart,
    RowAction::quit,       RowAction::forceQuit,
    RowAction::edit,       RowAction::trash,
    RowAction::viewOutput, RowAction::viewErrors,
    RowAction::putBack,    RowAction::deleteCompletely,
};

std::size_t indexOf(RowAction action) {
    return static_cast<std::size_t>(action);
}

// A short vertical hairline between two controls of the panel.
class Divider : public QWidget {
public:
    // 9 wide with a 1-pixel line at x = 4, centred between the controls.
    explicit Divider(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(9, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(4, 0, 1, height()), Color::primary().opacity(0.25).resolve(this));
    }
};

} // namespace

// The settings panel starts open only when running for previews.
std::shared_ptr<RowState> RowState::make() {
    auto state = std::make_shared<RowState>();
    state->showSettings = forgekit::isRunningForPreviews();
    return state;
}

// The item's icon on its small rounded background: white behind a web page's favicon, a faint tint
// otherwise.
class StartupItemView::IconView : public QWidget {
public:
    // A 16-pixel tile with the 14-pixel icon drawn at (1, 1), leaving a 1-pixel border.
    explicit IconView(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(16, 16);
    }

    void show(const IconRef& icon, bool webLink, StartupItemType type) {
        // A null icon falls back to the named template icon.
        m_icon = icon.isNull() ? IconRef::named(QString::fromLatin1(itemIconNames::actionTemplate)) : icon;
        m_webLink = webLink;
        m_type = type;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tile colour depends on whether a web page's favicon is shown.
        const forgekit::RoundBG background =
            forgekit::roundBG(4, 1, 1, iconTileColor(showsFavicon(m_webLink, m_icon)), 0, false);
        forgekit::paintRoundBG(painter, QRectF(rect()), background, forgekit::appearanceOf(this));
        // Rendered at the device pixel ratio on each paint; the type's symbol and colour are
        // passed along with the icon.
        const QPixmap pixmap = itemIconPixmap(m_icon, 14, devicePixelRatioF(), typeSymbol(m_type),
                                              typeColor(m_type).resolve(this));
        painter.drawPixmap(QPointF(1, 1), pixmap);
    }

private:
    IconRef m_icon;
    bool m_webLink = false;
    StartupItemType m_type = StartupItemType::other;
};

// The status badge: white text on a rounded patch of the badge's colour, the whole at 0.75. A badge that
// says why (its tool tip) takes the keyboard's focus, which shows the tool tip after the delay of a tool tip
// that the pointer brings (by then the key that brought the focus is up again: a key going up hides tool
// tips), so that the reason is not for the pointer alone; Space or Return shows it again.
//
// A label to a screen reader (its name the status, its description the reason), which Escape silences.
class StartupItemView::BadgeView : public QLabel {
public:
    explicit BadgeView(QWidget* parent)
        : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::NoTextInteraction);
        setFont(forgekit::fonts::rounded(11, forgekit::FontWeight::medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // No focus until setHelp gives the badge a reason to show.
        setFocusPolicy(Qt::NoFocus);
        m_helpDelay.setSingleShot(true);
        // Fires only if the badge still has the focus when the delay ends.
        connect(&m_helpDelay, &QTimer::timeout, this, [this] {
            if (hasFocus())
                showHelp();
        });
    }

    // Compared with the current tool tip so that an unchanged reason does nothing. An empty reason
    // takes the badge out of the tab order, and if the badge holds the focus it passes it on, so
    // the focus does not stay on something that can no longer take it.
    void setHelp(const QString& help) {
        if (help == toolTip())
            return;
        setToolTip(help);
        setAccessibleDescription(help);
        setFocusPolicy(help.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
        if (help.isEmpty() && hasFocus())
            focusNextChild();
        // When the badge already shows the keyboard focus, a new reason is shown at once instead
        // of waiting for the focus to come again.
        if (forgekit::showsKeyboardFocus(this))
            showHelp();
    }

    // The size is measured again only when the text changes: its advance plus 16, its height plus
    // 4. For example, a text 40 pixels wide gives a badge 56 wide.
    void show(const StatusBadge& badge) {
        if (badge == m_badge)
            return;
        const bool resized = badge.text != m_badge.text;
        m_badge = badge;
        setAccessibleName(badge.text);
        if (resized) {
            const QFontMetrics metrics(font());
            m_size = QSize(metrics.horizontalAdvance(m_badge.text) + 16, metrics.height() + 4);
            updateGeometry();
        }
        update();
    }
    const StatusBadge& badge() const { return m_badge; }

    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The badge's opacity dims only the patch and the text; restore comes first, so the focus
        // ring is drawn at full strength.
        painter.save();
        painter.setOpacity(badgeOpacity);
        forgekit::roundedRectangleFill(painter, QRectF(rect()), 7, m_badge.color.resolve(this));
        painter.setPen(badgeTextColor().resolve(this));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, m_badge.text);
        painter.restore();
        if (forgekit::showsKeyboardFocus(this))
            forgekit::paintFocusRing(painter, QRectF(rect()), 7, forgekit::focusRingColor(palette()));
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        if (forgekit::showsKeyboardFocus(this))
            m_helpDelay.start(style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, this));
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        m_helpDelay.stop();
        // Hides the tool tip only when the one showing is this badge's.
        if (showsHelp())
            QToolTip::hideText();
        update();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Escape hides this badge's own tip; otherwise it goes on to the base class.
        if (event->key() == Qt::Key_Escape && showsHelp()) {
            m_helpDelay.stop();
            QToolTip::hideText();
            return;
        }
        // Space, Return and Enter are swallowed on press and acted on at release, after the key
        // that would hide a tip is up; auto-repeat releases are ignored.
        if (!showsHelpOn(*event))
            QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (showsHelpOn(*event) && !event->isAutoRepeat())
            showHelp();
        else
            QWidget::keyReleaseEvent(event);
    }

private:
    // The tip's text is compared to make sure the tip showing is this badge's and not another
    // widget's.
    bool showsHelp() const {
        return !toolTip().isEmpty() && QToolTip::isVisible() && QToolTip::text() == toolTip();
    }
    static bool showsHelpOn(const QKeyEvent& event) {
        return event.key() == Qt::Key_Space || event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    }
    // Below the badge, where a tool tip shown by the pointer would be.
    void showHelp() {
        m_helpDelay.stop();
        if (!toolTip().isEmpty())
            QToolTip::showText(mapToGlobal(QPoint(0, height() + 4)), toolTip(), this);
    }

    StatusBadge m_badge;
    QSize m_size;
    QTimer m_helpDelay;
};

// A line under the header that says what the user may want to do about the item's state: a warning sign and
// the notice in red, made legible against the list.
class StartupItemView::NoticeView : public QWidget {
public:
    // The notice starts with no colour; applyColor sets it before the notice is first drawn.
    explicit NoticeView(QWidget* parent)
        : QWidget(parent)
        , m_text(new forgekit::ColorLabel(forgekit::fonts::rounded(11, forgekit::FontWeight::medium), Color(),
                                          Qt::ElideRight, this)) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        m_sign = new QLabel(this);
        m_sign->setFixedSize(12, 12);
        layout->addWidget(m_sign, 0, Qt::AlignVCenter);
        layout->addWidget(m_text, 1, Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        applyColor();
    }

    void setText(const QString& text) {
        m_text->setText(text);
        // Elided where the row is narrow: the whole text is the tool tip.
        setToolTip(text);
        setAccessibleName(text);
    }
    const QString& text() const { return m_text->text(); }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // An appearance change reaches here as a palette or theme change; the red is worked out
        // again against the new Base.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange)
            applyColor();
    }

private:
    // The notice colour is adjusted for contrast against the list's Base up to textContrast, and
    // the warning sign is drawn in the same colour.
    void applyColor() {
        const QColor color = forgekit::withContrast(rowNoticeColor().resolve(this),
                                                    palette().color(QPalette::Base), forgekit::textContrast);
        m_text->setColor(color);
        m_sign->setPixmap(forgekit::Symbols::pixmap(QStringLiteral("exclamationmark.triangle"), 12, color,
                                                    devicePixelRatioF()));
    }

    QLabel* m_sign;
    forgekit::ColorLabel* m_text;
};

// The settings panel's frame: a faintly filled, inset rounded rectangle with a thin outline, drawn at half
// opacity until the pointer is over it. Only the frame recedes: the panel's texts and controls keep their
// colours, legible against it, so that the panel never looks disabled.
class StartupItemView::SettingsPanel : public QWidget {
public:
    explicit SettingsPanel(QWidget* parent)
        : QWidget(parent)
        , m_opacity(new forgekit::AnimatedValue(settingsPanelOpacity(false), this)) {
        connect(m_opacity, &forgekit::AnimatedValue::valueChanged, this, [this](double value) {
            m_frameOpacity = value;
            update();
        });
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    std::function<void(bool)> onHover;

    // The opacity comes from settingsPanelOpacity for hovering or not. Without animation, the
    // drawn opacity is set here too, so the frame is right at once.
    void setHovering(bool hovering, bool animated) {
        const double target = settingsPanelOpacity(hovering);
        if (animated) {
            m_opacity->animateTo(target, 0.1);
        } else {
            m_opacity->setImmediately(target);
            m_frameOpacity = target;
            update();
        }
    }
    /// The opacity the frame is drawn at now.
    double opacity() const { return m_frameOpacity; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_frameOpacity);
        // Inset by half a pixel so the 1-pixel outline falls on pixel centres.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = forgekit::roundedRectPath(area, 5);
        const QColor gray = systemColor::gray().resolve(this);
        // Grey scaled in alpha only, so every layer keeps one hue.
        auto tinted = [&](double opacity) {
            QColor color = gray;
            color.setAlphaF(color.alphaF() * opacity);
            return color;
        };
        painter.fillPath(shape, tinted(0.1));
        // Two soft inner shadows, from the top left and from the bottom right.
        painter.save();
        painter.setClipPath(shape);
        // Each offset draws the outline shifted and clipped to the shape, which leaves a band
        // along two edges. Ring 1 is alpha 0.18 at width 1.5; ring 2 is 0.09 at width 3.
        for (const QPointF offset : {QPointF(2, 2), QPointF(-2, -2)}) {
            for (int ring = 1; ring <= 2; ++ring) {
                QPen pen(tinted(0.18 / ring), ring * 1.5);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(forgekit::roundedRectPath(area.translated(-offset), 5));
            }
        }
        painter.restore();
        // A second faint fill over the shadows, then the outline at 0.3.
        painter.fillPath(shape, tinted(0.05));
        forgekit::roundedRectangleStroke(painter, area, 5, tinted(0.3), 1);
    }
    void enterEvent(QEnterEvent* event) override {
        // onHover is set by ensurePanel; it stores the hover in the row state and animates the
        // frame.
        if (onHover)
            onHover(true);
        QWidget::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        if (onHover)
            onHover(false);
        QWidget::leaveEvent(event);
    }

private:
    forgekit::AnimatedValue* m_opacity;
    double m_frameOpacity = settingsPanelOpacity(false);
};

// A row built with an item binds it at once, with a fresh state.
StartupItemView::StartupItemView(StartupItemPtr item, StartupManager* manager, QWidget* parent)
    : StartupItemView(manager, parent) {
    bind(std::move(item), RowState::make());
}

// A row built without an item shows nothing until bind.
StartupItemView::StartupItemView(StartupManager* manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager) {
    build();
}

StartupItemView::~StartupItemView() {
    for (const auto& connection : m_itemConnections)
        disconnect(connection);
}

// Every control is made here once; bind and refresh only change texts, visibility and state.
void StartupItemView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 5);
    header->setSpacing(6);
    header->setAlignment(Qt::AlignTop);

    m_icon = new IconView(this);
    m_name =
        new forgekit::ColorLabel(forgekit::fonts::rounded(14, forgekit::FontWeight::heavy), rowNameColor());
    m_reveal = new forgekit::SymbolButton(QStringLiteral("arrow.up.right.square"),
                                          Color::primary().opacity(0.7), 12);
    m_folder = new forgekit::ColorLabel(forgekit::fonts::mono(9, forgekit::FontWeight::medium),
                                        Color::secondary(), Qt::ElideMiddle);
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    header->addWidget(m_name, 0, Qt::AlignVCenter);
    header->addWidget(m_reveal, 0, Qt::AlignVCenter);
    header->addWidget(m_folder, 0, Qt::AlignVCenter);
    header->addStretch(1);
    connect(m_reveal, &QAbstractButton::clicked, this, &StartupItemView::reveal);

    m_statusGroup = new QWidget(this);
    auto* status = new QHBoxLayout(m_statusGroup);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    m_spinner = new forgekit::ProgressSpinner(12, m_statusGroup);
    m_badge = new BadgeView(m_statusGroup);
    m_gear = new forgekit::SymbolButton(QStringLiteral("gearshape"), forgekit::fg().warm, 13, m_statusGroup);
    m_gear->setCheckable(true);
    // A row without a gear keeps its place, so that the badges of all rows stand in one column.
    QSizePolicy gearPolicy = m_gear->sizePolicy();
    // Keeps the gear's width when it is hidden, so the badge does not shift.
    gearPolicy.setRetainSizeWhenHidden(true);
    m_gear->setSizePolicy(gearPolicy);
    status->addWidget(m_spinner, 0, Qt::AlignVCenter);
    status->addWidget(m_badge, 0, Qt::AlignVCenter);
    status->addWidget(m_gear, 0, Qt::AlignVCenter);
    header->addWidget(m_statusGroup, 0, Qt::AlignTop);
    // The gear's toggle is the only way the user opens or closes the panel.
    connect(m_gear, &QAbstractButton::toggled, this, [this](bool on) { setShowSettings(on); });
    column->addLayout(header);

    m_notice = new NoticeView(this);
    m_notice->hide();
    column->addWidget(m_notice);

    m_actionBar = new QWidget(this);
    auto* flow = new forgekit::FlowLayout(m_actionBar, 8, 2);
    const QFont actionFont = forgekit::fonts::rounded(11, forgekit::FontWeight::medium);
    for (const RowAction action : allRowActions) {
        auto* button = new LabeledButton(rowActionTitle(action), rowActionSymbol(action), m_actionBar);
        button->setButtonStyle(forgekit::FlatButtonStyle(actionButtonLook(isDestructive(action))));
        button->setFont(actionFont);
        // All start hidden; refreshActions shows those that rowActions lists for the item.
        button->hide();
        flow->addWidget(button);
        m_actions[indexOf(action)] = button;
        // The action is captured by value, so each button performs its own action.
        connect(button, &QAbstractButton::clicked, this, [this, action] { perform(action); });
    }
    column->addWidget(m_actionBar);
}

// Binding the same item and state again does nothing. A row bound with live false shows the item
// as it is now and follows nothing: no connections, no file watches and no size requests.
void StartupItemView::bind(StartupItemPtr item, std::shared_ptr<RowState> state, bool live) {
    if (item == m_item && state == m_state)
        return;
    unbind();
    m_item = std::move(item);
    // A null state is replaced by a fresh one, so m_state is never null while an item is bound.
    m_state = state ? std::move(state) : RowState::make();
    ++m_bindSerial;
    if (!m_item)
        return;
    if (!live) {
        refresh();
        return;
    }
    StartupItem* raw = m_item.get();
    m_live = true;
    // Many changes in one turn of the event loop become one refresh, through scheduleRefresh.
    m_itemConnections.push_back(connect(raw, &StartupItem::changed, this, &StartupItemView::scheduleRefresh));
    // The run time is a snapshot taken as the run changes: its status, or its start or end as they are
    // recorded (a start records its status before its time). The refresh that follows shows it.
    for (auto signal :
         {&StartupItem::statusChanged, &StartupItem::startTimeChanged, &StartupItem::endTimeChanged})
        m_itemConnections.push_back(
            connect(raw, signal, this, [this] { m_state->runtime = runtimeText(*m_item); }));
    nameControls();
    // A panel kept from an earlier binding takes the new state's hover without animating.
    if (m_panel)
        m_panel->setHovering(m_state->hoveringSettings, false);
    // Appearing with the panel open recomputes the run time.
    if (m_state->showSettings)
        updateRuntime();
    refresh();
    // followOutput returns true only when it started new watches, which have already asked for
    // sizes; otherwise the sizes are asked for here.
    if (!followOutput())
        requestSizes();
}

// Drops everything tied to the item. The serial goes up so that background results and refusals
// meant for the old item are ignored; followOutput, with m_live now false, stops the watches.
void StartupItemView::unbind() {
    for (const auto& connection : m_itemConnections)
        disconnect(connection);
    m_itemConnections.clear();
    m_settingsObservers.clear();
    m_item.reset();
    m_state.reset();
    // Only the pointer is dropped here; the sheet itself is not closed.
    m_sheet.clear();
    m_sizesPending = false;
    m_sizesDirty = false;
    m_live = false;
    m_refreshPending = false;
    followOutput();
    ++m_bindSerial;
}

// Button labels change width, and so the row's height, so the list is told that the content
// changed.
void StartupItemView::setLabelStyle(LabelStyleSetting style) {
    m_labelStyle = style;
    for (LabeledButton* button : m_actions)
        button->setLabelStyle(style);
    emit contentChanged();
}

// Without a given time, the clock's current precise time is used.
std::optional<QString> StartupItemView::runtimeText(const StartupItem& item,
                                                    const std::optional<forgekit::PreciseDate>& now) {
    return runTimeText(item.startTime(), item.endTime(), item.status(),
                       now.value_or(forgekit::Clock::current().preciseNow()));
}

// Stored in the shared state, so it survives rebinding; the details text follows only if the panel
// has been built.
void StartupItemView::updateRuntime() {
    if (!m_item || !m_state)
        return;
    m_state->runtime = runtimeText(*m_item);
    if (m_details)
        m_details->setText(detailsText(shownExitCode(*m_item), m_state->runtime));
}

// The layout's height at the given width, so wrapped action buttons count.
int StartupItemView::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void StartupItemView::enterEvent(QEnterEvent* event) {
    // Output may have arrived since the sizes were last looked at; the pointer coming to the row is the
    // moment to look again.
    requestSizes();
    QWidget::enterEvent(event);
}

void StartupItemView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shown = true;
    followOutput();
}

void StartupItemView::hideEvent(QHideEvent* event) {
    // Also as the window is minimised (a spontaneous hide): nothing of the row is on screen then.
    QWidget::hideEvent(event);
    m_shown = false;
    followOutput();
}

// Only a change calls followOutput.
void StartupItemView::setOnScreen(bool onScreen) {
    if (onScreen == m_onScreen)
        return;
    m_onScreen = onScreen;
    followOutput();
}

// Follows only a live, shown, on-screen row whose item is running and has a stdout path. Returns
// true only when it started watches just now; the same paths with watches already running return
// false. Example: a run with both files gets two watches, one with stdout only gets one.
bool StartupItemView::followOutput() {
    const bool follow = m_live && m_item && m_onScreen && m_shown && m_item->isRunning() &&
                        m_item->stdoutFilePath().has_value();
    if (!follow) {
        m_outputWatches.clear();
        m_watchedStdout.reset();
        m_watchedStderr.reset();
        return false;
    }
    const auto& stdoutPath = m_item->stdoutFilePath();
    const auto& stderrPath = m_item->stderrFilePath();
    if (followsOutput() && stdoutPath == m_watchedStdout && stderrPath == m_watchedStderr)
        return false;
    m_outputWatches.clear();
    m_watchedStdout = stdoutPath;
    m_watchedStderr = stderrPath;
    // Inactive watches (a file that is gone) still count as following: the row looks again only when told.
    const auto changed = [this] {
        requestSizes();
    };
    m_outputWatches.push_back(forgekit::FileWatch::watch(*stdoutPath, changed));
    if (stderrPath)
        m_outputWatches.push_back(forgekit::FileWatch::watch(*stderrPath, changed));
    // The release store pairs with the acquire load in requestSizes' background work.
    m_watchesStarted->fetch_add(1, std::memory_order_release);
    // What was written before the watch began (while the row was not on screen, say); a look under way
    // does, when it began after the watch.
    if (!m_sizesPending)
        requestSizes();
    return true;
}

void StartupItemView::changeEvent(QEvent* event) {
    // An appearance change reaches the row as a new palette: the panel's text colour follows it.
    if (event->type() == QEvent::PaletteChange && m_panel)
        applyPanelPalette();
    QWidget::changeEvent(event);
}

// WindowText and ButtonText cover both the labels and the toggles of the panel.
void StartupItemView::applyPanelPalette() {
    // The primary colour at 0.8, made legible against the panel where the appearance leaves it short.
    const QColor text =
        settingsPanelTextColor(Color::primary().opacity(0.8).resolve(this), palette().color(QPalette::Base),
                               systemColor::gray().resolve(this));
    QPalette palette = m_panel->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, text);
    m_panel->setPalette(palette);
}

// Example: an item with id "x" and the part "gear" gives "row.x.gear"; an empty part gives
// "row.x"; an unbound row gives "row.".
QString StartupItemView::controlName(const QString& part) const {
    const QString base = QStringLiteral("row.") + (m_item ? m_item->id() : QString());
    return part.isEmpty() ? base : base + u'.' + part;
}

void StartupItemView::nameControls() {
    setObjectName(controlName({}));
    setAccessibleName(m_item ? m_item->name() : QString());
    m_icon->setObjectName(controlName(QStringLiteral("icon")));
    m_name->setObjectName(controlName(QStringLiteral("name")));
    // A shortcut item that has a shortcut opens it instead of revealing its file; the title says
    // which.
    const bool opensShortcut = m_item && m_item->type() == StartupItemType::shortcut && m_item->shortcut();
    // The symbol buttons say what they do in their tool tips.
    const QString reveal = revealTitle(opensShortcut);
    nameControl(m_reveal, controlName(QStringLiteral("reveal")), reveal, reveal);
    nameControl(m_folder, controlName(QStringLiteral("folder")), m_folder->text());
    m_spinner->setObjectName(controlName(QStringLiteral("spinner")));
    m_badge->setObjectName(controlName(QStringLiteral("badge")));
    m_notice->setObjectName(controlName(QStringLiteral("notice")));
    nameControl(m_gear, controlName(QStringLiteral("gear")), settingsTitle(), settingsTitle());
    for (const RowAction action : allRowActions)
        m_actions[indexOf(action)]->setObjectName(controlName(rowActionName(action)));
    // The panel's controls are named only once they exist; ensurePanel calls this again after
    // building them.
    if (m_panel) {
        m_panel->setObjectName(controlName(QStringLiteral("panel")));
        m_hideOnLaunch->setObjectName(controlName(QStringLiteral("hideOnLaunch")));
        m_keepAlive->setObjectName(controlName(QStringLiteral("keepAlive")));
        m_modePicker->setObjectName(controlName(QStringLiteral("keepAliveMode")));
        // Segment i's name comes from keepAliveModeTexts()[i], the same order the segments were
        // built from in ensurePanel.
        for (int i = 0; i < m_modePicker->count(); ++i)
            m_modePicker->segment(i)->setObjectName(
                controlName(QStringLiteral("keepAliveMode.") +
                            rawValue(keepAliveModeTexts()[static_cast<std::size_t>(i)].mode)));
        m_details->setObjectName(controlName(QStringLiteral("details")));
    }
}

void StartupItemView::scheduleRefresh() {
    // exchange returns the old flag: a refresh already queued means nothing more to do.
    if (std::exchange(m_refreshPending, true))
        return;
    // Queued with the row as context: a row destroyed meanwhile is not called.
    QMetaObject::invokeMethod(this, &StartupItemView::flush, Qt::QueuedConnection);
}

void StartupItemView::flush() {
    // Also called directly by performCommand; the queued call that follows finds the flag cleared
    // and does nothing.
    if (!std::exchange(m_refreshPending, false))
        return;
    refresh();
    if (!followOutput())
        requestSizes();
}

// Header, panel, then actions, then contentChanged so the list can lay out the new height.
void StartupItemView::refresh() {
    if (!m_item)
        return;
    refreshHeader();
    refreshPanel();
    refreshActions();
    emit contentChanged();
}

void StartupItemView::refreshHeader() {
    const StartupItem& item = *m_item;
    m_icon->show(item.icon(), item.isWebLink(), item.type());
    const QString shownName = displayedName(item.name(), item.type(), item.appName());
    m_name->setText(shownName);
    // Where the row shows another name than the file's (an application's Name), the file's is the tool tip.
    setToolTip(shownName == item.name() ? QString() : item.name());
    const QString note = folderNote(item.folder());
    m_folder->setText(note);
    m_folder->setAccessibleName(note);
    m_folder->setVisible(!note.isEmpty());
    // A trashed item shows no spinner, badge or gear at all.
    m_statusGroup->setVisible(!item.isTrashed());
    m_spinner->setVisible(item.isTerminating() || item.launching());
    const StatusBadge badge = statusBadge(item.isTerminating(), item.launching(), item.status());
    m_badge->show(badge);
    // A run that failed, or that keep-alive gave up, says why on its badge.
    const QString help = badgeToolTip(item.status(), item.launchFailure(), item.exitCode());
    m_badge->setHelp(help);
    // A stop that did not end, and keep-alive that gave up, say so under the header.
    const QString notice = item.isTrashed()
                               ? QString()
                               : rowNotice(item.didNotEnd(), item.keepAliveGaveUp(), item.launchFailure());
    // Set only on a change, so an unchanged notice does not reset its text, tool tip and name.
    if (notice != m_notice->text())
        m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    setAccessibleDescription(accessibleDescription(item));
    // The row's buttons say which item they act on, to those who do not see the row.
    const bool opensShortcut = item.type() == StartupItemType::shortcut && item.shortcut();
    m_reveal->setAccessibleName(revealAccessibleName(opensShortcut, shownName));
    m_gear->setAccessibleName(settingsAccessibleName(shownName));
    m_gear->setVisible(hasSettingsPanel(item.type()));
    // Setting the gear from the state must not come back through toggled into setShowSettings.
    const QSignalBlocker blocker(m_gear);
    m_gear->setChecked(m_state->showSettings);
}

// Built on first need. It goes in at index 1 of the row's column, after the header (0) and ahead
// of the notice and the action bar.
void StartupItemView::ensurePanel() {
    if (m_panel)
        return;
    m_panel = new SettingsPanel(this);
    m_panel->setFont(forgekit::fonts::rounded(11, forgekit::FontWeight::medium));
    m_panel->setAccessibleName(tr("Item settings"));
    applyPanelPalette();
    auto* layout = new QHBoxLayout(m_panel);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(8);

    const forgekit::CheckboxToggleStyle checkbox{forgekit::CheckboxToggleStyle::Style::square,
                                                 forgekit::SymbolScale::medium, std::nullopt};
    m_hideOnLaunch = new forgekit::SymbolToggle(tr("Hide on launch"), checkbox, m_panel);
    m_hideOnLaunch->setCheckable(true);
    // The tool tip differs when the session looks like Wayland: WAYLAND_DISPLAY is set or
    // XDG_SESSION_TYPE is "wayland".
    m_hideOnLaunch->setToolTip(
        hideOnLaunchToolTip(qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
                            qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland")));
    m_hideOnLaunch->setAccessibleName(m_hideOnLaunch->text());
    // clicked comes from the user only, not from setChecked. The setting is written, then
    // refreshPanel reads it back so the toggle shows what was stored.
    connect(m_hideOnLaunch, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_item)
            itemSettings::setHideOnLaunch(*m_item, on);
        refreshPanel();
    });

    m_divider = new Divider(m_panel);

    m_keepAlive = new forgekit::SymbolToggle(tr("Keep alive"), checkbox, m_panel);
    m_keepAlive->setCheckable(true);
    m_keepAlive->setToolTip(
        tr("Restart the item if it crashes or fails to run. If the item crashes more than 5 "
           "times in 30 seconds, restarting will be stopped."));
    m_keepAlive->setAccessibleName(m_keepAlive->text());
    connect(m_keepAlive, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_item)
            itemSettings::setKeepAlive(*m_item, on);
        refreshPanel();
    });

    std::vector<forgekit::SegmentedControl::Segment> segments;
    for (const KeepAliveModeText& mode : keepAliveModeTexts())
        segments.push_back({mode.title, mode.toolTip, {}});
    m_modePicker = new forgekit::SegmentedControl(segments, m_panel);
    m_modePicker->setAccessibleName(tr("Keep alive mode"));
    // An index outside the mode texts writes nothing; refreshPanel then shows the stored mode
    // again.
    connect(m_modePicker, &forgekit::SegmentedControl::activated, this, [this](int index) {
        if (m_item && index >= 0 && index < static_cast<int>(keepAliveModeTexts().size()))
            itemSettings::setKeepAliveMode(*m_item,
                                           keepAliveModeTexts()[static_cast<std::size_t>(index)].mode);
        refreshPanel();
    });

    m_details = new forgekit::ColorLabel(forgekit::fonts::regular(10), Color::secondary());
    m_details->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

    layout->addWidget(m_hideOnLaunch);
    layout->addWidget(m_divider);
    layout->addWidget(m_keepAlive);
    layout->addWidget(m_modePicker);
    layout->addStretch(1);
    layout->addWidget(m_details);

    m_panel->onHover = [this](bool inside) {
        if (m_state)
            m_state->hoveringSettings = inside;
        m_panel->setHovering(inside, true);
    };
    // Starts from the bound state's hover without animation; with no state, as not hovering.
    m_panel->setHovering(m_state && m_state->hoveringSettings, false);
    static_cast<QVBoxLayout*>(QWidget::layout())->insertWidget(1, m_panel);
    // Hidden until refreshPanel shows it and starts observing.
    m_panel->hide();
    if (m_item)
        nameControls();
}

// Observes only while the panel is shown; any change to the three keys refreshes the panel.
void StartupItemView::observeSettings() {
    m_settingsObservers.clear();
    if (!m_item || !m_panel || !m_panel->isVisibleTo(this))
        return;
    // Two items with the same bundle identifier share their settings: a change made in one row shows in
    // the other.
    m_settingsObservers.push_back(
        keys::hideAppOnLaunch().observe(this, [this](const auto&) { refreshPanel(); }));
    m_settingsObservers.push_back(keys::keepAlive().observe(this, [this](const auto&) { refreshPanel(); }));
    m_settingsObservers.push_back(
        keys::keepAliveMode().observe(this, [this](const auto&) { refreshPanel(); }));
}

void StartupItemView::refreshPanel() {
    if (!m_item)
        return;
    // Shown only when the state asks for it, the type has a panel and the item is not trashed.
    // Hiding also stops observing the settings.
    const bool visible = m_state->showSettings && hasSettingsPanel(m_item->type()) && !m_item->isTrashed();
    if (!visible) {
        if (m_panel && m_panel->isVisibleTo(this)) {
            m_panel->hide();
            m_settingsObservers.clear();
        }
        return;
    }
    ensurePanel();
    const StartupItem& item = *m_item;
    const bool keepAliveOn = itemSettings::keepAlive(item);
    const PanelControls controls = panelControls(item.type(), keepAliveOn);
    m_hideOnLaunch->setVisible(controls.hideOnLaunch);
    // Hide on launch is checked only when that control is shown for the type.
    m_hideOnLaunch->setChecked(controls.hideOnLaunch && itemSettings::hideOnLaunch(item));
    m_divider->setVisible(controls.divider);
    m_keepAlive->setVisible(controls.keepAlive);
    m_keepAlive->setChecked(keepAliveOn);
    m_modePicker->setVisible(controls.modePicker);
    const KeepAliveMode mode = itemSettings::keepAliveMode(item);
    // Picks the segment whose mode equals the stored one; if none matches, the current segment
    // stays.
    for (std::size_t i = 0; i < keepAliveModeTexts().size(); ++i) {
        if (keepAliveModeTexts()[i].mode == mode)
            m_modePicker->setCurrentIndex(static_cast<int>(i));
    }
    m_details->setText(detailsText(shownExitCode(item), m_state->runtime));
    // Shown and observed once here; later refreshes only update the controls.
    if (!m_panel->isVisibleTo(this)) {
        m_panel->show();
        observeSettings();
    }
}

void StartupItemView::refreshActions() {
    const StartupItem& item = *m_item;
    // The same facts as commands() uses, so the buttons and the command list agree on which
    // actions exist.
    const RowFacts facts{item.type(), item.isRunning(), item.isTrashed(), item.stdoutFilePath().has_value(),
                         item.outputNotCaptured().has_value()};
    const std::vector<RowAction> shown = rowActions(facts);
    const QString shownName = displayedName(item.name(), item.type(), item.appName());
    for (const RowAction action : allRowActions) {
        LabeledButton* button = m_actions[indexOf(action)];
        const bool visible = std::find(shown.begin(), shown.end(), action) != shown.end();
        if (!visible) {
            button->setVisible(false);
            continue;
        }
        const bool fileButton = action == RowAction::viewOutput || action == RowAction::viewErrors;
        // When the output was not captured and there are no files, the button stays visible but
        // disabled, with a title and help that say why.
        if (fileButton && !facts.hasOutputFiles && item.outputNotCaptured()) {
            button->setTitle(uncapturedOutputTitle(action));
            button->setAccessibleText(rowActionAccessibleName(action, button->title(), shownName));
            button->setHelpText(uncapturedOutputToolTip(*item.outputNotCaptured()));
            button->setEnabled(false);
            button->setVisible(true);
            continue;
        }
        // Sizes come from the state that requestSizes fills; 0 until the first look finishes.
        const std::int64_t size = action == RowAction::viewOutput   ? m_state->stdoutSize
                                  : action == RowAction::viewErrors ? m_state->stderrSize
                                                                    : 0;
        button->setTitle(rowActionTitle(action, size));
        button->setAccessibleText(rowActionAccessibleName(action, button->title(), shownName));
        // A run that did not end when asked to: Force Quit says that it ends it.
        button->setHelpText(action == RowAction::forceQuit ? rowNotice(item.didNotEnd(), false, std::nullopt)
                                                           : QString());
        button->setEnabled(rowActionEnabled(action, item.isTerminating(), size));
        button->setVisible(true);
    }
}

// Called from the gear. The run time is taken before the panel refreshes, so the details show it
// fresh.
void StartupItemView::setShowSettings(bool show) {
    if (!m_state || m_state->showSettings == show)
        return;
    m_state->showSettings = show;
    updateRuntime();
    refreshPanel();
    emit contentChanged();
}

// With no stdout path there is nothing to read: both sizes are 0 and no work is started. While a
// look is under way, a new request only marks it dirty, and one more look follows when it ends.
void StartupItemView::requestSizes() {
    if (!m_item || !m_state)
        return;
    if (!m_item->stdoutFilePath()) {
        m_state->stdoutSize = 0;
        m_state->stderrSize = 0;
        return;
    }
    if (m_sizesPending) {
        m_sizesDirty = true;
        return;
    }
    m_sizesPending = true;
    const auto stdoutPath = m_item->stdoutFilePath();
    const auto stderrPath = m_item->stderrFilePath();
    const std::weak_ptr<RowState> weakState = m_state;
    const QPointer<StartupItemView> self = this;
    // The serial at the time of the request; the result updates the row only if the row is still
    // on that binding.
    const std::uint64_t serial = m_bindSerial;
    forgekit::runInBackground([stdoutPath, stderrPath, weakState, self, serial, watches = m_watchesStarted] {
        // Noted before the files are looked at: sizes looked at after a watch began miss no write.
        const std::uint64_t watchesSeen = watches->load(std::memory_order_acquire);
        const std::int64_t out = capturedFileSize(stdoutPath);
        const std::int64_t err = capturedFileSize(stderrPath);
        forgekit::runOnMainAsync([out, err, weakState, self, serial, watchesSeen] {
            // The sizes reach the state through a weak pointer even when the row has since been
            // rebound, because the state belongs to the item's row, not to this view.
            if (const auto state = weakState.lock()) {
                state->stdoutSize = out;
                state->stderrSize = err;
            }
            if (!self || self->m_bindSerial != serial)
                return;
            self->m_sizesPending = false;
            self->refreshActions();
            emit self->contentChanged();
            // Sizes looked at before the current watch began may miss a write made just before it: once more.
            const bool beforeTheWatch = self->followsOutput() &&
                                        watchesSeen < self->m_watchesStarted->load(std::memory_order_relaxed);
            if (std::exchange(self->m_sizesDirty, false) || beforeTheWatch)
                self->requestSizes();
        });
    });
}

// Each case calls the item or the manager; refusals from trash and put back show at once, and
// those from the editor are reported later through refusalLater.
void StartupItemView::perform(RowAction action) {
    // The row may show another item by the time a later step runs; act on the one clicked.
    const StartupItemPtr item = m_item;
    if (!item)
        return;
    switch (action) {
    case RowAction::start:
        item->start();
        break;
    case RowAction::restart:
        item->restart();
        break;
    case RowAction::quit:
        item->stop();
        break;
    case RowAction::forceQuit:
        item->forceQuit();
        break;
    case RowAction::edit:
        openWithEditor(item->url(), refusalLater(tr("%1 could not be opened in the editor"), item));
        break;
    case RowAction::trash:
        if (const auto refusal = item->trash())
            showRefusal(tr("%1 could not be moved to the Trash"), *item, *refusal);
        break;
    case RowAction::viewOutput:
        openOutput(false);
        break;
    case RowAction::viewErrors:
        openOutput(true);
        break;
    case RowAction::putBack:
        if (const auto refusal = item->putBack())
            showRefusal(tr("%1 could not be put back"), *item, *refusal);
        break;
    case RowAction::deleteCompletely:
        // Deleting completely removes the item by id from the manager's recently deleted list.
        if (m_manager) {
            m_manager->setRecentlyDeletedStartupItems(
                forgekit::withoutID(m_manager->recentlyDeletedStartupItems(), item->id()));
        }
        break;
    }
}

// The badge text, its reason and the notice, combined into one description.
QString StartupItemView::accessibleDescription(const StartupItem& item) {
    // For those who do not see the badge; a trashed item's row shows none.
    if (item.isTrashed())
        return {};
    return rowDescription(statusBadge(item.isTerminating(), item.launching(), item.status()).text,
                          badgeToolTip(item.status(), item.launchFailure(), item.exitCode()),
                          rowNotice(item.didNotEnd(), item.keepAliveGaveUp(), item.launchFailure()));
}

// Built from the item and a state alone, with no widget, in the same order as the buttons: reveal
// first, settings when not trashed and the type has a panel, then the enabled actions. File
// buttons without output files are left out here, where the row shows them disabled.
std::vector<RowCommand> StartupItemView::commands(const StartupItem& item, const RowState& state) {
    std::vector<RowCommand> commands;
    const QString shownName = displayedName(item.name(), item.type(), item.appName());
    const bool opensShortcut = item.type() == StartupItemType::shortcut && item.shortcut();
    commands.push_back({revealTitle(opensShortcut), revealAccessibleName(opensShortcut, shownName)});
    if (!item.isTrashed() && hasSettingsPanel(item.type()))
        commands.push_back({settingsTitle(), settingsAccessibleName(shownName)});
    const RowFacts facts{item.type(), item.isRunning(), item.isTrashed(), item.stdoutFilePath().has_value(),
                         item.outputNotCaptured().has_value()};
    for (const RowAction action : rowActions(facts)) {
        const std::int64_t size = action == RowAction::viewOutput   ? state.stdoutSize
                                  : action == RowAction::viewErrors ? state.stderrSize
                                                                    : 0;
        const bool fileButton = action == RowAction::viewOutput || action == RowAction::viewErrors;
        // A file button of a run whose output was not captured cannot be pressed.
        if ((fileButton && !facts.hasOutputFiles) || !rowActionEnabled(action, item.isTerminating(), size))
            continue;
        const QString title = rowActionTitle(action, size);
        commands.push_back({title, rowActionAccessibleName(action, title, shownName)});
    }
    return commands;
}

bool StartupItemView::performCommand(const QString& name) {
    if (!m_item)
        return false;
    // Brings the buttons up to date first, so titles match the item's latest state before they are
    // compared.
    flush();
    const bool opensShortcut = m_item->type() == StartupItemType::shortcut && m_item->shortcut();
    std::vector<std::pair<QString, QAbstractButton*>> controls{{revealTitle(opensShortcut), m_reveal},
                                                               {settingsTitle(), m_gear}};
    for (LabeledButton* button : m_actions)
        controls.emplace_back(button->title(), button);
    // The first visible, enabled control whose title equals the name is clicked, so it runs
    // through the same handlers as a real click.
    for (const auto& [title, control] : controls) {
        if (title == name && control->isVisibleTo(this) && control->isEnabled()) {
            control->click();
            return true;
        }
    }
    return false;
}

void StartupItemView::showRefusal(const QString& message, const StartupItem& item, const QString& reason) {
    forgekit::AlertRequest alert;
    alert.objectName = QStringLiteral("row.alert");
    alert.window = window();
    alert.style = forgekit::AlertRequest::Style::warning;
    alert.messageText =
        message.arg(QChar(0x201C) + displayedName(item.name(), item.type(), item.appName()) + QChar(0x201D));
    alert.informativeText = reason;
    forgekit::Dialogs::shared().runAlert(alert);
}

// A shortcut item with a valid, non-empty open URL opens it; anything else is shown in the file
// manager.
void StartupItemView::reveal() {
    const StartupItemPtr item = m_item;
    if (!item)
        return;
    if (item->type() == StartupItemType::shortcut && item->shortcut()) {
        const QUrl url = item->shortcut()->openURL();
        if (url.isValid() && !url.isEmpty()) {
            platform::Workspace::shared()->open(url);
            return;
        }
    }
    // As "Open Dawnbox" does: where nothing can show a folder, the log and an alert say why.
    showInFileManager(item->url(), item->path(),
                      refusalLater(tr("%1 could not be shown in the file manager"), item));
}

// Holds the row and the item only weakly, so a late refusal neither keeps them alive nor reaches
// one that is gone.
std::function<void(const QString& reason)> StartupItemView::refusalLater(const QString& message,
                                                                         const StartupItemPtr& item) {
    return [self = QPointer(this), weak = std::weak_ptr<StartupItem>(item), message](const QString& reason) {
        const auto shown = weak.lock();
        if (self && shown)
            self->showRefusal(message, *shown, reason);
    };
}

// The watch is started before the read, so whatever is written during the read is seen by the
// watch rather than read again.
void StartupItemView::openOutput(bool errors) {
    if (!m_item)
        return;
    const auto path = errors ? m_item->stderrFilePath() : m_item->stdoutFilePath();
    const QPointer<StartupItemView> self = this;
    const std::uint64_t serial = m_bindSerial;
    // Begun before the reading, so that the sheet need not read the file again to see what came after it.
    m_pendingWatch = OutputWatch(path);
    readCapturedOutputInBackground(path, [self, serial, errors, path](CapturedOutput output) {
        // Ignored when the row is gone, rebound or unbound.
        if (!self || self->m_bindSerial != serial || !self->m_state)
            return;
        (errors ? self->m_state->stderrSize : self->m_state->stdoutSize) = output.size;
        switch (output.opening) {
        case CapturedOutput::Opening::editor:
            if (const StartupItemPtr item = self->m_item)
                openWithEditor(path->url(), self->refusalLater(errors ? tr("The errors of %1 could not be "
                                                                           "opened in the editor")
                                                                      : tr("The output of %1 could not be "
                                                                           "opened in the editor"),
                                                               item));
            break;
        case CapturedOutput::Opening::sheet:
            (errors ? self->m_state->showStderr : self->m_state->showStdout) = true;
            // The pending watch is handed to the sheet, leaving an empty one behind.
            self->showSheet(errors, output.text.value_or(QString()),
                            std::exchange(self->m_pendingWatch, OutputWatch()));
            break;
        case CapturedOutput::Opening::nothing:
            break;
        }
        // Refreshed in every case, including nothing, for the new size.
        self->refreshActions();
    });
}

// At most one sheet per row: an open one is closed first. The sheet deletes itself on close;
// m_sheet only points at it.
void StartupItemView::showSheet(bool errors, const QString& text, OutputWatch watch) {
    if (m_sheet)
        m_sheet->close();
    const auto path = errors ? m_item->stderrFilePath() : m_item->stdoutFilePath();
    auto* sheet = new OutputSheet(text, path, window(), std::move(watch));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(displayedName(m_item->name(), m_item->type(), m_item->appName()) +
                          (errors ? tr(" – errors") : tr(" – output")));
    m_sheet = sheet;
    const std::weak_ptr<RowState> weakState = m_state;
    // The sheet's own close request clears both flags, the output and the errors alike.
    connect(sheet, &OutputSheet::closeRequested, sheet, [sheet, weakState] {
        if (const auto state = weakState.lock()) {
            state->showStdout = false;
            state->showStderr = false;
        }
        sheet->close();
    });
    // A dismissal by the window (Escape) clears only this sheet's flag.
    connect(sheet, &QDialog::finished, sheet, [weakState, errors] {
        if (const auto state = weakState.lock())
            (errors ? state->showStderr : state->showStdout) = false;
    });
    sheet->open();
}

} // namespace dawnbox
