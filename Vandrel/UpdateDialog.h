#pragma once

#include "Forgekit/frame/Dialogs.h"
#include "Vandrel/UpdateFeed.h"

#include <QString>
#include <QUrl>

namespace vandrel {

/// What the dialog of a check the user asked for shows.
struct UpdateDialogContent {
    forgekit::AlertRequest alert;
    /// The page that the first button opens; empty when no button opens one (only https pages are opened).
    QUrl downloadPage;
};

/// The dialog for `outcome`, for the application `appName` running `currentVersion`.
UpdateDialogContent updateDialogContent(const UpdateCheckOutcome& outcome, const QString& appName,
                                        const QString& currentVersion);

/// Shows the dialog through the dialogs in use and, when the user chooses to download, opens the download
/// page with the default handler.
void presentUpdateDialog(const UpdateDialogContent& content);

} // namespace vandrel
