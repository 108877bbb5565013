/*
 * Records single keys. The free functions turn a key press into a KeyboardKey by the current
 * layout and decide whether a recorder accepts, ignores or cancels on it. KeyEventHandling is an
 * invisible focus-taking child that catches every key while recording and writes the outcome to
 * its recording and key bindings. DynamicKey is a flat button showing its key's character: a click
 * toggles recording, an EnvState shared with other keys lets only one key record at a time, three
 * ColorStates animate its fill, text and multiply colours, and a KeyEventHandling exists only
 * while it records.
 */
#include "Forgekit/ui/DynamicKey.h"

#include "Forgekit/Extensions/AnimationPresets.h"
#include "Forgekit/Extensions/Appearance.h"
#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/hotkeys/KeySets.h"
#include "Forgekit/hotkeys/KeyboardLayout.h"
#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace forgekit {

namespace {

// Compared with the standard key code of a press, not with Qt's key.
constexpr std::uint16_t escapeKeyCode = 53;
constexpr qreal clipRadius = 6;
// Multiplies the opacity of a disabled key.
constexpr qreal disabledOpacity = 0.6;

// The system's gray label colour.
const Color& systemGray() {
    static const Color gray = Color::hex(0x8E8E93);
    return gray;
}

// The keys that type no character, by Qt's name for them: how a press is found when the layout does not know
// the key's code.
std::optional<KeyboardKey> namedKey(int qtKey) {
    using K = KeyboardKey;
    // Backtab gives Tab, so a Shift-Tab press still records Tab; Insert counts as Help.
    switch (qtKey) {
    case Qt::Key_Escape:
        return K::escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return K::tab;
    case Qt::Key_Return:
        return K::returnKey;
    case Qt::Key_Enter:
        return K::keypadEnter;
    case Qt::Key_Space:
        return K::space;
    case Qt::Key_Backspace:
        return K::deleteKey;
    case Qt::Key_Delete:
        return K::forwardDelete;
    case Qt::Key_Help:
    case Qt::Key_Insert:
        return K::help;
    case Qt::Key_Home:
        return K::home;
    case Qt::Key_End:
        return K::end;
    case Qt::Key_PageUp:
        return K::pageUp;
    case Qt::Key_PageDown:
        return K::pageDown;
    case Qt::Key_Left:
        return K::leftArrow;
    case Qt::Key_Right:
        return K::rightArrow;
    case Qt::Key_Up:
        return K::upArrow;
    case Qt::Key_Down:
        return K::downArrow;
    default:
        break;
    }
    // The offset from F1 indexes functionKeys: F3 gives index 2.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20)
        return functionKeys().at(static_cast<std::size_t>(qtKey - Qt::Key_F1));
    return std::nullopt;
}

} // namespace

std::optional<PressedKey> pressedKey(std::uint32_t nativeKeyCode, int qtKey, const KeyboardLayout& layout) {
    // A native code of 0, or one the layout cannot map, falls back to Qt's key name.
    if (const auto code = nativeKeyCode ? layout.standardKeyCode(nativeKeyCode) : std::nullopt) {
        // A character key on this layout, else the key standardly at that position.
        if (const auto key = layout.key(*code))
            return PressedKey{*key, *code};
        // Fallback when the layout has no key at that code.
        if (const auto key = KeyboardKey::fromStandardKeyCode(*code))
            return PressedKey{*key, *code};
        // A code the layout maps but no table knows is dropped without trying Qt's key name.
        return std::nullopt;
    }
    if (const auto key = namedKey(qtKey))
        return PressedKey{*key, key->standardKeyCode()};
    return std::nullopt;
}

std::optional<QString> charactersIgnoringModifiers(std::uint16_t keyCode, bool shift,
                                                   const KeyboardLayout& layout) {
    return layout.character(keyCode, shift);
}

RecordingOutcome recordingOutcome(const PressedKey& pressed, const std::optional<QString>& characters,
                                  const std::optional<KeySet>& allowedKeys) {
    // Checked before allowedKeys, so Escape cancels even when the allowed set holds it.
    if (pressed.keyCode == escapeKeyCode)
        return RecordingOutcome::cancel;
    // With an allowed set, the set alone decides and the characters are not looked at.
    if (allowedKeys)
        return allowedKeys->count(pressed.key) ? RecordingOutcome::accept : RecordingOutcome::ignore;
    if (!characters)
        return RecordingOutcome::ignore;
    // Lowercased, so a shifted letter counts the same as its lowercase form.
    return alphanumericCharacterSet().count(characters->toLower()) ? RecordingOutcome::accept
                                                                   : RecordingOutcome::ignore;
}

