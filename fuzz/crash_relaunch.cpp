// The command line a relaunched program reads its history from: NUL-separated arguments, the first the
// program.

#include "Forgekit/Util/CrashRelaunch.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos)
            end = input.size();
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    forgekit::parseRelaunchHistory(arguments);
    forgekit::relaunchArgument(arguments, 1700000000.5);
    return 0;
}
