#include "Forgekit/Util/HeapPages.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Named, not anonymous: the test sources are built a few to a compile unit.
namespace heappagestests {

namespace {

constexpr std::size_t objectCount = 20000;
constexpr std::size_t objectBytes = 100;

// The page faults that making `objectCount` small objects takes in a new process (a heap of its own, one
// thread), after readying their heap when `prepare` says so; -1 when it cannot be told.
long faultsOfMakingObjects(bool prepare) {
    int report[2];
    if (::pipe(report) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (prepare)
            forgekit::prepareHeapPages(objectCount * (objectBytes + 16));
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        for (std::size_t index = 0; index < objectCount; ++index) {
            char* volatile object = static_cast<char*>(std::malloc(objectBytes));
            object[0] = 1;
        }
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const long faults = after.ru_minflt - before.ru_minflt;
        const bool written = ::write(report[1], &faults, sizeof faults) == sizeof faults;
        ::_exit(written ? 0 : 1);
    }
    ::close(report[1]);
    long faults = -1;
    if (child < 0 || ::read(report[0], &faults, sizeof faults) != sizeof faults)
        faults = -1;
    ::close(report[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return faults;
}

} // namespace

TEST(HeapPagesTest, ObjectsMadeAfterTheHeapIsReadiedFindTheirPagesThere) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator is not the C library's";
#endif
    const long unprepared = faultsOfMakingObjects(false);
    const long prepared = faultsOfMakingObjects(true);
    ASSERT_GE(unprepared, 0);
    ASSERT_GE(prepared, 0);
    // About 2 MB of objects: some 500 pages, each written first by a trap of its own unless readied ahead.
    EXPECT_GT(unprepared, 300);
    EXPECT_LT(prepared, unprepared / 5) << prepared << " against " << unprepared;
}

} // namespace heappagestests
