/*
 * Builds the settings form and keeps it in step with the stored settings. `build` lays out rounded
 * groups of rows for the launch agent, code editor, item folder, the two delays, the window at
 * startup and the on-quit toggles. Whenever an updater exists, it also inserts an updates section
 * before "On quit". Controls write straight to their keys; `observeSettings` makes each key's
 * change redraw only its own control through `refresh`, which blocks the controls' signals while
 * it sets them, so a redraw never writes back. Red notes under rows report refused delays, folder
 * scan problems and an agent turned off elsewhere.
 */
#include "app/ui/SettingsView.h"

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/Extensions/FileNames.h"
#include "Forgekit/Extensions/TextHelpers.h"
#include "Forgekit/frame/Dialogs.h"
#include "Forgekit/ui/ColorLabel.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/SegmentedControl.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/StyledButton.h"
#include "Vandrel/GentleUpdateView.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"
#include "app/engine/FolderMove.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/LaunchAgent.h"
#include "app/engine/Settings.h"
#include "app/engine/ShortcutsManager.h"
#include "app/engine/StartupManager.h"
#include "app/ui/AddScriptView.h"
#include "app/ui/AddShortcutView.h"
#include "app/ui/AddURLView.h"
#include "app/ui/FooterView.h"
#include "app/ui/SettingsLook.h"
#include "app/ui/ViewSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <cmath>

namespace dawnbox {

using forgekit::Color;
using forgekit::FontDesign;
using forgekit::FontWeight;

namespace {

// Pixel sizes shared by the groups, the rows and the controls.
constexpr int formPadding = 20;
constexpr int rowPadding = 10;
constexpr int groupRadius = 8;
constexpr int delayFieldWidth = 100;
constexpr int valueButtonMaxWidth = 280;

/// A group of the form: its rows on a rounded background, separated by hairlines.
class FormGroup : public QWidget {
public:
    explicit FormGroup(QWidget* parent = nullptr)
        : QWidget(parent)
        , m_rows(new QVBoxLayout(this)) {
        // Rows sit 12 px in from the rounded edge and 2 px from the top and bottom.
        m_rows->setContentsMargins(rowPadding + 2, 2, rowPadding + 2, 2);
        m_rows->setSpacing(0);
    }

    void addRow(QWidget* row) {
        // Only rows after the first get a hairline before them, so n rows get n − 1 separators.
        if (m_rows->count() > 0) {
            // The separator is an empty placeholder that only takes up space; `paintEvent` fills
            // its geometry with the hairline colour.
            auto* line = new QWidget(this);
            line->setFixedHeight(1);
            line->setObjectName(QStringLiteral("settings.separator"));
            m_rows->addWidget(line);
            m_separators.push_back(line);
        }
        m_rows->addWidget(row);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px stroke on pixel centres, so it stays whole inside the
        // widget's edge.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        forgekit::roundedRectangleFill(painter, area, groupRadius,
                                       Color::primary().opacity(0.04).resolve(this));
        forgekit::roundedRectangleStroke(painter, area, groupRadius,
                                         Color::primary().opacity(0.1).resolve(this), 1);
        const QColor hairline = Color::primary().opacity(0.1).resolve(this);
        // The separators are the group's children, so their geometry is already in the group's
        // coordinates.
        for (const QWidget* line : m_separators)
            painter.fillRect(line->geometry(), hairline);
    }

private:
    QVBoxLayout* m_rows;
    std::vector<QWidget*> m_separators;
};

/// A push button that shows a value: its text elided in the middle where it does not fit.
class ValueButton : public QPushButton {
public:
    explicit ValueButton(QWidget* parent = nullptr)
        : QPushButton(parent) {
        // The height stays fixed; the width follows the text up to the 280 px cap.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setMaximumWidth(valueButtonMaxWidth);
    }

    const QString& value() const { return m_value; }
    void setValue(const QString& value) {
        // The same value returns early, with no relayout.
        if (value == m_value)
            return;
        m_value = value;
        // The accessible description holds the whole value, because the text shown may be elided.
        setAccessibleDescription(value);
        updateGeometry();
        elide();
    }

