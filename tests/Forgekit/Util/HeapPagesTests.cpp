#include "Forgekit/Util/HeapPages.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Named, not anonymous: the test sources are built a few to a compile unit.
namespace heappagestests {

namespace {

// The page faults that making 20,000 small objects takes in a new process, after readying its heap when
// `prepare` says so (see the helper); -1 when it cannot be told.
long faultsOfMakingObjects(bool prepare) {
    const std::string command =
        "'" + std::string(HEAP_PAGES_HELPER_PATH) + (prepare ? "' prepare" : "' plain");
    FILE* helper = ::popen(command.c_str(), "r");
    if (!helper)
        return -1;
    long faults = -1;
    if (std::fscanf(helper, "%ld", &faults) != 1)
        faults = -1;
    return ::pclose(helper) == 0 ? faults : -1;
}

// The resident memory of this process in KB; -1 when it cannot be told.
long residentKilobytes() {
    long size = 0, resident = -1;
    if (FILE* in = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(in, "%ld %ld", &size, &resident) != 2)
            resident = -1;
        std::fclose(in);
    }
    return resident < 0 ? -1 : resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// How many KB of resident memory `returnFreeHeapPages` gave back in a new process that freed 16 MB of small
// objects made before one it kept (which holds the heap's top, so freeing alone gives nothing back); -1 when
// it cannot be told.
long kilobytesReturnedFromTheMiddleOfTheHeap() {
    int report[2];
    if (::pipe(report) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // 16 MB of objects, and one more made after them that stays.
        constexpr std::size_t count = 16 * 1024 / 4 + 1;
        static char* objects[count];
        for (auto& object : objects) {
            object = static_cast<char*>(std::malloc(4000));
            for (std::size_t offset = 0; offset < 4000; offset += 512)
                object[offset] = 1;
        }
        for (std::size_t index = 0; index + 1 < count; ++index)
            std::free(objects[index]);
        const long before = residentKilobytes();
        forgekit::returnFreeHeapPages();
        const long after = residentKilobytes();
        const long returned = before < 0 || after < 0 ? -1 : before - after;
        const bool written = ::write(report[1], &returned, sizeof returned) == sizeof returned;
        ::_exit(written ? 0 : 1);
    }
    ::close(report[1]);
    long returned = -1;
    if (child < 0 || ::read(report[0], &returned, sizeof returned) != sizeof returned)
        returned = -1;
    ::close(report[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return returned;
}

} // namespace

TEST(HeapPagesTest, FreePagesInTheMiddleOfTheHeapGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator is not the C library's";
#endif
    EXPECT_GT(kilobytesReturnedFromTheMiddleOfTheHeap(), 12 * 1024);
}

TEST(HeapPagesTest, ReturnsFollowTheRequestsOfAnIntervalOnceAndNothingWaitsWhileNoneCome) {
    testsupport::FakeTime time;
    int returns = 0;
    const forgekit::FreeHeapReturn heap(1000, [&] { ++returns; });

    // A burst of requests: one return, an interval after the first.
    for (int request = 0; request < 50; ++request) {
        heap.request();
        time.advanceMs(10);
    }
    time.advanceMs(499);
    EXPECT_EQ(returns, 0);
    time.advanceMs(1);
    EXPECT_EQ(returns, 1);

    // Requests that go on for three intervals: one return at the end of each.
    for (int request = 0; request < 300; ++request) {
        heap.request();
        time.advanceMs(10);
    }
    EXPECT_EQ(returns, 4);

    // Nothing asks: nothing waits, and nothing is returned.
    EXPECT_EQ(time.scheduler().pendingCount(), 0u);
    time.advanceMs(10'000);
    EXPECT_EQ(returns, 4);
}

TEST(HeapPagesTest, AReturnThatWaitsIsDroppedWithItsOwner) {
    testsupport::FakeTime time;
    int returns = 0;
    {
        const forgekit::FreeHeapReturn heap(1000, [&] { ++returns; });
        heap.request();
    }
    time.advanceMs(2000);
    EXPECT_EQ(returns, 0);
}

TEST(HeapPagesTest, ObjectsMadeAfterTheHeapIsReadiedFindTheirPagesThere) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator is not the C library's";
#endif
    const long unprepared = faultsOfMakingObjects(false);
    const long prepared = faultsOfMakingObjects(true);
    ASSERT_GE(unprepared, 0);
    ASSERT_GE(prepared, 0);
    // About 2 MB of objects: some 500 pages, each written first by a trap of its own unless readied ahead.
    EXPECT_GT(unprepared, 300) << prepared << " prepared";
    EXPECT_LT(prepared, unprepared / 5) << prepared << " against " << unprepared;
}

} // namespace heappagestests
