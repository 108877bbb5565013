/*
 * Gives screen readers the item list as a flat list of section headings, rows and the "No startup
 * items" text, whether or not a widget shows each one now. The factory installed once hands Qt an
 * ItemListAccessible for each ItemListView and an ItemRowAccessible for each StartupItemView. The
 * list's children are ListEntryAccessible objects, which the list makes on first request,
 * registers and reuses by key. Each one holds only its list and its key and reads everything from
 * the list when asked. A row's widget, while bound, hangs beneath its entry's object and stays
 * silent itself.
 */
#include "app/ui/ItemListAccessible.h"

#include "app/ui/ItemListView.h"
#include "app/ui/ItemRowLook.h"
#include "app/ui/StartupItemView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

namespace dawnbox {

namespace {

// The same string the list's accessibleKeyAt hands out for its empty text; the two must stay equal
// for a lookup by key to find it.
const QString emptyTextKey = QStringLiteral("#empty");

} // namespace

/// A child of the item list as a screen reader sees it, whether or not a widget shows it now: a row (a list
/// item named as the row names its item, described by its status, with a command per control of the row
/// that can be pressed), a section's heading, or "No startup items". Light: it holds only its list and its
/// key, and reads everything else from the list when asked. A row shown by a widget has that widget as its
/// one child. A command to a row out of view scrolls it into view, then presses the row's control; "SetFocus"
/// gives the focus to the row's first control.
class ListEntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The list is held through a QPointer, so once the list is destroyed every query returns empty
    // or null instead of touching it.
    ListEntryAccessible(ItemListView* list, QString key)
        : m_list(list)
        , m_key(std::move(key)) {}

    ItemListView* list() const { return m_list; }
    const QString& key() const { return m_key; }

    // Valid only while the list still lists the key; after a rebuild drops the key, the object
    // stays invalid until followAccessibleChildren deletes it.
    bool isValid() const override { return m_list && m_list->accessibleIndexOf(m_key) >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_list && m_list->window() ? m_list->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface* parent() const override {
        return m_list ? QAccessible::queryAccessibleInterface(m_list.data()) : nullptr;
    }
    // Only a row bound to a widget now has a child; headings, the empty text and rows out of the
    // overscan band have none.
    int childCount() const override { return row() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        StartupItemView* shown = row();
        return shown && index == 0 ? QAccessible::queryAccessibleInterface(shown) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        StartupItemView* shown = row();
        return shown && child && child->object() == shown ? 0 : -1;
    }
    // x and y are global, so the widget's rect is mapped to the screen before the test.
    QAccessibleInterface* childAt(int x, int y) const override {
        StartupItemView* shown = row();
        if (!shown || !QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()).contains(x, y))
            return nullptr;
        return QAccessible::queryAccessibleInterface(shown);
    }

    // Headings and the empty text carry only a name; rows are named as the list shows them and
    // described by their status.
    QString text(QAccessible::Text type) const override {
        if (!m_list)
            return {};
        if (m_key == emptyTextKey)
            return type == QAccessible::Name ? m_list->m_emptyText->text() : QString();
        if (const auto section = headingSection())
            return type == QAccessible::Name ? ItemListView::sectionTitle(*section) : QString();
        const ItemListView::Entry* entry = m_list->entryOfKey(m_key);
        if (!entry)
            return {};
        const StartupItem& item = *entry->item;
        switch (type) {
        case QAccessible::Name:
            return displayedName(item.name(), item.type(), item.appName());
        case QAccessible::Description:
            return StartupItemView::accessibleDescription(item);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!m_list)
            return {};
        if (m_key == emptyTextKey)
            return QRect(m_list->m_emptyText->mapToGlobal(QPoint(0, 0)), m_list->m_emptyText->size());
        // The accessible index counts the empty text first while it shows: with it shown,
        // accessible index 3 is entry 2. The rect comes from the layout's y minus the scroll
        // value, so a row without a widget still has a place.
        const int index = m_list->accessibleIndexOf(m_key) - (m_list->m_emptyText->isHidden() ? 0 : 1);
        if (index < 0 || index >= static_cast<int>(m_list->m_entries.size()))
            return {};
        const ItemListView::Entry& entry = m_list->m_entries[static_cast<std::size_t>(index)];
        const int top = m_list->verticalScrollBar()->value();
        return QRect(m_list->viewport()->mapToGlobal(QPoint(0, entry.y - top)),
                     QSize(m_list->viewport()->width(), entry.height));
    }

    QAccessible::Role role() const override {
        if (m_key == emptyTextKey)
            return QAccessible::StaticText;
        return headingSection() ? QAccessible::Heading : QAccessible::ListItem;
    }

