#pragma once

#include <QString>

namespace forgekit {

/// The standard text of a 64-bit real: the shortest digits that read back as the same value, with ".0" on
/// whole numbers ("0.0", "1.5", "1700000000.25"), in exponent form below 1e-4 and above 2^54 ("1e-05",
/// "1.8014398509481984e+16"), and "inf", "-inf" or "nan" for the values that are not finite.
QString doubleDescription(double value);

} // namespace forgekit
