#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QPalette>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace forgekit {

class PortalSettings;

/// The appearance names: light (aqua) and dark, each plain, vibrant and high-contrast. The desktop portal's
/// "color-scheme" gives only light or dark; the other names are kept for the look functions that take them.
enum class AppearanceName {
    aqua,
    darkAqua,
    vibrantLight,
    vibrantDark,
    accessibilityHighContrastAqua,
    accessibilityHighContrastDarkAqua,
    accessibilityHighContrastVibrantLight,
    accessibilityHighContrastVibrantDark,
};

/// An appearance, known by its name.
class Appearance {
public:
    explicit constexpr Appearance(AppearanceName name)
        : m_name(name) {}

    constexpr AppearanceName name() const { return m_name; }
    /// True for the dark and the vibrant dark appearance only; the high-contrast variants count as light.
    constexpr bool isDark() const {
        return m_name == AppearanceName::darkAqua || m_name == AppearanceName::vibrantDark;
    }

    static constexpr Appearance dark() { return Appearance(AppearanceName::darkAqua); }
    static constexpr Appearance light() { return Appearance(AppearanceName::aqua); }
    static constexpr Appearance vibrantDark() { return Appearance(AppearanceName::vibrantDark); }
    static constexpr Appearance vibrantLight() { return Appearance(AppearanceName::vibrantLight); }

    constexpr bool operator==(const Appearance&) const = default;

private:
    AppearanceName m_name;
};

/// Whether the desktop asks for a dark appearance. Qt 6.4 cannot tell, so the answer comes from, in this
/// order: an override (the environment variable `overrideVariable`, "light" or "dark", read once, or
/// `setOverride`), for tests and screenshots; the freedesktop appearance portal's "color-scheme" setting,
/// asked asynchronously with a short time limit and followed through its SettingChanged signal; and
/// otherwise the palette: dark when the window colour is darker than the window text. Main thread.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    /// The portal's colour-scheme preference: 0 none, 1 dark, 2 light.
    using ColorScheme = std::uint32_t;
    using Answer = std::function<void(std::optional<ColorScheme>)>;
    /// Asks the portal and calls the answer once, on the main thread, or never. None means the portal did
    /// not answer. Its answer counts only when it arrives within `portalTimeLimitMs`.
    using PortalReader = std::function<void(Answer)>;

    static constexpr int portalTimeLimitMs = 500;
    /// The program's "<PREFIX>_APPEARANCE" (DAWNBOX_APPEARANCE for Dawnbox; see `AppIdentity`).
    static QByteArray overrideVariable();

    ~SystemAppearance() override;

    /// The shared instance; made on first use, which asks the portal on the session bus.
    static SystemAppearance& instance();

    /// Replaces how the portal is asked (tests answer without a session bus); an empty reader restores the
    /// D-Bus one. Takes effect with the next `refresh`.
    static void setPortalReader(PortalReader reader);

    /// The override that a value of `overrideVariable` gives: dark for "dark", light for "light" (letter
    /// case and surrounding blanks do not matter), none for anything else.
    static std::optional<bool> parseOverride(const QByteArray& value);

    /// True when the portal prefers dark, false when it prefers light; otherwise the palette decides.
    bool isDark() const;
    /// The dark or the light appearance, by isDark.
    Appearance appearance() const;

    /// Forces dark (true) or light (false) whatever the portal and the palette say; none lifts it.
    void setOverride(std::optional<bool> dark);
    std::optional<bool> override() const { return m_override; }

    /// Asks the portal on `bus` from now on and follows its changes there (the session bus at first).
    void usePortalBus(const QDBusConnection& bus);

    /// Asks the portal again; an answer to an earlier question, or one after the time limit, is ignored.
    void refresh();

    /// The palette that the last source judges in place of the application's; none judges the
    /// application's. A kit that installs palettes of its own gives the desktop's here.
    void setFallbackPalette(std::optional<QPalette> palette);

    /// Whether the palette is a dark one: its window colour is darker than its window text.
    static bool paletteIsDark(const QPalette& palette);

signals:
    /// The answer of isDark changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SystemAppearance();
    /// Asks, and follows, the portal on `bus`.
    void followPortal(const QDBusConnection& bus);
    void portalSettingChanged(const QString& group, const QString& key, const QVariant& value);
    void takeAnswer(std::uint64_t question, std::optional<ColorScheme> scheme);
    void takeScheme(std::optional<ColorScheme> scheme);
    void reevaluate();

    std::uint64_t m_question = 0;
    bool m_waiting = false;
    std::optional<bool> m_override;
    std::optional<bool> m_portalPrefersDark;
    std::optional<QPalette> m_fallbackPalette;
    std::unique_ptr<PortalSettings> m_portal;
    bool m_lastDark = false;
};

} // namespace forgekit
