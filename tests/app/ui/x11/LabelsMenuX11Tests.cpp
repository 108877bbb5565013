// The "Labels" menu used with the mouse on an X server, where the open menu holds the pointer: the toolbar
// button learns of no leave, and must not keep its hover frame once the menu has closed elsewhere.

#include "../UiFixtures.h"

#include "app/engine/ShortcutsManager.h"
#include "app/ui/ContentView.h"

#include <QMenu>
#include <QStyleOptionToolButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace dawnbox;

namespace {

class LabelsMenuOnX11 : public uitests::ItemFolderTest {
protected:
    void SetUp() override {
        ItemFolderTest::SetUp();
        DAWNBOX_REQUIRE(testsupport::missingDisplay());
        m_display = XOpenDisplay(nullptr);
        ASSERT_TRUE(m_display);
    }
    void TearDown() override {
        if (m_display)
            XCloseDisplay(m_display);
        ItemFolderTest::TearDown();
    }

    /// Moves the X server's pointer to `at` (global coordinates), as the user's mouse does.
    void moveTo(QPoint at) {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XFlush(m_display);
    }
    void click() {
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

    Display* m_display = nullptr;
};

TEST_F(LabelsMenuOnX11, TheButtonShowsNoHoverOnceItsMenuClosesWithThePointerElsewhere) {
    ContentView view(manager, ShortcutsManager::shared());
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QToolButton* labels = view.labelsButton();
    moveTo(labels->mapToGlobal(labels->rect().center()));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return labels->underMouse(); }));

    // Once the menu is up: the pointer goes to its last entry ("Icon only"), which is clicked.
    QMenu* menu = labels->menu();
    int step = 0;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QAction* last = menu->actions().constLast();
        if (step == 0 && menu->isVisible()) {
            moveTo(menu->mapToGlobal(menu->actionGeometry(last).center()));
            step = 1;
        } else if (step == 1 && menu->activeAction() == last) {
            click();
            step = 2;
        }
    });
    driver.start();
    click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return step == 2 && !menu->isVisible(); }));
    driver.stop();
    testsupport::pumpFor(200);

    EXPECT_EQ(keys::labelStyle().read(), LabelStyleSetting::iconOnly);
    EXPECT_FALSE(labels->underMouse());
    QStyleOptionToolButton option;
    option.initFrom(labels);
    EXPECT_FALSE(option.state & QStyle::State_MouseOver);
}

} // namespace
