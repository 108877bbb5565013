#pragma once

#include <QString>
#include <optional>

namespace dawnbox {

class StartupItem;
class ItemState;

/// Moves one item's file to the Trash and back, and the item between its manager's items and recently
/// deleted items. Part of its item, which it changes through `ItemState`. Main thread.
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
    /// The door to the item's state.
    ItemState state() const;

    StartupItem& m_item;
};

} // namespace dawnbox
