#include "app/ui/DawnboxApp.h"

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/Extensions/Widgets/AccessibleRole.h"
#include "Forgekit/Extensions/Widgets/WindowHelpers.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Previews.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "Vandrel/UpdateManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowManager.h"
#include "app/ui/ContentView.h"
#include "app/ui/ViewSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHideEvent>
#include <QIconEngine>
#include <QImageReader>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dawnbox {

namespace {

// The main window: tells as it has been shown, and as it has been hidden by the program (a close; a
// minimised window stays shown).
class MainWindow : public QMainWindow {
public:
    /// Runs once, just before the window first shows.
    std::function<void()> firstShowing;
    std::function<void()> shown;
    std::function<void()> hidden;

    void setVisible(bool visible) override {
        const bool showing = visible && !isVisible();
        if (showing && firstShowing)
            std::exchange(firstShowing, nullptr)();
        QMainWindow::setVisible(visible);
        if (showing && shown)
            shown();
    }

    /// Gives back the native window and its backing store (the window's image, shared with the X server);
    /// both are made again as the window next shows.
    void releaseNativeWindow() {
        if (!isVisible() && windowHandle())
            destroy();
    }

protected:
    void hideEvent(QHideEvent* event) override {
        QMainWindow::hideEvent(event);
        if (!event->spontaneous() && hidden)
            hidden();
    }
};

// The settings window: Escape closes it, as it closes a sheet, unless a control inside took the key for
// itself first.
class SettingsWindow : public QWidget {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// The icon the icon theme installed under the program's identifier; null when it has none.
QIcon iconFromTheme() {
    const QString identifier = forgekit::AppIdentity::main().bundleIdentifier;
    if (identifier.isEmpty())
        return {};
    QIcon icon = QIcon::fromTheme(identifier);
    return icon.isNull() || icon.availableSizes().isEmpty() ? QIcon() : icon;
}

// How long the first window waits for the program's icon being read on another thread.
constexpr double readAheadWaitSeconds = 1.0;

// The program's icon: the theme's when one is given, else the images built into the program, each read when
// it is first drawn (Qt's own file icons read every image as it is added). The sizes announced are those up
// to the largest asked for; a larger drawing still gets the best image there is.
class ProgramIconEngine : public QIconEngine {
public:
    ProgramIconEngine(QIcon theme, int largestSize)
        : m_theme(std::move(theme))
        , m_largestSize(largestSize) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        if (!m_theme.isNull()) {
            m_theme.paint(painter, rect, Qt::AlignCenter, mode, state);
            return;
        }
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * scale, mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (!m_theme.isNull())
            return m_theme.pixmap(size, 1.0, mode, state);
        if (size.isEmpty())
            return {};
        const int side = bundledSide(size);
        QPixmap image = bundledImage(side);
        if (side > size.width() || side > size.height())
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal && !image.isNull()) {
            QStyleOption option;
            option.palette = QApplication::palette();
            image = QApplication::style()->generatedIconPixmap(mode, image, &option);
        }
        return image;
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (!m_theme.isNull())
            return m_theme.actualSize(size, mode, state);
        const int side = bundledSide(size);
        return QSize(side, side).boundedTo(size);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if (!m_theme.isNull()) {
            sizes = m_theme.availableSizes(mode, state);
        } else {
            for (const auto& [side, file] : bundledFiles())
                sizes.append(QSize(side, side));
        }
        // Each once (a theme found in two places lists its sizes twice), up to the largest announced.
        QList<QSize> announced;
        for (const QSize& size : sizes) {
            const bool small =
                m_largestSize <= 0 || (size.width() <= m_largestSize && size.height() <= m_largestSize);
            if (small && !announced.contains(size))
                announced.append(size);
        }
        return announced;
    }
    bool isNull() override { return m_theme.isNull() && bundledFiles().empty(); }
    QString key() const override { return QStringLiteral("DawnboxProgramIcon"); }
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }

private:
    // The bundled images by their side, as their folders name them.
    static const std::map<int, QString>& bundledFiles() {
        static const std::map<int, QString> files = [] {
            std::map<int, QString> found;
            const QDir sizes(QStringLiteral(":/dawnbox/icons"));
            for (const QString& size : sizes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString file =
                    sizes.filePath(size + QStringLiteral("/apps/com.quietforge.Dawnbox.png"));
                const int side = size.section(QLatin1Char('x'), 0, 0).toInt();
                if (side > 0 && QFile::exists(file))
                    found.emplace(side, file);
            }
            return found;
        }();
        return files;
    }

    // The smallest bundled image at least as large as `size`, else the largest.
    static int bundledSide(const QSize& size) {
        const auto& files = bundledFiles();
        if (files.empty())
            return 0;
        const auto fitting = files.lower_bound(std::max(size.width(), size.height()));
        return fitting != files.end() ? fitting->first : files.rbegin()->first;
    }

