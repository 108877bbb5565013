/*
 * Builds popover content on demand and frees it once the popover has been closed for a while.
 * PopoverView watches a visibility binding. On showing it clears the shared EnvState's closed
 * flag; on hiding it schedules that flag to be set after closeDelayMs. Each change of the flag or
 * of visibility rebuilds, which keeps the content or swaps it for an empty placeholder of its last
 * size. PaddedPopoverView and ErrorPopoverView stack an enlarged background under a padded column
 * in one grid cell.
 */
#include "Forgekit/ui/PopoverView.h"

#include "Forgekit/Extensions/Widgets/ViewHelpers.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Previews.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/ViewFx.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

namespace forgekit {

namespace {

// A view filled with one colour, drawn in the appearance of where it is.
class ColorFill : public QWidget {
public:
    // Ignores the mouse so clicks reach the views stacked above it.
    ColorFill(Color color, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_color(std::move(color)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_color.resolve(this));
    }

private:
    Color m_color;
};

// Draws `background` one and a half times its size about its centre, plus `fx`.
void enlarge(QWidget* background, ViewFx fx = {}) {
    // The effect's parent is the background, which therefore owns it. Any scale passed in is
    // replaced by 1.5.
    auto* effect = new ViewFxEffect(background);
    fx.scale = 1.5;
    effect->setFx(fx);
    background->setGraphicsEffect(effect);
}

// A column in the top-leading corner of the space it gets, with the default padding.
QVBoxLayout* paddedColumn(QWidget* container) {
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(PaddedPopoverView::defaultPadding, PaddedPopoverView::defaultPadding,
                               PaddedPopoverView::defaultPadding, PaddedPopoverView::defaultPadding);
    column->setSpacing(PaddedPopoverView::spacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return column;
}

// One cell for all: widgets added at row 0, column 0 overlap, and later ones are drawn above.
QGridLayout* layers(QWidget* owner) {
    auto* grid = new QGridLayout(owner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

} // namespace

PopoverView::PopoverView(QString name, Binding<bool> visible, ContentBuilder content, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_visible(std::move(visible))
    , m_builder(std::move(content))
    , m_placeholder(new QWidget(this)) {
    setObjectName(QStringLiteral("popoverView"));
    setAccessibleName(m_name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignHCenter);
    m_placeholder->setObjectName(QStringLiteral("popoverView.placeholder"));
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Zero-sized until content is first released, so it takes no room before then.
    m_placeholder->setFixedSize(0, 0);
    layout->addWidget(m_placeholder, 0, Qt::AlignCenter);
    m_bindingObserver = m_visible.observe(this, [this] { refresh(); });
}

PopoverView::~PopoverView() {
    // Both observers are cancelled first so that neither can call refresh or rebuild while the
    // view is being torn down.
    m_bindingObserver.cancel();
    m_closedSubscription.cancel();
}

EnvState* PopoverView::env() {
    // The environment is looked up once and cached. While none is found, the lookup repeats on
    // each call and no closed observer exists.
    if (!m_env) {
        m_env = EnvState::of(this);
        if (m_env) {
            const QPointer<PopoverView> guarded(this);
            m_closedSubscription = m_env->closed.observe([guarded](const bool&) {
                if (guarded)
                    guarded->rebuild();
            });
        }
    }
    return m_env;
}

void PopoverView::setVisibility(std::optional<bool> shown) {
    // With no argument, the binding's current value is used. On hiding, closed is set only after
    // the delay, so the rebuild below still keeps the content.
    const bool value = shown.value_or(m_visible.get());
    if (EnvState* state = env()) {
        if (value) {
            state->setMenuHideTask(nullptr);
            state->closed = false;
        } else {
            const QPointer<EnvState> guarded(state);
            // The guard skips the write when the EnvState is gone by then.
            state->setMenuHideTask(runOnMainAfterMs(closeDelayMs, [guarded] {
                if (guarded)
                    guarded->closed = true;
            }));
        }
    }
    rebuild();
}

void PopoverView::refresh() {
    const bool visible = m_visible.get();
    // m_lastVisible is optional, so the first call always acts; later calls act only on a change.
    if (m_lastVisible == visible)
        return;
    m_lastVisible = visible;
    setVisibility(visible);
}

void PopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events from the window system are skipped; a show by the program re-applies visibility
    // even if it is unchanged.
    if (event->spontaneous())
        return;
    m_lastVisible = m_visible.get();
    setVisibility(*m_lastVisible);
}

void PopoverView::rebuild() {
    // Without an environment (a programming error, reported by EnvState::of) the content simply stays.
    const bool show = isRunningForPreviews() || !m_env || !m_env->closed.get();
    // Previews always keep the content; otherwise it goes only once the closed flag turns true,
    // which setVisibility arranges after the delay.
    if (show)
        keepContent();
    else
        releaseContent();
}

void PopoverView::keepContent() {
    // Built at most once while kept. A builder that returns null leaves nothing but the hidden
    // placeholder.
    if (!m_content && m_builder) {
        QWidget* content = m_builder();
        if (content) {
            content->setParent(this);
            content->setFocusPolicy(Qt::NoFocus);
            const QPointer<PopoverView> guarded(this);
            // readSize writes the content's measured size into m_size, which the placeholder
            // copies when the content goes.
            readSize(content, Binding<QSizeF>([guarded] { return guarded ? guarded->m_size : QSizeF(); },
                                              [guarded](const QSizeF& size) {
                                                  if (guarded)
                                                      guarded->m_size = size;
                                              }));
            static_cast<QVBoxLayout*>(layout())->insertWidget(0, content);
            content->show();
            m_content = content;
        }
    }
    m_placeholder->hide();
}

void PopoverView::releaseContent() {
    if (m_content) {
        QWidget* content = m_content;
        m_content = nullptr;
        layout()->removeWidget(content);
        content->hide();
        // Later: the release may come from inside the content (a button that closes the popover).
        content->deleteLater();
    }
    // The placeholder holds the popover at the content's last size, rounded: 180.4 × 95.6 becomes
    // 180 × 96.
    m_placeholder->setFixedSize(static_cast<int>(std::lround(m_size.width())),
                                static_cast<int>(std::lround(m_size.height())));
    m_placeholder->show();
}

// A null background is replaced by a blank widget, so enlarge and the grid always get one.
PaddedPopoverView::PaddedPopoverView(QWidget* background, const std::function<QWidget*()>& content,
                                     QWidget* parent)
    : QWidget(parent)
    , m_background(background ? background : new QWidget) {
    setObjectName(QStringLiteral("paddedPopover"));
    setAccessibleName(tr("Popover"));
    auto* grid = layers(this);
    enlarge(m_background);
    grid->addWidget(m_background, 0, 0);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("paddedPopover.content"));
    auto* layout = paddedColumn(column);
    if (content) {
        // The builder runs only once, here; a null result leaves the padded column empty.
        m_content = content();
        if (m_content)
            layout->addWidget(m_content);
    }
    grid->addWidget(column, 0, 0);
}

ErrorTextView::ErrorTextView(const QString& error, QWidget* parent)
    : QLabel(parent) {
    setObjectName(QStringLiteral("errorText"));
    // Plain text shows any markup in the error literally, and the fixed width makes long errors
    // wrap.
    setTextFormat(Qt::PlainText);
    setText(error);
    setFont(systemFont(16, FontWeight::medium));
    setWordWrap(true);
    setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setFixedWidth(textWidth);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    setPalette(palette);
}

ErrorPopoverView::ErrorPopoverView(Binding<QString> error, QWidget* parent)
    : QWidget(parent)
    , m_error(std::move(error)) {
    setObjectName(QStringLiteral("errorPopover"));
    setAccessibleName(tr("Error"));
    // Fixed to aqua so that the colours resolve the same in any surrounding appearance.
    setPreferredAppearance(this, AppearanceName::aqua);
    auto* grid = layers(this);
    m_background = new ColorFill(paletteRed());
    // The red fill, with brightness 0.4 and scaled by 1.5, lies behind the title and text.
    enlarge(m_background, ViewFx{.brightness = 0.4});
    grid->addWidget(m_background, 0, 0);

    auto* column = new QWidget;
    auto* layout = paddedColumn(column);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("Error"));
    title->setObjectName(QStringLiteral("errorPopover.title"));
    title->setFont(systemFont(24, FontWeight::heavy));
    title->setContentsMargins(0, 0, PaddedPopoverView::defaultPadding, 0);
    QPalette black = title->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    title->setPalette(black);
    header->addWidget(title);
    header->addStretch();
    m_close = new StyledButton(
        QString(), FlatButtonStyle(FlatButton{.color = Color::clear(), .textColor = Color::black()}));
    m_close->setObjectName(QStringLiteral("errorPopover.close"));
    m_close->setAccessibleName(tr("Close"));
    m_close->setToolTip(tr("Close"));
    m_close->setSymbol(QStringLiteral("xmark.circle.fill"));
    m_close->setFont(systemFont(18, FontWeight::semibold));
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        // Clearing the error and refreshing at once keeps the text current even when the binding
        // does not notify.
        m_error.set(QString());
        refresh();
    });
    header->addWidget(m_close);
    layout->addLayout(header);
    m_text = new ErrorTextView(m_error.get());
    layout->addWidget(m_text);
    grid->addWidget(column, 0, 0);
    m_bindingObserver = m_error.observe(this, [this] { refresh(); });
}

void ErrorPopoverView::refresh() {
    m_text->setError(m_error.get());
}

void ErrorPopoverView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hide by the program clears the error; one from the window system leaves it.
    if (!event->spontaneous())
        m_error.set(QString());
}

} // namespace forgekit
