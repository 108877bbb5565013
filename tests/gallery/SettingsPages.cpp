// The settings window's pages: the whole window with the update section and every on-quit choice, the form
// of a default build on Linux (no update feed, no shortcuts tool), the form while the pointer is over the
// launch-agent button, a delay that was refused, an item folder that others may write to, and the error
// alert of a folder change.

#include "Gallery.h"

#include "Forgekit/frame/Dialogs.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"
#include "Vandrel/Updater.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "app/ui/SettingsView.h"
#include "platform/linux/LinuxFileOperations.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace dawnbox;

namespace {

class QuietDelegate : public vandrel::UpdaterDelegate, public vandrel::UserDriverDelegate {
public:
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool shouldHandleShowingScheduledUpdate(const vandrel::UpdateItem&, bool) override { return false; }
    void willHandleShowingUpdate(bool, const vandrel::UpdateItem&, const vandrel::UserUpdateState&) override {
    }
    void willFinishUpdateSession() override {}
};

// An updater that is never started: the section shows while one is set.
vandrel::Updater* updater() {
    static QuietDelegate delegate;
    static auto* instance = new vandrel::Updater(&delegate, &delegate);
    return instance;
}

// The manager the forms act on; the gallery never changes its folder.
StartupManager& manager() {
    static auto* instance = new StartupManager;
    return *instance;
}

SettingsView* form() {
    auto* view = new SettingsView(manager(), platform::linuxFileOperations());
    view->setFixedWidth(600);
    return view;
}

// An editor whose name holds an "&", which shows as it stands.
QString editorEntry() {
    static QTemporaryDir folder;
    static const bool written = [] {
        gallery::writeFixture(folder.path(), QStringLiteral("tom-and-jerry.desktop"),
                              "[Desktop Entry]\nType=Application\nName=Tom & Jerry Editor\nExec=tj %F\n");
        return true;
    }();
    Q_UNUSED(written)
    return folder.filePath(QStringLiteral("tom-and-jerry.desktop"));
}

void storeValues(bool loadAgent) {
    keys::loadAgent().write(loadAgent);
    keys::dawnboxPath().write(QUrl::fromLocalFile(
        QStringLiteral("/home/ada/Documents/Work and private projects/Startup items of 2024")));
    keys::editorApp().write(QUrl::fromLocalFile(editorEntry()));
    keys::startupDelay().write(5);
    keys::delayBetweenItems().write(0.5);
    keys::showWindowAtStartup().write(true);
    keys::onCleanup().write({CleanupBehavior::terminateProcesses});
    vandrel::keys::automaticUpdateChecks().write(true);
    vandrel::keys::scheduledCheckInterval().write(259200);
    vandrel::UpdateManager::shared().setNewVersion(std::nullopt);
}

// Everything the form can show: an update feed (so an updater) and a shortcuts tool.
QWidget* windowPage() {
    storeValues(true);
    gallery::useShortcutsTool(true);
    vandrel::UpdateManager::shared().setUpdater(updater());
    return form();
}

// A default build on a plain Linux machine: no update feed (no updater) and no shortcuts tool.
QWidget* withoutFeedPage() {
    storeValues(true);
    gallery::useShortcutsTool(false);
    vandrel::UpdateManager::shared().setUpdater(nullptr);
    return form();
}

QWidget* hoveredPage() {
    storeValues(false);
    gallery::useShortcutsTool(false);
    vandrel::UpdateManager::shared().setUpdater(nullptr);
    return form();
}

void hoverAgent(QWidget* page) {
    if (auto* button = page->findChild<QAbstractButton*>(QStringLiteral("settings.launchAgent"))) {
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(button, &enter);
    }
}

QWidget* refusedDelayPage() {
    storeValues(true);
    gallery::useShortcutsTool(false);
    vandrel::UpdateManager::shared().setUpdater(updater());
    vandrel::UpdateManager::shared().setNewVersion(QStringLiteral("2.4.0"));
    return form();
}

void refuseDelay(QWidget* page) {
    if (auto* field = page->findChild<QLineEdit*>(QStringLiteral("settings.startupDelay"))) {
        field->setText(QStringLiteral("five seconds"));
        emit field->editingFinished();
    }
}

// An item folder that others may write to, as a scan found it: the note under the path says so.
QWidget* openFolderPage() {
    storeValues(true);
    gallery::useShortcutsTool(false);
    vandrel::UpdateManager::shared().setUpdater(nullptr);
    static QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0777);
    keys::dawnboxPath().write(QUrl::fromLocalFile(folder.path()));
    // A manager of its own: the other pages show a folder without the note.
    static auto* scanned = new StartupManager;
    scanned->loadStartupItems();
    auto* view = new SettingsView(*scanned, platform::linuxFileOperations());
    view->setFixedWidth(600);
    return view;
}

// A delay longer than a launch waits: the field shows what it waits, and the note says why.
void adjustDelay(QWidget* page) {
    if (auto* field = page->findChild<QLineEdit*>(QStringLiteral("settings.delayBetweenItems"))) {
        field->setText(QStringLiteral("7200"));
        emit field->editingFinished();
    }
}

QWidget* errorAlertPage() {
    forgekit::AlertRequest request;
    request.title = QStringLiteral("Error");
    request.messageText = QStringLiteral("Error");
    request.informativeText =
        QStringLiteral("Failed to move contents of Dawnbox: ~/Startup/Work/notes.link: No "
                       "space left on device");
    request.style = forgekit::AlertRequest::Style::critical;
    request.buttons = {QStringLiteral("OK")};
    request.escapeButton = 0;
    return new forgekit::AlertWindow(request);
}

const gallery::Registration registrations[] = {
    gallery::Registration({QStringLiteral("settings-window"), windowPage, nullptr}),
    gallery::Registration({QStringLiteral("settings-without-feed"), withoutFeedPage, nullptr}),
    gallery::Registration({QStringLiteral("settings-agent-hovered"), hoveredPage, hoverAgent}),
    gallery::Registration({QStringLiteral("settings-delay-refused"), refusedDelayPage, refuseDelay}),
    gallery::Registration({QStringLiteral("settings-folder-open-to-others"), openFolderPage, nullptr}),
    gallery::Registration({QStringLiteral("settings-delay-adjusted"), refusedDelayPage, adjustDelay}),
    gallery::Registration({QStringLiteral("settings-error-alert"), errorAlertPage, nullptr}),
};

} // namespace
