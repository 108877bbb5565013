// The frame's windows on a small mock desktop: the status panel under its tray item, the status popover
// (under the tray item, and at its anchor near the top right when the item is hidden) with the window-control
// row, the in-app notification panel in the top-right corner and an on-screen display near the bottom. Each
// window is the real window class, made by its factory and placed by the frame's placement functions, then
// shown inside the scene instead of on a screen of its own.

#include "Gallery.h"

#include "Forgekit/frame/ForgekitPopover.h"
#include "Forgekit/frame/OSDWindow.h"
#include "Forgekit/frame/PanelWindow.h"
#include "Forgekit/frame/ScreenPlacement.h"
#include "Forgekit/frame/Semaphore.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/NotificationView.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

using namespace forgekit;

namespace {

/// A screen of 900 × 560 with the desktop's bar (26 high) at the top and a tray on its right, which shows
/// the application's item unless it is hidden.
class DesktopScene : public QWidget {
public:
    static constexpr int barHeight = 26;

    explicit DesktopScene(bool trayItemOpen, bool itemHidden = false)
        : m_trayItemOpen(trayItemOpen)
        , m_itemHidden(itemHidden) {
        setFixedSize(900, 560);
    }

    QRect visibleFrame() const { return QRect(0, barHeight, width(), height() - barHeight); }
    QRect trayItem() const { return QRect(width() - 92, 4, 18, 18); }

    /// Shows `window` inside the scene at `origin`, as the desktop would show it at that point.
    void place(ForgekitWindow* window, const QPoint& origin) {
        window->setParent(this, Qt::Widget);
        window->adjustSize();
        window->move(origin);
        window->show();
    }

    /// Shows `popover` inside the scene at `preferredEdge` of `anchor`, as it would open on this screen.
    void open(Popover* popover, const QRect& anchor, PopoverEdge preferredEdge) {
        popover->setParent(this, Qt::Widget);
        const int m = PopoverFrame::shadowMargin;
        const QMargins shadow(m, m, m, m);
        const QSize card = popover->sizeHint().shrunkBy(shadow);
        popover->setGeometry(
            popoverGeometry(anchor, card, preferredEdge, visibleFrame()).marginsAdded(shadow));
        popover->QWidget::show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = drawsDarkSide(appearanceOf(this));

        QLinearGradient wallpaper(0, 0, width(), height());
        wallpaper.setColorAt(0, dark ? QColor(0x1b, 0x20, 0x2c) : QColor(0xdc, 0xe4, 0xee));
        wallpaper.setColorAt(1, dark ? QColor(0x2c, 0x2a, 0x3a) : QColor(0xc4, 0xcf, 0xdf));
        painter.fillRect(rect(), wallpaper);

        // Another application's window behind the frame's windows.
        const QRectF other(70, 90, 520, 330);
        roundedRectangleFill(painter, other, 10, dark ? QColor(0x2a, 0x2d, 0x36) : QColor(0xf7, 0xf7, 0xf9));
        painter.fillRect(QRectF(other.x(), other.y() + 34, other.width(), 1),
                         dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 20));
        for (int i = 0; i < 6; ++i) {
            const QRectF line(other.x() + 24, other.y() + 58 + i * 34, i % 2 ? 300 : 420, 12);
            roundedRectangleFill(painter, line, 6, dark ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 16));
        }

        const QColor barText = dark ? QColor(0xee, 0xee, 0xf0) : QColor(0x20, 0x20, 0x24);
        painter.fillRect(QRect(0, 0, width(), barHeight),
                         dark ? QColor(16, 16, 20, 235) : QColor(255, 255, 255, 215));
        QFont font = painter.font();
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(barText);
        painter.drawText(QRect(0, 0, width(), barHeight), Qt::AlignCenter, QStringLiteral("Mon 9:41"));

