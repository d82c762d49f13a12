// Text forms of values: the CSS form (expanded and compressed), the interpolation form, the
// message form, the inspect text and the unit text of numbers.
#pragma once

#include <string>
#include <string_view>

#include "value/value.h"

namespace lirra::value {

void write_value(const Value& v, std::string& out, bool compressed);
std::string to_css_string(const Value& v, bool compressed);
void write_for_interpolation(const Value& v, std::string& out);
std::string inspect_for_message(const Value& v);
std::string unit_string(const UnitSet& units);

void write_list(const SassList& list, std::string& out, bool compressed);
void write_calculation(const Calculation& calc, std::string& out, bool compressed);
std::string calculation_to_string(const Calculation& calc, bool compressed = false);
void write_calculation_body(const CalcOperand& operand, std::string& out, bool compressed);

// Strings.
char choose_quote(std::string_view text);
void write_quoted_string(std::string& out, std::string_view text, bool compressed);
std::string quoted_string_text(std::string_view text);
void write_string_body(std::string& out, std::string_view text, char quote, bool compressed);
void write_escaped_text(std::string& out, std::string_view text, bool compressed);
// The same, one code point at a time throughout (what the two above do outside ASCII runs).
void write_string_body_by_code_points(std::string& out, std::string_view text, char quote,
                                      bool compressed);
void write_escaped_text_by_code_points(std::string& out, std::string_view text, bool compressed);

bool is_blank(const Value& v);

// The inspect text (meta.inspect, @debug, messages).
void write_inspect(const Value& v, std::string& out);
std::string inspect(const Value& v);
std::string write_inspect_element(const Value& v, ListSeparator container);
std::string write_inspect_map_part(const Value& v);

// The first nested value that has no CSS form (a map or a function, mixin or module reference).
const Value* find_non_css_value(const Value& v);

}  // namespace lirra::value

namespace lirra::eval::meta {
void inspect_function_value(std::string& out, const value::FunctionRef& ref);
void inspect_mixin_value(std::string& out, const value::MixinRef& ref);
}  // namespace lirra::eval::meta
