// Bodies of the string stage (quoting, case, length, index, insert, slice, unique ids, and the
// module-only string.split) and of the meta stage (type-of, inspect, feature-exists, the unit
// functions, calc-name and calc-args).
#include <algorithm>
#include <chrono>
#include <cmath>

#include "util/purity.h"
#include "arena/arena.h"
#include "builtins/library.h"
#include "builtins/math.h"
#include "util/limits.h"
#include "util/text.h"
#include "value/number_text.h"
#include "value/text_forms.h"
#include "value/units.h"

namespace lirra::builtins {
namespace {

using value::Value;
using value::ValueKind;

// The place of a name in these arrays is the index passed to the argument helpers below, so each
// must keep the order of the same member's parameters in the registry.
constexpr std::string_view kString[] = {"string"};
constexpr std::string_view kStrIndex[] = {"string", "substring"};
constexpr std::string_view kStrInsert[] = {"string", "insert", "index"};
constexpr std::string_view kStrSlice[] = {"string", "start-at", "end-at"};
constexpr std::string_view kSplit[] = {"string", "separator", "limit"};

Value string_value(std::string_view text, bool quoted) {
    return value::make_string(text, quoted);
}

// Case changes touch ASCII letters only.
std::string change_case(std::string_view text, bool upper) {
    // Works byte by byte on a copy. In UTF-8 every byte of a non-ASCII character is 0x80 or above
    // and so outside both letter ranges, which leaves such characters whole.
    std::string out(text);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// Offset (in code points) before which str-insert puts its text.
size_t insert_offset(int64_t index, size_t n) {
    // Index 1 means before the first character, so it becomes offset 0. For a text of 3, index 2
    // gives 1, and index 10 is cut to 3, which appends.
    if (index > 0) return std::min<uint64_t>(static_cast<uint64_t>(index) - 1, n);
    if (index == 0) return 0;
    // Counted from the end, -1 means after the last character. With n = 3, -1 gives 3, -3 gives 1,
    // and -9 gives -5, which becomes 0 and puts the text in front.
    const int64_t from_end = static_cast<int64_t>(n) + index + 1;
    return from_end < 0 ? 0 : static_cast<size_t>(from_end);
}

// Both positions count code points from 1 and the end is included. Negative ones are first turned
// into positions from the start, then both are fitted to the text; a range that turns out empty
// gives an empty string, not an error.
Result<Value> str_slice(Positional positional, Named named, SourceSpan span) {
    Result<const value::SassString*> s = string_argument(kStrSlice, positional, named, 0, span);
    if (!s) return std::move(s).error();
    const std::string_view text = s.value()->text.view();
    util::scanned::add(text.size());
    // ASCII text (the common case) is sliced by bytes, which are its code points.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Everything below compares with this count of code points, never with the byte length, which
    // is larger once the text has non-ASCII characters.
    const int64_t n = static_cast<int64_t>(ascii ? text.size() : util::count_chars(text));
    Result<int64_t> start = integer_argument(kStrSlice, positional, named, 1, false, span);
    if (!start) return std::move(start).error();
    // Stands for the last character when no end was given, and goes through the same conversion as
    // a written -1.
    int64_t e = -1;
    // The end may come by place or by name. It has to be detected first, because
    // integer_argument() is called for it only when it is there.
    bool has_end = positional.size() > 2;
    for (const NamedValue& a : named) has_end = has_end || a.first == "end-at";
    if (has_end) {
        Result<int64_t> end = integer_argument(kStrSlice, positional, named, 2, false, span);
        if (!end) return std::move(end).error();
        e = end.value();
    }
    int64_t st = start.value();
    // Saturated ends stay in range once counted from the end.
    if (st < 0) st = st < -n - 1 ? 0 : st + n + 1;
    // With n = 5, a start of -3 became 3 above and an end of -2 becomes 4 here, so "hello" gives
    // "ll". An end before the first character turns into 0, which leaves the range empty.
    if (e < 0) e = e < -n - 1 ? 0 : e + n + 1;
    // A start of 0 or one before the text means the first character. The end isn't raised in the
    // same way, so an end of 0 still selects nothing.
    st = std::max<int64_t>(st, 1);
    const int64_t last = std::min(e, n);
    std::string out;
    // Also covers the empty text, where st is 1 and n is 0. Without the test the count could
    // become negative before its cast to size_t, and a start past the end would make substr throw.
    if (st <= n && last >= st) {
        const size_t from = static_cast<size_t>(st - 1), count = static_cast<size_t>(last - st + 1);
        if (ascii) {
            out.assign(text.substr(from, count));
        } else {
            // Found by walking the text, not by a copy of its code points four bytes each.
            size_t begin = 0;
            // Turns the count of code points into a byte offset. The second walk starts where this
            // one stopped, so the front of the text isn't passed twice.
            util::advance_chars(text, begin, from);
            size_t end = begin;
            util::advance_chars(text, end, count);
            out.assign(text.substr(begin, end - begin));
        }
    }
    return string_value(out, s.value()->quoted);
}

// The outer optional says whether the stage owns the name, the inner Result whether the call
// succeeded; a bad argument is therefore an error and not none. Names are the global ones, so the
// member string.index is known here as str-index.
std::optional<Result<Value>> string_stage(std::string_view name, Positional positional,
                                          Named named, SourceSpan span) {
    if (name == "quote" || name == "unquote" || name == "to-upper-case" ||
        name == "to-lower-case" || name == "str-length") {
        Result<const value::SassString*> s = string_argument(kString, positional, named, 0, span);
        if (!s) return Result<Value>(std::move(s).error());
        std::string_view text = s.value()->text.view();
        // Quoting changes no byte of the text: the argument's is shared rather than copied.
        if (name == "quote") return Result<Value>(Value(value::SassString{s.value()->text, true}));
        if (name == "unquote")
            return Result<Value>(Value(value::SassString{s.value()->text, false}));
        // The length is in code points, so a two-byte character such as "é" counts 1.
        if (name == "str-length") {
            util::scanned::add(text.size());
            return Result<Value>(
                Value(value::Number{{}, static_cast<double>(util::count_chars(text))}));
        }
        // Quote, unquote and str-length have returned by now, so a name other than to-upper-case
        // can only be to-lower-case. The result keeps the quoting of its argument.
        return Result<Value>(
            string_value(change_case(text, name == "to-upper-case"), s.value()->quoted));
    }
    if (name == "str-index") {
        Result<const value::SassString*> s = string_argument(kStrIndex, positional, named, 0, span);
        if (!s) return Result<Value>(std::move(s).error());
        Result<const value::SassString*> sub =
            string_argument(kStrIndex, positional, named, 1, span);
        if (!sub) return Result<Value>(std::move(sub).error());
        std::string_view text = s.value()->text.view();
        util::scanned::add(text.size());
        size_t at = util::find_text(text, sub.value()->text.view());
        if (at == std::string_view::npos) return Result<Value>(value::null_value());
        // The match is a byte offset, so the text before it is counted in code points. For "a" in
        // "éa" the offset is 2, one character comes before it, and the result is 2.
        return Result<Value>(Value(value::Number{
            {}, static_cast<double>(util::count_chars(text.substr(0, at)) + 1)}));
    }
    if (name == "str-insert") {
        Result<const value::SassString*> s =
            string_argument(kStrInsert, positional, named, 0, span);
        if (!s) return Result<Value>(std::move(s).error());
        Result<const value::SassString*> ins =
            string_argument(kStrInsert, positional, named, 1, span);
        if (!ins) return Result<Value>(std::move(ins).error());
        Result<int64_t> index = integer_argument(kStrInsert, positional, named, 2, true, span);
        if (!index) return Result<Value>(std::move(index).error());
        std::string_view text = s.value()->text.view();
        util::scanned::add(text.size());
        // insert_offset() never returns more than the number of code points, so the walk below
        // ends at the text's end at the latest. The walk then gives the byte position at which the
        // text is cut.
        size_t offset = insert_offset(index.value(), util::count_chars(text));
        size_t pos = 0;
        util::advance_chars(text, pos, offset);
        // Refused before it is built: inserting a string into itself doubles it.
        if (text.size() + ins.value()->text.size() > kTextLimit)
            return Result<Value>(diag::error_at(kTextLimitMessage, span));
        std::string out;
        out.reserve(text.size() + ins.value()->text.size());
        out += text.substr(0, pos);
        out += ins.value()->text.view();
        out += text.substr(pos);
        return Result<Value>(string_value(out, s.value()->quoted));
    }
    if (name == "str-slice") return str_slice(positional, named, span);
    if (name == "unique-id") return Result<Value>(string_value(string::unique_id(), false));
    return std::nullopt;
}

// Numbers written with a slash are plain numbers to type-of, and a list counts as an arglist when
// its keywords member is set. The final return serves a kind outside the enumerators.
std::string_view type_name(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Number:
        case ValueKind::SlashNumber:
            return "number";
        case ValueKind::Color:
            return "color";
        case ValueKind::String:
            return "string";
        case ValueKind::List:
            return v.get<value::SassList>().keywords ? "arglist" : "list";
        case ValueKind::Map:
            return "map";
        case ValueKind::Boolean:
            return "bool";
        case ValueKind::Null:
            return "null";
        case ValueKind::Calculation:
            return "calculation";
        case ValueKind::FunctionRef:
            return "function";
        case ValueKind::MixinRef:
            return "mixin";
        case ValueKind::ModuleRef:
            return "module";
    }
    return "null";
}

// The result of type-of: a few names asked for again and again (a framework's mixins test their
// arguments' types), each made once for the thread and shared.
Value type_of(const Value& v) {
    // One slot past the last kind, for arglist, which is not a kind of its own. This relies on
    // ModuleRef being the last enumerator: a kind added after it would share the arglist slot.
    constexpr size_t kArgList = static_cast<size_t>(ValueKind::ModuleRef) + 1;
    thread_local util::SharedString names[kArgList + 1];
    const size_t slot = v.kind() == ValueKind::List && v.get<value::SassList>().keywords
                            ? kArgList
                            : static_cast<size_t>(v.kind());
    // An empty string marks a slot not yet filled, which works because type_name() never returns
    // an empty name. Each thread has its own array, so no lock is needed.
    if (names[slot].empty()) names[slot] = util::SharedString(type_name(v));
    return value::SassString{names[slot], false};
}

// Like string_stage(), returns none for a name it doesn't own, and also for get-function once its
// argument has been checked.
std::optional<Result<Value>> meta_stage(std::string_view name, Positional positional,
                                        Named named, SourceSpan span) {
    static constexpr std::string_view kValue[] = {"value"};
    static constexpr std::string_view kNumber[] = {"number"};
    static constexpr std::string_view kComparable[] = {"number1", "number2"};
    static constexpr std::string_view kFeature[] = {"feature"};
    static constexpr std::string_view kName[] = {"name"};
    static constexpr std::string_view kCalc[] = {"calc"};
    // These two wrap an error or a value in both layers, so that none is returned only where it is
    // written out as std::nullopt.
    auto fail = [](CompileError e) { return std::optional<Result<Value>>(Result<Value>(std::move(e))); };
    auto give = [](Value v) { return std::optional<Result<Value>>(Result<Value>(std::move(v))); };
    if (name == "type-of" || name == "inspect") {
        Result<const Value*> v = required_argument(kValue, positional, named, 0, span);
        if (!v) return fail(std::move(v).error());
        if (name == "type-of") return give(type_of(*v.value()));
        std::string text;
        value::write_inspect(*v.value(), text);
        // A value nested past the stack budget leaves the text unfinished; the driver turns the
        // tripped guard into "Stack Overflow", so the truncated text is never written.
        if (arena::overflowed()) return fail(diag::error_at("Stack Overflow", span));
        return give(value::make_string(text, false));
    }
    if (name == "unit" || name == "unitless") {
        // The number is read where it is: only its units are asked for.
        Result<const Value*> v = required_argument(kNumber, positional, named, 0, span);
        if (!v) return fail(std::move(v).error());
        const auto* n = v.value()->as<value::Number>();
        if (!n) return fail(argument_type_error("number", *v.value(), "number", span));
        // Asks for the absence of units, not for a particular value: 0px is not unitless.
        if (name == "unitless") return give(value::make_bool(n->units.empty()));
        // A lone unit is its own text: the number's is shared rather than copied.
        if (n->units.is_single())
            return give(Value(value::SassString{n->units.numerators()[0], true}));
        // Reached for any number whose units aren't one lone unit. The answer is quoted, as it is
        // for a lone unit above.
        return give(value::make_string(value::unit_string(n->units), true));
    }
    if (name == "comparable") {
        // Both arguments are fetched before either type is tested, so a missing number2 is
        // reported ahead of a number1 of the wrong type.
        Result<const Value*> a = required_argument(kComparable, positional, named, 0, span);
        if (!a) return fail(std::move(a).error());
        Result<const Value*> b = required_argument(kComparable, positional, named, 1, span);
        if (!b) return fail(std::move(b).error());
        const auto* x = a.value()->as<value::Number>();
        if (!x) return fail(argument_type_error("number1", *a.value(), "number", span));
        const auto* y = b.value()->as<value::Number>();
        if (!y) return fail(argument_type_error("number2", *b.value(), "number", span));
        // A number without units goes with any other, so 1 and 2px are comparable. Tested first,
        // because the comparison below is meant for two numbers that both have units.
        if (x->units.empty() || y->units.empty()) return give(value::make_bool(true));
        return give(value::make_bool(builtins::have_same_units(x->units, y->units)));
    }
    if (name == "feature-exists") {
        Result<const Value*> v = required_argument(kFeature, positional, named, 0, span);
        if (!v) return fail(std::move(v).error());
        const auto* s = v.value()->as<value::SassString>();
        if (!s) return fail(argument_type_error("feature", *v.value(), "string", span));
        static constexpr std::string_view kFeatures[] = {
            "at-error", "units-level-3", "custom-property", "global-variable-shadowing",
            "extend-selector-pseudoclass"};
        bool known = false;
        // Compares the exact text; an unknown feature gives false rather than an error.
        for (std::string_view f : kFeatures) known = known || s->text.view() == f;
        return give(value::make_bool(known));
    }
    if (name == "function-exists" || name == "get-function") {
        Result<const Value*> v = required_argument(kName, positional, named, 0, span);
        if (!v) return fail(std::move(v).error());
        const auto* s = v.value()->as<value::SassString>();
        if (!s) return fail(argument_type_error("name", *v.value(), "string", span));
        // The argument has been checked by now, so a missing or non-string name is reported here.
        // A good one returns none, which leaves the lookup to the caller.
        if (name == "get-function") return std::nullopt;
        return give(value::make_bool(find_global_function(s->text.view())));
    }
    if (name == "calc-name" || name == "calc-args") {
        Result<const Value*> v = required_argument(kCalc, positional, named, 0, span);
        if (!v) return fail(std::move(v).error());
        const auto* c = v.value()->as<value::Calculation>();
        if (!c) return fail(argument_type_error("calc", *v.value(), "calculation", span));
        // Null when the calculation holds something other than a function. In that case calc-name
        // answers "calc", and calc-args gives a list with the single operand.
        const auto* f = std::get_if<value::CalcFunction>(&c->operand);
        if (name == "calc-name") return give(value::make_string(f ? f->name : "calc", true));
        std::vector<Value> args;
        if (f) {
            for (const value::CalcOperand& o : f->arguments->operands) args.push_back(math::calc_operand_to_value(o));
        } else {
            args.push_back(math::calc_operand_to_value(c->operand));
        }
        return give(value::make_list(std::move(args), value::ListSeparator::Comma));
    }
    return std::nullopt;
}

}  // namespace

// The stages have internal linkage; this and meta_body() are the ways in from other sources.
std::optional<Result<Value>> string_body(std::string_view name, Positional positional,
                                         Named named, SourceSpan span) {
    return string_stage(name, positional, named, span);
}

std::optional<Result<Value>> meta_body(std::string_view name, Positional positional, Named named,
                                       SourceSpan span) {
    return meta_stage(name, positional, named, span);
}

// Checks all arguments, counts the pieces before making any, then cuts the text. The limit is the
// number of cuts, not of pieces: "a,b,c" split at "," with limit 1 gives "a" and "b,c". Each piece
// takes over the quoting of the text.
Result<Value> string_split(Positional positional, Named named, SourceSpan span) {
    Result<const value::SassString*> s = string_argument(kSplit, positional, named, 0, span);
    if (!s) return std::move(s).error();
    Result<const value::SassString*> sep = string_argument(kSplit, positional, named, 1, span);
    if (!sep) return std::move(sep).error();
    const Value* limit_value = argument_by_index(kSplit, positional, named, 2);
    std::optional<int64_t> limit;
    // An explicit null means the same as no argument: split without limit.
    if (limit_value && !limit_value->is_null()) {
        const auto* n = limit_value->as<value::Number>();
        if (!n) return argument_type_error("limit", *limit_value, "number", span);
        const double r = std::round(n->value);
        // Values within 1e-11 of a whole number pass as that number. NaN and the infinities pass
        // as well, because their difference is NaN and compares false; the conversion below deals
        // with them.
        if (!n->units.empty() || std::fabs(n->value - r) > 1e-11)
            return diag::error_at("$limit: " + value::to_css_string(*limit_value, false) +
                                      " is not an int.",
                                  span);
        // Casting a double outside the range of int64_t is undefined, so the ends are tested
        // first. The upper test uses >= because 2^63 itself doesn't fit, while -2^63 does. NaN
        // becomes 0 and is refused next, and positive infinity becomes a limit no text reaches.
        int64_t i = std::isnan(r)                     ? 0
                    : r >= 9223372036854775808.0     ? INT64_MAX
                    : r < -9223372036854775808.0     ? INT64_MIN
                                                     : static_cast<int64_t>(r);
        if (i < 1)
            return diag::error_at("$limit: Must be 1 or greater, was " + std::to_string(i) + ".",
                                  span);
        limit = i;
    }
    const bool quoted = s.value()->quoted;
    std::string_view text = s.value()->text.view();
    std::string_view separator = sep.value()->text.view();
    std::vector<Value> parts;
    // True once as many pieces exist as cuts are allowed; what is left of the text then becomes
    // the last piece. Always false without a limit.
    auto made = [&] { return limit && static_cast<int64_t>(parts.size()) >= *limit; };
    // Refused before the list passes the bound of one value or of what values hold: splitting a
    // long text makes an element and a text of each piece.
    const int64_t held_before = util::held::bytes();
    // Returns the message of the bound that was reached, or an empty view while there is room. The
    // bytes are measured against the amount held before the split, so values made earlier don't
    // count.
    auto full = [&]() -> std::string_view {
        if (parts.size() >= kElementLimit) return kElementLimitMessage;
        if (util::held::bytes() - held_before > static_cast<int64_t>(kHeldLimit))
            return kHeldLimitMessage;
        return {};
    };
    // An empty text gives an empty list whatever the separator, not a list with one empty string.
    if (!text.empty()) {
        if (separator.empty()) {
            // Each code point is a piece, the rest one once the limit is reached: counted first,
            // so that a long text is refused before any piece is made.
            const size_t chars = util::count_chars(text);
            // For "abc", limit 1 gives 2 pieces, "a" and "bc", while limit 3 isn't below the count
            // and gives 3. The added 1 can't overflow, since the limit is smaller than the number
            // of characters there.
            const size_t pieces =
                limit && static_cast<uint64_t>(*limit) < chars ? static_cast<size_t>(*limit) + 1
                                                               : chars;
            if (pieces > kElementLimit) return diag::error_at(kElementLimitMessage, span);
            size_t pos = 0;
            while (pos < text.size()) {
                // Checked while text remains, so a limit equal to the number of characters leaves
                // no empty piece at the end.
                if (made()) {
                    parts.push_back(string_value(text.substr(pos), quoted));
                    break;
                }
                if (std::string_view over = full(); !over.empty())
                    return diag::error_at(over, span);
                // next_char() moves pos past one code point, so its start has to be kept to cut
                // the piece.
                size_t start = pos;
                util::next_char(text, pos);
                parts.push_back(string_value(text.substr(start, pos - start), quoted));
            }
        } else {
            // The pieces counted first (one search pass): a text of millions of separators is
            // refused before any piece is made.
            size_t separators = 0;
            // Continues after each match, as the cutting loop does, so both see the same
            // separators: "aaaa" holds "aa" twice. Stopping at kElementLimit is enough, because
            // that many separators already make one piece too many.
            for (size_t at = util::find_text(text, separator, 0);
                 at != std::string_view::npos && separators < kElementLimit;
                 at = util::find_text(text, separator, at + separator.size()))
                ++separators;
            // One piece more than there are cuts. "a,b,c" has 2 separators, and with limit 1 the
            // smaller number counts, which gives 2 pieces.
            const size_t pieces =
                (limit && static_cast<uint64_t>(*limit) < separators ? static_cast<size_t>(*limit)
                                                                     : separators) +
                1;
            if (pieces > kElementLimit) return diag::error_at(kElementLimitMessage, span);
            size_t pos = 0;
            while (true) {
                if (std::string_view over = full(); !over.empty())
                    return diag::error_at(over, span);
                // Once the limit is reached, no search is made and the rest is handled as if no
                // separator followed.
                size_t at =
                    made() ? std::string_view::npos : util::find_text(text, separator, pos);
                if (at == std::string_view::npos) {
                    // The last piece is added even when empty, so "a," gives "a" and an empty
                    // string.
                    parts.push_back(string_value(text.substr(pos), quoted));
                    break;
                }
                parts.push_back(string_value(text.substr(pos, at - pos), quoted));
                pos = at + separator.size();
            }
        }
    }
    return value::make_list(std::move(parts), value::ListSeparator::Comma, true);
}

namespace string {

// Advances a generator kept per thread and writes its output as "u" and six base-36 digits. Ids
// are drawn, not checked against earlier ones, so a repeat is unlikely but possible.
std::string unique_id() {
    util::note_context_dependent_result();
    thread_local uint64_t state = 0;
    // Zero means not yet seeded. The shifts and xors below turn a nonzero state into another
    // nonzero one, so the clock is read once per thread.
    if (state == 0) {
        using namespace std::chrono;
        const auto since = system_clock::now().time_since_epoch();
        const auto ns = duration_cast<nanoseconds>(since).count();
        // Setting the lowest bit makes sure the seed isn't 0, from which the generator could never
        // move. The constant serves a clock that reads zero or earlier.
        state = ns > 0 ? static_cast<uint64_t>(ns) | 1 : 0x9E3779B97F4A7C15ULL;
    }
    uint64_t x = state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    // The state is saved before the multiplication, which shapes the output alone. Storing the
    // product instead would change the sequence.
    state = x;
    // The remainder plus the offset lies between 36^5 and 36^6 - 1, so the number has exactly six
    // base-36 digits and the first is never 0.
    uint64_t v = (x * 0x2545F4914F6CDD1DULL) % 2116316160ULL + 60466176ULL;
    char digits[6];
    // Filled from the right, since the remainder by 36 gives the lowest digit first.
    for (int i = 5; i >= 0; --i) {
        digits[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
        v /= 36;
    }
    // The leading letter keeps the id a valid CSS identifier when the first digit is a number. The
    // length is passed because the array has no terminating zero.
    return "u" + std::string(digits, 6);
}

}  // namespace string
}  // namespace lirra::builtins