public:
    /// Reads the bundled images up to `largestSide` on a background thread, while the main thread goes on
    /// (the window system gets each of them with the first window). Each is taken once, by the first drawing
    /// of its size. When the reading has not begun by then (the background threads are all busy), the main
    /// thread reads the images itself, as without it.
    static void readAhead(int largestSide) {
        auto& ahead = readAheadSlot();
        if (ahead)
            return;
        ahead = std::make_shared<ReadAhead>();
        ahead->largestSide = largestSide;
        ahead->task = forgekit::runInBackground([ahead = ahead.get(), largestSide] {
            if (ahead->claimed.exchange(true))
                return;
            for (const auto& [side, file] : bundledFiles()) {
                if (side <= largestSide)
                    ahead->images.emplace(side, readBundled(file));
            }
        });
    }

private:
    // Bundled images read on a background thread. Whoever claims the reading first does it: the background
    // thread reads the images, or the main thread gives the reading up. `images` belongs to `task` until it
    // has run.
    struct ReadAhead {
        int largestSide = 0;
        std::atomic<bool> claimed{false};
        forgekit::WorkItemPtr task;
        std::map<int, QImage> images;
    };
    // Main thread.
    static std::shared_ptr<ReadAhead>& readAheadSlot() {
        static std::shared_ptr<ReadAhead> slot;
        return slot;
    }
    // The image of `side` read ahead, taken out of the reading; null when none was read ahead for it.
    static QImage takeReadAhead(int side) {
        auto& ahead = readAheadSlot();
        if (!ahead || side > ahead->largestSide)
            return {};
        // Not begun, or not ended in time: nothing is taken from it any more.
        if (!ahead->claimed.exchange(true) || ahead->task->wait(readAheadWaitSeconds)) {
            ahead->largestSide = 0;
            return {};
        }
        const auto found = ahead->images.find(side);
        if (found == ahead->images.end())
            return {};
        QImage image = std::move(found->second);
        ahead->images.erase(found);
        return image;
    }
    // As PNG and only as PNG: a reader that may tell the format by itself asks every image format plugin,
    // loading each, before the built-in reader of PNG.
    static QImage readBundled(const QString& file) {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    }

    // Read when first asked for, and kept in Qt's pixmap cache (which a closed main window empties).
    static QPixmap bundledImage(int side) {
        const auto found = bundledFiles().find(side);
        if (found == bundledFiles().end())
            return {};
        const QString cacheKey = QStringLiteral("DawnboxProgramIcon-") + QString::number(side);
        QPixmap image;
        if (QPixmapCache::find(cacheKey, &image))
            return image;
        QImage read = takeReadAhead(side);
        image = QPixmap::fromImage(read.isNull() ? readBundled(found->second) : std::move(read));
        if (!image.isNull())
            QPixmapCache::insert(cacheKey, image);
        return image;
    }

    QIcon m_theme;
    int m_largestSize = 0;
};

} // namespace

QString DawnboxApp::settingsTitle() {
    return tr("Dawnbox Settings");
}

QString DawnboxApp::checkForUpdatesTitle() {
    return tr("Check for updates (current version: v%1)").arg(forgekit::Bundle::main().version());
}

QIcon DawnboxApp::programIcon(int largestSize, bool fromTheme) {
    return QIcon(new ProgramIconEngine(fromTheme ? iconFromTheme() : QIcon(), largestSize));
}

void DawnboxApp::takeIconFromTheme() {
    if (const QIcon theme = iconFromTheme(); !theme.isNull())
        QApplication::setWindowIcon(QIcon(new ProgramIconEngine(theme, largestWindowIconSize)));
}

