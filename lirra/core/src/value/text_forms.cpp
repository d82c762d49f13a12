/*
 * Writes values as text in two forms, appending to the caller's string: the CSS form, led by
 * write_value, and the inspect form, led by write_inspect, which falls back on write_value for the
 * kinds it does not treat itself. Both choose by kind and recurse through nested values, and the
 * recursive writers ask util::stack_limit_reached before going deeper. The compressed flag travels
 * down with the CSS form, except into maps; the inspect form is written expanded. Strings, lists
 * and calculations each have writers that decide on escapes, separators and parentheses.
 */
#include "value/text_forms.h"

#include <cmath>

#include "arena/arena.h"
#include "util/limits.h"
#include "util/text.h"
#include "value/color.h"
#include "value/number_text.h"

// A list or map stops writing its elements once the text passes the bound of one value (a list
// can hold one long string many times over); whoever takes the text refuses it for its size.
namespace lirra::value {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The private use area of the basic plane, and everything from plane 15 up, where the two
// supplementary private planes lie.
bool is_private_use(char32_t cp) {
    return (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000;
}

bool is_hex_digit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void write_hex_escape(std::string& out, char32_t cp, std::string_view text, size_t next_pos) {
    out += '\\';
    char buf[8];
    int n = 0;
    // Digits come out lowest first and are then written in reverse. The loop runs at least once,
    // so code point 0 still gets a digit, and eight places hold any 32-bit value.
    do {
        buf[n++] = kHex[cp & 0xF];
        cp >>= 4;
    } while (cp);
    while (n) out += buf[--n];
    // A CSS escape takes up further hex digits and one following blank. U+E001 before "b" is
    // therefore written "\e001 b"; without the space it would read as U+E001B. The look ahead uses
    // a copy of the position, so the caller's does not move.
    size_t p = next_pos;
    if (auto next = util::next_char(text, p);
        next && (is_hex_digit(*next) || *next == ' ' || *next == '\t'))
        out += ' ';
}

std::string_view list_separator_text(ListSeparator s, bool compressed) {
    switch (s) {
        case ListSeparator::Comma:
            return compressed ? "," : ", ";
        case ListSeparator::Slash:
            return compressed ? "/" : " / ";
        default:
            // Space-separated and undecided lists need their blank in the compressed flavour too,
            // or neighbouring elements would run together.
            return " ";
    }
}

void write_map(const SassMap& map, std::string& out, bool compressed);

// Keys and values inside a map always use the expanded flavour.
void write_map_part(const Value& v, std::string& out) {
    // A bare comma list would blend into the commas between the map's entries, so it gets
    // parentheses of its own.
    if (auto* l = v.as<SassList>();
        l && !l->bracketed && l->separator == ListSeparator::Comma && l->size() >= 2) {
        out += '(';
        write_value(v, out, false);
        out += ')';
        return;
    }
    write_value(v, out, false);
}

void write_map(const SassMap& map, std::string& out, bool compressed) {
    // At the stack limit a map is written like an empty one, which keeps the parentheses paired.
    if (map.size() == 0 || util::stack_limit_reached()) {
        out += "()";
        return;
    }
    out += '(';
    bool first = true;
    for (const ValuePair& e : map.pairs()) {
        // Stopping early still reaches the closing parenthesis below.
        if (out.size() > kTextLimit) break;
        if (!first) out += compressed ? "," : ", ";
        first = false;
        write_map_part(e.first, out);
        out += compressed ? ":" : ": ";
        write_map_part(e.second, out);
    }
    out += ')';
}

enum class Precedence { None, Low, High };

// How tightly the written form of an operand binds. A non-finite number counts as a product
// because its units are written as factors, as in "infinity * 1px".
Precedence precedence_of(const CalcOperand& o) {
    if (auto* op = std::get_if<CalcOperation>(&o))
        return (op->op == CalcOp::Add || op->op == CalcOp::Sub) ? Precedence::Low
                                                                : Precedence::High;
    if (auto* n = std::get_if<CalcNumber>(&o))
        return std::isfinite(n->value) ? Precedence::None : Precedence::High;
    return Precedence::None;
}

bool needs_parens(const CalcOperand& operand, CalcOp enclosing, bool is_right) {
    // A number after "/" is enclosed when it is written with an operator of its own: a finite
    // one of complex units, a constant (NaN, infinity) with a unit; "x / -infinity" stays.
    if (auto* n = std::get_if<CalcNumber>(&operand); n && is_right && enclosing == CalcOp::Div)
        return std::isfinite(n->value) ? n->units.is_compound() : !n->units.empty();
    auto* op = std::get_if<CalcOperation>(&operand);
    bool low = op && (op->op == CalcOp::Add || op->op == CalcOp::Sub);
    // A sum or difference under "*" or "/" is enclosed on either side: (a + b) * c.
    if (low && (enclosing == CalcOp::Mul || enclosing == CalcOp::Div)) return true;
    // "-" and "/" do not regroup on their right, so an operand of the same level has to keep its
    // parentheses: a - (b + c) and a / (b * c). In a - b * c the product binds tighter and needs
    // none, and the left side, as in a - b - c, already groups that way.
    if (is_right && (enclosing == CalcOp::Sub || enclosing == CalcOp::Div)) {
        Precedence enclosing_prec = enclosing == CalcOp::Sub ? Precedence::Low : Precedence::High;
        return precedence_of(operand) == enclosing_prec;
    }
    return false;
}

void write_operand_maybe_parens(const CalcOperand& o, CalcOp enclosing, bool is_right,
                                std::string& out, bool compressed) {
    if (needs_parens(o, enclosing, is_right)) {
        out += '(';
        write_calculation_body(o, out, compressed);
        out += ')';
    } else {
        write_calculation_body(o, out, compressed);
    }
}

char op_char(CalcOp op) {
    switch (op) {
        case CalcOp::Add:
            return '+';
        case CalcOp::Sub:
            return '-';
        case CalcOp::Mul:
            return '*';
        case CalcOp::Div:
            return '/';
    }
    return '+';
}

void write_ref_call(std::string& out, std::string_view fn, std::string_view name) {
    out += fn;
    out += "(\"";
    out += name;
    out += "\")";
}

// True when the elements picked by lists_pass are all blank: true picks the nested lists, false
// picks everything else. It is also true when nothing is picked.
bool blank_element_free(std::span<const Value> items, bool lists_pass) {
    for (const Value& e : items) {
        bool is_list = e.kind() == ValueKind::List;
        if (is_list != lists_pass) continue;
        if (!is_blank(e)) return false;
    }
    return true;
}

// Unlike write_list, this keeps blank elements. An unbracketed list of several elements is written
// without parentheses of its own; the callers add them where the surroundings call for them.
void write_inspect_list(const SassList& l, std::string& out) {
    auto items = l.items();
    const char* open = l.bracketed ? "[" : "(";
    const char* close = l.bracketed ? "]" : ")";
    if (items.empty()) {
        out += l.bracketed ? "[]" : "()";
        return;
    }
    // The trailing separator shows that this is a list and not its lone element: "(1,)" or "[1/]".
    if (items.size() == 1 &&
        (l.separator == ListSeparator::Comma || l.separator == ListSeparator::Slash)) {
        out += open;
        out += write_inspect_element(items[0], l.separator);
        out += l.separator == ListSeparator::Comma ? "," : "/";
        out += close;
        return;
    }
    if (l.bracketed) out += '[';
    bool first = true;
    for (const Value& e : items) {
        if (out.size() > kTextLimit) break;
        if (!first) out += list_separator_text(l.separator, false);
        first = false;
        out += write_inspect_element(e, l.separator);
    }
    if (l.bracketed) out += ']';
}

}  // namespace

char choose_quote(std::string_view text) {
    bool has_double = text.find('"') != std::string_view::npos;
    bool has_single = util::find_single_quote(text).has_value();
    // Single quotes are chosen only when they spare escaping. A text with both kinds gets double
    // quotes, and its inner double quotes are then escaped.
    return has_double && !has_single ? '\'' : '"';
}

namespace {
// One code point of a quoted string's body at `pos`, which moves past it.
void write_string_code_point(std::string& out, std::string_view text, size_t& pos, char quote,
                             bool compressed) {
    const size_t start = pos;
    // The result is dereferenced unchecked, so pos must be below text.size() on entry; the calling
    // loops test that first.
    const char32_t cp = *util::next_char(text, pos);
    // The other kind of quote needs no escape and is copied through the last branch.
    if (cp == static_cast<unsigned char>(quote) || cp == '\\') {
        out += '\\';
        out += static_cast<char>(cp);
    } else if (cp <= 0x08 || (cp >= 0x0A && cp <= 0x1F) || cp == 0x7F ||
               (!compressed && is_private_use(cp))) {
        // Line breaks are among these: "a", a line feed and "b" become "a\a b". A tab (0x09) is
        // left out of the ranges and stays as it is.
        write_hex_escape(out, cp, text, pos);
    } else {
        // Copies the source bytes the code point was read from, so nothing is encoded again.
        out.append(text, start, pos - start);
    }
}

// One code point of unquoted text at `pos`, which moves past it (and past the spaces after a
// line break).
void write_escaped_code_point(std::string& out, std::string_view text, size_t& pos,
                              bool compressed) {
    const size_t start = pos;
    const char32_t cp = *util::next_char(text, pos);
    if (cp == '\n') {
        // A line feed and the spaces after it shrink to one space, so an indented continuation
        // line joins the one before. Only spaces are swallowed: two line feeds in a row give two
        // spaces.
        out += ' ';
        while (pos < text.size() && text[pos] == ' ') ++pos;
    } else if (!compressed && is_private_use(cp)) {
        write_hex_escape(out, cp, text, pos);
    } else {
        out.append(text, start, pos - start);
    }
}
}  // namespace

void write_string_body(std::string& out, std::string_view text, char quote, bool compressed) {
    // Runs of ASCII bytes that stand for themselves (printable ones other than the quote and the
    // backslash, and tabs) are copied whole; anything else goes code point by code point.
    const auto q = static_cast<unsigned char>(quote);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size()) {
            const auto b = static_cast<unsigned char>(text[end]);
            // This has to stop at every ASCII byte that write_string_code_point would change; a
            // byte missing here would be copied without its escape.
            if (b < 0x20 ? b != '\t' : (b >= 0x7F || b == q || b == '\\')) break;
            ++end;
        }
        out.append(text.data() + pos, end - pos);
        pos = end;
        // Handles the one code point that ended the run, then the outer loop looks for the next
        // run.
        if (pos < text.size()) write_string_code_point(out, text, pos, quote, compressed);
    }
}

