/*
 * Builds the filter sidebar: three multi-selection lists (statuses, types and folders), each
 * headed by an "All" row, whose choices are mirrored into a FilterSelection and pushed to the
 * StartupManager as its filtered items. Each row carries its value index, symbol, light and dark
 * colours and elide mode as item data, which SidebarDelegate reads when painting. When a list's
 * selection changes, selectionChanged keeps "All" exclusive with the list's other rows, rebuilds
 * that list's part of the selection and calls applyFilters. The folder list is refilled on the
 * manager's foldersChanged, and m_shownFolders maps folder row values back to folder components.
 */
#include "app/ui/SidebarView.h"

#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"
#include "app/ui/ItemRowLook.h"
#include "app/ui/ViewSupport.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

using forgekit::Color;

namespace dawnbox {

namespace {

// Item data of the sidebar's rows.
constexpr int valueRole = Qt::UserRole;          // index into the list's values; -1 for "All"
constexpr int symbolRole = Qt::UserRole + 1;     // the kit symbol's name
constexpr int lightColorRole = Qt::UserRole + 2; // the symbol's colour in light appearances
constexpr int darkColorRole = Qt::UserRole + 3;  // ... and in dark ones
constexpr int elideRole = Qt::UserRole + 4;      // Qt::TextElideMode
// Every row's height, in the delegate and in the size hints; it also sizes the status and type
// lists to their row count.
constexpr int rowHeight = 24;
// A list's property: the row it was on when it last had the focus.
const char* const lastRowProperty = "sidebarLastRow";

// Compares optionals by value, so an absent value matches only an absent entry, the "All" marker,
// and never a real value.
template <class T>
bool containsValue(const std::vector<std::optional<T>>& selected, const std::optional<T>& value) {
    return std::find(selected.begin(), selected.end(), value) != selected.end();
}

// Example: {} passes everything, {nullopt} passes everything, and {running} passes only items
// whose status equals running.
template <class T>
bool passes(const std::vector<std::optional<T>>& selected, const T& value) {
    return selected.empty() || containsValue(selected, std::optional<T>()) ||
           containsValue(selected, std::optional<T>(value));
}

// Sorted by shown name; the stable sort keeps enum order among equal names. Each row still stores
// the enum's integer, so the order shown never affects how a row maps back to its value.
std::vector<ExecutionStatus> statusesByName() {
    std::vector<ExecutionStatus> statuses(allExecutionStatuses.begin(), allExecutionStatuses.end());
    std::stable_sort(statuses.begin(), statuses.end(),
                     [](ExecutionStatus a, ExecutionStatus b) { return displayName(a) < displayName(b); });
    return statuses;
}

// Same as statusesByName, for the types.
std::vector<StartupItemType> typesByName() {
    std::vector<StartupItemType> types(allStartupItemTypes.begin(), allStartupItemTypes.end());
    std::stable_sort(types.begin(), types.end(),
                     [](StartupItemType a, StartupItemType b) { return displayName(a) < displayName(b); });
    return types;
}

// Example: components "a" and "b" give "a/b"; a folder with no components gives an empty string.
QString joined(const StartupItem::FolderComponents& folder) {
    QStringList parts;
    for (const auto& component : folder)
        parts << component.string();
    return parts.join(u'/');
}

// Both appearance colours are resolved here, when the row is built, so paint only has to pick one
// by the view's appearance.
QListWidgetItem* makeRow(const QString& text, const QString& symbol, const Color& color, int value,
                         Qt::TextElideMode elide = Qt::ElideRight) {
    auto* row = new QListWidgetItem(text);
    row->setData(valueRole, value);
    row->setData(symbolRole, symbol);
    row->setData(lightColorRole, color.resolve(forgekit::AppearanceName::aqua));
    row->setData(darkColorRole, color.resolve(forgekit::AppearanceName::darkAqua));
    row->setData(elideRole, static_cast<int>(elide));
    row->setSizeHint(QSize(0, rowHeight));
    return row;
}

// Value -1 makes selectionChanged skip this row when it collects values. With no symbol role, the
// delegate starts the text at the left edge, without a gap for a symbol.
QListWidgetItem* allRow() {
    auto* row = new QListWidgetItem(QStringLiteral("All"));
    row->setData(valueRole, -1);
    QFont font = row->font();
    font.setBold(true);
    row->setFont(font);
    row->setSizeHint(QSize(0, rowHeight));
    return row;
}

// A sidebar row: a rounded highlight when chosen, a faint one under the pointer, the coloured symbol and
// the text.
class SidebarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QWidget* view = option.widget;
        // Inset by 2 on the left, 4 on the right and 1 at top and bottom, so the highlights of
        // neighbouring rows do not touch.
        const QRectF area = QRectF(option.rect).adjusted(2, 1, -4, -1);
        if (option.state & QStyle::State_Selected) {
            QColor fill = option.palette.color(QPalette::Highlight);
            fill.setAlphaF(0.28);
            forgekit::roundedRectangleFill(*painter, area, 5, fill);
        } else if (option.state & QStyle::State_MouseOver) {
            forgekit::roundedRectangleFill(*painter, area, 5, Color::primary().opacity(0.05).resolve(view));
        }
        // Text starts 6 in; a symbol is 14 wide with a 6 gap after it, so text after a symbol
        // starts at 26.
        qreal x = area.left() + 6;
        const QString symbol = index.data(symbolRole).toString();
        if (!symbol.isEmpty()) {
            const bool dark = forgekit::Appearance(forgekit::appearanceOf(view)).isDark();
            const QColor color = index.data(dark ? darkColorRole : lightColorRole).value<QColor>();
            const QRectF symbolRect(x, area.center().y() - 7, 14, 14);
            forgekit::Symbols::paint(*painter, symbol, symbolRect, color);
            x += 14 + 6;
        }
        QFont font = option.font;
        // The "All" row's bold font travels in FontRole and replaces the view's font here.
        if (const QVariant own = index.data(Qt::FontRole); own.isValid())
            font = own.value<QFont>();
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRectF textRect(x, area.top(), area.right() - x - 4, area.height());
        // A row that has no elideRole (the "All" row) reads 0 here, which is Qt::ElideLeft.
        const auto elide = static_cast<Qt::TextElideMode>(index.data(elideRole).toInt());
        const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), elide,
                                                           int(textRect.width()));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
        // The row the keyboard is on.
        if ((option.state & QStyle::State_HasFocus) && forgekit::showsKeyboardFocus(view))
            forgekit::paintFocusRing(*painter, area, 5, forgekit::focusRingColor(option.palette));
        painter->restore();
    }

    // Fixed height whatever the font; only the width comes from the base class.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), rowHeight);
    }
};

} // namespace

