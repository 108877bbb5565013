/*
 * Wraps a libxkbcommon context, keymap and state so that layout questions are answered in standard
 * key codes. A layout is built either compiled at once (fromNames) or marked pending and compiled
 * by compileIfPending on the first query. adopt installs each compiled keymap with a fresh state
 * and two lookup maps between standard and XKB key codes. update swaps in a new keymap or group,
 * and character turns a key plus Shift into text through the shared state.
 */
#include "Forgekit/hotkeys/XkbKeyboardLayout.h"

#include "Forgekit/Util/AppLogger.h"

#include <utility>
#include <xkbcommon/xkbcommon.h>

namespace forgekit {

namespace {

// A dead key types nothing by itself; it is shown by the spacing form of its accent.
std::optional<QString> deadKeyCharacter(xkb_keysym_t keysym) {
    char16_t accent = 0;
    switch (keysym) {
    case XKB_KEY_dead_grave:
        accent = u'`';
        break;
    case XKB_KEY_dead_acute:
        accent = u'\u00B4';
        break;
    case XKB_KEY_dead_circumflex:
        accent = u'^';
        break;
    case XKB_KEY_dead_tilde:
        accent = u'~';
        break;
    case XKB_KEY_dead_macron:
        accent = u'\u00AF';
        break;
    case XKB_KEY_dead_breve:
        accent = u'\u02D8';
        break;
    case XKB_KEY_dead_abovedot:
        accent = u'\u02D9';
        break;
    case XKB_KEY_dead_diaeresis:
        accent = u'\u00A8';
        break;
    case XKB_KEY_dead_abovering:
        accent = u'\u02DA';
        break;
    case XKB_KEY_dead_doubleacute:
        accent = u'\u02DD';
        break;
    case XKB_KEY_dead_caron:
        accent = u'\u02C7';
        break;
    case XKB_KEY_dead_cedilla:
        accent = u'\u00B8';
        break;
    case XKB_KEY_dead_ogonek:
        accent = u'\u02DB';
        break;
    default:
        return std::nullopt;
    }
    return QString(QChar(accent));
}

// Turns a name into UTF-8; compile passes an empty result as null so libxkbcommon fills in its
// default for that field.
QByteArray optionalName(const QString& name) {
    return name.toUtf8();
}

xkb_keymap* compile(xkb_context* context, const XkbNames& names) {
    const QByteArray rules = optionalName(names.rules);
    const QByteArray model = optionalName(names.model);
    const QByteArray layout = optionalName(names.layout);
    const QByteArray variant = optionalName(names.variant);
    const QByteArray options = optionalName(names.options);
    // For example, names with only a layout set pass null rules, model, variant and options.
    const xkb_rule_names ruleNames{
        rules.isEmpty() ? nullptr : rules.constData(),     model.isEmpty() ? nullptr : model.constData(),
        layout.isEmpty() ? nullptr : layout.constData(),   variant.isEmpty() ? nullptr : variant.constData(),
        options.isEmpty() ? nullptr : options.constData(),
    };
    return xkb_keymap_new_from_names(context, &ruleNames, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

} // namespace

// On success the new object owns the context and keymap; on failure the context is released here.
Fallible<std::shared_ptr<XkbKeyboardLayout>> XkbKeyboardLayout::fromNames(const XkbNames& names) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return Failed{QStringLiteral("libxkbcommon could not make a context")};
    // Failures are reported to the caller; libxkbcommon's own messages would only repeat them on stderr.
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    xkb_keymap* keymap = compile(context, names);
    if (!keymap) {
        xkb_context_unref(context);
        return Failed{QStringLiteral("no keymap for the layout \"%1\"").arg(names.layout)};
    }
    return std::shared_ptr<XkbKeyboardLayout>(new XkbKeyboardLayout(context, keymap, names));
}

std::shared_ptr<XkbKeyboardLayout> XkbKeyboardLayout::compiledOnFirstUse(const XkbNames& names) {
    return std::shared_ptr<XkbKeyboardLayout>(new XkbKeyboardLayout(names));
}

XkbKeyboardLayout::XkbKeyboardLayout(xkb_context* context, xkb_keymap* keymap, XkbNames names)
    : m_context(context)
    , m_names(std::move(names)) {
    adopt(keymap);
}

XkbKeyboardLayout::XkbKeyboardLayout(XkbNames names)
    : m_pending(true)
    , m_names(std::move(names)) {}

void XkbKeyboardLayout::compileIfPending() const {
    // Cleared before compiling, so a failed compile is not retried and later queries see no
    // keymap.
    if (!std::exchange(m_pending, false))
        return;
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!m_context) {
        AppLogger::error(QStringLiteral("The keyboard layout could not be loaded:"),
                         QStringLiteral("libxkbcommon could not make a context"));
        // Leaves the keymap null, so every query answers none or 0, and update then fails on
        // changed names.
        return;
    }
    xkb_context_set_log_level(m_context, XKB_LOG_LEVEL_CRITICAL);
    xkb_keymap* keymap = compile(m_context, m_names);
    if (!keymap) {
        AppLogger::error(QStringLiteral("The keyboard layout could not be loaded:"), m_names.layout);
        // Empty names make every field null, falling back to libxkbcommon's defaults.
        keymap = compile(m_context, XkbNames{});
    }
    if (keymap)
        adopt(keymap);
}

XkbKeyboardLayout::~XkbKeyboardLayout() {
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

void XkbKeyboardLayout::adopt(xkb_keymap* keymap) const {
    // Const so that compileIfPending can call it; it drops the previous state and keymap before
    // taking the new one.
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = xkb_state_new(keymap);
    m_xkbKeyCodes.clear();
    m_standardKeyCodes.clear();
    // Keys the keymap does not name are left out of both maps, so xkbKeyCode and standardKeyCode
    // answer none for them.
    for (const auto key : KeyboardKey::allCases()) {
        const xkb_keycode_t code = xkb_keymap_key_by_name(keymap, key.xkbKeyName());
        if (code != XKB_KEYCODE_INVALID) {
            m_xkbKeyCodes.emplace(key.standardKeyCode(), code);
            m_standardKeyCodes.emplace(code, key.standardKeyCode());
        }
    }
}

bool XkbKeyboardLayout::update(const XkbNames& names, std::uint32_t group) {
    const bool namesChanged = names != m_names;
    // While still pending, only the stored names change; the first query compiles from them.
    if (namesChanged && m_pending) {
        m_names = names;
    } else if (namesChanged) {
        // Without a context nothing can compile, so the call fails with names and group untouched.
        xkb_keymap* keymap = m_context ? compile(m_context, names) : nullptr;
        if (!keymap)
            return false;
        adopt(keymap);
        m_names = names;
    }
    // Reached only when nothing failed, so a false result never changes the group or announces
    // anything.
    const bool groupChanged = group != m_group;
    m_group = group;
    if (namesChanged || groupChanged)
        notifyChanged();
    return true;
}

std::uint32_t XkbKeyboardLayout::groupCount() const {
    compileIfPending();
    return m_keymap ? xkb_keymap_num_layouts(m_keymap) : 0;
}

std::optional<std::uint32_t> XkbKeyboardLayout::xkbKeyCode(std::uint16_t keyCode) const {
    compileIfPending();
    const auto found = m_xkbKeyCodes.find(keyCode);
    return found == m_xkbKeyCodes.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
}

std::optional<std::uint16_t> XkbKeyboardLayout::standardKeyCode(std::uint32_t nativeKeyCode) const {
    compileIfPending();
    const auto found = m_standardKeyCodes.find(nativeKeyCode);
    return found == m_standardKeyCodes.end() ? std::nullopt : std::optional<std::uint16_t>(found->second);
}

std::uint32_t XkbKeyboardLayout::baseKeysym(std::uint32_t xkbKeyCode) const {
    compileIfPending();
    const xkb_keysym_t* syms = nullptr;
    // Asks for layout 0, level 0; a key with several symbols there yields only the first.
    if (!m_keymap || xkb_keymap_key_get_syms_by_level(m_keymap, xkbKeyCode, 0, 0, &syms) < 1)
        return XKB_KEY_NoSymbol;
    return syms[0];
}

// Any found code implies adopt ran, so m_keymap and m_state are set below.
std::optional<QString> XkbKeyboardLayout::character(std::uint16_t keyCode, bool shift) const {
    // A known key code means a compiled keymap.
    const auto code = xkbKeyCode(keyCode);
    if (!code)
        return std::nullopt;
    xkb_mod_mask_t modifiers = 0;
    if (shift) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, XKB_MOD_NAME_SHIFT);
        // A keymap without a Shift modifier leaves the mask 0, so a shifted query answers like an
        // unshifted one.
        if (index != XKB_MOD_INVALID)
            modifiers = xkb_mod_mask_t(1) << index;
    }
    // Sets Shift as the only held modifier and m_group as the locked layout, replacing whatever
    // the previous call left in the shared state.
    xkb_state_update_mask(m_state, modifiers, 0, 0, 0, 0, m_group);
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(m_state, *code);
    if (keysym == XKB_KEY_NoSymbol)
        return std::nullopt;
    char utf8[16] = {};
    const int size = xkb_keysym_to_utf8(keysym, utf8, sizeof(utf8));
    // The returned size counts the closing NUL, so 1 means the keysym has no text and 0 means it
    // has none at all.
    if (size > 1)
        return QString::fromUtf8(utf8);
    // Keysyms without text fall back to the accent table, which answers none for anything but dead
    // keys.
    return deadKeyCharacter(keysym);
}

} // namespace forgekit
