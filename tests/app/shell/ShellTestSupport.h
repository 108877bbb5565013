#pragma once

// A whole application delegate in the test process: the library's doubles for what the delegate base drives,
// fake platform services and dialogs, a manager of the test's own over an item folder of the test's own, and
// the platform application that runs the delegate, whose exits are recorded.

#include "../../Forgekit/frame/FrameTestDoubles.h"
#include "FakeDialogs.h"
#include "TestSupport.h"

#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "Vandrel/UpdateManager.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowManager.h"
#include "platform/fake/FakeServices.h"

#include "app/shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace shelltests {

/// A running instance served by a thread of its own, so that a start on the main thread can hand over to
/// it while that thread waits for the answer.
class ThreadedInstance {
public:
    explicit ThreadedInstance(const QString& socketPath) {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this, socketPath] {
                m_instance = new dawnbox::SingleInstance(socketPath);
                m_role = m_instance->claim({});
                QObject::connect(m_instance, &dawnbox::SingleInstance::requestReceived,
                                 [this](const dawnbox::InstanceRequest& request) {
                                     QMutexLocker lock(&m_mutex);
                                     m_requests.push_back(request);
                                 });
            },
            Qt::BlockingQueuedConnection);
    }
    ~ThreadedInstance() {
        QMetaObject::invokeMethod(
            &m_context, [this] { delete m_instance; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    ThreadedInstance(const ThreadedInstance&) = delete;
    ThreadedInstance& operator=(const ThreadedInstance&) = delete;

    dawnbox::SingleInstance::Role role() const { return m_role; }
    std::vector<dawnbox::InstanceRequest> requests() const {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    /// The requests once `count` have come (the request is handled after its answer).
    std::vector<dawnbox::InstanceRequest> requests(std::size_t count) const {
        testsupport::pumpUntil([&] { return requests().size() >= count; });
        return requests();
    }

private:
    QThread m_thread;
    QObject m_context;
    dawnbox::SingleInstance* m_instance = nullptr;
    dawnbox::SingleInstance::Role m_role = dawnbox::SingleInstance::Role::failed;
    mutable QMutex m_mutex;
    std::vector<dawnbox::InstanceRequest> m_requests;
};

/// The application as `main` makes it, with doubles around it. One at a time.
class Shell {
public:
    Shell() {
        QDir().mkpath(itemFolder());
        dawnbox::keys::dawnboxPath().write(QUrl::fromLocalFile(itemFolder()));
        dawnbox::WindowManager::shared().setWindowToOpen(std::nullopt);
        vandrel::UpdateManager::shared().setUpdater(nullptr);
    }
    ~Shell() {
        application.reset();
        dawnbox::WindowManager::shared().setWindowToOpen(std::nullopt);
        vandrel::UpdateManager::shared().setUpdater(nullptr);
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    /// Makes the delegate, as for a start by hand, and the platform application that runs it; `configure`
    /// may set the delegate's fields before anything runs.
    dawnbox::AppDelegate& makeDelegate(const std::function<void(dawnbox::AppDelegate&)>& configure = {}) {
        auto owned = std::make_unique<dawnbox::AppDelegate>(
            rig.services(), [this]() -> dawnbox::StartupManager& { return manager; });
        owned->isLaunchedAtLogin = false;
        owned->isRelaunchAfterCrash = false;
        owned->runningForPreviews = false;
        owned->filesToOpen.clear();
        owned->exitProcess = [this](int status) {
            exits.push_back(status);
        };
        if (configure)
            configure(*owned);
        delegate = owned.get();
        application = std::make_unique<forgekit::PlatformApplication>(std::move(owned));
        application->setExitHandler([this](int status) { exits.push_back(status); });
        return *delegate;
    }

    /// Makes the delegate (unless made) and runs its launch handler.
    dawnbox::AppDelegate& launch(const std::function<void(dawnbox::AppDelegate&)>& configure = {}) {
        if (!delegate)
            makeDelegate(configure);
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    forgekit::ActivationPolicy policy() const { return application->activationPolicy(); }

    static QString itemFolder() {
        return QFileInfo(testsupport::testRoot()).canonicalFilePath() + QStringLiteral("/Startup");
    }

    /// An executable script in the item folder.
    static QString writeScript(const QString& name, const QByteArray& body) {
        const QString path = itemFolder() + QLatin1Char('/') + name;
        testsupport::writeFile(path, "#!/bin/sh\n" + body);
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }

    platform::FakeServices services;
    testsupport::InstalledFakeDialogs dialogs;
    frametest::DelegateRig rig;
    dawnbox::StartupManager manager;
    std::unique_ptr<forgekit::PlatformApplication> application;
    dawnbox::AppDelegate* delegate = nullptr;
    std::vector<int> exits;
};

/// Forgets every setting written so far.
inline void resetSettings() {
    testsupport::writeFile(forgekit::SettingsStore::standardFilePath(), "{}");
    forgekit::SettingsStore::setStandard(nullptr);
}

/// A top-level window with a title.
inline std::unique_ptr<QWidget> window(const QString& title) {
    auto widget = std::make_unique<QWidget>();
    widget->setWindowTitle(title);
    return widget;
}

/// A main window as the program entry makes it: titled "Dawnbox" and registered as the main window.
inline std::unique_ptr<QWidget> mainWindow() {
    auto widget = window(dawnbox::WindowManager::mainWindowTitle);
    dawnbox::WindowManager::shared().setMainWindow(widget.get());
    return widget;
}

/// A settings window as the program entry makes it.
inline std::unique_ptr<QWidget> settingsWindow() {
    auto widget = window(QStringLiteral("Dawnbox Settings"));
    dawnbox::WindowManager::shared().setSettingsWindow(widget.get());
    return widget;
}

/// A test with debug entries logged.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLoggingCategory::setFilterRules(QStringLiteral("com.quietforge.Dawnbox.*.debug=true"));
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }
};

} // namespace shelltests
