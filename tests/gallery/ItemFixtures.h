#pragma once

// Startup items for the gallery's pages of the application's views.

#include "app/engine/StartupItem.h"

#include <QString>
#include <optional>

namespace gallery {

/// The item for the file `name` in `startupFolder`, or in its sub-folder `subfolder` ("a/b" for deeper ones).
dawnbox::StartupItemPtr fixtureItem(const QString& startupFolder, const QString& name,
                                    const QString& subfolder = {});

/// Shows `item` as started `seconds` ago: running still (as this process), or ended with `exitCode`.
void showRun(const dawnbox::StartupItemPtr& item, dawnbox::ExecutionStatus status, double seconds,
             std::optional<int> exitCode);

} // namespace gallery
