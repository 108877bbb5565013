/*
 * Tests the event monitors. The shared EventMonitorHub takes events from an EventSource and hands
 * them to GlobalEventMonitor and LocalEventMonitor objects by their masks. The fixture installs a
 * FakeEventSource: send() pushes one event through the hub, and listeningMask() shows which event
 * types the hub currently asks the source for. It also installs an activity probe that reads the
 * fixture's active flag. Global monitors get source events while the application is inactive, and
 * local ones see this application's Qt window events and may change or swallow them. Because the
 * hub is shared, each test must restore it in TearDown.
 */
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/EventMonitor.h"
#include "Forgekit/Util/EventSource.h"
#include "Forgekit/Util/X11EventSource.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QWindow>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace forgekit;
using testsupport::logSink;
using testsupport::pumpUntil;

namespace {

// Builds a minimal event; every field other than the type and the flags keeps its default.
InputEvent flagsEvent(ModifierFlags flags) {
    InputEvent event;
    event.type = EventType::flagsChanged;
    event.modifierFlags = flags;
    return event;
}

InputEvent keyDownEvent(std::uint16_t keyCode) {
    InputEvent event;
    event.type = EventType::keyDown;
    event.keyCode = keyCode;
    return event;
}

// A window that records the key presses that reach it.
class RecordingWindow : public QWindow {
public:
    std::vector<int> keys;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return QWindow::event(event);
    }
};

// sendEvent delivers synchronously, so monitors and the window have seen the event when this
// returns. The last two arguments become the event's native scan code and native virtual key.
void sendKey(QWindow& window, QEvent::Type type, int key, quint32 scanCode = 0, quint32 keysym = 0) {
    QKeyEvent event(type, key, Qt::NoModifier, scanCode, keysym, 0);
    QCoreApplication::sendEvent(&window, &event);
}

// Every test runs the shared hub over a fake source and decides whether the application is active.
class EventMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The source is installed before the probe, and TearDown undoes the two in the opposite
        // order.
        hub().setSource(source);
        hub().setApplicationActiveProbe([this] { return active; });
    }
    void TearDown() override {
        // Let removals handed to the main loop run before the next test.
        testsupport::pumpFor(20);
        hub().setApplicationActiveProbe(nullptr);
        hub().setSource(std::make_shared<NullEventSource>(QStringLiteral("tests are over")));
    }
    static EventMonitorHub& hub() { return EventMonitorHub::shared(); }

    // A new fake source for each test, so listening masks never carry over.
    std::shared_ptr<FakeEventSource> source = std::make_shared<FakeEventSource>();
    bool active = false;
};

} // namespace

TEST(InputEvent, ModifierKeysByKeysymAndTheirFlags) {
    // Left and right keys of a pair map to different flags, while Alt_L and Meta_L share one
    // value, as do Alt_R and ISO_Level3_Shift.
    const struct {
        std::uint32_t keysym;
        ModifierFlags flags;
    } cases[] = {
        {XK_Shift_L, 0x20002},   {XK_Shift_R, 0x20004},
        {XK_Control_L, 0x40001}, {XK_Control_R, 0x42000},
        {XK_Alt_L, 0x80020},     {XK_Meta_L, 0x80020},
        {XK_Alt_R, 0x80040},     {XK_ISO_Level3_Shift, 0x80040},
        {XK_Super_L, 0x100008},  {XK_Super_R, 0x100010},
        {XK_Caps_Lock, 0x10000},
    };
    for (const auto& c : cases) {
        const auto key = modifierKeyForKeysym(c.keysym);
        ASSERT_TRUE(key) << std::hex << c.keysym;
        EXPECT_EQ(modifierFlags(*key), c.flags) << std::hex << c.keysym;
    }
    // Keys that are not modifiers yield no modifier key.
    EXPECT_FALSE(modifierKeyForKeysym(XK_a));
    EXPECT_FALSE(modifierKeyForKeysym(XK_Return));
    EXPECT_EQ(EventMask::flagsChanged, 0x1000u);
}

