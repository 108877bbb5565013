// Prints the page faults that making many small objects takes in this new process, after readying its heap
// (`forgekit::prepareHeapPages`) when the argument is "prepare". A process of its own, started afresh: a
// child forked from the test would inherit the test's heap, whose free blocks it shares until it writes to
// them, and each such write is a fault that has nothing to do with readying.

#include "Forgekit/Util/HeapPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char** argv) {
    constexpr std::size_t objectCount = 20000;
    constexpr std::size_t objectBytes = 100;
    if (argc == 2 && std::strcmp(argv[1], "prepare") == 0)
        forgekit::prepareHeapPages(objectCount * (objectBytes + 16));
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    for (std::size_t index = 0; index < objectCount; ++index) {
        char* volatile object = static_cast<char*>(std::malloc(objectBytes));
        object[0] = 1;
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    std::printf("%ld\n", after.ru_minflt - before.ru_minflt);
    return 0;
}
