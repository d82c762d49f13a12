#include "ryu/ryu.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lirra::ryu {

void format_shortest(std::string& out, double value) {
    if (std::signbit(value)) out += '-';
    // The standard library's shortest round-trip conversion gives exactly the digits of the Ryu
    // algorithm; only the layout differs, so take its scientific form apart.
    char buf[64];
    auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    long exponent = std::strtol(std::string(sci.substr(e + 1)).c_str(), nullptr, 10);
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    long k = exponent - static_cast<long>(digits.size() - 1);
    if (k >= 0) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        return;
    }
    long p = static_cast<long>(digits.size()) + k;
    if (p > 0) {
        out.append(digits, 0, static_cast<size_t>(p));
        out += '.';
        out.append(digits, static_cast<size_t>(p));
    } else {
        out += "0.";
        out.append(static_cast<size_t>(-p), '0');
        out += digits;
    }
}

}  // namespace lirra::ryu
