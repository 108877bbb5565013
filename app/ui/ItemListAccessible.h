#pragma once

#include <QString>

class QAccessibleInterface;

namespace dawnbox {

class ItemListView;

/// Installs, once, what screen readers see of the item list and its rows: the list as a list of its section
/// headings and of a light object per row (see `ItemListView`), and a row's widget as the one child of its
/// row's object.
void installItemListAccessibility();

/// A light object for the child of `list` under `key`; the list registers it and lets go of it.
QAccessibleInterface* makeListEntryAccessible(ItemListView* list, const QString& key);

} // namespace dawnbox
