#include "app/ui/ItemListView.h"

#include "Forgekit/ui/ColorLabel.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"
#include "app/engine/ItemSettings.h"
#include "app/engine/StartupManager.h"
#include "app/ui/ItemListAccessible.h"
#include "app/ui/OutputSheet.h"
#include "app/ui/StartupItemView.h"
#include "app/ui/ViewSupport.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

using forgekit::Color;

namespace dawnbox {

namespace {

// Geometry of the list, in logical pixels.
constexpr int sideInset = 16;
constexpr int topPadding = 6;
constexpr int bottomPadding = 12;
constexpr int headerHeight = 26;
constexpr int sectionGap = 10;
constexpr int rowPadding = 5;
// The band that holds "No startup items" above "Recently Deleted".
constexpr int emptyTextBandHeight = 96;
// Rows made beyond the view on each side, so that a small scroll finds its rows ready.
constexpr int overscan = 120;

constexpr std::array<ItemListView::Section, ItemListView::sectionCount> allSections = {
    ItemListView::Section::apps,
    ItemListView::Section::scripts,
    ItemListView::Section::binaries,
    ItemListView::Section::links,
    ItemListView::Section::shortcuts,
    ItemListView::Section::other,
    ItemListView::Section::recentlyDeleted,
};

QString sectionName(ItemListView::Section section) {
    switch (section) {
    case ItemListView::Section::apps:
        return QStringLiteral("apps");
    case ItemListView::Section::scripts:
        return QStringLiteral("scripts");
    case ItemListView::Section::binaries:
        return QStringLiteral("binaries");
    case ItemListView::Section::links:
        return QStringLiteral("links");
    case ItemListView::Section::shortcuts:
        return QStringLiteral("shortcuts");
    case ItemListView::Section::other:
        return QStringLiteral("other");
    case ItemListView::Section::recentlyDeleted:
        return QStringLiteral("recentlyDeleted");
    }
    return {};
}

const StartupManager::ItemList& sourceList(const StartupManager& manager, ItemListView::Section section) {
    switch (section) {
    case ItemListView::Section::apps:
        return manager.appItems();
    case ItemListView::Section::scripts:
        return manager.scriptItems();
    case ItemListView::Section::binaries:
        return manager.binaryItems();
    case ItemListView::Section::links:
        return manager.linkItems();
    case ItemListView::Section::shortcuts:
        return manager.shortcutItems();
    case ItemListView::Section::other:
        return manager.otherItems();
    case ItemListView::Section::recentlyDeleted:
        return manager.recentlyDeletedStartupItems();
    }
    return manager.otherItems();
}

QString entryKey(ItemListView::Section section, const StartupItem& item) {
    return QString::number(static_cast<int>(section)) + u'\n' + item.id();
}

} // namespace

QString ItemListView::sectionTitle(Section section) {
    switch (section) {
    case Section::apps:
        return QStringLiteral("Apps");
    case Section::scripts:
        return QStringLiteral("Scripts");
    case Section::binaries:
        return QStringLiteral("Binaries");
    case Section::links:
        return QStringLiteral("Links");
    case Section::shortcuts:
        return QStringLiteral("Shortcuts");
    case Section::other:
        return QStringLiteral("Other");
    case Section::recentlyDeleted:
        return QStringLiteral("Recently Deleted");
    }
    return {};
}

ItemListView::ItemListView(StartupManager* manager, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_manager(manager)
    , m_rebuildTimer(new QTimer(this))
    , m_layoutTimer(new QTimer(this)) {
    // Before the list says anything to a screen reader, which would make the reader's object of the list.
    installItemListAccessibility();
    setObjectName(QStringLiteral("list"));
    setAccessibleName(tr("Startup items"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::TabFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(24);

    m_rebuildTimer->setSingleShot(true);
    m_rebuildTimer->setInterval(0);
    connect(m_rebuildTimer, &QTimer::timeout, this, &ItemListView::rebuild);
    m_layoutTimer->setSingleShot(true);
    m_layoutTimer->setInterval(0);
    connect(m_layoutTimer, &QTimer::timeout, this, &ItemListView::relayout);

    for (const Section section : allSections) {
        auto* header = new forgekit::ColorLabel(forgekit::fonts::semibold(12), Color::secondary(),
                                                Qt::ElideRight, viewport());
        header->setText(sectionTitle(section));
        header->setObjectName(QStringLiteral("list.section.") + sectionName(section));
        header->hide();
        m_headers[static_cast<std::size_t>(section)] = header;
    }
    m_emptyText = new QLabel(tr("No startup items"), viewport());
    m_emptyText->setObjectName(QStringLiteral("list.empty"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->hide();

    m_measurer = new StartupItemView(manager, this);
    m_measurer->hide();

    // However a control of a row gets the focus (Tab, an arrow key, a click, a screen reader), it is
    // scrolled into view: a control the keyboard acts on is never off screen.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(application, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { scrollToFocus(now); });

    if (m_manager) {
        connect(m_manager, &StartupManager::itemsOfTypeChanged, this, &ItemListView::scheduleRebuild);
        for (auto signal :
             {&StartupManager::recentlyDeletedStartupItemsChanged, &StartupManager::startupItemsChanged,
              &StartupManager::filteredStartupItemsChanged})
            connect(m_manager, signal, this, &ItemListView::scheduleRebuild);
    }
    rebuild();
}

ItemListView::~ItemListView() {
    for (const Entry& entry : m_entries)
        disconnect(entry.connection);
    for (const QAccessible::Id id : std::as_const(m_accessibleIds))
        QAccessible::deleteAccessibleInterface(id);
}

void ItemListView::setLabelStyle(LabelStyleSetting style) {
    if (style == m_labelStyle)
        return;
    m_labelStyle = style;
    m_measurer->setLabelStyle(style);
    for (StartupItemView* row : std::as_const(m_bound))
        row->setLabelStyle(style);
    for (StartupItemView* row : m_free)
        row->setLabelStyle(style);
    forgetShapes();
    scheduleLayout();
}

void ItemListView::flush() {
    flushRows();
    if (m_rebuildTimer->isActive() || m_rebuildPending)
        rebuild();
    // Rows that come into view as others change their height may change it again; a few rounds settle.
    for (int round = 0; round < 4 && m_layoutTimer->isActive(); ++round)
        relayout();
}

void ItemListView::flushRows() {
    for (StartupItemView* row : std::as_const(m_bound))
        row->flush();
}

void ItemListView::relayout() {
    // The rows show their items' latest changes first, so that their heights are the ones laid out; the
    // layout they ask for meanwhile is this one.
    flushRows();
    m_layoutTimer->stop();
    const Anchor keep = anchor();
    const ScreenSignature before = screenSignature();
    m_restoringAnchor = true;
    layoutEntries();
    restoreAnchor(keep);
    m_restoringAnchor = false;
    updateVisibleRows();
    // The separators are the view's own drawing: they move only when rows in view did.
    if (screenSignature() != before)
        viewport()->update();
}

void ItemListView::scheduleRebuild() {
    m_rebuildPending = true;
    m_rebuildTimer->start();
}

void ItemListView::scheduleLayout() {
    if (!m_layoutTimer->isActive())
        m_layoutTimer->start();
}

void ItemListView::rebuild() {
    m_rebuildTimer->stop();
    m_rebuildPending = false;
    const Anchor keep = anchor();
    const ScreenSignature before = screenSignature();

    // The entries of items that stay in their section are kept as they are, with their state, their
    // connection, their estimate and their row; only entries of items that came, left or moved are made or
    // dropped. The lists come in name order, as the entries were: a walk along the old entries finds most
    // items where they were, and the others are looked up by section and item.
    std::vector<Entry> old = std::exchange(m_entries, {});
    std::vector<char> taken(old.size(), 0);
    QHash<std::pair<int, const StartupItem*>, std::size_t> oldRows;
    bool oldRowsMade = false;
    // The keys of the entries made afresh, and those of them that an entry had before.
    QSet<QString> added;
    QSet<QString> reused;
    std::vector<Entry> entries;
    entries.reserve(old.size() + 1);
    std::size_t cursor = 0;
    const bool empty =
        !m_manager || (m_manager->filteredStartupItems() ? m_manager->filteredStartupItems()->empty()
                                                         : m_manager->startupItems().empty());
    if (m_manager) {
        for (const Section section : allSections) {
            const auto& items = sourceList(*m_manager, section);
            // "Recently Deleted" stays while nothing else shows: Put back is the user's undo.
            if (items.empty() || (empty && section != Section::recentlyDeleted))
                continue;
            Entry header;
            header.header = true;
            header.section = section;
            entries.push_back(std::move(header));
            const std::size_t sectionBegin = entries.size();
            for (const StartupItemPtr& item : items) {
                if (!item)
                    continue;
                while (cursor < old.size() && (old[cursor].header || taken[cursor]))
                    ++cursor;
                std::optional<std::size_t> match;
                if (cursor < old.size() && old[cursor].item == item && old[cursor].section == section) {
                    match = cursor;
                } else {
                    if (!std::exchange(oldRowsMade, true)) {
                        oldRows.reserve(static_cast<qsizetype>(old.size()));
                        for (std::size_t index = 0; index < old.size(); ++index) {
                            if (!old[index].header)
                                oldRows.insert({static_cast<int>(old[index].section), old[index].item.get()},
                                               index);
                        }
                    }
                    const auto found = oldRows.constFind({static_cast<int>(section), item.get()});
                    if (found != oldRows.constEnd() && !taken[*found])
                        match = *found;
                }
                // An item whose id changed (renamed) is listed afresh under its new key.
                if (match && old[*match].id != item->id())
                    match.reset();
                if (match) {
                    Entry& kept = old[*match];
                    // The same item twice in one list shows once: here after an item made afresh under its
                    // key.
                    if (!reused.isEmpty() && reused.contains(kept.key))
                        continue;
                    taken[*match] = 1;
                    cursor = std::max(cursor, *match + 1);
                    entries.push_back(std::move(kept));
                    continue;
                }
                QString key = entryKey(section, *item);
                if (added.contains(key))
                    continue;
                // A key that an entry had before may be shown already by an entry kept above in the section.
                if (m_states.contains(key)) {
                    if (std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(sectionBegin),
                                    entries.end(), [&key](const Entry& entry) { return entry.key == key; }))
                        continue;
                    reused.insert(key);
                }
                added.insert(key);
                entries.push_back(makeEntry(section, item, std::move(key)));
            }
        }
    }
    m_entries = std::move(entries);
    for (std::size_t index = 0; index < old.size(); ++index) {
        if (!old[index].header && !taken[index])
            dropEntry(old[index], added);
    }

    m_emptyText->setVisible(empty);
    m_emptyAboveEntries = empty && !m_entries.empty();
    followAccessibleChildren();
    m_restoringAnchor = true;
    layoutEntries();
    restoreAnchor(keep);
    m_restoringAnchor = false;
    updateVisibleRows();
    // Rows that came or went out of view leave the rows in view where they were: nothing to draw again.
    if (screenSignature() != before)
        viewport()->update();
}

ItemListView::Entry ItemListView::makeEntry(Section section, const StartupItemPtr& item, QString key) {
    Entry entry;
    entry.section = section;
    entry.item = item;
    entry.id = item->id();
    entry.key = std::move(key);
    entry.state = m_states.value(entry.key);
    if (!entry.state) {
        entry.state = RowState::make();
        m_states.insert(entry.key, entry.state);
    }
    // Rows out of view learn of their item's changes too: a change of what the row offers may change its
    // height.
    entry.connection = connect(item.get(), &StartupItem::changed, this, [this, raw = item.get()] {
        m_changedItems.insert(raw);
        scheduleLayout();
    });
    return entry;
}

void ItemListView::dropEntry(Entry& entry, const QSet<QString>& keysInUse) {
    disconnect(entry.connection);
    if (StartupItemView* row = m_bound.value(entry.key); row && row->item() == entry.item)
        releaseRow(entry.key);
    // Another item under the same key (the item made again) keeps the state.
    if (!keysInUse.contains(entry.key))
        m_states.remove(entry.key);
}

void ItemListView::forgetShapes() {
    m_shapeHeights.clear();
    ++m_shapeGeneration;
}

ItemListView::ScreenSignature ItemListView::screenSignature() const {
    ScreenSignature signature;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // The entry above the view too: whether it is a header decides the separator of the first in view.
    int index = std::max(0, indexAt(top) - 1);
    for (; index < static_cast<int>(m_entries.size()); ++index) {
        const Entry& entry = m_entries[static_cast<std::size_t>(index)];
        if (entry.y > bottom)
            break;
        const void* identity =
            entry.header ? static_cast<const void*>(m_headers[static_cast<std::size_t>(entry.section)])
                         : static_cast<const void*>(entry.item.get());
        signature.emplace_back(identity, entry.y - top, entry.height);
    }
    return signature;
}

int ItemListView::indexOfKey(const QString& key, const StartupItem* item) const {
    if (key.isEmpty())
        return -1;
    if (item) {
        for (std::size_t index = 0; index < m_entries.size(); ++index) {
            if (m_entries[index].item.get() == item && m_entries[index].key == key)
                return static_cast<int>(index);
        }
    }
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        if (!m_entries[index].header && m_entries[index].key == key)
            return static_cast<int>(index);
    }
    return -1;
}

int ItemListView::rowWidth() const {
    return std::max(120, viewport()->width() - 2 * sideInset);
}

QString ItemListView::shapeKey(const Entry& entry, const RowState& state) const {
    const StartupItem& item = *entry.item;
    const bool panel = state.showSettings && hasSettingsPanel(item.type()) && !item.isTrashed();
    const bool outputs = item.stdoutFilePath().has_value();
    // The file buttons of a run whose output was not captured have titles of their own.
    const bool uncaptured = !outputs && item.outputNotCaptured().has_value();
    QString key;
    key.reserve(16);
    key += QChar(u'a' + static_cast<int>(item.type()));
    key += item.isTrashed() ? u'T' : u't';
    key += item.isRunning() ? u'R' : u'r';
    key += outputs ? u'O' : uncaptured ? u'N' : u'o';
    if (outputs) {
        key += state.stdoutSize > 0 ? u'1' : u'0';
        key += state.stderrSize > 0 ? u'1' : u'0';
    }
    key += item.folder() ? u'F' : u'f';
    // The line of a notice under the header.
    if (!item.isTrashed() && (item.didNotEnd() || item.keepAliveGaveUp()))
        key += u'!';
    if (panel)
        key += itemSettings::keepAlive(item) ? u'K' : u'P';
    return key;
}

int ItemListView::estimatedRowHeight(const Entry& entry) {
    const int width = rowWidth();
    const auto& state = entry.state;
    const QString key = shapeKey(entry, *state);
    if (const auto found = m_shapeHeights.constFind(key); found != m_shapeHeights.constEnd())
        return *found;
    // The first row of a shape is measured for real; the others of that shape take its height.
    m_measurer->setLabelStyle(m_labelStyle);
    m_measurer->bind(entry.item, std::make_shared<RowState>(*state), false);
    const int height = m_measurer->heightForWidth(width);
    m_measurer->unbind();
    m_shapeHeights.insert(key, height);
    return height;
}

bool ItemListView::layoutEntries() {
    if (m_layingOut)
        return false;
    m_layingOut = true;
    bool moved = false;
    const int width = rowWidth();
    if (width != m_shapeWidth) {
        forgetShapes();
        m_shapeWidth = width;
    }
    // The rows bound now are measured; the others keep their estimate while their item and the heights of
    // the shapes stay as they were.
    QHash<const StartupItem*, StartupItemView*> boundByItem;
    boundByItem.reserve(m_bound.size());
    for (auto it = m_bound.constBegin(); it != m_bound.constEnd(); ++it)
        boundByItem.insert(it.value()->item().get(), it.value());
    int y = topPadding + (m_emptyAboveEntries ? emptyTextBandHeight : 0);
    bool first = true;
    for (Entry& entry : m_entries) {
        if (entry.header) {
            if (!first)
                y += sectionGap;
            moved = moved || entry.y != y;
            entry.y = y;
            entry.height = headerHeight;
        } else {
            StartupItemView* row = boundByItem.isEmpty() ? nullptr : boundByItem.value(entry.item.get());
            if (row && m_bound.value(entry.key) != row)
                row = nullptr;
            int height;
            if (row) {
                height = row->heightForWidth(width);
            } else {
                if (entry.estimate < 0 || entry.estimateGeneration != m_shapeGeneration ||
                    (!m_changedItems.isEmpty() && m_changedItems.contains(entry.item.get()))) {
                    entry.estimate = estimatedRowHeight(entry);
                    entry.estimateGeneration = m_shapeGeneration;
                }
                height = entry.estimate;
            }
            moved = moved || entry.y != y || entry.height != height + 2 * rowPadding;
            entry.y = y;
            entry.height = height + 2 * rowPadding;
        }
        y += entry.height;
        first = false;
    }
    m_changedItems.clear();
    m_contentHeight = m_entries.empty() ? 0 : y + bottomPadding;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    m_layingOut = false;
    return moved;
}

int ItemListView::indexAt(int y) const {
    // The first entry whose bottom lies below y.
    const auto found =
        std::upper_bound(m_entries.begin(), m_entries.end(), y,
                         [](int value, const Entry& entry) { return value < entry.y + entry.height; });
    return static_cast<int>(found - m_entries.begin());
}

ItemListView::Anchor ItemListView::anchor() const {
    const int top = verticalScrollBar()->value();
    // A list seen from its very top stays at the top.
    if (top == 0)
        return {};
    for (int i = indexAt(top); i < static_cast<int>(m_entries.size()); ++i) {
        const Entry& entry = m_entries[static_cast<std::size_t>(i)];
        if (!entry.header)
            return {entry.key, entry.item.get(), top - entry.y};
        // A header anchors by the first row below it.
    }
    return {QString(), nullptr, top};
}

void ItemListView::restoreAnchor(const Anchor& keep) {
    QScrollBar* bar = verticalScrollBar();
    if (keep.key.isEmpty()) {
        bar->setValue(keep.offset);
        return;
    }
    if (const int index = indexOfKey(keep.key, keep.item); index >= 0)
        bar->setValue(m_entries[static_cast<std::size_t>(index)].y + keep.offset);
}

StartupItemView* ItemListView::acquireRow() {
    StartupItemView* row;
    if (!m_free.empty()) {
        row = m_free.back();
        m_free.pop_back();
    } else {
        row = new StartupItemView(m_manager, viewport());
        row->setLabelStyle(m_labelStyle);
        connect(row, &StartupItemView::contentChanged, this, &ItemListView::scheduleLayout);
    }
    return row;
}

void ItemListView::releaseRow(const QString& key) {
    StartupItemView* row = m_bound.value(key);
    if (!row)
        return;
    // The list takes the focus before the row hides: a hidden focus widget would pass it on along Qt's
    // focus chain, to a control of any row, which would then be scrolled into view.
    if (row->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    // What the row's state holds may have changed its height while it was bound: estimated again.
    if (row->item())
        m_changedItems.insert(row->item().get());
    // A screen reader learns that the row's object has no widget any more (before the row lets go of it).
    if (QAccessible::isActive() && m_accessibleIds.contains(key)) {
        QAccessibleEvent gone(row, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
    }
    m_bound.remove(key);
    row->hide();
    row->unbind();
    m_free.push_back(row);
}

void ItemListView::updateVisibleRows() {
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int width = rowWidth();
    const int from = indexAt(std::max(0, top - overscan));
    int to = from;
    while (to < static_cast<int>(m_entries.size()) &&
           m_entries[static_cast<std::size_t>(to)].y < top + height + overscan)
        ++to;

    QSet<QString> wanted;
    for (int i = from; i < to; ++i) {
        const Entry& entry = m_entries[static_cast<std::size_t>(i)];
        if (!entry.header)
            wanted.insert(entry.key);
    }
    const QStringList boundKeys = m_bound.keys();
    for (const QString& key : boundKeys) {
        if (!wanted.contains(key))
            releaseRow(key);
    }

    bool heightsChanged = false;
    for (int i = from; i < to; ++i) {
        Entry& entry = m_entries[static_cast<std::size_t>(i)];
        if (entry.header)
            continue;
        StartupItemView* row = m_bound.value(entry.key);
        if (!row) {
            row = acquireRow();
            row->bind(entry.item, entry.state);
            m_bound.insert(entry.key, row);
            if (QAccessible::isActive() && m_accessibleIds.contains(entry.key)) {
                QAccessibleEvent made(row, QAccessible::ObjectCreated);
                QAccessible::updateAccessibility(&made);
            }
        }
        const int rowHeight = row->heightForWidth(width);
        if (rowHeight + 2 * rowPadding != entry.height)
            heightsChanged = true;
        row->setGeometry(sideInset, entry.y - top + rowPadding, width, rowHeight);
        // Rows made beyond the view are ready for a scroll but follow nothing that only the eye needs.
        row->setOnScreen(entry.y < top + height && entry.y + entry.height > top);
        row->show();
    }

    // Headers that stay shown are left so: hiding and showing one again would draw its place anew.
    std::array<bool, sectionCount> headerShown{};
    for (int i = from; i < to; ++i) {
        const Entry& entry = m_entries[static_cast<std::size_t>(i)];
        if (!entry.header)
            continue;
        forgekit::ColorLabel* header = m_headers[static_cast<std::size_t>(entry.section)];
        header->setGeometry(sideInset + 2, entry.y - top + 4, width, entry.height - 4);
        headerShown[static_cast<std::size_t>(entry.section)] = true;
    }
    for (std::size_t section = 0; section < sectionCount; ++section) {
        if (m_headers[section]->isHidden() == headerShown[section])
            m_headers[section]->setVisible(headerShown[section]);
    }
    // Above the sections that still show, else in the middle of the view.
    m_emptyText->setGeometry(m_emptyAboveEntries
                                 ? QRect(0, topPadding - top, viewport()->width(), emptyTextBandHeight)
                                 : viewport()->rect());

    // A row in view measured differently from its estimate: lay out again, keeping the top row in place.
    if (heightsChanged && !m_layingOut)
        scheduleLayout();
}

void ItemListView::ensureVisible(const Entry& entry, const QWidget* control) {
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    const int height = viewport()->height();
    int from = entry.y;
    int to = entry.y + entry.height;
    // A row taller than the view shows the control that has the focus.
    if (control && entry.height > height) {
        if (StartupItemView* row = m_bound.value(entry.key); row && row->isAncestorOf(control)) {
            const int controlTop = entry.y + rowPadding + control->mapTo(row, QPoint(0, 0)).y();
            from = controlTop - rowPadding;
            to = controlTop + control->height() + rowPadding;
        }
    }
    if (from < top)
        bar->setValue(from);
    else if (to > top + height)
        bar->setValue(std::min(from, to - height));
}

void ItemListView::scrollToFocus(QWidget* focus) {
    // A control shown whole stays where it is; so does one pressed with the mouse, which would move away
    // from under the pointer before the button is released.
    if (!focus || !viewport()->isAncestorOf(focus) || m_layingOut ||
        QGuiApplication::mouseButtons() != Qt::NoButton ||
        viewport()->rect().contains(QRect(focus->mapTo(viewport(), QPoint(0, 0)), focus->size())))
        return;
    for (auto it = m_bound.constBegin(); it != m_bound.constEnd(); ++it) {
        if (!it.value()->isAncestorOf(focus))
            continue;
        const int index = indexOfKey(it.key(), it.value()->item().get());
        if (index < 0)
            return;
        ensureVisible(m_entries[static_cast<std::size_t>(index)], focus);
        updateVisibleRows();
        return;
    }
}

void ItemListView::scrollToItem(const StartupItemPtr& item) {
    flush();
    for (const Entry& entry : m_entries) {
        if (entry.item == item) {
            ensureVisible(entry);
            updateVisibleRows();
            return;
        }
    }
}

std::vector<std::pair<ItemListView::Section, std::vector<StartupItemPtr>>>
ItemListView::shownSections() const {
    std::vector<std::pair<Section, std::vector<StartupItemPtr>>> sections;
    for (const Entry& entry : m_entries) {
        if (entry.header)
            sections.push_back({entry.section, {}});
        else if (!sections.empty())
            sections.back().second.push_back(entry.item);
    }
    return sections;
}

bool ItemListView::showsEmptyText() const {
    return !m_emptyText->isHidden();
}

StartupItemView* ItemListView::rowFor(const StartupItemPtr& item) const {
    for (StartupItemView* row : std::as_const(m_bound)) {
        if (row->item() == item)
            return row;
    }
    return nullptr;
}

std::shared_ptr<RowState> ItemListView::stateFor(Section section, const StartupItemPtr& item) const {
    return item ? m_states.value(entryKey(section, *item)) : nullptr;
}

int ItemListView::rowWidgetCount() const {
    return static_cast<int>(m_bound.size() + m_free.size());
}

void ItemListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ItemListView::scrollContentsBy(int dx, int dy) {
    // While the entries change, the view is drawn anew afterwards if anything in it moved.
    if (m_restoringAnchor)
        return;
    // Moving the pixels already drawn and painting only the strip that comes into view costs a fraction
    // of drawing every row anew (each of their buttons draws through an effect).
    viewport()->scroll(dx, dy);
    updateVisibleRows();
}

void ItemListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        forgetShapes();
        scheduleLayout();
    }
    QAbstractScrollArea::changeEvent(event);
}

bool ItemListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Paint) {
        paintViewport();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ItemListView::paintViewport() {
    QPainter painter(viewport());
    // The list itself holds the focus only when the row that had it scrolled away: it shows that it has it.
    if (forgekit::showsKeyboardFocus(this)) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        forgekit::paintFocusRing(painter, QRectF(viewport()->rect()).adjusted(3, 3, -3, -3), 6,
                                 forgekit::focusRingColor(palette()));
        painter.restore();
    }
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    const QColor separator = Color::primary().opacity(0.08).resolve(this);
    painter.setPen(QPen(separator, 1));
    // A hairline between two rows of one section.
    for (int i = indexAt(top); i < static_cast<int>(m_entries.size()); ++i) {
        const Entry& entry = m_entries[static_cast<std::size_t>(i)];
        if (entry.y > top + height)
            break;
        if (entry.header || i == 0 || m_entries[static_cast<std::size_t>(i - 1)].header)
            continue;
        const qreal y = entry.y - top + 0.5;
        painter.drawLine(QPointF(sideInset, y), QPointF(viewport()->width() - sideInset, y));
    }
}

void ItemListView::focusInEvent(QFocusEvent* event) {
    // Tabbing into the list lands on the first control of its first row, tabbing back on the last control of
    // its last row, wherever the list was scrolled: Tab and Shift+Tab go through every row, the one order
    // forwards and backwards.
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    const bool backwards = event->reason() == Qt::BacktabFocusReason;
    if (event->reason() != Qt::TabFocusReason && !backwards)
        return;
    flush();
    focusRowFrom(backwards ? static_cast<int>(m_entries.size()) - 1 : 0, backwards);
}

void ItemListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool ItemListView::focusRowInView(bool backwards) {
    flush();
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    std::vector<const Entry*> inView;
    for (int i = indexAt(top); i < static_cast<int>(m_entries.size()); ++i) {
        const Entry& entry = m_entries[static_cast<std::size_t>(i)];
        if (entry.y >= top + height)
            break;
        if (!entry.header)
            inView.push_back(&entry);
    }
    if (backwards)
        std::reverse(inView.begin(), inView.end());
    for (const Entry* entry : inView) {
        if (focusRowControl(m_bound.value(entry->key), backwards,
                            backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason))
            return true;
    }
    return false;
}

bool ItemListView::focusRowFrom(int index, bool backwards) {
    for (; index >= 0 && index < static_cast<int>(m_entries.size()); index += backwards ? -1 : 1) {
        const Entry& entry = m_entries[static_cast<std::size_t>(index)];
        if (entry.header)
            continue;
        ensureVisible(entry);
        updateVisibleRows();
        if (focusRowControl(m_bound.value(entry.key), backwards,
                            backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason))
            return true;
    }
    return false;
}

bool ItemListView::focusRowControl(StartupItemView* row, bool last, Qt::FocusReason reason) {
    const QList<QWidget*> controls = row ? focusableControls(row) : QList<QWidget*>();
    if (controls.isEmpty())
        return false;
    (last ? controls.back() : controls.front())->setFocus(reason);
    return true;
}

QList<QWidget*> ItemListView::focusableControls(StartupItemView* row) const {
    QList<QWidget*> controls;
    for (QWidget* child : row->findChildren<QWidget*>()) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(row) && child->isEnabled())
            controls.push_back(child);
    }
    // As the row reads: line by line, each line left to right. Controls of one line stand at different
    // heights (one centred, another at the top, as the fonts' heights place them), so a line is every control
    // that begins above the lowest end of those before it.
    const auto place = [row](QWidget* control) {
        return QRect(control->mapTo(row, QPoint(0, 0)), control->size());
    };
    std::stable_sort(controls.begin(), controls.end(),
                     [&](QWidget* a, QWidget* b) { return place(a).top() < place(b).top(); });
    auto lineBegin = controls.begin();
    while (lineBegin != controls.end()) {
        int lineBottom = place(*lineBegin).bottom();
        auto lineEnd = std::next(lineBegin);
        while (lineEnd != controls.end() && place(*lineEnd).top() <= lineBottom) {
            lineBottom = std::max(lineBottom, place(*lineEnd).bottom());
            ++lineEnd;
        }
        std::stable_sort(lineBegin, lineEnd,
                         [&](QWidget* a, QWidget* b) { return place(a).left() < place(b).left(); });
        lineBegin = lineEnd;
    }
    return controls;
}

bool ItemListView::focusNextPrevChild(bool next) {
    // Rows come and go as the list scrolls, so the widgets' own focus chain does not follow the rows'
    // order; Tab moves through the controls of one row, then on to the next row, scrolling it into view.
    QWidget* focus = QApplication::focusWidget();
    QString rowKey;
    for (auto it = m_bound.constBegin(); it != m_bound.constEnd(); ++it) {
        if (it.value()->isAncestorOf(focus)) {
            rowKey = it.key();
            break;
        }
    }
    if (rowKey.isEmpty()) {
        // The list itself (its row scrolled away): Tab goes on to the rows in view.
        if (focus == this && next && focusRowInView(false))
            return true;
        return QAbstractScrollArea::focusNextPrevChild(next);
    }
    const QList<QWidget*> controls = focusableControls(m_bound.value(rowKey));
    const qsizetype position = controls.indexOf(focus);
    const qsizetype target = position + (next ? 1 : -1);
    const int rowIndex = indexOfKey(rowKey, m_bound.value(rowKey)->item().get());
    if (position >= 0 && target >= 0 && target < controls.size()) {
        controls[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        if (rowIndex >= 0)
            ensureVisible(m_entries[static_cast<std::size_t>(rowIndex)]);
        return true;
    }
    if (rowIndex >= 0 && focusRowFrom(rowIndex + (next ? 1 : -1), !next))
        return true;
    // Past the last row (or before the first): on to the widgets around the list.
    QWidget* candidate = this;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    } while (candidate != this && (isAncestorOf(candidate) || !(candidate->focusPolicy() & Qt::TabFocus) ||
                                   !candidate->isVisible() || !candidate->isEnabled()));
    if (candidate == this)
        return false;
    candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// What screen readers see.

namespace {

const QString emptyTextKey = QStringLiteral("#empty");

QString headingKey(ItemListView::Section section) {
    return u'#' + QString::number(static_cast<int>(section));
}

} // namespace

int ItemListView::accessibleChildCount() const {
    return static_cast<int>(m_entries.size()) + (m_emptyText->isHidden() ? 0 : 1);
}

QString ItemListView::accessibleKeyAt(int index) const {
    if (!m_emptyText->isHidden()) {
        if (index == 0)
            return emptyTextKey;
        --index;
    }
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return {};
    const Entry& entry = m_entries[static_cast<std::size_t>(index)];
    return entry.header ? headingKey(entry.section) : entry.key;
}

int ItemListView::accessibleIndexOf(const QString& key) const {
    if (!m_accessibleIndexValid) {
        m_accessibleIndex.clear();
        const int count = accessibleChildCount();
        m_accessibleIndex.reserve(count);
        for (int index = 0; index < count; ++index)
            m_accessibleIndex.insert(accessibleKeyAt(index), index);
        m_accessibleIndexValid = true;
    }
    return m_accessibleIndex.value(key, -1);
}

QAccessibleInterface* ItemListView::accessibleChild(const QString& key) {
    if (const auto found = m_accessibleIds.constFind(key); found != m_accessibleIds.constEnd())
        return QAccessible::accessibleInterface(*found);
    if (accessibleIndexOf(key) < 0)
        return nullptr;
    QAccessibleInterface* made = makeListEntryAccessible(this, key);
    m_accessibleIds.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

const ItemListView::Entry* ItemListView::entryOfKey(const QString& key) const {
    const int index = accessibleIndexOf(key) - (m_emptyText->isHidden() ? 0 : 1);
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return nullptr;
    const Entry& entry = m_entries[static_cast<std::size_t>(index)];
    return entry.header ? nullptr : &entry;
}

QString ItemListView::keyOfRow(const StartupItemView* row) const {
    for (auto it = m_bound.constBegin(); it != m_bound.constEnd(); ++it) {
        if (it.value() == row)
            return it.key();
    }
    return {};
}

StartupItemView* ItemListView::bringIntoView(const QString& key) {
    flush();
    const Entry* entry = entryOfKey(key);
    if (!entry)
        return nullptr;
    ensureVisible(*entry);
    updateVisibleRows();
    return m_bound.value(key);
}

void ItemListView::followAccessibleChildren() {
    m_accessibleIndexValid = false;
    // The objects of children that left: a screen reader that holds one learns that it is gone.
    for (auto it = m_accessibleIds.begin(); it != m_accessibleIds.end();) {
        if (accessibleIndexOf(it.key()) >= 0) {
            ++it;
            continue;
        }
        if (QAccessible::isActive()) {
            if (QAccessibleInterface* gone = QAccessible::accessibleInterface(it.value())) {
                QAccessibleEvent event(gone, QAccessible::ObjectDestroyed);
                QAccessible::updateAccessibility(&event);
            }
        }
        QAccessible::deleteAccessibleInterface(it.value());
        it = m_accessibleIds.erase(it);
    }
}

} // namespace dawnbox
