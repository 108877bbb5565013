// A library with code that runs as soon as anything loads it, as one that another user placed where a
// program looks for its modules would have: it adds a line to the file named by DAWNBOX_PLANTED_MODULE_MARK.
// It has none of the entry points of the program's modules.

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void markLoaded() {
    const char* mark = std::getenv("DAWNBOX_PLANTED_MODULE_MARK");
    if (!mark)
        return;
    if (std::FILE* file = std::fopen(mark, "a")) {
        std::fputs("loaded\n", file);
        std::fclose(file);
    }
}

} // namespace
