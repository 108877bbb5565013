#pragma once

#include "FakeShortcutsTool.h"
#include "Forgekit/Util/Dispatch.h"
#include "TestSupport.h"
#include "app/engine/ShortcutsManager.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace uitests {

/// The shared catalogue of shortcuts, fed by the stand-in shortcuts tool with `folders` (folder name to
/// "name identifier" pairs; the folder "none" holds the shortcuts outside any folder). Waits until the
/// catalogue has published them. Returns the tool's folder, where it records its calls in "calls".
inline QString publishShortcuts(const std::map<QString, std::vector<std::pair<QString, QString>>>& folders) {
    const QString toolDir = testsupport::testRoot() + QStringLiteral("/tool");
    QDir().mkpath(toolDir);
    testsupport::writeFile(toolDir + QStringLiteral("/shortcuts"), testsupport::fakeShortcutsTool);
    ::chmod(QFile::encodeName(toolDir + QStringLiteral("/shortcuts")).constData(), 0755);
    QStringList names;
    for (const auto& [folder, shortcuts] : folders) {
        if (folder != QLatin1String("none"))
            names << folder;
        QByteArray listing;
        for (const auto& [name, identifier] : shortcuts)
            listing += name.toUtf8() + " (" + identifier.toUtf8() + ")\n";
        testsupport::writeFile(toolDir + QStringLiteral("/folder-") + folder, listing);
    }
    testsupport::writeFile(toolDir + QStringLiteral("/folders"), names.join(u'\n').toUtf8() + "\n");
    dawnbox::ShortcutsManager::setToolPathForTesting(
        forgekit::FilePath(toolDir + QStringLiteral("/shortcuts")));

    dawnbox::ShortcutsMap expected;
    for (const auto& [folder, shortcuts] : folders) {
        QList<dawnbox::Shortcut> list;
        for (const auto& [name, identifier] : shortcuts)
            list.append(dawnbox::Shortcut{name, identifier});
        if (!list.isEmpty())
            expected.insert(folder == QLatin1String("none") ? QStringLiteral("Other") : folder, list);
    }
    // The manager fetches as it is made, and a fetch under way would call the tool after the calls are
    // forgotten, or publish what it found after this test's catalogue: every fetch ends first, then this
    // test's catalogue is fetched, and that fetch ends too.
    auto& catalogue = dawnbox::ShortcutsManager::shared();
    EXPECT_TRUE(forgekit::waitForBackgroundWork(10));
    dawnbox::invalidateShortcutsCache();
    catalogue.refetch();
    EXPECT_TRUE(forgekit::waitForBackgroundWork(10));
    EXPECT_TRUE(catalogue.cacheIsValid() && catalogue.shortcutsMap() == expected)
        << "the catalogue did not publish the test's shortcuts";
    QFile::remove(toolDir + QStringLiteral("/calls"));
    return toolDir;
}

/// The calls the stand-in tool has recorded since `publishShortcuts`.
inline QStringList toolCalls(const QString& toolDir) {
    QFile file(toolDir + QStringLiteral("/calls"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace uitests
