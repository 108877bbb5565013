/*
 * Gives each item type and execution status a display name and an identifier spelling, and gives
 * each status a light and a dark label colour. Four status colours are fixed constants. The
 * succeeded green is computed by mixedPerceptually, which converts both colours from sRGB to
 * linear light and then into OKLab, interpolates there, and converts back with clamping. That
 * green is built once on first request and reused after that.
 */
#include "app/engine/StartupItemType.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dawnbox {

namespace {

// The system colours of the status labels, light and dark.
const QColor grayLight(142, 142, 147);
const QColor grayDark(152, 152, 157);
const QColor orangeLight(255, 149, 0);
const QColor orangeDark(255, 159, 10);
const QColor greenLight(52, 199, 89);
const QColor greenDark(48, 209, 88);
const QColor blueLight(0, 122, 255);
const QColor blueDark(10, 132, 255);
const QColor redLight(255, 59, 48);
const QColor redDark(255, 69, 58);

// How far the succeeded green moves towards the label colour.
constexpr double succeededLabelMix = 0.2;

// Undoes the sRGB transfer curve on a channel in 0..1, using a linear segment below 0.04045 and
// the 2.4 power above it. 0.04045 maps to about 0.00313, the threshold fromLinear uses, so the two
// curves meet.
double toLinear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double fromLinear(double channel) {
    const double value =
        channel <= 0.0031308 ? channel * 12.92 : 1.055 * std::pow(channel, 1.0 / 2.4) - 0.055;
    // Mixed colours can leave the sRGB gamut, so each channel is clamped. A computed 1.02 becomes
    // 1.0, and a negative value becomes 0.
    return std::clamp(value, 0.0, 1.0);
}

using Triple = std::array<double, 3>;

// Linearises the channels, applies one matrix, takes cube roots, then applies a second matrix that
// yields lightness first and two colour axes after it.
Triple toOklab(const QColor& color) {
    const double r = toLinear(color.redF());
    const double g = toLinear(color.greenF());
    const double b = toLinear(color.blueF());
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

QColor fromOklab(const Triple& lab) {
    // Cubing undoes toOklab's cube roots. The outer matrix then returns linear RGB, which
    // fromLinear encodes and clamps. Alpha is left at fromRgbF's default, so the result is opaque.
    const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3);
    const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3);
    const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3);
    return QColor::fromRgbF(
        static_cast<float>(fromLinear(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
        static_cast<float>(fromLinear(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
        static_cast<float>(fromLinear(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)));
}

} // namespace

QColor mixedPerceptually(const QColor& from, const QColor& to, double fraction) {
    const Triple a = toOklab(from);
    const Triple b = toOklab(to);
    Triple mixed{};
    // Each component is interpolated on its own. The fraction is not clamped, so values outside
    // 0..1 extrapolate and rely on fromLinear's clamping.
    for (std::size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = a[i] + (b[i] - a[i]) * fraction;
    return fromOklab(mixed).toRgb();
}

StatusColor color(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::notStarted:
        return {grayLight, grayDark};
    case ExecutionStatus::running:
        return {orangeLight, orangeDark};
    case ExecutionStatus::succeeded: {
        // Built once on first use and kept for every later call. The light side mixes towards
        // black and the dark side towards white, each by 0.2.
        static const StatusColor succeeded{
            mixedPerceptually(greenLight, QColor(0, 0, 0), succeededLabelMix),
            mixedPerceptually(greenDark, QColor(255, 255, 255), succeededLabelMix)};
        return succeeded;
    }
    case ExecutionStatus::terminated:
        return {blueLight, blueDark};
    case ExecutionStatus::failed:
        return {redLight, redDark};
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    // Both colours are then default, invalid QColors.
    return {};
}

QString displayName(StartupItemType type) {
    switch (type) {
    case StartupItemType::app:
        return QStringLiteral("App");
    case StartupItemType::script:
        return QStringLiteral("Script");
    case StartupItemType::binary:
        return QStringLiteral("Binary");
    case StartupItemType::other:
        return QStringLiteral("Other");
    case StartupItemType::link:
        return QStringLiteral("Link");
    case StartupItemType::shortcut:
        return QStringLiteral("Shortcut");
    }
    return {};
}

// These spellings match the enumerator identifiers exactly, unlike displayName's capitalised
// words.
QString caseName(StartupItemType type) {
    switch (type) {
    case StartupItemType::app:
        return QStringLiteral("app");
    case StartupItemType::script:
        return QStringLiteral("script");
    case StartupItemType::binary:
        return QStringLiteral("binary");
    case StartupItemType::other:
        return QStringLiteral("other");
    case StartupItemType::link:
        return QStringLiteral("link");
    case StartupItemType::shortcut:
        return QStringLiteral("shortcut");
    }
    return {};
}

QString displayName(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::notStarted:
        return QStringLiteral("Not started");
    case ExecutionStatus::running:
        return QStringLiteral("Running");
    case ExecutionStatus::succeeded:
        return QStringLiteral("Succeeded");
    case ExecutionStatus::terminated:
        return QStringLiteral("Terminated");
    case ExecutionStatus::failed:
        return QStringLiteral("Failed");
    }
    return {};
}

QString caseName(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::notStarted:
        return QStringLiteral("notStarted");
    case ExecutionStatus::running:
        return QStringLiteral("running");
    case ExecutionStatus::succeeded:
        return QStringLiteral("succeeded");
    case ExecutionStatus::terminated:
        return QStringLiteral("terminated");
    case ExecutionStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace dawnbox
