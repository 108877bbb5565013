// Times the UI kit's controls where their input can grow: a pop-up button over long lists (refreshing and
// choosing, with many equal names), a key recorder swallowing bursts of refused key presses, and the blur of
// a material within its window (the blur alone, and a whole repaint with what lies beneath it).
// Run by hand: QT_QPA_PLATFORM=offscreen KitControlsBench [rounds]

#include "Forgekit/hotkeys/XkbKeyboardLayout.h"
#include "Forgekit/ui/DynamicKey.h"
#include "Forgekit/ui/PopUpButton.h"
#include "Forgekit/ui/VisualEffectBlur.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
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

// Gives the elapsed time as a double with fractions kept, so averages below one millisecond per
// round still show in the printout.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds `count` items named either all "same" or "Item 0", "Item 1" and so on. Each round
// refreshes the button, then picks the middle index both by setting it and by emitting `activated`
// with it. The total time is divided by `rounds`: 5 rounds that take 40 ms in all print 8.000 ms.
void popUp(int count, bool sameNames, int rounds) {
    std::vector<Item> items;
    for (int i = 0; i < count; ++i)
        items.push_back({sameNames ? QStringLiteral("same") : QStringLiteral("Item %1").arg(i)});
    // The value the button's binding reads and writes; it starts as the last item, one that is in
    // the list.
    Item selection = items.back();
    // The getter and setter capture `selection` by reference, so the button reads and writes this
    // local. The list is a constant binding over a copy of `items`.
    PopUpButton<Item> button(Binding<Item>([&] { return selection; }, [&](const Item& v) { selection = v; }),
                             std::nullopt, std::nullopt, QStringLiteral("None"),
                             Binding<std::vector<Item>>::constant(items));
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        button.refresh();
        // The middle index for the sizes `main` uses is 5, 500 or 5000.
        button.setCurrentIndex(count / 2);
        emit button.activated(count / 2);
    }
    std::printf("pop-up button, %6d %s: %8.3f ms per refresh and choice\n", count,
                sameNames ? "equal names   " : "distinct names", millisecondsSince(start) / rounds);
}

// Sends `presses` Tab key presses to a recorder that starts recording with the key `a`. The
// printout shows whether the presses ended the recording.
void refusedKeys(int presses) {
    bool recording = true;
    KeyboardKey key = KeyboardKey::a;
    KeyEventHandling handler(
        Binding<bool>([&] { return recording; }, [&](const bool& v) { recording = v; }),
        Binding<KeyboardKey>([&] { return key; }, [&](const KeyboardKey& v) { key = v; }));
    const auto compiled = XkbKeyboardLayout::fromNames(
        XkbNames{QStringLiteral("evdev"), QStringLiteral("pc105"), QStringLiteral("de"), {}, {}});
    // When the layout cannot be built from these names, this part prints nothing.
    if (!compiled)
        return;
    const auto& layout = *compiled;
    // The layout is current for the presses only; it is cleared again once they are timed.
    KeyboardLayout::setCurrent(layout);
    // Tab's xkb key code in this layout, or 0 when the layout has none for it.
    const std::uint32_t tab = layout->xkbKeyCode(KeyboardKey(KeyboardKey::tab).standardKeyCode()).value_or(0);
    const auto start = Clock::now();
    for (int i = 0; i < presses; ++i)
        handler.handleKey(tab, Qt::Key_Tab, Qt::NoModifier);
    std::printf("key recorder, %d refused presses: %.4f ms per press (still recording: %s)\n", presses,
                millisecondsSince(start) / presses, recording ? "yes" : "no");
    KeyboardLayout::setCurrent(nullptr);
}

// `dpr` scales the pixel size: at 2 the image is 800 x 600 pixels with a device pixel ratio of 2.
void blur(int rounds, qreal dpr) {
    // Text-like noise, the worst case for nothing: every pixel differs from its neighbours.
    QImage image(QSize(400, 300) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // The fixed seed makes every run blur the same image.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    const auto start = Clock::now();
    std::uint64_t sum = 0;
    // Reading one pixel from each result makes the blur's output used; only the sum's low bit is
    // printed.
    for (int round = 0; round < rounds; ++round)
        sum += blurredImage(image, VisualEffectView::blurRadius).pixel(10, 10);
    std::printf("material blur, 400 x 300 at %.0fx: %.3f ms per blur (%llu)\n", dpr,
                millisecondsSince(start) / rounds, static_cast<unsigned long long>(sum & 1));
}

// Twenty labels lie under a 400 x 300 active material blended within its window. Each round
// renders the material into an image of its own size.
void materialRepaint(int rounds) {
    QWidget window;
    window.resize(480, 380);
    for (int i = 0; i < 20; ++i) {
        auto* label = new QLabel(QStringLiteral("Content beneath the material, line %1").arg(i), &window);
        label->move(10, 10 + i * 18);
    }
    auto* material = new VisualEffectView(&window);
    material->setState(VisualEffectState::active);
    material->setBlendingMode(VisualEffectBlendingMode::withinWindow);
    material->setGeometry(40, 40, 400, 300);
    window.show();
    // Lets the events that showing the window queued be handled before the timing starts.
    QApplication::processEvents();
    QImage target(material->size(), QImage::Format_ARGB32_Premultiplied);
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round)
        material->render(&target);
    std::printf("material repaint within its window, 400 x 300: %.3f ms per repaint\n",
                millisecondsSince(start) / rounds);
}

} // namespace

int main(int argc, char** argv) {
    // Set in code, so the benchmark runs without a display even when the variable is not given.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Without an argument there are 5 rounds.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    for (const int count : {10, 1000, 10000}) {
        popUp(count, false, rounds);
        popUp(count, true, rounds);
    }
    refusedKeys(100000);
    blur(200, 1);
    blur(100, 2);
    materialRepaint(100);
    return 0;
}
