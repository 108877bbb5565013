#include "platform/linux/LinuxRunningApplicationsMonitor.h"

#include "Forgekit/Util/Dispatch.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

bool contains(const RunningApplicationList& list, const RunningApplicationPtr& application) {
    return std::find(list.begin(), list.end(), application) != list.end();
}

} // namespace

LinuxRunningApplicationsMonitor::LinuxRunningApplicationsMonitor(Scan scan, int intervalMs,
                                                                 int hiddenIntervalMs, QObject* parent)
    : RunningApplicationsMonitor(parent)
    , m_scan(std::move(scan))
    , m_shownIntervalMs(intervalMs)
    , m_hiddenIntervalMs(hiddenIntervalMs) {
    setInterval(hiddenIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LinuxRunningApplicationsMonitor::poll);
}

LinuxRunningApplicationsMonitor::~LinuxRunningApplicationsMonitor() {
    *m_alive = false;
}

void LinuxRunningApplicationsMonitor::wantedChanged(bool wanted) {
    ++m_watch;
    m_scanning = false;
    m_hasBaseline = false;
    if (!wanted) {
        m_timer.stop();
        return;
    }
    m_timer.start();
    poll();
}

void LinuxRunningApplicationsMonitor::setInterval(int intervalMs) {
    // An interval of whole seconds may fall in with the program's other wake-ups (to the second).
    m_timer.setTimerType(intervalMs >= 1000 && intervalMs % 1000 == 0 ? Qt::VeryCoarseTimer
                                                                      : Qt::CoarseTimer);
    m_timer.setInterval(intervalMs);
}

void LinuxRunningApplicationsMonitor::setWindowShown(bool shown) {
    const int interval = shown ? m_shownIntervalMs : m_hiddenIntervalMs;
    if (m_timer.interval() == interval)
        return;
    setInterval(interval);
    // A window that shows shows what runs now, not what ran at the last look.
    if (shown && isWanted())
        poll();
}

void LinuxRunningApplicationsMonitor::poll() {
    if (m_scanning || (m_hasBaseline && m_newsCheck && !m_newsCheck()))
        return;
    m_scanning = true;
    auto alive = m_alive;
    forgekit::runInBackground([this, alive, watch = m_watch, scan = m_scan, full = !m_hasBaseline] {
        auto scanned = std::make_shared<RunningApplicationList>(scan(full));
        forgekit::runOnMainAsync([this, alive, watch, scanned] {
            // Checked on the main thread, where the monitor is destroyed and its watches begin and end.
            if (!*alive || watch != m_watch)
                return;
            m_scanning = false;
            apply(std::move(*scanned));
        });
    });
}

void LinuxRunningApplicationsMonitor::apply(RunningApplicationList scanned) {
    // An application whose end has been seen (and maybe reported) is not brought back by an older scan.
    std::erase_if(scanned, [](const RunningApplicationPtr& application) {
        return !application || application->isTerminated();
    });
    RunningApplicationList ended;
    for (const auto& application : m_applications) {
        if (!contains(scanned, application))
            ended.push_back(application);
    }
    RunningApplicationList started;
    for (const auto& application : scanned) {
        if (!contains(m_applications, application))
            started.push_back(application);
    }
    m_applications = std::move(scanned);
    for (const auto& application : ended)
        m_observations.erase(application.get());
    for (const auto& application : started)
        observe(application);
    // What runs when a watch begins is where it starts from. Applications of the list that the look no
    // longer finds are reported all the same: their ends are news.
    if (!std::exchange(m_hasBaseline, true))
        started.clear();
    if (ended.empty() && started.empty())
        return;
    emit changed(ended, started);
    for (const auto& application : ended) {
        if (application->isTerminated())
            emit didTerminate(application);
    }
}

void LinuxRunningApplicationsMonitor::observe(const RunningApplicationPtr& application) {
    std::weak_ptr<RunningApplication> weak = application;
    auto alive = m_alive;
    m_observations[application.get()] = application->observeTerminated([this, weak, alive](bool terminated) {
        if (!terminated)
            return;
        // Reported on a later turn: the first value may arrive while the list is being changed.
        forgekit::runOnMainActor([this, weak, alive] {
            if (!*alive)
                return;
            if (auto application = weak.lock())
                handleTermination(application);
        });
    });
}

void LinuxRunningApplicationsMonitor::handleTermination(const RunningApplicationPtr& application) {
    const auto position = std::find(m_applications.begin(), m_applications.end(), application);
    if (position == m_applications.end())
        return;
    m_applications.erase(position);
    m_observations.erase(application.get());
    emit changed({application}, {});
    emit didTerminate(application);
}

} // namespace platform