        // Other tray items, then the application's own.
        const QColor trayInk = barText;
        Symbols::paint(painter, QStringLiteral("bolt.fill"), QRectF(width() - 60, 5, 16, 16), trayInk);
        Symbols::paint(painter, QStringLiteral("gearshape"), QRectF(width() - 34, 5, 16, 16), trayInk);
        if (m_itemHidden)
            return;
        const QRectF item = trayItem();
        if (m_trayItemOpen)
            roundedRectangleFill(painter, item.adjusted(-4, -2, 4, 2), 5,
                                 dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 30));
        Symbols::paint(painter, QStringLiteral("play.circle"), item, trayInk);
    }

private:
    bool m_trayItemOpen;
    bool m_itemHidden;
};

QLabel* label(const QString& text, int pixelSize, bool bold, const Color& color) {
    auto* shown = new QLabel(text);
    QFont font = shown->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    shown->setFont(font);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, color.resolved());
    shown->setPalette(palette);
    return shown;
}

QWidget* symbolView(const QString& name, int side, const Color& color) {
    auto* view = new QLabel;
    view->setPixmap(Symbols::pixmap(name, side, color.resolved(), 2));
    view->setFixedSize(side, side);
    return view;
}

// A rounded card with a hairline edge and a soft shadow, inside transparent room for that shadow, so that
// nothing is cut off at the window's edge.
class Card : public QWidget {
public:
    static constexpr int shadowRoom = 14;

    Card(qreal radius, const QMargins& padding, QWidget* content, qreal opacity = 1)
        : m_radius(radius)
        , m_opacity(opacity) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(padding +
                                   QMargins(shadowRoom, shadowRoom - 4, shadowRoom, shadowRoom + 4));
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = drawsDarkSide(appearanceOf(this));
        const QRectF body = QRectF(rect()).adjusted(shadowRoom, shadowRoom - 4, -shadowRoom, -shadowRoom - 4);
        for (int i = shadowRoom; i >= 1; --i) {
            const qreal alpha = (dark ? 0.05 : 0.018) * (shadowRoom - i + 1) / shadowRoom;
            roundedRectangleFill(painter, body.adjusted(-i, -i + 3, i, i + 3), m_radius + i,
                                 QColor::fromRgbF(0, 0, 0, alpha));
        }
        QColor fill = dark ? QColor(0x26, 0x26, 0x2c) : QColor(0xff, 0xff, 0xff);
        fill.setAlphaF(m_opacity);
        roundedRectangleFill(painter, body, m_radius, fill);
        roundedRectangleStroke(painter, body.adjusted(0.5, 0.5, -0.5, -0.5), m_radius,
                               dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 26), 1);
    }

private:
    qreal m_radius;
    qreal m_opacity;
};

// What an application might put in its status panel: a heading, a few rows and an action.
QWidget* samplePanelBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("Dawnbox"), 15, true, fg().primary));
    column->addWidget(label(QStringLiteral("3 of 4 startup items running"), 12, false, Color::secondary()));
    const struct {
        const char* name;
        const char* symbol;
        Color color;
    } rows[] = {{"Syncthing", "checkmark.circle.fill", paletteGreen()},
                {"backup.sh", "checkmark.circle.fill", paletteGreen()},
                {"Mail", "checkmark.circle.fill", paletteGreen()},
                {"vpn-up", "exclamationmark.triangle", paletteRed()}};
    for (const auto& row : rows) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(8);
        layout->addWidget(symbolView(QString::fromLatin1(row.symbol), 14, row.color));
        layout->addWidget(label(QString::fromLatin1(row.name), 13, false, fg().primary));
        layout->addStretch();
        column->addWidget(line);
    }
    auto* open = new StyledButton(QStringLiteral("Open Dawnbox"),
                                  FlatButtonStyle(FlatButton{.color = paletteOchre(),
                                                             .textColor = Color::white(),
                                                             .radius = 8,
                                                             .horizontalPadding = 10,
                                                             .verticalPadding = 5}));
    column->addSpacing(4);
    column->addWidget(open, 0, Qt::AlignRight);
    body->setFixedWidth(236);
    return body;
}

