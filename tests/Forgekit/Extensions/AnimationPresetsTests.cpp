/*
 * Checks the animation presets: the parameters of each named spring, that a spring's derived
 * stiffness and damping agree with its response and damping fraction, that applyIf runs its
 * transform only when its condition holds, and that negating a Binding<bool> reverses both reads
 * and writes.
 */
#include "Forgekit/Extensions/AnimationPresets.h"
#include "Forgekit/Extensions/Binding.h"

#include <QString>
#include <gtest/gtest.h>
#include <numbers>

using namespace forgekit;

TEST(AnimationPresets, SpringValues) {
    using Kind = Spring::Kind;
    // Each case pairs a preset's reference with the Kind, response, damping fraction and last
    // parameter it must equal; a failure prints the expected response and damping fraction.
    const struct {
        const Spring& spring;
        Spring expected;
    } cases[] = {
        {quickSpring(), {Kind::interactiveSpring, 0.15, 0.7, 0.25}},
        {instantSpring(), {Kind::interactiveSpring, 0.15, 0.7, 0.25}},
        {snappySpring(), {Kind::spring, 0.3, 0.65, 0}},
        {fluidSpring(), {Kind::spring, 0.4, 0.45, 0}},
        {bouncySpring(), {Kind::spring, 0.4, 0.25, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.spring, c.expected) << c.expected.response << " " << c.expected.dampingFraction;
    EXPECT_EQ(&quickSpring(), &quickSpring());
    EXPECT_NE(&quickSpring(), &instantSpring()); // equal parameters, two values

    // A unit mass on a spring of this stiffness oscillates once per response period.
    EXPECT_DOUBLE_EQ(2 * std::numbers::pi / std::sqrt(fluidSpring().stiffness()), 0.4);
    // For fluidSpring, response 0.4 gives a stiffness of (2π/0.4)² ≈ 246.7, and the damping
    // divided by 2√k ≈ 31.4 gives back the damping fraction 0.45.
    EXPECT_DOUBLE_EQ(fluidSpring().damping() / (2 * std::sqrt(fluidSpring().stiffness())), 0.45);
}

TEST(AnimationPresets, ApplyIfCallsTheTransformOnlyWhenTheConditionHolds) {
    int calls = 0;
    const auto bold = [&calls](QString view) {
        ++calls;
        return QStringLiteral("<b>") + view + QStringLiteral("</b>");
    };
    EXPECT_EQ(applyIf(
                  QStringLiteral("x"), [] { return false; }, bold),
              QStringLiteral("x"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(applyIf(
                  QStringLiteral("x"), [] { return true; }, bold),
              QStringLiteral("<b>x</b>"));
    EXPECT_EQ(calls, 1);
}

TEST(AnimationPresets, NegatedBindingReadsAndWritesTheOpposite) {
    bool source = true;
    const Binding<bool> binding([&] { return source; }, [&](const bool& v) { source = v; });
    // The negation reads !source and writes the opposite of what it is given, so set(true) below
    // leaves source false.
    const Binding<bool> negated = !binding;
    EXPECT_FALSE(negated.get());
    negated.set(true);
    EXPECT_FALSE(source);
    EXPECT_TRUE(negated.get());
    EXPECT_EQ((!negated).get(), source);
}
