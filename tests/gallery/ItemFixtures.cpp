/*
 * Builds startup items from files under a folder and writes a made-up run into their state, so the
 * gallery's pages can show items in any status. `fixtureItem` turns a folder, an optional
 * sub-folder and a name into an item. `showRun` then sets its times, process or exit code, and
 * status.
 */
#include "ItemFixtures.h"
#include "tests/app/engine/ItemStates.h"

#include <QDateTime>
#include <QUrl>
#include <unistd.h>

namespace gallery {

using dawnbox::ExecutionStatus;
using dawnbox::ItemState;
using dawnbox::StartupItem;

// A sub-folder of "a/b" yields the components {"a", "b"} and the path folder/a/b/name. An empty
// sub-folder passes no components at all, rather than an empty list.
dawnbox::StartupItemPtr fixtureItem(const QString& startupFolder, const QString& name,
                                    const QString& subfolder) {
    std::optional<StartupItem::FolderComponents> components;
    if (!subfolder.isEmpty()) {
        components.emplace();
        for (const QString& part : subfolder.split(u'/'))
            components->emplace_back(part);
    }
    return StartupItem::create(QUrl::fromLocalFile(startupFolder + u'/' +
                                                   (subfolder.isEmpty() ? QString() : subfolder + u'/') +
                                                   name),
                               components);
}

void showRun(const dawnbox::StartupItemPtr& item, ExecutionStatus status, double seconds,
             std::optional<int> exitCode) {
    // The start is `seconds` before now, and an ended run's end is the start plus `seconds`, so it
    // appears to have just ended. The status is written after the other fields.
    const QDateTime start = QDateTime::currentDateTime().addMSecs(-static_cast<qint64>(seconds * 1000));
    testsupport::itemState(*item).setStartTime(start);
    if (status == ExecutionStatus::running) {
        testsupport::itemState(*item).setPid(::getpid());
    } else {
        testsupport::itemState(*item).setEndTime(start.addMSecs(static_cast<qint64>(seconds * 1000)));
        testsupport::itemState(*item).setExitCode(exitCode);
    }
    testsupport::itemState(*item).setStatus(status);
}

} // namespace gallery
