// No engine test may reach outside the machine: items with web links start favicon fetches as soon as
// they are created, so the favicon network is off for the whole test program. The favicon tests turn it
// on for their loopback server only.

#include "app/engine/Favicons.h"

#include <gtest/gtest.h>

namespace {

class NetworkOffEnvironment : public ::testing::Environment {
public:
    void SetUp() override { dawnbox::setFaviconNetworkEnabled(false); }
};

[[maybe_unused]] const auto* const registered = [] {
    dawnbox::setFaviconNetworkEnabled(false);
    return ::testing::AddGlobalTestEnvironment(new NetworkOffEnvironment);
}();

} // namespace
