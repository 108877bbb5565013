#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/Util/Observable.h"
#include "Forgekit/hotkeys/KeyboardKey.h"
#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/Palette.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

class QKeyEvent;

namespace forgekit {

class AnimatedValue;
class EnvState;
class KeyboardLayout;

using KeySet = std::set<KeyboardKey>;

/// The physical key of a key press, read from the window system's key code through a keyboard layout: its
/// standard key code and the key it stands for there (the layout's key for a character key, so the physical
/// Y key of a German layout is Z; the key of that position otherwise).
struct PressedKey {
    KeyboardKey key;
    std::uint16_t keyCode;
    bool operator==(const PressedKey&) const = default;
};

/// The key pressed, from the event's native key code (an X key code) through `layout`. When the layout does
/// not know the code, the keys that type no character (Escape, Tab, Return, the function and arrow keys and
/// their kin) are still found by `qtKey`; characters never are (they depend on the layout). None: no key.
std::optional<PressedKey> pressedKey(std::uint32_t nativeKeyCode, int qtKey, const KeyboardLayout& layout);

/// What the key types ignoring every modifier but Shift, as the recorder compares it; none when nothing.
std::optional<QString> charactersIgnoringModifiers(std::uint16_t keyCode, bool shift,
                                                   const KeyboardLayout& layout);

/// What recording does with a key press.
enum class RecordingOutcome {
    ignore, ///< nothing changes; recording goes on
    cancel, ///< Escape: recording stops, the key stays
    accept, ///< recording stops with the key
};

/// The recorder's rule for one press: Escape cancels; with `allowedKeys` the key must be one of them;
/// without, the characters it types (lower-cased) must be a digit or a letter a to z, so Tab, Delete and the
/// function keys are refused, Shift-A passes and Shift-1 (which types "!" on a US layout) does not.
RecordingOutcome recordingOutcome(const PressedKey& pressed, const std::optional<QString>& characters,
                                  const std::optional<KeySet>& allowedKeys);

/// What a standard key code types: the current layout's character for it with no modifier; else the
/// `character` of the key with that code; else the empty text.
QString characterForKeyCode(std::uint16_t keyCode);

/// The invisible view that takes keyboard focus while a key records and turns the next suitable key press
/// into a key: Escape cancels (recording stops, `onCancel` runs); an accepted key stops recording and is
/// stored without modifiers; anything else is swallowed and recording goes on. No key press passes through
/// it, Tab and the application's shortcuts included. Keys are read physically (see `pressedKey`), through the
/// hotkey manager's keyboard layout.
class KeyEventHandling : public QWidget {
    Q_OBJECT
public:
    KeyEventHandling(Binding<bool> recording, Binding<KeyboardKey> key,
                     std::optional<KeySet> allowedKeys = {}, std::function<void()> onCancel = {},
                     QWidget* parent = nullptr);

    /// Takes the keyboard focus (on the next turn of the loop) while recording, gives it up otherwise.
    void updateFocus();

    /// Handles one key press as `keyPressEvent` does; true when it was the recorder's (always, while it has
    /// its bindings).
    void handleKey(std::uint32_t nativeKeyCode, int qtKey, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Binding<bool> m_recording;
    Binding<KeyboardKey> m_key;
    std::optional<KeySet> m_allowedKeys;
    std::function<void()> m_onCancel;
};

/// The choices of a DynamicKey beyond its key, in the order of its initialiser.
struct DynamicKeyOptions {
    /// None: the key never records (a click writes to a constant).
    std::optional<Binding<bool>> recording{};
    Color recordingColor = paletteRed();
    Color darkHoverColor = paletteRed();
    Color lightHoverColor = paletteLightGold();
    /// None: letters and digits only.
    std::optional<KeySet> allowedKeys{};
    std::optional<qreal> width{};
};

/// A button that shows a key as the character it types on the current layout and records a new one: a click
/// starts recording (the key turns the recording colour), and the next suitable key press replaces the key
/// (see KeyEventHandling). Only one key records at a time: every key under one EnvState (a ForgekitView gives
/// one) stops when another starts, and a click on a key while another records only stops the other. A key
/// stops recording when it is hidden, on Escape, and when anything clears the EnvState's `recording`.
class DynamicKey : public StyledButton {
    Q_OBJECT
public:
    using Options = DynamicKeyOptions;

    explicit DynamicKey(Binding<KeyboardKey> key, Options options = {}, QWidget* parent = nullptr);
    ~DynamicKey() override;

    bool isRecording() const { return m_recording.get(); }
    /// The recorder while recording; none otherwise.
    KeyEventHandling* keyEventHandler() const { return m_handler; }
    /// The colours the key is drawn with now.
    Color color() const;
    Color textColor() const;
    Color hoverColor() const { return m_hoverColor; }
    Color multiplyColor() const;
    /// Flips on every change of the keyboard layout, redrawing the key.
    bool forceUpdate() const { return m_forceUpdate; }

    /// Reads the bindings again after the caller changed the key or the recording flag (it happens on its
    /// own where their bindings notify).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    class ColorState;

    EnvState* env();
    void clickedByUser();
    void setRecording(bool recording);
    void recordingMayHaveChanged();
    void startRecording();
    void stopRecording();
    void refreshTitle();
    void applyFont();
    Color schemeHoverColor() const;

    Binding<KeyboardKey> m_key;
    Binding<bool> m_recording;
    Options m_options;
    bool m_wasRecording = false;
    bool m_forceUpdate = false;
    bool m_applyingFont = false;
    Color m_hoverColor = Color::primary();
    ColorState* m_color;
    ColorState* m_textColor;
    ColorState* m_multiply;
    QPointer<KeyEventHandling> m_handler;
    QPointer<EnvState> m_env;
    Subscription m_envSubscription;
    Subscription m_layoutSubscription;
    Subscription m_bindingObserver;
};

} // namespace forgekit
