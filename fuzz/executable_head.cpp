// What the kernel reads of a file it executes, as the trust check, the type of an item and the lookup of its
// instance read it: a "#!" line and an ELF program's headers, each the item's choice; and env's command line
// as a "#!" line or an Exec line gives it.

#include "Forgekit/Extensions/EnvCommandLine.h"
#include "Forgekit/Extensions/ExecutableHead.h"
#include "Forgekit/Util/FileSystem.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // A "#!" line never reaches past the kernel's head, nor past its line.
    if (const auto shebang = forgekit::shebangOf(input)) {
        const std::size_t length =
            shebang->interpreter.size() + shebang->argument.value_or(std::string()).size();
        if (length >= forgekit::executableHeadBytes || shebang->interpreter.find('\n') != std::string::npos)
            __builtin_trap();
    }

    // The headers are read from a file, bounded by what the kernel reads.
    static const forgekit::UniqueFd file(::memfd_create("executable", MFD_CLOEXEC));
    if (!file.isValid() || ::ftruncate(file.get(), 0) != 0 ||
        ::pwrite(file.get(), input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()))
        return 0;
    if (const auto head = forgekit::executableHead(file.get())) {
        if (const auto program = forgekit::elfProgramOf(file.get(), *head);
            program && program->loader && program->loader->size() >= 4096)
            __builtin_trap();
    }

    // The input's lines as env's arguments, the first also as one -S string.
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    const std::vector<std::string> environment{"HOME=/home/user", "PATH=/usr/bin:/bin", "EMPTY="};
    if (const auto line = forgekit::readEnvCommandLine(arguments, environment))
        forgekit::environmentAfter(*line, environment);
    forgekit::readEnvCommandLine({"-S" + arguments.front()}, environment);
    return 0;
}
