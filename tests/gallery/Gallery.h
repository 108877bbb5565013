#pragma once

// The review gallery: every style, view and window rendered to PNG, light and dark, at device pixel ratio 1
// and 2. Each page builds one widget; `prepare` puts its parts into the states to show (hover, press,
// focus) once the widget is shown. Pages register themselves from their own source file.

#include "Forgekit/Extensions/Binding.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

namespace gallery {

struct Page {
    QString name;
    std::function<QWidget*()> build;
    std::function<void(QWidget*)> prepare;
};

std::vector<Page>& pages();

struct Registration {
    explicit Registration(Page page) { pages().push_back(std::move(page)); }
};

// State helpers for `prepare`.
void hover(QWidget* widget);
void press(QWidget* widget);
void focusByKeyboard(QWidget* widget);

/// A titled row of widgets, for laying out a page.
QWidget* row(const QString& title, const std::vector<QWidget*>& widgets, QWidget* parent = nullptr);
/// A page: a column of rows with a heading.
QWidget* page(const QString& heading, const std::vector<QWidget*>& rows);

/// A value a page's view is bound to, living as long as `owner`.
template <class T>
forgekit::Binding<T> holder(QObject* owner, T initial) {
    struct Box : QObject {
        explicit Box(T v)
            : value(std::move(v)) {}
        T value;
    };
    auto* box = new Box(std::move(initial));
    box->setParent(owner);
    return forgekit::Binding<T>([box] { return box->value; }, [box](const T& v) { box->value = v; });
}

/// Waits until the background work the pages started (file sizes, icons) has ended and what it handed to the
/// main thread has been delivered.
void waitForBackgroundWork();

/// Puts the stand-in shortcuts tool in place (it lists a few shortcuts), or none, as a plain Linux machine
/// has: the footer and the settings form look for it when they are made.
void useShortcutsTool(bool installed);

/// Writes a fixture file `name` (a path relative to `folder`, whose folders are made) holding `bytes`.
void writeFixture(const QString& folder, const QString& name, const QByteArray& bytes,
                  bool executable = false);

} // namespace gallery
