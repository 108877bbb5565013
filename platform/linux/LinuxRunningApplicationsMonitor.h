#pragma once

#include "platform/Workspace.h"

#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace platform {

/// Watches the running applications, while it is wanted, by looking at them every so often on a background
/// thread (less often while no window shows) and comparing each look with the last; an application that ends
/// is reported as soon as its process ends, wanted or not. The first look of each watch is a full one and
/// sets the starting point: what runs by then is not reported as started. Unwanted, it neither looks nor
/// wakes the program.
class LinuxRunningApplicationsMonitor final : public RunningApplicationsMonitor {
    Q_OBJECT
public:
    /// Gives the running applications; called on a background thread, one call at a time. `full` for the
    /// first look of a watch: the others may read only what changed since the look before.
    using Scan = std::function<RunningApplicationList(bool full)>;

    static constexpr int defaultIntervalMs = 1500;
    static constexpr int defaultHiddenIntervalMs = 10000;

    /// Looks every `intervalMs` while a window shows, else every `hiddenIntervalMs`.
    explicit LinuxRunningApplicationsMonitor(Scan scan, int intervalMs = defaultIntervalMs,
                                             int hiddenIntervalMs = defaultHiddenIntervalMs,
                                             QObject* parent = nullptr);
    ~LinuxRunningApplicationsMonitor() override;

    RunningApplicationList applications() const override { return m_applications; }

    /// Whether the first look of the current watch has come in.
    bool hasStarted() const { return m_hasBaseline; }

    void setWindowShown(bool shown) override;
    /// Asked on the main thread before each look but a watch's first: whether the look may find anything
    /// new. A look that would find nothing is not made (ends are reported as they come all the same). It
    /// must be cheap: it runs on the main thread.
    void setNewsCheck(std::function<bool()> check) { m_newsCheck = std::move(check); }

protected:
    void wantedChanged(bool wanted) override;

private:
    void setInterval(int intervalMs);
    void poll();
    void apply(RunningApplicationList scanned);
    void observe(const RunningApplicationPtr& application);
    void handleTermination(const RunningApplicationPtr& application);

    Scan m_scan;
    std::function<bool()> m_newsCheck;
    const int m_shownIntervalMs;
    const int m_hiddenIntervalMs;
    QTimer m_timer;
    bool m_scanning = false;
    bool m_hasBaseline = false;
    /// Counts the watches; a look that a watch began is dropped when it comes back after that watch.
    std::uint64_t m_watch = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    RunningApplicationList m_applications;
    std::map<const RunningApplication*, forgekit::Subscription> m_observations;
};

} // namespace platform
