// The sidebar's filters on a folder of mixed items, clicked through the real lists: "All", statuses and
// types combined, exact sub-folders, a filter without matches, filters that go stale, and the reset.

#include "UiFixtures.h"
#include "tests/app/engine/ItemStates.h"

#include "app/ui/ItemListView.h"
#include "app/ui/SidebarView.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <set>

using namespace dawnbox;

namespace {

// Nine items over three folder levels. At the top: an application entry, a script, a link, a PDF
// and a shortcut. In "tools": two scripts, plus one more in "tools/deep". In "bin": one binary.
// Five items get a status and the rest stay not started. The scripts are backup.sh, clean.sh,
// mount.sh and watch.sh, which is why an unfiltered scriptItems() has 4.
class SidebarViewTest : public uitests::ItemFolderTest {
protected:
    void SetUp() override {
        ItemFolderTest::SetUp();
        write(QStringLiteral("mail.desktop"), "[Desktop Entry]\nType=Application\nName=Mail\nExec=true\n");
        write(QStringLiteral("backup.sh"), "#!/bin/sh\n", true);
        write(QStringLiteral("news.url"), "https://example.com/\n");
        write(QStringLiteral("notes.pdf"), "%PDF-1.4\n");
        write(QStringLiteral("Daily.shortcut"), "ID-1\n");
        write(QStringLiteral("tools/clean.sh"), "#!/bin/sh\n", true);
        write(QStringLiteral("tools/mount.sh"), "#!/bin/sh\n", true);
        write(QStringLiteral("tools/deep/watch.sh"), "#!/bin/sh\n", true);
        // The explicit length 7 keeps the three trailing NUL bytes; a QByteArray built from the
        // bare literal would stop at the first one.
        write(QStringLiteral("bin/indexer"),
              QByteArray("\x7f"
                         "ELF\0\0\0",
                         7),
              true);
        manager.loadStartupItems();
        // Nine proves the scan reached the nested folders too.
        ASSERT_EQ(manager.startupItems().size(), 9u);
        // Running: mail.desktop, backup.sh and watch.sh. Failed: clean.sh. Succeeded: mount.sh.
        // Every later filtered set follows from these.
        testsupport::itemState(*find(QStringLiteral("mail.desktop"))).setStatus(ExecutionStatus::running);
        testsupport::itemState(*find(QStringLiteral("backup.sh"))).setStatus(ExecutionStatus::running);
        testsupport::itemState(*find(QStringLiteral("clean.sh"))).setStatus(ExecutionStatus::failed);
        testsupport::itemState(*find(QStringLiteral("mount.sh"))).setStatus(ExecutionStatus::succeeded);
        testsupport::itemState(*find(QStringLiteral("watch.sh"))).setStatus(ExecutionStatus::running);

        sidebar = std::make_unique<SidebarView>(&manager);
        sidebar->resize(200, 700);
        sidebar->show();
    }

    /// Clicks the row of `list` whose text is `text`, as the user does.
    static void click(QListWidget* list, const QString& text) {
        // Exactly one row must match so the click is unambiguous. The ASSERT returns only from
        // this helper, not from the calling test.
        const auto rows = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << text.toStdString();
        // A mouse click on the row's centre in the viewport runs the list's own selection
        // handling, as a user's click does, instead of setting the selection directly.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows[0]).center());
    }

    /// The texts of the rows chosen in `list`.
    static QStringList chosen(QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->isSelected())
                texts << list->item(i)->text();
        }
        return texts;
    }

    static QStringList texts(QListWidget* list) {
        QStringList all;
        for (int i = 0; i < list->count(); ++i)
            all << list->item(i)->text();
        return all;
    }

    // Dereferences the optional, so the tests call it only while some list filters. A set makes
    // the comparison ignore order.
    std::set<QString> filteredNames() const {
        std::set<QString> names;
        for (const auto& item : *manager.filteredStartupItems())
            names.insert(item->name());
        return names;
    }

    std::unique_ptr<SidebarView> sidebar;
};

TEST_F(SidebarViewTest, ListsAllThenStatusesTypesAndFoldersByName) {
    // After "All" the rows are alphabetical. Folders are listed by relative path, nested ones
    // included, and the top of the item folder has no row of its own.
    EXPECT_EQ(
        texts(sidebar->statusList()),
        (QStringList{QStringLiteral("All"), QStringLiteral("Failed"), QStringLiteral("Not started"),
                     QStringLiteral("Running"), QStringLiteral("Succeeded"), QStringLiteral("Terminated")}));
    EXPECT_EQ(texts(sidebar->typeList()),
              (QStringList{QStringLiteral("All"), QStringLiteral("App"), QStringLiteral("Binary"),
                           QStringLiteral("Link"), QStringLiteral("Other"), QStringLiteral("Script"),
                           QStringLiteral("Shortcut")}));
    EXPECT_EQ(texts(sidebar->folderList()),
              (QStringList{QStringLiteral("All"), QStringLiteral("bin"), QStringLiteral("tools"),
                           QStringLiteral("tools/deep")}));
    // "All" is bold, and the two short lists stay compact within a sidebar at least 140 wide.
    EXPECT_TRUE(sidebar->statusList()->item(0)->font().bold());
    EXPECT_LE(sidebar->statusList()->height(), 180);
    EXPECT_LE(sidebar->typeList()->height(), 210);
    EXPECT_GE(sidebar->width(), 140);
}

