// What a started item writes, as the output sheets decode it, and what another process's environment holds,
// as the process lookup reads it: each is the item's choice.

#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "FuzzSupport.h"
#include "app/engine/CapturedText.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzzsupport::bytes(data, size);
    const QString text = dawnbox::decodeCapturedText(input);
    // Every byte shows as a character at most: nothing is read beyond the input.
    if (text.size() > input.size())
        __builtin_trap();

    const QList<QByteArray> parts = input.split('\0');
    const std::vector<QByteArray> entries(parts.begin(), parts.end());
    forgekit::variableValueIn(entries, "__dawnbox_stdout");
    forgekit::variableValueIn(entries, "PATH");
    return 0;
}