TEST_F(EventMonitorTest, NothingIsDeliveredBeforeStartOrAfterStop) {
    int calls = 0;
    GlobalEventMonitor monitor(EventMask::flagsChanged, [&](const InputEvent&) { ++calls; });
    // Sent before start, this event must not count; calls is checked as 1 after the one event that
    // follows start.
    source->send(flagsEvent(ModifierFlag::shift));
    // Stopping a monitor that was never started does nothing and leaves the source unasked.
    monitor.stop();
    EXPECT_FALSE(monitor.monitor());
    EXPECT_EQ(source->listeningMask(), 0u);

    monitor.start();
    ASSERT_TRUE(monitor.monitor());
    const auto first = *monitor.monitor();
    EXPECT_EQ(source->listeningMask(), EventMask::flagsChanged);
    source->send(flagsEvent(ModifierFlag::shift));
    EXPECT_EQ(calls, 1);

    monitor.stop();
    // A second stop does nothing more.
    monitor.stop();
    EXPECT_FALSE(monitor.monitor());
    // An explicit stop uninstalls the token at once; a dropped monitor instead waits for the main
    // loop, as a later test shows.
    EXPECT_FALSE(hub().isInstalled(first));
    EXPECT_EQ(source->listeningMask(), 0u);
    source->send(flagsEvent(ModifierFlag::shift));
    EXPECT_EQ(calls, 1);

    // Started again: a new monitor with a new token.
    monitor.start();
    ASSERT_TRUE(monitor.monitor());
    EXPECT_NE(monitor.monitor()->id, first.id);
    source->send(flagsEvent(0));
    EXPECT_EQ(calls, 2);

    // Starting a running monitor replaces its monitor instead of leaving a second one installed.
    const auto second = *monitor.monitor();
    // Restarting uninstalls the old token, and the new one still delivers, one call per event.
    monitor.start();
    EXPECT_FALSE(hub().isInstalled(second));
    source->send(flagsEvent(0));
    EXPECT_EQ(calls, 3);
    monitor.stop();
}

TEST_F(EventMonitorTest, IndividualKeysAreListenedToOnlyWhileSomeoneNeedsThem) {
    constexpr EventTypeMask keys = EventMask::keyDown | EventMask::keyUp;
    std::vector<InputEvent> flags;
    GlobalEventMonitor modifiers(EventMask::flagsChanged,
                                 [&](const InputEvent& event) { flags.push_back(event); });
    modifiers.start();
    EXPECT_EQ(source->listeningMask(), EventMask::flagsChanged);

    {
        // Each Subscription keeps the key need alive. The extra key types stay requested while any
        // one of them is held.
        const Subscription first = hub().requireIndividualKeys();
        Subscription second = hub().requireIndividualKeys();
        EXPECT_EQ(source->listeningMask(), EventMask::flagsChanged | keys);
        // The keys serve the modifier tracking: a monitor that did not ask for them gets none.
        source->send(keyDownEvent(38));
        source->send(flagsEvent(ModifierFlag::shift | ModifierFlag::rightShift));
        ASSERT_EQ(flags.size(), 1u);
        second.cancel();
        EXPECT_EQ(source->listeningMask(), EventMask::flagsChanged | keys);
    }
    // Leaving the scope ends the last subscription and drops the key types again.
    EXPECT_EQ(source->listeningMask(), EventMask::flagsChanged);

    // Without anything that tracks modifiers, the need alone selects nothing.
    modifiers.stop();
    const Subscription alone = hub().requireIndividualKeys();
    EXPECT_EQ(source->listeningMask(), 0u);
    GlobalEventMonitor keyMonitor(EventMask::keyDown, [](const InputEvent&) {});
    keyMonitor.start();
    // The key monitor asks for keyDown alone. The standing subscription adds keyUp only while a
    // flags monitor tracks modifiers.
    EXPECT_EQ(source->listeningMask(), EventMask::keyDown);
    keyMonitor.stop();
}

TEST_F(EventMonitorTest, EachMonitorGetsTheTypesOfItsMask) {
    std::vector<InputEvent> flags;
    std::vector<InputEvent> keys;
    GlobalEventMonitor flagsMonitor(EventMask::flagsChanged,
                                    [&](const InputEvent& e) { flags.push_back(e); });
    GlobalEventMonitor keysMonitor(EventMask::keyDown | EventMask::keyUp,
                                   [&](const InputEvent& e) { keys.push_back(e); });
    flagsMonitor.start();
    keysMonitor.start();
    EXPECT_EQ(source->listeningMask(), EventMask::flagsChanged | EventMask::keyDown | EventMask::keyUp);

    source->send(flagsEvent(0x20004));
    source->send(keyDownEvent(38));
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].modifierFlags, 0x20004u);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].keyCode, 38);

    keysMonitor.stop();
    // Stopping one monitor removes only the types that no other running monitor needs.
    EXPECT_EQ(source->listeningMask(), EventMask::flagsChanged);
    flagsMonitor.stop();
}