// "All" shows chosen exactly while its list filters nothing, to the eye and to a screen reader.
TEST_F(SidebarViewTest, AllIsChosenWhileItsListFiltersNothing) {
    const QStringList all{QStringLiteral("All")};
    for (QListWidget* list : {sidebar->statusList(), sidebar->typeList(), sidebar->folderList()})
        EXPECT_EQ(chosen(list), all) << list->objectName().toStdString();
    EXPECT_FALSE(sidebar->resetButton()->isEnabled());
    // nullopt means no filter is in place, unlike an empty list, which is a filter that matched
    // nothing.
    EXPECT_FALSE(manager.filteredStartupItems().has_value());
    EXPECT_EQ(manager.scriptItems().size(), 4u);
    // The accessible view must agree with the selection: the "All" row reports itself selected.
    QAccessibleInterface* statuses = QAccessible::queryAccessibleInterface(sidebar->statusList());
    ASSERT_TRUE(statuses && statuses->child(0));
    EXPECT_TRUE(statuses->child(0)->state().selected);

    // Clicking "All" again leaves it chosen: nothing is filtered.
    click(sidebar->statusList(), QStringLiteral("All"));
    EXPECT_EQ(chosen(sidebar->statusList()), all);
    EXPECT_FALSE(sidebar->resetButton()->isEnabled());
    EXPECT_FALSE(manager.filteredStartupItems().has_value());

    // "Failed" lets "All" go; "All" takes "Failed" back; letting go of the last row chooses "All" again.
    click(sidebar->statusList(), QStringLiteral("Failed"));
    EXPECT_EQ(chosen(sidebar->statusList()), QStringList{QStringLiteral("Failed")});
    EXPECT_FALSE(statuses->child(0)->state().selected);
    EXPECT_TRUE(sidebar->resetButton()->isEnabled());
    // Only clean.sh has failed.
    EXPECT_EQ(filteredNames(), std::set<QString>{QStringLiteral("clean.sh")});
    click(sidebar->statusList(), QStringLiteral("All"));
    EXPECT_EQ(chosen(sidebar->statusList()), all);
    EXPECT_FALSE(sidebar->resetButton()->isEnabled());
    EXPECT_FALSE(manager.filteredStartupItems().has_value());
    EXPECT_EQ(manager.scriptItems().size(), 4u);
    // The first click chooses "Failed" and the second lets it go; an empty selection turns back
    // into "All".
    click(sidebar->statusList(), QStringLiteral("Failed"));
    click(sidebar->statusList(), QStringLiteral("Failed"));
    EXPECT_EQ(chosen(sidebar->statusList()), all);
    EXPECT_FALSE(manager.filteredStartupItems().has_value());

    // Another list's filter stays.
    click(sidebar->typeList(), QStringLiteral("Script"));
    click(sidebar->statusList(), QStringLiteral("Running"));
    click(sidebar->statusList(), QStringLiteral("All"));
    EXPECT_TRUE(sidebar->resetButton()->isEnabled());
    EXPECT_EQ(filteredNames(), (std::set<QString>{QStringLiteral("backup.sh"), QStringLiteral("clean.sh"),
                                                  QStringLiteral("mount.sh"), QStringLiteral("watch.sh")}));
}

// The row the keyboard is on reads as focused to a screen reader: in the list that has the focus only. A list
// that takes the focus again is on the row it was on.
TEST_F(SidebarViewTest, OnlyTheListWithTheFocusHasARowInFocus) {
    QApplication::setActiveWindow(sidebar.get());
    // Collects the names of the list's accessible rows that report the focused state.
    const auto focusedRows = [](QListWidget* list) {
        QStringList rows;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
        for (int i = 0; i < accessible->childCount(); ++i) {
            if (accessible->child(i)->state().focused)
                rows << accessible->child(i)->text(QAccessible::Name);
        }
        return rows;
    };
    // The click puts the status list's current row on "Failed". The type list then takes the focus
    // with its current row still on "All".
    click(sidebar->statusList(), QStringLiteral("Failed"));
    sidebar->typeList()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(sidebar->typeList()->hasFocus());
    EXPECT_EQ(focusedRows(sidebar->statusList()), QStringList());
    EXPECT_EQ(focusedRows(sidebar->typeList()), QStringList{QStringLiteral("All")});
    EXPECT_EQ(focusedRows(sidebar->folderList()), QStringList());
    // Back in the status list, the focused row is again "Failed", the row it was on.
    sidebar->statusList()->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(focusedRows(sidebar->statusList()), QStringList{QStringLiteral("Failed")});
    EXPECT_EQ(focusedRows(sidebar->typeList()), QStringList());
}

