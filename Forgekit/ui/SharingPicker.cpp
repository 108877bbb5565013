/*
 * Presents a pop-up menu of sharing services for a list of items and turns the outcome back into a
 * Boolean binding. SharingsPicker watches its binding. When the binding turns true, updateView
 * makes its Coordinator the delegate and, on a later main-loop turn, asks the picker built by
 * SharingServicePicker::make to show itself below the widget. MenuSharingServicePicker builds a
 * QMenu and records the chosen action. One turn after the menu hides, it reports the choice to the
 * delegate and then performs the service. The Coordinator detaches itself and sets the binding
 * back to false; once updateView sees false, it clears `shown`, so a later true can show the menu
 * again.
 */
#include "Forgekit/ui/SharingPicker.h"

#include "Forgekit/Extensions/TextHelpers.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/ui/Symbols.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace forgekit {

namespace {

// A function-local static holds the factory passed to setFactory. It starts empty, so make falls
// back to the menu picker until a factory is installed, and assigning an empty function restores
// that fallback.
SharingServicePicker::Factory& installedFactory() {
    static SharingServicePicker::Factory factory;
    return factory;
}

// The switch has no default, so the trailing return covers any Kind value outside the listed
// cases.
QString objectNameFor(platform::SharingService::Kind kind) {
    switch (kind) {
    case platform::SharingService::Kind::copy:
        return QStringLiteral("share.copy");
    case platform::SharingService::Kind::open:
        return QStringLiteral("share.open");
    case platform::SharingService::Kind::showInFileManager:
        return QStringLiteral("share.showInFileManager");
    case platform::SharingService::Kind::email:
        return QStringLiteral("share.email");
    }
    return QStringLiteral("share");
}

} // namespace

// Forwards each will-change notification of isShowingPicker as objectWillChange. The subscription
// is held in m_subscription, so forwarding lasts exactly as long as the manager.
SharingManager::SharingManager(QObject* parent)
    : QObject(parent)
    , m_subscription(isShowingPicker.observeWillChange([this](const bool&) { emit objectWillChange(); })) {}

// All three closures capture a QPointer rather than `this`. A binding that outlives the manager
// therefore reads false, ignores writes, and returns an empty Subscription when observed, instead
// of touching a deleted object.
Binding<bool> SharingManager::isShowingPickerBinding() {
    QPointer<SharingManager> self(this);
    return Binding<bool>([self] { return self && self->isShowingPicker.get(); },
                         [self](const bool& value) {
                             if (self)
                                 self->isShowingPicker = value;
                         },
                         [self](std::function<void()> onChange) {
                             return self ? self->isShowingPicker.observe(
                                               [onChange = std::move(onChange)](const bool&) { onChange(); })
                                         : Subscription();
                         });
}

SharingServicePicker::SharingServicePicker(QVariantList items)
    : m_items(std::move(items)) {}

// A non-empty installed factory builds the picker. An empty std::function tests false, and the
// menu picker is built instead.
std::unique_ptr<SharingServicePicker> SharingServicePicker::make(const QVariantList& items) {
    if (const Factory& factory = installedFactory())
        return factory(items);
    return std::make_unique<MenuSharingServicePicker>(items);
}

void SharingServicePicker::setFactory(Factory factory) {
    installedFactory() = std::move(factory);
}

// The delegate may already have been cleared with setDelegate(nullptr), as the Coordinator and the
// SharingsPicker destructor do; in that case the choice is dropped.
void SharingServicePicker::reportChoice(const std::optional<platform::SharingService>& service) {
    if (m_delegate)
        m_delegate->didChooseSharingService(*this, service);
}

MenuSharingServicePicker::MenuSharingServicePicker(QVariantList items)
    : SharingServicePicker(std::move(items)) {}

// Disconnecting removes the menu's triggered and aboutToHide handlers, so no further reporting is
// queued. Work that is already queued stops itself because m_life expires with the picker.
MenuSharingServicePicker::~MenuSharingServicePicker() {
    if (m_menu) {
        m_menu->disconnect();
        m_menu->deleteLater();
    }
}

// These names are passed to Symbols::icon. A kind outside the listed cases gets an empty name.
QString MenuSharingServicePicker::symbolFor(platform::SharingService::Kind kind) {
    switch (kind) {
    case platform::SharingService::Kind::copy:
        return QStringLiteral("doc.on.doc");
    case platform::SharingService::Kind::open:
        return QStringLiteral("arrow.up.right.square");
    case platform::SharingService::Kind::showInFileManager:
        return QStringLiteral("folder");
    case platform::SharingService::Kind::email:
        return QStringLiteral("envelope");
    }
    return QString();
}

// Actions are added in the order of `services` and carry their index as data; the triggered
// handler in show maps that index back into the same vector. An empty list gets one disabled
// placeholder action, so the menu is never blank.
QMenu* MenuSharingServicePicker::makeMenu(const std::vector<platform::SharingService>& services,
                                          QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sharingMenu"));
    menu->setAccessibleName(QStringLiteral("Share"));
    // Icons are tinted with the menu's own text colour so they match the labels.
    const QColor ink = menu->palette().color(QPalette::Text);
    for (std::size_t i = 0; i < services.size(); ++i) {
        const platform::SharingService& service = services[i];
        QAction* action =
            menu->addAction(Symbols::icon(symbolFor(service.kind), ink), literalMnemonicText(service.title));
        action->setObjectName(objectNameFor(service.kind));
        action->setData(static_cast<int>(i));
    }
    if (services.empty()) {
        QAction* none = menu->addAction(QStringLiteral("No Sharing Services"));
        none->setObjectName(QStringLiteral("share.none"));
        none->setEnabled(false);
    }
    return menu;
}

