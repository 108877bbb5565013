// The sharing picker: its show-and-reset cycle with a fake picker, and the menu picker driven offscreen
// over fake sharing services.

#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/ui/SharingPicker.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "platform/fake/FakeSharingServices.h"

#include <QAction>
#include <QMenu>
#include <QTest>

using namespace forgekit;
using platform::SharingService;

namespace {

// Records where it was asked to show; the test ends it with a choice or a dismissal.
class FakePicker : public SharingServicePicker {
public:
    using SharingServicePicker::SharingServicePicker;

    // Drives the sharing picker two ways. SharingPickerTest installs a factory that builds
    // FakePicker objects, so the SharingsPicker anchor's show requests and its isShowingPicker
    // flag can be checked without a real menu. The last test clears that factory and drives
    // MenuSharingServicePicker's real menu over FakeSharingServices. FakePicker only records the
    // arguments of each show call, and end() reports a choice or a dismissal the way a user's pick
    // would. Recorder collects what a delegate receives, and SharedServices installs the fake
    // platform services for one test's scope.
    int shows = 0;
    QWidget* view = nullptr;
    QRect rect;
    Qt::Edge edge = Qt::TopEdge;

    // Counts every show and keeps only the latest arguments, so a test can check both that a
    // repeated request did not show again and where the picker was pinned.
    void show(QWidget* at, const QRect& r, Qt::Edge e) override {
        ++shows;
        view = at;
        rect = r;
        edge = e;
    }
    // Hands the choice, or std::nullopt for a dismissal, to the base class's reportChoice. The
    // tests then expect the delegate to be cleared and the flag to be reset on a later turn.
    void end(const std::optional<SharingService>& service) { reportChoice(service); }
};

class SharingPickerTest : public uitest::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Every picker built while the fixture lives comes from here. The raw pointer is stored
        // before ownership moves to the caller, so `made` reaches the picker the anchor owns and
        // counts how many were built.
        SharingServicePicker::setFactory([this](const QVariantList& items) {
            auto picker = std::make_unique<FakePicker>(items);
            made.push_back(picker.get());
            return picker;
        });
    }
    void TearDown() override {
        // An empty factory restores the default, so later tests, and the menu test below, get real
        // pickers.
        SharingServicePicker::setFactory({});
        KitTest::TearDown();
    }
    std::vector<FakePicker*> made;
};

// Remembers what the picker reported.
struct Recorder : SharingServicePickerDelegate {
    // One entry per report, in the order received; std::nullopt marks a dismissal.
    std::vector<std::optional<SharingService>> choices;
    void didChooseSharingService(SharingServicePicker&,
                                 const std::optional<SharingService>& service) override {
        choices.push_back(service);
    }
};

// Installs sharing services for one test.
struct SharedServices {
    std::shared_ptr<platform::FakeSharingServices> services =
        std::make_shared<platform::FakeSharingServices>();
    // The constructor sets the shared instance and the destructor clears it, so the fake services
    // last exactly as long as this object.
    SharedServices() { platform::SharingServices::setShared(services); }
    ~SharedServices() { platform::SharingServices::setShared(nullptr); }
};

const SharingService copyService{SharingService::Kind::copy, QStringLiteral("Copy")};

} // namespace

