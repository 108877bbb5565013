#pragma once

#include "app/engine/Settings.h"
#include "app/engine/StartupItem.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <array>
#include <memory>
#include <tuple>
#include <vector>

class QLabel;
class QTimer;

namespace forgekit {
class ColorLabel;
} // namespace forgekit

namespace dawnbox {

class StartupManager;
class StartupItemView;
struct RowState;

/// The main window's list of items: up to seven sections ("Apps", "Scripts", "Binaries", "Links",
/// "Shortcuts", "Other", "Recently Deleted"), each only while its list of the manager is not empty, or
/// "No startup items" when the manager lists nothing (above "Recently Deleted", which shows whenever it has
/// entries, so that what was deleted can be put back). Each row is an item's `StartupItemView`, identified
/// by section and item id: its state (open panel, sheets, run time) stays while the item stays in the
/// section, across rescans.
///
/// Only the rows in view (and a few beyond) exist as widgets; they are reused as the list scrolls, so a
/// thousand items cost a thousand small records rather than a thousand rows of controls. Each row knows
/// whether it is in view: only those watch their output files. Heights of rows
/// out of view are estimated from rows of the same shape and corrected when the rows come into view; the
/// row at the top of the view stays where it is through rescans and corrections.
///
/// Keyboard and screen readers reach every row, made or not. Tab and Shift+Tab go through the rows' controls
/// in the list's order, row by row, scrolling each row into view as they reach it; coming into the list they
/// begin at its first row (Shift+Tab: its last). A screen reader sees the list as a list whose children are
/// its section headings and a light object per row (`ListEntryAccessible`): the item's name, role, state and
/// the commands of its controls, whether or not a widget shows the row now. A row that a widget shows has
/// that widget as its one child; a command given to a row out of view scrolls the row into view first.
///
/// The list follows the manager's signals; changes are gathered and applied once per turn of the event
/// loop. A change of the lists touches only the entries of the items that came, went, moved or were made
/// again: the others keep their state, their connection, their estimated height and their row, and the view
/// is drawn again only when rows in it moved. Main thread.
class ItemListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Section { apps, scripts, binaries, links, shortcuts, other, recentlyDeleted };
    static constexpr std::size_t sectionCount = 7;
    static QString sectionTitle(Section section);

    explicit ItemListView(StartupManager* manager, QWidget* parent = nullptr);
    ~ItemListView() override;

    /// The label style of the rows' buttons.
    LabelStyleSetting labelStyle() const { return m_labelStyle; }
    void setLabelStyle(LabelStyleSetting style);

    /// Applies the changes gathered so far at once (they are otherwise applied on the next turn of the
    /// event loop).
    void flush();

    /// The sections shown, in order, each with its items.
    std::vector<std::pair<Section, std::vector<StartupItemPtr>>> shownSections() const;
    /// Whether "No startup items" shows (in place of the sections, or above "Recently Deleted").
    bool showsEmptyText() const;
    /// The row showing `item` now; null while it is out of view.
    StartupItemView* rowFor(const StartupItemPtr& item) const;
    /// The state of the row of `item` in `section`; null when the section does not list it.
    std::shared_ptr<RowState> stateFor(Section section, const StartupItemPtr& item) const;
    /// Scrolls so that the row of `item` is in view.
    void scrollToItem(const StartupItemPtr& item);
    /// The height of everything the list holds.
    int contentHeight() const { return m_contentHeight; }
    /// The row widgets made so far (in view or waiting to be reused).
    int rowWidgetCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class ItemListAccessible;
    friend class ListEntryAccessible;
    friend class ItemRowAccessible;

    struct Entry {
        bool header = false;
        Section section = Section::apps;
        StartupItemPtr item;
        /// The item's id when the entry was made: an item whose id changed is listed afresh.
        QString id;
        QString key;
        std::shared_ptr<RowState> state;
        /// The item's `changed`, which lays out again (the row's height may follow).
        QMetaObject::Connection connection;
        int y = 0;
        int height = 0;
        /// The estimated height of the row while out of view, of shape generation `estimateGeneration`;
        /// negative until estimated.
        int estimate = -1;
        int estimateGeneration = 0;
    };
    /// The rows and headers in view (and the entry above them), as they stand on screen: the view draws
    /// again only when these changed.
    using ScreenSignature = std::vector<std::tuple<const void*, int, int>>;

