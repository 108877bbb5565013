/*
 * Checks the dialog built from an available update by updateDialogContent and shown by
 * presentUpdateDialog. Only an absolute https download address gets Download and Later buttons;
 * every other address gets a single OK and a note that there is no secure download page. The
 * release notes reach the detail text unchanged. Opening the address goes through the shared
 * workspace, which the fake records, so the test can count what a dialog answer opened.
 */
#include "FakeDialogs.h"
#include "TestSupport.h"

#include "Vandrel/UpdateDialog.h"
#include "platform/fake/FakeWorkspace.h"

#include <gtest/gtest.h>

using namespace vandrel;

namespace {

// Builds an updateAvailable outcome for release 2.0 with the given download string. The notes
// carry markup so the test can see they are passed on as text. Version::parse is dereferenced
// directly, so this relies on "2.0" parsing.
UpdateCheckOutcome available(const QString& download) {
    return {UpdateCheckOutcome::Kind::updateAvailable,
            UpdateItem{*Version::parse(QStringLiteral("2.0")), QStringLiteral("2.0"), QUrl(download),
                       QStringLiteral("<b>Notes</b> stay text.")},
            std::nullopt};
}

TEST(UpdateDialog, OffersDownloadOnlyForASecurePageAndOpensItWithTheDefaultHandler) {
    struct Case {
        const char* download;
        bool offered;
    };
    // Only the first case is an absolute https address. Plain http, file, javascript, an empty
    // string and "https:relative", which has the scheme but no host, must all be refused.
    const Case cases[] = {
        {"https://example.org/get", true},
        {"http://example.org/get", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"https:relative", false},
    };
    testsupport::InstalledFakeDialogs dialogs;
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    platform::Workspace::setShared(workspace);
    // Every case is also presented with the fakes' default answer, so after the loop the workspace
    // must hold exactly one opened address, from the single offered case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.download);
        const auto content = updateDialogContent(available(QString::fromLatin1(c.download)),
                                                 QStringLiteral("Dawnbox"), QStringLiteral("1.0.0"));
        EXPECT_EQ(content.alert.detailText, QStringLiteral("<b>Notes</b> stay text."));
        EXPECT_EQ(content.alert.buttons,
                  c.offered ? QStringList({QStringLiteral("Download"), QStringLiteral("Later")})
                            : QStringList({QStringLiteral("OK")}));
        EXPECT_EQ(content.alert.informativeText.contains(QStringLiteral("no secure download page")),
                  !c.offered);
        presentUpdateDialog(content);
    }
    EXPECT_EQ(workspace->openedUrls(), std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/get"))});

    // Answer index 1 takes the second button, Later, so presenting an offered download must leave
    // the workspace's list at one entry.
    dialogs->alertAnswer = [](const forgekit::AlertRequest&) {
        return forgekit::AlertAnswer{1, false};
    };
    presentUpdateDialog(updateDialogContent(available(QStringLiteral("https://example.org/get")),
                                            QStringLiteral("Dawnbox"), QStringLiteral("1.0.0")));
    EXPECT_EQ(workspace->openedUrls().size(), 1u) << "Later opens nothing";
    platform::Workspace::setShared(nullptr);
}

} // namespace
