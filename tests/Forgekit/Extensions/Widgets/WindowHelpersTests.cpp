/*
 * Tests showing storyboard scenes as windows and the presentation helpers for transitions, shadows
 * and sheets. A fixture registers two scenes, one making a 200 by 100 widget and one making a
 * plain object, and counts how often either factory runs; the window shown is kept in a QPointer
 * slot that later calls reuse. Sheet placement is checked both as a pure position calculation and
 * on a real dialog.
 */
#include "Forgekit/Extensions/Widgets/WindowHelpers.h"

#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <future>
#include <gtest/gtest.h>

using namespace forgekit;

namespace {
class WindowHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh storyboard, set as the main one that showStoryboardWindow reads.
        auto storyboard = std::make_shared<Storyboard>();
        storyboard->registerScene(QStringLiteral("Overlay"), [this] {
            ++m_made;
            auto window = std::make_unique<QWidget>();
            window->resize(200, 100);
            // The factory hands back a QObject; being a widget is what makes the scene usable as a
            // window.
            return std::unique_ptr<QObject>(std::move(window));
        });
        storyboard->registerScene(QStringLiteral("NotAWindow"), [this] {
            ++m_made;
            // A scene that makes no widget, for checking that nothing is shown.
            return std::make_unique<QObject>();
        });
        Storyboard::setMain(storyboard);
    }
    void TearDown() override {
        // The QPointer is null if the window was already deleted, and deleting null does nothing.
        delete m_slot.data();
        Storyboard::setMain(nullptr);
    }

    QPointer<QWidget> m_slot;
    int m_made = 0;
};
} // namespace

