#pragma once

#include <QString>
#include <optional>

namespace dawnbox {

class StartupItem;

/// Moves one item's file to the Trash and back, and the item between its manager's items and recently
/// deleted items. Part of its item, whose trash members it serves. Main thread.
class ItemTrash {
public:
    explicit ItemTrash(StartupItem& item)
        : m_item(item) {}
    ItemTrash(const ItemTrash&) = delete;
    ItemTrash& operator=(const ItemTrash&) = delete;

    /// None when the file was moved; else why not.
    std::optional<QString> trash();
    std::optional<QString> putBack();

private:
    StartupItem& m_item;
};

} // namespace dawnbox
