// The update feed, as the network gives it.

#include "FuzzSupport.h"
#include "Vandrel/UpdateFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringList skipped;
    const auto outcome =
        vandrel::evaluateUpdateFeed(fuzzsupport::bytes(data, size), QStringLiteral("1.0"), &skipped);
    vandrel::quotedVersions(skipped);
    return 0;
}
