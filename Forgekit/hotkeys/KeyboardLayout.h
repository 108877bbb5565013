#pragma once

#include "Forgekit/hotkeys/KeyboardKey.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace forgekit {

/// Tells of changes of the session's keyboard layout (`KeyboardLayout::notifier`).
class KeyboardLayoutNotifier : public QObject {
    Q_OBJECT

signals:
    /// Sent after the current layout changed its characters or was replaced: the key codes of the selected
    /// layout may differ now.
    void keyCodesChanged();
};

/// A keyboard layout: what each physical key types. Keys are named by their standard key codes. Keys that a
/// US keyboard names by a character (letters, digits, punctuation) are found on this layout by that
/// character, so `keyCode(KeyboardKey::z)` on a German layout is the code of the physical Y key, which types
/// z. Main thread only.
class KeyboardLayout : public QObject {
    Q_OBJECT

public:
    /// The text that the physical key with this standard key code types on this layout with no modifier
    /// (with Shift when `shift` is set); none when it types nothing or the layout has no such key.
    virtual std::optional<QString> character(std::uint16_t keyCode, bool shift = false) const = 0;
    /// The standard key code of the physical key that the window system numbers `nativeKeyCode` (an X key
    /// code, as Qt's key events carry it in their native scan code); none when this layout does not know it.
    virtual std::optional<std::uint16_t> standardKeyCode(std::uint32_t nativeKeyCode) const {
        (void)nativeKeyCode;
        return std::nullopt;
    }

    /// The code of the physical key that types `key`'s US character on this layout (keys without one: their
    /// own code); none when no key types it.
    std::optional<std::uint16_t> keyCode(KeyboardKey key) const;
    /// The key whose US character the physical key `keyCode` types on this layout; none when it types no such
    /// character.
    std::optional<KeyboardKey> key(std::uint16_t keyCode) const;
    /// The key for a character typed on this layout (unshifted first, then with Shift): the key of the code
    /// that types it, else the key standardly at that code. None when no key types it.
    std::optional<KeyboardKey> key(const QString& character) const;

    /// The layout of the session, which every key's `character` reads. Until one is installed, a layout
    /// that types nothing.
    static KeyboardLayout& current();
    /// Installs `layout` (nullptr: a layout that types nothing) and announces the change.
    static void setCurrent(std::shared_ptr<KeyboardLayout> layout);
    /// Where changes of the current layout are told.
    static KeyboardLayoutNotifier& notifier();

signals:
    /// Sent after the characters of the keys changed: another layout was selected or the keymap replaced.
    void changed();

protected:
    void notifyChanged() { emit changed(); }
};

/// A layout on which no key types anything.
class EmptyKeyboardLayout : public KeyboardLayout {
public:
    std::optional<QString> character(std::uint16_t, bool) const override { return std::nullopt; }
};

} // namespace forgekit