DawnboxApp::DawnboxApp(SettingsContent settingsContent, std::unique_ptr<AppDelegate> delegate)
    : runningForPreviews(forgekit::isRunningForPreviews())
    , m_settingsContent(std::move(settingsContent)) {
    // The mailbox exists before the delegate that writes into it.
    WindowManager& windowManager = WindowManager::shared();
    if (!delegate)
        delegate = std::make_unique<AppDelegate>();
    m_delegate = delegate.get();
    m_application = std::make_unique<forgekit::PlatformApplication>(std::move(delegate));
    // Every window without an icon of its own shows this one: the main and settings windows, sheets, alerts.
    // The window system keeps each size of it as pixels beside every window and draws window icons small;
    // the large sizes are the desktop entry's, from the icon theme. The theme is asked once the main window's
    // content has been painted (reading the theme's index would hold up the map and the first paint); until
    // then the windows carry the bundled images.
    QApplication::setWindowIcon(programIcon(largestWindowIconSize, false));
    openWindow = [this](const QString& identifier) {
        showWindow(identifier);
    };

    // A request written during the launch is served once the launch has registered its window observers.
    connect(&windowManager, &WindowManager::windowToOpenChanged, this, &DawnboxApp::openRequestedWindow,
            Qt::QueuedConnection);
    makeActions();
    m_main = makeMainWindow();
}

DawnboxApp::~DawnboxApp() {
    // The windows show what the delegate's manager holds: they go first.
    delete m_settings;
    delete m_main;
    m_application.reset();
}

AppDelegate& DawnboxApp::delegate() const {
    return *m_delegate;
}

int DawnboxApp::run() {
    return m_application->run();
}

ContentView* DawnboxApp::contentView() const {
    return m_content;
}

void DawnboxApp::makeActions() {
    m_openSettings = new QAction(tr("Settings…"), this);
    m_openSettings->setObjectName(QStringLiteral("menu.settings"));
    m_openSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_openSettings, &QAction::triggered, this, [this] { openWindow(settingsIdentifier); });

    m_closeWindow = new QAction(tr("Close Window"), this);
    m_closeWindow->setObjectName(QStringLiteral("menu.closeWindow"));
    m_closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(m_closeWindow, &QAction::triggered, this, [] {
        if (QWidget* window = QApplication::activeWindow())
            window->close();
    });

    m_quit = new QAction(tr("Quit"), this);
    m_quit->setObjectName(QStringLiteral("menu.quit"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, [this] { m_application->terminate(); });

    m_checkForUpdates = new QAction(checkForUpdatesTitle(), this);
    m_checkForUpdates->setObjectName(QStringLiteral("menu.checkForUpdates"));
    m_checkForUpdates->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(m_checkForUpdates, &QAction::triggered, this, &DawnboxApp::checkForUpdates);
    // Without an update feed there is no updater, and nothing to check.
    const auto followUpdater = [this] {
        const bool hasUpdater = vandrel::UpdateManager::shared().updater() != nullptr;
        m_checkForUpdates->setEnabled(hasUpdater);
        m_checkForUpdates->setToolTip(hasUpdater ? QString()
                                                 : tr("This build of Dawnbox has no update feed"));
    };
    connect(&vandrel::UpdateManager::shared(), &vandrel::UpdateManager::updaterChanged, this, followUpdater);
    followUpdater();
}

QMainWindow* DawnboxApp::makeMainWindow() {
    auto* window = new MainWindow;
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(WindowManager::mainWindowTitle);
    // The content comes and goes inside a holder that stays: the window always has its content view.
    auto* holder = new QWidget(window);
    holder->setObjectName(QStringLiteral("mainWindow.holder"));
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    window->setCentralWidget(holder);
    // The window maps at once; its content is built on the next turn of the event loop, before the window
    // is first painted. A window that shows is the main window again from that moment, also while a modal
    // alert keeps it from becoming the active one (the close notice, whose own event loop runs while the
    // program is started again): its content shows with it instead of waiting for the alert to end.
    window->shown = [this, window] {
        m_delegate->windowDidBecomeMain(window);
        QTimer::singleShot(0, this, &DawnboxApp::buildMainContent);
    };
    // After the close has run its course (the content's own steps as it leaves the screen come first).
    window->hidden = [this] {
        QTimer::singleShot(0, this, &DawnboxApp::releaseMainContent);
    };

    // The menu and the placement wait until the window first shows: a start at login that keeps the window
    // closed has no use for them, and they would load the fonts (measuring texts) and Qt's image readers
    // (the menu bar's own icon).
    window->firstShowing = [this, window] {
        // The window system gets the program's icon as the window is made, just after this: its images are
        // read meanwhile, beside the menu's and the placement's measuring of texts.
        ProgramIconEngine::readAhead(largestWindowIconSize);
        QMenuBar* menuBar = window->menuBar();
        QMenu* file = menuBar->addMenu(tr("&File"));
        file->setObjectName(QStringLiteral("menu.file"));
        file->addAction(m_openSettings);
        file->addSeparator();
        file->addAction(m_closeWindow);
        file->addAction(m_quit);
        QMenu* help = menuBar->addMenu(tr("&Help"));
        help->setObjectName(QStringLiteral("menu.help"));
        help->addAction(m_checkForUpdates);
        // The disabled "Check for updates" says why.
        help->setToolTipsVisible(true);
        // The content decides how small the window can be; it opens as large as the screen holds.
        forgekit::placeWithinScreen(window, mainDefaultSize);
    };
    // The shell knows its main window by this object, never by the title that alerts share.
    WindowManager::shared().setMainWindow(window);
    return window;
}

