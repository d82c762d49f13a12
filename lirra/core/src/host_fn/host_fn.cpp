/*
 * Calls host callbacks as Sass functions, passing arguments and results as byte strings.
 * call_custom_function binds the arguments to the signature, encodes them, runs the callback and
 * decodes its reply. Each encoded value is a tag byte followed by its payload, so the encoders and
 * decoders here must change together. Function and mixin references can't be written as bytes;
 * they are parked in a per-thread table and travel as indexes into it. That table is swapped for
 * an empty one before encoding and must stay in place until decoding ends. Failures come back as
 * error values holding a message.
 */
#include "host_fn/host_fn.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "arena/arena.h"
#include "diag/error.h"
#include "builtins/colorspace.h"
#include "util/fault.h"
#include "util/text.h"
#include "value/color.h"

namespace lirra::host_fn {
namespace {

using value::Value;
using value::ValueKind;

constexpr std::string_view kTruncated = "lirra: truncated custom-function result";
constexpr std::string_view kBadUtf8 = "lirra: invalid UTF-8 in custom-function result";

// Holds the function and mixin references of the current call; an entry's position is the index
// sent to the callback. The flag is managed by Borrow.
struct CallTable {
    std::vector<Value> entries;
    bool borrowed = false;
};

// Being thread_local, the table needs no lock, but an index means nothing on another thread.
CallTable& call_table() {
    thread_local CallTable table;
    return table;
}

// Exclusive access to this thread's table for one scope. A second Borrow while one is alive is an
// internal fault, so keep the scope short and call nothing inside it that borrows again, such as
// encode_value on a reference.
class Borrow {
  public:
    Borrow() : table_(call_table()) {
        if (table_.borrowed)
            internal_fault("the custom-function reference table is already borrowed");
        table_.borrowed = true;
    }
    ~Borrow() { table_.borrowed = false; }
    std::vector<Value>& entries() { return table_.entries; }

