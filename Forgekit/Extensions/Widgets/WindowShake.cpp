#include "Forgekit/Extensions/Widgets/WindowShake.h"

#include <QPropertyAnimation>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace forgekit {

namespace {
const char* const animationName = "frameOrigin";
const char* const originProperty = "origin";
} // namespace

QPropertyAnimation* shake(QWidget* window, double intensity, double duration) {
    if (!window)
        return nullptr;
    QPoint origin = window->pos();
    // Qt moves the real window, so a running shake has moved it away from where it rests: start from its
    // origin.
    if (auto* running = window->findChild<QPropertyAnimation*>(QLatin1String(animationName),
                                                               Qt::FindDirectChildrenOnly)) {
        origin = running->property(originProperty).toPoint();
        running->setObjectName(QString()); // its deletion may wait for the loop: never find it again
        running->stop();
    }
    const double swing = intensity * window->frameGeometry().width();
    const int amount = std::isfinite(swing) ? static_cast<int>(std::lround(std::clamp(swing, -1e6, 1e6))) : 0;
    const double ms = std::isfinite(duration) ? std::clamp(duration * 1000.0, 0.0, 3600e3) : 0.0;

    auto* animation = new QPropertyAnimation(window, "pos", window);
    animation->setObjectName(QLatin1String(animationName));
    animation->setProperty(originProperty, origin);
    animation->setDuration(static_cast<int>(ms));
    const QPoint left = origin - QPoint(amount, 0);
    const QPoint right = origin + QPoint(amount, 0);
    const QPoint path[] = {origin, left, right, left, right, left, right, origin};
    constexpr int steps = std::size(path) - 1;
    for (int i = 0; i <= steps; ++i)
        animation->setKeyValueAt(double(i) / steps, path[i]);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace forgekit
