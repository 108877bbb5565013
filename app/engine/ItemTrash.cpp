#include "app/engine/ItemTrash.h"

#include "Forgekit/Extensions/SequenceHelpers.h"
#include "Forgekit/Util/AppLogger.h"
#include "app/engine/ItemState.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupItem.h"
#include "platform/InstalledServices.h"
#include "platform/Trash.h"

namespace dawnbox {

ItemState ItemTrash::state() const {
    return ItemState(m_item);
}

using forgekit::AppLogger;
using forgekit::FilePath;

std::optional<QString> ItemTrash::trash() {
    // Leaving the manager's list may drop the last other owner of this item.
    const auto self = m_item.shared_from_this();
    QString error;
    std::optional<FilePath> trashed;
    const auto path = itemPath(m_item.url());
    if (!path) {
        error = QStringLiteral("Not a file URL");
    } else if (const auto trash = platform::installed<platform::Trash>("to move an item to the Trash")) {
        if (auto moved = trash->moveToTrash(*path))
            trashed = *moved;
        else
            error = moved.failure();
    } else {
        error = QStringLiteral("No Trash is installed");
    }
    // The platform's Trash always names the new place of what it moved, so a move without one is a failure.
    if (!trashed) {
        AppLogger::fault(QStringLiteral("Failed to trash ") + m_item.urlText() + QStringLiteral(": ") +
                         error);
        return error;
    }

    // Held weakly: an observer of the first list may delete the manager.
    const WeakItemHost manager(state().host());
    if (manager)
        manager->setStartupItems(forgekit::withoutID(manager->startupItems(), m_item.id()));
    state().setUrl(itemURL(*trashed));
    state().setIsTrashed(true);
    if (manager) {
        auto deleted = manager->recentlyDeletedStartupItems();
        deleted.push_back(self);
        manager->setRecentlyDeletedStartupItems(std::move(deleted));
    }
    return std::nullopt;
}

std::optional<QString> ItemTrash::putBack() {
    if (!m_item.isTrashed())
        return std::nullopt;
    const auto self = m_item.shared_from_this();
    const WeakItemHost manager(state().host());
    std::optional<QString> error;
    const auto folder = itemPath(manager ? manager->dawnboxPath() : keys::dawnboxPath().read());
    const auto source = itemPath(m_item.url());
    std::optional<FilePath> destination;
    if (!folder || !source) {
        error = QStringLiteral("Not a file URL");
    } else if (const auto trash =
                   platform::installed<platform::Trash>("to put an item back from the Trash")) {
        destination = *folder / m_item.fileName();
        error = trash->putBack(*source, *destination);
    } else {
        error = QStringLiteral("No Trash is installed");
    }
    if (error) {
        AppLogger::fault(QStringLiteral("Failed to put back ") + m_item.urlText() + QStringLiteral(": ") +
                         *error);
        return error;
    }

    // Found by its identity, which names its place in the Trash until its URL is assigned.
    if (manager)
        manager->setRecentlyDeletedStartupItems(
            forgekit::withoutID(manager->recentlyDeletedStartupItems(), m_item.id()));
    // The item is its file again from this moment: a start opens it there, and the rescan that the file's
    // arrival causes finds the item at its place and keeps it, run state and all.
    state().setUrl(itemURL(*destination));
    if (manager) {
        auto items = manager->startupItems();
        items.push_back(self);
        manager->setStartupItems(std::move(items));
    }
    state().setIsTrashed(false);
    return std::nullopt;
}

} // namespace dawnbox
