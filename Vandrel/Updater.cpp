#include "Vandrel/Updater.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Vandrel/UpdateDialog.h"
#include "Vandrel/UpdateSettings.h"

#include <QGuiApplication>
#include <QPointer>
#include <algorithm>

namespace vandrel {

Updater::Updater(UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate, QObject* parent)
    : QObject(parent)
    , m_updaterDelegate(updaterDelegate)
    , m_userDriverDelegate(userDriverDelegate)
    , m_focusProbe([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }) {}

Updater::~Updater() {
    if (m_scheduledCheck)
        m_scheduledCheck->cancel();
}

void Updater::start() {
    if (m_started)
        return;
    m_started = true;
    // The settings window changes these while the program runs; the schedule follows at once.
    const auto followChange = [this](const auto&) {
        reschedule();
    };
    m_settingsObservers.push_back(keys::automaticUpdateChecks().observe(this, followChange));
    m_settingsObservers.push_back(keys::scheduledCheckInterval().observe(this, followChange));
    m_settingsObservers.push_back(keys::feedURL().observe(this, followChange));
    reschedule();
    emit started();
}

bool Updater::automaticallyChecksForUpdates() const {
    return keys::automaticUpdateChecks().read();
}

void Updater::setAutomaticallyChecksForUpdates(bool checks) {
    keys::automaticUpdateChecks().write(checks);
}

int Updater::updateCheckInterval() const {
    return keys::scheduledCheckInterval().read();
}

void Updater::setUpdateCheckInterval(int seconds) {
    keys::scheduledCheckInterval().write(seconds);
}

std::optional<QDateTime> Updater::lastUpdateCheckDate() const {
    return vandrel::lastUpdateCheckDate();
}

QUrl Updater::feedURL() const {
    return configuredFeedURL();
}

QString Updater::currentVersion() {
    const QString version = forgekit::AppIdentity::main().version;
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

void Updater::sendRelaunchNotice() {
    if (m_updaterDelegate)
        m_updaterDelegate->updaterWillRelaunchApplication();
}

void Updater::checkForUpdates() {
    if (m_presenting)
        return;
    if (m_checking) {
        m_userWaiting = true;
        return;
    }
    beginCheck(true);
}

void Updater::checkForUpdatesInBackground() {
    if (m_checking || m_presenting)
        return;
    beginCheck(false);
}

void Updater::beginCheck(bool userInitiated) {
    m_checking = true;
    m_userWaiting = userInitiated;
    m_sessionOpen = true;
    emit changed();

    const QUrl url = feedURL();
    if (url.isEmpty()) {
        QPointer<Updater> self(this);
        forgekit::runOnMainActor([self] {
            if (self)
                self->finishCheck({{},
                                   UpdateCheckError{UpdateCheckError::Kind::noFeedConfigured,
                                                    QStringLiteral("This build has no address to check for "
                                                                   "updates.")}});
        });
        return;
    }
    m_fetcher.fetch(url, [this](const FeedFetcher::Result& result) { finishCheck(result); });
}

void Updater::finishCheck(const FeedFetcher::Result& result) {
    const bool userInitiated = m_userWaiting;
    m_checking = false;
    m_userWaiting = false;

    QStringList skipped;
    const UpdateCheckOutcome outcome = result.error
                                           ? UpdateCheckOutcome::failure(*result.error)
                                           : evaluateUpdateFeed(result.body, currentVersion(), &skipped);
    // Said once per check, whatever the outcome: the feed's publisher has something to mend.
    if (!skipped.isEmpty())
        forgekit::AppLogger::error(
            QStringLiteral("The update feed lists releases whose version cannot be read; they were skipped:"),
            quotedVersions(skipped));
    if (outcome.kind == UpdateCheckOutcome::Kind::failed) {
        if (outcome.error->kind == UpdateCheckError::Kind::noFeedConfigured)
            forgekit::AppLogger::info(QStringLiteral("No update feed configured"));
        else
            forgekit::AppLogger::error(QStringLiteral("Update check failed:"), outcome.error->message);
    } else if (const auto running = Version::parse(currentVersion());
               running && outcome.item->version < *running) {
        forgekit::AppLogger::debug(QStringLiteral("The update feed's newest version is older than this one:"),
                                   outcome.item->version.toString());
    }
    // A failed check counts too: the next scheduled one waits a whole interval instead of retrying at once.
    if (!outcome.error || outcome.error->kind != UpdateCheckError::Kind::noFeedConfigured)
        setLastUpdateCheckDate(forgekit::Clock::current().now());
    reportOutcome(outcome, userInitiated);
    reschedule();
    emit changed();
}

void Updater::reportOutcome(const UpdateCheckOutcome& outcome, bool userInitiated) {
    if (userInitiated) {
        if (outcome.kind == UpdateCheckOutcome::Kind::updateAvailable && m_userDriverDelegate)
            m_userDriverDelegate->willHandleShowingUpdate(true, *outcome.item, UserUpdateState{true});
        showDialogThenEndSession(outcome);
        return;
    }
    if (outcome.kind != UpdateCheckOutcome::Kind::updateAvailable) {
        if (!m_pending)
            endSession();
        return;
    }
    const UpdateItem& item = *outcome.item;
    // While the application announces an update, a scheduled check replaces it only with a newer one; the
    // same version, an older one or a failed check leave the announcement as it is.
    if (m_pending && !(item.version > m_pending->version))
        return;
    bool handle = true;
    if (m_userDriverDelegate && m_userDriverDelegate->supportsGentleScheduledUpdateReminders())
        handle = m_userDriverDelegate->shouldHandleShowingScheduledUpdate(item, m_focusProbe());
    if (m_userDriverDelegate)
        m_userDriverDelegate->willHandleShowingUpdate(handle, item, UserUpdateState{false});
    if (handle) {
        showDialogThenEndSession(outcome);
        return;
    }
    // The application announces it; the session stays open until the user checks.
    m_pending = item;
}

void Updater::showDialogThenEndSession(const UpdateCheckOutcome& outcome) {
    // The dialog runs its own loop: it is shown on a turn of the loop of its own, never inside the
    // network reply's signal.
    m_presenting = true;
    QPointer<Updater> self(this);
    forgekit::runOnMainActor([self, outcome] {
        presentUpdateDialog(
            updateDialogContent(outcome, forgekit::AppIdentity::main().name, currentVersion()));
        if (self) {
            self->m_presenting = false;
            self->endSession();
            // A scheduled check that came due while the dialog was up was passed over: schedule it again.
            if (!self->m_scheduledCheck)
                self->reschedule();
        }
    });
}

void Updater::endSession() {
    if (!m_sessionOpen)
        return;
    if (m_userDriverDelegate)
        m_userDriverDelegate->willFinishUpdateSession();
    m_sessionOpen = false;
    m_pending.reset();
    emit changed();
}

void Updater::reschedule() {
    if (m_scheduledCheck)
        m_scheduledCheck->cancel();
    m_scheduledCheck.reset();
    m_nextCheckAt.reset();
    const int interval = updateCheckInterval();
    if (!m_started || !automaticallyChecksForUpdates() || interval <= 0 || feedURL().isEmpty()) {
        emit changed();
        return;
    }
    const std::int64_t intervalMs =
        static_cast<std::int64_t>(std::max(interval, minimumScheduledInterval)) * 1000;
    std::int64_t delayMs = 0;
    const QDateTime now = forgekit::Clock::current().now();
    if (const auto last = lastUpdateCheckDate()) {
        const std::int64_t sinceLast = last->msecsTo(now);
        // A last check in the future means the clock was set back: wait a whole interval from now.
        delayMs = sinceLast < 0 ? intervalMs : std::max<std::int64_t>(0, intervalMs - sinceLast);
    }
    QPointer<Updater> self(this);
    m_scheduledCheck = forgekit::runOnMainAfterMs(delayMs, [self] {
        if (self)
            self->runScheduledCheck();
    });
    m_nextCheckAt = forgekit::Clock::current().monotonicNanoseconds() + delayMs * 1'000'000;
    emit changed();
}

void Updater::runScheduledCheck() {
    m_scheduledCheck.reset();
    m_nextCheckAt.reset();
    // Also while an update is announced: a newer release published meanwhile replaces the announcement.
    checkForUpdatesInBackground();
}

UpdaterController::UpdaterController(bool startUpdater, UpdaterDelegate* updaterDelegate,
                                     UserDriverDelegate* userDriverDelegate, QObject* parent)
    : QObject(parent)
    , m_updater(new Updater(updaterDelegate, userDriverDelegate, this)) {
    if (startUpdater)
        m_updater->start();
}

void UpdaterController::checkForUpdates(QObject*) {
    m_updater->checkForUpdates();
}

} // namespace vandrel
