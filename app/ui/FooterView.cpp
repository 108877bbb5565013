/*
 * Builds the footer strip: a button that opens the item folder, and buttons that add apps, URLs,
 * scripts and, when a shortcuts tool is installed, shortcuts. Apps are added straight from an open
 * panel. The other three open a sheet that is bound to the view's fields (`m_url`, `m_name`,
 * `m_selectedRunner`, `m_selectedShortcut`), and only one sheet may be up at a time. When a sheet
 * finishes, its pointer is cleared and the matching create method writes an entry into the item
 * folder derived from the manager's dawnbox path. After every write the manager reloads its
 * startup items, then `report` turns the results into at most two alerts.
 */
#include "app/ui/FooterView.h"

#include "Forgekit/Extensions/FileNames.h"
#include "Forgekit/Extensions/StringConversions.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/ShortcutsManager.h"
#include "app/engine/StartupManager.h"
#include "app/ui/AddScriptView.h"
#include "app/ui/AddShortcutView.h"
#include "app/ui/AddURLView.h"
#include "app/ui/ViewSupport.h"
#include "platform/InstalledServices.h"
#include "platform/Workspace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>
#include <cerrno>

namespace dawnbox {

namespace {

// A text of any length and shape, fit to stand in one line of a message.
QString shownText(const QString& text) {
    // Control characters and line or paragraph separators become spaces, so a name can never break
    // the message across lines.
    QString line = text;
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    // Longer texts keep their two ends around an ellipsis. For example, 100 characters become the
    // first 39, the ellipsis and the last 39, which is 79 in all.
    constexpr qsizetype limit = 80;
    if (line.size() > limit)
        line = line.left(limit / 2 - 1) + QChar(0x2026) + line.right(limit / 2 - 1);
    return line;
}

// Wraps the made-safe text in curly double quotes for use inside alert messages.
QString quoted(const QString& text) {
    return QChar(0x201C) + shownText(text) + QChar(0x201D);
}

// An empty or missing icon gives a null icon. A value starting with '/' is read as a file path;
// anything else is looked up by name in the icon theme.
QIcon applicationIcon(const platform::InstalledApplication& application) {
    const QString icon = application.icon.value_or(QString());
    if (icon.isEmpty())
        return {};
    if (icon.startsWith(QLatin1Char('/')))
        return QIcon(icon);
    return QIcon::fromTheme(icon);
}

} // namespace

// Gives an empty list when no `Workspace` service is installed. A missing name falls back to the
// identifier, and so does a missing generic name.
std::vector<forgekit::OpenPanelChoice> applicationChoices() {
    std::vector<forgekit::OpenPanelChoice> choices;
    const auto workspace = platform::installed<platform::Workspace>("to list the installed applications");
    if (!workspace)
        return choices;
    for (const platform::InstalledApplication& application : workspace->installedApplications()) {
        choices.push_back({application.path.string(),
                           application.name.isEmpty() ? application.id : application.name,
                           application.genericName.value_or(application.id), applicationIcon(application)});
    }
    return choices;
}

FooterView::FooterView(StartupManager& manager, QWidget* parent)
    : FooterView(manager, ShortcutsManager::shared(), parent) {}

FooterView::FooterView(StartupManager& manager, ShortcutsManager& shortcutsManager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_shortcutsManager(shortcutsManager) {
    setObjectName(QStringLiteral("footer"));
    auto* layout = new QHBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    // Keeps the side margins but drops the top and bottom ones.
    layout->setContentsMargins(margins.left(), 0, margins.right(), 0);

    // Each button gets Ctrl+Shift plus its key. In the layout the stretch puts the open button
    // alone on the left and pushes the add buttons to the right.
    QToolButton* open =
        addButton(QStringLiteral("footer.openDawnbox"), tr("Open Dawnbox"), QStringLiteral("folder.fill"),
                  Qt::Key_O, tr("Opens the dawnbox in the file manager (Ctrl+Shift+O)"));
    QToolButton* addApp =
        addButton(QStringLiteral("footer.addApp"), tr("Add App"), QStringLiteral("app.badge.fill"), Qt::Key_A,
                  tr("Opens an app picker to add to the dawnbox (Ctrl+Shift+A)"));
    QToolButton* addURL = addButton(QStringLiteral("footer.addURL"), tr("Add URL"), QStringLiteral("link"),
                                    Qt::Key_U, tr("Adds a URL to the dawnbox (Ctrl+Shift+U)"));
    QToolButton* addScript =
        addButton(QStringLiteral("footer.addScript"), tr("Add Script"), QStringLiteral("apple.terminal"),
                  Qt::Key_S, tr("Creates a script in the dawnbox (Ctrl+Shift+S)"));
    layout->addWidget(open);
    layout->addStretch(1);
    layout->addWidget(addApp);
    layout->addWidget(addURL);
    layout->addWidget(addScript);
    // Without a shortcuts tool the picker could never list a shortcut: no button, and no key taken for it.
    if (ShortcutsManager::toolInstalled()) {
        QToolButton* addShortcut =
            addButton(QStringLiteral("footer.addShortcut"), tr("Add Shortcut"), QStringLiteral("bolt.fill"),
                      Qt::Key_K, tr("Opens a Shortcut picker to add to the dawnbox (Ctrl+Shift+K)"));
        layout->addWidget(addShortcut);
        connect(addShortcut, &QToolButton::clicked, this, &FooterView::presentShortcutSheet);
    }

    connect(open, &QToolButton::clicked, this, &FooterView::openItemFolder);
    connect(addApp, &QToolButton::clicked, this, &FooterView::addApps);
    connect(addURL, &QToolButton::clicked, this, &FooterView::prepareAddURL);
    connect(addScript, &QToolButton::clicked, this, &FooterView::presentScriptSheet);
    // `setLabelStyle` only reaches buttons already in `m_buttons`, so it must run after every
    // `addButton` call.
    setLabelStyle(m_labelStyle);
}

QToolButton* FooterView::addButton(const QString& objectName, const QString& title, const QString& symbol,
                                   Qt::Key key, const QString& help) {
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setText(title);
    button->setAccessibleName(title);
    button->setToolTip(help);
    button->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | key));
    button->setAutoRaise(false);
    setSymbolIcon(button, symbol);
    // `m_buttons` is what `button` and `setLabelStyle` walk, so every footer button must pass
    // through here.
    m_buttons.push_back(button);
    return button;
}

