#pragma once

// What the view tests share: an item folder of the test's own (the `dawnboxPath` setting points at it),
// a manager of the test's own, fake platform services that record what would be opened, instant animations,
// and every process an item started ended when the test ends.

#include "Forgekit/Extensions/Appearance.h"
#include "Forgekit/ui/Animator.h"
#include "TestSupport.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupItem.h"
#include "app/engine/StartupManager.h"
#include "platform/fake/FakeServices.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace uitests {

class ItemFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        forgekit::Animations::setInstant(true);
        forgekit::SystemAppearance::instance().setOverride(false);
        dawnbox::keys::dawnboxPath().write(QUrl::fromLocalFile(folder()));
    }

    void TearDown() override {
        for (const auto& item : m_started) {
            if (const auto& process = item->process()) {
                process->sendSignal(SIGKILL);
                process->waitUntilExit(5);
            }
        }
        forgekit::SystemAppearance::instance().setOverride(std::nullopt);
        forgekit::Animations::setInstant(false);
    }

    /// The test's item folder (no symbolic links on the way).
    static QString folder() {
        const QString path = testsupport::testRoot() + QStringLiteral("/Startup");
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }

    /// Writes `content` to `name` (relative to the item folder), executable or not; returns the path.
    static QString write(const QString& name, const QByteArray& content, bool executable = false) {
        const QString path = folder() + u'/' + name;
        testsupport::writeFile(path, content);
        ::chmod(QFile::encodeName(path).constData(), executable ? 0755 : 0644);
        return path;
    }

    /// The manager's item whose file name is `name`; null when there is none.
    dawnbox::StartupItemPtr find(const QString& name) const {
        for (const auto& item : manager.startupItems()) {
            if (item->name() == name)
                return item;
        }
        for (const auto& item : manager.recentlyDeletedStartupItems()) {
            if (item->name() == name)
                return item;
        }
        return nullptr;
    }

    /// Scans the folder and gives the item named `name`.
    dawnbox::StartupItemPtr scanFor(const QString& name) {
        manager.loadStartupItems();
        return find(name);
    }

    /// Kills what `item` runs when the test ends.
    void endAfterTest(const dawnbox::StartupItemPtr& item) { m_started.push_back(item); }

    /// The control `part` of the row of `item` ("start", "badge", ...) below `root`.
    template <class W = QWidget>
    static W* control(QWidget* root, const dawnbox::StartupItemPtr& item, const QString& part) {
        return root->findChild<W*>(QStringLiteral("row.") + item->id() + u'.' + part);
    }

    platform::FakeServices services;
    dawnbox::StartupManager manager;

private:
    std::vector<dawnbox::StartupItemPtr> m_started;
};

} // namespace uitests