QString characterForKeyCode(std::uint16_t keyCode) {
    // An empty character from the layout falls through to the standard key; with neither, the
    // result is an empty string.
    if (const auto typed = KeyboardLayout::current().character(keyCode); typed && !typed->isEmpty())
        return *typed;
    if (const auto key = KeyboardKey::fromStandardKeyCode(keyCode))
        return key->character();
    return QString();
}

KeyEventHandling::KeyEventHandling(Binding<bool> recording, Binding<KeyboardKey> key,
                                   std::optional<KeySet> allowedKeys, std::function<void()> onCancel,
                                   QWidget* parent)
    : QWidget(parent)
    , m_recording(std::move(recording))
    , m_key(std::move(key))
    , m_allowedKeys(std::move(allowedKeys))
    , m_onCancel(std::move(onCancel)) {
    setObjectName(QStringLiteral("keyEventHandling"));
    setAccessibleName(tr("Key recorder"));
    // Strong focus so it can receive keys; transparent to the mouse so clicks reach the button
    // beneath.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Input methods would turn the key into text: the recorder wants the key.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void KeyEventHandling::updateFocus() {
    const QPointer<KeyEventHandling> guarded(this);
    // Deferred to the next event-loop pass and guarded, since the recorder may be deleted in
    // between; it reads the recording binding when it runs, not when it was asked.
    QTimer::singleShot(0, this, [guarded] {
        if (!guarded)
            return;
        if (guarded->m_recording.get())
            guarded->setFocus(Qt::OtherFocusReason);
        else if (guarded->hasFocus())
            guarded->clearFocus();
    });
}

bool KeyEventHandling::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Every key is the recorder's, even one that is an application shortcut.
        event->accept();
        // Accepting the override makes Qt deliver the key as a KeyPress instead of firing the
        // shortcut.
        return true;
    case QEvent::KeyPress:
        // Tab and Backtab reach the recorder instead of moving the focus.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        // Handled here, before QWidget::event, so its focus-chain handling of Tab never runs.
        return true;
    default:
        return QWidget::event(event);
    }
}

void KeyEventHandling::keyPressEvent(QKeyEvent* event) {
    event->accept();
    // Auto-repeats are dropped, so holding a key records it once.
    if (event->isAutoRepeat())
        return;
    handleKey(event->nativeScanCode(), event->key(), event->modifiers());
}

void KeyEventHandling::handleKey(std::uint32_t nativeKeyCode, int qtKey, Qt::KeyboardModifiers modifiers) {
    const KeyboardLayout& layout = KeyboardLayout::current();
    const auto pressed = pressedKey(nativeKeyCode, qtKey, layout);
    if (!pressed)
        return;
    const auto characters =
        charactersIgnoringModifiers(pressed->keyCode, modifiers.testFlag(Qt::ShiftModifier), layout);
    switch (recordingOutcome(*pressed, characters, m_allowedKeys)) {
    case RecordingOutcome::ignore:
        return;
    case RecordingOutcome::cancel:
        // Recording is cleared before the callback runs or the key is set.
        m_recording.set(false);
        // An empty callback is skipped.
        if (m_onCancel)
            m_onCancel();
        return;
    case RecordingOutcome::accept:
        m_recording.set(false);
        m_key.set(pressed->key);
        return;
    }
}

// A colour that moves to new values, at once or along a spring.
class DynamicKey::ColorState {
public:
    // Progress starts at 1, so current() is the initial colour.
    ColorState(Color initial, DynamicKey* owner)
        : m_from(initial)
        , m_to(std::move(initial))
        , m_progress(new AnimatedValue(1, owner)) {
        // Each animation step repaints through StyledButton::refresh, skipping DynamicKey's title
        // and recording checks.
        QObject::connect(m_progress, &AnimatedValue::valueChanged, owner,
                         [owner] { owner->StyledButton::refresh(); });
    }