TEST_F(WindowHelpers, MakesTheWindowOnceAndReusesTheSlot) {
    showStoryboardWindow(QStringLiteral("Overlay"), m_slot);
    ASSERT_NE(m_slot, nullptr);
    QWidget* first = m_slot;
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // By default the window is not kept on top and has a translucent background.
    EXPECT_TRUE(first->testAttribute(Qt::WA_TranslucentBackground));

    showStoryboardWindow(QStringLiteral("Overlay"), m_slot, nullptr, true, QColor(10, 20, 30, 128),
                         WindowLevel::floating);
    // The same widget is reused, so the factory ran only once.
    EXPECT_EQ(m_slot, first);
    EXPECT_EQ(m_made, 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The given colour lands in the window's palette.
    EXPECT_EQ(first->palette().color(QPalette::Window), QColor(10, 20, 30, 128));
}

TEST_F(WindowHelpers, NothingWithoutAWindowControllerOrStoryboard) {
    showStoryboardWindow(QStringLiteral("NotAWindow"), m_slot);
    // The factory ran, but its object is not a widget, so the slot stays empty.
    EXPECT_EQ(m_slot, nullptr);
    showStoryboardWindow(QStringLiteral("Unknown"), m_slot);
    EXPECT_EQ(m_slot, nullptr);
    Storyboard::setMain(nullptr);
    showStoryboardWindow(QStringLiteral("Overlay"), m_slot);
    EXPECT_EQ(m_slot, nullptr);
    // Only the NotAWindow factory ran; the unknown scene and the call without a storyboard made
    // nothing.
    EXPECT_EQ(m_made, 1);
}

TEST_F(WindowHelpers, PlacesOverlaysOnTheScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    showStoryboardWindow(QStringLiteral("Overlay"), m_slot, screen, false, Qt::transparent,
                         WindowLevel::floating, true, true);
    ASSERT_NE(m_slot, nullptr);
    // With the last two options set, the window is placed and flagged but not shown.
    EXPECT_FALSE(m_slot->isVisible());
    EXPECT_EQ(m_slot->geometry(), screen->geometry());
    const Qt::WindowFlags flags = m_slot->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // Transparent to input, never focused and a tool window, so it can lie over other windows
    // without taking clicks or focus.
    EXPECT_TRUE(flags.testFlag(Qt::Tool));

    // Without filling, the window moves to the screen's corner and keeps its size; without a screen it
    // stays where it is.
    m_slot->setGeometry(300, 300, 120, 80);
    showStoryboardWindow(QStringLiteral("Overlay"), m_slot, screen, false);
    EXPECT_EQ(m_slot->geometry(), QRect(screen->geometry().topLeft(), QSize(120, 80)));
    m_slot->setGeometry(300, 300, 120, 80);
    showStoryboardWindow(QStringLiteral("Overlay"), m_slot, nullptr, false);
    EXPECT_EQ(m_slot->geometry(), QRect(300, 300, 120, 80));
}

TEST_F(WindowHelpers, CallsFromOtherThreadsRunOnTheMainThread) {
    auto done =
        std::async(std::launch::async, [this] { showStoryboardWindow(QStringLiteral("Overlay"), m_slot); });
    // The worker's call finishes only after the main thread has done the work, so the future is
    // polled with a zero wait while the main loop is pumped.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_NE(m_slot, nullptr);
    EXPECT_EQ(m_slot->thread(), QCoreApplication::instance()->thread());
    EXPECT_TRUE(m_slot->isVisible());
}

TEST(WindowPresentation, TransitionsAndTheClearShadow) {
    const auto transition = makeTransition(TransitionType::push, TransitionSubtype::fromTop,
                                           QEasingCurve(QEasingCurve::InOutQuad), 0.35, 0.25f, 1.0f);
    // 0.35 seconds becomes 350 milliseconds.
    EXPECT_EQ(transition->duration(), 350);
    EXPECT_EQ(transition->type(), TransitionType::push);
    EXPECT_EQ(transition->subtype(), TransitionSubtype::fromTop);
    EXPECT_FLOAT_EQ(transition->startValue().toFloat(), 0.25f);
    EXPECT_FLOAT_EQ(transition->endValue().toFloat(), 1.0f);
    EXPECT_EQ(transition->easingCurve().type(), QEasingCurve::InOutQuad);
    // Compares pointers: each call makes a new animation.
    EXPECT_NE(makeTransition(TransitionType::fade, TransitionSubtype::fromLeft, {}, 1, 0, 1), transition);

    const Shadow& shadow = clearShadow();
    // clearShadow returns one shared object, fully transparent, with no offset or blur.
    EXPECT_EQ(&shadow, &clearShadow());
    EXPECT_EQ(shadow.color.alpha(), 0);
    EXPECT_EQ(shadow.offset, QPointF(0, 0));
    EXPECT_EQ(shadow.blurRadius, 0);
}

TEST(WindowPresentation, ASheetComesAtTheTopOfItsWindowAcrossItsMiddle) {
    struct Case {
        const char* name;
        QRect window;
        QSize size;
        QRect screen;
        QPoint expected;
    };
    const QRect screen(0, 0, 1280, 1024);
    const Case cases[] = {
        {"inside the window", QRect(200, 100, 800, 750), QSize(400, 120), screen, QPoint(400, 100)},
        {"wider than the window", QRect(200, 100, 300, 200), QSize(600, 300), screen, QPoint(50, 100)},
        {"kept on the screen's left", QRect(-100, 50, 300, 400), QSize(400, 100), screen, QPoint(0, 50)},
        {"kept on the screen's right", QRect(1100, 50, 300, 400), QSize(400, 100), screen, QPoint(880, 50)},
        {"kept above the screen's bottom", QRect(100, 980, 400, 400), QSize(200, 100), screen,
         QPoint(200, 924)},
        {"no screen known", QRect(-100, -50, 300, 400), QSize(400, 100), QRect(), QPoint(-150, -50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // x is the window's centre less half the sheet's width and y the window's top, then kept
        // on the screen: 200 + 400 − 200 = 400; on the right 1100 + 150 − 200 = 1050 is pulled
        // back to 1280 − 400 = 880; at the bottom 980 becomes 1024 − 100 = 924. An empty screen
        // rectangle sets no limits.
        EXPECT_EQ(sheetPosition(c.window, c.size, c.screen), c.expected);
    }

    // A dialog shown over a window comes there; one without a parent is left alone.
    QWidget window;
    window.setGeometry(100, 80, 800, 600);
    window.show();
    auto* dialog = new QWidget(&window, Qt::Dialog);
    dialog->resize(300, 100);
    // Its content is made first, as a sheet's is.
    new QWidget(dialog);
    presentAsSheet(dialog);
    // Presenting twice does not stack: the dialog ends with two direct children, one of them the
    // content made beforehand.
    presentAsSheet(dialog);
    dialog->show();
    const QRect frame = dialog->frameGeometry();
    EXPECT_EQ(frame.top(), 80);
    // The frame's centre, 100 + 800 / 2 = 500, is the window's, and its top is the window's top.
    EXPECT_EQ(frame.left() + frame.width() / 2, 500);
    EXPECT_EQ(dialog->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
    QWidget alone(nullptr, Qt::Dialog);
    alone.move(10, 20);
    presentAsSheet(&alone);
    alone.show();
    EXPECT_EQ(alone.pos(), QPoint(10, 20));
}
