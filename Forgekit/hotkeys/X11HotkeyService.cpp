#include "Forgekit/hotkeys/X11HotkeyService.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/X11Display.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

// Xlib's headers define macros such as None, Bool and KeyPress; they come after every Qt header.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace forgekit {

namespace {} // namespace

struct X11HotkeyService::Impl {
    struct Grab {
        GlobalHotkeyPtr hotkey;
        unsigned keyCode;
        // Each set of X modifiers that stands for the combination's modifiers.
        std::vector<unsigned> modifierSets;

        bool matches(unsigned code, unsigned modifiers) const {
            return keyCode == code &&
                   std::find(modifierSets.begin(), modifierSets.end(), modifiers) != modifierSets.end();
        }
    };

    X11HotkeyService* owner = nullptr;
    std::shared_ptr<X11Display> connection;
    Display* display = nullptr; // the connection's
    Window root = 0;
    int xkbEventType = 0;
    Atom currentDesktopAtom = 0;
    Atom rulesNamesAtom = 0;
    std::shared_ptr<XkbKeyboardLayout> layout;
    // Read from the keymap when first needed (by a grab or a grabbed press), and again after it changed.
    bool masksKnown = false;
    unsigned optionMask = Mod1Mask;
    // The modifier of AltGr, which the event monitors count as the right Option key; 0 when it is Alt's own.
    unsigned altGraphMask = 0;
    unsigned commandMask = Mod4Mask;
    unsigned numLockMask = Mod2Mask;
    // In registration order; where two hotkeys share a grab, the later one fires.
    std::vector<Grab> grabs;
    // Grabbed keys whose press was swallowed and is not released yet: their further presses are repeats.
    std::set<unsigned> swallowedDown;
    // What the connection's current batch of events changed, acted on when the batch is done.
    bool layoutChanged = false;
    bool spaceChanged = false;
    // Cleared on destruction, so that a delivery notices when a handler dropped the service.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    Subscription reading;

    ~Impl() {
        *alive = false;
        // The grabs belong to the connection, which others may go on using: a grab left behind would hold
        // its key for good, and a press waiting for our decision would keep the keyboard frozen.
        for (const auto& entry : grabs) {
            for (const unsigned modifiers : entry.modifierSets)
                ungrab(entry.keyCode, modifiers);
        }
        XAllowEvents(display, AsyncKeyboard, CurrentTime);
        XFlush(display);
    }

