#pragma once

#include <QObject>
#include <QPalette>
#include <cstdint>
#include <functional>
#include <optional>

namespace forgekit {

/// The appearance names of the platform: light (aqua) and dark, each plain, vibrant and high-contrast.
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

/// Whether the desktop asks for a dark appearance. Qt 6.4 cannot tell, so this asks the freedesktop
/// appearance portal (its "color-scheme" setting) asynchronously, with a short time limit, and otherwise
/// judges the application palette: dark when the window colour is darker than the window text. Main thread.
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

    /// The shared instance; made on first use, which asks the portal.
    static SystemAppearance& instance();

    /// Replaces how the portal is asked (tests answer without a session bus); an empty reader restores the
    /// D-Bus one. Takes effect with the next `refresh`.
    static void setPortalReader(PortalReader reader);

    /// True when the portal prefers dark, false when it prefers light; otherwise the palette decides.
    bool isDark() const;
    /// The dark or the light appearance, by isDark.
    Appearance appearance() const;

    /// Asks the portal again; an answer to an earlier question, or one after the time limit, is ignored.
    void refresh();

    /// Whether the palette is a dark one: its window colour is darker than its window text.
    static bool paletteIsDark(const QPalette& palette);

signals:
    /// The answer of isDark changed.
    void changed();

private:
    SystemAppearance();
    void takeAnswer(std::uint64_t question, std::optional<ColorScheme> scheme);

    std::uint64_t m_question = 0;
    bool m_waiting = false;
    std::optional<bool> m_portalPrefersDark;
};

} // namespace forgekit
