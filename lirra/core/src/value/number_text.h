// Number text: the one routine that turns a double into CSS digits (ten fraction digits at most,
// no exponent, the compressed leading-zero rule), and the writers of numbers with units.
#pragma once

#include <string>

#include "value/value.h"

namespace lirra::value {

void format_number(std::string& out, bool compressed, double value);
std::string number_text(bool compressed, double value);
// A finite value as its number text and "%"; a non-finite one in its calc() form.
std::string format_percent(bool compressed, double value);

// The CSS form of a number with its units; infinite, NaN and compound-unit numbers as calc().
void write_number(const Number& number, std::string& out, bool compressed);
std::string number_to_string(const Number& number);
// The calculation form of a number (inside calc()).
void write_calc_number(std::string& out, const Number& number, bool compressed);

}  // namespace lirra::value