    XkbNames readRulesNames() {
        XkbNames names;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, root, rulesNamesAtom, 0, 1024, False, XA_STRING, &type, &format,
                               &count, &remaining, &data) != Success ||
            !data)
            return names;
        // Rules, model, layout, variant and options, each ended by a NUL byte.
        QStringList fields;
        const char* text = reinterpret_cast<const char*>(data);
        unsigned long start = 0;
        for (unsigned long index = 0; index < count && fields.size() < 5; ++index) {
            if (text[index] == '\0') {
                fields.append(QString::fromUtf8(text + start, static_cast<qsizetype>(index - start)));
                start = index + 1;
            }
        }
        XFree(data);
        while (fields.size() < 5)
            fields.append(QString());
        return XkbNames{fields[0], fields[1], fields[2], fields[3], fields[4]};
    }

    std::uint32_t currentGroup() {
        XkbStateRec state{};
        if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
            return 0;
        return state.group;
    }

    // Which of Mod1 to Mod5 carry Alt, Super and Num Lock.
    void updateModifierMasks() {
        if (std::exchange(masksKnown, true))
            return;
        unsigned option = 0;
        unsigned altGraph = 0;
        unsigned command = 0;
        unsigned numLock = 0;
        if (XModifierKeymap* map = XGetModifierMapping(display)) {
            for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
                for (int index = 0; index < map->max_keypermod; ++index) {
                    const KeyCode code = map->modifiermap[modifier * map->max_keypermod + index];
                    if (!code)
                        continue;
                    const unsigned mask = 1u << modifier;
                    switch (layout->baseKeysym(code)) {
                    case XK_Alt_L:
                    case XK_Alt_R:
                    case XK_Meta_L:
                        option = option ? option : mask;
                        break;
                    case XK_ISO_Level3_Shift:
                        altGraph = altGraph ? altGraph : mask;
                        break;
                    case XK_Super_L:
                    case XK_Super_R:
                        command = command ? command : mask;
                        break;
                    case XK_Num_Lock:
                        numLock = numLock ? numLock : mask;
                        break;
                    default:
                        break;
                    }
                }
            }
            XFreeModifiermap(map);
        }
        // Where the keymap does not say, the usual assignment.
        optionMask = option ? option : Mod1Mask;
        altGraphMask = altGraph != optionMask ? altGraph : 0;
        commandMask = command ? command : Mod4Mask;
        numLockMask = numLock ? numLock : Mod2Mask;
    }

    void reloadLayout() {
        const XkbNames names = readRulesNames();
        const std::uint32_t group = currentGroup();
        if (!layout->update(names, group))
            AppLogger::error(QStringLiteral("The keyboard layout could not be loaded:"), names.layout);
        masksKnown = false;
        connection->scheduleRead();
    }

    std::vector<unsigned> lockVariants() const {
        std::vector<unsigned> variants{0, LockMask};
        if (numLockMask && numLockMask != LockMask) {
            variants.push_back(numLockMask);
            variants.push_back(numLockMask | LockMask);
        }
        return variants;
    }

    void allow(int mode, Time time) {
        XAllowEvents(display, mode, time);
        XFlush(display);
    }

    void handleKeyPress(const XKeyEvent& press) {
        updateModifierMasks();
        const unsigned keyCode = press.keycode;
        const Time time = press.time;
        if (swallowedDown.count(keyCode)) {
            allow(AsyncKeyboard, time);
            return;
        }
        const unsigned modifiers = press.state & ~(LockMask | numLockMask);
        GlobalHotkeyPtr hotkey;
        for (auto grab = grabs.rbegin(); grab != grabs.rend(); ++grab) {
            if (grab->matches(keyCode, modifiers)) {
                hotkey = grab->hotkey;
                break;
            }
        }
        if (!hotkey) {
            // A grab released a moment ago, whose ungrab the server had not seen when the key went down: the
            // press belongs to the focused window.
            allow(ReplayKeyboard, time);
            return;
        }
        // The keyboard is frozen until the hotkey settles the event: passed on to the focused window, or
        // swallowed (the grab then lasts until the key is released).
        hotkey->fire([this, stillAlive = alive, keyCode, time](bool forward) {
            if (!*stillAlive)
                return;
            allow(forward ? ReplayKeyboard : AsyncKeyboard, time);
            if (!forward)
                swallowedDown.insert(keyCode);
        });
    }

    void readEvent(XEvent& event) {
        switch (event.type) {
        case KeyPress:
            handleKeyPress(event.xkey);
            break;
        case KeyRelease:
            swallowedDown.erase(event.xkey.keycode);
            break;
        case PropertyNotify:
            if (event.xproperty.window != root)
                break;
            if (event.xproperty.atom == currentDesktopAtom)
                spaceChanged = true;
            else if (event.xproperty.atom == rulesNamesAtom)
                layoutChanged = true;
            break;
        case MappingNotify:
            layoutChanged = true;
            break;
        default:
            if (event.type == xkbEventType) {
                const auto* xkb = reinterpret_cast<const XkbEvent*>(&event);
                if (xkb->any.xkb_type == XkbNewKeyboardNotify || xkb->any.xkb_type == XkbMapNotify)
                    layoutChanged = true;
                else if (xkb->any.xkb_type == XkbStateNotify && (xkb->state.changed & XkbGroupStateMask))
                    layoutChanged = true;
            }
            break;
        }
    }

    // One rebuild for a burst of events (setxkbmap sends several); none when nothing really changed.
    void finishBatch() {
        const auto stillAlive = alive;
        if (std::exchange(layoutChanged, false))
            reloadLayout();
        if (std::exchange(spaceChanged, false) && *stillAlive)
            owner->notifyActiveSpaceChanged();
    }

    void grab(unsigned keyCode, unsigned modifiers) {
        for (const unsigned variant : lockVariants())
            XGrabKey(display, static_cast<int>(keyCode), modifiers | variant, root, False, GrabModeAsync,
                     GrabModeSync);
    }

    void ungrab(unsigned keyCode, unsigned modifiers) {
        for (const unsigned variant : lockVariants())
            XUngrabKey(display, static_cast<int>(keyCode), modifiers | variant, root);
    }

    std::vector<unsigned> modifierSets(ModifierFlags families) const {
        unsigned base = 0;
        if (families & ModifierFlag::shift)
            base |= ShiftMask;
        if (families & ModifierFlag::control)
            base |= ControlMask;
        if (families & ModifierFlag::command)
            base |= commandMask;
        if (!(families & ModifierFlag::option))
            return {base};
        std::vector<unsigned> sets{base | optionMask};
        if (altGraphMask)
            sets.push_back(base | altGraphMask);
        return sets;
    }
};