void DawnboxApp::buildMainContent() {
    if (m_content || !m_main || !m_main->isVisible())
        return;
    QWidget* holder = m_main->centralWidget();
    auto* content = new ContentView(delegate().startupManager(), holder);
    content->setAppDelegate(m_delegate);
    connect(content, &ContentView::settingsRequested, this, [this] { openWindow(settingsIdentifier); });
    holder->layout()->addWidget(content);
    content->show();
    m_content = content;
    // The icon theme is asked once the content has first been painted (see `eventFilter`).
    if (!m_iconThemeAsked)
        content->installEventFilter(this);
}

bool DawnboxApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == m_content && !std::exchange(m_iconThemeAsked, true)) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &DawnboxApp::takeIconFromTheme);
    }
    return QObject::eventFilter(watched, event);
}

void DawnboxApp::releaseMainContent() {
    if (!m_content || !m_main || m_main->isVisible())
        return;
    delete m_content;
    if (auto* window = dynamic_cast<MainWindow*>(m_main.data()))
        window->releaseNativeWindow();
    // What was drawn for the content: the item icons, and the kit's symbols and the theme's icons that Qt's
    // pixmap cache holds. Whatever the settings window still shows is drawn again.
    dropItemIconPixmaps();
    QPixmapCache::clear();
#if defined(__GLIBC__)
    // The allocator keeps what the rows freed for later use; a closed window may stay closed for days.
    malloc_trim(0);
#endif
}

QWidget* DawnboxApp::makeSettingsWindow() {
    auto* window = new SettingsWindow;
    window->setObjectName(QStringLiteral("settingsWindow"));
    // A window to a screen reader, as the main window is, rather than a plain area.
    forgekit::setAccessibleRole(window, QAccessible::Window);
    window->setWindowTitle(settingsTitle());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = m_settingsContent ? m_settingsContent() : nullptr;
    layout->addWidget(content ? content : new QWidget(window));
    // The menu's shortcuts work in this window too.
    window->addActions({m_openSettings, m_closeWindow, m_quit, m_checkForUpdates});
    // Tall enough for the whole form where the screen has room.
    forgekit::placeWithinScreen(window, settingsDefaultSize.expandedTo(window->sizeHint()));
    WindowManager::shared().setSettingsWindow(window);
    return window;
}

void DawnboxApp::showWindow(const QString& identifier) {
    QWidget* window = nullptr;
    if (identifier == WindowManager::mainWindowIdentifier) {
        if (!m_main)
            m_main = makeMainWindow();
        window = m_main;
    } else if (identifier == settingsIdentifier) {
        if (!m_settings)
            m_settings = makeSettingsWindow();
        window = m_settings;
    } else {
        forgekit::AppLogger::fault(QStringLiteral("No window is known as"), identifier);
        return;
    }
    WindowManager::orderFrontRegardless(window);
}

void DawnboxApp::openRequestedWindow() {
    WindowManager& windowManager = WindowManager::shared();
    const std::optional<QString> request = windowManager.windowToOpen();
    if (!request || runningForPreviews)
        return;
    if (*request == WindowManager::mainWindowIdentifier) {
        if (QWidget* main = WindowManager::mainWindow()) {
            forgekit::activateApp();
            WindowManager::orderFrontRegardless(main);
            windowManager.setWindowToOpen(std::nullopt);
            return;
        }
    }
    openWindow(*request);
    forgekit::activateApp();
    if (QWidget* key = QApplication::activeWindow())
        WindowManager::orderFrontRegardless(key);
    windowManager.setWindowToOpen(std::nullopt);
}

void DawnboxApp::checkForUpdates() {
    if (vandrel::Updater* updater = vandrel::UpdateManager::shared().updater())
        updater->checkForUpdates();
}

} // namespace dawnbox