QWidget* samplePanelContent() {
    return new Card(14, QMargins(16, 14, 16, 14), samplePanelBody());
}

// The same in a popover, under the window-control row.
QWidget* samplePopoverContent() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 14);
    column->setSpacing(12);
    column->addWidget(new Semaphore);
    column->addWidget(samplePanelBody());
    return content;
}

// The popover under the status item, the pointer over its close circle.
QWidget* statusPopoverPage() {
    auto* scene = new DesktopScene(true);
    auto* popover = new ForgekitPopover(nullptr);
    popover->setContentWidget(samplePopoverContent());
    scene->open(popover, scene->trayItem(), PopoverEdge::bottom);
    return scene;
}

void hoverCloseCircle(QWidget* page) {
    if (auto* close = page->findChild<QWidget*>(QStringLiteral("semaphore.close")))
        gallery::hover(close);
}

// The item hidden: the popover at its anchor near the top right of the screen.
QWidget* anchoredPopoverPage() {
    auto* scene = new DesktopScene(false, true);
    auto* popover = new ForgekitPopover(nullptr);
    popover->setContentWidget(samplePopoverContent());
    const QPoint anchor = ForgekitPopover::topRightAnchorOrigin(scene->visibleFrame());
    scene->open(popover, QRect(anchor, ForgekitPopover::anchorSize), PopoverEdge::top);
    return scene;
}

QWidget* statusPanelPage() {
    auto* scene = new DesktopScene(true);
    PanelWindow* panel = PanelWindow::window(new ForgekitView(paletteOchre(), samplePanelContent));
    panel->adjustSize();
    scene->place(panel, placement::statusPanelOrigin(scene->trayItem(), scene->rect(), scene->visibleFrame(),
                                                     panel->size(), panel->width()));
    return scene;
}

QWidget* notificationPanelPage() {
    auto* scene = new DesktopScene(false);
    auto* card = new NotificationView({QStringLiteral("# Update available"),
                                       QStringLiteral("Dawnbox **1.1** is ready to download."),
                                       QStringLiteral("It adds the *Recently Deleted* section.")},
                                      QStringLiteral("Download"), QStringLiteral("Later"), nullptr);
    PanelWindow* panel = PanelWindow::window(card);
    panel->adjustSize();
    const QRect visible = scene->visibleFrame();
    scene->place(panel, QPoint(visible.x() + visible.width() - panel->width(), visible.y()));
    return scene;
}

QWidget* displayContent() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 4, 0, 2);
    column->setSpacing(8);
    column->addWidget(symbolView(QStringLiteral("checkmark.circle.fill"), 40, paletteGreen()), 0,
                      Qt::AlignHCenter);
    column->addWidget(label(QStringLiteral("Startup items launched"), 14, true, fg().primary), 0,
                      Qt::AlignHCenter);
    column->addWidget(label(QStringLiteral("4 items in 2.1 s"), 12, false, Color::secondary()), 0,
                      Qt::AlignHCenter);
    return new Card(18, QMargins(28, 18, 28, 16), body, 0.94);
}

QWidget* displayPage() {
    auto* scene = new DesktopScene(false);
    OSDWindow* display = OSDWindow::window(displayContent(), {});
    display->adjustSize();
    const std::optional<QPoint> origin = placement::cornerOrigin(scene->visibleFrame(), display->size(),
                                                                 ScreenCorner::bottom, 56, std::nullopt);
    scene->place(display, *origin);
    return scene;
}

const gallery::Registration registrations[] = {
    gallery::Registration({QStringLiteral("frame-status-panel"), statusPanelPage, nullptr}),
    gallery::Registration({QStringLiteral("frame-status-popover"), statusPopoverPage, hoverCloseCircle}),
    gallery::Registration({QStringLiteral("frame-status-popover-anchored"), anchoredPopoverPage, nullptr}),
    gallery::Registration({QStringLiteral("frame-notification-panel"), notificationPanelPage, nullptr}),
    gallery::Registration({QStringLiteral("frame-osd"), displayPage, nullptr}),
};

} // namespace