// The folder test does not use passes() because the item's folder is itself optional. An item
// without a folder is kept away from containsValue, where its absent folder would equal the "All"
// entry; "All" has already let everything through on the line before.
bool itemMatchesFilters(const FilterSelection& selection, const StartupItem& item) {
    if (!passes(selection.statuses, item.status()))
        return false;
    const bool folderPasses =
        selection.folders.empty() ||
        containsValue(selection.folders, std::optional<StartupItem::FolderComponents>()) ||
        (item.folder() && containsValue(selection.folders, item.folder()));
    if (!folderPasses)
        return false;
    return passes(selection.types, item.type());
}

// Null (no filter, every item listed) is different from an empty list (a filter that matched
// nothing). Null item pointers are dropped.
std::optional<StartupManager::ItemList> filteredItems(const FilterSelection& selection,
                                                      const StartupManager::ItemList& items) {
    if (selection.isEmpty())
        return std::nullopt;
    StartupManager::ItemList result;
    for (const StartupItemPtr& item : items) {
        if (item && itemMatchesFilters(selection, *item))
            result.push_back(item);
    }
    return result;
}

SidebarView::SidebarView(StartupManager* manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager) {
    // The object names here and below are how the controls are found by name.
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(tr("Filters"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A window too short for the three lists scrolls the sidebar rather than pressing them together.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sidebar.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The lists and the button in it take the focus; the area itself would be a stop that shows nothing.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("sidebar.content"));
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(10, 8, 6, 8);
    layout->setSpacing(0);

    m_reset = new QPushButton(tr("Reset Filters"), this);
    nameControl(m_reset, QStringLiteral("sidebar.resetFilters"), m_reset->text());
    connect(m_reset, &QPushButton::clicked, this, &SidebarView::resetFilters);
    layout->addWidget(m_reset, 0, Qt::AlignLeft);

    // Adds a bold label to the content ahead of each list and returns it so the caller can name
    // it.
    auto header = [content, layout](const QString& text) {
        auto* label = new QLabel(text, content);
        label->setFont(forgekit::fonts::bold(13));
        label->setContentsMargins(2, 12, 0, 4);
        layout->addWidget(label);
        return label;
    };

    header(tr("Statuses"))->setObjectName(QStringLiteral("sidebar.statusHeader"));
    m_statuses = makeList(QStringLiteral("sidebar.status"), tr("Statuses"));
    m_statuses->addItem(allRow());
    const auto statuses = statusesByName();
    for (const ExecutionStatus status : statuses)
        m_statuses->addItem(makeRow(displayName(status), statusSymbol(status), statusColor(status),
                                    static_cast<int>(status)));
    // Example: 6 rows give 6*24+4 = 148; 8 rows would give 196, capped at 180, and the list then
    // scrolls within itself.
    m_statuses->setFixedHeight(std::min(180, m_statuses->count() * rowHeight + 4));
    layout->addWidget(m_statuses);

    header(tr("Types"))->setObjectName(QStringLiteral("sidebar.typeHeader"));
    m_types = makeList(QStringLiteral("sidebar.type"), tr("Types"));
    m_types->addItem(allRow());
    for (const StartupItemType type : typesByName())
        m_types->addItem(
            makeRow(displayName(type), typeSymbol(type), typeColor(type), static_cast<int>(type)));
    // Same sizing as the status list, capped at 210.
    m_types->setFixedHeight(std::min(210, m_types->count() * rowHeight + 4));
    layout->addWidget(m_types);

    header(tr("Folders"))->setObjectName(QStringLiteral("sidebar.folderHeader"));
    m_folders = makeList(QStringLiteral("sidebar.folder"), tr("Folders"));
    // Room for "All" and two folders at least; a taller window gives the list the rest.
    m_folders->setMinimumHeight(3 * rowHeight + 4);
    // Stretch factor 1: the folder list takes whatever height the two fixed lists leave.
    layout->addWidget(m_folders, 1);
    // m_selection is still empty here, so fillFolders selects "All". chooseAll then does the same
    // for the other two lists with signals blocked, so no filtering runs yet.
    fillFolders();
    chooseAll(m_statuses);
    chooseAll(m_types);
    // Set once the lists are in place, so the content's size hint counts them; updateMinimumWidth
    // returns early until the scroll area has this widget.
    m_scroll->setWidget(content);
    updateMinimumWidth();

    // A null manager is allowed: the lists still work, but nothing is stored or refilled.
    if (m_manager) {
        connect(m_manager, &StartupManager::foldersChanged, this, &SidebarView::fillFolders);
        // A sidebar begins with nothing selected, so the window lists every item: a filter left by the
        // sidebar of a window that has closed must not go on narrowing a list that no selection explains.
        if (m_manager->filteredStartupItems())
            m_manager->setFilteredStartupItems(std::nullopt);
    }
    updateResetButton();
}

// Example: content 150 wide plus a 15-pixel scroll bar gives a minimum of 165; content 100 wide
// gives the 140 floor.
void SidebarView::updateMinimumWidth() {
    if (!m_scroll || !m_scroll->widget())
        return;
    // At least 140 wide, and never narrower than the lists' content beside a scroll bar: the sidebar
    // scrolls up and down only.
    const int content = m_scroll->widget()->minimumSizeHint().width() +
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    setMinimumWidth(std::max(140, content));
}

// MultiSelection makes a plain click toggle a row. The transparent Base and the unfilled viewport
// let the sidebar's background show through. Mouse tracking and WA_Hover let State_MouseOver reach
// the delegate. The filter is installed on the list itself, for FocusIn and FocusOut.
QListWidget* SidebarView::makeList(const QString& objectName, const QString& accessibleName) {
    auto* list = new QListWidget(this);
    nameControl(list, objectName, accessibleName);
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setItemDelegate(new SidebarDelegate(list));
    list->setMouseTracking(true);
    list->viewport()->setAttribute(Qt::WA_Hover);
    list->setUniformItemSizes(true);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    list->setPalette(palette);
    list->viewport()->setAutoFillBackground(false);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { selectionChanged(list); });
    list->installEventFilter(this);
    return list;
}

