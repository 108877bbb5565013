#pragma once

#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/WorkItem.h"
#include "Forgekit/ui/Color.h"

#include <QObject>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace forgekit {

/// The interface state that the kit's views far apart in one tree agree on: a key recorder is recording,
/// a popover's content is closed, a knob slider is hovered or dragged, and the pending close of a popover.
/// Every assignment of a published field is announced, equal values too: the Qt signal `objectWillChange`
/// before the value changes, the field's own observers after. Main thread.
class EnvState : public QObject {
    Q_OBJECT
public:
    explicit EnvState(bool recording = false, bool closed = true, QObject* parent = nullptr);

    Observable<bool> recording;
    Observable<bool> closed;
    Observable<bool> hoveringSlider;
    Observable<bool> draggingSlider;

    const WorkItemPtr& menuHideTask() const { return m_menuHideTask; }
    /// Stores `task`, cancelling the one held before (also when `task` is none). Announces nothing.
    void setMenuHideTask(WorkItemPtr task);

    /// The state injected into `widget` or its nearest ancestor that has one; none (and an assertion in
    /// debug builds) when nothing above the widget injected one.
    static EnvState* of(const QWidget* widget);
    /// Makes `state` the one that `widget` and its descendants see (unless one further down injects
    /// another). The widget does not take ownership.
    static void inject(QWidget* widget, EnvState* state);

signals:
    /// Sent before every assignment of a published field.
    void objectWillChange();

private:
    WorkItemPtr m_menuHideTask;
    SubscriptionBag m_subscriptions;
};

/// The kit's root view for panel content: it holds an accent colour and gives the content it wraps a state
/// of its own (recording false, closed true), whatever state the application delegate holds.
class ForgekitView : public QWidget {
    Q_OBJECT
public:
    using ContentBuilder = std::function<QWidget*()>;

    /// Builds the content once, here, and wraps it.
    ForgekitView(const Color& accentColor, const ContentBuilder& content, QWidget* parent = nullptr);

    const Color& accentColor() const { return m_accentColor; }
    EnvState& env() { return *m_env; }
    QWidget* content() const { return m_content; }

private:
    Color m_accentColor;
    EnvState* m_env;
    QWidget* m_content = nullptr;
};

/// An observable holder of a view namespace's identifier.
class NamespaceWrapper : public QObject {
    Q_OBJECT
public:
    using Id = std::uint64_t;
    explicit NamespaceWrapper(Id id, QObject* parent = nullptr)
        : QObject(parent)
        , m_id(id) {}

    Id namespaceId() const { return m_id; }
    void setNamespaceId(Id id) { m_id = id; }

private:
    Id m_id;
};

} // namespace forgekit