void MenuSharingServicePicker::show(QWidget* view, const QRect& rect, Qt::Edge preferredEdge) {
    // While a menu is open, further show calls are ignored. Because m_menu is a QPointer, it also
    // reads null once the menu has been deleted.
    if (m_menu)
        return; // one menu at a time
    // Services are looked up at show time, and the vector is copied into the triggered handler, so
    // the stored indexes stay valid for as long as the menu lives.
    const std::vector<platform::SharingService> services =
        platform::SharingServices::shared()->servicesFor(items());
    QMenu* menu = makeMenu(services, view);
    m_menu = menu;

    // The menu hides before it reports the chosen action, so the outcome is read a turn later.
    auto chosen = std::make_shared<std::optional<platform::SharingService>>();
    // `chosen` is shared by both handlers. It stays empty unless an action with a valid index
    // fires, so dismissing the menu without a choice reports std::nullopt.
    QObject::connect(menu, &QMenu::triggered, menu, [chosen, services](QAction* action) {
        bool ok = false;
        const int index = action->data().toInt(&ok);
        // Rejects any action whose data is not an int, such as the placeholder, and any index
        // outside `services`.
        if (ok && index >= 0 && index < static_cast<int>(services.size()))
            *chosen = services[static_cast<std::size_t>(index)];
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu,
                     [this, menu, chosen, life = std::weak_ptr<int>(m_life)] {
                         // The zero-delay timer, with the menu as its context, runs after
                         // triggered has been delivered, so `chosen` is final when it is read.
                         QTimer::singleShot(0, menu, [this, menu, chosen, life] {
                             menu->deleteLater();
                             // `life` is a weak copy of m_life. If the picker was destroyed in the
                             // meantime, only the menu is cleaned up and `this` is not touched.
                             if (life.expired())
                                 return;
                             // Clearing m_menu before reporting lets the delegate, or the binding
                             // it sets, open a new menu straight away.
                             m_menu = nullptr;
                             const std::optional<platform::SharingService> service = *chosen;
                             // The items are copied before the delegate runs, so perform does not
                             // need to read the picker after reportChoice.
                             const QVariantList shared = items();
                             // The delegate hears of the choice first; only afterwards is the
                             // chosen service performed.
                             reportChoice(service);
                             if (service)
                                 platform::SharingServices::shared()->perform(*service, shared);
                         });
                     });

    // The anchor is the menu's top-left corner in view coordinates. For rect (10,20,30,40) and a
    // 100×50 menu: TopEdge gives (10,-30), LeftEdge (-90,20), RightEdge (40,20) and BottomEdge
    // (10,60).
    const QSize size = menu->sizeHint();
    QPoint anchor;
    switch (preferredEdge) {
    case Qt::TopEdge:
        anchor = QPoint(rect.left(), rect.top() - size.height());
        break;
    case Qt::LeftEdge:
        anchor = QPoint(rect.left() - size.width(), rect.top());
        break;
    case Qt::RightEdge:
        anchor = QPoint(rect.left() + rect.width(), rect.top());
        break;
    case Qt::BottomEdge:
        anchor = QPoint(rect.left(), rect.top() + rect.height());
        break;
    }
    // Without a view, the anchor is used directly as a global position.
    menu->popup(view ? view->mapToGlobal(anchor) : anchor);
}

// Detaches from the picker, so later reports are ignored. It then sets the binding to false on the
// main actor, whichever service was chosen, or none.
void SharingsPicker::Coordinator::didChooseSharingService(SharingServicePicker& picker,
                                                          const std::optional<platform::SharingService>&) {
    picker.setDelegate(nullptr);
    runOnMainActor([binding = m_isPresented] { binding.set(false); });
}

// The picker is created once, from the items given at construction. The widget takes no focus and
// lets mouse events pass through.
SharingsPicker::SharingsPicker(Binding<bool> isPresented, QVariantList sharingItems, QWidget* parent)
    : QWidget(parent)
    , m_isPresented(std::move(isPresented))
    , m_sharingItems(std::move(sharingItems))
    , m_picker(SharingServicePicker::make(m_sharingItems))
    , m_coordinator(m_isPresented) {
    setObjectName(QStringLiteral("sharingsPicker"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Each notified change of the binding reruns updateView.
    m_bindingObserver = m_isPresented.observe(this, [this] { updateView(); });
}

SharingsPicker::SharingsPicker(SharingManager& manager, QVariantList sharingItems, QWidget* parent)
    : SharingsPicker(manager.isShowingPickerBinding(), std::move(sharingItems), parent) {
    // At once, not only on the next turn as any binding that notifies.
    m_managerSubscription = manager.isShowingPicker.observe([this](const bool&) { updateView(); });
}

SharingsPicker::~SharingsPicker() {
    // Stops binding notifications before the members are destroyed.
    m_bindingObserver.cancel();
    // The picker may outlive nothing that points back here.
    if (m_picker)
        m_picker->setDelegate(nullptr);
}

// Shows at most once per true spell: `shown` absorbs repeated true notifications and is reset only
// when the binding is seen false.
void SharingsPicker::updateView() {
    const bool presented = m_isPresented.get();
    if (presented && !m_coordinator.shown && m_picker) {
        m_picker->setDelegate(&m_coordinator);
        m_coordinator.shown = true;
        // show runs on a later turn through a QPointer, so a widget deleted in the meantime is
        // skipped. A zero-size rect at y = height with BottomEdge anchors the menu at (0, height),
        // just below the widget.
        runOnMainActor([self = QPointer<SharingsPicker>(this)] {
            if (self && self->m_picker)
                self->m_picker->show(self, QRect(0, self->height(), 0, 0), Qt::BottomEdge);
        });
        return;
    }
    if (!presented && m_coordinator.shown)
        m_coordinator.shown = false;
}

} // namespace forgekit
