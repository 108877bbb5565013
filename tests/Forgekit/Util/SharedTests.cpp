#include "Forgekit/Util/Shared.h"

#include "Forgekit/Util/AppLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace forgekit;

namespace {

struct Counter {
    explicit Counter(int made)
        : serial(made) {}
    int serial;
};

} // namespace

TEST(Shared, MakesOnFirstUseAndAgainAfterAResetOrAReplacementByNothing) {
    int made = 0;
    const Shared<Counter> owner([&made] { return std::make_shared<Counter>(++made); });
    EXPECT_FALSE(owner.exists());
    EXPECT_EQ(owner.get().serial, 1);
    EXPECT_EQ(&owner.get(), &owner.get());
    EXPECT_EQ(made, 1);

    // A replacement serves until it is replaced or reset; the one it replaced lives on with its other owners.
    const std::shared_ptr<Counter> first = owner.pointer();
    owner.replace(std::make_shared<Counter>(100));
    EXPECT_EQ(owner.get().serial, 100);
    EXPECT_EQ(first->serial, 1);
    owner.reset();
    EXPECT_FALSE(owner.exists());
    EXPECT_EQ(owner.get().serial, 2);
    owner.replace(nullptr);
    EXPECT_EQ(owner.get().serial, 3);

    // The reset of every owner, as the test main runs it between tests, reaches this one too.
    std::weak_ptr<Counter> held = owner.pointer();
    resetSharedInstances();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(owner.get().serial, 4);
}

TEST(Shared, ResetsRunTheLastRegisteredFirst) {
    std::vector<int> order;
    static std::vector<int>* record = nullptr;
    record = &order;
    const SharedReset earlier([] {
        if (record)
            record->push_back(1);
    });
    const SharedReset later([] {
        if (record)
            record->push_back(2);
    });
    resetSharedInstances();
    record = nullptr;
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(InstalledService, HoldsNoneUntilInstalledAndGoesWithEitherReset) {
    const Shared<Counter> owner([] { return std::make_shared<Counter>(1); });
    // Made after the owner, and still reset after it.
    const InstalledService<Counter> holder("counter");
    EXPECT_FALSE(holder.get());

    // Removing the installed services leaves the other holders as they are.
    holder.install(std::make_shared<Counter>(7));
    EXPECT_EQ(holder.get()->serial, 7);
    const std::shared_ptr<Counter> made = owner.pointer();
    resetInstalledServices();
    EXPECT_FALSE(holder.get());
    EXPECT_EQ(owner.pointer(), made);

    // The reset of every holder removes it too, after the instances, which may still use it as they go.
    holder.install(std::make_shared<Counter>(8));
    std::optional<int> seenByTheInstance;
    owner.replace(std::shared_ptr<Counter>(new Counter(2), [&holder, &seenByTheInstance](Counter* counter) {
        if (const auto service = holder.get())
            seenByTheInstance = service->serial;
        delete counter;
    }));
    resetSharedInstances();
    EXPECT_EQ(seenByTheInstance, 8);
    EXPECT_FALSE(holder.get());
}

// A caller that finds nothing installed is told so in the log, with what it wanted the service for.
TEST(InstalledService, SaysWhenNoneIsInstalled) {
    const InstalledService<Counter> holder("counter");
    const auto missing = [] {
        return testsupport::logSink().matching(QStringLiteral("No counter is installed"), LogLevel::fault);
    };
    EXPECT_FALSE(holder.get("to count"));
    EXPECT_FALSE(holder.isInstalled(nullptr, "to count later"));
    ASSERT_EQ(missing().size(), 2u);
    EXPECT_EQ(missing()[0].text(), QStringLiteral("No counter is installed to count"));

    holder.install(std::make_shared<Counter>(1));
    EXPECT_TRUE(holder.get("to count"));
    EXPECT_EQ(missing().size(), 2u);
}
