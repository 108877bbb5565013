#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/Extensions/Widgets/ViewHelpers.h"
#include "Forgekit/Util/Observable.h"

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <concepts>
#include <optional>
#include <vector>

namespace forgekit {

/// A value with a readable and writable name, by which a pop-up button lists and identifies it.
template <class T>
concept Nameable = requires(T element) {
    { element.name } -> std::convertible_to<QString>;
    element.name = QString();
};

/// A pop-up button that can be given a fixed size: with both a preferred width and a preferred height it
/// asks for exactly that size, otherwise for the style's own. Changing them does not itself relayout.
/// Its last item, the default menu item, can be a hidden stand-in for a value that none of the listed ones
/// matches.
class SizedPopUpButton : public QComboBox {
    Q_OBJECT
public:
    /// The identifier of the default menu item, the hidden stand-in.
    static constexpr const char* defaultMenuItemIdentifier = "DEFAULT_MENU_ITEM";

    explicit SizedPopUpButton(QWidget* parent = nullptr);

    std::optional<qreal> preferredWidth() const { return m_width; }
    std::optional<qreal> preferredHeight() const { return m_height; }
    void setPreferredWidth(std::optional<qreal> width) { m_width = width; }
    void setPreferredHeight(std::optional<qreal> height) { m_height = height; }

    QSize sizeHint() const override;

    /// Replaces the items: one per title (identified by it), then the hidden stand-in titled `defaultTitle`,
    /// which a user cannot choose.
    void setItems(const QStringList& titles, const QString& defaultTitle);
    /// The index of the default menu item: the last one.
    int defaultMenuItem() const { return count() - 1; }
    /// The identifier of the item at `index`.
    QString identifier(int index) const;

private:
    std::optional<qreal> m_width;
    std::optional<qreal> m_height;
};

/// The index of the item a pop-up button selects for `selection` among `content`: the first element of that
/// name, else the hidden stand-in after the last element.
template <Nameable T>
int popUpIndexToSelect(const std::vector<T>& content, const T& selection) {
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (QString(content[i].name) == QString(selection.name))
            return static_cast<int>(i);
    }
    return static_cast<int>(content.size());
}

/// The element a chosen title stands for: the first of that name; none when no element has it.
template <Nameable T>
std::optional<T> popUpElementNamed(const std::vector<T>& content, const QString& title) {
    for (const T& element : content) {
        if (QString(element.name) == title)
            return element;
    }
    return std::nullopt;
}

/// A pop-up button over a bound list of named values and a bound selection: it lists the values by name
/// (names identify them: of two with one name the first wins), shows the selection (a selection whose name
/// none has shows the hidden stand-in titled `noValueText`), and writes the user's choice to the selection.
/// Choosing writes only on the user's action. The button follows a list and a selection whose bindings
/// notify; after changing ones that do not, call `refresh`.
template <Nameable T>
class PopUpButton : public SizedPopUpButton {
public:
    PopUpButton(Binding<T> selection, std::optional<qreal> width, std::optional<qreal> height,
                std::optional<QString> noValueText, Binding<std::vector<T>> content,
                QWidget* parent = nullptr)
        : SizedPopUpButton(parent)
        , m_selection(std::move(selection))
        , m_noValueText(noValueText.value_or(QString()))
        , m_content(std::move(content)) {
        setObjectName(QStringLiteral("popUpButton"));
        setAccessibleName(tr("Choice"));
        setPreferredWidth(width);
        setPreferredHeight(height);
        m_bindingObserver = observeBindings(
            this, [this] { refresh(); }, m_selection, m_content);
        refresh();
    }

    /// Rebuilds the items from the list and selects the selection's item.
    void refresh() {
        const std::vector<T> content = m_content.get();
        QStringList titles;
        for (const T& element : content)
            titles << QString(element.name);
        setItems(titles, m_noValueText);
        setCurrentIndex(popUpIndexToSelect(content, m_selection.get()));
        m_observer = selectionPublisher(this, [this](const std::optional<QString>& title) { choose(title); });
        updateGeometry();
    }

private:
    void choose(const std::optional<QString>& title) {
        if (!title)
            return;
        const std::optional<T> chosen = popUpElementNamed(m_content.get(), *title);
        m_selection.set(chosen ? *chosen : m_selection.get());
    }

    Binding<T> m_selection;
    QString m_noValueText;
    Binding<std::vector<T>> m_content;
    Subscription m_observer;
    Subscription m_bindingObserver;
};

} // namespace forgekit
