// The add flows' pages: the footer in its three label styles and without a shortcuts tool, the URL, script
// and shortcut sheets, the shortcut picker's menu, the panel that offers the installed applications, and the
// messages of a taken name and of text that is no URL.

#include "Gallery.h"

#include "Forgekit/frame/Dialogs.h"
#include "Forgekit/ui/Symbols.h"
#include "app/engine/ShortcutsManager.h"
#include "app/engine/StartupManager.h"
#include "app/ui/AddScriptView.h"
#include "app/ui/AddShortcutView.h"
#include "app/ui/AddURLView.h"
#include "app/ui/FooterView.h"
#include "app/ui/ShortcutChoiceMenu.h"
#include "app/ui/ShortcutsPicker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

using namespace dawnbox;

namespace {

// The manager the footers act on; the gallery never adds anything with it.
StartupManager& manager() {
    // Made on the first call and never deleted, so every footer on every page shares this one
    // manager and it is still alive while those footers exist.
    static auto* instance = new StartupManager;
    return *instance;
}

// The stand-in for the shortcuts tool, in a folder of its own.
QString shortcutsToolPath() {
    // The folder is made once and never deleted, so each call returns the same path. QTemporaryDir
    // removes its folder only when destroyed, so the file written into it stays for the whole run.
    static QTemporaryDir* folder = new QTemporaryDir;
    return folder->filePath(QStringLiteral("shortcuts"));
}

// A catalogue of shortcuts served by the stand-in, published once.
ShortcutsManager& catalogue() {
    // A function-local static is initialised once, so the script is written and the catalogue
    // loaded only on the first call; later calls skip straight to resetting the tool path.
    static const bool published = [] {
        const QString tool = shortcutsToolPath();
        QFile file(tool);
        if (file.open(QIODevice::WriteOnly)) {
            // A shell script that matches its whole argument list. It prints two folder names, and
            // for each folder, or for the folder name none, prints shortcut names with an
            // identifier in parentheses. Any other arguments print nothing.
            file.write("#!/bin/sh\n"
                       "case \"$*\" in\n"
                       "'list --folders') printf 'Home\\nWork\\n' ;;\n"
                       "'list --show-identifiers --folder-name Home') printf 'Lights On (H-1)\\nGood Night "
                       "(H-2)\\n' ;;\n"
                       "'list --show-identifiers --folder-name Work') printf 'Start Day (W-1)\\n"
                       "Collect the notes of every meeting of the week into one document (W-2)\\n' ;;\n"
                       "'list --show-identifiers --folder-name none') printf 'Tea Timer (O-1)\\n' ;;\n"
                       "esac\n");
            file.close();
            // Owner read, write and execute, so the manager can run the file as a program. If the
            // file cannot be opened, nothing is written, but the tool path is still set below.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        ShortcutsManager::setToolPathForTesting(forgekit::FilePath(tool));
        auto& shared = ShortcutsManager::shared();
        invalidateShortcutsCache();
        shared.refetch();
        QElapsedTimer waited;
        waited.start();
        // Runs the event loop in slices of up to 20 ms until the cache is valid and holds at least
        // one shortcut, so whatever the fetch hands back through events is delivered. After 5000
        // ms it gives up and still returns true, so the catalogue may be empty.
        while (!(shared.cacheIsValid() && shared.shortcutsMap() && !shared.shortcutsMap()->isEmpty()) &&
               waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return true;
    }();
    Q_UNUSED(published)
    ShortcutsManager::setToolPathForTesting(forgekit::FilePath(shortcutsToolPath()));
    return ShortcutsManager::shared();
}

QWidget* footerPage() {
    std::vector<QWidget*> rows;
    const std::pair<LabelStyleSetting, QString> styles[] = {
        {LabelStyleSetting::titleOnly, QStringLiteral("Title only")},
        {LabelStyleSetting::titleAndIcon, QStringLiteral("Title and Icon")},
        {LabelStyleSetting::iconOnly, QStringLiteral("Icon only")},
    };
    for (const auto& [style, title] : styles) {
        auto* footer = new FooterView(manager(), catalogue());
        footer->setLabelStyle(style);
        // One fixed width, so the three label styles are drawn side by side at the same size.
        footer->setFixedWidth(760);
        rows.push_back(gallery::row(title, {footer}));
    }
    return gallery::page(QStringLiteral("Footer"), rows);
}

// As on a plain Linux machine: no shortcuts tool, so no "Add Shortcut".
QWidget* footerWithoutToolPage() {
    gallery::useShortcutsTool(false);
    auto* footer = new FooterView(manager(), ShortcutsManager::shared());
    footer->setLabelStyle(LabelStyleSetting::titleAndIcon);
    footer->setFixedWidth(760);
    return gallery::page(QStringLiteral("Footer without a shortcuts tool"),
                         {gallery::row(QStringLiteral("Title and Icon"), {footer})});
}

// Prepare step for the footer page: hovers the URL button of the second footer, the title-and-icon
// row. With fewer than two footers it does nothing.
void hoverFooterButton(QWidget* page) {
    const auto footers = page->findChildren<FooterView*>();
    if (footers.size() > 1)
        gallery::hover(footers[1]->button(QStringLiteral("footer.addURL")));
}

// Sheets keep no state of their own: these texts stand in for the footer's.
QString sheetURL = QStringLiteral("https://example.com/status?team=web&view=all");
QString sheetName = QStringLiteral("Status page");
QString scriptName = QStringLiteral("sync photos");
// These live at file scope, so a value a sheet writes through its binding is still there for later
// renders of the same page in the other appearance and scale.
std::optional<ScriptRunner> scriptRunner = ScriptRunner::python3;
std::optional<Shortcut> chosenShortcut = Shortcut{QStringLiteral("Start Day"), QStringLiteral("W-1")};

template <class T>
forgekit::Binding<T> bound(T& value) {
    // The getter and setter capture the variable by reference, so it must outlive the binding.
    // This holds for the file-scope globals and the static in pickersPage. gallery::holder instead
    // owns its value.
    return forgekit::Binding<T>([&value] { return value; }, [&value](const T& next) { value = next; });
}

QWidget* urlSheetPage() {
    return new AddURLView(bound(sheetURL), bound(sheetName), nullptr);
}

QWidget* scriptSheetPage() {
    return new AddScriptView(bound(scriptName), bound(scriptRunner), nullptr);
}

QWidget* shortcutSheetPage() {
    return new AddShortcutView(catalogue(), bound(chosenShortcut), nullptr);
}

QWidget* pickersPage() {
    // Static so the reference captured by bound stays valid after the page returns; it starts
    // empty, giving the picker with no choice.
    static std::optional<Shortcut> none;
    // Bound to the same global as the shortcut sheet, so both show the same chosen shortcut.
    auto* chosen = new ShortcutsPicker(catalogue(), bound(chosenShortcut));
    auto* empty = new ShortcutsPicker(catalogue(), bound(none));
    auto* menu = new ShortcutChoiceMenu(catalogue());
    menu->setSelection(chosenShortcut);
    // The menu as it opens, drawn in place.
    menu->ensurePolished();
    menu->adjustSize();
    auto* menuView = new QLabel;
    menuView->setPixmap(menu->grab());
    delete menu;
    return gallery::page(QStringLiteral("Shortcut pickers"),
                         {gallery::row(QStringLiteral("Chosen"), {chosen}),
                          gallery::row(QStringLiteral("None chosen"), {empty}),
                          gallery::row(QStringLiteral("Menu"), {menuView})});
}

QWidget* appPanelPage() {
    forgekit::OpenPanelRequest request;
    request.title = QStringLiteral("Choose an application");
    // Lets two rows be selected at once below.
    request.allowsMultipleSelection = true;
    const QColor blue(QStringLiteral("#4a7bd0"));
    const QColor ochre(QStringLiteral("#c98a1b"));
    const QColor green(QStringLiteral("#3c9a5f"));
    // Each choice gives a desktop-file path, two texts and an icon. Two entries have an empty icon
    // and one has texts too long for the list.
    request.choices = {
        {QStringLiteral("/usr/share/applications/org.example.Files.desktop"), QStringLiteral("Files"),
         QStringLiteral("File Manager"), forgekit::Symbols::icon(QStringLiteral("folder.fill"), blue)},
        {QStringLiteral("/usr/share/applications/mail.desktop"), QStringLiteral("Mail"),
         QStringLiteral("Mail Client"), forgekit::Symbols::icon(QStringLiteral("envelope"), ochre)},
        {QStringLiteral("/usr/share/applications/notes.desktop"),
         QStringLiteral("Notes"),
         QStringLiteral("notes"),
         {}},
        {QStringLiteral("/usr/share/applications/org.example.Terminal.desktop"), QStringLiteral("Terminal"),
         QStringLiteral("Terminal Emulator"),
         forgekit::Symbols::icon(QStringLiteral("apple.terminal"), green)},
        {QStringLiteral("/usr/share/applications/long.desktop"),
         QStringLiteral("An Application Whose Name Is Far Too Long For The List It Stands In"),
         QStringLiteral("org.example.an-application-with-a-very-long-desktop-file-identifier"),
         {}},
    };
    auto* panel = new forgekit::OpenPanelWindow(request);
    // Rows 1 and 3 are looked up by index, so they need the list to hold at least four rows; five
    // choices are given.
    panel->list()->item(1)->setSelected(true);
    panel->list()->item(3)->setSelected(true);
    return panel;
}

QWidget* alert(const forgekit::AlertRequest& request) {
    return new forgekit::AlertWindow(request);
}

QWidget* takenAlertPage() {
    forgekit::AlertRequest request;
    request.style = forgekit::AlertRequest::Style::warning;
    request.messageText = QStringLiteral("“org.example.Mail.desktop” is already in the dawnbox");
    request.informativeText =
        QStringLiteral("Nothing was replaced: the existing item stays as it is. Choose another "
                       "name to add a new one beside it.");
    return alert(request);
}

QWidget* notURLAlertPage() {
    forgekit::AlertRequest request;
    request.style = forgekit::AlertRequest::Style::warning;
    request.messageText = QStringLiteral("“example.com/search?q=startup items” is not a URL");
    request.informativeText = QStringLiteral("Enter a web address or another URL with its scheme, such as "
                                             "https://example.com. Nothing was added.");
    return alert(request);
}

// Each Registration constructor appends its page to gallery::pages() during static initialisation.
// Pages from this file keep this order, while the order relative to other files is not fixed by
// the language.
const gallery::Registration registrations[] = {
    gallery::Registration({QStringLiteral("add-footer"), footerPage, hoverFooterButton}),
    gallery::Registration(
        {QStringLiteral("add-footer-without-shortcuts-tool"), footerWithoutToolPage, nullptr}),
    gallery::Registration({QStringLiteral("add-url-sheet"), urlSheetPage, nullptr}),
    gallery::Registration({QStringLiteral("add-script-sheet"), scriptSheetPage, nullptr}),
    // The default button with the keyboard's focus: the focus shows beside the default look.
    gallery::Registration({QStringLiteral("add-script-sheet-save-focused"), scriptSheetPage,
                           [](QWidget* sheet) {
                               // Finds the confirm button by its object name once the sheet is
                               // shown, then gives it focus as a Tab press would.
                               gallery::focusByKeyboard(
                                   sheet->findChild<QWidget*>(QStringLiteral("addScript.confirm")));
                           }}),
    gallery::Registration({QStringLiteral("add-shortcut-sheet"), shortcutSheetPage, nullptr}),
    gallery::Registration({QStringLiteral("add-shortcut-pickers"), pickersPage, nullptr}),
    gallery::Registration({QStringLiteral("add-app-panel"), appPanelPage, nullptr}),
    gallery::Registration({QStringLiteral("add-name-taken-alert"), takenAlertPage, nullptr}),
    gallery::Registration({QStringLiteral("add-not-a-url-alert"), notURLAlertPage, nullptr}),
};

} // namespace

void gallery::useShortcutsTool(bool installed) {
    if (installed)
        catalogue();
    else
        ShortcutsManager::setToolPathForTesting(forgekit::FilePath("/nonexistent/shortcuts"));
}
