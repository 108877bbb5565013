#include "Forgekit/Util/HeapPages.h"

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/MainScheduler.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace forgekit {

namespace {

// Below this a few traps cost less than the calls that save them.
constexpr std::size_t smallestWorthIt = 256 * 1024;
// The C library's largest block that it may learn to serve from the heap rather than by a mapping of its own.
constexpr std::size_t largestHeapBlock = 32 * 1024 * 1024;

} // namespace

void prepareHeapPages(std::size_t bytes) {
#if defined(__GLIBC__)
    if (bytes < smallestWorthIt || bytes > largestHeapBlock / 2)
        return;
    // A block this large is first given as a mapping of its own; once such a mapping is freed, the allocator
    // serves blocks up to its size from the heap and keeps twice that much free at the heap's top rather than
    // giving it back. So the second block comes from the heap, and what it filled stays there once freed.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Through a volatile pointer: the compiler would otherwise drop a block that is freed unused.
    void* volatile first = std::malloc(bytes + 2 * page);
    std::free(first);
    void* volatile block = std::malloc(bytes);
    if (!block)
        return;
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    std::free(block);
#else
    (void)bytes;
#endif
}

void returnFreeHeapPages() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void returnFreeHeapPagesInBackground() {
    runInBackground(returnFreeHeapPages);
}

struct FreeHeapReturn::State {
    std::int64_t intervalNanoseconds = 0;
    std::function<void()> work;
    std::shared_ptr<MainScheduler> scheduler;
    std::mutex mutex;
    /// The return that waits, while one does.
    WorkItemPtr pending;
};

FreeHeapReturn::FreeHeapReturn(std::int64_t intervalMs, std::function<void()> work,
                               std::shared_ptr<MainScheduler> scheduler)
    : m_state(std::make_shared<State>()) {
    m_state->intervalNanoseconds = std::max<std::int64_t>(intervalMs, 0) * 1'000'000;
    m_state->work = std::move(work);
    m_state->scheduler = std::move(scheduler);
}

FreeHeapReturn::~FreeHeapReturn() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->pending)
        m_state->pending->cancel();
}

void FreeHeapReturn::request() const {
    std::lock_guard lock(m_state->mutex);
    // One that a scheduler let go of unrun (a test's, as it ends) waits no more.
    if (m_state->pending && !m_state->pending->isCancelled())
        return;
    m_state->pending = WorkItem::make([weak = std::weak_ptr<State>(m_state)] {
        const auto state = weak.lock();
        if (!state)
            return;
        {
            std::lock_guard lock(state->mutex);
            state->pending.reset();
        }
        state->work();
    });
    MainScheduler& scheduler = m_state->scheduler ? *m_state->scheduler : MainScheduler::current();
    scheduler.schedule(m_state->intervalNanoseconds, m_state->pending);
}

const FreeHeapReturn& FreeHeapReturn::shared() {
    // Kept to the end of the process: a request may come while it ends.
    static const auto* const shared = new FreeHeapReturn(defaultIntervalMs, returnFreeHeapPagesInBackground,
                                                         std::make_shared<QtMainScheduler>());
    return *shared;
}

} // namespace forgekit
