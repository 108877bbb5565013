// How bindings tell of changes of their value, and how a receiver hears of them on its own thread.

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/TypedKey.h"
#include "TestSupport.h"

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace forgekit;

TEST(BindingChanges, BindingsOverObservablesNotifyAndDerivedOnesFollowThem) {
    Observable<int> source(2);
    const Binding<int> binding = Binding<int>::of(source);
    binding.set(5);
    EXPECT_EQ(source.get(), 5);
    EXPECT_EQ(binding.get(), 5);

    Observable<bool> flag(false);
    const Binding<bool> flagBinding = Binding<bool>::of(flag);
    int plainCalls = 0, optionalCalls = 0, floatCalls = 0, negatedCalls = 0, negatedFlagCalls = 0;
    SubscriptionBag bag;
    // The derived bindings, optional() and asFloat(), pass on the notifications of the binding
    // they come from, so the single write below reaches each of these observers once.
    bag.push_back(binding.observe([&] { ++plainCalls; }));
    bag.push_back(binding.optional().observe([&] { ++optionalCalls; }));
    bag.push_back(binding.asFloat().observe([&] { ++floatCalls; }));
    bag.push_back((!flagBinding).observe([&] { ++negatedCalls; }));
    bag.push_back(flagBinding.observe([&] { ++negatedFlagCalls; }));
    source = 5; // an equal value is a change too
    (!flagBinding).set(false);
    // The negation's set(false) stores true in flag; observers of flagBinding and of its negation
    // each hear of that one write once.
    EXPECT_TRUE(flag.get());
    EXPECT_EQ(plainCalls, 1);
    EXPECT_EQ(optionalCalls, 1);
    EXPECT_EQ(floatCalls, 1);
    EXPECT_EQ(negatedCalls, 1);
    EXPECT_EQ(negatedFlagCalls, 1);

    // Clearing the bag ends every subscription it holds, so the later write counts for no
    // observer.
    bag.clear();
    source = 6;
    EXPECT_EQ(plainCalls, 1);
}

TEST(BindingChanges, PlainAndConstantBindingsTellOfNothing) {
    int value = 1;
    const Binding<int> plain([&] { return value; }, [&](const int& v) { value = v; });
    const Binding<int> constant = Binding<int>::constant(3);
    QObject receiver;
    int calls = 0;
    for (const Binding<int>* binding : {&plain, &constant}) {
        // Bindings built from closures or a constant have nothing to watch: notifies() is false
        // and observe returns an inactive subscription, with or without a receiver, so the set
        // below calls nothing even after the event loop has run.
        EXPECT_FALSE(binding->notifies());
        EXPECT_FALSE(binding->observe([&] { ++calls; }).isActive());
        EXPECT_FALSE(binding->observe(&receiver, [&] { ++calls; }).isActive());
    }
    plain.set(2);
    testsupport::pumpFor(20);
    EXPECT_EQ(calls, 0);
}

TEST(BindingChanges, SettingsKeyBindingsNotifyOfEveryWriteOfTheKey) {
    const TypedKey<int> key(QStringLiteral("bindingTestLevel"), 4);
    const Binding<int> binding = Binding<int>::of(key);
    EXPECT_EQ(binding.get(), 4);
    int calls = 0;
    Subscription subscription = binding.observe([&] { ++calls; });
    binding.set(7);
    key.write(9); // a write by someone else
    // One call for the binding's own set and one for the key's write from elsewhere; get then
    // reads the key's latest value, 9.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(binding.get(), 9);
}

TEST(BindingChanges, ReceiversHearOnTheirThreadOnceForTheChangesOfATurn) {
    Observable<int> first(0);
    Observable<QString> second;
    const Binding<int> a = Binding<int>::of(first);
    const Binding<QString> b = Binding<QString>::of(second);
    const Binding<int> plain = Binding<int>::constant(0);
    QObject receiver;
    int calls = 0;
    bool onMain = true;
    // The constant and the empty optional notify of nothing; the test expects the subscription
    // active anyway, since a and b notify.
    Subscription subscription = observeBindings(
        &receiver,
        [&] {
            ++calls;
            // Records whether every call ran on the main thread, where the receiver lives.
            onMain = onMain && isMainThread();
        },
        a, b, plain, std::optional<Binding<int>>());
    ASSERT_TRUE(subscription.isActive());

    // Never inside the write itself.
    a.set(1);
    b.set(QStringLiteral("x"));
    first = 2;
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return calls > 0; }));
    testsupport::pumpFor(20);
    // The three writes made in one turn, over two bindings, arrive as a single call; the 20 ms of
    // pumping shows that no second call follows.
    EXPECT_EQ(calls, 1);

    // A write on another thread arrives on the receiver's.
    std::thread writer([&] { first = 3; });
    writer.join();
    // The write happens on the writer thread, yet the call arrives through the receiver's event
    // loop, so onMain stays true.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return calls == 2; }));
    EXPECT_TRUE(onMain);

    // Nothing once the subscription ended, not even a call already on its way.
    first = 4;
    subscription.cancel();
    testsupport::pumpFor(20);
    EXPECT_EQ(calls, 2);
}

TEST(BindingChanges, AChangeQueuedForAReceiverIsDroppedWithTheReceiver) {
    Observable<int> source(0);
    const Binding<int> binding = Binding<int>::of(source);
    int calls = 0;
    auto receiver = std::make_unique<QObject>();
    // Held past the receiver: the relay must neither call nor post to the object that is gone.
    Subscription subscription = binding.observe(receiver.get(), [&] { ++calls; });
    source = 1;
    // The first write's call is queued for the receiver when the receiver is destroyed; neither
    // that call nor the write after it runs.
    receiver.reset();
    source = 2;
    testsupport::pumpFor(20);
    EXPECT_EQ(calls, 0);
}
