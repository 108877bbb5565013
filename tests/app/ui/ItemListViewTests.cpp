// The sectioned item list: which sections show and in what order, the empty text, rows that keep their
// state and place through rescans, and a thousand items that make only the rows in view.

#include "UiFixtures.h"
#include "tests/app/engine/ItemStates.h"

#include "app/ui/ItemListView.h"
#include "app/ui/StartupItemView.h"
#include "app/ui/ViewSupport.h"

#include <QApplication>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace dawnbox;
using Section = ItemListView::Section;

namespace {

// What a widget was asked to paint.
struct PaintRecorder : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

class ItemListViewTest : public uitests::ItemFolderTest {
protected:
    ItemListView* showList(int height = 480) {
        m_list = std::make_unique<ItemListView>(&manager);
        m_list->resize(640, height);
        m_list->show();
        m_list->flush();
        return m_list.get();
    }

    static std::vector<Section> sectionsOf(const ItemListView& list) {
        std::vector<Section> sections;
        for (const auto& [section, items] : list.shownSections())
            sections.push_back(section);
        return sections;
    }

    static void writeScripts(int count, const QString& prefix = QStringLiteral("job")) {
        for (int i = 0; i < count; ++i)
            write(QStringLiteral("%1-%2.sh").arg(prefix).arg(i, 4, 10, QChar(u'0')), "#!/bin/sh\n", true);
    }

    std::unique_ptr<ItemListView> m_list;
};

TEST_F(ItemListViewTest, ShowsTheSectionsOfListedTypesInTheirOrder) {
    write(QStringLiteral("notes.pdf"), "%PDF-1.4\n");
    write(QStringLiteral("Daily.shortcut"), "ID-1\n");
    write(QStringLiteral("news.url"), "https://example.com/\n");
    write(QStringLiteral("b.sh"), "#!/bin/sh\n", true);
    write(QStringLiteral("A.sh"), "#!/bin/sh\n", true);
    write(QStringLiteral("mail.desktop"), "[Desktop Entry]\nType=Application\nName=Mail\nExec=true\n");
    manager.loadStartupItems();
    ItemListView* list = showList();

    // No binaries: no "Binaries" header. Links and shortcuts come before "Other".
    EXPECT_EQ(sectionsOf(*list), (std::vector<Section>{Section::apps, Section::scripts, Section::links,
                                                       Section::shortcuts, Section::other}));
    EXPECT_FALSE(list->showsEmptyText());
    EXPECT_TRUE(list->findChild<QWidget*>(QStringLiteral("list.section.scripts"))->isVisible());
    EXPECT_FALSE(list->findChild<QWidget*>(QStringLiteral("list.section.binaries"))->isVisible());
    const auto scripts = list->shownSections()[1].second;
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0]->name(), QStringLiteral("A.sh"));
    EXPECT_EQ(scripts[1]->name(), QStringLiteral("b.sh"));

    find(QStringLiteral("notes.pdf"))->trash();
    list->flush();
    EXPECT_EQ(sectionsOf(*list), (std::vector<Section>{Section::apps, Section::scripts, Section::links,
                                                       Section::shortcuts, Section::recentlyDeleted}));
}

TEST_F(ItemListViewTest, NothingListedShowsNoStartupItemsAboveWhatCanBePutBack) {
    ItemListView* list = showList();
    EXPECT_TRUE(list->showsEmptyText());
    EXPECT_TRUE(list->findChild<QWidget*>(QStringLiteral("list.empty"))->isVisible());
    EXPECT_TRUE(list->shownSections().empty());

    write(QStringLiteral("a.sh"), "#!/bin/sh\n", true);
    write(QStringLiteral("b.sh"), "#!/bin/sh\n", true);
    manager.loadStartupItems();
    find(QStringLiteral("a.sh"))->trash();
    list->flush();
    EXPECT_FALSE(list->showsEmptyText());
    EXPECT_EQ(sectionsOf(*list), (std::vector<Section>{Section::scripts, Section::recentlyDeleted}));

    // A filter that matches nothing shows "No startup items", and above all "Recently Deleted", whose
    // entries can still be put back.
    manager.setFilteredStartupItems(StartupManager::ItemList{});
    list->flush();
    EXPECT_TRUE(list->showsEmptyText());
    EXPECT_EQ(sectionsOf(*list), std::vector<Section>{Section::recentlyDeleted});
}