// Linear search by object name. It gives null when there is no match, as for "footer.addShortcut"
// when no shortcuts tool is installed.
QToolButton* FooterView::button(const QString& objectName) const {
    for (QToolButton* candidate : m_buttons) {
        if (candidate->objectName() == objectName)
            return candidate;
    }
    return nullptr;
}

void FooterView::setLabelStyle(LabelStyleSetting style) {
    m_labelStyle = style;
    for (QToolButton* button : m_buttons)
        button->setToolButtonStyle(toolButtonStyle(style));
}

// The sheet members are `QPointer`s cleared when their sheet finishes, so any non-null one means a
// sheet is still up and blocks a second.
bool FooterView::sheetIsUp() const {
    return m_urlSheet || m_scriptSheet || m_shortcutSheet;
}

forgekit::FilePath FooterView::itemFolder() const {
    return itemPath(m_manager.dawnboxPath()).value_or(forgekit::FilePath());
}

void FooterView::openItemFolder() {
    const QUrl folder = m_manager.dawnboxPath();
    openWithDefaultHandler(
        folder, QStringLiteral("the item folder ") + forgekit::shellString(folder),
        [self = QPointer(this), folder](const QString& reason) {
            if (!self)
                return;
            forgekit::AlertRequest alert;
            alert.objectName = QStringLiteral("footer.alert");
            alert.window = self->window();
            alert.style = forgekit::AlertRequest::Style::warning;
            alert.messageText =
                tr("The dawnbox folder %1 could not be opened").arg(quoted(forgekit::shellString(folder)));
            alert.informativeText = reason;
            forgekit::Dialogs::shared().runAlert(alert);
        });
}