void write_escaped_text(std::string& out, std::string_view text, bool compressed) {
    // Runs of ASCII bytes other than line feeds are copied whole.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        // Bytes from 0x80 up end the run because they may begin a private-use character; quotes
        // and backslashes do not, as unquoted text keeps them as they are.
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80 &&
               text[end] != '\n')
            ++end;
        out.append(text.data() + pos, end - pos);
        pos = end;
        if (pos < text.size()) write_escaped_code_point(out, text, pos, compressed);
    }
}

// Sends each code point through the same helper as write_string_body but without copying runs. A
// change to the rules in one has to keep the two in step.
void write_string_body_by_code_points(std::string& out, std::string_view text, char quote,
                                      bool compressed) {
    size_t pos = 0;
    while (pos < text.size()) write_string_code_point(out, text, pos, quote, compressed);
}

// The counterpart of write_escaped_text without run copying, bound to the same rules through their
// common helper.
void write_escaped_text_by_code_points(std::string& out, std::string_view text, bool compressed) {
    size_t pos = 0;
    while (pos < text.size()) write_escaped_code_point(out, text, pos, compressed);
}

void write_quoted_string(std::string& out, std::string_view text, bool compressed) {
    // The body writer must be given this same character, because it escapes only the quote it is
    // told about.
    char q = choose_quote(text);
    out += q;
    write_string_body(out, text, q, compressed);
    out += q;
}