// Skipped when the folders are unchanged and the list is already filled. The count check makes the
// first call with no folders still add the "All" row, since an empty m_shownFolders equals an
// empty folder list.
void SidebarView::fillFolders() {
    const std::vector<StartupItem::FolderComponents> folders =
        m_manager ? m_manager->folders() : std::vector<StartupItem::FolderComponents>{};
    if (folders == m_shownFolders && m_folders->count() > 0)
        return;
    m_shownFolders = folders;
    // Refilling is no choice of the user's: the selection is kept and nothing is filtered anew.
    const QSignalBlocker blocker(m_folders);
    m_folders->clear();
    QListWidgetItem* all = allRow();
    m_folders->addItem(all);
    // "All" is chosen only while no folder is selected.
    all->setSelected(m_selection.folders.empty());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        QListWidgetItem* row = makeRow(joined(folders[i]), QStringLiteral("folder"), systemColor::blue(),
                                       static_cast<int>(i), Qt::ElideMiddle);
        row->setToolTip(joined(folders[i]));
        m_folders->addItem(row);
        // Matched by components, not by index, so a chosen folder stays chosen when the refill
        // moves it to another row.
        row->setSelected(containsValue(m_selection.folders, std::optional(folders[i])));
    }
}

// Cases traced: clicking "All" while other rows are chosen (wasAll false) clears them and leaves
// "All". Clicking another row while "All" was alone (wasAll true, otherChosen true) drops "All".
// Deselecting the last other row, or clicking off "All" when it was alone, leaves otherChosen
// false, so "All" is chosen again.
void SidebarView::selectionChanged(QListWidget* list) {
    // "All" stands for the whole list and is chosen whenever no other row is: chosen, it takes back the
    // list's other rows and the list filters nothing; another row chosen lets it go, and letting go of the
    // last one chooses it again. What shows chosen is what filters, to the eye and to a screen reader.
    bool otherChosen = false;
    for (int row = 1; row < list->count(); ++row)
        otherChosen = otherChosen || list->item(row)->isSelected();
    if (QListWidgetItem* all = list->item(0)) {
        // Read from m_selection, which still holds the state before this click; that is how a
        // click on "All" is told apart from a click on another row.
        const bool wasAll = listSelection(list) == 0;
        // The changes below must not come back into this slot through itemSelectionChanged.
        const QSignalBlocker blocker(list);
        if (all->isSelected() && (!wasAll || !otherChosen)) {
            list->clearSelection();
            otherChosen = false;
        }
        all->setSelected(!otherChosen);
    }
    std::vector<int> chosen;
    // "All" has value -1 and is left out, so a list with only "All" gives an empty vector and
    // filters nothing.
    for (const QListWidgetItem* row : list->selectedItems()) {
        if (const int value = row->data(valueRole).toInt(); value >= 0)
            chosen.push_back(value);
    }
    // Kept in value order whatever order the rows were clicked in; for example, choosing the
    // values 3 then 1 stores {1, 3}.
    std::sort(chosen.begin(), chosen.end());
    if (list == m_statuses) {
        m_selection.statuses.clear();
        for (const int value : chosen)
            m_selection.statuses.push_back(static_cast<ExecutionStatus>(value));
    } else if (list == m_types) {
        m_selection.types.clear();
        for (const int value : chosen)
            m_selection.types.push_back(static_cast<StartupItemType>(value));
    } else {
        m_selection.folders.clear();
        for (const int value : chosen) {
            // Only values that still index a shown folder are mapped back to components.
            if (value < static_cast<int>(m_shownFolders.size()))
                m_selection.folders.push_back(m_shownFolders[static_cast<std::size_t>(value)]);
        }
    }
    applyFilters();
    updateResetButton();
}

