/*
 * Holds the process-wide current keyboard layout and answers key, code and character questions for
 * any layout by asking its `character` method at each standard code. `setCurrent` swaps the
 * layout, putting the empty layout in place of null, re-routes the new layout's `changed` signal
 * to the shared notifier's `keyCodesChanged`, and emits that signal once for the swap itself.
 * Lookups by character walk the codes in `searchOrder`: the main block before the keypad, and
 * unshifted before shifted.
 */
#include "Forgekit/hotkeys/KeyboardLayout.h"

#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/Util/Shared.h"

#include <set>

namespace forgekit {

namespace {

struct CurrentLayout {
    // Starts as the empty layout, and `setCurrent` never stores null, so `current()` can always
    // dereference it.
    std::shared_ptr<KeyboardLayout> layout = std::make_shared<EmptyKeyboardLayout>();
    // Forwards the current layout's `changed` signal; it is cancelled before each swap so that a
    // replaced layout stops notifying.
    Subscription forwarding;
    KeyboardLayoutNotifier notifier;
};

CurrentLayout& currentLayout() {
    // Never destroyed: keys may ask for their characters while the program exits.
    static auto* state = new CurrentLayout;
    return *state;
}

// Back to the empty layout.
const SharedReset resetLayout([] { KeyboardLayout::setCurrent(nullptr); });

// Every standard key code once, in key order (the main block before the keypad, so that a character found on
// both is found on the main block).
const std::vector<std::uint16_t>& searchOrder() {
    static const std::vector<std::uint16_t> codes = [] {
        std::vector<std::uint16_t> result;
        std::set<std::uint16_t> seen;
        for (const bool keypad : {false, true}) {
            for (const auto key : KeyboardKey::allCases()) {
                if (key.isKeypadKey() == keypad && seen.insert(key.standardKeyCode()).second)
                    result.push_back(key.standardKeyCode());
            }
        }
        return result;
    }();
    return codes;
}

} // namespace

std::optional<std::uint16_t> KeyboardLayout::keyCode(KeyboardKey key) const {
    // Non-character keys keep their standard code. A character key is matched by its lower-cased
    // US character, first at its own code and then at the first code in `searchOrder` that types
    // it.
    if (!key.isCharacterKey())
        return key.standardKeyCode();
    const QString wanted = key.lowercasedDisplayCharacter();
    const auto types = [&](std::uint16_t code) {
        const auto typed = character(code);
        return typed && typed->toLower() == wanted;
    };
    if (types(key.standardKeyCode()))
        return key.standardKeyCode();
    for (const auto code : searchOrder()) {
        if (types(code))
            return code;
    }
    return std::nullopt;
}

std::optional<KeyboardKey> KeyboardLayout::key(std::uint16_t keyCode) const {
    const auto typed = character(keyCode);
    if (!typed || typed->isEmpty())
        return std::nullopt;
    const QString lower = typed->toLower();
    for (const auto candidate : KeyboardKey::allCases()) {
        if (candidate.isCharacterKey() && candidate.lowercasedDisplayCharacter() == lower)
            return candidate;
    }
    return std::nullopt;
}

std::optional<KeyboardKey> KeyboardLayout::key(const QString& character) const {
    if (character.isEmpty())
        return std::nullopt;
    // Every code is tried unshifted, then every code shifted, with exact comparison. A hit gives
    // the character key named by that code's plain character, else the ANSI key at that code.
    for (const bool shift : {false, true}) {
        for (const auto code : searchOrder()) {
            if (this->character(code, shift) == character) {
                if (auto named = key(code))
                    return named;
                return KeyboardKey::fromStandardKeyCode(code);
            }
        }
    }
    return std::nullopt;
}

KeyboardLayout& KeyboardLayout::current() {
    return *currentLayout().layout;
}

void KeyboardLayout::setCurrent(std::shared_ptr<KeyboardLayout> layout) {
    auto& state = currentLayout();
    state.forwarding.cancel();
    state.layout = layout ? std::move(layout) : std::make_shared<EmptyKeyboardLayout>();
    state.forwarding = connectSignal(state.layout.get(), &KeyboardLayout::changed,
                                     [] { emit currentLayout().notifier.keyCodesChanged(); });
    emit state.notifier.keyCodesChanged();
}

KeyboardLayoutNotifier& KeyboardLayout::notifier() {
    return currentLayout().notifier;
}

} // namespace forgekit