TEST_F(EventMonitorTest, GlobalMonitorsWhileInactiveLocalOnesWhileActive) {
    std::vector<std::string> seen;
    GlobalEventMonitor globalFlags(EventMask::flagsChanged,
                                   [&](const InputEvent&) { seen.push_back("global flags"); });
    GlobalEventMonitor globalKeys(EventMask::keyDown,
                                  [&](const InputEvent&) { seen.push_back("global key"); });
    LocalEventMonitor localFlags(EventMask::flagsChanged, [&](const InputEvent& e) {
        seen.push_back("local flags");
        return std::optional<InputEvent>(e);
    });
    LocalEventMonitor localKeys(EventMask::keyDown, [&](const InputEvent& e) {
        seen.push_back("local key");
        return std::optional<InputEvent>(e);
    });
    for (auto* monitor : {&globalFlags, &globalKeys})
        monitor->start();
    for (auto* monitor : {&localFlags, &localKeys})
        monitor->start();
    // Key events of this application come from Qt, so the source is not asked for them on behalf of local
    // monitors.
    EXPECT_EQ(source->listeningMask(), EventMask::flagsChanged | EventMask::keyDown);

    source->send(flagsEvent(ModifierFlag::command));
    source->send(keyDownEvent(38));
    // While inactive, only global monitors receive source events.
    EXPECT_EQ(seen, (std::vector<std::string>{"global flags", "global key"}));

    seen.clear();
    active = true;
    source->send(flagsEvent(0));
    source->send(keyDownEvent(38));
    // While active, source modifier events go to local monitors. Source key events reach neither
    // kind, because a local monitor's keys come from Qt.
    EXPECT_EQ(seen, std::vector<std::string>{"local flags"});

    for (auto* monitor : {&globalFlags, &globalKeys})
        monitor->stop();
    for (auto* monitor : {&localFlags, &localKeys})
        monitor->stop();
}

TEST_F(EventMonitorTest, LocalMonitorsSeeWindowEventsAndMaySwallowThem) {
    RecordingWindow window;
    std::vector<InputEvent> seenBySecond;
    bool swallow = true;
    // Returning nullopt swallows the event. Otherwise a changed copy goes on to the next monitor.
    LocalEventMonitor first(EventMask::keyDown, [&](const InputEvent& event) -> std::optional<InputEvent> {
        if (swallow)
            return std::nullopt;
        InputEvent changed = event;
        changed.keyCode = 99;
        return changed;
    });
    LocalEventMonitor second(EventMask::keyDown, [&](const InputEvent& event) {
        seenBySecond.push_back(event);
        return std::optional<InputEvent>(event);
    });
    first.start();
    second.start();

    // A swallowed event stops the chain: neither the second monitor nor the window gets it.
    sendKey(window, QEvent::KeyPress, Qt::Key_A, 38);
    EXPECT_TRUE(window.keys.empty());
    EXPECT_TRUE(seenBySecond.empty());

    swallow = false;
    sendKey(window, QEvent::KeyPress, Qt::Key_A, 38);
    EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_A});
    ASSERT_EQ(seenBySecond.size(), 1u);
    EXPECT_EQ(seenBySecond[0].type, EventType::keyDown);
    // The second monitor sees the first monitor's change. The window still receives its Qt event
    // with key A unchanged.
    EXPECT_EQ(seenBySecond[0].keyCode, 99);

    // Key releases are not in the mask and pass untouched.
    sendKey(window, QEvent::KeyRelease, Qt::Key_A, 38);
    EXPECT_EQ(seenBySecond.size(), 1u);

    first.stop();
    second.stop();
    // Without local monitors nothing is filtered any more.
    swallow = true;
    // Sent with swallow set to true, this key still arrives, which proves the filter is gone.
    sendKey(window, QEvent::KeyPress, Qt::Key_B, 56);
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_A, Qt::Key_B}));
}

