#pragma once

#include <optional>

namespace vandrel {

/// The time between two scheduled update checks that the user can choose, in seconds.
enum class UpdateCheckInterval : int {
    daily = 86400,
    everyThreeDays = 259200,
    weekly = 604800,
};

/// The interval of exactly `seconds`; none for any other number.
constexpr std::optional<UpdateCheckInterval> updateCheckIntervalFromRawValue(int seconds) {
    switch (seconds) {
    case static_cast<int>(UpdateCheckInterval::daily):
    case static_cast<int>(UpdateCheckInterval::everyThreeDays):
    case static_cast<int>(UpdateCheckInterval::weekly):
        return static_cast<UpdateCheckInterval>(seconds);
    default:
        return std::nullopt;
    }
}

constexpr int rawValue(UpdateCheckInterval interval) {
    return static_cast<int>(interval);
}

} // namespace vandrel
