// Popovers: placement next to the anchor, closing by Escape and by a click elsewhere, releasing the content
// two seconds after hiding (on the fake clock), and the error card.

#include "Forgekit/Util/Previews.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Popover.h"
#include "Forgekit/ui/PopoverView.h"
#include "Forgekit/ui/StyledButton.h"
#include "Forgekit/ui/Theme.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace forgekit;

namespace {

class PopoverTest : public uitest::KitTest {};

template <class T>
struct BoundPopover {
    T value;
    Binding<T> binding() {
        return Binding<T>([this] { return value; }, [this](const T& v) { value = v; });
    }
};

// A fixed-size label that counts how often it is made.
QWidget* makeContent(int* made) {
    ++*made;
    auto* label = new QLabel(QStringLiteral("content"));
    label->setObjectName(QStringLiteral("content"));
    label->setFixedSize(120, 40);
    return label;
}

} // namespace

TEST(PopoverGeometry, SidesFlipsAndScreenEdges) {
    const QRect screen(0, 0, 1000, 800);
    const QSize size(200, 100);
    const struct {
        QRect anchor;
        PopoverEdge edge;
        QRect expected;
    } cases[] = {
        {{400, 100, 40, 20}, PopoverEdge::bottom, {320, 126, 200, 100}}, // centred below, 6 apart
        {{400, 300, 40, 20}, PopoverEdge::top, {320, 194, 200, 100}},
        {{400, 300, 40, 20}, PopoverEdge::right, {446, 260, 200, 100}},
        {{400, 300, 40, 20}, PopoverEdge::left, {194, 260, 200, 100}},
        {{400, 740, 40, 20}, PopoverEdge::bottom, {320, 634, 200, 100}}, // no room below: above
        {{400, 10, 40, 20}, PopoverEdge::top, {320, 36, 200, 100}},      // no room above: below
        {{5, 100, 20, 20}, PopoverEdge::bottom, {0, 126, 200, 100}},     // kept on the screen
        {{980, 100, 20, 20}, PopoverEdge::bottom, {800, 126, 200, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(popoverGeometry(c.anchor, size, c.edge, screen), c.expected)
            << c.anchor.x() << "," << c.anchor.y();
    // Room on neither side: the preferred side, moved up until it lies on the screen.
    EXPECT_EQ(popoverGeometry({400, 50, 40, 20}, QSize(200, 780), PopoverEdge::bottom, screen).top(), 20);
}

TEST_F(PopoverTest, ContentIsReleasedTwoSecondsAfterTheLastHide) {
    testsupport::FakeTime time;
    BoundPopover<bool> visible{true};
    int made = 0;
    QWidget host;
    EnvState env(false, true);
    EnvState::inject(&host, &env);
    auto* layout = new QVBoxLayout(&host);
    auto* view =
        new PopoverView(QStringLiteral("menu"), visible.binding(), [&] { return makeContent(&made); });
    layout->addWidget(view);
    host.show();
    ASSERT_NE(view->content(), nullptr);
    EXPECT_FALSE(env.closed.get());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->measuredSize() == QSizeF(120, 40); }));

    // Hidden, shown again within two seconds: the same content stays and no release comes.
    visible.value = false;
    view->refresh();
    time.advanceMs(1999);
    EXPECT_NE(view->content(), nullptr);
    visible.value = true;
    view->refresh();
    time.advanceMs(5000);
    EXPECT_NE(view->content(), nullptr);
    EXPECT_FALSE(env.closed.get());
    EXPECT_EQ(made, 1);

    // Two hides a second apart: released two seconds after the second, keeping the content's room.
    visible.value = false;
    view->refresh();
    time.advanceMs(1000);
    view->setVisibility(false);
    time.advanceMs(1999);
    EXPECT_NE(view->content(), nullptr);
    time.advanceMs(1);
    EXPECT_TRUE(env.closed.get());
    EXPECT_EQ(view->content(), nullptr);
    EXPECT_TRUE(view->placeholder()->isVisible());
    EXPECT_EQ(view->placeholder()->size(), QSize(120, 40));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !host.findChild<QLabel*>(QStringLiteral("content")); }));

    // Showing makes the content afresh; a view that appears hidden schedules its close at once.
    visible.value = true;
    view->refresh();
    EXPECT_NE(view->content(), nullptr);
    EXPECT_EQ(made, 2);
    BoundPopover<bool> hidden{false};
    auto* other =
        new PopoverView(QStringLiteral("other"), hidden.binding(), [&] { return makeContent(&made); });
    layout->addWidget(other);
    other->show();
    time.advanceMs(2000);
    EXPECT_TRUE(env.closed.get()); // one state: every popover view under it closes
    EXPECT_EQ(view->content(), nullptr);
}