// A cancelled panel adds nothing. Each chosen path gets its own link, and all links are made
// before the single reload and the single report.
void FooterView::addApps() {
    forgekit::OpenPanelRequest panel;
    panel.title = tr("Choose an application");
    panel.allowsMultipleSelection = true;
    panel.nameFilters = {tr("Applications (*.desktop)")};
    panel.choices = applicationChoices();
    const auto chosen = forgekit::Dialogs::shared().runOpenPanel(panel);
    if (!chosen)
        return;
    const forgekit::FilePath folder = itemFolder();
    std::vector<EntryResult> results;
    for (const QString& path : *chosen) {
        const forgekit::FilePath target(path);
        const auto last = target.lastComponent();
        // A path without a last component is passed on with an empty name.
        results.push_back(createEntryLink(folder, last ? last->string() : QString(), target));
    }
    m_manager.loadStartupItems();
    report(results);
}

void FooterView::prepareAddURL() {
    if (sheetIsUp())
        return;
    // Clipboard text pre-fills the URL only when it parses as one; otherwise `m_url` keeps
    // whatever it held from before.
    if (const QClipboard* clipboard = QGuiApplication::clipboard()) {
        if (const auto pasted = forgekit::url(clipboard->text()))
            m_url = pasted->toString();
    }
    m_urlSheet = new AddURLView(
        forgekit::Binding<QString>([this] { return m_url; }, [this](const QString& value) { m_url = value; }),
        forgekit::Binding<QString>([this] { return m_name; },
                                   [this](const QString& value) { m_name = value; }),
        this);
    // The sheet is down as soon as it has finished (it is deleted later); then its writer runs.
    connect(m_urlSheet, &QDialog::finished, this, [this] {
        // Cleared before the writer runs, so `sheetIsUp` is already false while its alerts are
        // shown.
        m_urlSheet.clear();
        createURLEntry();
    });
    m_urlSheet->open();
}

void FooterView::presentScriptSheet() {
    if (sheetIsUp())
        return;
    m_scriptSheet =
        new AddScriptView(forgekit::Binding<QString>([this] { return m_name; },
                                                     [this](const QString& value) { m_name = value; }),
                          forgekit::Binding<std::optional<ScriptRunner>>(
                              [this] { return m_selectedRunner; },
                              [this](const std::optional<ScriptRunner>& value) { m_selectedRunner = value; }),
                          this);
    // The sheet is down as soon as it has finished (it is deleted later); then its writer runs.
    connect(m_scriptSheet, &QDialog::finished, this, [this] {
        m_scriptSheet.clear();
        createScriptEntry();
    });
    m_scriptSheet->open();
}

void FooterView::presentShortcutSheet() {
    if (sheetIsUp())
        return;
    m_shortcutSheet =
        new AddShortcutView(m_shortcutsManager,
                            forgekit::Binding<std::optional<Shortcut>>(
                                [this] { return m_selectedShortcut; },
                                [this](const std::optional<Shortcut>& value) { m_selectedShortcut = value; }),
                            this);
    // The sheet is down as soon as it has finished (it is deleted later); then its writer runs.
    connect(m_shortcutSheet, &QDialog::finished, this, [this] {
        m_shortcutSheet.clear();
        createShortcutEntry();
    });
    m_shortcutSheet->open();
}

void FooterView::createURLEntry() {
    // An empty URL adds nothing; the writer runs after every finish, so a sheet left with no URL
    // must end here silently.
    if (m_url.isEmpty())
        return;
    const auto url = entryURL(m_url);
    if (!url) {
        forgekit::AlertRequest alert;
        alert.objectName = QStringLiteral("footer.alert");
        alert.window = window();
        alert.style = forgekit::AlertRequest::Style::warning;
        alert.messageText = tr("%1 is not a URL").arg(quoted(m_url));
        alert.informativeText = tr("Enter a web address or another URL with its scheme, such as "
                                   "https://example.com. Nothing was added.");
        forgekit::Dialogs::shared().runAlert(alert);
        return;
    }
    // Web locations are written as ".webloc" files holding `webLocationContent`. Any other scheme
    // becomes a ".link" file holding the URL text as UTF-8.
    const bool web = isWebLocation(*url);
    const QString extension = web ? QStringLiteral(".webloc") : QStringLiteral(".link");
    auto fileName = entryFileName(m_name, extension);
    // When the typed name yields no file name, the URL itself names the file.
    if (!fileName)
        fileName = entryFileName(url->toString(), extension);
    const QByteArray content = web ? webLocationContent(*url) : entryURLText(*url).toUtf8();
    // The entry is written with the default file permissions; a name already in use comes back as
    // a result for `report`, not as a replacement.
    const EntryResult result = createLinkEntry(itemFolder(), *fileName, content, defaultFilePermissions());
    m_manager.loadStartupItems();
    report({result});
}

