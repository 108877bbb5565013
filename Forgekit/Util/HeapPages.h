#pragma once

#include <cstddef>

namespace forgekit {

/// Readies `bytes` of the allocator's heap for the allocations that follow on this thread: the heap grows by
/// that much at once and its pages are filled in one system call, rather than one at a time as each is first
/// written. A first write to a page traps into the kernel; in a virtual machine each trap costs tens of
/// microseconds, so making a thousand small objects would otherwise spend most of its time in those traps.
/// The pages stay with the heap for what comes next. Does nothing for less than a few pages, with an
/// allocator other than the GNU C library's, or where the kernel cannot fill pages ahead (before Linux 5.14).
void prepareHeapPages(std::size_t bytes);

} // namespace forgekit
