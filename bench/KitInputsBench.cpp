// The UI kit's inputs under hostile sizes: highlighted text over long texts with many offsets, a scroll view
// with a thousand items, and events passing an application in which a thousand knob sliders listen for
// scrolling. Prints how long each takes.
// Run by hand: KitInputsBench [rounds]

#include "Forgekit/ui/BigSurSlider.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/HighlightedText.h"
#include "Forgekit/ui/ScrollViews.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace forgekit;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `work` `rounds` times and prints the mean milliseconds per round in aligned columns: 5
// rounds that take 12 ms in all print 2.400.
void measure(const char* name, int rounds, const std::function<void()>& work) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
    std::printf("%-58s %10.3f ms\n", name, ms);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;

    // Each piece is "wordN", then "e" followed by a combining acute accent, then a space: 9 UTF-16
    // units. 20000 pieces give 180000 units, and an offset can fall between a base letter and its
    // mark.
    QString longText;
    for (int i = 0; i < 20000; ++i)
        longText += QStringLiteral("word%1 e\u0301 ").arg(i % 10);
    std::vector<int> offsets;
    // 50000 offsets drawn from [0, size), unsorted and possibly repeated.
    for (int i = 0; i < 50000; ++i)
        offsets.push_back(static_cast<int>(QRandomGenerator::global()->bounded(longText.size())));
    std::printf("text of %lld UTF-16 units, %zu offsets\n", static_cast<long long>(longText.size()),
                offsets.size());
    // The segments are computed and thrown away; only the time is kept.
    measure("highlightedSegments", rounds, [&] { highlightedSegments(longText, offsets); });
    HighlightedText text(longText, offsets, Color(Qt::red));
    measure("HighlightedText::heightForWidth(600)", rounds, [&] { text.heightForWidth(600); });

    // Every round builds a fresh row of 1000 labels and shows a scroll view over it.
    measure("HScrollView with 1000 labels: build and lay out", rounds, [] {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        for (int i = 0; i < 1000; ++i)
            layout->addWidget(new QLabel(QStringLiteral("Item %1").arg(i)));
        HScrollView view(row, HScrollViewState{.gradientColor = Color(Qt::white)});
        view.resize(400, 40);
        view.show();
        QApplication::processEvents();
    });

    // A thousand knob sliders, each hovered once, so each listens for scrolling from then on.
    QWidget window;
    // The environment is injected into the window before the sliders are added to it.
    EnvState env;
    EnvState::inject(&window, &env);
    auto* column = new QVBoxLayout(&window);
    std::vector<BigSurSlider*> sliders;
    for (int i = 0; i < 1000; ++i) {
        auto value = std::make_shared<float>(0.5f);
        auto* slider = new BigSurSlider(
            Binding<float>([value] { return *value; }, [value](const float& v) { *value = v; }));
        column->addWidget(slider);
        sliders.push_back(slider);
    }
    window.show();
    // The events are sent straight to each slider, so no real pointer is needed on the offscreen
    // platform.
    for (BigSurSlider* slider : sliders) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(slider, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(slider, &leave);
    }
    // An object outside the window. Its events give a figure for events that no slider is meant to
    // handle.
    QObject target;
    measure("10000 plain events with 1000 listening sliders", rounds, [&] {
        for (int i = 0; i < 10000; ++i) {
            QEvent event(QEvent::User);
            QApplication::sendEvent(&target, &event);
        }
    });
    measure("100 scroll events with 1000 listening sliders", rounds, [&] {
        for (int i = 0; i < 100; ++i) {
            // A scroll of 3 pixels and 24 angle units, in the update phase and not inverted. It is
            // sent to the window's platform window rather than to a widget.
            QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(0, 3), QPoint(0, 24), Qt::NoButton,
                              Qt::NoModifier, Qt::ScrollUpdate, false);
            QApplication::sendEvent(window.windowHandle(), &wheel);
        }
        // Handles anything the wheel events posted, so that work is counted in the round.
        QApplication::processEvents();
    });
    return 0;
}
