#pragma once

// Doubles for what the application delegate base drives: the hotkey manager, a status bar and the sources of
// system changes. Every call lands in one shared log, so that tests can check the order of a whole launch.

#include "Forgekit/frame/ForgekitAppDelegate.h"
#include "Forgekit/frame/StatusItem.h"
#include "platform/fake/FakeDesktopActivity.h"

#include <QStringList>
#include <memory>

namespace frametest {

using namespace forgekit;

class RecordingHotkeys : public HotkeyHookup {
public:
    explicit RecordingHotkeys(std::shared_ptr<QStringList> log)
        : m_log(std::move(log)) {}

    std::function<void()> specialHotkey;

    void setOnSpecialHotkey(std::function<void()> action) override {
        specialHotkey = std::move(action);
        record("setOnSpecialHotkey");
    }
    void computeGroupModifiers() override { record("computeGroupModifiers"); }
    void initHotkeys() override { record("initHotkeys"); }
    void initFlagsChangedMonitors() override { record("initFlagsChangedMonitors"); }
    void setInitialized(bool initialized) override {
        record(initialized ? "keys.initialized=true" : "keys.initialized=false");
    }

private:
    void record(const char* call) { m_log->append(QString::fromLatin1(call)); }
    std::shared_ptr<QStringList> m_log;
};

class FakeStatusBar : public StatusBarPanel {
public:
    explicit FakeStatusBar(std::shared_ptr<QStringList> log)
        : m_log(std::move(log)) {}

    bool visible = false;
    int shows = 0;
    int hides = 0;

    bool isPanelVisible() const override { return visible; }
    void showPopover() override {
        ++shows;
        visible = true;
        m_log->append(QStringLiteral("showPopover"));
    }
    void hidePopover() override {
        ++hides;
        visible = false;
        m_log->append(QStringLiteral("hidePopover"));
    }

private:
    std::shared_ptr<QStringList> m_log;
};

/// A status item in a tray that the test describes: whether there is one and where the button is.
class FakeStatusItem : public StatusItem {
public:
    bool tray = true;
    bool visible = true;
    std::optional<QString> image;
    std::optional<QRect> geometry = QRect(700, 2, 22, 22);

    bool hasButton() const override { return tray; }
    bool isVisible() const override { return visible; }
    void setVisible(bool v) override { visible = v; }
    void setImage(const std::optional<QString>& name) override { image = name; }
    std::optional<QRect> buttonGeometry() const override { return tray ? geometry : std::nullopt; }

    void click() { m_clicked.send(); }
};

class FakeAppearanceSource : public AppearanceSource {
public:
    Appearance appearance = Appearance::light();
    Appearance currentAppearance() const override { return appearance; }
    void changeTheme() { m_themeChanged.send(); }
};

class FakeScreens : public ScreenChangeSource {
public:
    void change() { m_changed.send(); }
};

/// Everything a delegate under test uses, with the log they share.
struct DelegateRig {
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::shared_ptr<RecordingHotkeys> hotkeys = std::make_shared<RecordingHotkeys>(log);
    std::shared_ptr<FakeAppearanceSource> appearance = std::make_shared<FakeAppearanceSource>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<platform::FakeDesktopActivity> desktop =
        std::make_shared<platform::FakeDesktopActivity>();
    /// The status bar the delegate made, if any.
    FakeStatusBar* statusBar = nullptr;

    ForgekitAppDelegate::Services services() {
        ForgekitAppDelegate::Services services;
        services.hotkeys = hotkeys;
        services.changeSources = [this] {
            return SystemChangeSources{appearance, screens, desktop};
        };
        services.installCrashHandlers = [this] {
            log->append(QStringLiteral("installCrashHandlers"));
        };
        services.makeStatusBar = [this](const StatusBarSetup& setup) -> std::unique_ptr<StatusBarPanel> {
            log->append(QStringLiteral("makeStatusBar ") + setup.imageName);
            auto bar = std::make_unique<FakeStatusBar>(log);
            statusBar = bar.get();
            return bar;
        };
        return services;
    }
};

} // namespace frametest
