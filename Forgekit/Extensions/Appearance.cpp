#include "Forgekit/Extensions/Appearance.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Shared.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <mutex>

namespace forgekit {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

std::mutex readerMutex;
SystemAppearance::PortalReader customReader;

// Older portals wrap the value of Read in a second variant.
std::optional<SystemAppearance::ColorScheme> schemeFrom(QVariant value) {
    while (value.canConvert<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<SystemAppearance::ColorScheme>(scheme) : std::nullopt;
}

void readPortal(const QDBusConnection& bus, SystemAppearance::Answer answer) {
    if (!bus.isConnected()) {
        answer(std::nullopt);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, SystemAppearance::portalTimeLimitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QVariant> reply = *finished;
                         answer(reply.isError() ? std::nullopt : schemeFrom(reply.value()));
                     });
}

} // namespace

QByteArray SystemAppearance::overrideVariable() {
    return AppIdentity::main().environmentVariable("APPEARANCE");
}

SystemAppearance& SystemAppearance::instance() {
    static const Shared<SystemAppearance> owner([] {
        std::shared_ptr<SystemAppearance> appearance(new SystemAppearance);
        appearance->subscribe();
        appearance->refresh();
        return appearance;
    });
    return owner.get();
}

SystemAppearance::SystemAppearance()
    : m_override(parseOverride(qgetenv(overrideVariable())))
    , m_bus(std::make_unique<QDBusConnection>(QDBusConnection::sessionBus())) {
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
    m_lastDark = isDark();
}

void SystemAppearance::setPortalReader(PortalReader reader) {
    std::lock_guard lock(readerMutex);
    customReader = std::move(reader);
}

std::optional<bool> SystemAppearance::parseOverride(const QByteArray& value) {
    const QByteArray word = value.trimmed().toLower();
    if (word == "dark")
        return true;
    if (word == "light")
        return false;
    return std::nullopt;
}

bool SystemAppearance::isDark() const {
    if (m_override)
        return *m_override;
    if (m_portalPrefersDark)
        return *m_portalPrefersDark;
    return paletteIsDark(m_fallbackPalette ? *m_fallbackPalette : QGuiApplication::palette());
}

Appearance SystemAppearance::appearance() const {
    return isDark() ? Appearance::dark() : Appearance::light();
}

void SystemAppearance::setOverride(std::optional<bool> dark) {
    m_override = dark;
    reevaluate();
}

void SystemAppearance::usePortalBus(const QDBusConnection& bus) {
    unsubscribe();
    m_bus = std::make_unique<QDBusConnection>(bus);
    subscribe();
    refresh();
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
        reader = customReader;
    }
    if (!reader) {
        const QDBusConnection bus = *m_bus;
        reader = [bus](Answer answer) {
            readPortal(bus, std::move(answer));
        };
    }
    reader([self, question](std::optional<ColorScheme> scheme) {
        runOnMainSync([&] {
            if (self)
                self->takeAnswer(question, scheme);
        });
    });
}

void SystemAppearance::setFallbackPalette(std::optional<QPalette> palette) {
    m_fallbackPalette = std::move(palette);
    reevaluate();
}

void SystemAppearance::takeAnswer(std::uint64_t question, std::optional<ColorScheme> scheme) {
    if (question != m_question || !m_waiting)
        return;
    m_waiting = false;
    takeScheme(scheme);
}

void SystemAppearance::takeScheme(std::optional<ColorScheme> scheme) {
    if (scheme == 1u)
        m_portalPrefersDark = true;
    else if (scheme == 2u)
        m_portalPrefersDark = false;
    else
        m_portalPrefersDark.reset();
    reevaluate();
}

void SystemAppearance::reevaluate() {
    const bool dark = isDark();
    if (dark == m_lastDark)
        return;
    m_lastDark = dark;
    emit changed();
}

void SystemAppearance::portalSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != appearanceGroup ||
        arguments[1].toString() != colorSchemeKey)
        return;
    // The signal is newer than any answer still on its way.
    m_waiting = false;
    ++m_question;
    takeScheme(schemeFrom(arguments[2]));
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        reevaluate();
    return QObject::eventFilter(watched, event);
}

// QtDBus compares slot signatures as written: the signature must be in its normalised form. The slot takes
// the whole message and checks the arguments itself, so that a portal sending other types is ignored.
static QByteArray settingChangedSlot() {
    return QByteArray::number(QSLOT_CODE) +
           QMetaObject::normalizedSignature("portalSettingChanged(QDBusMessage)");
}

void SystemAppearance::subscribe() {
    if (m_bus->isConnected())
        m_bus->connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                       settingChangedSlot().constData());
}

void SystemAppearance::unsubscribe() {
    if (m_bus->isConnected())
        m_bus->disconnect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                          this, settingChangedSlot().constData());
}

bool SystemAppearance::paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

} // namespace forgekit
