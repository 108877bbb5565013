#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/Util/Observable.h"

#include <QLabel>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace forgekit {

class EnvState;
class StyledButton;

/// The content of a popover or panel, kept while the popover shows and released two seconds after it hides:
/// the content is made by `content` when needed and deleted when the shared `EnvState` (from an ancestor,
/// which a ForgekitView gives) turns `closed`; a clear box of the content's last size keeps its room
/// meanwhile. Showing the popover again within the two seconds keeps the content as it is. Every PopoverView
/// under one EnvState opens and closes with the others. In interface previews the content always shows.
///
/// `visible` says whether the popover shows; the view reads it when it appears, after changes where its
/// binding notifies, and on `refresh`, which the kit's Popover calls as it opens and closes (other callers
/// call it after changing a value whose binding does not notify).
class PopoverView : public QWidget {
    Q_OBJECT
public:
    using ContentBuilder = std::function<QWidget*()>;

    /// The delay between hiding and releasing the content.
    static constexpr int closeDelayMs = 2000;

    PopoverView(QString name, Binding<bool> visible, ContentBuilder content, QWidget* parent = nullptr);
    ~PopoverView() override;

    const QString& name() const { return m_name; }
    /// The content while it is kept; none while it is released.
    QWidget* content() const { return m_content; }
    /// The clear box standing in for the released content.
    QWidget* placeholder() const { return m_placeholder; }
    /// The content's last laid-out size (zero before it was first laid out).
    QSizeF measuredSize() const { return m_size; }

    /// Applies a visibility: shown cancels a pending release and shows the content at once; hidden releases
    /// the content two seconds from now (a later hide restarts the two seconds). None: the value of
    /// `visible`.
    void setVisibility(std::optional<bool> shown = std::nullopt);
    /// Reads `visible`; a value other than the last one seen is applied.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    EnvState* env();
    void rebuild();
    void keepContent();
    void releaseContent();

    QString m_name;
    Binding<bool> m_visible;
    ContentBuilder m_builder;
    QPointer<EnvState> m_env;
    Subscription m_closedSubscription;
    QSizeF m_size;
    QPointer<QWidget> m_content;
    QWidget* m_placeholder = nullptr;
    std::optional<bool> m_lastVisible;
    Subscription m_bindingObserver;
};

/// Popover content laid over a background that is drawn one and a half times its size about its centre: the
/// content in a column (spacing 10) with the default padding, in the top-leading corner of the space offered.
class PaddedPopoverView : public QWidget {
    Q_OBJECT
public:
    /// The default padding around the content.
    static constexpr int defaultPadding = 16;
    static constexpr int spacing = 10;

    /// Takes `background` and the content that `content` builds (called once, here).
    PaddedPopoverView(QWidget* background, const std::function<QWidget*()>& content,
                      QWidget* parent = nullptr);

    QWidget* background() const { return m_background; }
    QWidget* content() const { return m_content; }

private:
    QWidget* m_background;
    QWidget* m_content = nullptr;
};

/// An error's text as the error card shows it: plain (never interpreted), 16-point medium black, wrapped in a
/// column 340 points wide.
class ErrorTextView : public QLabel {
    Q_OBJECT
public:
    static constexpr int textWidth = 340;

    explicit ErrorTextView(const QString& error, QWidget* parent = nullptr);

    QString error() const { return text(); }
    void setError(const QString& error) { setText(error); }
};

/// A red error card: "Error" with a close button, over the error's text. Closing it (the button) and its
/// leaving the screen set the bound error to the empty text; the caller decides from that whether it still
/// shows. It is always drawn in the light appearance. It follows an error whose binding notifies; after
/// changing one that does not, call `refresh`.
class ErrorPopoverView : public QWidget {
    Q_OBJECT
public:
    explicit ErrorPopoverView(Binding<QString> error, QWidget* parent = nullptr);

    StyledButton* closeButton() const { return m_close; }
    ErrorTextView* textView() const { return m_text; }
    /// Shows the bound error's current text.
    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    Binding<QString> m_error;
    QWidget* m_background;
    StyledButton* m_close;
    ErrorTextView* m_text;
    Subscription m_bindingObserver;
};

} // namespace forgekit
