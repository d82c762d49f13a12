/*
 * Turns doubles into CSS number text and writes numbers with their units, appending to a string
 * the caller owns. format_number settles NaN, the infinities, zero and whole numbers itself; other
 * values go to write_fraction, whose results are kept per thread in one table for each flavour.
 * write_number and write_calc_number hand over to each other on the same test: a finite number
 * without compound units is written by the first, and the rest by the second, so the two cannot
 * call each other in circles.
 */
#include "value/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "ryu/ryu.h"

namespace lirra::value {
namespace {

// Read and written in the C locale's form whatever locale the host set (strtod and printf follow
// LC_NUMERIC, which a desktop application takes from the user: "1,5" in German).
bool reads_back(const std::string& text, double value) {
    double parsed = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, parsed, std::chars_format::general);
    // Both tests matter: a text with an unparsed tail fails even if its leading part equals the
    // value, and the comparison is exact, so a text that lands on a neighbouring double fails too.
    return r.ec == std::errc() && r.ptr == end && parsed == value;
}

// "d.ddde±x" to plain notation.
std::string exponent_to_plain(const std::string& sci) {
    std::string sign;
    size_t i = 0;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        i = 1;
    }
    size_t e = sci.find('e', i);
    std::string mantissa;
    for (size_t k = i; k < (e == std::string::npos ? sci.size() : e); ++k)
        if (sci[k] != '.') mantissa += sci[k];
    // p counts the digits in front of the decimal point, one more than the exponent. It stays 1
    // when there is no exponent or when the exponent does not parse up to the end of the text.
    long p = 1;
    if (e != std::string::npos) {
        char* end = nullptr;
        long x = std::strtol(sci.c_str() + e + 1, &end, 10);
        if (end && *end == '\0') p = x + 1;
    }
    std::string out = sign;
    long len = static_cast<long>(mantissa.size());
    // The point falls before, inside or after the digits. "1.25e-07" gives p = -6, so six zeros
    // follow "0." and the result is 0.000000125; "1.25e+01" gives p = 2 and 12.5; "1.5e+03" gives
    // p = 4 with two digits, so two zeros are added for 1500.
    if (p <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-p), '0');
        out += mantissa;
    } else if (p < len) {
        out.append(mantissa, 0, static_cast<size_t>(p));
        out += '.';
        out.append(mantissa, static_cast<size_t>(p));
    } else {
        out += mantissa;
        out.append(static_cast<size_t>(p - len), '0');
    }
    return out;
}

// Cuts after the tenth fraction digit, rounding on the eleventh. Returns whether it cut.
bool round_to_ten_fraction_digits(std::string& text) {
    size_t point = text.find('.');
    if (point == std::string::npos || text.size() - point - 1 < 11) return false;
    char eleventh = text[point + 11];
    // The eleventh digit sits at point + 11 and has to be read before this cut, which leaves the
    // tenth digit as the last character.
    text.resize(point + 11);
    // Only the eleventh digit decides, so halves move away from zero. The carry walks left,
    // turning nines into zeros and stepping over the point. From "-9.99999999995" it leaves
    // "-0.0000000000", meets the sign and puts the 1 behind it: "-10.0000000000". Without a sign
    // it runs off the front and the 1 goes first.
    if (eleventh >= '5') {
        size_t i = text.size();
        for (;;) {
            if (i == 0) {
                text.insert(text.begin(), '1');
                break;
            }
            --i;
            char c = text[i];
            if (c == '.') continue;
            if (c == '9') {
                text[i] = '0';
                continue;
            }
            if (c >= '0' && c <= '8') {
                ++text[i];
                break;
            }
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, '1');
            break;
        }
    }
    return true;
}

// Control bytes become CSS hex escapes, 0x1F as "\1f " and 0x09 as "\9 ". The space closes the
// escape; without it a following hex digit would be read as part of it. Bytes from 0x80 up pass
// unchanged.
void write_unit_text(std::string& out, std::string_view unit) {
    static const char kHex[] = "0123456789abcdef";
    for (char ch : unit) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += '\\';
            if (c >= 0x10) out += kHex[c >> 4];
            out += kHex[c & 0xF];
            out += ' ';
        } else {
            out += ch;
        }
    }
}

}  // namespace

namespace {
void write_fraction(std::string& out, bool compressed, double value);
}  // namespace

void format_number(std::string& out, bool compressed, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    if (value == 0) {
        // Negative zero is written as zero; the sign stays in the value, for a later division.
        out += '0';
        return;
    }
    if (value == std::trunc(value)) {
        constexpr double kTwo63 = 9223372036854775808.0;
        // The cast to int64_t is defined only inside its range. 2^63 is one too large, while -2^63
        // fits exactly, hence the separate test for it.
        if (std::fabs(value) < kTwo63 || value == -kTwo63) {
            char buf[32];
            const auto written = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(value));
            out.append(buf, written.ptr);
        } else {
            ryu::format_shortest(out, value);
        }
        return;
    }

    // Fractions take the long way below (shortest digits, a check against the scientific form,
    // rounding), and a style writes the same few again and again, in every compilation: their
    // texts are kept on the thread by value, a bounded number of them.
    constexpr size_t kKeptFractionTexts = 4096;
    // Initial-exec, as the stack rule's records: every fraction written reaches it.
    __attribute__((tls_model("initial-exec"))) thread_local std::unordered_map<uint64_t, std::string>
        t_fraction_texts[2];
    std::unordered_map<uint64_t, std::string>& kept = t_fraction_texts[compressed ? 1 : 0];
    uint64_t bits = 0;
    // The key is the exact bit pattern. NaN and the two zeros, for which bits and equality
    // disagree, have already returned above.
    std::memcpy(&bits, &value, sizeof bits);
    if (auto found = kept.find(bits); found != kept.end()) {
        out += found->second;
        return;
    }
    // The caller's string may already hold text, so only what is added from here on is kept.
    const size_t start = out.size();
    write_fraction(out, compressed, value);
    // A full table is emptied as a whole before the new entry goes in. Hits are copied into the
    // output, so nothing still refers to the dropped texts.
    if (kept.size() >= kKeptFractionTexts) kept.clear();
    kept.emplace(bits, out.substr(start));
}