// Recomputed from the manager's current items; an empty selection stores null, meaning no filter.
void SidebarView::applyFilters() {
    if (!m_manager)
        return;
    m_manager->setFilteredStartupItems(filteredItems(m_selection, m_manager->startupItems()));
}

// Counts m_selection, not the list, so it reflects the selection as it was before the click being
// handled.
std::size_t SidebarView::listSelection(const QListWidget* list) const {
    if (list == m_statuses)
        return m_selection.statuses.size();
    return list == m_types ? m_selection.types.size() : m_selection.folders.size();
}

// Signals are blocked, so m_selection is not touched here; callers either reset it themselves
// (resetFilters) or rely on it being empty (the constructor).
void SidebarView::chooseAll(QListWidget* list) {
    const QSignalBlocker blocker(list);
    list->clearSelection();
    if (QListWidgetItem* all = list->item(0))
        all->setSelected(true);
}

// Sets the selection directly rather than through selectionChanged, then clears the manager's
// filter in one step.
void SidebarView::resetFilters() {
    m_selection = FilterSelection{};
    for (QListWidget* list : {m_statuses, m_folders, m_types})
        chooseAll(list);
    if (m_manager)
        m_manager->setFilteredStartupItems(std::nullopt);
    updateResetButton();
}

// Enabled only while at least one list filters something.
void SidebarView::updateResetButton() {
    m_reset->setEnabled(!m_selection.isEmpty());
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    // The row the keyboard is on is a list's current row, which a screen reader reads as focused: only the
    // list that has the focus has one. A list that takes the focus again is on the row it was on.
    auto* list = qobject_cast<QListWidget*>(watched);
    if (list && (list == m_statuses || list == m_types || list == m_folders)) {
        // Stores the row, then clears the current index with NoUpdate, so the selection stays as
        // it is.
        if (event->type() == QEvent::FocusOut) {
            if (const QModelIndex current = list->currentIndex(); current.isValid()) {
                list->setProperty(lastRowProperty, current.row());
                list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            }
        } else if (event->type() == QEvent::FocusIn && !list->currentIndex().isValid()) {
            const QVariant last = list->property(lastRowProperty);
            // Checked against count because the folder list may have been refilled shorter since
            // the row was stored.
            if (last.isValid() && last.toInt() < list->count())
                list->selectionModel()->setCurrentIndex(list->model()->index(last.toInt(), 0),
                                                        QItemSelectionModel::NoUpdate);
        }
    }
    // Never swallows the event; the list still handles its focus change itself.
    return QWidget::eventFilter(watched, event);
}

// A font or style change alters the content width or the scroll bar extent, so the minimum width
// is computed again.
void SidebarView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateMinimumWidth();
    // Puts the transparent Base back after a palette change, so a new palette does not give the
    // lists an opaque background.
    if (event->type() == QEvent::PaletteChange) {
        for (QListWidget* list : {m_statuses, m_types, m_folders}) {
            QPalette palette = list->palette();
            palette.setColor(QPalette::Base, Qt::transparent);
            list->setPalette(palette);
        }
    }
    QWidget::changeEvent(event);
}

} // namespace dawnbox