X11HotkeyService::X11HotkeyService(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {
    m_impl->owner = this;
}

X11HotkeyService::~X11HotkeyService() = default;

Fallible<std::shared_ptr<X11HotkeyService>> X11HotkeyService::open(const char* displayName) {
    auto connection = X11Display::shared(displayName);
    if (!connection)
        return Failed{connection.failure()};

    auto impl = std::make_unique<Impl>();
    Display* display = (*connection)->display();
    impl->display = display;
    impl->connection = std::move(*connection);
    int opcode = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &impl->xkbEventType, &errorBase, &major, &minor))
        return Failed{QStringLiteral("the X server has no keyboard extension")};

    impl->root = DefaultRootWindow(display);
    impl->currentDesktopAtom = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    impl->rulesNamesAtom = XInternAtom(display, "_XKB_RULES_NAMES", False);
    XSelectInput(display, impl->root, PropertyChangeMask);
    constexpr unsigned long keymapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, keymapEvents, keymapEvents);
    // The state changes on every modifier press; only a change of the group selects another layout. Only the
    // group's detail is ours: the event source on this connection selects the modifiers' details.
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    // Held keys repeat as presses alone, so a repeat is told from a new press.
    XkbSetDetectableAutoRepeat(display, True, nullptr);

    // Compiling the server's keymap takes a while: it waits until a key's character or code is asked for.
    impl->layout = XkbKeyboardLayout::compiledOnFirstUse(impl->readRulesNames());
    impl->layout->setGroup(impl->currentGroup());
    XSync(display, False);

    auto* raw = impl.get();
    impl->reading = impl->connection->addReader([raw](XEvent& event) { raw->readEvent(event); },
                                                [raw] { raw->finishBatch(); });
    impl->connection->scheduleRead();
    return std::shared_ptr<X11HotkeyService>(new X11HotkeyService(std::move(impl)));
}

const std::shared_ptr<XkbKeyboardLayout>& X11HotkeyService::layout() const {
    return m_impl->layout;
}

void X11HotkeyService::registerHotkey(const GlobalHotkeyPtr& hotkey) {
    auto& impl = *m_impl;
    for (const auto& entry : impl.grabs) {
        if (entry.hotkey == hotkey)
            return;
    }
    impl.updateModifierMasks();
    const KeyCombination& combination = hotkey->keyCombo();
    const KeyboardKey key = combination.key();
    const auto keyCode = impl.layout->xkbKeyCode(impl.layout->keyCode(key).value_or(key.standardKeyCode()));
    if (!keyCode) {
        AppLogger::error(
            QStringLiteral("A system-wide hotkey cannot be registered: the keyboard has no key for it"),
            hotkey->identifier());
        return;
    }
    const Impl::Grab entry{hotkey, *keyCode, impl.modifierSets(combination.modifiers())};
    // Errors come back asynchronously: synchronise before and after, so that one found belongs to this grab.
    XSync(impl.display, False);
    impl.connection->clearLastError();
    for (const unsigned modifiers : entry.modifierSets)
        impl.grab(entry.keyCode, modifiers);
    XSync(impl.display, False);
    const int error = impl.connection->lastError();
    if (error == BadAccess)
        AppLogger::error(QStringLiteral("A system-wide hotkey is held by another program:"),
                         hotkey->identifier());
    else if (error != 0)
        AppLogger::error(QStringLiteral("A system-wide hotkey could not be registered:"),
                         hotkey->identifier());
    impl.grabs.push_back(entry);
    impl.connection->scheduleRead();
}

void X11HotkeyService::unregisterHotkey(const GlobalHotkeyPtr& hotkey) {
    auto& impl = *m_impl;
    for (auto entry = impl.grabs.begin(); entry != impl.grabs.end(); ++entry) {
        if (entry->hotkey != hotkey)
            continue;
        const Impl::Grab removed = *entry;
        impl.grabs.erase(entry);
        // A grab that another registered hotkey shares stays.
        for (const unsigned modifiers : removed.modifierSets) {
            const bool shared =
                std::any_of(impl.grabs.begin(), impl.grabs.end(), [&](const Impl::Grab& other) {
                    return other.matches(removed.keyCode, modifiers);
                });
            if (!shared)
                impl.ungrab(removed.keyCode, modifiers);
        }
        XFlush(impl.display);
        return;
    }
}

} // namespace forgekit
