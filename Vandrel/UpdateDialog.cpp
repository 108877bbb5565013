/*
 * Turns a check outcome into an alert description and shows it. `updateDialogContent` only fills
 * values. It offers a Download button, and stores the page, only when the release's address is an
 * https page with a host. `presentUpdateDialog` runs the alert and opens that page only if the
 * first button was chosen and the page passes the same check again, so hand-built content cannot
 * open anything else.
 */
#include "Vandrel/UpdateDialog.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/ui/Palette.h"
#include "Vandrel/GentleUpdateView.h"
#include "platform/Workspace.h"

namespace vandrel {

namespace {

// Needs all three: a valid URL, the https scheme, and a non-empty host.
bool isSecurePage(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

UpdateDialogContent updateDialogContent(const UpdateCheckOutcome& outcome, const QString& appName,
                                        const QString& currentVersion) {
    UpdateDialogContent content;
    forgekit::AlertRequest& alert = content.alert;
    alert.objectName = QStringLiteral("updateDialog");
    alert.title = QStringLiteral("Software Update");
    alert.buttons = {QStringLiteral("OK")};
    // Escape maps to the single OK button until a download page adds a second one.
    alert.escapeButton = 0;

    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::upToDate:
        alert.symbol = QStringLiteral("checkmark.circle.fill");
        alert.symbolColor = forgekit::paletteGreen();
        alert.messageText = QStringLiteral("You're up to date!");
        alert.informativeText =
            QStringLiteral("%1 %2 is the newest version available.").arg(appName, currentVersion);
        break;
    case UpdateCheckOutcome::Kind::updateAvailable: {
        // Assumes an available update always carries its item, as `evaluateUpdateFeed` produces.
        const UpdateItem& item = *outcome.item;
        alert.symbol = QStringLiteral("arrowtriangle.down.circle.fill");
        alert.symbolColor = systemOrange();
        alert.messageText = QStringLiteral("A new version of %1 is available!").arg(appName);
        alert.informativeText = QStringLiteral("%1 %2 is out; you have %3. %1 installs no updates itself: "
                                               "download the new version, or update it with your package "
                                               "manager.")
                                    .arg(appName, item.displayVersionString, currentVersion);
        alert.detailText = item.releaseNotes;
        // With a secure page the first button is Download and Escape picks Later (index 1).
        if (isSecurePage(item.downloadURL)) {
            content.downloadPage = item.downloadURL;
            alert.buttons = {QStringLiteral("Download"), QStringLiteral("Later")};
            alert.escapeButton = 1;
        } else {
            // Otherwise the dialog keeps only OK and `downloadPage` stays empty.
            alert.informativeText += QStringLiteral(" The update feed gives no secure download page.");
        }
        break;
    }
    case UpdateCheckOutcome::Kind::failed:
        alert.style = forgekit::AlertRequest::Style::warning;
        alert.symbol = QStringLiteral("exclamationmark.triangle");
        // A failure without an error shows the generic title with empty explanatory text.
        if (outcome.error && outcome.error->kind == UpdateCheckError::Kind::noFeedConfigured) {
            alert.messageText = QStringLiteral("No update feed configured");
            alert.informativeText = outcome.error->message;
        } else {
            alert.messageText = QStringLiteral("Checking for updates failed");
            alert.informativeText = outcome.error ? outcome.error->message : QString();
        }
        break;
    }
    return content;
}

void presentUpdateDialog(const UpdateDialogContent& content) {
    const forgekit::AlertAnswer answer = forgekit::Dialogs::shared().runAlert(content.alert);
    // Button 0 is OK in dialogs without a page; the empty page fails the check, so nothing opens.
    if (answer.button != 0 || !isSecurePage(content.downloadPage))
        return;
    // A failure to open is only logged; the user sees nothing further.
    if (!platform::Workspace::shared()->open(content.downloadPage))
        forgekit::AppLogger::fault(QStringLiteral("Failed to open the download page:"),
                                   content.downloadPage.toDisplayString());
}

} // namespace vandrel
