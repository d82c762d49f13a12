// Shortest round-trip decimal digits of a double, written in plain positional notation.
#pragma once

#include <string>

namespace lirra::ryu {

// Appends the shortest digits that read back as the same (finite) double, the closest such digits
// when several qualify, without an exponent: D followed by zeros, D with a decimal point inside,
// or "0." with leading zeros. A minus sign is written when the sign bit is set.
void format_shortest(std::string& out, double value);

}  // namespace lirra::ryu