    QSize sizeHint() const override {
        // Room for the text's exact width: a width rounded down would cut the text short.
        const int full =
            withChrome(static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_value))));
        return QSize(std::min(full, valueButtonMaxWidth), QPushButton::sizeHint().height());
    }
    QSize minimumSizeHint() const override {
        // A short value's own width is its minimum; a longer one can shrink to 60 px of text and
        // is then elided.
        return QSize(std::min(sizeHint().width(), withChrome(60)), QPushButton::minimumSizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        // A new width means new room for the text, so it is elided again.
        elide();
    }
    void changeEvent(QEvent* event) override {
        QPushButton::changeEvent(event);
        // A font or style change alters both the text's width and the chrome, so the text is
        // elided again.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            elide();
    }

private:
    /// The width of the button around a text `textWidth` wide: the style's frame and margins.
    int withChrome(int textWidth) const {
        QStyleOptionButton option;
        option.initFrom(this);
        option.features = QStyleOptionButton::None;
        // No text in the option: styles widen buttons with a text to a minimum, which is no chrome.
        const QSize contents(textWidth, fontMetrics().height());
        // Beside the style's own margins, room that keeps the text off the frame.
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this).width() + 16;
    }

    void elide() {
        // The room is what is left after the chrome around an empty text, clamped at 0 when the
        // button is narrower than that. Eliding in the middle keeps both the start and the end of
        // a path.
        const int room = std::max(0, width() - withChrome(0));
        // The value as it stands: an "&" in a name or a path is no keyboard mnemonic.
        const QString shown =
            forgekit::literalMnemonicText(fontMetrics().elidedText(m_value, Qt::ElideMiddle, room));
        // Setting the same text again is skipped.
        if (shown != text())
            setText(shown);
    }

    QString m_value;
};

/// A red note under a setting: one line across the row, elided where it does not fit (the whole text is its
/// tool tip). Its place stays while it is hidden, so that nothing in the form moves as notes come and go.
class NoteLabel : public QLabel {
public:
    explicit NoteLabel(QWidget* parent)
        : QLabel(parent) {
        // Plain text, so a folder problem or typed text is never read as markup.
        setTextFormat(Qt::PlainText);
        setFont(forgekit::systemFont(11, FontWeight::medium, FontDesign::rounded));
        // The ignored width lets the row give the note any width, so a long note never widens the
        // form. Keeping its size while hidden holds its line in place.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        policy.setRetainSizeWhenHidden(true);
        setSizePolicy(policy);
        setFixedHeight(fontMetrics().height());
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Painting here elides the text to the current width in the palette's WindowText colour,
        // which `colorNotes` sets to red.
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            setFixedHeight(fontMetrics().height());
    }
};

/// Shows `text` in `note`, or hides the note (which keeps its place) when it is empty.
void setNote(QLabel* note, const QString& text) {
    note->setText(text);
    // The tool tip and accessible name carry the whole text, since only an elided part may show.
    note->setToolTip(text);
    note->setAccessibleName(text);
    note->setVisible(!text.isEmpty());
}

