/*
 * Decides whether the program should look dark, and emits changed only when that answer flips. The
 * constructor reads the environment override, follows the portal's SettingChanged signal on the
 * session bus and watches the application for palette changes. instance() then calls refresh,
 * which asks the portal under a numbered question so that only the newest answer within the time
 * limit counts. Portal answers and signals, the override and the fallback palette all end in
 * reevaluate, which compares isDark with the last answer it reported.
 */
#include "Forgekit/Extensions/Appearance.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/PortalSettings.h"
#include "Forgekit/Util/Shared.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <mutex>

namespace forgekit {

namespace {

// Names the portal setting that is read, and the only group and key whose SettingChanged signals
// are taken.
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// customReader is shared by every caller of the static setPortalReader; refresh copies it under
// this mutex and never calls it while holding the lock.
std::mutex readerMutex;
SystemAppearance::PortalReader customReader;

// A value that does not convert to an unsigned number gives none, which takeScheme treats like "no
// preference", so the palette decides; QVariant(1) gives 1, dark.
std::optional<SystemAppearance::ColorScheme> schemeFrom(const QVariant& value) {
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<SystemAppearance::ColorScheme>(scheme) : std::nullopt;
}

} // namespace

QByteArray SystemAppearance::overrideVariable() {
    return AppIdentity::main().environmentVariable("APPEARANCE");
}

SystemAppearance& SystemAppearance::instance() {
    // The first question to the portal is asked once the instance exists; until it is answered,
    // isDark falls back to the palette.
    static const Shared<SystemAppearance> owner([] {
        std::shared_ptr<SystemAppearance> appearance(new SystemAppearance);
        appearance->refresh();
        return appearance;
    });
    return owner.get();
}

SystemAppearance::SystemAppearance()
    : m_override(parseOverride(qgetenv(overrideVariable()))) {
    followPortal(QDBusConnection::sessionBus());
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // Seeds the last reported answer so that the first reevaluate emits changed only on a real
    // difference.
    m_lastDark = isDark();
}

SystemAppearance::~SystemAppearance() = default;

void SystemAppearance::followPortal(const QDBusConnection& bus) {
    // Replacing the previous PortalSettings destroys it, and its connection with it, so only
    // signals from the new bus are followed.
    m_portal = std::make_unique<PortalSettings>(bus);
    connect(m_portal.get(), &PortalSettings::settingChanged, this, &SystemAppearance::portalSettingChanged);
}

void SystemAppearance::setPortalReader(PortalReader reader) {
    std::lock_guard lock(readerMutex);
    customReader = std::move(reader);
}

std::optional<bool> SystemAppearance::parseOverride(const QByteArray& value) {
    // " Dark\n" becomes "dark" and gives true; "yes" gives none.
    const QByteArray word = value.trimmed().toLower();
    if (word == "dark")
        return true;
    if (word == "light")
        return false;
    return std::nullopt;
}

bool SystemAppearance::isDark() const {
    // Order of sources: override, then the portal's preference, then the fallback palette or the
    // application's palette.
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
    followPortal(bus);
    refresh();
}

void SystemAppearance::refresh() {
    // Every refresh takes a new question number; the time-out or an answer carrying an older
    // number fails the check in takeAnswer.
    const std::uint64_t question = ++m_question;
    m_waiting = true;
    QPointer<SystemAppearance> self(this);
    // When no answer has come within portalTimeLimitMs, the question is settled as "no
    // preference", which clears the portal's say; the QPointer skips this once the object is gone.
    runOnMainAfterMs(portalTimeLimitMs, [self, question] {
        if (self && self->m_question == question && self->m_waiting)
            self->takeAnswer(question, std::nullopt);
    });
    PortalReader reader;
    {
        std::lock_guard lock(readerMutex);
        reader = customReader;
    }
    // The default reader asks over D-Bus; a missing value, or one that is not a number, is
    // answered as none.
    if (!reader) {
        reader = [portal = m_portal.get()](Answer answer) {
            portal->read(appearanceGroup, colorSchemeKey, portalTimeLimitMs,
                         [answer = std::move(answer)](const std::optional<QVariant>& value) {
                             answer(value ? schemeFrom(*value) : std::nullopt);
                         });
        };
    }
    // The answer is handed to runOnMainSync, and takeAnswer runs only while the object still
    // exists.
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
    // An answer to question 3 after refresh has asked question 4, or any answer after the time-out
    // already settled the question, is dropped.
    if (question != m_question || !m_waiting)
        return;
    m_waiting = false;
    takeScheme(scheme);
}

void SystemAppearance::takeScheme(std::optional<ColorScheme> scheme) {
    // None compares unequal to both numbers, so none, 0 and any unknown value all clear the
    // portal's preference.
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

void SystemAppearance::portalSettingChanged(const QString& group, const QString& key, const QVariant& value) {
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    // The signal is newer than any answer still on its way.
    m_waiting = false;
    // Bumping the number also invalidates the pending time-out and any late reader answer for the
    // old question.
    ++m_question;
    takeScheme(schemeFrom(value));
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    // The event is always passed on to the base class, so the filter never consumes it.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        reevaluate();
    return QObject::eventFilter(watched, event);
}

bool SystemAppearance::paletteIsDark(const QPalette& palette) {
    // White window (1.0) with black text (0.0) is light; equal lightness counts as not dark.
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

} // namespace forgekit
