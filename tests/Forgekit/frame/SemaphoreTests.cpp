// The window-control row: its colours, the "xmark" fading in and out on the fake clock, the close circle
// hiding the status panel of the running delegate, and the row reaching into its layout's padding.

#include "FrameTestDoubles.h"
#include "TestSupport.h"
#include "WidgetEvents.h"

#include "Forgekit/frame/Semaphore.h"
#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/StyledButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace frametest;

namespace {

// Sends an enter event at the middle of the widget, as if the pointer had moved onto it.
void enter(QWidget* widget) {
    testsupport::sendEnter(widget, testsupport::middleOf(widget));
}

void leave(QWidget* widget) {
    testsupport::sendLeave(widget);
}

/// The colour in the middle of the close circle, as the row draws it over white.
QColor closeCentre(Semaphore& row) {
    // Renders the row and its children over white and samples the close button's centre. The
    // button's geometry is in the row's coordinates, which match the image's coordinates.
    QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(row.closeButton()->geometry().center());
}

} // namespace

TEST(SemaphoreLook, RedCloseGreyIdleAndAnXmarkOfBlackAtEightyPercent) {
    const QColor grey = QColor::fromRgbF(0x8E / 255.f, 0x8E / 255.f, 0x93 / 255.f, 0.3f);
    // The xmark's expected alpha is 0.8 times the opacity clamped to 0...1: 0.5 gives 0.4, 1.2
    // clamps to 1 and gives 0.8, and -0.1 clamps to 0 and gives 0.
    const struct {
        AppearanceName appearance;
        double opacity;
        float xmarkAlpha;
    } cases[] = {
        {AppearanceName::aqua, 0, 0},         {AppearanceName::aqua, 0.5, 0.4},
        {AppearanceName::aqua, 1, 0.8},       {AppearanceName::darkAqua, 1, 0.8},
        {AppearanceName::darkAqua, 1.2, 0.8}, // a spring's overshoot is kept within 0...1
        {AppearanceName::darkAqua, -0.1, 0},
    };
    for (const auto& c : cases) {
        const SemaphoreLook look = semaphoreLook(c.appearance, c.opacity);
        // The close colour depends only on the appearance, and the idle colour and the xmark's RGB
        // are expected to be the same in every case.
        EXPECT_EQ(look.close, paletteRed().resolve(c.appearance));
        EXPECT_EQ(look.xmark.rgb(), QColor(Qt::black).rgb());
        EXPECT_NEAR(look.xmark.alphaF(), c.xmarkAlpha, 0.01) << c.opacity;
        EXPECT_EQ(look.idle.rgb(), grey.rgb());
        EXPECT_NEAR(look.idle.alphaF(), 0.3, 0.01);
    }
}

TEST(Semaphore, XmarkFadesInAndOutWithThePointerOverTheRedCircleOnly) {
    testsupport::FakeTime time;
    Semaphore row;
    row.show();
    QWidget* close = row.closeButton();
    QWidget* grey = row.findChild<QWidget*>(QStringLiteral("semaphore.second"));
    ASSERT_NE(grey, nullptr);
    EXPECT_FALSE(row.xVisible());
    EXPECT_EQ(row.xmarkOpacity(), 0);

    // Entering a grey circle leaves the xmark hidden.
    enter(grey);
    EXPECT_FALSE(row.xVisible()) << "the grey circles never react";

    enter(close);
    EXPECT_TRUE(row.xVisible());
    // 75 ms is half of the 0.15 s fade, so opacity is between 0 and 1; another 75 ms brings it to
    // 1, and after leaving, 150 ms brings it back to 0.
    time.advanceMs(75);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return row.xmarkOpacity() > 0; }));
    EXPECT_LT(row.xmarkOpacity(), 1) << "half-way through 0.15 s";
    time.advanceMs(75);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return row.xmarkOpacity() == 1; }));

    leave(close);
    EXPECT_FALSE(row.xVisible());
    time.advanceMs(150);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return row.xmarkOpacity() == 0; }));
}

