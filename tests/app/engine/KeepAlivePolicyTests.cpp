// The rules of keep-alive as functions of the status change, the mode and the time.

#include "TestSupport.h"
#include "app/engine/KeepAlivePolicy.h"

#include <gtest/gtest.h>
#include <optional>

using namespace dawnbox;

namespace {

using testsupport::secondNs;

TEST(KeepAlivePolicy, RestartDecisionTable) {
    using S = ExecutionStatus;
    using T = StartupItemType;
    using M = KeepAliveMode;
    struct Case {
        S previous;
        S status;
        T type;
        bool paused;
        std::optional<M> mode; // none: the decision must not ask for it
        bool restarts;
    };
    const Case cases[] = {
        {S::running, S::failed, T::script, false, M::onFail, true},
        {S::running, S::failed, T::script, false, M::onSuccess, false},
        {S::running, S::failed, T::binary, false, M::always, true},
        {S::failed, S::failed, T::script, false, M::onFail, true},
        {S::running, S::succeeded, T::script, false, M::onFail, false},
        {S::running, S::succeeded, T::binary, false, M::onSuccess, true},
        {S::running, S::succeeded, T::app, false, M::always, true},
        {S::running, S::failed, T::app, false, M::onFail, true},
        {S::running, S::terminated, T::app, false, std::nullopt, true},
        {S::succeeded, S::terminated, T::app, false, std::nullopt, false},
        {S::notStarted, S::terminated, T::app, false, std::nullopt, false},
        {S::running, S::terminated, T::script, false, std::nullopt, false},
        {S::running, S::terminated, T::binary, false, std::nullopt, false},
        {S::notStarted, S::running, T::script, false, std::nullopt, false},
        {S::running, S::notStarted, T::app, false, std::nullopt, false},
        {S::running, S::failed, T::script, true, std::nullopt, false},
        {S::running, S::terminated, T::app, true, std::nullopt, false},
        {S::running, S::failed, T::link, false, std::nullopt, false},
        {S::running, S::succeeded, T::shortcut, false, std::nullopt, false},
        {S::running, S::failed, T::other, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(caseName(c.type).toStdString() + ": " + caseName(c.previous).toStdString() + " -> " +
                     caseName(c.status).toStdString() + (c.paused ? ", paused" : ""));
        int asked = 0;
        const bool restarts = keepAliveRestarts({c.status, c.previous, c.type, c.paused}, [&] {
            ++asked;
            return c.mode.value_or(KeepAliveMode::always);
        });
        EXPECT_EQ(restarts, c.restarts);
        EXPECT_EQ(asked, c.mode ? 1 : 0);
    }
}

TEST(KeepAlivePolicy, CrashLoopGuardTable) {
    const std::int64_t now = 1000 * secondNs;
    struct Case {
        const char* label;
        std::vector<std::int64_t> earlier;
        std::vector<std::int64_t> kept;
        bool crashLoop;
    };
    const Case cases[] = {
        {"first end", {}, {now}, false},
        {"fifth end within the window",
         {now - 4 * secondNs, now - 3 * secondNs, now - 2 * secondNs, now - secondNs},
         {now - 4 * secondNs, now - 3 * secondNs, now - 2 * secondNs, now - secondNs, now},
         false},
        {"sixth end within the window",
         {now - 29 * secondNs, now - 4 * secondNs, now - 3 * secondNs, now - 2 * secondNs, now - secondNs},
         {now - 29 * secondNs, now - 4 * secondNs, now - 3 * secondNs, now - 2 * secondNs, now - secondNs,
          now},
         true},
        {"an end exactly 30 seconds ago has left the window",
         {now - 30 * secondNs, now - 4 * secondNs, now - 3 * secondNs, now - 2 * secondNs, now - secondNs},
         {now - 4 * secondNs, now - 3 * secondNs, now - 2 * secondNs, now - secondNs, now},
         false},
        {"old ends are forgotten, later ones keep their order",
         {now - 100 * secondNs, now - 2 * secondNs, now - 50 * secondNs, now - 30 * secondNs + 1},
         {now - 2 * secondNs, now - 30 * secondNs + 1, now},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto check = checkCrashLoop(c.earlier, now);
        EXPECT_EQ(check.terminationTimestamps, c.kept);
        EXPECT_EQ(check.isCrashLoop, c.crashLoop);
    }
}

} // namespace
