#include "Forgekit/Util/Shared.h"

#include <gtest/gtest.h>
#include <memory>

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
