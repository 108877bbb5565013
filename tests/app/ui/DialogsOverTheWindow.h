#pragma once

// Sheets and alerts over the main window, in the whole program in the test process: they leave alone what
// only the main window decides (whether it counts as closed, the activation policy, the close notice, the
// rows), and "No startup items" stays in sight while they are up. The test says how a window is closed the
// way a window manager closes it.

#include "../../Forgekit/frame/FrameTestDoubles.h"
#include "TestSupport.h"

#include "Forgekit/frame/Dialogs.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "Vandrel/UpdateManager.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowManager.h"
#include "app/ui/ContentView.h"
#include "app/ui/DawnboxApp.h"
#include "app/ui/ItemListView.h"
#include "platform/fake/FakeServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace uitests {

/// Real alert windows, whose requests are recorded.
class RecordedRealDialogs : public forgekit::Dialogs {
public:
    std::vector<forgekit::AlertRequest> alerts;

    forgekit::AlertAnswer runAlert(const forgekit::AlertRequest& request) override {
        alerts.push_back(request);
        return m_real.runAlert(request);
    }
    std::optional<QStringList> runOpenPanel(const forgekit::OpenPanelRequest&) override {
        return std::nullopt;
    }

private:
    forgekit::QtDialogs m_real;
};

/// Activates `window` and waits until it is the active window; says what was active instead when it is not.
inline testing::AssertionResult activate(QWidget* window) {
    window->activateWindow();
    if (testsupport::pumpUntil([window] { return QApplication::activeWindow() == window; }))
        return testing::AssertionSuccess();
    const QWidget* active = QApplication::activeWindow();
    const QWindow* focus = QGuiApplication::focusWindow();
    return testing::AssertionFailure()
           << window->objectName().toStdString() << " (visible " << window->isVisible() << ", exposed "
           << (window->windowHandle() && window->windowHandle()->isExposed())
           << ") is not active; active: " << (active ? active->objectName().toStdString() : "none")
           << ", focus window: " << (focus ? focus->objectName().toStdString() : "none");
}

/// Whether `text` shows and nothing of `over` hides it.
inline bool inSight(QLabel* text, QWidget* over) {
    if (!text || !text->isVisible())
        return false;
    const QRect shown(text->mapToGlobal(QPoint(0, 0)), text->size());
    const QRect words = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, text->sizeHint(), shown);
    return !words.intersects(over->frameGeometry());
}

/// The whole walk: the main window active over an empty item folder; the "Add URL" sheet up, activated and
/// closed by `closeByWindowManager`; the sheet again with "example.com" saved, so that the "is not a URL"
/// alert comes up, activated and closed the same way. `closeByWindowManager` asks for the close and returns
/// at once, as a window manager does: an alert that comes up in its place is closed in turn.
inline void checkDialogsOverTheWindow(const std::function<void(QWidget*)>& closeByWindowManager) {
    using namespace dawnbox;
    platform::FakeServices services;
    const auto dialogs = std::make_shared<RecordedRealDialogs>();
    forgekit::Dialogs::setShared(dialogs);
    const std::shared_ptr<void> restoreDialogs(nullptr, [](void*) { forgekit::Dialogs::setShared(nullptr); });
    frametest::DelegateRig rig;
    WindowManager::shared().setWindowToOpen(std::nullopt);
    vandrel::UpdateManager::shared().setUpdater(nullptr);
    auto delegate = std::make_unique<AppDelegate>(rig.services());
    delegate->isLaunchedAtLogin = false;
    delegate->instanceSocketPath = testsupport::testRoot() + QStringLiteral("/instance");
    delegate->exitProcess = [](int) {
    };
    DawnboxApp app([] { return new QWidget; }, std::move(delegate));
    app.application().setExitHandler([](int) {});
    app.application().start();

    QMainWindow* main = app.mainWindow();
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return main->isVisible() && app.contentView() && app.contentView()->itemList(); }));
    ASSERT_TRUE(activate(main));
    ASSERT_EQ(WindowManager::mainWindow(), main);
    const StartupManager& manager = app.delegate().startupManager();
    const QPointer<ItemListView> list = app.contentView()->itemList();
    const QPointer<QLabel> empty = list->findChild<QLabel*>(QStringLiteral("list.empty"));
    ASSERT_TRUE(empty && empty->isVisible());
    const auto leftAlone = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_FALSE(manager.windowClosed());
        EXPECT_EQ(app.application().activationPolicy(), forgekit::ActivationPolicy::regular);
        EXPECT_FALSE(keys::firstWindowCloseNoticeShown().read());
        EXPECT_TRUE(list) << "the rows were torn down";
        EXPECT_EQ(WindowManager::mainWindow(), main);
    };

    // The sheet, closed by the window manager: its inputs are emptied and nothing is added.
    main->findChild<QAbstractButton*>(QStringLiteral("footer.addURL"))->click();
    QPointer<QWidget> sheet = main->findChild<QWidget*>(QStringLiteral("addURL"));
    ASSERT_TRUE(sheet && testsupport::pumpUntil([&] { return sheet->isVisible(); }));
    ASSERT_TRUE(activate(sheet));
    EXPECT_TRUE(inSight(empty, sheet)) << "the sheet hides \"No startup items\"";
    closeByWindowManager(sheet);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !sheet || !sheet->isVisible(); }));
    testsupport::pumpFor(100);
    leftAlone("the sheet");

    // The alert: each one that comes up is looked at, activated and closed by the window manager.
    std::vector<std::string> alertsSeen;
    bool alertLeftTheTextInSight = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* alert = qobject_cast<forgekit::AlertWindow*>(window);
            if (!alert || !alert->isVisible() || alert->property("seen").toBool())
                continue;
            alert->setProperty("seen", true);
            alertsSeen.push_back(alert->objectName().toStdString());
            if (alertsSeen.size() == 1)
                alertLeftTheTextInSight = inSight(empty, alert);
            activate(alert);
            EXPECT_EQ(alert->windowTitle(), QStringLiteral("Dawnbox"));
            closeByWindowManager(alert);
        }
    });
    driver.start();
    main->findChild<QAbstractButton*>(QStringLiteral("footer.addURL"))->click();
    sheet = main->findChild<QWidget*>(QStringLiteral("addURL"));
    ASSERT_TRUE(sheet && testsupport::pumpUntil([&] { return sheet->isVisible(); }));
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("addURL.url")),
                     QStringLiteral("example.com"));
    sheet->findChild<QAbstractButton*>(QStringLiteral("addURL.confirm"))->click();
    ASSERT_FALSE(dialogs->alerts.empty());
    EXPECT_TRUE(dialogs->alerts.front().messageText.contains(QStringLiteral("is not a URL")));
    // A close notice would come on the next turn of the loop.
    testsupport::pumpFor(300);
    driver.stop();
    EXPECT_EQ(alertsSeen, std::vector<std::string>{"footer.alert"});
    EXPECT_TRUE(alertLeftTheTextInSight) << "the alert hides \"No startup items\"";
    leftAlone("the alert");
    EXPECT_TRUE(empty && empty->isVisible());
}

} // namespace uitests
