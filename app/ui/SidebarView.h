#pragma once

#include "app/engine/StartupItem.h"
#include "app/engine/StartupManager.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class QListWidget;
class QPushButton;
class QScrollArea;

namespace dawnbox {

/// The sidebar's three selections. In each, an absent value stands for the row "All". A selection
/// constrains the items only when it is not empty and does not hold "All"; rows chosen in one list combine
/// by "or", the three lists by "and".
struct FilterSelection {
    std::vector<std::optional<ExecutionStatus>> statuses;
    std::vector<std::optional<StartupItem::FolderComponents>> folders;
    std::vector<std::optional<StartupItemType>> types;

    bool isEmpty() const { return statuses.empty() && folders.empty() && types.empty(); }
};

/// Whether `item` passes the three selections: its status, its exact sub-folder (an item at the top of the
/// item folder passes only an empty selection or "All") and its type.
bool itemMatchesFilters(const FilterSelection& selection, const StartupItem& item);
/// The items of `items` that pass, in their order; none when nothing is selected at all.
std::optional<StartupManager::ItemList> filteredItems(const FilterSelection& selection,
                                                      const StartupManager::ItemList& items);

/// The sidebar column: "Reset Filters", then the lists "Statuses", "Types" and "Folders", each with "All"
/// and one row per status, type or sub-folder; several rows of a list can be chosen (a click toggles a
/// row), and "All" is chosen while no other row of its list is (no filter there). Every change of a
/// selection stores the matching items in the manager's `filteredStartupItems`; nothing else recomputes
/// them, so a rescan or a status change leaves the filtered items as they were until the selection changes.
/// A new sidebar starts with "All" alone chosen in each list and clears the filtered items (a reopened window
/// lists every item, as its sidebar says). Only the list that has the focus has a current row. The sidebar
/// scrolls when the window is too short for its lists. Main thread.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(StartupManager* manager, QWidget* parent = nullptr);

    const FilterSelection& selection() const { return m_selection; }

    /// Clears the three selections and the manager's filtered items.
    void resetFilters();
    /// Stores the items that pass the selections (none while nothing is selected) in the manager.
    void applyFilters();

    QListWidget* statusList() const { return m_statuses; }
    QListWidget* typeList() const { return m_types; }
    QListWidget* folderList() const { return m_folders; }
    QPushButton* resetButton() const { return m_reset; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// How many rows but "All" are chosen in `list`, as the selection holds them.
    std::size_t listSelection(const QListWidget* list) const;
    /// Chooses "All" alone in `list`, filtering nothing, without announcing it.
    void chooseAll(QListWidget* list);
    QListWidget* makeList(const QString& objectName, const QString& accessibleName);
    void updateMinimumWidth();
    void fillFolders();
    void selectionChanged(QListWidget* list);
    void updateResetButton();

    QPointer<StartupManager> m_manager;
    FilterSelection m_selection;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_reset;
    QListWidget* m_statuses;
    QListWidget* m_types;
    QListWidget* m_folders;
    std::vector<StartupItem::FolderComponents> m_shownFolders;
};

} // namespace dawnbox