    Color current() const {
        // Clamped because the spring may overshoot 1; at 1 the exact target comes back rather than
        // a blend.
        const double t = std::clamp(m_progress->value(), 0.0, 1.0);
        return t >= 1 ? m_to : m_from.blended(t, m_to);
    }
    void set(const Color& color, bool animated) {
        // Starting from the colour on screen lets a change in mid-animation continue without a
        // jump.
        m_from = current();
        m_to = color;
        // Without animation the progress jumps to 1 and the target shows at once.
        m_progress->setImmediately(animated ? 0 : 1);
        if (animated)
            m_progress->animateTo(1, quickSpring());
    }

private:
    Color m_from;
    Color m_to;
    AnimatedValue* m_progress;
};

namespace {

// The flat button style with the key's own finish: the whole multiplied by the key's multiply colour, dimmed
// further while disabled, and clipped to its frame with a corner radius of 6 (so hovering grows the label and
// the fill inside the frame, not the frame).
class DynamicKeyStyle : public FlatButtonStyle {
public:
    DynamicKeyStyle(FlatButton params, std::function<QColor(const StyledButton&)> multiply)
        : FlatButtonStyle(std::move(params))
        , m_multiply(std::move(multiply)) {}

    std::unique_ptr<ButtonStyle> clone() const override {
        return std::make_unique<DynamicKeyStyle>(params(), m_multiply);
    }
    // The clip path comes from the unscaled rect, so a hover scale grows the label and fill only
    // inside the fixed frame.
    void paint(QPainter& painter, const StyledButton& button) const override {
        const QRectF rect(button.rect());
        const qreal scale = FlatButtonStyle::effects(button).scale;
        painter.save();
        painter.setClipPath(roundedRectPath(rect, clipRadius));
        painter.translate(rect.center());
        painter.scale(scale, scale);
        painter.translate(-rect.center());
        FlatButtonStyle::paint(painter, button);
        painter.restore();
    }
    ViewFx effects(const StyledButton& button) const override {
        ViewFx fx = FlatButtonStyle::effects(button);
        // Scale is reset here because paint already applies it; the base style would otherwise
        // scale a second time.
        fx.scale = 1;
        fx.multiply = m_multiply(button);
        if (!button.isEnabled())
            fx.opacity *= disabledOpacity;
        return fx;
    }

private:
    std::function<QColor(const StyledButton&)> m_multiply;
};

} // namespace

// Recording defaults to a constant false binding; the three colour states start at the resting
// colours.
DynamicKey::DynamicKey(Binding<KeyboardKey> key, Options options, QWidget* parent)
    : StyledButton(parent)
    , m_key(std::move(key))
    , m_recording(options.recording.value_or(Binding<bool>::falseConstant()))
    , m_options(std::move(options))
    , m_color(new ColorState(Color::primary().opacity(0.1), this))
    , m_textColor(new ColorState(Color::primary(), this))
    , m_multiply(new ColorState(Color::white(), this)) {
    setObjectName(QStringLiteral("dynamicKey"));
    const QPointer<DynamicKey> self(this);
    FlatButton params;
    // The closures hold a QPointer and return defaults once the key is gone; setting the colour
    // through the binding skips the animation.
    params.colorBinding = Binding<Color>([self] { return self ? self->color() : Color(); },
                                         [self](const Color& color) {
                                             if (self)
                                                 self->m_color->set(color, false);
                                         });
    params.textColorBinding = Binding<std::optional<Color>>::readOnly(
        [self] { return self ? std::optional<Color>(self->textColor()) : std::nullopt; });
    params.hoverColorBinding = Binding<std::optional<Color>>::readOnly(
        [self] { return self ? std::optional<Color>(self->m_hoverColor) : std::nullopt; });
    params.width = m_options.width;
    // The multiply colour is resolved for the button at each paint, following its appearance.
    setButtonStyle(DynamicKeyStyle(params, [self](const StyledButton& button) {
        return self ? self->multiplyColor().resolve(&button) : QColor(Qt::white);
    }));
    connect(this, &QAbstractButton::clicked, this, &DynamicKey::clickedByUser);
    // An appearance change recomputes the hover colour for the new side.
    connect(&SystemAppearance::instance(), &SystemAppearance::changed, this, [this] {
        m_hoverColor = schemeHoverColor();
        StyledButton::refresh();
    });
    m_layoutSubscription =
        connectSignal(&KeyboardLayout::notifier(), &KeyboardLayoutNotifier::keyCodesChanged, [self] {
            // After the hotkey manager has renewed the key tables for the new layout.
            QTimer::singleShot(0, self.data(), [self] {
                if (!self)
                    return;
                self->m_forceUpdate = !self->m_forceUpdate;
                self->refreshTitle();
            });
        });
    // A change in either the key binding or the recording binding runs the full refresh.
    m_bindingObserver = observeBindings(
        this, [this] { refresh(); }, m_key, m_recording);
    applyFont();
    refreshTitle();
}

