// The update library's pages: the gentle update button in both states, the version panel, and the dialogs
// of a check the user asked for.

#include "Gallery.h"

#include "Forgekit/frame/Dialogs.h"
#include "Forgekit/ui/StyledButton.h"
#include "Vandrel/GentleUpdateView.h"
#include "Vandrel/UpdateDialog.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"
#include "Vandrel/VersionView.h"

#include <QHBoxLayout>

using namespace vandrel;

namespace {

// Each page builder calls this first, so the shared manager already holds that page's state when
// the page's views are made; nullopt means no update is announced.
void announce(std::optional<QString> version) {
    UpdateManager::shared().setNewVersion(std::move(version));
}

// Both settings are written before the version panel is built. The intervals used here are
// seconds: 86400 for daily, 259200 for every three days, and 0 together with automatic checks off
// for never.
void storeSchedule(bool automaticChecks, int interval) {
    keys::automaticUpdateChecks().write(automaticChecks);
    keys::scheduledCheckInterval().write(interval);
}

// The object name is what the after-build callbacks use with findChild to reach this view's
// button.
GentleUpdateView* gentle(const QString& name) {
    auto* view = new GentleUpdateView(nullptr);
    view->setObjectName(name);
    return view;
}

// A gentle update view given exactly `width` pixels.
QWidget* squeezed(int width, const QString& name) {
    // The fixed width and zero margins give the gentle view exactly `width` pixels, for example 50
    // in the narrowest row.
    auto* box = new QWidget;
    box->setFixedWidth(width);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gentle(name));
    return box;
}

// A version panel `width` pixels wide; none makes it as narrow as it can be.
QWidget* versionPanel(std::optional<int> width) {
    auto* view = new VersionView(nullptr);
    // With nullopt, the width becomes the view's own minimum size hint. The hint is worked out
    // even when a width is given.
    view->setFixedWidth(width.value_or(view->minimumSizeHint().width()));
    return view;
}

// A registration holds a name, a builder and a callback. The callback gets the built page and
// hovers or presses the buttons found by object name.
gallery::Registration checkPage({
    QStringLiteral("update-gentle-check"),
    [] {
        announce(std::nullopt);
        return gallery::page(
            QStringLiteral("Gentle update: no announced update"),
            {gallery::row(QStringLiteral("Normal, hovered"),
                          {gentle(QStringLiteral("plain")), gentle(QStringLiteral("hovered"))}),
             gallery::row(QStringLiteral("Pressed"), {gentle(QStringLiteral("pressed"))})});
    },
    [](QWidget* page) {
        gallery::hover(page->findChild<GentleUpdateView*>(QStringLiteral("hovered"))->button());
        gallery::press(page->findChild<GentleUpdateView*>(QStringLiteral("pressed"))->button());
    },
});

gallery::Registration availablePage({
    QStringLiteral("update-gentle-available"),
    [] {
        announce(QStringLiteral("1.4.2"));
        auto* page = gallery::page(
            QStringLiteral("Gentle update: announced update"),
            {gallery::row(QStringLiteral("Normal, hovered"),
                          {gentle(QStringLiteral("plain")), gentle(QStringLiteral("hovered"))}),
             gallery::row(QStringLiteral("In 80 and 50 px"),
                          {squeezed(80, QStringLiteral("eighty")), squeezed(50, QStringLiteral("fifty"))})});
        return page;
    },
    [](QWidget* page) {
        gallery::hover(page->findChild<GentleUpdateView*>(QStringLiteral("hovered"))->button());
    },
});

// The long version string is shown at full width and squeezed into 120 px; the empty callback
// means nothing is hovered.
gallery::Registration longVersionPage({
    QStringLiteral("update-gentle-long-version"),
    [] {
        announce(QStringLiteral("2024.11.3-beta.7"));
        return gallery::page(
            QStringLiteral("Gentle update: a long version"),
            {gallery::row(QStringLiteral("Room enough"), {gentle(QStringLiteral("plain"))}),
             gallery::row(QStringLiteral("In 120 px"), {squeezed(120, QStringLiteral("narrow"))})});
    },
    {},
});

