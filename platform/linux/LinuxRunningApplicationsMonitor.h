#pragma once

#include "platform/Workspace.h"

#include <QTimer>
#include <functional>
#include <map>
#include <memory>

namespace platform {

/// Watches the running applications by scanning them every so often on a background thread and comparing
/// each scan with the last; an application that ends is reported as soon as its process ends. The first scan
/// sets the starting point and is not reported.
class LinuxRunningApplicationsMonitor final : public RunningApplicationsMonitor {
    Q_OBJECT
public:
    /// Gives the running applications; called on a background thread.
    using Scan = std::function<RunningApplicationList()>;

    static constexpr int defaultIntervalMs = 1500;

    explicit LinuxRunningApplicationsMonitor(Scan scan, int intervalMs = defaultIntervalMs,
                                             QObject* parent = nullptr);
    ~LinuxRunningApplicationsMonitor() override;

    RunningApplicationList applications() const override { return m_applications; }

    void start();
    /// Whether the first scan has come in.
    bool hasStarted() const { return m_hasBaseline; }

private:
    void poll();
    void apply(RunningApplicationList scanned);
    void observe(const RunningApplicationPtr& application);
    void handleTermination(const RunningApplicationPtr& application);

    Scan m_scan;
    QTimer m_timer;
    bool m_scanning = false;
    bool m_hasBaseline = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    RunningApplicationList m_applications;
    std::map<const RunningApplication*, forgekit::Subscription> m_observations;
};

} // namespace platform
