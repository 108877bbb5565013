#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/Util/Observable.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class QComboBox;
class QWidget;

namespace forgekit {

/// One area of a view in which the pointer is tracked while the application is active. Made by trackHover.
class HoverTrackingArea : public QObject {
    Q_OBJECT
public:
    HoverTrackingArea(QWidget* view, QObject* owner, std::optional<QRect> rect, bool cursorUpdate);

    /// The object the notifications are meant for: the one given to trackHover, or the view.
    QObject* owner() const { return m_owner; }
    /// The tracked rectangle in view coordinates: the given one, or the view's current bounds.
    QRect rect() const;
    bool isInside() const { return m_inside; }

signals:
    void mouseEntered();
    void mouseExited();
    /// The pointer entered the area and the cursor may be set (only when asked for).
    void cursorUpdate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setInside(bool inside);

    QWidget* m_view;
    QPointer<QObject> m_owner;
    std::optional<QRect> m_rect;
    bool m_cursorUpdate;
    bool m_inside = false;
};

/// Replaces every tracking area of the view by one over `rect` (the view's bounds when none), reporting
/// entering and leaving (and cursor updates when `cursorUpdate` is true) for `owner` (the view when none).
HoverTrackingArea* trackHover(QWidget* view, QObject* owner = nullptr,
                              std::optional<QRect> rect = std::nullopt, bool cursorUpdate = false);

/// Moves the view so that its frame is centred in `rect` (in its parent's coordinates) horizontally and/or
/// vertically; the size stays. Qt positions are whole numbers, so the new origin is rounded to the nearest.
void center(QWidget* view, const QRectF& rect, bool horizontally = true, bool vertically = true);
/// As above, in the visible part of `other`, which is the view's parent.
void center(QWidget* view, const QWidget* other, bool horizontally = true, bool vertically = true);

/// Calls `handler` each time the user picks an item of the pop-up button (its `activated` signal) with the
/// title of the item selected then, or none when none is. Ends with the subscription or the button.
[[nodiscard]] Subscription selectionPublisher(QComboBox* button,
                                              std::function<void(const std::optional<QString>&)> handler);

/// Keeps a size binding up to date with a view's laid-out size. Made by readSize; belongs to the view.
class ChildSizeReader : public QObject {
    Q_OBJECT
public:
    ChildSizeReader(QWidget* content, Binding<QSizeF> size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Binding<QSizeF> m_size;
    std::optional<QSizeF> m_written;
};

/// Writes the view's size into `size` after each layout that changes it (the first one included); until the
/// view is laid out the binding keeps the value the caller gave it.
ChildSizeReader* readSize(QWidget* view, Binding<QSizeF> size);

} // namespace forgekit
