#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/Util/Observable.h"
#include "platform/SharingServices.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace forgekit {

/// A Boolean for views that share one sharing picker: whether it is to be shown. Announces every assignment
/// before it happens (the Qt signal `objectWillChange`), and the field's own observers hear the new value.
/// Main thread.
class SharingManager : public QObject {
    Q_OBJECT
public:
    explicit SharingManager(QObject* parent = nullptr);

    Observable<bool> isShowingPicker{false};

    /// Reads and writes `isShowingPicker` and notifies of its changes; reads false once the manager is gone.
    Binding<bool> isShowingPickerBinding();

signals:
    /// Sent before every assignment of `isShowingPicker`.
    void objectWillChange();

private:
    Subscription m_subscription;
};

class SharingServicePicker;

/// Hears how a sharing picker ended: with the service the user chose, or none when the menu was dismissed.
class SharingServicePickerDelegate {
public:
    virtual ~SharingServicePickerDelegate() = default;
    virtual void didChooseSharingService(SharingServicePicker& picker,
                                         const std::optional<platform::SharingService>& service) = 0;
};

/// The menu of the services that can share some items, brought up next to a view. The chosen service is
/// performed by the picker; the delegate (held weakly) only hears of the choice. Main thread.
class SharingServicePicker {
public:
    using Factory = std::function<std::unique_ptr<SharingServicePicker>(const QVariantList& items)>;

    explicit SharingServicePicker(QVariantList items);
    virtual ~SharingServicePicker() = default;
    SharingServicePicker(const SharingServicePicker&) = delete;
    SharingServicePicker& operator=(const SharingServicePicker&) = delete;

    const QVariantList& items() const { return m_items; }
    SharingServicePickerDelegate* delegate() const { return m_delegate; }
    void setDelegate(SharingServicePickerDelegate* delegate) { m_delegate = delegate; }

    /// Shows the menu at `rect` of `view` (in its coordinates), on the `preferredEdge` side of it.
    virtual void show(QWidget* view, const QRect& rect, Qt::Edge preferredEdge) = 0;

    /// A picker for `items`: the menu picker unless a test installed another factory.
    static std::unique_ptr<SharingServicePicker> make(const QVariantList& items);
    /// Installs `factory` (an empty one restores the menu picker).
    static void setFactory(Factory factory);

protected:
    /// Tells the delegate, if there still is one, how the picker ended.
    void reportChoice(const std::optional<platform::SharingService>& service);

private:
    QVariantList m_items;
    SharingServicePickerDelegate* m_delegate = nullptr;
};

/// The picker as a pop-up menu of the desktop's sharing services (SharingServices::shared()), each with its
/// symbol. Choosing one tells the delegate, then performs the service; closing the menu otherwise tells the
/// delegate none was chosen. Without any service the menu says so.
class MenuSharingServicePicker : public SharingServicePicker {
public:
    explicit MenuSharingServicePicker(QVariantList items);
    ~MenuSharingServicePicker() override;

    void show(QWidget* view, const QRect& rect, Qt::Edge preferredEdge) override;
    /// The open menu, if any.
    QMenu* menu() const { return m_menu; }

    /// The menu of `services` as the picker shows it; each action holds its service's index.
    static QMenu* makeMenu(const std::vector<platform::SharingService>& services, QWidget* parent = nullptr);
    /// The kit symbol shown beside a service.
    static QString symbolFor(platform::SharingService::Kind kind);

private:
    QPointer<QMenu> m_menu;
    // Expires with the picker, for the work the menu queues.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

/// An invisible anchor that brings up a sharing picker for its items while `isPresented` holds true, just
/// below itself; choosing a service or dismissing the menu sets the binding back to false. It follows a
/// binding that notifies (a SharingManager's among them); after changing one that does not, call
/// `updateView()`.
class SharingsPicker : public QWidget {
    Q_OBJECT
public:
    /// Remembers whether the picker is shown; the delegate of the picker while it is.
    class Coordinator : public SharingServicePickerDelegate {
    public:
        explicit Coordinator(Binding<bool> isPresented)
            : m_isPresented(std::move(isPresented)) {}

        bool shown = false;

        void didChooseSharingService(SharingServicePicker& picker,
                                     const std::optional<platform::SharingService>& service) override;

    private:
        Binding<bool> m_isPresented;
    };

    SharingsPicker(Binding<bool> isPresented, QVariantList sharingItems, QWidget* parent = nullptr);
    SharingsPicker(SharingManager& manager, QVariantList sharingItems, QWidget* parent = nullptr);
    ~SharingsPicker() override;

    const QVariantList& sharingItems() const { return m_sharingItems; }
    SharingServicePicker* picker() const { return m_picker.get(); }
    Coordinator& coordinator() { return m_coordinator; }

    /// Shows the picker when the binding holds true and it is not shown yet (on a later turn of the main
    /// loop); forgets that it was shown once the binding holds false.
    void updateView();

    QSize sizeHint() const override { return {0, 0}; }

private:
    Binding<bool> m_isPresented;
    QVariantList m_sharingItems;
    std::unique_ptr<SharingServicePicker> m_picker;
    Coordinator m_coordinator;
    Subscription m_managerSubscription;
    Subscription m_bindingObserver;
};

} // namespace forgekit