/// The label of a setting: its title, and under it the help sentence in small secondary text.
QWidget* settingLabel(const QString& title, const QString& help, QWidget* parent) {
    auto* label = new QWidget(parent);
    auto* column = new QVBoxLayout(label);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* titleLabel = new QLabel(title, label);
    titleLabel->setTextFormat(Qt::PlainText);
    column->addWidget(titleLabel);
    auto* helpLabel =
        new forgekit::ColorLabel(forgekit::systemFont(11, FontWeight::regular, FontDesign::rounded),
                                 Color::secondary(), Qt::ElideNone, label);
    helpLabel->setText(help);
    column->addWidget(helpLabel);
    // A fixed size keeps the label at its natural width, so all extra width goes to the stretch
    // between it and the control.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

/// A row of the form: the label, a flexible space, the control at the trailing edge; with `note`, a line
/// for a note under them across the row.
QWidget* settingRow(QWidget* label, QWidget* control, QWidget* parent, QLabel** note = nullptr) {
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    // The note's line takes some of the padding below.
    column->setContentsMargins(0, rowPadding, 0, note ? rowPadding - 4 : rowPadding);
    column->setSpacing(1);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    // The stretch between label and control pushes the control to the trailing edge.
    layout->addStretch(1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    column->addLayout(layout);
    if (note) {
        *note = new NoteLabel(row);
        column->addWidget(*note);
    }
    return row;
}

QLabel* sectionHeader(const QString& text, Qt::TextFormat format, QWidget* parent) {
    auto* header = new QLabel(parent);
    header->setTextFormat(format);
    header->setText(text);
    header->setFont(forgekit::systemFont(13, FontWeight::semibold));
    // The 12 px above separate the header from the group before it.
    header->setContentsMargins(4, 12, 0, 4);
    return header;
}

QIcon dotIcon(const QColor& color, qreal devicePixelRatio) {
    constexpr int side = 10;
    // The pixmap is made at the device pixel ratio: at ratio 2 it is 20 × 20 pixels drawn as 10 ×
    // 10, so the dot stays sharp.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, side, side));
    return QIcon(pixmap);
}

// The choice that stands for the editor `editorApp` names: the entry at its path (or where its path leads),
// else the entry of the same desktop-file ID (the user's own entry over the system's, or the other way
// round); none when no choice is that editor.
QStringList editorChoice(const std::vector<forgekit::OpenPanelChoice>& choices, const QUrl& editorApp) {
    const auto editor = forgekit::FilePath::fromUrl(editorApp);
    if (editorApp.isEmpty() || !editor)
        return {};
    const QString path = editor->string();
    // The canonical path follows links; it is empty for a file that does not exist, and then only
    // the exact path can match.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const forgekit::OpenPanelChoice& choice : choices) {
        if (choice.path == path ||
            (!canonical.isEmpty() && QFileInfo(choice.path).canonicalFilePath() == canonical))
            return {choice.path};
    }
    // When no entry is at that path, the file name is the desktop-file ID; the first choice in
    // list order with the same name wins, whichever folder it lies in.
    const QString id = QFileInfo(path).fileName();
    for (const forgekit::OpenPanelChoice& choice : choices) {
        if (QFileInfo(choice.path).fileName() == id)
            return {choice.path};
    }
    return {};
}

forgekit::FlatButton agentButtonStyle() {
    forgekit::FlatButton style;
    // A flat button on the warm background at 20% opacity, with no shadow.
    style.color = forgekit::bg().warm.opacity(0.2);
    style.textColor = Color::primary();
    style.radius = 8;
    style.horizontalPadding = 8;
    style.verticalPadding = 4;
    style.shadowSize = 0;
    return style;
}

} // namespace