TEST(Semaphore, TheXmarkIsDrawnOnlyWhileShown) {
    // Instant animations let the mark appear in full on entry with no clock. The setting is
    // global, so it is turned off again at the end of the test.
    Animations::setInstant(true);
    Semaphore row;
    row.show();
    StyledButton* close = row.closeButton();
    const QColor red = paletteRed().resolve(AppearanceName::aqua);
    const QColor plain = closeCentre(row);
    // The centre sampled over white matches the palette's red within 2 per channel while no mark
    // is drawn.
    EXPECT_NEAR(plain.red(), red.red(), 2);
    EXPECT_NEAR(plain.green(), red.green(), 2);
    enter(close);
    const QColor marked = closeCentre(row);
    // While the pointer is over the circle, the black mark lowers the centre's red channel by more
    // than 60.
    EXPECT_LT(marked.red(), red.red() - 60) << "the black mark crosses the middle of the circle";
    leave(close);
    EXPECT_NEAR(closeCentre(row).red(), red.red(), 2);
    Animations::setInstant(false);
}

TEST(Semaphore, ClickHidesTheRunningDelegatesStatusPanelWhenThereIsOne) {
    testsupport::FakeTime time;
    Semaphore row;
    row.show();

    // No delegate, then a delegate without a status bar: nothing happens.
    QTest::mouseClick(row.closeButton(), Qt::LeftButton);
    DelegateRig plainRig;
    auto plain = std::make_unique<ForgekitAppDelegate>(plainRig.services());
    plain->applicationDidFinishLaunching();
    ASSERT_EQ(plain->statusBar(), nullptr);
    QTest::mouseClick(row.closeButton(), Qt::LeftButton);

    DelegateRig rig;
    auto delegate = std::make_unique<ForgekitAppDelegate>(rig.services());
    // Giving the delegate a content view is what makes launching produce the rig's status bar,
    // which the next assertion requires.
    delegate->contentView = [] {
        return new QWidget;
    };
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(rig.statusBar, nullptr);
    rig.statusBar->visible = true;
    // With the panel visible, one click must call hide once and leave the panel hidden.
    QTest::mouseClick(row.closeButton(), Qt::LeftButton);
    EXPECT_EQ(rig.statusBar->hides, 1);
    EXPECT_FALSE(rig.statusBar->isPanelVisible());
}

TEST(Semaphore, ReachesEightPointsIntoItsLayoutsPaddingAndTakesNoFocus) {
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* row = new Semaphore;
    auto* below = new QLabel(QStringLiteral("below"));
    column->addWidget(row);
    column->addWidget(below);
    panel.resize(300, 200);
    panel.show();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return row->isVisible(); }));

    // With margins of 16, the row sits at (8, 8), 8 points into the padding. Its third 14-wide
    // circle at x 44 ends at 58, which is the row's width.
    const QRect expected(QPoint(8, 8), Semaphore::rowSize());
    EXPECT_EQ(Semaphore::rowSize(), QSize(58, 14));
    EXPECT_EQ(row->geometry(), expected);
    // The 14-high row starts at y 8 and ends at 22, which is 6 below the margin at 16; the label
    // therefore starts at 16 + 6 + the spacing of 10 = 32.
    EXPECT_EQ(below->y(), 16 + 6 + 10) << "the row takes 6 points of the column";
    EXPECT_EQ(row->closeButton()->geometry(), QRect(0, 0, 14, 14));
    EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("semaphore.third"))->geometry(), QRect(44, 0, 14, 14));

    // Laid out again, it stays put.
    panel.resize(400, 260);
    QApplication::processEvents();
    EXPECT_EQ(row->geometry(), expected);

    EXPECT_EQ(row->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(row->closeButton()->focusPolicy(), Qt::NoFocus);

    // A row on its own takes its whole size.
    Semaphore alone;
    // Outside a layout, the row's size is exactly rowSize(), 58 × 14.
    alone.show();
    EXPECT_EQ(alone.size(), Semaphore::rowSize());
}