TEST_F(ItemListViewTest, ARescanKeepsRowsTheirStateAndTheirPlaceOnScreen) {
    writeScripts(60);
    manager.loadStartupItems();
    ItemListView* list = showList();
    const StartupItemPtr item = find(QStringLiteral("job-0030.sh"));
    list->scrollToItem(item);
    StartupItemView* row = list->rowFor(item);
    ASSERT_TRUE(row);
    QTest::mouseClick(control(list, item, QStringLiteral("gear")), Qt::LeftButton);
    list->flush();
    ASSERT_TRUE(list->stateFor(Section::scripts, item)->showSettings);
    const int top = row->geometry().top();
    const int scroll = list->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    // New files sort in above the row, one below it goes away: the rescan keeps the row where it was.
    writeScripts(8, QStringLiteral("a-new"));
    QFile::remove(folder() + QStringLiteral("/job-0045.sh"));
    manager.loadStartupItems();
    list->flush();
    EXPECT_EQ(list->rowFor(item), row) << "the same row widget still shows the item";
    EXPECT_EQ(row->geometry().top(), top);
    EXPECT_GT(list->verticalScrollBar()->value(), scroll);
    EXPECT_TRUE(control(list, item, QStringLiteral("panel"))->isVisible());
    EXPECT_TRUE(list->stateFor(Section::scripts, item)->showSettings);

    // An item that leaves and comes back starts afresh.
    const QString path = item->path();
    const QByteArray content = testsupport::readFile(path);
    QFile::remove(path);
    manager.loadStartupItems();
    list->flush();
    EXPECT_EQ(list->stateFor(Section::scripts, item), nullptr);
    testsupport::writeFile(path, content);
    manager.loadStartupItems();
    list->flush();
    EXPECT_FALSE(list->stateFor(Section::scripts, find(QStringLiteral("job-0030.sh")))->showSettings);
}

// A rescan keeps the entries of the items that stayed as they were, with their rows and what is known of
// their heights; what came, went or was made again is listed afresh.
TEST_F(ItemListViewTest, AnItemMadeAgainGetsARowOfItsOwn) {
    writeScripts(60);
    manager.loadStartupItems();
    ItemListView* list = showList(300);
    const StartupItemPtr before = find(QStringLiteral("job-0001.sh"));
    ASSERT_TRUE(list->rowFor(before));
    StartupManager::ItemList items = manager.startupItems();
    for (StartupItemPtr& item : items) {
        if (item == before)
            item = StartupItem::create(item->url());
    }
    manager.setStartupItems(std::move(items));
    list->flush();
    const StartupItemPtr after = find(QStringLiteral("job-0001.sh"));
    ASSERT_NE(after, before);
    EXPECT_FALSE(list->rowFor(before));
    ASSERT_TRUE(list->rowFor(after));
    EXPECT_EQ(list->rowFor(after)->item(), after);
    EXPECT_EQ(list->shownSections()[0].second, manager.scriptItems());

    // Listed twice, an item shows once, whether it was listed before or is new.
    for (const StartupItemPtr& twice : {after, StartupItem::create(QUrl::fromLocalFile(write(
                                                   QStringLiteral("job-new.sh"), "#!/bin/sh\n", true)))}) {
        items = manager.startupItems();
        items.push_back(twice);
        items.push_back(twice);
        manager.setStartupItems(std::move(items));
        list->flush();
        const auto shown = list->shownSections()[0].second;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), twice), 1) << twice->name().toStdString();
    }
}

TEST_F(ItemListViewTest, ARowLeftWithItsPanelOpenKeepsItsHeightOutOfView) {
    writeScripts(60);
    manager.loadStartupItems();
    ItemListView* list = showList(300);
    testsupport::pumpFor(50);
    const auto remove = [&](const QString& name) {
        StartupManager::ItemList items = manager.startupItems();
        std::erase(items, find(name));
        manager.setStartupItems(std::move(items));
        list->flush();
    };
    int height = list->contentHeight();
    remove(QStringLiteral("job-0030.sh"));
    const int row = height - list->contentHeight();
    ASSERT_GT(row, 0);

    const StartupItemPtr item = find(QStringLiteral("job-0059.sh"));
    list->scrollToItem(item);
    height = list->contentHeight();
    QTest::mouseClick(control(list, item, QStringLiteral("gear")), Qt::LeftButton);
    list->flush();
    const int panel = list->contentHeight() - height;
    ASSERT_GT(panel, 0);

    // Out of view the row is estimated from its state, panel and all, through the layouts that follow.
    list->scrollToItem(find(QStringLiteral("job-0000.sh")));
    ASSERT_FALSE(list->rowFor(item));
    remove(QStringLiteral("job-0031.sh"));
    EXPECT_EQ(list->contentHeight(), height + panel - row);
}