SettingsView::SettingsView(StartupManager& manager, platform::FileOperations& operations, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_operations(operations)
    , m_updateManager(vandrel::UpdateManager::shared()) {
    setObjectName(QStringLiteral("settings"));
    setAccessibleName(tr("Settings"));
    // The agent value is read before anything is built, so that `loadAgentChanged` acts only on a
    // later change. `build` must come before `refresh`, which uses its widgets.
    m_agentValue = keys::loadAgent().read();
    build();
    refresh();
    observeSettings();
}

SettingsView::~SettingsView() = default;

void SettingsView::build() {
    m_form = new QVBoxLayout(this);
    m_form->setContentsMargins(formPadding, formPadding, formPadding, formPadding);
    m_form->setSpacing(0);

    auto* group = new FormGroup(this);
    group->setObjectName(QStringLiteral("settings.general"));

    // Launch agent.
    const QString agentHelp = tr("Load or unload the agent that runs items at login");
    m_agentButton = new forgekit::StyledButton(this);
    m_agentButton->setButtonStyle(forgekit::FlatButtonStyle(agentButtonStyle()));
    // Being checkable lets the checked state mirror whether the agent is loaded.
    m_agentButton->setCheckable(true);
    m_agentButton->setIconSize(QSize(10, 10));
    nameControl(m_agentButton, QStringLiteral("settings.launchAgent"), tr("Launch agent"), agentHelp);
    // The filter tracks hovering and appearance changes for the button (see `eventFilter`).
    m_agentButton->installEventFilter(this);
    // A click writes only the key; the loadAgent observer then brings the agent in line and
    // redraws the button and its note.
    connect(m_agentButton, &QAbstractButton::clicked, this,
            [](bool checked) { keys::loadAgent().write(checked); });
    group->addRow(
        settingRow(settingLabel(tr("Launch agent"), agentHelp, this), m_agentButton, this, &m_agentNote));
    m_agentNote->setObjectName(QStringLiteral("settings.launchAgentNote"));

    // Code editor.
    const QString editorHelp = tr("Used for editing scripts");
    m_editorButton = new ValueButton(this);
    nameControl(m_editorButton, QStringLiteral("settings.codeEditor"), tr("Code editor"), editorHelp);
    connect(m_editorButton, &QPushButton::clicked, this, &SettingsView::selectEditorApp);
    group->addRow(settingRow(settingLabel(tr("Code editor"), editorHelp, this), m_editorButton, this));

    // Item folder.
    const QString folderHelp = tr("Path where startup items are stored");
    m_folderButton = new ValueButton(this);
    nameControl(m_folderButton, QStringLiteral("settings.dawnboxPath"), tr("Dawnbox path"), folderHelp);
    connect(m_folderButton, &QPushButton::clicked, this, &SettingsView::selectItemFolder);
    group->addRow(
        settingRow(settingLabel(tr("Dawnbox path"), folderHelp, this), m_folderButton, this, &m_folderNote));
    m_folderNote->setObjectName(QStringLiteral("settings.dawnboxPath.note"));
    // A new scan result redraws only the folder row and its note.
    connect(&m_manager, &StartupManager::itemFolderProblemChanged, this, [this] { refresh(Shown::folder); });

    // The two delays.
    const auto addDelayRow = [this, group](const QString& title, const QString& help, const QString& name,
                                           QLineEdit*& field, QLabel*& note, bool startup) {
        field = new QLineEdit(this);
        field->setFixedWidth(delayFieldWidth);
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        nameControl(field, name, title, help);
        group->addRow(settingRow(settingLabel(title, help, this), field, this, &note));
        note->setObjectName(name + QStringLiteral(".note"));
        // Editing finishes on Return or when the field loses focus; either one commits.
        connect(field, &QLineEdit::editingFinished, this,
                [this, field, note, startup] { commitDelay(field, note, startup); });
    };
    addDelayRow(tr("Startup delay"), tr("Delay in seconds before running startup items"),
                QStringLiteral("settings.startupDelay"), m_startupDelay, m_startupDelayNote, true);
    addDelayRow(tr("Delay between items"), tr("Wait this many seconds between running each startup item"),
                QStringLiteral("settings.delayBetweenItems"), m_delayBetweenItems, m_delayBetweenItemsNote,
                false);

    // Show window at startup.
    const QString windowHelp = tr("Show the main window when Dawnbox starts at login");
    m_showWindowAtStartup = new QCheckBox(this);
    nameControl(m_showWindowAtStartup, QStringLiteral("settings.showWindowAtStartup"),
                tr("Show window at startup"), windowHelp);
    connect(m_showWindowAtStartup, &QCheckBox::toggled, this,
            [](bool on) { keys::showWindowAtStartup().write(on); });
    QWidget* windowLabel = settingLabel(tr("Show window at startup"), windowHelp, this);
    windowLabel->setObjectName(QStringLiteral("settings.showWindowAtStartup.label"));
    // A click on the label toggles the checkbox (see `eventFilter`).
    windowLabel->installEventFilter(this);
    group->addRow(settingRow(windowLabel, m_showWindowAtStartup, this));

    m_form->addWidget(group);

    // On quit.
    auto* onQuitHeader = sectionHeader(tr("On quit"), Qt::PlainText, this);
    onQuitHeader->setObjectName(QStringLiteral("settings.onQuit.header"));
    // The header is kept as the anchor before which the updates section is inserted.
    m_onQuitHeader = onQuitHeader;
    m_form->addWidget(onQuitHeader);
    auto* onQuit = new FormGroup(this);
    onQuit->setObjectName(QStringLiteral("settings.onQuit"));
    // Which toggles exist is decided once, when the form is built.
    for (const CleanupBehavior behavior : offeredCleanupBehaviors(ShortcutsManager::toolInstalled())) {
        auto* toggle = new QCheckBox(cleanupTitle(behavior), this);
        nameControl(toggle, QStringLiteral("settings.onQuit.") + rawValue(behavior), cleanupTitle(behavior),
                    cleanupHelp(behavior));
        connect(toggle, &QCheckBox::toggled, this, [behavior](bool on) {
            // Each toggle reads the current list and writes it back with only its own behaviour
            // switched, so the others keep their place.
            keys::onCleanup().write(switchedCleanup(keys::onCleanup().read(), behavior, on));
        });
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, rowPadding - 2, 0, rowPadding - 2);
        layout->addWidget(toggle);
        onQuit->addRow(row);
        // Each toggle is paired with its behaviour for `refresh`.
        m_cleanupToggles.emplace_back(behavior, toggle);
    }
    m_form->addWidget(onQuit);
    // The stretch keeps the groups at the top of a tall window.
    m_form->addStretch(1);

    // All four notes must exist by now: `colorNotes` dereferences each one.
    colorNotes();
    buildUpdatesSection();
    // A new updater rebuilds the section, or removes it when there is none.
    connect(&m_updateManager, &vandrel::UpdateManager::updaterChanged, this,
            &SettingsView::buildUpdatesSection);
}