std::string quoted_string_text(std::string_view text) {
    std::string s;
    write_quoted_string(s, text, false);
    return s;
}

// Tells which elements CSS lists leave out: null, an empty unquoted string, and an unbracketed
// list holding nothing but blanks, such as (null, ()). Brackets or quotes make a value visible
// even when it is empty, and an empty map is not blank.
bool is_blank(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Null:
            return true;
        case ValueKind::String: {
            const auto& s = v.get<SassString>();
            return !s.quoted && s.text.empty();
        }
        case ValueKind::List: {
            const auto& l = v.get<SassList>();
            if (l.bracketed) return false;
            auto items = l.items();
            if (items.empty()) return true;
            // Elements that are not lists are tested first, so a plain visible one settles the
            // answer before any nested list is entered.
            if (!blank_element_free(items, false)) return false;
            for (const Value& e : items) {
                if (e.kind() != ValueKind::List) continue;
                // At the stack limit the nested list counts as visible.
                if (util::stack_limit_reached()) return false;
                if (!is_blank(e)) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

void write_list(const SassList& list, std::string& out, bool compressed) {
    if (list.bracketed) out += '[';
    // Only the contents are skipped at the limit; the brackets are still written as a pair.
    if (!util::stack_limit_reached()) {
        bool first = true;
        for (const Value& e : list.items()) {
            if (out.size() > kTextLimit) break;
            // Skipped before the separator is added, so (a, null, b) gives "a, b" and not a
            // doubled comma.
            if (is_blank(e)) continue;
            if (!first) out += list_separator_text(list.separator, compressed);
            first = false;
            write_value(e, out, compressed);
        }
    }
    if (list.bracketed) out += ']';
}

// Writes a calculation without the outer "calc(" and recurses through functions and operations.
// Numbers go through write_calc_number, which adds no "calc(" of its own, so none is nested.
void write_calculation_body(const CalcOperand& operand, std::string& out, bool compressed) {
    if (auto* n = std::get_if<CalcNumber>(&operand)) {
        write_calc_number(out, Number{n->units, n->value}, compressed);
        return;
    }
    if (auto* r = std::get_if<CalcRaw>(&operand)) {
        out += r->text;
        return;
    }
    // The check comes after the leaf cases: numbers and raw text do not recurse and are written
    // even at the limit.
    if (util::stack_limit_reached()) return;
    if (auto* f = std::get_if<CalcFunction>(&operand)) {
        out += f->name;
        out += '(';
        bool first = true;
        // A function may have no argument block at all and is then written with empty parentheses.
        if (f->arguments) {
            for (const CalcOperand& a : f->arguments->operands) {
                if (!first) out += compressed ? "," : ", ";
                first = false;
                write_calculation_body(a, out, compressed);
            }
        }
        out += ')';
        return;
    }
    const auto& op = std::get<CalcOperation>(operand);
    write_operand_maybe_parens(op.left->operand, op.op, false, out, compressed);
    const CalcOperand& right = op.right->operand;
    auto* rn = std::get_if<CalcNumber>(&right);
    // A negative number on the right flips the operator: a + -3px becomes "a - 3px" and a - -3px
    // becomes "a + 3px". NaN fails the comparison and takes the usual path.
    if ((op.op == CalcOp::Add || op.op == CalcOp::Sub) && rn && rn->value < 0) {
        out += ' ';
        out += op.op == CalcOp::Add ? '-' : '+';
        out += ' ';
        write_calc_number(out, Number{rn->units, -rn->value}, compressed);
        return;
    }
    // CSS requires blanks around "+" and "-" inside calc(), so only "*" and "/" lose theirs when
    // compressed.
    if ((op.op == CalcOp::Mul || op.op == CalcOp::Div) && compressed) {
        out += op_char(op.op);
    } else {
        out += ' ';
        out += op_char(op.op);
        out += ' ';
    }
    write_operand_maybe_parens(right, op.op, true, out, compressed);
}

void write_calculation(const Calculation& calc, std::string& out, bool compressed) {
    // A function at the top stands on its own, as in "min(1px, 2vw)"; any other operand is
    // enclosed in calc().
    if (std::holds_alternative<CalcFunction>(calc.operand)) {
        write_calculation_body(calc.operand, out, compressed);
        return;
    }
    out += "calc(";
    write_calculation_body(calc.operand, out, compressed);
    out += ')';
}

// Gives the body alone: a plain product comes back without "calc(" around it.
std::string calculation_to_string(const Calculation& calc, bool compressed) {
    std::string s;
    write_calculation_body(calc.operand, s, compressed);
    return s;
}

// The central dispatch of the CSS form. It writes maps and references too, although they have no
// CSS meaning; find_non_css_value is the way to detect those beforehand.
void write_value(const Value& v, std::string& out, bool compressed) {
    switch (v.kind()) {
        case ValueKind::Number:
            write_number(v.get<Number>(), out, compressed);
            return;
        case ValueKind::Color:
            write_color(v.get<Color>(), out, compressed, false);
            return;
        case ValueKind::String: {
            const auto& s = v.get<SassString>();
            if (s.quoted)
                write_quoted_string(out, s.text.view(), compressed);
            else
                write_escaped_text(out, s.text.view(), compressed);
            return;
        }
        case ValueKind::List:
            write_list(v.get<SassList>(), out, compressed);
            return;
        case ValueKind::Map:
            write_map(v.get<SassMap>(), out, compressed);
            return;
        case ValueKind::Boolean:
            out += v.get<Boolean>().value ? "true" : "false";
            return;
        case ValueKind::Null:
            return;
        case ValueKind::SlashNumber:
            // The stored text is used as it stands, so the compressed flag has no effect here.
            out += v.get<SlashNumber>().text;
            return;
        case ValueKind::Calculation:
            write_calculation(v.get<Calculation>(), out, compressed);
            return;
        case ValueKind::FunctionRef:
            eval::meta::inspect_function_value(out, v.get<FunctionRef>());
            return;
        case ValueKind::MixinRef:
            eval::meta::inspect_mixin_value(out, v.get<MixinRef>());
            return;
        case ValueKind::ModuleRef: {
            const auto& m = v.get<ModuleRef>();
            // Both the module and its name can be absent; the call is then written without an
            // argument.
            if (m.module && m.module->name)
                write_ref_call(out, "get-module", *m.module->name);
            else
                out += "get-module()";
            return;
        }
    }
}

std::string to_css_string(const Value& v, bool compressed) {
    std::string s;
    write_value(v, s, compressed);
    return s;
}

// The text for splicing into other text, in the expanded flavour. A string standing alone is
// copied byte for byte, with neither quotes nor escapes.
void write_for_interpolation(const Value& v, std::string& out) {
    if (auto* s = v.as<SassString>()) {
        out += s->text.view();
        return;
    }
    if (auto* l = v.as<SassList>()) {
        if (l->bracketed) out += '[';
        if (!util::stack_limit_reached()) {
            bool first = true;
            for (const Value& e : l->items()) {
                if (out.size() > kTextLimit) break;
                if (is_blank(e)) continue;
                if (!first) out += list_separator_text(l->separator, false);
                first = false;
                // Strings inside a list lose their quotes too but go through the unquoted-text
                // rules, so line feeds turn into spaces, which does not happen to a string
                // standing alone.
                if (auto* es = e.as<SassString>())
                    write_escaped_text(out, es->text.view(), false);
                else
                    write_for_interpolation(e, out);
            }
        }
        if (l->bracketed) out += ']';
        return;
    }
    write_value(v, out, false);
}

std::string inspect_for_message(const Value& v) {
    // Picks the unbracketed lists that write_inspect leaves without parentheses: (1, 2) would
    // otherwise read "1, 2" in the middle of a message. A single element with a comma or slash is
    // not picked, because "(1,)" already brings its own.
    if (auto* l = v.as<SassList>(); l && !l->bracketed && l->size() > 0 &&
                                    (l->size() >= 2 || l->separator == ListSeparator::Space ||
                                     l->separator == ListSeparator::Undecided)) {
        // Written in place: the text may be as long as the largest value's.
        std::string out = "(";
        write_inspect(v, out);
        out += ')';
        return out;
    }
    return inspect(v);
}

// Joins units with "*": px and em give "px*em", px over s gives "px/s", and px over s and em gives
// "px/(s*em)". With no numerators the denominators carry an exponent, "s^-1" or "(s*em)^-1". No
// units at all give an empty string.
std::string unit_string(const UnitSet& units) {
    auto num = units.numerators();
    auto den = units.denominators();
    auto join = [](std::span<const SharedString> parts) {
        std::string s;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i) s += '*';
            s += parts[i].view();
        }
        return s;
    };
    if (den.empty()) return join(num);
    if (!num.empty())
        return den.size() == 1 ? join(num) + "/" + join(den) : join(num) + "/(" + join(den) + ")";
    return den.size() == 1 ? join(den) + "^-1" : "(" + join(den) + ")^-1";
}

// The form that shows what CSS output hides: null is spelled out and blank list elements stay.
// Kinds without a case here go to write_value, expanded, which does not call back into this
// function.
void write_inspect(const Value& v, std::string& out) {
    switch (v.kind()) {
        case ValueKind::List:
            // At the stack limit nothing is written for the nested list or map, not even its
            // parentheses.
            if (util::stack_limit_reached()) return;
            write_inspect_list(v.get<SassList>(), out);
            return;
        case ValueKind::Map: {
            if (util::stack_limit_reached()) return;
            const auto& m = v.get<SassMap>();
            if (m.size() == 0) {
                out += "()";
                return;
            }
            out += '(';
            bool first = true;
            for (const ValuePair& e : m.pairs()) {
                if (out.size() > kTextLimit) break;
                if (!first) out += ", ";
                first = false;
                // Keys and values each come back as a finished string, so the size test above sees
                // an entry only after it has been added whole.
                out += write_inspect_map_part(e.first);
                out += ": ";
                out += write_inspect_map_part(e.second);
            }
            out += ')';
            return;
        }
        case ValueKind::Color:
            write_hwb_color(v.get<Color>(), out);
            return;
        case ValueKind::String: {
            const auto& s = v.get<SassString>();
            if (s.quoted)
                write_quoted_string(out, s.text.view(), false);
            else
                write_escaped_text(out, s.text.view(), false);
            return;
        }
        case ValueKind::Null:
            out += "null";
            return;
        default:
            write_value(v, out, false);
            return;
    }
}

std::string inspect(const Value& v) {
    std::string s;
    write_inspect(v, s);
    return s;
}

// Adds parentheses only where the inner list could be mistaken for part of the outer one. The list
// (1 2, 3 4) needs none, while ((1, 2), 3) does.
std::string write_inspect_element(const Value& v, ListSeparator container) {
    auto* l = v.as<SassList>();
    bool candidate = l && !l->bracketed &&
                     (l->size() >= 2 || (l->size() == 1 && l->separator == ListSeparator::Comma));
    bool wrap = false;
    if (candidate) {
        // The looser the container's separator, the fewer lists need wrapping: within commas only
        // comma lists, within slashes comma and slash lists, within spaces every unbracketed list
        // of two or more.
        switch (container) {
            case ListSeparator::Comma:
                wrap = l->separator == ListSeparator::Comma && l->size() >= 2;
                break;
            case ListSeparator::Slash:
                wrap = (l->separator == ListSeparator::Comma ||
                        l->separator == ListSeparator::Slash) &&
                       l->size() >= 2;
                break;
            default:
                wrap = l->size() >= 2;
                break;
        }
    }
    // Each nested element is built in its own string, so the text bound is tested on every level
    // separately and again on the joined text.
    std::string inner = inspect(v);
    return wrap ? "(" + inner + ")" : inner;
}

std::string write_inspect_map_part(const Value& v) {
    if (auto* l = v.as<SassList>();
        l && !l->bracketed && l->separator == ListSeparator::Comma && l->size() <= 1)
        return "(" + inspect(v) + ")";  // "(())", "((1,))": the list's own parentheses inside
    // Everything else follows the rule for comma containers, since commas separate a map's entries
    // as well.
    return write_inspect_element(v, ListSeparator::Comma);
}

// Searches depth first and returns the first map or reference to a function, mixin or module, or
// null if there is none. The pointer is borrowed: it is either v itself or an element nested in
// it, so the caller can name the exact culprit rather than the whole list.
const Value* find_non_css_value(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Map:
        case ValueKind::FunctionRef:
        case ValueKind::MixinRef:
        case ValueKind::ModuleRef:
            return &v;
        case ValueKind::List: {
            // A list met at the stack limit is not entered and counts as having nothing to report.
            if (util::stack_limit_reached()) return nullptr;
            for (const Value& e : v.get<SassList>().items())
                if (const Value* found = find_non_css_value(e)) return found;
            return nullptr;
        }
        default:
            return nullptr;
    }
}

}  // namespace lirra::value

namespace lirra::eval::meta {

void inspect_function_value(std::string& out, const value::FunctionRef& ref) {
    out += "get-function(\"";
    // A resolved callable gives its own name, with underscores turned into hyphens, so "my_fn" is
    // shown as "my-fn". Without one, the name stored in the reference is used as it is.
    out += ref.callable ? util::underscores_to_hyphens(ref.callable->callable_name()) : ref.name;
    out += "\")";
}

void inspect_mixin_value(std::string& out, const value::MixinRef& ref) {
    out += "get-mixin(\"";
    // There are two levels to check: without a record the quotes stay empty, and a record without
    // a callable gives its stored name unchanged.
    if (ref.record)
        out += ref.record->callable
                   ? util::underscores_to_hyphens(ref.record->callable->callable_name())
                   : ref.record->name;
    out += "\")";
}

}  // namespace lirra::eval::meta