void FooterView::createScriptEntry() {
    // A script needs a name. When that name yields no file name, nothing is written and no alert
    // is shown.
    if (m_name.isEmpty())
        return;
    const auto fileName = entryFileName(m_name);
    if (!fileName)
        return;
    // The content and the permissions both depend on the chosen runner, which may be none.
    const EntryResult result = createEntryFile(itemFolder(), *fileName, scriptContent(m_selectedRunner),
                                               scriptPermissions(m_selectedRunner));
    // The editor opens only for a script that was actually created, not for a taken name or a
    // failure.
    if (result.ok())
        openWithEditor(itemURL(result.path));
    m_manager.loadStartupItems();
    report({result});
}

void FooterView::createShortcutEntry() {
    if (!m_selectedShortcut)
        return;
    const QString extension = QStringLiteral(".shortcut");
    // The file is named after the shortcut, or after its identifier when the name gives no file
    // name. When both fail, nothing is added and no alert is shown.
    auto fileName = entryFileName(m_selectedShortcut->name, extension);
    if (!fileName)
        fileName = entryFileName(m_selectedShortcut->identifier, extension);
    if (!fileName)
        return;
    const EntryResult result = createEntryFile(
        itemFolder(), *fileName, m_selectedShortcut->identifier.toUtf8(), defaultFilePermissions());
    m_manager.loadStartupItems();
    report({result});
}

// Successful results add nothing here. Taken names and failures are gathered separately, each
// shown by its last path component, or by the whole path when it has none.
void FooterView::report(const std::vector<EntryResult>& results) {
    QStringList taken;
    QStringList failed;
    QString reason;
    for (const EntryResult& result : results) {
        const auto last = result.path.lastComponent();
        const QString name = last ? last->string() : result.path.string();
        if (result.status == EntryResult::Status::nameTaken) {
            taken << name;
        } else if (result.status == EntryResult::Status::failed) {
            failed << name;
            // Only the first failure's reason is kept, even when several entries fail.
            if (reason.isEmpty()) {
                // ENOENT or ENOTDIR is taken to mean the item folder itself is missing, so the
                // message names that folder instead of giving the raw error text.
                const bool noFolder = result.errorNumber == ENOENT || result.errorNumber == ENOTDIR;
                reason = noFolder ? tr("The dawnbox folder %1 cannot be found.")
                                        .arg(quoted(forgekit::shellString(itemFolder())))
                                  : result.errorText();
            }
        }
    }
    // The taken-names warning comes before the failure alert, and both can appear for one batch.
    // With more than one name the message gives a count and the detail text lists the names.
    if (!taken.isEmpty()) {
        forgekit::AlertRequest alert;
        alert.objectName = QStringLiteral("footer.alert");
        alert.window = window();
        alert.style = forgekit::AlertRequest::Style::warning;
        alert.messageText = taken.size() == 1 ? tr("%1 is already in the dawnbox").arg(quoted(taken.front()))
                                              : tr("%n items are already in the dawnbox", nullptr,
                                                   static_cast<int>(taken.size()));
        alert.informativeText =
            tr("Nothing was replaced: the existing item stays as it is. Choose another name "
               "to add a new one beside it.");
        if (taken.size() > 1)
            alert.detailText = taken.join(QLatin1Char('\n'));
        forgekit::Dialogs::shared().runAlert(alert);
    }
    // Failures get a critical alert that carries the kept reason. As with taken names, several
    // failures are counted in the message and listed in the details.
    if (!failed.isEmpty()) {
        forgekit::AlertRequest alert;
        alert.objectName = QStringLiteral("footer.alert");
        alert.window = window();
        alert.style = forgekit::AlertRequest::Style::critical;
        alert.messageText = failed.size() == 1
                                ? tr("%1 could not be added").arg(quoted(failed.front()))
                                : tr("%n items could not be added", nullptr, static_cast<int>(failed.size()));
        alert.informativeText = reason;
        if (failed.size() > 1)
            alert.detailText = failed.join(QLatin1Char('\n'));
        forgekit::Dialogs::shared().runAlert(alert);
    }
}

} // namespace dawnbox