  private:
    CallTable& table_;
};

void put_u8(std::string& b, uint8_t v) {
    b += static_cast<char>(v);
}
// Lowest byte first, whatever the platform's own order: 258 is written as 02 01 00 00.
// Reader::read_u32 relies on this.
void put_u32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Writes the bit pattern rather than a decimal text, so negative zero, infinities and NaN are
// carried over as they are.
void put_f64(std::string& b, double d) {
    uint64_t v = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The length prefix counts bytes, not characters: "é" in UTF-8 gets the length 2.
void put_string(std::string& b, std::string_view s) {
    put_u32(b, static_cast<uint32_t>(s.size()));
    b += s;
}
// An absent value takes one byte, a present one nine; the reader must look at the flag before it
// can tell where the next field starts.
void put_optional_f64(std::string& b, const std::optional<double>& d) {
    put_u8(b, d ? 1 : 0);
    if (d) put_f64(b, *d);
}
// Both lists are written even when empty. A number in px has one numerator and no denominators:
// count 1, the string "px", count 0. A unitless number is two zero counts, eight bytes.
void put_units(std::string& b, const value::UnitSet& units) {
    put_u32(b, static_cast<uint32_t>(units.numerators().size()));
    for (const auto& u : units.numerators()) put_string(b, u.view());
    put_u32(b, static_cast<uint32_t>(units.denominators().size()));
    for (const auto& u : units.denominators()) put_string(b, u.view());
}

// Appends one calculation node and, depth first, its children. Returns nullopt on success or a
// message on failure; after a failure the buffer holds a partial node and must be dropped. The
// stack check turns too deep a nesting into an error.
std::optional<std::string> encode_operand(std::string& b, const value::CalcOperand& o) {
    if (util::stack_limit_reached()) return std::string(kStackOverflowMessage);
    if (auto* n = std::get_if<value::CalcNumber>(&o)) {
        put_u8(b, 0);
        put_f64(b, n->value);
        put_units(b, n->units);
    } else if (auto* r = std::get_if<value::CalcRaw>(&o)) {
        put_u8(b, 1);
        put_string(b, r->text);
    } else if (auto* op = std::get_if<value::CalcOperation>(&o)) {
        put_u8(b, 2);
        // The enum's numeric value is the wire value, and decode_operand accepts 0 to 3, so
        // reordering CalcOp changes the format.
        put_u8(b, static_cast<uint8_t>(op->op));
        if (auto e = encode_operand(b, op->left->operand)) return e;
        if (auto e = encode_operand(b, op->right->operand)) return e;
    } else {
        const auto& f = std::get<value::CalcFunction>(o);
        put_u8(b, 3);
        put_string(b, f.name);
        // A null argument list is written as a count of zero, the same as an empty one.
        size_t n = f.arguments ? f.arguments->operands.size() : 0;
        put_u32(b, static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i)
            if (auto e = encode_operand(b, f.arguments->operands[i])) return e;
    }
    return std::nullopt;
}

// Reads the two lists in the order put_units writes them, numerators into lists[0] and
// denominators into lists[1].
Outcome<value::UnitSet> read_units(Reader& r) {
    std::vector<util::SharedString> lists[2];
    for (auto& list : lists) {
        auto count = r.read_u32();
        if (!count) return HostError{std::string(kTruncated)};
        // The count comes from the callback's reply, so no memory is reserved from it. Too large a
        // count ends in the truncation error once the bytes run out.
        for (uint32_t i = 0; i < *count; ++i) {
            bool valid = true;
            auto s = r.read_string(valid);
            if (!s) return HostError{std::string(kTruncated)};
            if (!valid) return HostError{std::string(kBadUtf8)};
            list.emplace_back(std::move(*s));
        }
    }
    return value::number_from_unit_lists(std::move(lists[0]), std::move(lists[1]), 0).units;
}

// Mirror of encode_operand: reads one node and, recursively, its children, stopping at the first
// error. The stack check matters because the reply alone decides how deep the nesting goes.
Outcome<value::CalcOperand> decode_operand(Reader& r) {
    if (util::stack_limit_reached()) return HostError{std::string(kStackOverflowMessage)};
    auto tag = r.read_u8();
    if (!tag) return HostError{std::string(kTruncated)};
    switch (*tag) {
        case 0: {
            auto v = r.read_f64();
            if (!v) return HostError{std::string(kTruncated)};
            auto units = read_units(r);
            if (auto* e = std::get_if<HostError>(&units)) return *e;
            return value::CalcOperand(
                value::CalcNumber{std::move(std::get<value::UnitSet>(units)), *v});
        }
        case 1: {
            bool valid = true;
            auto s = r.read_string(valid);
            if (!s) return HostError{std::string(kTruncated)};
            if (!valid) return HostError{std::string(kBadUtf8)};
            return value::CalcOperand(value::CalcRaw{std::move(*s)});
        }
        case 2: {
            auto op = r.read_u8();
            if (!op) return HostError{std::string(kTruncated)};
            // The range has to be checked before the cast below, which would turn a larger byte
            // into a value that is no operator.
            if (*op > 3)
                return HostError{std::string("lirra: bad calc operator in custom-function result")};
            // Both operands follow the operator without a length, so the left one must be read to
            // its end before the right one can start.
            auto left = decode_operand(r);
            if (auto* e = std::get_if<HostError>(&left)) return *e;
            auto right = decode_operand(r);
            if (auto* e = std::get_if<HostError>(&right)) return *e;
            return value::calc_operation(static_cast<value::CalcOp>(*op),
                                         std::move(std::get<value::CalcOperand>(left)),
                                         std::move(std::get<value::CalcOperand>(right)));
        }
        case 3: {
            bool valid = true;
            auto name = r.read_string(valid);
            if (!name) return HostError{std::string(kTruncated)};
            if (!valid) return HostError{std::string(kBadUtf8)};
            auto count = r.read_u32();
            if (!count) return HostError{std::string(kTruncated)};
            std::vector<value::CalcOperand> args;
            for (uint32_t i = 0; i < *count; ++i) {
                auto a = decode_operand(r);
                if (auto* e = std::get_if<HostError>(&a)) return *e;
                args.push_back(std::move(std::get<value::CalcOperand>(a)));
            }
            return value::calc_function(std::move(*name), std::move(args));
        }
        default:
            return HostError{"lirra: bad calc node tag " + std::to_string(*tag) +
                             " in custom-function result"};
    }
}

// Turns negative zero into plain zero, as -0.0 == 0 holds. NaN compares unequal and passes
// through.
double positive_zero(double v) {
    return v == 0 ? 0.0 : v;
}

}  // namespace

// Like the other fixed-size reads, returns nullopt without moving the position when too few bytes
// remain.
std::optional<uint8_t> Reader::read_u8() {
    if (remaining() < 1) return std::nullopt;
    return static_cast<uint8_t>(data_[pos_++]);
}

// Each byte goes through uint8_t first; where char is signed, a byte of 0x80 or more would
// otherwise be sign-extended and spoil the higher bits. The bytes 02 01 00 00 give 2 + 256 = 258.
std::optional<uint32_t> Reader::read_u32() {
    if (remaining() < 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(data_[pos_ + i])} << (8 * i);
    pos_ += 4;
    return v;
}

std::optional<double> Reader::read_f64() {
    if (remaining() < 8) return std::nullopt;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{static_cast<uint8_t>(data_[pos_ + i])} << (8 * i);
    pos_ += 8;
    return std::bit_cast<double>(v);
}

// Has three outcomes: nullopt means the data ended early, zero with present false means the field
// was left out, and otherwise the result is the raw bits of the double. Callers must test present,
// since zero bits are also a valid 0.0.
std::optional<uint64_t> Reader::read_optional_u64(bool& present) {
    auto flag = read_u8();
    if (!flag) return std::nullopt;
    present = *flag != 0;
    if (!present) return uint64_t{0};
    auto d = read_f64();
    if (!d) return std::nullopt;
    return std::bit_cast<uint64_t>(*d);
}

// Returns nullopt when the data is too short. Bad UTF-8 still returns the string and clears
// valid_utf8; the flag is not set to true here, so the caller must start it as true.
std::optional<std::string> Reader::read_string(bool& valid_utf8) {
    auto len = read_u32();
    // Comparing the length with what remains, before any use of it, keeps a huge length from
    // reaching past the data.
    if (!len || remaining() < *len) return std::nullopt;
    std::string s(data_.substr(pos_, *len));
    pos_ += *len;
    if (!util::is_valid_utf8(s)) valid_utf8 = false;
    return s;
}

// Appends a tag byte, 0 to 9, and the payload that decode_value expects for it. Returns nullopt on
// success or a message; on failure the buffer is left with partial data. Lists and maps check the
// stack because they are the cases that call this function again.
std::optional<std::string> encode_value(std::string& b, const Value& v) {
    switch (v.kind()) {
        case ValueKind::Null:
            put_u8(b, 0);
            return std::nullopt;
        case ValueKind::Boolean:
            put_u8(b, 1);
            put_u8(b, v.get<value::Boolean>().value ? 1 : 0);
            return std::nullopt;
        case ValueKind::Number: {
            const auto& n = v.get<value::Number>();
            put_u8(b, 2);
            put_f64(b, n.value);
            put_units(b, n.units);
            return std::nullopt;
        }
        case ValueKind::String: {
            const auto& s = v.get<value::SassString>();
            put_u8(b, 3);
            put_u8(b, s.quoted ? 1 : 0);
            put_string(b, s.text.view());
            return std::nullopt;
        }
        case ValueKind::List: {
            if (util::stack_limit_reached()) return std::string(kStackOverflowMessage);
            const auto& l = v.get<value::SassList>();
            put_u8(b, 4);
            // The separator's enum value goes out as it is, and decode_value takes 0 to 3.
            put_u8(b, static_cast<uint8_t>(l.separator));
            put_u8(b, l.bracketed ? 1 : 0);
            put_u32(b, static_cast<uint32_t>(l.size()));
            for (const Value& e : l.items())
                if (auto err = encode_value(b, e)) return err;
            // The flag keeps a list without keywords apart from one whose keywords are empty: the
            // first writes 0, the second 1 and a count of zero.
            if (!l.keywords) {
                put_u8(b, 0);
            } else {
                put_u8(b, 1);
                put_u32(b, static_cast<uint32_t>(l.keywords->size()));
                for (const auto& [k, item] : *l.keywords) {
                    if (auto err = encode_value(b, k)) return err;
                    if (auto err = encode_value(b, item)) return err;
                }
            }
            return std::nullopt;
        }
        case ValueKind::Map: {
            if (util::stack_limit_reached()) return std::string(kStackOverflowMessage);
            const auto& m = v.get<value::SassMap>();
            put_u8(b, 5);
            put_u32(b, static_cast<uint32_t>(m.size()));
            for (const auto& [k, item] : m.pairs()) {
                if (auto err = encode_value(b, k)) return err;
                if (auto err = encode_value(b, item)) return err;
            }
            return std::nullopt;
        }
        case ValueKind::Color: {
            const auto& c = v.get<value::Color>();
            put_u8(b, 6);
            // A color with a space record sends its space name, channels and alpha from that
            // record, so missing channels stay marked as missing. Without a record it is sent as
            // "rgb". Either way the reader expects a name and four optional numbers, alpha last.
            if (c.space) {
                put_string(b, value::color_space_name(c.space->space));
                for (const auto& ch : c.space->channels) put_optional_f64(b, ch);
                put_optional_f64(b, c.space->alpha);
            } else {
                put_string(b, "rgb");
                put_optional_f64(b, c.red);
                put_optional_f64(b, c.green);
                put_optional_f64(b, c.blue);
                put_optional_f64(b, c.alpha);
            }
            return std::nullopt;
        }
        case ValueKind::Calculation:
            put_u8(b, 7);
            return encode_operand(b, v.get<value::Calculation>().operand);
        case ValueKind::FunctionRef:
        case ValueKind::MixinRef: {
            // The index is the position just filled, so the first reference of a call is 0. The
            // same reference passed twice gets two entries. Borrowing here and not for the whole
            // function lets nested lists of references recurse without a second borrow.
            Borrow borrow;
            borrow.entries().push_back(v);
            put_u8(b, v.kind() == ValueKind::FunctionRef ? 8 : 9);
            put_u32(b, static_cast<uint32_t>(borrow.entries().size() - 1));
            return std::nullopt;
        }
        case ValueKind::SlashNumber:
            return std::string(
                "lirra: slash-division values are not supported as custom-function values");
        case ValueKind::ModuleRef:
            return std::string(
                "lirra: module values are not supported as custom-function values yet");
    }
    return std::nullopt;
}

// The argument count comes first, then the values back to back. For null and true the bytes are 02
// 00 00 00, 00, 01 01. An error drops the whole buffer, but references encoded before it stay in
// the table.
Outcome<std::string> encode_arguments(const std::vector<Value>& bound) {
    std::string buffer;
    put_u32(buffer, static_cast<uint32_t>(bound.size()));
    for (const Value& v : bound)
        if (auto err = encode_value(buffer, v)) return HostError{*err};
    return buffer;
}

// Reads one value and leaves the reader just after it, which is what lets lists and maps call this
// in a loop. The stack check comes before the first read, so every level of nesting passes it.
Outcome<Value> decode_value(Reader& r) {
    if (util::stack_limit_reached()) return HostError{std::string(kStackOverflowMessage)};
    auto tag = r.read_u8();
    if (!tag) return HostError{std::string(kTruncated)};
    // With larger tags refused here, the default branch below is reached by 8 and 9 alone.
    if (*tag > 9)
        return HostError{"lirra: unknown value tag " + std::to_string(*tag) +
                         " in custom-function result"};
    switch (*tag) {
        case 0:
            return Value();
        case 1: {
            auto b = r.read_u8();
            if (!b) return HostError{std::string(kTruncated)};
            return value::make_bool(*b != 0);
        }
        case 2: {
            auto v = r.read_f64();
            if (!v) return HostError{std::string(kTruncated)};
            auto units = read_units(r);
            if (auto* e = std::get_if<HostError>(&units)) return *e;
            auto& u = std::get<value::UnitSet>(units);
            return Value(
                value::number_from_unit_lists(u.take_numerators(), u.take_denominators(), *v));
        }
        case 3: {
            auto quoted = r.read_u8();
            if (!quoted) return HostError{std::string(kTruncated)};
            bool valid = true;
            auto s = r.read_string(valid);
            if (!s) return HostError{std::string(kTruncated)};
            if (!valid) return HostError{std::string(kBadUtf8)};
            return value::make_string(*s, *quoted != 0);
        }
        case 4: {
            auto sep = r.read_u8();
            if (!sep) return HostError{std::string(kTruncated)};
            // Checked before the cast to ListSeparator further down, so no value outside the range
            // reaches a list.
            if (*sep > 3)
                return HostError{
                    std::string("lirra: bad list separator in custom-function result")};
            auto bracketed = r.read_u8();
            auto count = r.read_u32();
            if (!bracketed || !count) return HostError{std::string(kTruncated)};
            std::vector<Value> elements;
            // The vector grows as elements are decoded and is not sized from the count, which the
            // callback chose.
            for (uint32_t i = 0; i < *count; ++i) {
                auto e = decode_value(r);
                if (auto* err = std::get_if<HostError>(&e)) return *err;
                elements.push_back(std::move(std::get<Value>(e)));
            }
            auto keyword_flag = r.read_u8();
            if (!keyword_flag) return HostError{std::string(kTruncated)};
            value::SassList list;
            list.elements = value::share_values(std::move(elements));
            list.separator = static_cast<value::ListSeparator>(*sep);
            list.bracketed = *bracketed != 0;
            // Pairs are kept in the order sent, and a count of zero still gives the list a keyword
            // list, matching what encode_value writes.
            if (*keyword_flag != 0) {
                auto pairs = r.read_u32();
                if (!pairs) return HostError{std::string(kTruncated)};
                value::KeywordList keywords;
                for (uint32_t i = 0; i < *pairs; ++i) {
                    auto k = decode_value(r);
                    if (auto* err = std::get_if<HostError>(&k)) return *err;
                    auto item = decode_value(r);
                    if (auto* err = std::get_if<HostError>(&item)) return *err;
                    keywords.emplace_back(std::move(std::get<Value>(k)),
                                          std::move(std::get<Value>(item)));
                }
                list.keywords = util::Box<value::KeywordList>(std::move(keywords));
            }
            return Value(std::move(list));
        }
        case 5: {
            auto count = r.read_u32();
            if (!count) return HostError{std::string(kTruncated)};
            std::vector<value::ValuePair> entries;
            for (uint32_t i = 0; i < *count; ++i) {
                auto k = decode_value(r);
                if (auto* err = std::get_if<HostError>(&k)) return *err;
                auto item = decode_value(r);
                if (auto* err = std::get_if<HostError>(&item)) return *err;
                entries.emplace_back(std::move(std::get<Value>(k)),
                                     std::move(std::get<Value>(item)));
            }
            return value::make_map(std::move(entries));
        }
        case 6: {
            bool valid = true;
            auto name = r.read_string(valid);
            if (!name) return HostError{std::string(kTruncated)};
            if (!valid) return HostError{std::string(kBadUtf8)};
            // Three channels and then alpha; an entry stays empty when its flag says the number
            // was left out.
            std::optional<double> ch[4];
            for (auto& c : ch) {
                bool present = false;
                auto bits = r.read_optional_u64(present);
                if (!bits) return HostError{std::string(kTruncated)};
                if (present) c = std::bit_cast<double>(*bits);
            }
            value::ColorSpace space = value::color_space_from_name(*name);
            if (space == value::ColorSpace::Unknown)
                return HostError{"lirra: unknown color space \"" + *name +
                                 "\" from a custom function"};
            // An rgb result is built without a space record, so it can't hold missing values: a
            // missing channel becomes 0 and a missing alpha becomes 1. The other spaces keep them
            // as missing.
            if (space == value::ColorSpace::Rgb) {
                value::Color c;
                c.red = positive_zero(ch[0].value_or(0));
                c.green = positive_zero(ch[1].value_or(0));
                c.blue = positive_zero(ch[2].value_or(0));
                c.alpha = positive_zero(ch[3].value_or(1));
                return Value(std::move(c));
            }
            return Value(builtins::color::new_color_in_space(space, ch[0], ch[1], ch[2], ch[3]));
        }
        case 7: {
            auto o = decode_operand(r);
            if (auto* e = std::get_if<HostError>(&o)) return *e;
            return Value(value::Calculation{std::move(std::get<value::CalcOperand>(o))});
        }
        default: {
            auto index = r.read_u32();
            if (!index) return HostError{std::string(kTruncated)};
            Borrow borrow;
            // With two references in the table, 0 and 1 are accepted and 2 is an error; with an
            // empty table every index is. The entry is copied out, so a callback may return the
            // same reference several times in one result.
            if (*index >= borrow.entries().size())
                return HostError{
                    std::string("lirra: stale function/mixin reference from a custom function")};
            return borrow.entries()[*index];
        }
    }
}

// Returns one value per parameter, in declaration order, plus a final list if there is a rest
// parameter. Each parameter takes the next positional argument, else the named one, else its
// default, else the call fails. For $a, $b with the arguments 1 and $b: 2 the result is 1, 2.
Outcome<std::vector<Value>> bind_custom_function_arguments(const std::vector<Parameter>& parameters,
                                                           const std::optional<std::string>& rest,
                                                           std::vector<Value> positional,
                                                           std::vector<NamedArgument> named,
                                                           value::ListSeparator rest_separator,
                                                           std::string_view function_name) {
    std::vector<std::string> order;
    std::vector<std::pair<std::string, Value>> by_name;
    // The pointer is valid until by_name next grows or loses an entry.
    auto find = [&](std::string_view n) -> Value* {
        for (auto& [k, v] : by_name)
            if (k == n) return &v;
        return nullptr;
    };
    for (auto& [name, v] : named) {
        // Names are compared in hyphenated form, so foo_bar and foo-bar are one argument. The
        // later value wins but keeps the place of the first in order.
        std::string key = util::underscores_to_hyphens(name);
        if (Value* existing = find(key)) {
            *existing = std::move(v);
        } else {
            // The copy into order must come before key is moved into by_name.
            order.push_back(key);
            by_name.emplace_back(std::move(key), std::move(v));
        }
    }
    if (!by_name.empty() && !positional.empty()) {
        // The first n parameters will be filled by position. Taking the smaller size keeps surplus
        // positional arguments from indexing past the parameters.
        size_t n = std::min(positional.size(), parameters.size());
        for (size_t i = 0; i < n; ++i) {
            std::string p = util::underscores_to_hyphens(parameters[i].name);
            if (find(p))
                return HostError{"Argument $" + parameters[i].name +
                                 " was passed both by position and by name."};
        }
    }
    std::vector<Value> bound;
    size_t next_positional = 0;
    for (const Parameter& p : parameters) {
        if (next_positional < positional.size()) {
            bound.push_back(std::move(positional[next_positional++]));
            continue;
        }
        std::string key = util::underscores_to_hyphens(p.name);
        auto it = std::find_if(by_name.begin(), by_name.end(),
                               [&](const auto& e) { return e.first == key; });
        if (it != by_name.end()) {
            bound.push_back(std::move(it->second));
            // Erasing used names means that what is left in by_name matched no parameter; the rest
            // list and the unknown-name error both depend on it.
            by_name.erase(it);
            continue;
        }
        if (p.default_value) {
            bound.push_back(*p.default_value);
            continue;
        }
        return HostError{"Missing argument $" + p.name + "."};
    }
    // The rest list is added even when nothing is left over. With parameter $a and the arguments
    // 1, 2, 3, $x: 4, the result is 1 and a list of 2, 3 with the keyword x.
    if (rest) {
        std::vector<Value> elements;
        for (size_t i = next_positional; i < positional.size(); ++i)
            elements.push_back(std::move(positional[i]));
        value::KeywordList keywords;
        // Walking order gives the keywords in call order; names already used by a parameter are no
        // longer found and are skipped.
        for (const std::string& n : order)
            if (Value* v = find(n))
                keywords.emplace_back(value::make_string(n, false), std::move(*v));
        value::SassList list;
        list.elements = value::share_values(std::move(elements));
        list.separator = rest_separator;
        list.keywords = util::Box<value::KeywordList>(std::move(keywords));
        bound.push_back(Value(std::move(list)));
        return bound;
    }
    // Without a rest parameter leftovers are errors, and surplus positional arguments are reported
    // ahead of unknown names.
    if (next_positional < positional.size())
        return HostError{std::string(function_name) + " was passed too many arguments."};
    for (const std::string& n : order)
        if (find(n)) return HostError{"No argument named $" + n + "."};
    return bound;
}

// Installs the given table and returns the one it replaced, which the caller must put back later.
// Indexes handed out under the old table are wrong until then.
std::vector<Value> swap_call_context(std::vector<Value> table) {
    Borrow borrow;
    std::swap(borrow.entries(), table);
    return table;
}

size_t call_context_size() {
    Borrow borrow;
    return borrow.entries().size();
}

Outcome<Value> call_custom_function(const CustomFunction& fn, std::vector<Value> positional,
                                    std::vector<NamedArgument> named) {
    for (auto& [name, v] : named) name = util::underscores_to_hyphens(name);
    std::vector<Parameter> params;
    std::optional<std::string> rest;
    // Without a signature there are no parameters and no rest, so the call succeeds only with no
    // arguments.
    if (fn.signature) {
        params = fn.signature->parameters;
        rest = fn.signature->rest;
    }
    auto bound =
        bind_custom_function_arguments(params, rest, std::move(positional), std::move(named),
                                       value::ListSeparator::Comma, fn.name);
    if (auto* e = std::get_if<HostError>(&bound)) return *e;

    // Gives this call an empty table and restores the previous one on every way out, early returns
    // and exceptions included. A callback that leads to another custom function therefore doesn't
    // disturb the outer call's indexes. It must be created before encoding and outlive decoding,
    // which looks the indexes up.
    struct TableSwap {
        std::vector<Value> previous;
        TableSwap() : previous(swap_call_context({})) {}
        ~TableSwap() {
            // An exception leaving a destructor would end the program, so it is swallowed here.
            try {
                swap_call_context(std::move(previous));
            } catch (...) {
            }
        }
    } swap;

    auto args = encode_arguments(std::get<std::vector<Value>>(bound));
    if (auto* e = std::get_if<HostError>(&args)) return *e;
    Outcome<std::string> result = [&] {
        // The lambda confines this scope object to the callback; encoding and decoding run outside
        // it.
        arena::GuardCountScope host_call;
        return fn.callback
                   ? fn.callback(std::get<std::string>(args))
                   : Outcome<std::string>(HostError{"lirra: custom function has no callback"});
    }();
    if (auto* e = std::get_if<HostError>(&result)) return *e;
    Reader reader(std::get<std::string>(result));
    // The result is complete before the table is swapped back, and a returned reference is a copy,
    // so it doesn't depend on the table afterwards.
    return decode_value(reader);
}

}  // namespace lirra::host_fn

namespace lirra::builtins::color {

// The space record keeps the channels as given, missing ones included, while the color's own alpha
// falls back to 1. Red, green and blue are computed for hsl and hwb; for other spaces they keep
// the defaults of Color.
value::Color new_color_in_space(value::ColorSpace space, std::optional<double> c0,
                                std::optional<double> c1, std::optional<double> c2,
                                std::optional<double> alpha) {
    value::Color c;
    value::SpaceRecord rec;
    rec.space = space;
    rec.channels[0] = c0;
    rec.channels[1] = c1;
    rec.channels[2] = c2;
    rec.alpha = alpha;
    c.alpha = alpha.value_or(1);
    if (space == value::ColorSpace::Hsl || space == value::ColorSpace::Hwb) {
        // Missing channels count as 0 for this conversion alone; the record still has them as
        // missing.
        colorspace::Triple rgb =
            space == value::ColorSpace::Hsl
                ? colorspace::hsl_to_srgb(c0.value_or(0), c1.value_or(0), c2.value_or(0))
                : colorspace::hwb_to_srgb(c0.value_or(0), c1.value_or(0), c2.value_or(0));
        // Scales by 255 without rounding, so a component of 0.5 becomes 127.5.
        c.red = rgb.a * 255, c.green = rgb.b * 255, c.blue = rgb.c * 255;
    }
    c.space = util::Box<value::SpaceRecord>(rec);
    return c;
}

}  // namespace lirra::builtins::color