TEST_F(SharingPickerTest, AManagersFlagShowsThePickerOnceAndEveryEndResetsIt) {
    SharingManager manager;
    int announced = 0;
    const Subscription will =
        connectSignal(&manager, &SharingManager::objectWillChange, [&] { ++announced; });
    const QVariantList items{QUrl(QStringLiteral("https://example.org"))};
    // Building the anchor calls the factory once, passing these items to the picker.
    SharingsPicker anchor(manager, items);
    ASSERT_EQ(made.size(), 1u);
    FakePicker* picker = made.front();
    EXPECT_EQ(picker->items(), items);
    // The anchor takes no space of its own; it is only the point the picker is pinned to.
    EXPECT_EQ(anchor.sizeHint(), QSize(0, 0));

    manager.isShowingPicker = true;
    // Assigning the flag announces one change through objectWillChange before anything is shown.
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(anchor.coordinator().shown);
    EXPECT_EQ(picker->shows, 0); // shown on a later turn of the loop
    ASSERT_TRUE(testsupport::pumpUntil([&] { return picker->shows == 1; }));
    EXPECT_EQ(picker->view, &anchor);
    // The picker is pinned to a zero-size rectangle at the anchor's bottom-left corner and opens
    // downward. For an anchor h pixels high, the rect is (0, h, 0, 0).
    EXPECT_EQ(picker->rect, QRect(0, anchor.height(), 0, 0));
    EXPECT_EQ(picker->edge, Qt::BottomEdge);
    EXPECT_EQ(picker->delegate(), &anchor.coordinator());

    // A second true while the coordinator is already shown must not give a second show. Pumping
    // for 20 ms gives any stray deferred show a chance to happen first.
    manager.isShowingPicker = true; // already shown: not again
    testsupport::pumpFor(20);
    EXPECT_EQ(picker->shows, 1);

    // Dismissing resets like a choice: the delegate goes, the flag turns false a turn later.
    picker->end(std::nullopt);
    EXPECT_EQ(picker->delegate(), nullptr);
    EXPECT_TRUE(manager.isShowingPicker.get());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !manager.isShowingPicker.get(); }));
    EXPECT_FALSE(anchor.coordinator().shown);

    // The same picker comes back the next time.
    manager.isShowingPicker = true;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return picker->shows == 2; }));
    picker->end(copyService);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !manager.isShowingPicker.get(); }));
    // Two show cycles and still a single factory call: the anchor keeps and reuses its one picker.
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(SharingPickerTest, APlainBindingIsFollowedOnUpdateAndEmptyItemsStillShow) {
    auto presented = std::make_shared<bool>(false);
    // Both lambdas capture the same shared bool, so the test flips the value the binding reads,
    // and the anchor sees it only when updateView runs.
    SharingsPicker anchor(Binding<bool>([presented] { return *presented; },
                                        [presented](const bool& value) { *presented = value; }),
                          {});
    FakePicker* picker = made.front();
    *presented = true;
    anchor.updateView();
    // Two updates with the value true still produce one show, and the empty item list does not
    // stop the picker from showing.
    anchor.updateView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return picker->shows == 1; }));
    testsupport::pumpFor(20);
    EXPECT_EQ(picker->shows, 1);

    // Turned off from outside while open: only forgotten, the menu is not closed by the picker.
    *presented = false;
    anchor.updateView();
    // Only the coordinator's shown mark is cleared. The next true therefore counts as a fresh
    // request and shows a second time.
    EXPECT_FALSE(anchor.coordinator().shown);
    *presented = true;
    anchor.updateView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return picker->shows == 2; }));
}

TEST_F(SharingPickerTest, TheMenuReportsTheChoiceThenPerformsIt) {
    // With the factory cleared, MenuSharingServicePicker builds a real QMenu listing what
    // FakeSharingServices offers for the items.
    SharingServicePicker::setFactory({});
    SharedServices shared;
    const auto& services = shared.services;
    const QVariantList items{QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"))};

    QWidget window;
    window.resize(200, 100);
    window.show();
    MenuSharingServicePicker picker(items);
    Recorder recorder;
    picker.setDelegate(&recorder);

    // The menu opens at the global position of the rect's top-left corner, given in window
    // coordinates, here (10, 40).
    picker.show(&window, QRect(10, 40, 0, 0), Qt::BottomEdge);
    QMenu* menu = picker.menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->pos(), window.mapToGlobal(QPoint(10, 40)));
    // The action object names give the order offered for this one local file: copy, open, then
    // show in the file manager.
    QStringList names;
    for (QAction* action : menu->actions())
        names << action->objectName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("share.copy"), QStringLiteral("share.open"),
                                  QStringLiteral("share.showInFileManager")}));

    // Down makes the first entry, copy, active, and Return triggers it.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder.choices.size() == 1; }));
    EXPECT_EQ(recorder.choices.front(), copyService);
    // The fake services record one perform of the chosen service with the picker's own items.
    // After that, menu() returns null.
    ASSERT_EQ(services->performed().size(), 1u);
    EXPECT_EQ(services->performed().front().service, copyService);
    EXPECT_EQ(services->performed().front().items, items);
    EXPECT_EQ(picker.menu(), nullptr);

    // Dismissed: none, and nothing performed.
    picker.show(&window, QRect(10, 40, 0, 0), Qt::BottomEdge);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return picker.menu() && picker.menu()->isVisible(); }));
    // Escape dismisses the menu: the delegate gets std::nullopt and the performed count stays at
    // one.
    QTest::keyClick(picker.menu(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder.choices.size() == 2; }));
    EXPECT_EQ(recorder.choices.back(), std::nullopt);
    EXPECT_EQ(services->performed().size(), 1u);

    // A picker that goes while its menu is open reports nothing afterwards.
    auto doomed = std::make_unique<MenuSharingServicePicker>(items);
    doomed->setDelegate(&recorder);
    doomed->show(&window, QRect(), Qt::BottomEdge);
    QPointer<QMenu> open = doomed->menu();
    doomed.reset();
    if (open)
        open->hide();
    // Twenty milliseconds leave room for any queued report to arrive; a count that stays at two
    // shows that none did.
    testsupport::pumpFor(20);
    EXPECT_EQ(recorder.choices.size(), 2u);
}
