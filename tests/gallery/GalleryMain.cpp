// dawnbox-gallery OUT_DIR: renders every registered page, light and dark, at 1x and 2x, into OUT_DIR.

#include "Gallery.h"

#include "Forgekit/Extensions/Appearance.h"
#include "Forgekit/Util/BackgroundPool.h"
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/Theme.h"
#include "platform/linux/LinuxServices.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

namespace gallery {

// Returns once events have been processed and the pool is then found idle without waiting. If the
// pool stays busy for all 50 rounds, it returns without reporting it.
void waitForBackgroundWork() {
    auto& pool = forgekit::BackgroundPool::global();
    // Work may hand a result to the main thread, which may start more work: done once a delivery leaves the
    // pool idle.
    for (int round = 0; round < 50; ++round) {
        QApplication::processEvents(QEventLoop::AllEvents);
        // On a 10-second timeout the round is skipped and the next round processes events again
        // before waiting.
        if (!pool.waitUntilIdle(std::chrono::seconds(10)))
            continue;
        QApplication::processEvents(QEventLoop::AllEvents);
        // A zero wait only checks: if delivering results started more work, the loop goes round
        // again.
        if (pool.waitUntilIdle(std::chrono::milliseconds(0)))
            return;
    }
}

// A function-local static, so Registration objects in any file can append to it during static
// initialisation regardless of the order in which files are initialised.
std::vector<Page>& pages() {
    static std::vector<Page> all;
    return all;
}

void hover(QWidget* widget) {
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    // A synthetic enter event at the widget's centre, sent straight to it. No real pointer moves,
    // so only the widget's own enter handling changes its look.
    QEnterEvent event(inside, widget->mapToGlobal(inside), widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &event);
}

void press(QWidget* widget) {
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    // Only a press is sent, with no release, so the widget is left in its pressed state for the
    // picture.
    QMouseEvent event(QEvent::MouseButtonPress, inside, widget->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void focusByKeyboard(QWidget* widget) {
    QWidget* window = widget->window();
    window->activateWindow();
    // Waits up to 50 times 10 ms for the window to become active, since focus shown by keyboard
    // may depend on it.
    for (int i = 0; i < 50 && !window->isActiveWindow(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Clearing first makes the following setFocus a real focus change, so a focus-in event with
    // the Tab reason is delivered.
    widget->clearFocus();
    // As a press of Tab moves it: the window is marked as one whose focus the keyboard moves.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    widget->setFocus(Qt::TabFocusReason);
}

QWidget* row(const QString& title, const std::vector<QWidget*>& widgets, QWidget* parent) {
    auto* container = new QWidget(parent);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(18);
    auto* caption = new QLabel(title);
    // A fixed caption width, so the widgets of every row on a page start at the same x.
    caption->setFixedWidth(150);
    QPalette captionPalette = caption->palette();
    // Captions use the palette's placeholder colour, so they read as labels apart from the widgets
    // shown.
    captionPalette.setColor(QPalette::WindowText, captionPalette.color(QPalette::PlaceholderText));
    caption->setPalette(captionPalette);
    layout->addWidget(caption);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch();
    return container;
}

void writeFixture(const QString& folder, const QString& name, const QByteArray& bytes, bool executable) {
    const QString path = folder + QLatin1Char('/') + name;
    // Makes every missing parent folder of the relative name, for example a/b for the name
    // a/b/c.txt.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

QWidget* page(const QString& heading, const std::vector<QWidget*>& rows) {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(24, 20, 24, 24);
    auto* title = new QLabel(heading);
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    for (QWidget* r : rows)
        layout->addWidget(r);
    // The trailing stretch keeps rows packed at the top when the page is taller than its content.
    layout->addStretch();
    return root;
}

} // namespace gallery

namespace {

bool render(const gallery::Page& page, bool dark, int scale, const QString& folder) {
    QWidget* widget = page.build();
    widget->show();
    widget->adjustSize();
    // Processing events after show and adjustSize lets polish and layout happen before prepare
    // looks up children. The second pass lets the state set by prepare be painted.
    QApplication::processEvents();
    if (page.prepare)
        page.prepare(widget);
    QApplication::processEvents();
    // The image is scale times the widget's size, with that device pixel ratio, so the widget
    // paints in its own coordinates. For example, 400×300 at scale 2 gives 800×600 pixels.
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage's pixels are uninitialised, so the window colour fills any area the widget
    // leaves unpainted.
    image.fill(widget->palette().color(QPalette::Window));
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // For example, folder out, page add-footer, scale 2 and dark give out/add-footer@2x-dark.png.
    const QString name = QStringLiteral("%1/%2%3-%4.png")
                             .arg(folder, page.name, scale == 2 ? QStringLiteral("@2x") : QString(),
                                  dark ? QStringLiteral("dark") : QStringLiteral("light"));
    // The widget is deleted before saving, since the image holds its own pixels.
    delete widget;
    if (!image.save(name)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        return false;
    }
    std::printf("%s\n", qPrintable(name));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dawnbox-gallery OUT_DIR\n");
        return 2;
    }
    // Set before QApplication is made, so the offscreen platform is chosen and no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // Pages store the settings their views show: in a store of their own, never the user's.
    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    forgekit::SettingsStore::setStandard(
        std::make_shared<forgekit::SettingsStore>(settingsFolder.filePath(QStringLiteral("settings.json"))));
    // Animations finish at once, so each render shows final states rather than a frame partway
    // through.
    forgekit::Animations::setInstant(true);
    forgekit::installTheme();
    // The views read the desktop's applications and settings as the program does.
    platform::installLinuxServices();
    bool ok = true;
    // Renders in the order light then dark, and within each, scale 1 then scale 2.
    for (const bool dark : {false, true}) {
        forgekit::SystemAppearance::instance().setOverride(dark);
        for (const int scale : {1, 2}) {
            for (const gallery::Page& page : gallery::pages())
                ok = render(page, dark, scale, folder) && ok;
        }
    }
    return ok ? 0 : 1;
}
