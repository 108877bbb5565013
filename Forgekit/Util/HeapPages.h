#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace forgekit {

class MainScheduler;

/// Readies `bytes` of the allocator's heap for the allocations that follow on this thread: the heap grows by
/// that much at once and its pages are filled in one system call, rather than one at a time as each is first
/// written. A first write to a page traps into the kernel; in a virtual machine each trap costs tens of
/// microseconds, so making a thousand small objects would otherwise spend most of its time in those traps.
/// The pages stay with the heap for what comes next. Does nothing for less than a few pages, with an
/// allocator other than the GNU C library's, or where the kernel cannot fill pages ahead (before Linux 5.14).
void prepareHeapPages(std::size_t bytes);

/// Gives the pages that the allocator holds free back to the system, in every arena and in the middle of each
/// heap too (`malloc_trim`), which freeing alone never does: a program that makes and drops objects for days
/// would otherwise keep what the holes between the objects it keeps strand. Pages that are used again come
/// back one trap each. Does nothing with an allocator other than the GNU C library's.
void returnFreeHeapPages();

/// `returnFreeHeapPages` on the background pool. Each page given back makes the kernel flush the address
/// caches of every processor that runs a thread of the program: in a long session tens of pages go at a time,
/// 0.2-0.4 ms each in a virtual machine, and the main loop stalled for 2-50 ms.
void returnFreeHeapPagesInBackground();

/// Returns free heap pages (`returnFreeHeapPagesInBackground`, or the work given) when asked, from the main
/// loop, an interval after the first request that none waits for: the requests of a burst (a launch, a
/// flurry of changes to the folder) and of the interval go together, after them rather than within. So at
/// most one return per interval, and no timer at all while nothing asks: an idle program is not woken for
/// it. Any thread may ask.
class FreeHeapReturn {
public:
    /// Long enough that the few milliseconds of a return cost nothing measurable.
    static constexpr std::int64_t defaultIntervalMs = 30'000;

    /// With `scheduler`, the interval is waited there; else on the current main scheduler of each request.
    explicit FreeHeapReturn(std::int64_t intervalMs = defaultIntervalMs,
                            std::function<void()> work = returnFreeHeapPagesInBackground,
                            std::shared_ptr<MainScheduler> scheduler = nullptr);
    ~FreeHeapReturn();
    FreeHeapReturn(const FreeHeapReturn&) = delete;
    FreeHeapReturn& operator=(const FreeHeapReturn&) = delete;

    /// Asks for a return: after work that freed much (the end of a run, a scan).
    void request() const;
    /// The program's own, made on first use: on the main loop's own clock, since what the allocator holds is
    /// no part of what a test's clock drives.
    static const FreeHeapReturn& shared();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

/// Asks the program's `FreeHeapReturn` for a return.
inline void requestFreeHeapReturn() {
    FreeHeapReturn::shared().request();
}

} // namespace forgekit
