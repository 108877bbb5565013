#include "Forgekit/ui/WindowModifier.h"

#include <QEvent>
#include <QResizeEvent>

namespace forgekit {

namespace {

// Keeps the modifier view as large as its view, beneath the view's other children.
class BackgroundFollower : public QObject {
public:
    BackgroundFollower(QWidget* view, QWidget* background)
        : QObject(background)
        , m_background(background) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            m_background->setGeometry(QRect(QPoint(0, 0), static_cast<QResizeEvent*>(event)->size()));
        return false;
    }

private:
    QWidget* m_background;
};

} // namespace

WindowModifierView::WindowModifierView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("windowModifier"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

bool WindowModifierView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        // Out of its view: in no window until it is shown again.
        if (!parentWidget())
            m_placement.clear();
        else if (isVisible())
            viewDidMoveToWindow();
        break;
    case QEvent::Show:
        viewDidMoveToWindow();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void WindowModifierView::viewDidMoveToWindow() {
    // A view without a parent is no window's content: it is in no window.
    if (!parentWidget())
        return;
    std::vector<QPointer<QWidget>> placement;
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        placement.emplace_back(ancestor);
        if (ancestor->isWindow())
            break;
    }
    if (placement == m_placement)
        return;
    m_placement = std::move(placement);
    if (m_modifier)
        m_modifier(window());
}

WindowModifierView* withWindow(QWidget* view, WindowModifierView::Modifier modifier) {
    auto* background = new WindowModifierView(view);
    background->setModifier(std::move(modifier));
    background->setGeometry(view->rect());
    background->lower();
    new BackgroundFollower(view, background);
    if (view->isVisible())
        background->show();
    return background;
}

} // namespace forgekit