void SettingsView::colorNotes() {
    for (QLabel* note : {m_agentNote, m_startupDelayNote, m_delayBetweenItemsNote, m_folderNote}) {
        QPalette palette = note->palette();
        // The red is resolved against the current appearance and set as WindowText, which
        // `NoteLabel` paints with.
        palette.setColor(QPalette::WindowText, systemColor::red().resolve(this));
        note->setPalette(palette);
    }
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The notes' red is the one of the appearance now.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange)
        colorNotes();
}

void SettingsView::buildUpdatesSection() {
    vandrel::Updater* updater = m_updateManager.updater();
    if (m_updatesSection) {
        // A section for the same updater stays as it is.
        auto* gentle = m_updatesSection->findChild<vandrel::GentleUpdateView*>();
        if (updater && gentle && gentle->updater() == updater)
            return;
        // Deleting the old section deletes its controls, so their pointers are cleared, and
        // `refresh` then skips them.
        delete m_updatesSection;
        m_checkForUpdates = nullptr;
        m_updateInterval = nullptr;
    }
    // Without an updater there is no updates section.
    if (!updater)
        return;

    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("settings.updates"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header =
        sectionHeader(updatesHeaderMarkdown(forgekit::Bundle::main().version()), Qt::MarkdownText, section);
    header->setObjectName(QStringLiteral("settings.updates.header"));
    column->addWidget(header);

    auto* group = new FormGroup(section);
    m_checkForUpdates = new QCheckBox(tr("Automatically check for updates"), section);
    nameControl(m_checkForUpdates, QStringLiteral("settings.checkForUpdates"),
                tr("Automatically check for updates"));
    connect(m_checkForUpdates, &QCheckBox::toggled, this,
            [](bool on) { vandrel::keys::automaticUpdateChecks().write(on); });
    auto* checkRow = new QWidget(section);
    auto* checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(0, rowPadding, 0, rowPadding);
    checkLayout->addWidget(m_checkForUpdates);
    group->addRow(checkRow);

    std::vector<forgekit::SegmentedControl::Segment> segments;
    for (const UpdateIntervalChoice& choice : updateIntervalChoices())
        segments.push_back({choice.title, {}, choice.objectName});
    m_updateInterval = new forgekit::SegmentedControl(segments, section);
    nameControl(m_updateInterval, QStringLiteral("settings.updateInterval"), tr("Update check interval"));
    connect(m_updateInterval, &forgekit::SegmentedControl::activated, this, [](int index) {
        const auto choices = updateIntervalChoices();
        // An index outside the choices writes nothing.
        if (index >= 0 && index < static_cast<int>(choices.size()))
            vandrel::keys::scheduledCheckInterval().write(choices[static_cast<std::size_t>(index)].seconds);
    });
    auto* intervalLabel = new QLabel(tr("Update check interval"), section);
    intervalLabel->setTextFormat(Qt::PlainText);
    group->addRow(settingRow(intervalLabel, m_updateInterval, section));

    auto* gentle = new vandrel::GentleUpdateView(updater, section);
    auto* gentleRow = new QWidget(section);
    auto* gentleLayout = new QHBoxLayout(gentleRow);
    gentleLayout->setContentsMargins(0, rowPadding - 4, 0, rowPadding - 4);
    gentleLayout->addWidget(gentle, 0, Qt::AlignLeft | Qt::AlignVCenter);
    gentleLayout->addStretch(1);
    group->addRow(gentleRow);
    column->addWidget(group);

    // `indexOf` finds the On-quit header, so the section lands between the general group and "On
    // quit", even when it is rebuilt.
    m_form->insertWidget(m_form->indexOf(m_onQuitHeader), section);
    m_updatesSection = section;
    // The new controls take the stored values at once.
    refresh(Shown::updates);
}

void SettingsView::observeSettings() {
    // Each value shows in its own control: a burst of writes to one key redraws that control alone.
    const auto follow = [this](Shown shown) {
        return [this, shown](const auto&) {
            refresh(shown);
        };
    };
    m_settingsObservers.push_back(keys::editorApp().observe(this, follow(Shown::editor)));
    m_settingsObservers.push_back(keys::dawnboxPath().observe(this, follow(Shown::folder)));
    m_settingsObservers.push_back(keys::onCleanup().observe(this, follow(Shown::cleanup)));
    m_settingsObservers.push_back(keys::startupDelay().observe(this, follow(Shown::delays)));
    m_settingsObservers.push_back(keys::delayBetweenItems().observe(this, follow(Shown::delays)));
    m_settingsObservers.push_back(keys::showWindowAtStartup().observe(this, follow(Shown::window)));
    m_settingsObservers.push_back(
        vandrel::keys::automaticUpdateChecks().observe(this, follow(Shown::updates)));
    m_settingsObservers.push_back(
        vandrel::keys::scheduledCheckInterval().observe(this, follow(Shown::updates)));
    // The agent key does more than redraw: a changed value first brings the agent in line.
    m_settingsObservers.push_back(keys::loadAgent().observe(this, [this](const bool& load) {
        loadAgentChanged(load);
        refreshAgentButton();
        refreshAgentNote();
    }));
}

void SettingsView::loadAgentChanged(bool load) {
    // Only a change brings the agent in line: showing the window, or storing the same value again, does not.
    if (load == m_agentValue)
        return;
    // The value is recorded before `syncLaunchAgent` is called, which gets 1 for load and 0 for
    // unload.
    m_agentValue = load;
    syncLaunchAgent(load ? 1 : 0);
}

void SettingsView::refresh(Shown shown) {
    const auto showing = [shown](Shown part) {
        // `Shown::all` matches every part; any other value matches only its own part.
        return shown == Shown::all || shown == part;
    };
    if (showing(Shown::agent)) {
        refreshAgentButton();
        refreshAgentNote();
    }
    if (showing(Shown::editor))
        static_cast<ValueButton*>(m_editorButton)->setValue(editorTitle(keys::editorApp().read()));
    if (showing(Shown::folder)) {
        static_cast<ValueButton*>(m_folderButton)
            ->setValue(forgekit::shellString(keys::dawnboxPath().read()));
        // What the latest scan found of the folder: another user could place or change items in it.
        const auto& problem = m_manager.itemFolderProblem();
        // With no problem, the note is hidden.
        setNote(m_folderNote, problem ? tr("None of its items is started: %1.").arg(*problem) : QString());
    }
    if (showing(Shown::delays)) {
        showDelay(m_startupDelay, keys::startupDelay().read());
        showDelay(m_delayBetweenItems, keys::delayBetweenItems().read());
    }
    if (showing(Shown::window)) {
        // Signals are blocked so that setting the box does not emit `toggled` and write the key
        // again; the same holds for the blockers below.
        const QSignalBlocker blocker(m_showWindowAtStartup);
        m_showWindowAtStartup->setChecked(keys::showWindowAtStartup().read());
    }
    if (showing(Shown::cleanup)) {
        const std::vector<CleanupBehavior> cleanup = keys::onCleanup().read();
        for (const auto& [behavior, toggle] : m_cleanupToggles) {
            const QSignalBlocker blocker(toggle);
            toggle->setChecked(std::find(cleanup.begin(), cleanup.end(), behavior) != cleanup.end());
        }
    }
    if (showing(Shown::updates)) {
        // Without an updater, these controls are null.
        if (m_checkForUpdates) {
            const QSignalBlocker blocker(m_checkForUpdates);
            m_checkForUpdates->setChecked(vandrel::keys::automaticUpdateChecks().read());
        }
        if (m_updateInterval)
            m_updateInterval->setCurrentIndex(
                updateIntervalIndex(vandrel::keys::scheduledCheckInterval().read()));
    }
}

void SettingsView::refreshAgentButton() {
    const bool loaded = keys::loadAgent().read();
    const AgentButtonLook look = agentButtonLook(m_hoveringAgent, loaded);
    {
        // Blocked so the checked state set from the key emits nothing.
        const QSignalBlocker blocker(m_agentButton);
        m_agentButton->setChecked(loaded);
    }
    m_agentButton->setText(look.text);
    m_agentButton->setIcon(dotIcon(look.dotColor.resolve(m_agentButton), devicePixelRatioF()));
    // The resolved dot colour is also stored as the "dotColor" property.
    m_agentButton->setProperty("dotColor", look.dotColor.resolve(m_agentButton));
    m_agentButton->updateGeometry();
    m_agentButton->refresh();
}

void SettingsView::refreshAgentNote() {
    // The button shows the setting; the desktop's own list of startup applications can still have turned
    // the entry off, which Dawnbox leaves as the user chose there.
    const bool turnedOff =
        keys::loadAgent().read() && launchAgentStatus() == platform::LaunchAgentStatus::requiresApproval;
    setNote(m_agentNote, turnedOff ? tr("Turned off in the desktop's startup applications: turn it on "
                                        "there, or click Unload, then Load")
                                   : QString());
}

void SettingsView::showDelay(QLineEdit* field, double seconds) {
    // What the user is typing stays until it is committed.
    if (field->hasFocus() && field->isModified())
        return;
    // The note belongs to the field's own row.
    QLabel* note = field == m_startupDelay ? m_startupDelayNote : m_delayBetweenItemsNote;
    // The field shows what a launch waits; a setting it cannot wait as stored says so beside it.
    const QString text = delayText(keys::usedLaunchDelay(seconds));
    const QString used = delayUsedNote(seconds);
    // A note is set only when it has something to say; an existing note is cleared further down,
    // and only when the text changes.
    if (!used.isEmpty())
        setNote(note, used);
    // The flag is cleared so that a later refresh is not held back by an edit already dealt with.
    field->setModified(false);
    if (field->text() == text)
        return;
    field->setText(text);
    // A note about an earlier refused text no longer applies to the value shown now.
    if (used.isEmpty())
        setNote(note, QString());
}

void SettingsView::commitDelay(QLineEdit* field, QLabel* note, bool startup) {
    // `startup` chooses between the two keys.
    const auto& key = startup ? keys::startupDelay() : keys::delayBetweenItems();
    const QString typed = field->text();
    const auto seconds = parseDelay(typed);
    // Cleared first, so the text set below counts as no edit.
    field->setModified(false);
    if (!seconds) {
        const double kept = key.read();
        // Unreadable text puts the stored value back; the note quotes at most 40 characters of
        // what was typed.
        field->setText(delayText(kept));
        setNote(note, tr("\u201C%1\u201D is not a number of seconds; the delay stays %2.")
                          .arg(typed.trimmed().left(40), delayText(kept)));
        return;
    }
    // What a launch would wait is what is stored and shown, with a note where that is not what was typed.
    const double used = keys::usedLaunchDelay(*seconds);
    setNote(note, delayUsedNote(*seconds));
    field->setText(delayText(used));
    // Only a real change is written, so committing the same number again wakes no observers.
    if (used != key.read())
        key.write(used);
}

void SettingsView::selectEditorApp() {
    forgekit::OpenPanelRequest panel;
    panel.title = tr("Select Editor App");
    panel.chooseFiles = true;
    panel.chooseDirectories = false;
    panel.allowsMultipleSelection = false;
    panel.nameFilters = {tr("Applications (*.desktop)")};
    // The panel starts in the system's applications folder when it exists.
    const QString applications = QStringLiteral("/usr/share/applications");
    if (QDir(applications).exists())
        panel.directory = applications;
    panel.choices = applicationChoices();
    // The list opens on the editor in use.
    panel.selected = editorChoice(panel.choices, keys::editorApp().read());
    const auto chosen = forgekit::Dialogs::shared().runOpenPanel(panel);
    // Cancelling, or choosing nothing, changes nothing.
    if (!chosen || chosen->isEmpty() || chosen->front().isEmpty())
        return;
    keys::editorApp().write(itemURL(forgekit::FilePath(chosen->front())));
}

void SettingsView::selectItemFolder() {
    forgekit::OpenPanelRequest panel;
    panel.title = tr("Select Dawnbox Path");
    panel.message = tr("Choose an empty folder as this will be used to store startup items.");
    panel.chooseFiles = false;
    panel.chooseDirectories = true;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = true;
    panel.directory = forgekit::FilePath::home().string();
    const auto chosen = forgekit::Dialogs::shared().runOpenPanel(panel);
    if (!chosen || chosen->isEmpty() || chosen->front().isEmpty())
        return;
    // `cleanPath` drops trailing slashes and resolves "." and ".." segments before the check.
    const forgekit::FilePath chosenPath(QDir::cleanPath(chosen->front()));
    const auto currentPath = itemPath(keys::dawnboxPath().read());
    if (const auto refusal =
            checkNewItemFolder(chosenPath, currentPath.value_or(forgekit::FilePath()), m_operations)) {
        showError(*refusal);
        return;
    }
    const QUrl chosenURL = itemURL(chosenPath);
    // The contents move before the key changes, so the key names the new folder only once the
    // items are there.
    moveFolderContents(chosenURL);
    keys::dawnboxPath().write(chosenURL);
    // The manager watches and lists the folder the key names now (watched first: nothing falls between).
    m_manager.watchItemFolder();
    m_manager.loadStartupItems();
}

void SettingsView::moveFolderContents(const QUrl& newFolder) {
    const QString failed = tr("Failed to move contents of Dawnbox: ");
    const QUrl oldFolder = keys::dawnboxPath().read();
    const auto from = itemPath(oldFolder);
    const auto to = itemPath(newFolder);
    if (!from || !to) {
        // When the old folder is a path, the new one is the bad one, and that URL is named.
        showError(failed + tr("%1 is not a folder").arg((from ? newFolder : oldFolder).toString()));
        return;
    }
    std::vector<std::string> moved;
    const auto error = dawnbox::moveFolderContents(*from, *to, m_operations, &moved);
    // Settings keyed by an item's path follow every entry that moved, before any scan of the new folder.
    for (const std::string& name : moved)
        moveItemSettings(from->appending(name), to->appending(name));
    if (error)
        showError(failed + error->description());
}

void SettingsView::showError(const QString& message) {
    m_errorMessage = message;
    // The flag is true while `runAlert` runs and false once it returns.
    m_showErrorAlert = true;
    forgekit::AlertRequest alert;
    alert.objectName = QStringLiteral("settings.errorAlert");
    alert.window = window();
    alert.title = QStringLiteral("Error");
    alert.messageText = QStringLiteral("Error");
    alert.informativeText = message;
    alert.style = forgekit::AlertRequest::Style::critical;
    // The single OK button is both the default and the escape button.
    alert.buttons = {tr("OK")};
    alert.defaultButton = 0;
    alert.escapeButton = 0;
    forgekit::Dialogs::shared().runAlert(alert);
    m_showErrorAlert = false;
}

bool SettingsView::event(QEvent* event) {
    // Back from the desktop's list of startup applications, the note says what that list holds now.
    if (event->type() == QEvent::WindowActivate && m_agentNote)
        refreshAgentNote();
    return QWidget::event(event);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_agentButton) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
            // Hovering swaps the state word for the action, so the button is redrawn on both Enter
            // and Leave.
            m_hoveringAgent = event->type() == QEvent::Enter;
            refreshAgentButton();
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            // The dot is drawn in a colour of the current appearance.
            if (m_agentButton)
                refreshAgentButton();
            break;
        default:
            break;
        }
    } else if (watched->objectName() == QLatin1String("settings.showWindowAtStartup.label") &&
               event->type() == QEvent::MouseButtonRelease) {
        // The label is known by the object name set in `build`. `click()` toggles the box and
        // emits `toggled`, which writes the key; returning true consumes the release.
        m_showWindowAtStartup->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// The form's scroll area: it asks for room for the whole form, and can be made as narrow as the form's
// rows allow beside a scroll bar (it scrolls up and down only) and as short as a scroll area can be.
class FormScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override {
        if (!widget())
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        // The hint is the whole form plus the frame on both sides, so a window opened at this size
        // needs no scrolling.
        return widget()->sizeHint() + QSize(frame, frame);
    }
    QSize minimumSizeHint() const override {
        if (!widget())
            return QScrollArea::minimumSizeHint();
        // Room for the form's narrowest rows, the frame and a vertical scroll bar, so the bar
        // never covers the rows.
        const int width = widget()->minimumSizeHint().width() + 2 * frameWidth() +
                          style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return QSize(width, QScrollArea::minimumSizeHint().height());
    }
};

} // namespace

QWidget* makeSettingsContent(SettingsView* content, QWidget* parent) {
    auto* area = new FormScrollArea(parent);
    area->setObjectName(QStringLiteral("settings.scroll"));
    area->setFrameShape(QFrame::NoFrame);
    // A resizable widget makes the form follow the area's width, and with the horizontal bar off
    // it scrolls only up and down.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    return area;
}

} // namespace dawnbox