TEST_F(EventMonitorTest, LocalMouseEventsCarryTheirButtonAndScreenPosition) {
    RecordingWindow window;
    std::vector<InputEvent> seen;
    LocalEventMonitor monitor(EventMask::rightMouseDown | EventMask::leftMouseDragged,
                              [&](const InputEvent& e) {
                                  seen.push_back(e);
                                  return std::optional<InputEvent>(e);
                              });
    monitor.start();
    // The second point is the screen position, which becomes the event's location. The first point
    // is the window-local position.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 2), QPointF(101, 202), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent drag(QEvent::MouseMove, QPointF(3, 4), QPointF(103, 204), Qt::NoButton, Qt::LeftButton,
                     Qt::ShiftModifier);
    QCoreApplication::sendEvent(&window, &drag);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, EventType::rightMouseDown);
    // The right button is reported as button number 1.
    EXPECT_EQ(seen[0].buttonNumber, 1);
    EXPECT_EQ(seen[0].location, QPointF(101, 202));
    EXPECT_EQ(seen[1].type, EventType::leftMouseDragged);
    // A move with the left button held becomes leftMouseDragged, and Qt's Shift modifier becomes
    // ModifierFlag::shift.
    EXPECT_EQ(seen[1].modifierFlags, ModifierFlag::shift);
    monitor.stop();
}

TEST_F(EventMonitorTest, DroppedMonitorStopsOnceTheMainLoopRemovedIt) {
    auto calls = std::make_shared<int>(0);
    auto monitor = std::make_unique<GlobalEventMonitor>(EventMask::flagsChanged,
                                                        [calls](const InputEvent&) { ++*calls; });
    monitor->start();
    const auto token = *monitor->monitor();
    // Dropping the monitor without stop() hands its removal to the main loop.
    monitor.reset();
    // The removal waits for the main loop; until then the installed handler is still alive and called.
    source->send(flagsEvent(0));
    EXPECT_EQ(*calls, 1);
    EXPECT_TRUE(pumpUntil([&] { return !hub().isInstalled(token); }));
    source->send(flagsEvent(0));
    EXPECT_EQ(*calls, 1);
    // A use count of 1 means the hub has let go of the handler and the copy of calls it captured.
    EXPECT_EQ(calls.use_count(), 1);
}

TEST_F(EventMonitorTest, WithoutASourceGlobalMonitorsSaySoOnce) {
    // Lower log levels are turned on for the subsystem while the monitors start, and the rules are
    // reset before the check.
    QLoggingCategory::setFilterRules(AppLogger::subsystem() + QStringLiteral(".default.debug=true"));
    hub().setSource(std::make_shared<NullEventSource>(QStringLiteral("no X server (DISPLAY is not set)")));
    GlobalEventMonitor first(EventMask::flagsChanged, [](const InputEvent&) {});
    GlobalEventMonitor second(EventMask::keyDown, [](const InputEvent&) {});
    first.start();
    second.start();
    first.stop();
    first.start();
    QLoggingCategory::setFilterRules(QString());
    const auto entries = logSink().matching(QStringLiteral("Global event monitors receive no events"));
    // Three starts across two monitors still log the notice only once.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_TRUE(entries[0].text().contains(QStringLiteral("no X server (DISPLAY is not set)")));
    first.stop();
    second.stop();

    const auto source = X11EventSource::open(":4321");
    // Opening a display that cannot be reached fails, and the failure text names that display.
    ASSERT_FALSE(source);
    EXPECT_TRUE(source.failure().contains(QStringLiteral(":4321"))) << source.failure().toStdString();
}

TEST_F(EventMonitorTest, WithoutASourceLocalMonitorsTrackModifierKeysOfTheWindows) {
    RecordingWindow window;
    std::vector<ModifierFlags> flags;
    LocalEventMonitor monitor(EventMask::flagsChanged, [&](const InputEvent& e) {
        flags.push_back(e.modifierFlags);
        return std::optional<InputEvent>(e);
    });
    monitor.start();

    // With a source, modifier changes come from it alone.
    sendKey(window, QEvent::KeyPress, Qt::Key_Shift, 62, XK_Shift_R);
    // While a source exists, modifier changes come from it alone, so the window's key presses add
    // nothing.
    EXPECT_TRUE(flags.empty());

    hub().setSource(std::make_shared<NullEventSource>(QStringLiteral("none")));
    sendKey(window, QEvent::KeyPress, Qt::Key_Shift, 62, XK_Shift_R);
    sendKey(window, QEvent::KeyPress, Qt::Key_Control, 37); // no native key: the left key
    sendKey(window, QEvent::KeyRelease, Qt::Key_Shift, 62, XK_Shift_R);
    sendKey(window, QEvent::KeyRelease, Qt::Key_Control, 37);
    // The Shift_R press gives 0x20004. Control without a keysym counts as the left key, 0x40001,
    // so both together give 0x20004 | 0x40001 = 0x60005. Releasing Shift leaves 0x40001, and
    // releasing Control leaves 0.
    EXPECT_EQ(flags, (std::vector<ModifierFlags>{0x20004, 0x60005, 0x40001, 0}));
    monitor.stop();
}
