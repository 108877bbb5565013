// What /proc gives of another process: its stat line (the command name in it is the process's choice) and
// its NUL-separated arguments and environment; and the load line that tells the newest process id.

#include "FuzzSupport.h"
#include "platform/linux/ProcFs.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzzsupport::bytes(data, size);
    platform::ProcFs::parseStat(std::string_view(input.constData(), static_cast<std::size_t>(input.size())),
                                1000);
    platform::ProcFs::splitAtNul(input, true);
    platform::ProcFs::splitAtNul(input, false);
    platform::ProcFs::parseNewestProcessId(
        std::string_view(input.constData(), static_cast<std::size_t>(input.size())));
    return 0;
}
