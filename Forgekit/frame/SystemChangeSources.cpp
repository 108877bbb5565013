#include "Forgekit/frame/SystemChangeSources.h"

#include "Forgekit/ui/Theme.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

namespace forgekit {

namespace {

// The UI kit's appearance service: its answer changes when the desktop's colour-scheme preference, the
// desktop's palette or the application's override turn it from light to dark or back. Qt's own theme events
// are not followed: they come for fonts and icons too, and for the palettes the kit itself installs.
class KitAppearanceSource : public AppearanceSource, public QObject {
public:
    KitAppearanceSource() {
        QObject::connect(&SystemAppearance::instance(), &SystemAppearance::changed, this,
                         [this] { m_themeChanged.send(); });
    }

    Appearance currentAppearance() const override { return Appearance(forgekit::currentAppearance()); }
};

class QtScreenChangeSource : public ScreenChangeSource, public QObject {
public:
    QtScreenChangeSource() {
        auto* app = qGuiApp;
        if (!app)
            return; // a program without a GUI has no screens to follow
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
        QObject::connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            watch(screen);
            changed();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, this, [this] { changed(); });
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { changed(); });
    }

private:
    void watch(QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, this, [this] { changed(); });
        QObject::connect(screen, &QScreen::availableGeometryChanged, this, [this] { changed(); });
    }

    // Qt reports one change of the screens as several signals in a row (a new geometry also changes the
    // available one); they are sent on as one change on the next turn of the loop.
    void changed() {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pending = false;
                m_changed.send();
            },
            Qt::QueuedConnection);
    }

    bool m_pending = false;
};

} // namespace

std::shared_ptr<AppearanceSource> AppearanceSource::system() {
    return std::make_shared<KitAppearanceSource>();
}

std::shared_ptr<ScreenChangeSource> ScreenChangeSource::qtScreens() {
    return std::make_shared<QtScreenChangeSource>();
}

SystemChangeSources SystemChangeSources::system() {
    return {AppearanceSource::system(), ScreenChangeSource::qtScreens(), platform::DesktopActivity::shared()};
}

} // namespace forgekit