namespace {

// Expects a finite value with a fraction. The order of steps counts: rounding can leave a row of
// zeros after a carry, so trimming comes after it, and the leading zero is dealt with last.
void write_fraction(std::string& out, bool compressed, double value) {
    std::string text;
    ryu::format_shortest(text, value);

    size_t first_significant = text.find_first_of("123456789");
    if (first_significant != std::string::npos) {
        size_t n = 0;
        for (size_t i = first_significant; i < text.size(); ++i)
            n += text[i] >= '0' && text[i] <= '9';
        size_t point = text.find('.');
        size_t fraction = point == std::string::npos ? 0 : text.size() - point - 1;
        bool normal = std::fabs(value) >= DBL_MIN;
        // A normal value with fewer than 16 digits keeps its shortest text, and so does one with
        // 12 or more fraction digits, whose tail the rounding cuts off. Any other value is printed
        // again with the same number of digits, n - 1 of them after the point.
        if (!(normal && (n < 16 || fraction >= 12))) {
            char buf[64];
            const std::to_chars_result w = std::to_chars(buf, buf + sizeof buf, value,
                                                         std::chars_format::scientific, static_cast<int>(n - 1));
            std::string sci(buf, w.ptr);
            if (reads_back(sci, value)) {
                std::string plain = exponent_to_plain(sci);
                // The new digits are taken only if both their scientific and their plain form read
                // back as the same double; otherwise the shortest text stands.
                if (reads_back(plain, value)) text = plain;
            }
        }
    }

    // Measured before the cut, because the leading-zero rule below depends on this length and not
    // on the final one.
    size_t length_before_rounding = text.size();
    bool rounded = round_to_ten_fraction_digits(text);

    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // -0.00000000001 is cut to "-0.0000000000" and trimmed to "-0"; the sign goes here.
    if (text == "-0") text = "0";

    if (compressed) {
        // Below 12 characters only an unsigned "0." loses its zero: 0.5 becomes ".5" and -0.5
        // stays. From 12 characters on, the zero goes only if digits were cut, with or without a
        // sign: -0.12345678912 becomes "-.1234567891", while 0.1234567891 keeps its zero.
        if (length_before_rounding < 12) {
            if (text.starts_with("0.")) text.erase(0, 1);
        } else if (rounded) {
            size_t at = text.starts_with("-") ? 1 : 0;
            if (text.compare(at, 2, "0.") == 0) text.erase(at, 1);
        }
    }
    out += text;
}

}  // namespace

std::string number_text(bool compressed, double value) {
    std::string s;
    format_number(s, compressed, value);
    return s;
}

std::string format_percent(bool compressed, double value) {
    std::string s;
    if (std::isfinite(value)) {
        format_number(s, compressed, value);
        s += '%';
    } else {
        // NaN comes out as "calc(NaN * 1%)", since a percent sign cannot follow the word directly.
        write_number(number_with_unit("%", value), s, compressed);
    }
    return s;
}

void write_number(const Number& number, std::string& out, bool compressed) {
    if (std::isfinite(number.value) && !number.units.is_compound()) {
        format_number(out, compressed, number.value);
        write_unit_text(out, first_unit(number.units));
        return;
    }
    out += "calc(";
    write_calc_number(out, number, compressed);
    out += ')';
}

std::string number_to_string(const Number& number) {
    std::string s;
    write_number(number, s, false);
    return s;
}

void write_calc_number(std::string& out, const Number& number, bool compressed) {
    bool finite = std::isfinite(number.value);
    if (finite && !number.units.is_compound()) {
        write_number(number, out, compressed);
        return;
    }
    auto numerators = number.units.numerators();
    size_t first_extra = 0;
    // A finite value carries its first numerator directly and the others become factors: 2 with px
    // and em over s is "2px * 1em / 1s". A non-finite value is a word, so each of its units
    // becomes a factor, as in "infinity * 1px".
    if (finite) {
        format_number(out, compressed, number.value);
        if (!numerators.empty()) {
            out += numerators[0].view();
            first_extra = 1;
        }
    } else {
        out += std::isnan(number.value) ? "NaN" : number.value > 0 ? "infinity" : "-infinity";
    }
    for (size_t i = first_extra; i < numerators.size(); ++i) {
        out += compressed ? "*1" : " * 1";
        out += numerators[i].view();
    }
    for (const SharedString& d : number.units.denominators()) {
        out += compressed ? "/1" : " / 1";
        out += d.view();
    }
}

}  // namespace lirra::value