TEST_F(SidebarViewTest, RowsOfOneListCombineByOrAndTheListsByAnd) {
    // Running or Failed gives the three running items plus clean.sh. Adding Script drops
    // mail.desktop, the only application.
    click(sidebar->statusList(), QStringLiteral("Running"));
    click(sidebar->statusList(), QStringLiteral("Failed"));
    EXPECT_EQ(filteredNames(), (std::set<QString>{QStringLiteral("mail.desktop"), QStringLiteral("backup.sh"),
                                                  QStringLiteral("clean.sh"), QStringLiteral("watch.sh")}));
    click(sidebar->typeList(), QStringLiteral("Script"));
    EXPECT_EQ(filteredNames(), (std::set<QString>{QStringLiteral("backup.sh"), QStringLiteral("clean.sh"),
                                                  QStringLiteral("watch.sh")}));
    // The engine's per-type lists follow the filter.
    EXPECT_EQ(manager.scriptItems().size(), 3u);
    // mail.desktop, the only application, is filtered out, so the engine's application list is
    // empty.
    EXPECT_TRUE(manager.appItems().empty());

    // A click on a chosen row lets it go again.
    click(sidebar->statusList(), QStringLiteral("Failed"));
    EXPECT_EQ(filteredNames(), (std::set<QString>{QStringLiteral("backup.sh"), QStringLiteral("watch.sh")}));
}

TEST_F(SidebarViewTest, AFolderMatchesOnlyItemsDirectlyInIt) {
    click(sidebar->folderList(), QStringLiteral("tools"));
    // watch.sh lies in tools/deep, so "tools" alone does not match it.
    EXPECT_EQ(filteredNames(), (std::set<QString>{QStringLiteral("clean.sh"), QStringLiteral("mount.sh")}));
    // "All" in the folders list lets every folder through, the top of the item folder included.
    click(sidebar->folderList(), QStringLiteral("All"));
    EXPECT_FALSE(manager.filteredStartupItems().has_value());
    EXPECT_EQ(manager.scriptItems().size(), 4u);
}

TEST_F(SidebarViewTest, AFilterWithoutMatchesEmptiesTheList) {
    // The list view watches the same manager, so it sees the filter set through the sidebar.
    ItemListView list(&manager);
    list.resize(600, 400);
    list.show();
    // No item is terminated: the filter is in place but matches nothing.
    click(sidebar->statusList(), QStringLiteral("Terminated"));
    ASSERT_TRUE(manager.filteredStartupItems().has_value());
    EXPECT_TRUE(manager.filteredStartupItems()->empty());
    // The list is flushed before the check, so it has caught up with the filter.
    list.flush();
    EXPECT_TRUE(list.showsEmptyText());
}

TEST_F(SidebarViewTest, TheFilteredItemsStayUntilTheSelectionChanges) {
    click(sidebar->statusList(), QStringLiteral("Running"));
    EXPECT_EQ(filteredNames(), (std::set<QString>{QStringLiteral("mail.desktop"), QStringLiteral("backup.sh"),
                                                  QStringLiteral("watch.sh")}));
    // backup.sh now succeeds and a new running late.sh is loaded, yet the filtered set stays as it
    // was computed at the click.
    testsupport::itemState(*find(QStringLiteral("backup.sh"))).setStatus(ExecutionStatus::succeeded);
    write(QStringLiteral("late.sh"), "#!/bin/sh\n", true);
    manager.loadStartupItems();
    testsupport::itemState(*find(QStringLiteral("late.sh"))).setStatus(ExecutionStatus::running);
    EXPECT_EQ(filteredNames(), (std::set<QString>{QStringLiteral("mail.desktop"), QStringLiteral("backup.sh"),
                                                  QStringLiteral("watch.sh")}));

    // Choosing and letting go of "Failed" changes the selection twice, and that recomputes Running
    // against the current statuses: backup.sh leaves and late.sh comes in.
    click(sidebar->statusList(), QStringLiteral("Failed"));
    click(sidebar->statusList(), QStringLiteral("Failed"));
    EXPECT_EQ(filteredNames(), (std::set<QString>{QStringLiteral("mail.desktop"), QStringLiteral("late.sh"),
                                                  QStringLiteral("watch.sh")}));
}

