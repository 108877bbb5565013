#pragma once

#include "Forgekit/Util/Fallible.h"
#include "Forgekit/hotkeys/KeyboardLayout.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace forgekit {

/// The rule names that an XKB keymap is compiled from (as setxkbmap sets them); empty names take
/// libxkbcommon's defaults.
struct XkbNames {
    QString rules;
    QString model;
    QString layout;
    QString variant;
    QString options;

    bool operator==(const XkbNames&) const = default;
};

/// A keyboard layout compiled by libxkbcommon, with one of its layout groups selected. Needs no X server.
class XkbKeyboardLayout : public KeyboardLayout {
public:
    /// The layout of `names`; else why the keymap cannot be compiled.
    static Fallible<std::shared_ptr<XkbKeyboardLayout>> fromNames(const XkbNames& names);
    /// A layout whose keymap is compiled from `names` when it is first asked about: compiling takes a while,
    /// and a program may never ask. Where `names` cannot be compiled, libxkbcommon's defaults are (an error
    /// is logged); where neither can, no key types anything.
    static std::shared_ptr<XkbKeyboardLayout> compiledOnFirstUse(const XkbNames& names);
    ~XkbKeyboardLayout() override;
    XkbKeyboardLayout(const XkbKeyboardLayout&) = delete;
    XkbKeyboardLayout& operator=(const XkbKeyboardLayout&) = delete;

    std::optional<QString> character(std::uint16_t keyCode, bool shift = false) const override;
    /// By the keymap's key names: exact for the X server's key codes, since the keymap is the server's.
    std::optional<std::uint16_t> standardKeyCode(std::uint32_t nativeKeyCode) const override;

    /// Recompiles the keymap from `names` when they differ and selects `group`; announces a change when
    /// either differs. False, with nothing changed, when the keymap cannot be compiled. A keymap not compiled
    /// yet is compiled from the new names when first asked about.
    bool update(const XkbNames& names, std::uint32_t group);
    void setGroup(std::uint32_t group) { update(m_names, group); }

    const XkbNames& names() const { return m_names; }
    std::uint32_t group() const { return m_group; }
    std::uint32_t groupCount() const;

    /// The keymap's key code (the X server's when the keymap is the server's) of the key with this standard
    /// key code; none when the keymap lacks it.
    std::optional<std::uint32_t> xkbKeyCode(std::uint16_t keyCode) const;
    /// The symbol of an XKB key code at the first level of the first group (0 when there is none).
    std::uint32_t baseKeysym(std::uint32_t xkbKeyCode) const;

private:
    XkbKeyboardLayout(xkb_context* context, xkb_keymap* keymap, XkbNames names);
    explicit XkbKeyboardLayout(XkbNames names);
    void adopt(xkb_keymap* keymap) const;
    /// Compiles the keymap of a layout made to be compiled on first use, once.
    void compileIfPending() const;

    // A layout compiled on first use fills these in on its first question, from whatever const member asks.
    mutable xkb_context* m_context = nullptr;
    mutable xkb_keymap* m_keymap = nullptr;
    mutable xkb_state* m_state = nullptr;
    mutable bool m_pending = false;
    XkbNames m_names;
    std::uint32_t m_group = 0;
    mutable std::map<std::uint16_t, std::uint32_t> m_xkbKeyCodes;
    mutable std::map<std::uint32_t, std::uint16_t> m_standardKeyCodes;
};

} // namespace forgekit