// Drawing the rows in view costs far more than following the list: a new item that leaves them where they
// were draws nothing, one that moves them draws the view again.
TEST_F(ItemListViewTest, ANewItemDrawsTheViewAgainOnlyWhenRowsInItMoved) {
    PaintRecorder recorder;
    writeScripts(60);
    manager.loadStartupItems();
    ItemListView* list = showList(300);
    testsupport::pumpFor(100);
    list->viewport()->installEventFilter(&recorder);
    const auto add = [&](const QString& name) {
        StartupManager::ItemList items = manager.startupItems();
        items.push_back(StartupItem::create(QUrl::fromLocalFile(write(name, "#!/bin/sh\n", true))));
        manager.setStartupItems(std::move(items));
        list->flush();
        testsupport::pumpFor(50);
    };

    add(QStringLiteral("zz.sh"));
    EXPECT_TRUE(recorder.painted.isEmpty()) << "a row added below the view";
    add(QStringLiteral("a.sh"));
    EXPECT_EQ(recorder.painted.boundingRect(), list->viewport()->rect()) << "a row added at the top";
}

TEST_F(ItemListViewTest, ARowThatGrowsPushesTheRowsBelowDown) {
    writeScripts(3);
    manager.loadStartupItems();
    ItemListView* list = showList();
    const StartupItemPtr first = find(QStringLiteral("job-0000.sh"));
    const StartupItemPtr second = find(QStringLiteral("job-0001.sh"));
    const int before = list->rowFor(second)->geometry().top();
    QTest::mouseClick(control(list, first, QStringLiteral("gear")), Qt::LeftButton);
    list->flush();
    const int panel = control(list, first, QStringLiteral("panel"))->height();
    EXPECT_GE(list->rowFor(second)->geometry().top(), before + panel);
    EXPECT_GE(list->rowFor(second)->geometry().top(), list->rowFor(first)->geometry().bottom());
}

TEST_F(ItemListViewTest, AThousandItemsMakeOnlyTheRowsInView) {
    writeScripts(1000);
    manager.loadStartupItems();
    ASSERT_EQ(manager.scriptItems().size(), 1000u);
    ItemListView* list = showList(600);
    EXPECT_LT(list->rowWidgetCount(), 30);
    EXPECT_GT(list->contentHeight(), 1000 * 40);

    const StartupItemPtr last = manager.scriptItems().back();
    list->scrollToItem(last);
    StartupItemView* row = list->rowFor(last);
    ASSERT_TRUE(row);
    EXPECT_TRUE(list->viewport()->rect().contains(row->geometry()));
    EXPECT_LT(list->rowWidgetCount(), 30);

    // Scrolling through the whole list reuses those rows.
    for (int value = list->verticalScrollBar()->maximum(); value >= 0; value -= 300)
        list->verticalScrollBar()->setValue(value);
    EXPECT_LT(list->rowWidgetCount(), 30);
    EXPECT_TRUE(list->rowFor(manager.scriptItems()[3]));
}

TEST_F(ItemListViewTest, OnlyRowsInViewOfAShownListWatchTheOutputOfTheirRuns) {
    writeScripts(60);
    manager.loadStartupItems();
    // Every one runs (a process of its own adopted) and writes to files of its own.
    for (const StartupItemPtr& item : manager.scriptItems()) {
        const QString out = testsupport::testRoot() + QStringLiteral("/out/") + item->name();
        testsupport::writeFile(out + QStringLiteral("/stdout"));
        testsupport::writeFile(out + QStringLiteral("/stderr"));
        testsupport::itemState(*item).setStdoutFilePath(forgekit::FilePath(out + QStringLiteral("/stdout")));
        testsupport::itemState(*item).setStderrFilePath(forgekit::FilePath(out + QStringLiteral("/stderr")));
        testsupport::itemState(*item).setPid(::getpid());
        testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    }
    ItemListView* list = showList(300);
    const auto followers = [&] {
        int inView = 0;
        for (const StartupItemPtr& item : manager.scriptItems()) {
            StartupItemView* row = list->rowFor(item);
            if (!row)
                continue;
            const bool seen = row->geometry().intersects(list->viewport()->rect());
            EXPECT_EQ(row->followsOutput(), seen) << item->name().toStdString();
            inView += seen ? 1 : 0;
        }
        return inView;
    };
    EXPECT_GT(followers(), 0);
    EXPECT_GT(list->rowWidgetCount(), followers()) << "rows made beyond the view";

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    EXPECT_GT(followers(), 0);
    list->scrollToItem(manager.scriptItems()[30]);
    StartupItemView* row = list->rowFor(manager.scriptItems()[30]);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->followsOutput());

    // A hidden list (its window closed or minimised) watches nothing.
    list->hide();
    EXPECT_FALSE(row->followsOutput());
    list->show();
    EXPECT_TRUE(row->followsOutput());

    // A run that ends is watched no more.
    testsupport::itemState(*manager.scriptItems()[30]).setStatus(ExecutionStatus::terminated);
    list->flush();
    EXPECT_FALSE(row->followsOutput());
}