DynamicKey::~DynamicKey() {
    // Subscriptions end first so no callback runs during teardown, then the colour states go.
    m_bindingObserver.cancel();
    m_envSubscription.cancel();
    m_layoutSubscription.cancel();
    delete m_color;
    delete m_textColor;
    delete m_multiply;
}

Color DynamicKey::color() const {
    return m_color->current();
}

Color DynamicKey::textColor() const {
    return m_textColor->current();
}

Color DynamicKey::multiplyColor() const {
    return m_multiply->current();
}

Color DynamicKey::schemeHoverColor() const {
    // The hover colour from the options, by the side this widget draws.
    return drawsDarkSide(appearanceOf(this)) ? m_options.darkHoverColor : m_options.lightHoverColor;
}

EnvState* DynamicKey::env() {
    // Looked up once and cached until a parent change clears it.
    if (!m_env) {
        m_env = EnvState::of(this);
        if (m_env) {
            const QPointer<DynamicKey> self(this);
            // Only a change to false matters, and only while this key records.
            m_envSubscription = m_env->recording.observe([self](const bool& recording) {
                // Cleared elsewhere (another key was clicked): this key stops too.
                if (self && !recording && self->m_recording.get())
                    self->setRecording(false);
            });
        }
    }
    return m_env;
}

void DynamicKey::refresh() {
    refreshTitle();
    // After the title, so a recording binding changed from outside starts or stops recording here.
    recordingMayHaveChanged();
    StyledButton::refresh();
}

void DynamicKey::refreshTitle() {
    const QString title = m_key.get().upperCharacter();
    setText(title);
    setAccessibleName(tr("Key %1").arg(title));
    updateGeometry();
    StyledButton::refresh();
}

void DynamicKey::clickedByUser() {
    EnvState* state = env();
    // While another key records, a click on this one only clears the shared state, and that key's
    // observer stops it.
    if (state && state->recording.get() && !m_recording.get()) {
        // Another key records: this click only stops it.
        state->recording = false;
        return;
    }
    setRecording(!m_recording.get());
}

void DynamicKey::setRecording(bool recording) {
    m_recording.set(recording);
    recordingMayHaveChanged();
}

void DynamicKey::recordingMayHaveChanged() {
    const bool recording = m_recording.get();
    // Acts only on a change, so repeated calls with the same state do nothing.
    if (recording == m_wasRecording)
        return;
    m_wasRecording = recording;
    if (recording)
        startRecording();
    else
        stopRecording();
}

void DynamicKey::startRecording() {
    if (EnvState* state = env())
        state->recording = true;
    m_hoverColor = Color::white();
    m_textColor->set(Color::white(), false);
    m_color->set(Color::white().opacity(0.2), false);
    // Fill and text colours switch at once; only the multiply colour animates towards the
    // recording colour.
    m_multiply->set(m_options.recordingColor, true);
    if (!m_handler) {
        const QPointer<DynamicKey> self(this);
        // These bindings route back into the key: setting recording false goes through
        // setRecording and so stops recording.
        Binding<bool> recording([self] { return self && self->m_recording.get(); },
                                [self](const bool& value) {
                                    if (self)
                                        self->setRecording(value);
                                });
        Binding<KeyboardKey> key(
            [self] { return self ? self->m_key.get() : KeyboardKey(KeyboardKey::section); },
            [self](const KeyboardKey& value) {
                if (!self)
                    return;
                self->m_key.set(value);
                self->refreshTitle();
            });
        // An empty cancel callback: a cancel reaches the key through the recording binding alone.
        m_handler = new KeyEventHandling(recording, key, m_options.allowedKeys, {}, this);
        // Covers the whole button and sits beneath its contents; Resize events keep it covering.
        m_handler->setGeometry(rect());
        m_handler->lower();
        m_handler->show();
    }
    // Focus is requested on every start, deferred to the next pass.
    m_handler->updateFocus();
    StyledButton::refresh();
}

