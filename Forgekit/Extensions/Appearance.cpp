#include "Forgekit/Extensions/Appearance.h"

#include "Forgekit/Util/Dispatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>
#include <mutex>

namespace forgekit {

namespace {

std::mutex readerMutex;
SystemAppearance::PortalReader customReader;

void readPortal(SystemAppearance::Answer answer) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        answer(std::nullopt);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, SystemAppearance::portalTimeLimitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QVariant> reply = *finished;
                         if (reply.isError()) {
                             answer(std::nullopt);
                             return;
                         }
                         // Older portals wrap the value in a second variant.
                         QVariant value = reply.value();
                         while (value.canConvert<QDBusVariant>())
                             value = qvariant_cast<QDBusVariant>(value).variant();
                         bool ok = false;
                         const uint scheme = value.toUInt(&ok);
                         answer(ok ? std::optional<SystemAppearance::ColorScheme>(scheme) : std::nullopt);
                     });
}

} // namespace

SystemAppearance& SystemAppearance::instance() {
    static SystemAppearance* shared = [] {
        auto* appearance = new SystemAppearance;
        appearance->refresh();
        return appearance;
    }();
    return *shared;
}

SystemAppearance::SystemAppearance() = default;

void SystemAppearance::setPortalReader(PortalReader reader) {
    std::lock_guard lock(readerMutex);
    customReader = std::move(reader);
}

bool SystemAppearance::isDark() const {
    if (m_portalPrefersDark)
        return *m_portalPrefersDark;
    return paletteIsDark(QGuiApplication::palette());
}

Appearance SystemAppearance::appearance() const {
    return isDark() ? Appearance::dark() : Appearance::light();
}

void SystemAppearance::refresh() {
    const std::uint64_t question = ++m_question;
    m_waiting = true;
    QPointer<SystemAppearance> self(this);
    runOnMainAfterMs(portalTimeLimitMs, [self, question] {
        if (self && self->m_question == question && self->m_waiting)
            self->takeAnswer(question, std::nullopt);
    });
    PortalReader reader;
    {
        std::lock_guard lock(readerMutex);
        reader = customReader ? customReader : PortalReader(readPortal);
    }
    reader([self, question](std::optional<ColorScheme> scheme) {
        runOnMainSync([&] {
            if (self)
                self->takeAnswer(question, scheme);
        });
    });
}

void SystemAppearance::takeAnswer(std::uint64_t question, std::optional<ColorScheme> scheme) {
    if (question != m_question || !m_waiting)
        return;
    m_waiting = false;
    const bool wasDark = isDark();
    if (scheme == 1u)
        m_portalPrefersDark = true;
    else if (scheme == 2u)
        m_portalPrefersDark = false;
    else
        m_portalPrefersDark.reset();
    if (isDark() != wasDark)
        emit changed();
}

bool SystemAppearance::paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

} // namespace forgekit