    void scheduleRebuild();
    void scheduleLayout();
    void rebuild();
    /// Makes the entry of `item` in `section`, under `key`, following the item.
    Entry makeEntry(Section section, const StartupItemPtr& item, QString key);
    /// Lets go of an entry that left the list: its connection, its state and its row.
    void dropEntry(Entry& entry, const QSet<QString>& keysInUse);
    /// Forgets the heights measured per shape (and so every row's estimate).
    void forgetShapes();
    ScreenSignature screenSignature() const;
    /// The entry under `key`; -1 when none.
    int indexOfKey(const QString& key, const StartupItem* item = nullptr) const;
    /// Places the entries one below the other; true when any moved or changed its height.
    bool layoutEntries();
    /// Lays out again, keeping the row at the top of the view in place.
    void relayout();
    /// Lets the rows in view show their items' changes gathered so far.
    void flushRows();
    void updateVisibleRows();
    int estimatedRowHeight(const Entry& entry);
    QString shapeKey(const Entry& entry, const RowState& state) const;
    StartupItemView* acquireRow();
    void releaseRow(const QString& key);
    int rowWidth() const;
    int indexAt(int y) const;
    /// Scrolls so that `entry` is in view, or, in a row taller than the view, `control` of its row.
    void ensureVisible(const Entry& entry, const QWidget* control = nullptr);
    /// Scrolls the row whose control `focus` is into view (nothing for anything else).
    void scrollToFocus(QWidget* focus);
    /// Gives the focus to the first control of the first row in view (`backwards`: the last of the last);
    /// false when no row in view has one.
    bool focusRowInView(bool backwards);
    /// The entry at the top of the view and how far into it the view begins.
    struct Anchor {
        QString key;
        const StartupItem* item = nullptr;
        int offset = 0;
    };
    Anchor anchor() const;
    void restoreAnchor(const Anchor& anchor);
    void paintViewport();
    QList<QWidget*> focusableControls(StartupItemView* row) const;
    /// Gives the focus to the first control of `row` (`last`: its last one); false when it has none.
    bool focusRowControl(StartupItemView* row, bool last, Qt::FocusReason reason);
    /// Gives the focus to the first control (`backwards`: the last) of the first row at or after entry
    /// `index` (`backwards`: at or before), scrolling it into view; false when no row there has one.
    bool focusRowFrom(int index, bool backwards);

    // What screen readers see (see `ListEntryAccessible`). Each child of the list has a key: a row's entry
    // key, "#<section>" for a section's heading, "#empty" for "No startup items".
    int accessibleChildCount() const;
    QString accessibleKeyAt(int index) const;
    /// The index of the child under `key`; -1 when the list has none.
    int accessibleIndexOf(const QString& key) const;
    /// The light object of the child under `key`, made on first use; null when the list has no such child.
    QAccessibleInterface* accessibleChild(const QString& key);
    /// The entry of the row under `key`; null for none (and for a heading).
    const Entry* entryOfKey(const QString& key) const;
    /// The key of the row that `row` shows; empty when it shows none.
    QString keyOfRow(const StartupItemView* row) const;
    /// Scrolls the row under `key` into view and gives its widget; null when the list has no such row.
    StartupItemView* bringIntoView(const QString& key);
    /// Lets go of the light objects of children that left the list, and tells screen readers of the change.
    void followAccessibleChildren();

    QPointer<StartupManager> m_manager;
    LabelStyleSetting m_labelStyle = LabelStyleSetting::titleOnly;
    std::vector<Entry> m_entries;
    /// The state of each entry, by key.
    QHash<QString, std::shared_ptr<RowState>> m_states;
    /// Items that changed (or whose row let go of them) since the last layout: their estimates are made
    /// again.
    QSet<const StartupItem*> m_changedItems;
    QHash<QString, StartupItemView*> m_bound;
    std::vector<StartupItemView*> m_free;
    StartupItemView* m_measurer = nullptr;
    QHash<QString, int> m_shapeHeights;
    int m_shapeWidth = -1;
    int m_shapeGeneration = 0;
    std::array<forgekit::ColorLabel*, sectionCount> m_headers{};
    QLabel* m_emptyText = nullptr;
    /// "No startup items" shows above the sections (only "Recently Deleted" has entries).
    bool m_emptyAboveEntries = false;
    QTimer* m_rebuildTimer;
    QTimer* m_layoutTimer;
    bool m_rebuildPending = false;
    bool m_layingOut = false;
    /// The scroll position is being put back after a change of the entries: the view is drawn anew as a
    /// whole, if at all, rather than scrolled.
    bool m_restoringAnchor = false;
    int m_contentHeight = 0;
    /// The light objects made for screen readers, by key.
    QHash<QString, QAccessible::Id> m_accessibleIds;
    /// The index of each child by key, made when first asked for after a change of the entries.
    mutable QHash<QString, int> m_accessibleIndex;
    mutable bool m_accessibleIndexValid = false;
};

} // namespace dawnbox
