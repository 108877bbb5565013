#pragma once

// Test doubles for the hotkey manager's services, and helpers shared by its tests.

#include "Forgekit/Util/Cache.h"
#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/hotkeys/HotkeyRegistrar.h"
#include "Forgekit/hotkeys/HotkeyServices.h"
#include "Forgekit/hotkeys/KeySets.h"
#include "Forgekit/hotkeys/KeyboardLayout.h"
#include "Forgekit/hotkeys/KeysManager.h"
#include "Forgekit/hotkeys/ModifierSource.h"
#include "Forgekit/hotkeys/XkbKeyboardLayout.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hotkeytest {

using namespace forgekit;

/// Records what is registered, and fires registered hotkeys as the system would.
class FakeHotkeyRegistrar : public HotkeyRegistrar {
public:
    void registerHotkey(const GlobalHotkeyPtr& hotkey) override {
        calls.push_back(QStringLiteral("+") + hotkey->identifier());
        registered.push_back(hotkey);
    }
    void unregisterHotkey(const GlobalHotkeyPtr& hotkey) override {
        calls.push_back(QStringLiteral("-") + hotkey->identifier());
        registered.erase(std::remove(registered.begin(), registered.end(), hotkey), registered.end());
    }

    /// Fires the registered hotkey with this identifier; whether its key event was passed on, none when no
    /// such hotkey is registered.
    std::optional<bool> fire(const QString& identifier) {
        for (auto hotkey : registered) {
            if (hotkey->identifier() == identifier) {
                std::optional<bool> forwarded;
                hotkey->fire([&](bool forward) { forwarded = forward; });
                return forwarded;
            }
        }
        return std::nullopt;
    }

    QStringList registeredIdentifiers() const {
        QStringList identifiers;
        for (const auto& hotkey : registered)
            identifiers.append(hotkey->identifier());
        return identifiers;
    }

    /// "+id" for each registration, "-id" for each unregistration, in order.
    QStringList calls;
    std::vector<GlobalHotkeyPtr> registered;
};

class FakeModifierSource : public ModifierSource {
public:
    ModifierFlags currentModifierFlags() override { return flags; }
    void switchSpace() { notifyActiveSpaceChanged(); }

    ModifierFlags flags = 0;
};

/// A layout that types what it is told, per standard key code and Shift.
class FakeKeyboardLayout : public KeyboardLayout {
public:
    std::optional<QString> character(std::uint16_t keyCode, bool shift = false) const override {
        ++asked;
        const auto found = characters.find({keyCode, shift});
        return found == characters.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    void set(KeyboardKey key, const QString& text, bool shift = false) {
        characters[{key.standardKeyCode(), shift}] = text;
    }
    void announceChange() { notifyChanged(); }

    std::map<std::pair<std::uint16_t, bool>, QString> characters;
    /// How many times a character was asked for.
    mutable int asked = 0;
};

/// A libxkbcommon layout compiled from names, as with no X server.
inline std::shared_ptr<XkbKeyboardLayout> xkbLayout(const char* layout, const char* variant = "") {
    auto compiled = XkbKeyboardLayout::fromNames(XkbNames{QStringLiteral("evdev"), QStringLiteral("pc105"),
                                                          QString::fromLatin1(layout),
                                                          QString::fromLatin1(variant), QString()});
    if (!compiled) {
        ADD_FAILURE() << compiled.failure().toStdString();
        return nullptr;
    }
    return *compiled;
}

/// Makes `layout` the current one with fresh key tables, as a layout change does for the manager.
inline void installLayout(std::shared_ptr<KeyboardLayout> layout) {
    KeyboardLayout::setCurrent(std::move(layout));
    sharedMemoizationCache().clear();
    rebuildCharacterTables();
}

/// A manager over fakes, on a US layout.
struct ManagerTest : ::testing::Test {
    std::shared_ptr<FakeHotkeyRegistrar> registrar = std::make_shared<FakeHotkeyRegistrar>();
    std::shared_ptr<FakeModifierSource> modifiers = std::make_shared<FakeModifierSource>();
    std::shared_ptr<KeyboardLayout> layout = xkbLayout("us");
    std::unique_ptr<KeysManager> manager;

    void SetUp() override { manager = makeManager(); }
    void TearDown() override {
        manager.reset();
        KeyboardLayout::setCurrent(nullptr);
    }

    std::unique_ptr<KeysManager> makeManager(bool runningForPreviews = false) {
        return std::make_unique<KeysManager>(
            HotkeyServices{layout, registrar, modifiers, runningForPreviews});
    }
};

} // namespace hotkeytest
