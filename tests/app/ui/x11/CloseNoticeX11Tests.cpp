// The close notice on an X server, where a modal alert keeps every other window of the program from becoming
// the active one: the first close shows the one-time notice; a second start of the program meanwhile brings
// the window back, and it shows its items while the notice is still up.

#include "../DialogsOverTheWindow.h"
#include "../ProgramTest.h"

#include <QApplication>
#include <QTimer>

using namespace dawnbox;
using uitests::Section;

namespace {

class CloseNoticeOnX11 : public uitests::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        DAWNBOX_REQUIRE(testsupport::missingDisplay());
    }
};

TEST_F(CloseNoticeOnX11, TheWindowBroughtBackUnderItShowsItsContent) {
    write(QStringLiteral("a.sh"), "#!/bin/sh\n", true);
    keys::firstWindowCloseNoticeShown().write(false);
    startProgram();
    ASSERT_TRUE(waitListed(Section::scripts, QStringLiteral("a.sh")));
    const auto blocking = std::make_shared<uitests::RecordedRealDialogs>();
    forgekit::Dialogs::setShared(blocking);

    enum class Step { waitingForNotice, reopened, done } step = Step::waitingForNotice;
    bool contentUnderNotice = false;
    int ticks = 0;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        forgekit::AlertWindow* notice = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<forgekit::AlertWindow*>(widget); alert && alert->isVisible())
                notice = alert;
        }
        if (!notice)
            return;
        if (step == Step::waitingForNotice) {
            app->delegate().handleInstanceRequest(InstanceRequest{true, {}});
            step = Step::reopened;
            return;
        }
        if (step != Step::reopened)
            return;
        contentUnderNotice = window()->isVisible() && app->contentView() && app->contentView()->showsBody() &&
                             listed(Section::scripts) == QStringList{QStringLiteral("a.sh")};
        // Given time to come (5 s of driver ticks), then the notice is answered.
        if (contentUnderNotice || ++ticks > 250) {
            step = Step::done;
            notice->button(0)->click();
        }
    });
    driver.start();
    window()->close();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return step == Step::done; }, 20000));
    driver.stop();
    EXPECT_TRUE(contentUnderNotice);
    ASSERT_EQ(blocking->alerts.size(), 1u);
    EXPECT_EQ(blocking->alerts.front().messageText, ContentView::closeNoticeMessage());
    // And after the notice, as before.
    EXPECT_TRUE(
        testsupport::pumpUntil([&] { return app->contentView() && app->contentView()->showsBody(); }));
    EXPECT_FALSE(manager().windowClosed());
}

} // namespace
