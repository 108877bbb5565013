#pragma once

#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/WorkItem.h"
#include "Vandrel/FeedFetcher.h"
#include "Vandrel/UpdateFeed.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

/// Where an update session stands when the user driver hears of an update.
struct UserUpdateState {
    /// Whether the user asked for the check (else it was a scheduled one).
    bool userInitiated = false;
};

/// The application's answers about how updates are announced.
class UserDriverDelegate {
public:
    virtual ~UserDriverDelegate() = default;
    /// Whether the application can announce scheduled updates quietly itself.
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    /// Whether the updater itself shows an update found by a scheduled check, given whether the application
    /// is in immediate focus (only asked when gentle reminders are supported).
    virtual bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) = 0;
    /// Whether the updater will show `item` itself (else the application announces it).
    virtual void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item,
                                         const UserUpdateState& state) = 0;
    /// The update session is about to end.
    virtual void willFinishUpdateSession() = 0;
};

/// What the updater tells the application about itself.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    /// The updater will relaunch the application. This updater never relaunches anything; only
    /// `Updater::sendRelaunchNotice` sends it.
    virtual void updaterWillRelaunchApplication() {}
};

/// Finds out whether a newer version of the program is out: reads the update feed, compares the newest
/// release with the running version, and tells the user. It downloads and installs nothing: a Linux program
/// is updated by its package manager.
///
/// An update session begins with a check. A check the user asked for ends with a dialog (up to date, the
/// new version with its release notes and a Download button, or what went wrong) and the session ends when
/// the dialog closes. A scheduled check is silent unless it finds an update: that one the updater shows when
/// the application is in immediate focus, and otherwise leaves to the application to announce, keeping the
/// session open until the user checks. Scheduled checks go on meanwhile: a newer release replaces the
/// announced one, while the same or an older release, or a failed check, leaves it. Scheduled checks run
/// while `automaticallyChecksForUpdates` holds and the interval is above 0 (shorter ones count as an hour),
/// one interval after the last check. Every failed check writes one log entry. Main thread.
class Updater : public QObject {
    Q_OBJECT
public:
    Updater(UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate,
            QObject* parent = nullptr);
    ~Updater() override;

    /// Starts the schedule; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }

    /// The user's check: fetch the feed, then show the outcome. While a check runs, asking again only makes
    /// sure that its outcome is shown; while a dialog shows, it does nothing.
    void checkForUpdates();
    /// The scheduled check, run now.
    void checkForUpdatesInBackground();

    /// False while a check runs or its dialog shows.
    bool canCheckForUpdates() const { return !m_checking && !m_presenting; }
    bool sessionInProgress() const { return m_sessionOpen; }

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool checks);
    /// Seconds.
    int updateCheckInterval() const;
    void setUpdateCheckInterval(int seconds);
    std::optional<QDateTime> lastUpdateCheckDate() const;
    /// The feed's address now; empty when none is configured.
    QUrl feedURL() const;
    /// The running version as compared with the feed's.
    static QString currentVersion();

    /// When the next scheduled check runs (monotonic nanoseconds); none while none is scheduled.
    std::optional<std::int64_t> nextScheduledCheck() const { return m_nextCheckAt; }

    /// Sends the updater delegate its relaunch notice (for tests of the application's answer).
    void sendRelaunchNotice();

    /// Replaces how the updater tells whether the application is in immediate focus (Qt's application
    /// state by default).
    void setFocusProbe(std::function<bool()> probe) { m_focusProbe = std::move(probe); }
    FeedFetcher& fetcher() { return m_fetcher; }

    /// The shortest interval between scheduled checks, in seconds.
    static constexpr int minimumScheduledInterval = 3600;

signals:
    /// Something the updater shows changed: a check began or ended, the session, the schedule.
    void changed();
    /// The updater was started.
    void started();

private:
    void beginCheck(bool userInitiated);
    void finishCheck(const FeedFetcher::Result& result);
    void reportOutcome(const UpdateCheckOutcome& outcome, bool userInitiated);
    void showDialogThenEndSession(const UpdateCheckOutcome& outcome);
    void endSession();
    void reschedule();
    void runScheduledCheck();

    UpdaterDelegate* m_updaterDelegate;
    UserDriverDelegate* m_userDriverDelegate;
    FeedFetcher m_fetcher;
    std::function<bool()> m_focusProbe;
    forgekit::SubscriptionBag m_settingsObservers;
    forgekit::WorkItemPtr m_scheduledCheck;
    std::optional<std::int64_t> m_nextCheckAt;
    std::optional<UpdateItem> m_pending;
    bool m_started = false;
    bool m_checking = false;
    bool m_presenting = false;
    bool m_userWaiting = false;
    bool m_sessionOpen = false;
};

/// Owns the updater and its delegates' link, as the application holds it.
class UpdaterController : public QObject {
    Q_OBJECT
public:
    /// Makes the updater; starts it at once only when `startUpdater` is set.
    UpdaterController(bool startUpdater, UpdaterDelegate* updaterDelegate,
                      UserDriverDelegate* userDriverDelegate, QObject* parent = nullptr);

    /// Starts the updater; later calls do nothing.
    void startUpdater() { m_updater->start(); }
    Updater* updater() const { return m_updater; }
    /// The user's check; `sender` is not used.
    void checkForUpdates(QObject* sender = nullptr);

private:
    Updater* m_updater;
};

} // namespace vandrel
