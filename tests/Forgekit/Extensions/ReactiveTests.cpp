/*
 * Exercises forgekit's reactive helpers. These cover toggling an element in a set with an optional
 * refill and limit, the Binding wrapper with its constant, read-only, optional and float views,
 * and delivery of Observable and Subject values through onMainRunLoop. They also cover the ifLet
 * helper and a centred paragraph style. The delivery test compares the current thread with qApp's
 * thread and drives the event loop through testsupport's pump helpers, so it needs an application
 * object to exist.
 */
#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/Extensions/ParagraphStyle.h"
#include "Forgekit/Extensions/Reactive.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace forgekit;

// toggle removes the element if present and inserts it otherwise. After a removal, the refill is
// merged in when the set became empty or when what remains lies within the limit. In the second
// row {b} lies within {b, c}, so x is added, while in the third row {c} excludes b and nothing is
// added.
TEST(Reactive, SetToggleRefillsWhenEmptyOrWithinTheLimit) {
    using S = std::set<QString>;
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    const QString x = QStringLiteral("x"), y = QStringLiteral("y");
    const struct {
        S set;
        QString element;
        std::optional<S> refill, limit;
        S expected;
    } cases[] = {
        {{a}, a, S{x, y}, std::nullopt, {x, y}},
        {{a, b}, a, S{x}, S{b, c}, {b, x}},
        {{a, b}, a, S{x}, S{c}, {b}},
        {{a, b}, a, std::nullopt, S{b}, {b}}, // a limit without a refill adds nothing
        {{a}, a, std::nullopt, std::nullopt, {}},
        {{b}, a, S{x}, S{b}, {a, b}},
    };
    for (const auto& t : cases) {
        S set = t.set;
        toggle(set, t.element, t.refill, t.limit);
        EXPECT_EQ(set, t.expected) << t.set.size() << " " << t.element.toStdString();
    }
    // QSet works the same way, and the limit may be left out.
    QSet<int> qset{1};
    toggle(qset, 1, QSet<int>{2});
    EXPECT_EQ(qset, QSet<int>{2});
}

TEST(Reactive, BindingHelpers) {
    // The two constants ignore set, and each is one shared object returned by reference, which is
    // why their addresses compare equal.
    EXPECT_FALSE(Binding<bool>::falseConstant().get());
    EXPECT_TRUE(Binding<bool>::trueConstant().get());
    Binding<bool>::trueConstant().set(false);
    EXPECT_TRUE(Binding<bool>::trueConstant().get());
    EXPECT_EQ(&Binding<bool>::falseConstant(), &Binding<bool>::falseConstant());

    int reads = 0;
    // readOnly calls its getter on every get and drops writes: the single get after set(40)
    // returns 1.
    const auto readOnly = Binding<int>::readOnly([&] { return ++reads; });
    readOnly.set(40);
    EXPECT_EQ(readOnly.get(), 1);

    int value = 7;
    const Binding<int> source([&] { return value; }, [&](const int& v) { value = v; });
    // The optional view reads through to the source. Going by these lines, neither nullopt nor 3
    // written through it reaches the source, since value stays 7.
    const auto optional = source.optional();
    EXPECT_EQ(optional.get(), 7);
    optional.set(std::nullopt);
    optional.set(3);
    EXPECT_EQ(value, 7);

    // Writes through the float view round to the nearest int with halves away from zero.
    // 2147483520 is 2^31 − 128, the largest float below 2^31, so it still fits an int.
    const Binding<float> asFloat = source.asFloat();
    EXPECT_EQ(asFloat.get(), 7.0f);
    const struct {
        float written;
        int stored;
    } writes[] = {{2.5f, 3}, {-2.5f, -3}, {2.4f, 2}, {-0.4f, 0}, {2147483520.0f, 2147483520}};
    for (const auto& w : writes) {
        asFloat.set(w.written);
        EXPECT_EQ(value, w.stored) << w.written;
    }
    // Values the integer cannot hold are ignored.
    for (float bad : {std::numeric_limits<float>::infinity(), std::nanf(""), 3e9f, -3e9f}) {
        asFloat.set(bad);
        // Each rejected write leaves the last stored value, 2147483520, in place.
        EXPECT_EQ(value, 2147483520) << bad;
    }
}

// onMainRunLoop queues every value onto the main thread's event loop. A change made on the main
// thread is not delivered until the loop is pumped, and a repeated equal value from another thread
// arrives twice, in send order.
TEST(Reactive, OnMainRunLoopDeliversOnTheMainThreadInOrder) {
    Observable<int> property(0);
    std::vector<int> received;
    bool onMain = true;
    const Subscription subscription = onMainRunLoop(property, [&](const int& v) {
        received.push_back(v);
        onMain = onMain && QThread::currentThread() == qApp->thread();
    });
    property = 1;
    EXPECT_TRUE(received.empty()); // never synchronously, even on the main thread
    std::thread([&] {
        property = 2;
        property = 2;
    }).join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received, (std::vector<int>{1, 2, 2}));
    EXPECT_TRUE(onMain);

    Subject<QString> subject;
    std::optional<QString> last;
    {
        const Subscription s = onMainRunLoop(subject, [&](const QString& v) { last = v; });
        subject.send(QStringLiteral("gone"));
    }
    // The loop is pumped for a while so a still-queued delivery would have the chance to run.
    testsupport::pumpFor(20);
    EXPECT_EQ(last, std::nullopt); // cancelled before the loop turned
}

TEST(Reactive, ApplyIfLetAndCenteredParagraphs) {
    // ifLet calls the transform with the view and the unwrapped value when the closure returns
    // one, and returns the view unchanged otherwise.
    const auto badge = [](QString view, int count) {
        return view + QStringLiteral(" (%1)").arg(count);
    };
    EXPECT_EQ(ifLet(
                  QStringLiteral("Inbox"), [] { return std::optional<int>(3); }, badge),
              QStringLiteral("Inbox (3)"));
    EXPECT_EQ(ifLet(
                  QStringLiteral("Inbox"), [] { return std::optional<int>(); }, badge),
              QStringLiteral("Inbox"));
    EXPECT_EQ(centeredParagraphStyle().alignment(), Qt::AlignHCenter);
}