TEST_F(SidebarViewTest, TheFolderListFollowsTheFoldersAndKeepsItsSelection) {
    click(sidebar->folderList(), QStringLiteral("tools"));
    // Copies the filtered items so they can be compared after the reload.
    const auto filtered = *manager.filteredStartupItems();
    write(QStringLiteral("archive/old.sh"), "#!/bin/sh\n", true);
    manager.loadStartupItems();
    // The folder list now has the new folder "archive", still in name order.
    EXPECT_EQ(texts(sidebar->folderList()),
              (QStringList{QStringLiteral("All"), QStringLiteral("archive"), QStringLiteral("bin"),
                           QStringLiteral("tools"), QStringLiteral("tools/deep")}));
    const auto chosen = sidebar->folderList()->selectedItems();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0]->text(), QStringLiteral("tools"));
    EXPECT_EQ(*manager.filteredStartupItems(), filtered) << "refilling the list filters nothing anew";
}

TEST_F(SidebarViewTest, ResetClearsEveryListAndTheFilter) {
    // The only running application is mail.desktop, which is not in "bin", so the three filters
    // together match nothing.
    click(sidebar->statusList(), QStringLiteral("Running"));
    click(sidebar->typeList(), QStringLiteral("App"));
    click(sidebar->folderList(), QStringLiteral("bin"));
    EXPECT_TRUE(manager.filteredStartupItems()->empty());
    QTest::mouseClick(sidebar->resetButton(), Qt::LeftButton);
    EXPECT_FALSE(manager.filteredStartupItems().has_value());
    // The reset also empties the sidebar's own selection, not just the lists and the manager's
    // filter.
    EXPECT_TRUE(sidebar->selection().isEmpty());
    for (QListWidget* list : {sidebar->statusList(), sidebar->typeList(), sidebar->folderList()})
        EXPECT_EQ(chosen(list), QStringList{QStringLiteral("All")});
    EXPECT_FALSE(sidebar->resetButton()->isEnabled());
    EXPECT_EQ(manager.scriptItems().size(), 4u);
}

} // namespace

namespace {

// In a short window the sidebar scrolls: its headers and lists keep their heights and stand one below the
// other, and scrolling brings the last list into sight.
TEST_F(SidebarViewTest, AShortSidebarScrollsInsteadOfPressingItsListsTogether) {
    // In a short window, which gives the sidebar less than it would like.
    QWidget window;
    // A window 300 high gives the sidebar less height than its parts need.
    auto* bar = new SidebarView(&manager, &window);
    window.resize(200, 300);
    bar->setGeometry(0, 0, 200, 300);
    window.show();
    QApplication::processEvents();
    std::vector<QWidget*> parts;
    // The parts in top-to-bottom order: the reset button, then a header and a list for statuses,
    // types and folders.
    for (const char* name :
         {"sidebar.resetFilters", "sidebar.statusHeader", "sidebar.status", "sidebar.typeHeader",
          "sidebar.type", "sidebar.folderHeader", "sidebar.folder"}) {
        auto* part = bar->findChild<QWidget*>(QString::fromUtf8(name));
        ASSERT_NE(part, nullptr) << name;
        parts.push_back(part);
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // Each part's rectangle in the sidebar's coordinates, so parts inside the scroll area
        // compare with the others.
        const QRect above(parts[i - 1]->mapTo(bar, QPoint()), parts[i - 1]->size());
        const QRect below(parts[i]->mapTo(bar, QPoint()), parts[i]->size());
        EXPECT_LE(above.bottom(), below.top())
            << parts[i - 1]->objectName().toStdString() << " over " << parts[i]->objectName().toStdString();
    }
    for (const char* name : {"sidebar.status", "sidebar.type"}) {
        auto* list = bar->findChild<QListWidget*>(QString::fromUtf8(name));
        // The last row ends inside the viewport, so the list was not squeezed below its rows.
        EXPECT_LE(list->visualItemRect(list->item(list->count() - 1)).bottom(), list->viewport()->height())
            << name << " shows all its rows";
    }
    auto* folders = bar->findChild<QListWidget*>(QStringLiteral("sidebar.folder"));
    // The folder list reaches past the sidebar's bottom: the content is taller than the window and
    // must scroll.
    EXPECT_GT(folders->mapTo(bar, QPoint()).y() + folders->height(), bar->height())
        << "the folders lie below the fold";
    auto* scroll = bar->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->focusPolicy(), Qt::NoFocus)
        << "the keyboard stops at the lists, not the area around them";
    // Scrolling to the folder list brings its bottom within the sidebar's height, to within one
    // pixel.
    scroll->ensureWidgetVisible(folders);
    EXPECT_LE(folders->mapTo(bar, QPoint()).y() + folders->height(), bar->height() + 1);
}

} // namespace