TEST_F(ItemListViewTest, OddFileNamesShowOnOneLine) {
    write(QStringLiteral("plain.sh"), "#!/bin/sh\n", true);
    write(QStringLiteral("line\nbreak.sh"), "#!/bin/sh\n", true);
    write(QStringLiteral("tab\there.sh"), "#!/bin/sh\n", true);
    write(QStringLiteral("\u540d\u524d \u2713 \u00e9moji \U0001F600.sh"), "#!/bin/sh\n", true);
    write(QString(200, u'x') + QStringLiteral(".sh"), "#!/bin/sh\n", true);
    // A name that is no UTF-8 text.
    const QByteArray raw = QFile::encodeName(folder()) + "/bad-\xff\xfe.sh";
    FILE* file = std::fopen(raw.constData(), "w");
    ASSERT_TRUE(file);
    std::fputs("#!/bin/sh\n", file);
    std::fclose(file);
    ::chmod(raw.constData(), 0755);
    // The test folder's removal cannot name it: remove it here.
    const std::unique_ptr<const char, void (*)(const char*)> removal(
        raw.constData(), [](const char* path) { ::unlink(path); });
    manager.loadStartupItems();
    ASSERT_EQ(manager.scriptItems().size(), 6u);
    ItemListView* list = showList(900);
    const int plain = list->rowFor(find(QStringLiteral("plain.sh")))->height();
    for (const StartupItemPtr& item : manager.scriptItems()) {
        StartupItemView* row = list->rowFor(item);
        ASSERT_TRUE(row) << item->name().toStdString();
        EXPECT_EQ(row->height(), plain) << item->name().toStdString();
        EXPECT_LE(row->width(), list->viewport()->width());
        EXPECT_FALSE(control(list, item, QStringLiteral("name"))->accessibleName().isEmpty());
    }
}

// Every button of a row draws through an effect, so drawing the whole view on each scroll step would make
// scrolling a long list stutter: a step moves what is drawn and paints only the strip that came into view.
TEST_F(ItemListViewTest, ScrollingPaintsOnlyTheStripThatComesIntoView) {
    PaintRecorder recorder;
    writeScripts(200);
    manager.loadStartupItems();
    ItemListView* list = showList(600);
    testsupport::pumpFor(100);
    list->viewport()->installEventFilter(&recorder);
    list->verticalScrollBar()->setValue(120);
    testsupport::pumpFor(50);
    EXPECT_EQ(recorder.painted.boundingRect(), QRect(0, 480, list->viewport()->width(), 120));
}

TEST_F(ItemListViewTest, TheLabelStyleReachesRowsInViewAndRowsMadeLater) {
    writeScripts(100);
    manager.loadStartupItems();
    ItemListView* list = showList();
    list->setLabelStyle(LabelStyleSetting::iconOnly);
    list->flush();
    const StartupItemPtr first = manager.scriptItems().front();
    EXPECT_EQ(control<LabeledButton>(list, first, QStringLiteral("start"))->text(), QString());
    const StartupItemPtr last = manager.scriptItems().back();
    list->scrollToItem(last);
    auto* start = control<LabeledButton>(list, last, QStringLiteral("start"));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->labelStyle(), LabelStyleSetting::iconOnly);
    EXPECT_EQ(start->symbol(), QStringLiteral("play.circle"));
}

TEST_F(ItemListViewTest, TabMovesThroughTheRowsInTheirOrderAndScrolls) {
    writeScripts(40);
    manager.loadStartupItems();
    ItemListView* list = showList(300);
    QApplication::setActiveWindow(list);
    const auto& items = manager.scriptItems();
    // The last control of the first row, then Tab: the first control of the second row.
    control(list, items[0], QStringLiteral("delete"))->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control(list, items[0], QStringLiteral("delete"))->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(control(list, items[1], QStringLiteral("reveal"))->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(control(list, items[0], QStringLiteral("delete"))->hasFocus());

    // Tabbing on and on reaches rows that were out of view.
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(list->viewport()->isAncestorOf(focus));
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(list->viewport()->rect().contains(focus->mapTo(list->viewport(), focus->rect().center())));
}

} // namespace
