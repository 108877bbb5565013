#pragma once

// The whole program in the test process, made as `main` makes it and started by hand, over an item folder in
// the test's home: the folder watch, the scans and the rows are the real ones, the desktop's services doubles
// unless a test installs others. Helpers read what the window lists and act on its rows by object name.

#include "../../Forgekit/frame/FrameTestDoubles.h"
#include "FakeDialogs.h"
#include "TestSupport.h"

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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace uitests {

using Section = dawnbox::ItemListView::Section;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dawnbox::WindowManager::shared().setWindowToOpen(std::nullopt);
        vandrel::UpdateManager::shared().setUpdater(nullptr);
        dawnbox::keys::firstWindowCloseNoticeShown().write(true);
        QDir().mkpath(folder());
    }

    void TearDown() override {
        for (const auto& item : manager().startupItems()) {
            if (item->process() && item->process()->isRunning()) {
                item->process()->sendSignal(SIGKILL);
                item->process()->waitUntilExit(5);
            }
        }
        app.reset();
        dawnbox::WindowManager::shared().setWindowToOpen(std::nullopt);
    }

    /// The item folder: the program's own choice, in the test's home.
    static QString folder() { return QDir::homePath() + QStringLiteral("/Startup"); }

    static QString write(const QString& name, const QByteArray& content, bool executable = false) {
        const QString path = folder() + u'/' + name;
        testsupport::writeFile(path, content);
        ::chmod(QFile::encodeName(path).constData(), executable ? 0755 : 0644);
        return path;
    }

    /// Replaces the file at `path` as an editor that writes a new file and renames it over the old one does
    /// (`sed -i`).
    static void replaceFile(const QString& path, const QByteArray& content) {
        const QString next =
            QFileInfo(path).dir().filePath(QStringLiteral(".edit-") + QFileInfo(path).fileName());
        testsupport::writeFile(next, content);
        ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    }

    /// Starts the program by hand, as a user does, and waits until its window lists the items.
    void startProgram() {
        auto delegate = std::make_unique<dawnbox::AppDelegate>(rig.services());
        delegate->isLaunchedAtLogin = false;
        delegate->instanceSocketPath = testsupport::testRoot() + QStringLiteral("/instance");
        delegate->exitProcess = [](int) {
        };
        app = std::make_unique<dawnbox::DawnboxApp>([] { return new QWidget; }, std::move(delegate));
        app->application().setExitHandler([](int) {});
        app->application().start();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return window()->isVisible() && list(); }));
    }

    QMainWindow* window() const { return app->mainWindow(); }
    dawnbox::StartupManager& manager() const { return dawnbox::StartupManager::shared(); }
    dawnbox::ItemListView* list() const {
        return app->contentView() ? app->contentView()->itemList() : nullptr;
    }

    dawnbox::StartupItemPtr item(const QString& name) const {
        for (const auto& candidate : manager().startupItems()) {
            if (candidate->name() == name)
                return candidate;
        }
        for (const auto& candidate : manager().recentlyDeletedStartupItems()) {
            if (candidate->name() == name)
                return candidate;
        }
        return nullptr;
    }

    /// The names the window lists in `section`, once the list has taken in what changed.
    QStringList listed(Section section) const {
        QStringList names;
        if (!list())
            return names;
        list()->flush();
        for (const auto& [shown, items] : list()->shownSections()) {
            if (shown != section)
                continue;
            for (const auto& listedItem : items)
                names << listedItem->name();
        }
        return names;
    }

    /// Waits until the window lists `name` in `section`.
    bool waitListed(Section section, const QString& name, int milliseconds = 5000) {
        return testsupport::pumpUntil([&] { return listed(section).contains(name); }, milliseconds);
    }

    /// The control `part` of the row that shows the item named `name`.
    template <class W = QWidget>
    W* rowControl(const QString& name, const QString& part) const {
        const auto shown = item(name);
        if (!shown || !list())
            return nullptr;
        list()->flush();
        list()->scrollToItem(shown);
        return window()->findChild<W*>(QStringLiteral("row.") + shown->id() + u'.' + part);
    }

    QString badge(const QString& name) const {
        auto* control = rowControl(name, QStringLiteral("badge"));
        return control ? control->accessibleName() : QString();
    }

    void click(const QString& name, const QString& part) {
        auto* button = rowControl<QAbstractButton>(name, part);
        ASSERT_TRUE(button) << part.toStdString();
        ASSERT_TRUE(button->isVisible()) << part.toStdString();
        button->click();
    }

    /// The window closed as its close button closes it, and opened again by a second start of the program.
    void closeAndReopen() {
        window()->close();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !app->contentView(); }));
        app->delegate().handleInstanceRequest(dawnbox::InstanceRequest{true, {}});
        ASSERT_TRUE(testsupport::pumpUntil([&] { return window()->isVisible() && list(); }));
    }

    platform::FakeServices services;
    testsupport::InstalledFakeDialogs dialogs;
    frametest::DelegateRig rig;
    std::unique_ptr<dawnbox::DawnboxApp> app;
};

} // namespace uitests
