// The custom-function value bridge: host functions that stylesheets call like built-ins. Each call
// crosses a byte boundary: the bound arguments are encoded into an argument buffer, the host
// callback returns a result buffer (or an error message), and that is decoded into one value.
// All multi-byte numbers are little-endian.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "value/value.h"

namespace lirra::host_fn {

// An error message used unchanged as the call's error.
struct HostError {
    std::string message;
};

template <class T>
using Outcome = std::variant<T, HostError>;

struct Parameter {
    std::string name;
    // The evaluated default, used when the call passes nothing for the parameter.
    std::optional<value::Value> default_value;
};

struct Signature {
    std::vector<Parameter> parameters;
    std::optional<std::string> rest;
};

// Takes the argument buffer, returns the result buffer or an error message.
using Callback = std::function<Outcome<std::string>(std::string_view arguments)>;

struct CustomFunction {
    std::string name;
    std::optional<Signature> signature;
    Callback callback;
};

using NamedArgument = std::pair<std::string, value::Value>;

Outcome<std::string> encode_arguments(const std::vector<value::Value>& bound);
// Appends one value; an error message when it cannot be encoded.
std::optional<std::string> encode_value(std::string& buffer, const value::Value& v);

class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}
    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }

    std::optional<uint8_t> read_u8();
    std::optional<uint32_t> read_u32();
    std::optional<double> read_f64();
    // A presence byte, then eight bytes when present. `present` reports which.
    std::optional<uint64_t> read_optional_u64(bool& present);
    // A u32 length and that many bytes; `valid_utf8` turns false when they are not UTF-8.
    std::optional<std::string> read_string(bool& valid_utf8);

  private:
    std::string_view data_;
    size_t pos_ = 0;
};

Outcome<value::Value> decode_value(Reader& reader);

Outcome<std::vector<value::Value>> bind_custom_function_arguments(
    const std::vector<Parameter>& parameters, const std::optional<std::string>& rest,
    std::vector<value::Value> positional, std::vector<NamedArgument> named,
    value::ListSeparator rest_separator, std::string_view function_name);

// Exchanges the thread's call reference table (function and mixin references handed to the host
// during one call); returns the previous table.
std::vector<value::Value> swap_call_context(std::vector<value::Value> table);
size_t call_context_size();

// The whole call in the order the caller follows: normalise names, bind, swap in an empty table,
// encode, call the host, decode, swap the previous table back.
Outcome<value::Value> call_custom_function(const CustomFunction& fn,
                                           std::vector<value::Value> positional,
                                           std::vector<NamedArgument> named);

}  // namespace lirra::host_fn

namespace lirra::builtins::color {
// A colour in `space` from optional channels; legacy spaces also carry their sRGB channels.
value::Color new_color_in_space(value::ColorSpace space, std::optional<double> c0,
                                std::optional<double> c1, std::optional<double> c2,
                                std::optional<double> alpha);
}  // namespace lirra::builtins::color
