/*
 * Implements the shared interface state, the lookup of that state through a dynamic widget
 * property, and the root view that injects a fresh state. The constructor first links every
 * published field to `objectWillChange`. It then assigns the initial values, so those assignments
 * are already announced. `of` walks up the parent widgets, reading the property that `inject`
 * sets. ForgekitView creates its own state, injects it into itself, and lays out the built content
 * with no margins or spacing.
 */
#include "Forgekit/ui/EnvState.h"

#include "Forgekit/ui/Palette.h"

#include <QPointer>
#include <QVBoxLayout>

namespace forgekit {

namespace {
const char* const envStateProperty = "forgekitEnvState";
} // namespace

EnvState::EnvState(bool recordingValue, bool closedValue, QObject* parent)
    : QObject(parent)
    , recording(false)
    , closed(true)
    , hoveringSlider(false)
    , draggingSlider(false) {
    for (Observable<bool>* field : {&recording, &closed, &hoveringSlider, &draggingSlider}) {
        m_subscriptions.push_back(field->observeWillChange([this](const bool&) { emit objectWillChange(); }));
    }
    recording = recordingValue;
    closed = closedValue;
}

void EnvState::setMenuHideTask(WorkItemPtr task) {
    if (m_menuHideTask)
        m_menuHideTask->cancel();
    m_menuHideTask = std::move(task);
}

EnvState* EnvState::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(envStateProperty);
        if (value.isValid()) {
            // A property that holds no EnvState is passed over, and the search goes on upward.
            if (auto* state = qobject_cast<EnvState*>(value.value<QObject*>()))
                return state;
        }
    }
    Q_ASSERT_X(false, "EnvState::of",
               "a view that reads the environment state needs an ancestor that injected one");
    // Release builds skip the assertion and return null, so callers must cope with none.
    return nullptr;
}

void EnvState::inject(QWidget* widget, EnvState* state) {
    widget->setProperty(envStateProperty, QVariant::fromValue(static_cast<QObject*>(state)));
}

ForgekitView::ForgekitView(const Color& accentColor, const ContentBuilder& content, QWidget* parent)
    : QWidget(parent)
    , m_accentColor(paletteRed())
    , m_env(new EnvState(false, true, this)) {
    m_accentColor = accentColor;
    EnvState::inject(this, m_env);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An empty builder, or one that returns null, leaves the view without content.
    if (content) {
        m_content = content();
        if (m_content)
            layout->addWidget(m_content);
    }
}

} // namespace forgekit
