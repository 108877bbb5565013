// Views follow the values they are bound to when the bindings tell of changes: a fill slider over an
// observable value, and a row of picker segments over a settings key written from another thread.

#include "Forgekit/Util/TypedKey.h"
#include "Forgekit/ui/HomekitSlider.h"
#include "Forgekit/ui/PickerButton.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QHBoxLayout>
#include <gtest/gtest.h>
#include <thread>

using namespace forgekit;

namespace {

class BoundValuesTest : public uitest::KitTest {};

} // namespace

TEST_F(BoundValuesTest, FillSliderFollowsAnObservableValueWithoutARefresh) {
    Observable<float> level(0.25f);
    HomekitSlider slider(Binding<float>::of(level));
    slider.show();
    EXPECT_FLOAT_EQ(slider.displayedValue(), 0.25);

    level = 0.75f;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return std::abs(slider.displayedValue() - 0.75) < 1e-6; }));

    // A value the slider sets itself still reaches the source.
    slider.setUnitValueByUser(0.5);
    EXPECT_FLOAT_EQ(level.get(), 0.5f);

    // Over a plain getter and setter the fill moves when it is told to.
    float plain = 0.1f;
    HomekitSlider manual(Binding<float>([&] { return plain; }, [&](const float& v) { plain = v; }));
    plain = 0.9f;
    testsupport::pumpFor(20);
    EXPECT_FLOAT_EQ(manual.displayedValue(), 0.1);
    manual.refresh();
    EXPECT_FLOAT_EQ(manual.displayedValue(), 0.9);
}

TEST_F(BoundValuesTest, PickerSegmentsFollowASettingsKeyWrittenOnAnotherThread) {
    const TypedKey<QString> key(QStringLiteral("boundPickerChoice"), QStringLiteral("daily"));
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    std::map<QString, StyledButton*> segments;
    for (const QString& value : {QStringLiteral("daily"), QStringLiteral("weekly")}) {
        auto* button =
            new StyledButton(value, PickerButtonStyle<QString>({{}, Binding<QString>::of(key), value}));
        layout->addWidget(button);
        segments[value] = button;
    }
    row.show();
    // The chosen segment is opaque, the others dimmed: the effect of the whole button carries it.
    auto opacities = [&] {
        return std::pair(segments[QStringLiteral("daily")]->effect()->fx().opacity,
                         segments[QStringLiteral("weekly")]->effect()->fx().opacity);
    };
    EXPECT_EQ(opacities(), std::pair(1.0, 0.7));

    std::thread writer([&] { key.write(QStringLiteral("weekly")); });
    writer.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return opacities() == std::pair(0.7, 1.0); }));
}
