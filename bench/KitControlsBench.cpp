// Times the UI kit's controls where their input can grow: a pop-up button over long lists (refreshing and
// choosing, with many equal names) and a key recorder swallowing bursts of refused key presses.
// Run by hand: QT_QPA_PLATFORM=offscreen KitControlsBench [rounds]

#include "Forgekit/hotkeys/XkbKeyboardLayout.h"
#include "Forgekit/ui/DynamicKey.h"
#include "Forgekit/ui/PopUpButton.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace forgekit;
using Clock = std::chrono::steady_clock;

namespace {

struct Item {
    QString name;
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void popUp(int count, bool sameNames, int rounds) {
    std::vector<Item> items;
    for (int i = 0; i < count; ++i)
        items.push_back({sameNames ? QStringLiteral("same") : QStringLiteral("Item %1").arg(i)});
    Item selection = items.back();
    PopUpButton<Item> button(Binding<Item>([&] { return selection; }, [&](const Item& v) { selection = v; }),
                             std::nullopt, std::nullopt, QStringLiteral("None"),
                             Binding<std::vector<Item>>::constant(items));
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        button.refresh();
        button.setCurrentIndex(count / 2);
        emit button.activated(count / 2);
    }
    std::printf("pop-up button, %6d %s: %8.3f ms per refresh and choice\n", count,
                sameNames ? "equal names   " : "distinct names", millisecondsSince(start) / rounds);
}

void refusedKeys(int presses) {
    bool recording = true;
    KeyboardKey key = KeyboardKey::a;
    KeyEventHandling handler(
        Binding<bool>([&] { return recording; }, [&](const bool& v) { recording = v; }),
        Binding<KeyboardKey>([&] { return key; }, [&](const KeyboardKey& v) { key = v; }));
    const auto layout = XkbKeyboardLayout::fromNames(
        XkbNames{QStringLiteral("evdev"), QStringLiteral("pc105"), QStringLiteral("de"), {}, {}});
    if (!layout)
        return;
    KeyboardLayout::setCurrent(layout);
    const std::uint32_t tab = layout->xkbKeyCode(KeyboardKey(KeyboardKey::tab).standardKeyCode()).value_or(0);
    const auto start = Clock::now();
    for (int i = 0; i < presses; ++i)
        handler.handleKey(tab, Qt::Key_Tab, Qt::NoModifier);
    std::printf("key recorder, %d refused presses: %.4f ms per press (still recording: %s)\n", presses,
                millisecondsSince(start) / presses, recording ? "yes" : "no");
    KeyboardLayout::setCurrent(nullptr);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    for (const int count : {10, 1000, 10000}) {
        popUp(count, false, rounds);
        popUp(count, true, rounds);
    }
    refusedKeys(100000);
    return 0;
}