TEST_F(PopoverTest, PreviewsAlwaysShowTheContent) {
    testsupport::FakeTime time;
    testsupport::EnvironmentOverride previews("XCODE_RUNNING_FOR_PREVIEWS", QByteArray("1"));
    BoundPopover<bool> visible{false};
    int made = 0;
    QWidget host;
    EnvState env(false, true);
    EnvState::inject(&host, &env);
    auto* view = new PopoverView(
        QStringLiteral("menu"), visible.binding(), [&] { return makeContent(&made); }, &host);
    host.show();
    time.advanceMs(2000);
    EXPECT_TRUE(env.closed.get());
    EXPECT_NE(view->content(), nullptr);
}

TEST_F(PopoverTest, PopoverOpensAtItsAnchorAndClosesByEscapeOrAClickElsewhere) {
    testsupport::FakeTime time;
    QWidget window;
    EnvState env(false, true);
    EnvState::inject(&window, &env);
    auto* layout = new QVBoxLayout(&window);
    auto* anchor = new QPushButton(QStringLiteral("Open"));
    layout->addWidget(anchor);
    layout->addStretch();
    window.resize(300, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    int made = 0;
    auto* popover = new Popover(&window);
    popover->setContentWidget(
        new PopoverView(QStringLiteral("menu"), popover->shownBinding(), [&] { return makeContent(&made); }));
    auto* view = popover->findChild<PopoverView*>();

    for (const bool byEscape : {true, false}) {
        popover->showRelativeTo(anchor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        EXPECT_TRUE(popover->isShown());
        EXPECT_TRUE(popover->isWindow());
        EXPECT_TRUE(popover->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(popover->screen(), anchor->screen());
        const QRect card = popover->frame()->cardRect().translated(popover->geometry().topLeft());
        const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        EXPECT_EQ(card.top(), anchorRect.bottom() + 1 + 6);
        EXPECT_NEAR(card.center().x(), anchorRect.center().x(), 1);
        ASSERT_NE(view->content(), nullptr);

        if (byEscape) {
            QTest::keyClick(popover, Qt::Key_Escape);
        } else {
            // Qt hands a press outside an open popover to the popover, which closes.
            QTest::mouseClick(popover, Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
        }
        EXPECT_TRUE(testsupport::pumpUntil([&] { return !popover->isVisible(); }));
        EXPECT_FALSE(popover->isShown());
        EXPECT_NE(view->content(), nullptr);
        time.advanceMs(2000);
        EXPECT_EQ(view->content(), nullptr);
    }
    EXPECT_EQ(made, 2);
    // The binding opens it again at the same anchor.
    popover->shownBinding().set(true);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_NE(view->content(), nullptr);
    popover->shownBinding().set(false);
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(PopoverTest, ErrorCardClearsItsErrorWhenClosedAndWrapsItsText) {
    BoundPopover<QString> error{QStringLiteral("The folder could not be read")};
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* card = new ErrorPopoverView(error.binding());
    layout->addWidget(card);
    host.show();
    EXPECT_EQ(card->textView()->text(), error.value);
    EXPECT_EQ(appearanceOf(card), AppearanceName::aqua);
    setDark(true);
    EXPECT_EQ(appearanceOf(card), AppearanceName::aqua); // always light
    QTest::mouseClick(card->closeButton(), Qt::LeftButton);
    EXPECT_EQ(error.value, QString());

    error.value = QStringLiteral("again");
    card->refresh();
    EXPECT_EQ(card->textView()->text(), QStringLiteral("again"));
    card->hide(); // leaving the screen clears it too
    EXPECT_EQ(error.value, QString());

    ErrorTextView text(QString(400, QLatin1Char('w')).replace(50, 1, QLatin1Char(' ')) +
                       QStringLiteral(" <b>x</b>"));
    text.show();
    EXPECT_EQ(text.width(), ErrorTextView::textWidth);
    EXPECT_GT(text.heightForWidth(ErrorTextView::textWidth), QFontMetrics(text.font()).height());
    EXPECT_EQ(text.textFormat(), Qt::PlainText);
}
