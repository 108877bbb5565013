#pragma once

#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/cloudsync/CloudDefaultsSync.h"
#include "Forgekit/cloudsync/CloudKeyValueStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

[[maybe_unused]] inline void PrintTo(const QJsonValue& value, std::ostream* out) {
    *out << (value.isUndefined() ? QByteArray("undefined")
                                 : QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                .constData();
}
[[maybe_unused]] inline void PrintTo(const QJsonObject& object, std::ostream* out) {
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).constData();
}
[[maybe_unused]] inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace forgekit {
[[maybe_unused]] inline void PrintTo(CloudDefaultsSync::DataStore side, std::ostream* out) {
    *out << (side == CloudDefaultsSync::DataStore::local ? "local" : "remote");
}
} // namespace forgekit

namespace cloudtest {

/// The key under which the sync keeps its own state.
inline const QString syncKey = QString::fromLatin1(forgekit::CloudDefaultsSync::NimbraSyncKey);

/// The debug lines of subscribing and unsubscribing a key.
inline QString subscribed(const QString& key) {
    return QStringLiteral("[Nimbra] Subscribed '%1' for observation.").arg(key);
}
inline QString unsubscribed(const QString& key) {
    return QStringLiteral("[Nimbra] Unsubscribed '%1' from observation.").arg(key);
}

/// The clock's now as the store keeps dates.
inline QJsonValue now() {
    return forgekit::SettingsStore::fromDate(forgekit::Clock::current().now());
}

inline QString folderIn(const QString& name) {
    return testsupport::testRoot() + QLatin1Char('/') + name;
}

inline QJsonValue dateAt(qint64 seconds) {
    return forgekit::SettingsStore::fromDate(QDateTime::fromSecsSinceEpoch(seconds));
}

/// Counts the posts of a notification centre.
struct PostCounter {
    explicit PostCounter(const forgekit::Signal<>& center)
        : subscription(center.connect([this] { ++count; })) {}
    std::atomic<int> count{0};
    forgekit::Subscription subscription;
};

/// Keeps the debug lines written while it lives (debug output on).
class DebugLines {
public:
    DebugLines() {
        forgekit::CloudDefaultsSync::setDebugEnabled(true);
        forgekit::CloudDefaultsSync::setDebugWriter([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    ~DebugLines() {
        forgekit::CloudDefaultsSync::setDebugWriter(nullptr);
        forgekit::CloudDefaultsSync::setDebugEnabled(false);
    }
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QStringList take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

/// One machine: its own settings file, a cloud store on the shared sync folder, its own notification centre
/// and a sync object over them.
struct Machine {
    explicit Machine(const QString& name, const QString& cloudFolder = folderIn(QStringLiteral("cloud")))
        : settings(
              std::make_shared<forgekit::SettingsStore>(folderIn(name) + QStringLiteral("/settings.json")))
        , cloud(forgekit::CloudKeyValueStore::create(cloudFolder))
        , center(std::make_shared<forgekit::Signal<>>())
        , sync(forgekit::CloudDefaultsSync::create({settings, cloud, center})) {}

    /// Waits for the work queued on the sync's queue.
    void drain() {
        sync->nimbraQueue().sync([] {});
    }

    std::shared_ptr<forgekit::SettingsStore> settings;
    std::shared_ptr<forgekit::CloudKeyValueStore> cloud;
    std::shared_ptr<forgekit::Signal<>> center;
    std::shared_ptr<forgekit::CloudDefaultsSync> sync;
};

/// Runs the main loop and the fake clock in small steps until nothing has been pending for a while: the
/// folder watches, the debounces and the queued pushes have all done their work.
inline bool settle(testsupport::FakeTime& time, const std::vector<Machine*>& machines, int maxSteps = 600) {
    int quiet = 0;
    for (int step = 0; step < maxSteps; ++step) {
        for (Machine* machine : machines)
            machine->drain();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const bool idle = time.scheduler().pendingCount() == 0;
        time.advanceMs(50);
        quiet = idle ? quiet + 1 : 0;
        if (quiet >= 10)
            return true;
    }
    return false;
}

} // namespace cloudtest
