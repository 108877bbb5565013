// Quitting: the quit dialog and its remembered answer, the cleanup, the session's end and the updater's
// relaunch.

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/frame/Dialogs.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowManager.h"

#include <QWidget>

namespace dawnbox {

using forgekit::TerminateReply;

forgekit::TerminateReply AppDelegate::applicationShouldTerminate() {
    return confirmQuit();
}

TerminateReply AppDelegate::confirmQuit() {
    if (isSystemShuttingDown || m_isSecondInstance)
        return TerminateReply::terminateNow;

    if (keys::stopAskingOnQuit().read()) {
        const bool quit = keys::quitDirectly().read();
        if (!quit)
            hideIntoBackground();
        return quit ? TerminateReply::terminateNow : TerminateReply::terminateCancel;
    }

    forgekit::AlertRequest alert;
    alert.messageText = quitMessage;
    alert.informativeText = quitInformativeText;
    alert.style = forgekit::AlertRequest::Style::warning;
    alert.buttons = {keepRunningButton, quitButton};
    alert.defaultButton = 0;
    // Escape and the window's close button dismiss the question without an answer (below).
    alert.escapeButton = std::nullopt;
    alert.checkBoxText = suppressionCheckBox;
    alert.checkBoxChecked = false;
    alert.objectName = QStringLiteral("quitDialog");
    const forgekit::AlertAnswer answer = forgekit::Dialogs::shared().runAlert(alert);

    // A question dismissed is a quit cancelled: nothing hidden, nothing remembered.
    if (answer.button < 0)
        return TerminateReply::terminateCancel;
    const bool quit = answer.button == 1;
    keys::stopAskingOnQuit().write(answer.checkBoxChecked);
    keys::quitDirectly().write(quit);
    if (!quit) {
        hideIntoBackground();
        return TerminateReply::terminateCancel;
    }
    return TerminateReply::terminateNow;
}

void AppDelegate::hideIntoBackground() {
    setActivationPolicy(forgekit::ActivationPolicy::accessory);
    if (QWidget* main = WindowManager::mainWindow())
        main->close();
    if (QWidget* settings = WindowManager::settingsWindow())
        settings->close();
}

void AppDelegate::applicationWillTerminate() {
    // A second instance never touched the items.
    if (m_manager && !m_isSecondInstance)
        m_manager->cleanUpOnQuit();
}

void AppDelegate::systemWillPowerOff() {
    isSystemShuttingDown = true;
}

void AppDelegate::updaterWillRelaunchApplication() {
    isSystemShuttingDown = true;
}

} // namespace dawnbox
