#pragma once

#include "Forgekit/Util/WorkItem.h"

#include <cstdint>
#include <memory>

namespace forgekit {

/// Where delayed work for the main thread goes. The real scheduler uses precise Qt timers on the main loop;
/// tests install a fake one that runs due work when its clock is advanced.
class MainScheduler {
public:
    virtual ~MainScheduler() = default;
    /// Runs `item` on the main thread once `delayNanoseconds` have passed (0 means a later turn of the loop).
    virtual void schedule(std::int64_t delayNanoseconds, WorkItemPtr item) = 0;

    static MainScheduler& current();
    /// Installs `scheduler` (nullptr restores the real one).
    static void setCurrent(std::shared_ptr<MainScheduler> scheduler);
};

class QtMainScheduler : public MainScheduler {
public:
    void schedule(std::int64_t delayNanoseconds, WorkItemPtr item) override;
};

} // namespace forgekit
