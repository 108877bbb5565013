#pragma once

#include "Forgekit/Extensions/Appearance.h"
#include "Forgekit/ui/Animator.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace uitest {

/// Instant animations and a fixed appearance for the test; both are put back afterwards.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        forgekit::Animations::setInstant(true);
        forgekit::SystemAppearance::instance().setOverride(false);
    }
    void TearDown() override {
        forgekit::SystemAppearance::instance().setOverride(std::nullopt);
        forgekit::Animations::setInstant(false);
    }
    static void setDark(bool dark) { forgekit::SystemAppearance::instance().setOverride(dark); }
};

/// Whether two colours differ by at most `tolerance` in every 8-bit channel.
inline bool near(const QColor& a, const QColor& b, int tolerance = 1) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

/// Renders `widget` (children and graphics effects included) at device pixel ratio 1 over `background`.
inline QImage renderOver(QWidget* widget, const QColor& background) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace uitest
