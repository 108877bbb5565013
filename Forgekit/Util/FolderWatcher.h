#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace forgekit {

/// One change reported by a folder watch.
struct FolderEvent {
    FilePath path;
    std::uint32_t flags = 0;
    std::uint64_t id = 0;

    /// A text that identifies the event, for the log.
    QString description() const;
};

/// Folder watches keyed by an owner: each owner has at most one running watch (a stream), and handlers run on
/// the main thread. A stream covers each given folder and every sub-folder at any depth, also those created
/// later. Streams are created, stopped and delivered on the main thread only.
///
/// Changes are reported with the event-flag values below. With `createFlagNoDefer` the first change after a
/// quiet period of `latency` seconds is delivered at once (or `settle` seconds later, with what came
/// meanwhile, for a stream given one) and later ones are gathered until `latency` has passed since the last
/// delivery; without it every change waits `latency`. Changes to one path within a
/// delivery are reported as one event whose flags are combined. When the kernel dropped changes (its queue
/// overflowed), each watched folder is reported with `eventFlagMustScanSubDirs | eventFlagKernelDropped |
/// eventFlagItemModified`, so that a caller rescans. A watched folder that is deleted, renamed or replaced is
/// reported as removed or renamed, and its watch then ends (logged).
class FolderWatcher {
public:
    using Handler = std::function<void(const FolderEvent&)>;
    /// Receives the events of one delivery together, in the order of their first change.
    using BatchHandler = std::function<void(const std::vector<FolderEvent>&)>;

    /// Report only changes made from now on (every since-when value is taken this way: no history is kept).
    static constexpr std::uint64_t sinceNow = ~std::uint64_t{0};

    static constexpr std::uint32_t createFlagNoDefer = 0x02;
    /// Report changes per entry; without it a change is reported as its folder's path with no item flags.
    static constexpr std::uint32_t createFlagFileEvents = 0x10;

    static constexpr std::uint32_t eventFlagMustScanSubDirs = 0x01;
    static constexpr std::uint32_t eventFlagKernelDropped = 0x04;
    static constexpr std::uint32_t eventFlagItemCreated = 0x100;
    static constexpr std::uint32_t eventFlagItemRemoved = 0x200;
    static constexpr std::uint32_t eventFlagItemInodeMetaMod = 0x400;
    static constexpr std::uint32_t eventFlagItemRenamed = 0x800;
    static constexpr std::uint32_t eventFlagItemModified = 0x1000;

    FolderWatcher() = delete;

    /// Starts a stream on `paths` for `owner`, replacing (and stopping) the owner's earlier stream. Throws
    /// PlatformError when a folder cannot be watched (missing, not a folder, no watch left); the owner's
    /// earlier stream then keeps running.
    static void watch(const std::vector<FilePath>& paths, const void* owner, std::uint64_t sinceWhen,
                      std::uint32_t flags, Handler handler, double latency);
    /// As `watch`, with each delivery handed over as one batch (never an empty one): every change read from
    /// inotify since the last delivery. With `createFlagNoDefer` and a `settle` above 0, the first change
    /// after a quiet period waits that long for the changes that follow it: a file written under one name and
    /// renamed at once comes in one delivery.
    static void watchBatches(const std::vector<FilePath>& paths, const void* owner, std::uint64_t sinceWhen,
                             std::uint32_t flags, BatchHandler handler, double latency, double settle = 0);
    /// Hands back, instead of delivering them, the changes that the owner's stream has been told of and not
    /// yet delivered: what the kernel has queued for it and what it gathered for a later delivery (as one
    /// batch would give them; none for an owner without a stream). Taking them counts as a delivery for
    /// `createFlagNoDefer`, and they are not delivered any more. A caller that is about to read the watched
    /// folders anyway learns this way which changes its reading covers: every change made before the call.
    static std::vector<FolderEvent> takeUndelivered(const void* owner);
    /// Stops the owner's stream; does nothing for an owner without one.
    static void stop(const void* owner);
};

using ForgekitFSEvents = FolderWatcher;

} // namespace forgekit
