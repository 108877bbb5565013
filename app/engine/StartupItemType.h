#pragma once

#include <QColor>
#include <QString>
#include <array>

namespace dawnbox {

/// What an item's file is; decides how the item is launched, tracked and shown.
enum class StartupItemType {
    app,      ///< a desktop entry, or a symbolic link to one
    script,   ///< an executable file without a 0 byte, or a file with a script interpreter's extension
    binary,   ///< an executable file holding a 0 byte
    other,    ///< anything else; opened with its default application
    link,     ///< a web location or text link file whose text is a URL
    shortcut, ///< a ".shortcut" file naming a shortcut of the shortcuts tool
};

/// Where an item's run stands.
enum class ExecutionStatus { notStarted, running, succeeded, terminated, failed };

inline constexpr std::array<StartupItemType, 6> allStartupItemTypes{
    StartupItemType::app,   StartupItemType::script, StartupItemType::binary,
    StartupItemType::other, StartupItemType::link,   StartupItemType::shortcut,
};

inline constexpr std::array<ExecutionStatus, 5> allExecutionStatuses{
    ExecutionStatus::notStarted, ExecutionStatus::running, ExecutionStatus::succeeded,
    ExecutionStatus::terminated, ExecutionStatus::failed,
};

/// "App", "Script", "Binary", "Other", "Link" or "Shortcut".
QString displayName(StartupItemType type);
/// "app", "script", "binary", "other", "link" or "shortcut": the word an item's identity ends in.
QString caseName(StartupItemType type);

/// "Not started", "Running", "Succeeded", "Terminated" or "Failed".
QString displayName(ExecutionStatus status);
/// "notStarted", "running", "succeeded", "terminated" or "failed".
QString caseName(ExecutionStatus status);

/// A colour for light and for dark appearances (opaque sRGB); the views pick the side they draw.
struct StatusColor {
    QColor light;
    QColor dark;

    bool operator==(const StatusColor&) const = default;
};

/// The colour of a status label: gray, orange, green, blue or red. The green is mixed a fifth of the way
/// towards the primary label colour (black in light appearances, white in dark ones) in a perceptual colour
/// space, so that it reads on both.
StatusColor color(ExecutionStatus status);

/// `from` moved `fraction` of the way towards `to` in the OKLab colour space (0 gives `from`, 1 gives `to`).
QColor mixedPerceptually(const QColor& from, const QColor& to, double fraction);

} // namespace dawnbox
