// The animation preference: the speeds, the application's switch, and the desktop's reduce-motion and
// power-saving reasons, with the desktop faked and time on the fake clock.

#include "TestSupport.h"

#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/frame/AnimationManager.h"
#include "platform/fake/FakeMotionSettings.h"

#include <gtest/gtest.h>

using namespace forgekit;

namespace {

// A zero-length linear animation, which is what the manager reports whenever motion is off.
const AnimationValue none = LinearAnimation{0};

// Uses the fake clock together with fake desktop motion settings. nextTurn runs the scheduled work
// that is ready, which is when the manager takes up changed preferences.
class AnimationManagerTest : public ::testing::Test {
protected:
    testsupport::FakeTime time;
    std::shared_ptr<platform::FakeMotionSettings> system = std::make_shared<platform::FakeMotionSettings>();

    void nextTurn() { time.scheduler().runReady(); }
};

} // namespace

// For each speed the test checks the raw name, the parse back from it, the spring parameters and
// the speed factor.
TEST(AnimationSpeeds, AnimationsAndFactors) {
    struct Case {
        AnimationSpeed speed;
        const char* raw;
        Spring spring;
        double factor;
    } const cases[] = {
        {AnimationSpeed::fluid, "fluid", {Spring::Kind::spring, 0.4, 0.45, 0}, 0.5},
        {AnimationSpeed::snappy, "snappy", {Spring::Kind::spring, 0.3, 0.65, 0}, 1.25},
        {AnimationSpeed::instant, "instant", {Spring::Kind::interactiveSpring, 0.15, 0.7, 0.25}, 1.75},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.speed), QString::fromLatin1(c.raw));
        EXPECT_EQ(fromRaw<AnimationSpeed>(QString::fromLatin1(c.raw)), c.speed);
        EXPECT_EQ(animationFor(c.speed), c.spring) << c.raw;
        EXPECT_EQ(speedFactor(c.speed), c.factor) << c.raw;
    }
    // Parsing is case-sensitive: "Snappy" is not a speed.
    EXPECT_EQ(fromRaw<AnimationSpeed>(QStringLiteral("Snappy")), std::nullopt);
    // A stored raw value that names no speed reads back as snappy.
    SettingsStore::standard()->set(QStringLiteral("animationSpeed"), QStringLiteral("warp"));
    EXPECT_EQ(keys::animationSpeed().read(), AnimationSpeed::snappy);
}

TEST_F(AnimationManagerTest, FollowsTheSpeedAndTheSwitch) {
    AnimationManager manager(system);
    EXPECT_EQ(manager.animation(), AnimationValue(snappySpring()));
    EXPECT_FALSE(manager.reduceMotion());

    keys::animationSpeed().write(AnimationSpeed::fluid);
    EXPECT_EQ(manager.animation(), AnimationValue(snappySpring())) << "not before the next turn";
    nextTurn();
    EXPECT_EQ(manager.animation(), AnimationValue(fluidSpring()));
    // The published speed property is checked after a further 10 ms of fake time.
    time.advanceMs(10);
    EXPECT_EQ(manager.animationSpeed.value(), AnimationSpeed::fluid);

    keys::allowAnimations().write(false);
    nextTurn();
    EXPECT_EQ(manager.animation(), none);
    keys::animationSpeed().write(AnimationSpeed::instant);
    nextTurn();
    EXPECT_EQ(manager.animation(), none) << "the switch wins over the speed";
    keys::allowAnimations().write(true);
    nextTurn();
    EXPECT_EQ(manager.animation(), AnimationValue(instantSpring()));

    // The desktop asks to reduce motion: no animation, whatever the switch says.
    system->setAccessibilityReduceMotion(true);
    // Desktop changes reach the manager 100 ms later: not yet at 99 ms, but at 100 ms.
    time.advanceMs(99);
    EXPECT_FALSE(manager.reduceMotion());
    time.advanceMs(1);
    EXPECT_TRUE(manager.reduceMotion());
    EXPECT_EQ(manager.animation(), none);
    // Turning the switch off and on again while the desktop reduces motion still yields no
    // animation.
    keys::allowAnimations().write(false);
    keys::allowAnimations().write(true);
    nextTurn();
    EXPECT_EQ(manager.animation(), none);
}

TEST_F(AnimationManagerTest, PowerSavingReducesMotionUnlessAllowed) {
    AnimationManager manager(system);
    system->setLowPowerMode(true);
    time.advanceMs(100);
    EXPECT_TRUE(manager.lowPowerMode());
    EXPECT_TRUE(manager.reduceMotion());
    EXPECT_EQ(manager.animation(), none);

    // Writing the current value changes nothing; another value updates all three.
    int assignments = 0;
    const Subscription counting =
        connectSignal(&manager, &AnimationManager::allowAnimationsInLPMChanged, [&](bool) { ++assignments; });
    // false is already the stored value, so writing it fires no change.
    keys::allowAnimationsInLPM().write(false);
    nextTurn();
    EXPECT_EQ(assignments, 0);
    keys::allowAnimationsInLPM().write(true);
    nextTurn();
    EXPECT_EQ(assignments, 1);
    EXPECT_TRUE(manager.allowAnimationsInLPM());
    EXPECT_FALSE(manager.reduceMotion()) << "allowed while saving power: the accessibility setting alone";
    EXPECT_EQ(manager.animation(), AnimationValue(snappySpring()));

    // The field is set without the setter, so the manager learns of it only when
    // setAllowAnimationsInLPM re-reads the desktop. That happens even though the value passed is
    // already true.
    system->reduceMotion = true;
    manager.setAllowAnimationsInLPM(true);
    EXPECT_TRUE(manager.reduceMotion());
    // Default fake settings do not ask for reduced motion.
    EXPECT_FALSE(shouldReduceMotion(platform::FakeMotionSettings{}));
}

TEST_F(AnimationManagerTest, StartsFromTheDesktopsState) {
    // Power saving is on before construction, so the manager starts reduced from the desktop's
    // initial state.
    system->lowPower = true;
    AnimationManager manager(system);
    EXPECT_TRUE(manager.lowPowerMode());
    EXPECT_TRUE(manager.reduceMotion());
    EXPECT_EQ(manager.animation(), none);

    // An accessibility change sets the flag from the accessibility setting alone, even while saving power.
    system->setAccessibilityReduceMotion(false);
    time.advanceMs(100);
    EXPECT_FALSE(manager.reduceMotion());
    EXPECT_EQ(manager.animation(), AnimationValue(snappySpring()));
}
