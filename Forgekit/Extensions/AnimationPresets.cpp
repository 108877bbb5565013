/*
 * Provides the shared spring presets, each a function-local static built on the first call and
 * returned by reference afterwards; a lower dampingFraction, from snappy's 0.65 down to bouncy's
 * 0.25, lets the animation overshoot more.
 */
#include "Forgekit/Extensions/AnimationPresets.h"

namespace forgekit {

const Spring& quickSpring() {
    static const Spring spring{Spring::Kind::interactiveSpring, 0.15, 0.7, 0.25};
    return spring;
}

const Spring& instantSpring() {
    static const Spring spring{Spring::Kind::interactiveSpring, 0.15, 0.7, 0.25};
    return spring;
}

const Spring& snappySpring() {
    static const Spring spring{Spring::Kind::spring, 0.3, 0.65, 0};
    return spring;
}

const Spring& fluidSpring() {
    static const Spring spring{Spring::Kind::spring, 0.4, 0.45, 0};
    return spring;
}

const Spring& bouncySpring() {
    static const Spring spring{Spring::Kind::spring, 0.4, 0.25, 0};
    return spring;
}

} // namespace forgekit