gallery::Registration versionPage({
    QStringLiteral("update-version-view"),
    [] {
        announce(std::nullopt);
        storeSchedule(true, 86400);
        return gallery::page(QStringLiteral("Version panel"),
                             {gallery::row(QStringLiteral("Daily, Never hovered"), {versionPanel(380)})});
    },
    [](QWidget* page) {
        // "version.never" is the object name of a StyledButton inside the VersionView; findChild
        // searches the whole page for it.
        gallery::hover(page->findChild<forgekit::StyledButton*>(QStringLiteral("version.never")));
    },
});

// One panel is 380 px wide and the other as narrow as its minimum size hint allows, both with an
// update announced.
gallery::Registration versionAvailablePage({
    QStringLiteral("update-version-view-available"),
    [] {
        announce(QStringLiteral("1.4.2"));
        storeSchedule(true, 259200);
        return gallery::page(QStringLiteral("Version panel: announced update, every three days stored"),
                             {gallery::row(QStringLiteral("380 px"), {versionPanel(380)}),
                              gallery::row(QStringLiteral("Narrowest"), {versionPanel(std::nullopt)})});
    },
    {},
});

gallery::Registration versionNeverPage({
    QStringLiteral("update-version-view-never"),
    [] {
        announce(std::nullopt);
        storeSchedule(false, 0);
        return gallery::page(QStringLiteral("Version panel: never"),
                             {gallery::row(QStringLiteral("Never, Weekly hovered"), {versionPanel(380)})});
    },
    [](QWidget* page) {
        gallery::hover(page->findChild<forgekit::StyledButton*>(QStringLiteral("version.weekly")));
    },
});

// The outcome is updateAvailable for version 1.4.2 with release notes and the given download URL.
// The two dialog pages differ only in whether that URL uses https or http.
UpdateCheckOutcome available(const QString& download) {
    const QString notes =
        QStringLiteral("What's new in 1.4.2\n\n"
                       "- Items started at login wait for the item folder's scan, so nothing runs twice.\n"
                       "- The output viewer opens large files in the editor.\n"
                       "- Fixed: a renamed script kept its old name in the list until the next scan.");
    return {
        UpdateCheckOutcome::Kind::updateAvailable,
        UpdateItem{*Version::parse(QStringLiteral("1.4.2")), QStringLiteral("1.4.2"), QUrl(download), notes},
        std::nullopt};
}

// The page is added straight to gallery::pages() with no after-build callback. Each build calls
// `outcome` again and wraps the alert from updateDialogContent, for an app at version 1.0.0, in an
// AlertWindow.
void dialogPage(const char* name, std::function<UpdateCheckOutcome()> outcome) {
    gallery::pages().push_back(
        {QString::fromLatin1(name),
         [outcome] {
             return new forgekit::AlertWindow(
                 updateDialogContent(outcome(), QStringLiteral("Dawnbox"), QStringLiteral("1.0.0")).alert);
         },
         {}});
}

// The lambda runs once during static initialisation to add the four dialog pages; the bool only
// gives it a place to run.
const bool dialogPages = [] {
    dialogPage("update-dialog-up-to-date", [] {
        // Up to date: the latest version found, 1.0.0, equals the current one passed to the
        // dialog, and there is no download URL.
        return UpdateCheckOutcome{
            UpdateCheckOutcome::Kind::upToDate,
            UpdateItem{*Version::parse(QStringLiteral("1.0.0")), QStringLiteral("1.0.0"), QUrl(), QString()},
            std::nullopt};
    });
    dialogPage("update-dialog-available",
               [] { return available(QStringLiteral("https://example.org/get")); });
    dialogPage("update-dialog-no-secure-page",
               [] { return available(QStringLiteral("http://example.org/get")); });
    // The failure case carries a timed-out error with a message for the dialog.
    dialogPage("update-dialog-failed", [] {
        return UpdateCheckOutcome::failure(
            {UpdateCheckError::Kind::timedOut,
             QStringLiteral("The update server did not answer within 30 seconds (updates.example.org).")});
    });
    return true;
}();

} // namespace
