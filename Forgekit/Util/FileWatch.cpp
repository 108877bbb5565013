#include "Forgekit/Util/FileWatch.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace forgekit {

namespace {

constexpr std::uint32_t watchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

struct Handler {
    std::function<void()> changed;
    bool active = true;
};

// The one inotify instance of the process and what watches through it. A file watched twice has one watch
// descriptor (the kernel gives the same one for the same file) with two handlers.
//
// Process-lifetime on purpose, outside any `Shared`: subscriptions reach it as they end, which may be as late
// as the process does, and it holds nothing but the inotify instance and the watches of the subscriptions
// alive, each of which removes its own; a reset would cut live subscriptions off from their watches.
class FileWatchHub {
public:
    static FileWatchHub& shared() {
        static FileWatchHub* const hub = new FileWatchHub;
        return *hub;
    }

    Subscription watch(const FilePath& path, std::function<void()> changed) {
        if (!open())
            return {};
        const int wd = inotify_add_watch(m_fd.get(), path.native().c_str(), watchMask);
        if (wd < 0) {
            const int error = errno;
            if (error == ENOSPC && !m_reportedNoWatchLeft) {
                m_reportedNoWatchLeft = true;
                AppLogger::fault(QStringLiteral("Cannot watch file '") + path.string() +
                                 QStringLiteral("': ") + strerrorText(error));
            }
            return {};
        }
        const std::uint64_t id = ++m_lastId;
        m_handlers[wd].emplace(id, std::make_shared<Handler>(Handler{std::move(changed)}));
        m_watchOf.emplace(id, wd);
        return Subscription([id] { shared().unwatch(id); });
    }

private:
    FileWatchHub() = default;

    bool open() {
        if (m_fd.isValid())
            return true;
        if (m_openFailed)
            return false;
        m_fd.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!m_fd.isValid()) {
            m_openFailed = true;
            AppLogger::fault(QStringLiteral("Cannot watch files: ") + strerrorText(errno));
            return false;
        }
        m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { read(); });
        return true;
    }

    void unwatch(std::uint64_t id) {
        const auto owner = m_watchOf.find(id);
        if (owner == m_watchOf.end())
            return;
        const int wd = owner->second;
        m_watchOf.erase(owner);
        const auto handlers = m_handlers.find(wd);
        if (handlers == m_handlers.end())
            return;
        if (const auto handler = handlers->second.find(id); handler != handlers->second.end()) {
            handler->second->active = false;
            handlers->second.erase(handler);
        }
        if (handlers->second.empty()) {
            inotify_rm_watch(m_fd.get(), wd);
            m_handlers.erase(handlers);
        }
    }

    void read() {
        std::set<int> written;
        std::set<int> ended;
        bool overflowed = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(m_fd.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            for (const char* position = buffer; position < buffer + count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(position);
                if (event->mask & IN_Q_OVERFLOW)
                    overflowed = true;
                else
                    written.insert(event->wd);
                if (event->mask & IN_IGNORED)
                    ended.insert(event->wd);
                position += sizeof(inotify_event) + event->len;
            }
        }

        // Handlers may watch or unwatch as they run: they are taken first.
        std::vector<std::shared_ptr<Handler>> due;
        for (const auto& [wd, handlers] : m_handlers) {
            if (!overflowed && !written.contains(wd))
                continue;
            for (const auto& entry : handlers)
                due.push_back(entry.second);
        }
        for (const int wd : ended) {
            const auto handlers = m_handlers.find(wd);
            if (handlers == m_handlers.end())
                continue;
            for (const auto& entry : handlers->second)
                m_watchOf.erase(entry.first);
            m_handlers.erase(handlers);
        }

        // Paced in real time, not by the program's clock: this bounds the wake-ups of busy files and is no
        // rule of the program's behaviour.
        m_notifier->setEnabled(false);
        QTimer::singleShot(FileWatch::pacingMs, m_notifier,
                           [notifier = m_notifier] { notifier->setEnabled(true); });

        for (const auto& handler : due) {
            if (handler->active && handler->changed)
                handler->changed();
        }
    }

    UniqueFd m_fd;
    bool m_openFailed = false;
    bool m_reportedNoWatchLeft = false;
    QSocketNotifier* m_notifier = nullptr;
    std::uint64_t m_lastId = 0;
    std::map<int, std::map<std::uint64_t, std::shared_ptr<Handler>>> m_handlers;
    std::map<std::uint64_t, int> m_watchOf;
};

} // namespace

Subscription FileWatch::watch(const FilePath& path, std::function<void()> changed) {
    return FileWatchHub::shared().watch(path, std::move(changed));
}

} // namespace forgekit