void DynamicKey::stopRecording() {
    if (EnvState* state = env())
        state->recording = false;
    m_hoverColor = schemeHoverColor();
    m_textColor->set(Color::primary(), false);
    m_color->set(Color::primary().opacity(0.1), false);
    m_multiply->set(Color::white(), true);
    if (m_handler) {
        KeyEventHandling* handler = m_handler;
        // The member is cleared first, so any reentrant call sees no recorder.
        m_handler = nullptr;
        const bool hadFocus = handler->hasFocus();
        handler->hide();
        // Later: the recorder may be the one handling the key press that ended the recording.
        handler->deleteLater();
        // Focus returns to the key only if the recorder had it.
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
    }
    StyledButton::refresh();
}

void DynamicKey::showEvent(QShowEvent* event) {
    // Only shows made by the application, not by the window system.
    if (!event->spontaneous()) {
        // Before the style appears: it derives its pressed colour from the hover colour.
        m_hoverColor = schemeHoverColor();
        // Called for its side effect: it finds the shared state and subscribes to it.
        env();
    }
    StyledButton::showEvent(event);
}

void DynamicKey::hideEvent(QHideEvent* event) {
    StyledButton::hideEvent(event);
    // A key hidden while recording stops, so the shared state is not left recording.
    if (!event->spontaneous() && m_recording.get())
        setRecording(false);
}

void DynamicKey::enterEvent(QEnterEvent* event) {
    StyledButton::enterEvent(event);
    // Hover colours stay off while recording or disabled.
    if (m_recording.get() || !isEnabled())
        return;
    // White on the dark side, gray on the light, both animated.
    m_textColor->set(drawsDarkSide(appearanceOf(this)) ? Color::white() : systemGray(), true);
    m_color->set(Color::white().opacity(0.2), true);
}

void DynamicKey::leaveEvent(QEvent* event) {
    StyledButton::leaveEvent(event);
    if (m_recording.get() || !isEnabled())
        return;
    m_textColor->set(Color::primary(), true);
    m_color->set(Color::primary().opacity(0.1), true);
}

void DynamicKey::keyPressEvent(QKeyEvent* event) {
    // Escape is the exit command of the focused key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Only Escape without modifiers is taken; any other key goes to the button's own handling.
        event->accept();
        if (m_recording.get())
            setRecording(false);
        return;
    }
    StyledButton::keyPressEvent(event);
}

void DynamicKey::changeEvent(QEvent* event) {
    StyledButton::changeEvent(event);
    // The flag stops the FontChange raised by applyFont's own setFont from running it again.
    if (event->type() == QEvent::FontChange && !m_applyingFont)
        applyFont();
}

bool DynamicKey::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // A new parent may bring a different font and a different shared state, so the cached
        // state is dropped and looked up again.
        applyFont();
        m_env = nullptr;
        m_envSubscription.cancel();
    } else if (event->type() == QEvent::Resize && m_handler) {
        m_handler->setGeometry(rect());
    }
    return StyledButton::event(event);
}

void DynamicKey::applyFont() {
    // The environment's font is the parent's, when someone set one there; monospaced either way.
    const QWidget* parent = parentWidget();
    QFont font;
    // A non-zero resolve mask means some font property was set explicitly on the parent.
    if (parent && parent->font().resolveMask() != 0) {
        const QFont environment = parent->font();
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Pixel size when the parent's font has one, point size otherwise.
        if (environment.pixelSize() > 0)
            font.setPixelSize(environment.pixelSize());
        else
            font.setPointSizeF(environment.pointSizeF());
        font.setWeight(environment.weight());
        font.setItalic(environment.italic());
    } else {
        // With no font set on the parent: 13 points, bold, monospaced.
        font = systemFont(13, FontWeight::bold, FontDesign::monospaced);
    }
    m_applyingFont = true;
    setFont(font);
    m_applyingFont = false;
    updateGeometry();
}

} // namespace forgekit