    // A child whose rect misses the viewport is offscreen; rows take the focus, headings and the
    // empty text are read-only.
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!m_list || !m_list->isVisible()) {
            state.invisible = true;
            return state;
        }
        const QRect shown(m_list->viewport()->mapToGlobal(QPoint(0, 0)), m_list->viewport()->size());
        if (!shown.intersects(rect()))
            state.offscreen = true;
        if (isRow())
            state.focusable = true;
        else
            state.readOnly = true;
        return state;
    }

    // Only rows offer actions.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && isRow())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // SetFocus comes first, then one command per pressable control, as StartupItemView::commands
    // gives them for the item and its row state.
    QStringList actionNames() const override {
        QStringList names{setFocusAction()};
        for (const RowCommand& command : commands())
            names << command.name;
        return names;
    }
    // Commands of the row are already readable names and are returned as they are.
    QString localizedActionName(const QString& name) const override {
        return name == setFocusAction() ? QAccessibleActionInterface::localizedActionName(name) : name;
    }
    QString localizedActionDescription(const QString& name) const override {
        for (const RowCommand& command : commands()) {
            if (command.name == name)
                return command.description;
        }
        return QAccessibleActionInterface::localizedActionDescription(name);
    }
    // bringIntoView flushes, scrolls the entry into view and binds its row; a key that no longer
    // names a row yields null and the action is dropped.
    void doAction(const QString& name) override {
        if (!m_list)
            return;
        StartupItemView* shown = m_list->bringIntoView(m_key);
        if (!shown)
            return;
        if (name == setFocusAction()) {
            m_list->focusRowControl(shown, false, Qt::OtherFocusReason);
            return;
        }
        shown->performCommand(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Row keys begin with the section number, so only heading keys and the empty-text key start
    // with '#'.
    bool isRow() const { return !m_key.startsWith(u'#'); }
    std::optional<ItemListView::Section> headingSection() const {
        if (m_key == emptyTextKey || isRow())
            return std::nullopt;
        // A heading key is '#' and the section number: "#3" gives section 3.
        return static_cast<ItemListView::Section>(m_key.mid(1).toInt());
    }
    // m_bound maps a key to the widget bound to it now; rows beyond the overscan band have none.
    StartupItemView* row() const { return m_list && isRow() ? m_list->m_bound.value(m_key) : nullptr; }
    std::vector<RowCommand> commands() const {
        const ItemListView::Entry* entry = m_list && isRow() ? m_list->entryOfKey(m_key) : nullptr;
        return entry ? StartupItemView::commands(*entry->item, *entry->state) : std::vector<RowCommand>{};
    }

    QPointer<ItemListView> m_list;
    QString m_key;
};

/// The item list: a list whose children are its light objects, in the list's order.
class ItemListAccessible : public QAccessibleWidget {
public:
    explicit ItemListAccessible(ItemListView* list)
        : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return list()->accessibleChildCount(); }
    QAccessibleInterface* child(int index) const override {
        const QString key = list()->accessibleKeyAt(index);
        // An index past the end gives an empty key and no child; otherwise the list makes the
        // object once and returns the registered one afterwards.
        return key.isEmpty() ? nullptr : list()->accessibleChild(key);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Any interface may be passed in; only an entry of this same list has an index here.
        const auto* entry = dynamic_cast<const ListEntryAccessible*>(child);
        return entry && entry->list() == list() ? list()->accessibleIndexOf(entry->key()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        ItemListView* view = list();
        // Coordinates arrive global. The empty text is tested first, then the entry under the
        // content y (viewport y plus scroll value): with the empty text shown, a point over entry
        // 0 gives child 1.
        const QPoint point = view->viewport()->mapFromGlobal(QPoint(x, y));
        if (!view->viewport()->rect().contains(point))
            return nullptr;
        if (!view->m_emptyText->isHidden() && view->m_emptyText->geometry().contains(point))
            return view->accessibleChild(emptyTextKey);
        const int index = view->indexAt(point.y() + view->verticalScrollBar()->value());
        if (index < 0 || index >= static_cast<int>(view->m_entries.size()))
            return nullptr;
        return child(index + (view->m_emptyText->isHidden() ? 0 : 1));
    }

private:
    ItemListView* list() const { return static_cast<ItemListView*>(widget()); }
};

/// A row's widget: in the item list, the one child of its row's object, which names and describes the item
/// (the widget says nothing of its own, so that a screen reader does not say it twice); elsewhere the widget
/// it is.
class ItemRowAccessible : public QAccessibleWidget {
public:
    explicit ItemRowAccessible(StartupItemView* row)
        : QAccessibleWidget(row) {}

    // Inside the list the parent is the row's entry object, found by the key the row is bound to;
    // an unbound row, or one outside the list, keeps the widget's own parent.
    QAccessibleInterface* parent() const override {
        if (ItemListView* list = owningList()) {
            const QString key = list->keyOfRow(static_cast<StartupItemView*>(widget()));
            if (!key.isEmpty())
                return list->accessibleChild(key);
        }
        return QAccessibleWidget::parent();
    }
    QString text(QAccessible::Text type) const override {
        // The entry object already says the name and the description; the widget staying silent
        // keeps them from being read twice.
        if ((type == QAccessible::Name || type == QAccessible::Description) && owningList())
            return {};
        return QAccessibleWidget::text(type);
    }

private:
    ItemListView* owningList() const {
        // The row's parent must be the list's viewport; the list's measuring row, parented to the
        // list itself, fails the test and keeps its ordinary texts.
        QWidget* viewport = widget()->parentWidget();
        auto* list = qobject_cast<ItemListView*>(viewport ? viewport->parentWidget() : nullptr);
        return list && list->viewport() == viewport ? list : nullptr;
    }
};

namespace {

// The class name is ignored and qobject_cast decides; any other object gets null, so Qt falls back
// to its other factories.
QAccessibleInterface* makeAccessible(const QString&, QObject* object) {
    if (auto* list = qobject_cast<ItemListView*>(object))
        return new ItemListAccessible(list);
    if (auto* row = qobject_cast<StartupItemView*>(object))
        return new ItemRowAccessible(row);
    return nullptr;
}

} // namespace

void installItemListAccessibility() {
    // A function-local static is initialised once, so each list's constructor can call this and
    // the factory is installed only the first time.
    static const bool installed = [] {
        QAccessible::installFactory(makeAccessible);
        return true;
    }();
    Q_UNUSED(installed)
}

// Returned unregistered: accessibleChild registers it, and from then on the registry owns it until
// deleteAccessibleInterface removes it.
QAccessibleInterface* makeListEntryAccessible(ItemListView* list, const QString& key) {
    return new ListEntryAccessible(list, key);
}

} // namespace dawnbox
