// The texts of at-rule preludes: media query lists (evaluated, re-read when interpolation may
// have produced several queries or keywords, merged with the enclosing lists), media and
// supports conditions, keyframe selectors and plain-CSS import modifiers.
#include <algorithm>

#include "arena/arena.h"
#include "eval/at_rules.h"
#include "eval/selector_text.h"
#include "util/name_table.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

// Builds prelude text in two directions: the condition writers recurse through the syntax tree and
// evaluate its expressions, while the readers split finished text back into modifier, type and
// conditions. Both meet in parse_media_queries, which writes each query as text and, when
// interpolation may have hidden structure inside a type or condition, joins the list and reads it
// again through a cache. merge_media_queries then combines an enclosing list with a nested one,
// pair by pair. Failures travel back as Result errors, and the recursive writers test the stack
// limit before they descend.
bool is_ws(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
// Folds ASCII capitals alone, by the fixed distance of 32 between the two cases ('F' is 70, 'f' is
// 102); other characters pass through unchanged.
char32_t lower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return util::to_ascii_lowercase(a) == util::to_ascii_lowercase(b);
}
// An absent value stays absent, so merge_pair can still tell "no modifier" or "no type" from a
// written one.
std::optional<std::string> lowered(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return util::to_ascii_lowercase(*s);
}
// Expects text already in lower case, as merge_pair's t1 and t2 are. A query without a type
// restricts nothing, so it counts the same as "all".
bool matches_all_types(const std::optional<std::string>& lowered_type) {
    return !lowered_type || *lowered_type == "all";
}
CompileError stack_overflow() {
    return diag::error_from_message(kStackOverflowMessage);
}

// ---- Merging ------------------------------------------------------------------------------

enum class MergeKind { Empty, Unrepresentable, Query };
// query holds a meaningful value when kind is Query; for the other two kinds it stays default
// constructed.
struct Merged {
    MergeKind kind = MergeKind::Empty;
    MediaQuery query;
};

std::vector<std::string> concat(const std::vector<std::string>& a,
                                const std::vector<std::string>& b) {
    std::vector<std::string> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// True for an empty needles list. Conditions are compared as exact text, so two spellings of the
// same condition count as different.
bool all_contained(const std::vector<std::string>& needles, const std::vector<std::string>& in) {
    return std::all_of(needles.begin(), needles.end(), [&](const std::string& n) {
        return std::find(in.begin(), in.end(), n) != in.end();
    });
}

// Intersects an outer query q1 with an inner query q2. Modifiers and types are compared in lower
// case, and the branches run from negation to plain types, so by the last lines neither query is a
// "not". Both queries must be "and" queries, which merge_media_queries checks first, because
// conditions are simply concatenated.
Merged merge_pair(const MediaQuery& q1, const MediaQuery& q2) {
    const std::optional<std::string> m1 = lowered(q1.modifier), m2 = lowered(q2.modifier);
    const std::optional<std::string> t1 = lowered(q1.type), t2 = lowered(q2.type);
    // Gives back the type as the source wrote it, preferring the outer query's spelling: "Screen"
    // merged with "screen" comes out as "Screen".
    auto spelled = [&](const std::optional<std::string>& lowered_type) -> std::optional<std::string> {
        if (!lowered_type) return std::nullopt;
        if (t1 && *t1 == *lowered_type) return q1.type;
        return q2.type;
    };
    // The result takes its span from the outer query and has its modifier in lower case.
    // Conjunction 1 marks the conditions as joined by "and".
    auto made = [&](std::optional<std::string> modifier, std::optional<std::string> type,
                    std::vector<std::string> conditions) {
        Merged m;
        m.kind = MergeKind::Query;
        m.query.span = q1.span;
        m.query.modifier = lowered(modifier);
        m.query.type = spelled(lowered(type));
        m.query.conditions = std::move(conditions);
        m.query.conjunction = 1;
        return m;
    };
    Merged unrepresentable{MergeKind::Unrepresentable, {}};
    Merged empty{MergeKind::Empty, {}};
    const bool not1 = m1 && *m1 == "not", not2 = m2 && *m2 == "not";
    const bool same_types = (!t1 && !t2) || (t1 && t2 && *t1 == *t2);
    // Exactly one side is negated. From here n is the negated query and p the positive one,
    // whichever of them was the outer.
    if (not1 != not2) {
        const MediaQuery& n = not1 ? q1 : q2;
        const MediaQuery& p = not1 ? q2 : q1;
        if (same_types) {
            // "not screen" and "screen and (a)" exclude each other, so nothing is left.
            if (n.conditions.empty()) return empty;
            // "not screen and (a)" within "screen" would mean screens lacking (a), which one query
            // of type and conditions cannot express.
            if (p.conditions.empty()) return unrepresentable;
            // If p demands everything n rules out, no medium fits: "not screen and (a)" against
            // "screen and (a) and (b)" is empty. With a condition of n missing from p, part of p
            // survives and cannot be written.
            return all_contained(n.conditions, p.conditions) ? empty : unrepresentable;
        }
        // With different types, an "all" or a missing type overlaps the negated type, so the
        // remainder would need both a "not" and a positive part.
        if (!t1 || !t2 || *t1 == "all" || *t2 == "all") return unrepresentable;
        // Two distinct concrete types never overlap, so the negation changes nothing: "not print"
        // with "screen and (a)" gives "screen and (a)".
        return made(p.modifier, p.type, p.conditions);
    }
    if (not1 && not2) {
        if (!same_types) return unrepresentable;
        const bool outer_shorter = q1.conditions.size() <= q2.conditions.size();
        const MediaQuery& shorter = outer_shorter ? q1 : q2;
        const MediaQuery& longer = outer_shorter ? q2 : q1;
        if (!shorter.conditions.empty() &&
            (longer.conditions.empty() || !all_contained(shorter.conditions, longer.conditions)))
            return unrepresentable;
        return made(std::string("not"), q1.type, longer.conditions);
    }
    // The outer query names a concrete type. An inner concrete type must equal it, or the pair is
    // empty, as for "screen" within "print". An inner "all" or missing type leaves the outer type
    // and modifier in force: "only screen" with "(a)" gives "only screen and (a)".
    if (!matches_all_types(t1)) {
        if (!matches_all_types(t2)) {
            if (*t1 != *t2) return empty;
            return made(q1.modifier ? q1.modifier : q2.modifier, q1.type,
                        concat(q1.conditions, q2.conditions));
        }
        return made(q1.modifier, q1.type, concat(q1.conditions, q2.conditions));
    }
    // The outer query accepts every type, so the inner one decides: "(a)" with "screen" gives
    // "screen and (a)". The type is dropped when the inner has none, or when it is "all" and the
    // outer names none, so "(a)" with "all and (b)" becomes "(a) and (b)".
    std::optional<std::string> type = q2.type;
    if (!t2 || (!t1 && *t2 == "all")) type.reset();
    return made(q2.modifier, type, concat(q1.conditions, q2.conditions));
}

// ---- Re-reading -----------------------------------------------------------------------------

struct PieceReader {
    // A view of characters owned elsewhere; the vector behind it must outlive the reader.
    std::span<const char32_t> text;
    size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    // Returns 0 at the end, so a comparison with '(' fails there without a separate bounds check.
    char32_t peek() const { return at_end() ? 0 : text[pos]; }
    void skip_ws() {
        while (!at_end() && is_ws(text[pos])) ++pos;
    }
    // Stops before whitespace or '(' without consuming it, so "not(a)" yields "not" and leaves the
    // group in place. Standing on '(' or at the end, it returns an empty string, which callers
    // then reject as a wrong keyword.
    std::string word() {
        size_t start = pos;
        while (!at_end() && !is_ws(text[pos]) && text[pos] != '(') ++pos;
        std::string out;
        util::push_chars(out, text.subspan(start, pos - start));
        return out;
    }
    Result<std::string> group() { return read_parenthesized_group(text, text.size(), pos); }
};

// The conditions after the first, joined by one operator ("and" or "or") throughout.
Status read_condition_tail(PieceReader& r, MediaQuery& q) {
    std::optional<std::string> op;
    while (true) {
        r.skip_ws();
        if (r.at_end()) break;
        std::string word = util::to_ascii_lowercase(r.word());
        if (op && word != *op) return diag::error_from_message("expected no more input.");
        if (word != "and" && word != "or")
            return diag::error_from_message("expected no more input.");
        op = word;
        // Since word() stops at '(', this check is what refuses "(a) and(b)", where no whitespace
        // follows the operator.
        if (r.at_end() || !is_ws(r.peek()))
            return diag::error_from_message("Expected whitespace.");
        r.skip_ws();
        if (r.at_end() || r.peek() != '(')
            return diag::error_from_message("expected media condition in parentheses.");
        Result<std::string> g = r.group();
        if (!g) return std::move(g).error();
        q.conditions.push_back(std::move(g).value());
    }
    // 1 stands for "and", 0 for "or". A single condition without operator counts as "and", so it
    // can still take part in merging.
    q.conjunction = !op || *op == "and" ? 1 : 0;
    return ok_status();
}

// Fails as soon as a ')' closes nothing, so "a) and (b" is refused although its counts are equal.
bool balanced(std::string_view s) {
    int depth = 0;
    for (char c : s) {
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

// ---- Expressions with interpolation -----------------------------------------------------------

bool has_expression_piece(const ast::Interpolation& i) {
    return std::any_of(i.pieces.begin(), i.pieces.end(),
                       [](const ast::InterpolationPiece& p) { return !p.is_text(); });
}

// Looks at the syntax without evaluating anything. Kinds not listed in the switch answer false, as
// do an empty expression and a tree too deep for the remaining stack; the evaluation that follows
// in parse_media_queries has its own stack check that reports an error.
bool contains_interpolation(const ast::Expression& e) {
    if (e.empty() || util::stack_limit_reached()) return false;
    using K = ast::ExpressionKind;
    switch (e.kind()) {
        case K::QuotedString:
            return has_expression_piece(e.get<ast::Expression::QuotedString>().text);
        case K::UnquotedString:
            return has_expression_piece(e.get<ast::Expression::UnquotedString>().text);
        case K::Interpolated:
            return true;
        case K::BinaryOperation: {
            const auto& b = e.get<ast::Expression::BinaryOperation>();
            return contains_interpolation(b.left) || contains_interpolation(b.right);
        }
        case K::Division: {
            const auto& d = e.get<ast::Expression::Division>();
            return contains_interpolation(d.left) || contains_interpolation(d.right);
        }
        case K::Calc:
            return contains_interpolation(e.get<ast::Expression::Calc>().argument);
        case K::UnaryOperation:
            return contains_interpolation(e.get<ast::Expression::UnaryOperation>().operand);
        case K::FunctionCall:
            for (const ast::Argument& a : e.get<ast::Expression::FunctionCall>().arguments)
                if (contains_interpolation(a.value)) return true;
            return false;
        case K::InterpolatedFunctionCall: {
            const auto& c = e.get<ast::Expression::InterpolatedFunctionCall>();
            if (has_expression_piece(c.name)) return true;
            for (const ast::Argument& a : c.arguments)
                if (contains_interpolation(a.value)) return true;
            return false;
        }
        case K::List:
            for (const ast::Expression& x : e.get<ast::Expression::List>().elements)
                if (contains_interpolation(x)) return true;
            return false;
        case K::Parenthesized:
            return contains_interpolation(e.get<ast::Expression::Parenthesized>().inner);
        case K::Map:
            for (const auto& [k, v] : e.get<ast::Expression::Map>().pairs)
                if (contains_interpolation(k) || contains_interpolation(v)) return true;
            return false;
        default:
            return false;
    }
}

// The optional value of a plain feature and the optional right side of a range are tested for
// presence before they are dereferenced.
bool feature_contains_interpolation(const ast::MediaFeature& f) {
    if (const auto* p = std::get_if<ast::media::FeaturePlain>(&f))
        return contains_interpolation(p->name) || (p->value && contains_interpolation(*p->value));
    const auto& r = std::get<ast::media::FeatureRange>(f);
    return contains_interpolation(r.left) || contains_interpolation(r.middle) ||
           (r.right && contains_interpolation(*r.right));
}

// ---- Values as condition text -----------------------------------------------------------------

Result<value::Value> evaluate(Evaluator& ev, const ast::Expression& e) {
    return evaluate_expression_checked(ev, e);
}

// Refuses a value that check_css_value reports on, then writes it in its interpolation form. The
// compressed setting plays no part here, in contrast to css_text.
Result<std::string> interpolation_text(Evaluator& ev, const ast::Expression& e) {
    Result<value::Value> v = evaluate(ev, e);
    if (!v) return std::move(v).error();
    if (std::optional<std::string> bad = check_css_value(v.value()))
        return diag::error_from_message(*bad);
    std::string out;
    value::write_for_interpolation(v.value(), out);
    return out;
}

// Writes the value as CSS for the current output style, so the same expression may give different
// text when ev.compressed is set.
Result<std::string> css_text(Evaluator& ev, const ast::Expression& e) {
    Result<value::Value> v = evaluate(ev, e);
    if (!v) return std::move(v).error();
    return value::to_css_string(v.value(), ev.compressed);
}

}  // namespace

// ---- Lists ------------------------------------------------------------------------------------

namespace {

// Every query is written straight into the one text, reserved for the whole list (so a short
// single query stays in the text's own room): each query's words, with " and " or " or " between
// its parts and ", " between queries.
std::string write_media_queries(std::span<const MediaQuery> queries, bool compressed,
                                bool conditions_and) {
    // Counts an upper bound: two characters per separator, and five per condition for " and ". For
    // "screen and (a)" that is 6 + 3 + 5 = 14, the exact length. Without a type the first
    // condition has no word before it, so five are taken off again.
    size_t room = queries.empty() ? 0 : 2 * (queries.size() - 1);
    for (const MediaQuery& q : queries) {
        room += (q.modifier ? q.modifier->size() + 1 : 0) + (q.type ? q.type->size() : 0);
        for (const std::string& c : q.conditions) room += c.size() + 5;
        if (!q.type && !q.conditions.empty()) room -= 5;
    }
    std::string out;
    out.reserve(room);
    for (size_t i = 0; i < queries.size(); ++i) {
        if (i) out += compressed ? "," : ", ";
        append_text_parts(out, queries[i], compressed, conditions_and);
    }
    return out;
}

}  // namespace

std::string join_media_queries(std::span<const MediaQuery> queries, bool compressed) {
    return write_media_queries(queries, compressed, false);
}

std::string media_queries_conjunction_text(std::span<const MediaQuery> queries, bool compressed) {
    return write_media_queries(queries, compressed, true);
}

// Forms every outer and inner combination in outer order: "screen, print" around "(a), (b)" gives
// four queries, starting with "screen and (a)" and "screen and (b)". The two ways of returning
// nothing differ: nullopt says the lists cannot be merged into one, while an empty vector says no
// medium can match.
std::optional<std::vector<MediaQuery>> merge_media_queries(std::span<const MediaQuery> outer,
                                                           std::span<const MediaQuery> inner) {
    // merge_pair concatenates conditions as one "and" chain, which would change the meaning of an
    // "or" query, so a single such query rules out merging.
    auto is_or = [](const MediaQuery& q) { return q.conjunction == 0; };
    if (std::any_of(outer.begin(), outer.end(), is_or) ||
        std::any_of(inner.begin(), inner.end(), is_or))
        return std::nullopt;
    std::vector<MediaQuery> out;
    for (const MediaQuery& a : outer)
        for (const MediaQuery& b : inner) {
            Merged m = merge_pair(a, b);
            if (m.kind == MergeKind::Unrepresentable) return std::nullopt;
            if (m.kind == MergeKind::Query) out.push_back(std::move(m.query));
        }
    return out;
}

// Accepts vendor prefixes such as "-webkit-keyframes" in any ASCII case. The hyphen is required,
// so "mykeyframes" is not taken.
bool is_keyframes_name(std::string_view name) {
    std::string l = util::to_ascii_lowercase(name);
    return l == "keyframes" || (l.size() > 9 && l.ends_with("-keyframes"));
}

// ---- Keyframe selectors -----------------------------------------------------------------------

Result<std::vector<std::string>> parse_keyframe_selector(std::string_view text) {
    std::vector<char32_t> t = util::collect_chars(text);
    std::vector<std::string> out;
    size_t i = 0;
    // Yields 0 past the end, which lets the lookahead below test the next characters without
    // bounds checks.
    auto at = [&](size_t k) -> char32_t { return k < t.size() ? t[k] : 0; };
    auto name_start = [&](size_t k) {
        char32_t c = at(k);
        return is_ascii_letter(c) || c == '_' || c == '\\' || c >= 128;
    };
    auto name_char = [&](size_t k) {
        char32_t c = at(k);
        return k < t.size() &&
               (is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-' || c == '\\' ||
                c >= 128);
    };
    auto skip_ws = [&] {
        while (i < t.size() && is_ws(t[i])) ++i;
    };
    while (true) {
        skip_ws();
        // A '-' opens a name if a name character or a second '-' follows. "-5%" therefore goes to
        // the number branch, where the minus sign is rejected.
        bool starts_name = i < t.size() &&
                           (name_start(i) || (at(i) == '-' && (name_start(i + 1) || at(i + 1) == '-')));
        if (starts_name) {
            // Up to four characters with escapes decoded.
            std::u32string head;
            // p runs ahead while i stays at the start of the name, so i moves on only after a
            // keyword is recognised.
            size_t p = i;
            // ends[k] is the position just after decoded character k. An escape takes several
            // source characters, so an index into head cannot serve as an index into t.
            std::vector<size_t> ends;
            while (head.size() < 4 && p < t.size()) {
                if (!(name_char(p))) break;
                if (t[p] == '\\') {
                    std::optional<EscapedChar> e = read_escaped_char(t, p);
                    if (!e) break;
                    head.push_back(lower(e->c));
                    p = e->next;
                } else {
                    head.push_back(lower(t[p]));
                    ++p;
                }
                ends.push_back(p);
            }
            // The character after the match must not continue the name: for "fromage" ends[3] is
            // 4, where 'a' stands, so the keyword is refused.
            if (head.size() >= 4 && head.substr(0, 4) == U"from" && !name_char(ends[3])) {
                out.push_back("from");
                i = ends[3];
            } else if (head.size() >= 2 && head.substr(0, 2) == U"to") {
                // head can hold more than two characters here, as for "top"; ends[1] then points
                // at the 'p' and the name is rejected.
                if (name_char(ends[1]))
                    return diag::error_from_message("Expected \"to\" or \"from\"");
                out.push_back("to");
                i = ends[1];
            } else {
                return diag::error_from_message("Expected \"to\" or \"from\".");
            }
        } else {
            // The number is checked but kept as written, sign and zeros included. Only the
            // exponent letter changes: "+1E2%" becomes "+1e2%".
            size_t start = i;
            if (at(i) == '+') ++i;
            if (!(is_ascii_digit(at(i)) || at(i) == '.'))
                return diag::error_from_message("Expected number.");
            while (is_ascii_digit(at(i))) ++i;
            if (at(i) == '.') {
                ++i;
                while (is_ascii_digit(at(i))) ++i;
            }
            // t.size() means no exponent was seen; the test before the assignment to t[exponent]
            // relies on that, since the index would be out of range.
            size_t exponent = t.size();
            if (at(i) == 'e' || at(i) == 'E') {
                exponent = i++;
                if (at(i) == '+' || at(i) == '-') ++i;
                if (!is_ascii_digit(at(i))) return diag::error_from_message("Expected digit.");
                while (is_ascii_digit(at(i))) ++i;
            }
            if (at(i) != '%' || i >= t.size()) return diag::error_from_message("expected \"%\".");
            ++i;
            // The exponent letter is written in lower case, like the numbers of values.
            if (exponent < t.size()) t[exponent] = 'e';
            std::string item;
            util::push_chars(item, std::span<const char32_t>(t).subspan(start, i - start));
            out.push_back(std::move(item));
        }
        skip_ws();
        if (i >= t.size()) break;
        if (t[i] != ',') return diag::error_from_message("expected no more input.");
        ++i;
    }
    return out;
}

// ---- Media queries ------------------------------------------------------------------------------

Result<std::string> read_parenthesized_group(std::span<const char32_t> text, size_t end,
                                             size_t& pos) {
    end = std::min(end, text.size());
    if (pos >= end) return diag::error_from_message("expected \")\".");
    size_t start = pos;
    int depth = 0;
    for (size_t i = pos; i < end; ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) {
            pos = i + 1;
            std::string out;
            util::push_chars(out, text.subspan(start, pos - start));
            return out;
        }
    }
    pos = end;
    return diag::error_from_message("expected \")\".");
}

// Reads one query without its surrounding commas. The text has to begin with the query itself,
// since leading whitespace is not skipped; reread_media_queries trims it. The first character or
// word selects the form: a group, a negated group, or a type with an optional modifier.
Result<MediaQuery> read_media_query_text(std::string_view piece) {
    std::vector<char32_t> chars = util::collect_chars(piece);
    PieceReader r{chars};
    MediaQuery q;
    q.conjunction = 1;
    if (r.peek() == '(') {
        Result<std::string> g = r.group();
        if (!g) return std::move(g).error();
        q.conditions.push_back(std::move(g).value());
        if (Status st = read_condition_tail(r, q); !st) return std::move(st).error();
    } else {
        std::string word1 = r.word();
        r.skip_ws();
        // A '(' after "not" makes it part of a condition; before a word, as in "not screen", it is
        // the modifier of a type instead.
        if (equals_ignoring_case(word1, "not") && r.peek() == '(') {
            Result<std::string> g = r.group();
            if (!g) return std::move(g).error();
            q.conditions.push_back("not " + std::move(g).value());
            // What follows the negated group is read as the literal form is parsed.
            if (Status st = read_condition_tail(r, q); !st) return std::move(st).error();
        } else {
            if (!r.at_end() && r.peek() != '(') {
                size_t word2_start = r.pos;
                std::string word2 = r.word();
                // In "screen and (a)" the second word is already the operator, so the reader steps
                // back and lets the loop below consume it. In "only screen" the first word is the
                // modifier and the second the type.
                if (equals_ignoring_case(word2, "and")) {
                    r.pos = word2_start;
                    q.type = std::move(word1);
                } else {
                    q.modifier = std::move(word1);
                    q.type = std::move(word2);
                }
            } else {
                q.type = std::move(word1);
            }
            // After a type, conditions can be joined by "and" alone. "screen (a)" fails as well,
            // because word() returns an empty string in front of the '('.
            while (true) {
                r.skip_ws();
                if (r.at_end()) break;
                std::string word = r.word();
                if (!equals_ignoring_case(word, "and"))
                    return diag::error_from_message("expected \"and\".");
                r.skip_ws();
                Result<std::string> g = r.group();
                if (!g) return std::move(g).error();
                q.conditions.push_back(std::move(g).value());
            }
        }
    }
    // A lone "(not (a))" loses its outer parentheses and becomes "not (a)". With a type, a
    // modifier or a second condition beside it, the parentheses stay.
    if (!q.modifier && !q.type && q.conditions.size() == 1) {
        const std::string& c = q.conditions[0];
        if (c.size() >= 2 && c.front() == '(' && c.back() == ')') {
            std::string_view inner =
                util::trim_ascii_whitespace(std::string_view(c).substr(1, c.size() - 2));
            if (balanced(inner) && inner.size() > 3 &&
                (inner.starts_with("not ") || inner.starts_with("not(")))
                q.conditions[0] = std::string(inner);
        }
    }
    return q;
}

// Tells whether evaluating the condition may insert text with structure of its own, in which case
// parse_media_queries has to read the result again. One interpolation anywhere in the tree is
// enough.
bool expression_tree_predicate(const ast::MediaCondition& condition) {
    if (condition.empty() || util::stack_limit_reached()) return false;
    switch (condition.kind()) {
        case ast::MediaConditionKind::Interpolated:
            return true;
        case ast::MediaConditionKind::Feature:
            return feature_contains_interpolation(
                condition.get<ast::MediaCondition::Feature>().feature);
        case ast::MediaConditionKind::Not:
            return expression_tree_predicate(condition.get<ast::MediaCondition::Not>().operand);
        case ast::MediaConditionKind::Group: {
            const auto& g = condition.get<ast::MediaCondition::Group>();
            return std::any_of(g.conditions.begin(), g.conditions.end(),
                               [](const ast::MediaCondition& c) {
                                   return expression_tree_predicate(c);
                               });
        }
    }
    return false;
}

// Keeps the order of the conditions and stops at the first one that fails. It calls
// media_condition_to_text, which calls back here for nested groups.
Result<std::vector<std::string>> evaluate_media_conditions(
    Evaluator& ev, std::span<const ast::MediaCondition> conditions) {
    std::vector<std::string> out;
    out.reserve(conditions.size());
    for (const ast::MediaCondition& c : conditions) {
        Result<std::string> t = media_condition_to_text(ev, c);
        if (!t) return std::move(t).error();
        out.push_back(std::move(t).value());
    }
    return out;
}

namespace {

// The queries of a text read again after evaluation: the same texts come back at every include
// of a breakpoint mixin and on every compile, and the reading depends on the text alone.
constexpr size_t kKeptMediaReadEntries = 4096;
struct KeptMediaReads : util::TextMemory<std::vector<MediaQuery>> {
    KeptMediaReads()
        : util::TextMemory<std::vector<MediaQuery>>(kKeptMediaReadEntries, size_t{1} << 20) {}
};

// An approximation of the memory a list takes: the structures plus the lengths of their strings.
// It is passed along when a list is remembered.
size_t kept_reads_bytes(const std::vector<MediaQuery>& list) {
    size_t n = list.size() * sizeof(MediaQuery);
    for (const MediaQuery& q : list) {
        n += (q.modifier ? q.modifier->size() : 0) + (q.type ? q.type->size() : 0);
        for (const std::string& c : q.conditions) n += sizeof(std::string) + c.size();
    }
    return n;
}

// Splits at commas outside parentheses and brackets, so "screen, (a: f(1, 2))" gives two queries.
// Pieces that are empty after trimming are skipped, which means blank text produces an empty list
// and not an error.
Result<std::vector<MediaQuery>> reread_media_queries(std::string_view text) {
    std::vector<MediaQuery> again;
    int32_t depth = 0;
    size_t start = 0;
    // Runs one step past the last character so that the final piece, which no comma ends, is
    // handled by the same code.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size()) {
            const char c = text[i];
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') --depth;
            if (c != ',' || depth != 0) continue;
        }
        std::string_view trimmed = util::trim_ascii_whitespace(text.substr(start, i - start));
        start = i + 1;
        if (trimmed.empty()) continue;
        Result<MediaQuery> q = read_media_query_text(trimmed);
        if (!q) return std::move(q).error();
        again.push_back(std::move(q).value());
    }
    return again;
}

}  // namespace

// Works in three steps: evaluate each query, read the joined text again if interpolation calls for
// it, then attach source positions. The number of queries returned can differ from the number
// passed in, so callers must go by the result.
Result<std::vector<MediaQuery>> parse_media_queries(
    Evaluator& ev, std::span<const ast::InterpolatedMediaQuery> queries,
    std::span<const ast::QuerySpan> spans) {
    std::vector<MediaQuery> list;
    bool reread = false;
    for (const ast::InterpolatedMediaQuery& iq : queries) {
        MediaQuery q;
        q.conjunction = 1;
        std::span<const ast::MediaCondition> conditions;
        if (const auto* typed = std::get_if<ast::media::TypedQuery>(&iq)) {
            // The type is evaluated before the modifier, although it is written after it; if both
            // fail, the type's error is the one returned.
            Result<std::string> type = interpolation_to_string(ev, typed->media_type);
            if (!type) return std::move(type).error();
            q.type = std::move(type).value();
            if (typed->modifier) {
                Result<std::string> m = interpolation_to_string(ev, *typed->modifier);
                if (!m) return std::move(m).error();
                q.modifier = std::move(m).value();
            }
            conditions = typed->conditions;
            // An interpolated type may evaluate to "screen, print" or "screen and (a)", which at
            // this point is still one string in q.type.
            reread |= has_expression_piece(typed->media_type);
        } else {
            const auto& only = std::get<ast::media::ConditionOnlyQuery>(iq);
            conditions = only.conditions;
            q.conjunction = only.is_or ? 0 : 1;
        }
        Result<std::vector<std::string>> texts = evaluate_media_conditions(ev, conditions);
        if (!texts) return std::move(texts).error();
        q.conditions = std::move(texts).value();
        for (const ast::MediaCondition& c : conditions)
            if (!reread && expression_tree_predicate(c)) reread = true;
        list.push_back(std::move(q));
    }
    // The whole list is joined and read as one text, because an interpolated piece can contain
    // commas that change where queries begin and end.
    if (reread) {
        std::string text = join_media_queries(list, ev.compressed);
        KeptMediaReads& kept_reads = arena::ThreadRecord<KeptMediaReads>::get();
        if (const std::vector<MediaQuery>* kept = kept_reads.find(text)) {
            list = *kept;
        } else {
            Result<std::vector<MediaQuery>> again = reread_media_queries(text);
            if (!again) return std::move(again).error();
            list = std::move(again).value();
            // Remembered before the spans are filled in below. The cache key is the text alone, so
            // a stored position would belong to whichever rule happened to be read first.
            kept_reads.remember(text, list, kept_reads_bytes(list));
        }
    }
    if (ev.report_positions && !spans.empty() && !ev.current_source.view().empty()) {
        uint32_t id = current_source_id(ev);
        // With equal counts, query i is paired with span i.
        if (list.size() == spans.size()) {
            for (size_t i = 0; i < list.size(); ++i)
                list[i].span = MediaQuerySpan{spans[i].line, spans[i].column, spans[i].length, id};
        } else {
            // After a changed count the queries can no longer be matched to single spans, so all
            // of them receive the stretch from the first span to the end of the last. With offsets
            // 10 and 30 and a last length of 5, that is 30 + 5 - 10 = 25.
            const ast::QuerySpan& first = spans.front();
            const ast::QuerySpan& last = spans.back();
            // Remains the length if either position cannot be found in the source. The comparison
            // two lines before the loop also keeps the unsigned subtraction from wrapping around.
            uint64_t length = first.length;
            std::string_view source = ev.current_source.view();
            std::optional<size_t> a = util::str_find_range(source, first.line, first.column);
            std::optional<size_t> b = util::str_find_range(source, last.line, last.column);
            if (a && b && *b + last.length >= *a) length = *b + last.length - *a;
            for (MediaQuery& q : list)
                q.span = MediaQuerySpan{first.line, first.column, length, id};
        }
    }
    return list;
}

// ---- Condition writers --------------------------------------------------------------------------

Result<std::string> media_condition_to_text(Evaluator& ev, const ast::MediaCondition& condition) {
    if (util::stack_limit_reached()) return stack_overflow();
    switch (condition.kind()) {
        case ast::MediaConditionKind::Feature: {
            Result<std::string> f =
                media_feature_to_text(ev, condition.get<ast::MediaCondition::Feature>().feature);
            if (!f) return std::move(f).error();
            return "(" + std::move(f).value() + ")";
        }
        case ast::MediaConditionKind::Not: {
            Result<std::string> inner =
                media_condition_to_text(ev, condition.get<ast::MediaCondition::Not>().operand);
            if (!inner) return std::move(inner).error();
            return "not " + std::move(inner).value();
        }
        case ast::MediaConditionKind::Group: {
            const auto& g = condition.get<ast::MediaCondition::Group>();
            Result<std::vector<std::string>> parts = evaluate_media_conditions(ev, g.conditions);
            if (!parts) return std::move(parts).error();
            std::string out = "(";
            for (size_t i = 0; i < parts.value().size(); ++i) {
                if (i) out += g.is_or ? " or " : " and ";
                out += parts.value()[i];
            }
            out += ")";
            return out;
        }
        case ast::MediaConditionKind::Interpolated:
            return interpolation_text(ev,
                                      condition.get<ast::MediaCondition::Interpolated>().expression);
    }
    return std::string();
}

// Returns the text without parentheses, which media_condition_to_text adds. A plain feature gives
// "color" or "min-width: 600px", a range "400px <= width <= 700px".
Result<std::string> media_feature_to_text(Evaluator& ev, const ast::MediaFeature& feature) {
    if (const auto* p = std::get_if<ast::media::FeaturePlain>(&feature)) {
        Result<std::string> name = interpolation_text(ev, p->name);
        // Covers two cases in one return: the error if the name failed, or the finished text if
        // the feature has no value.
        if (!name || !p->value) return name;
        Result<std::string> value = interpolation_text(ev, *p->value);
        if (!value) return std::move(value).error();
        return std::move(name).value() + ": " + std::move(value).value();
    }
    const auto& r = std::get<ast::media::FeatureRange>(feature);
    Result<std::string> left = css_text(ev, r.left);
    if (!left) return left;
    Result<std::string> middle = css_text(ev, r.middle);
    if (!middle) return middle;
    std::string out = std::move(left).value() + " " + r.left_operator + " " +
                      std::move(middle).value();
    // The second comparison is written when both its operator and its operand are present;
    // otherwise the range ends after the middle part.
    if (r.right_operator && r.right) {
        Result<std::string> right = css_text(ev, *r.right);
        if (!right) return right;
        out += " " + *r.right_operator + " " + std::move(right).value();
    }
    return out;
}

Result<std::string> supports_condition_to_text(Evaluator& ev,
                                               const ast::SupportsCondition& condition) {
    if (util::stack_limit_reached()) return stack_overflow();
    using K = ast::SupportsConditionKind;
    switch (condition.kind()) {
        case K::Declaration: {
            const auto& d = condition.get<ast::SupportsCondition::Declaration>();
            // The flag stays set for the evaluation of both name and value. Errors are held back
            // in name and value until it is restored, so a failure cannot leave it switched on for
            // later evaluation; an early return added in between would break that.
            const bool saved = ev.in_supports_declaration;
            ev.in_supports_declaration = true;
            Result<std::string> name = css_text(ev, d.name);
            Result<std::string> value = std::string();
            // The value is not evaluated if the name failed, so the name's error is the one
            // reported.
            if (name) {
                if (const auto* e = std::get_if<ast::Expression>(&d.value)) {
                    value = css_text(ev, *e);
                } else {
                    Result<std::string> raw =
                        interpolation_to_string(ev, std::get<ast::Interpolation>(d.value));
                    value = raw ? Result<std::string>(fold_newlines(raw.value())) : std::move(raw);
                }
            }
            ev.in_supports_declaration = saved;
            if (!name) return name;
            if (!value) return value;
            // A custom property gets no space after the colon because none is added to its value:
            // "(--a:b)" as opposed to "(display: grid)".
            return "(" + std::move(name).value() + ":" + (d.is_custom_property ? "" : " ") +
                   std::move(value).value() + ")";
        }
        case K::Not: {
            Result<std::string> inner = supports_operand_to_text(
                ev, condition.get<ast::SupportsCondition::Not>().operand, SupportsContext::Not);
            if (!inner) return inner;
            return "not " + std::move(inner).value();
        }
        case K::Operation: {
            const auto& o = condition.get<ast::SupportsCondition::Operation>();
            SupportsContext context = o.op == ast::SupportsOperator::And ? SupportsContext::And
                                                                         : SupportsContext::Or;
            // Both operands are told which operator surrounds them, so supports_operand_to_text
            // can decide on parentheses.
            Result<std::string> left = supports_operand_to_text(ev, o.left, context);
            if (!left) return left;
            Result<std::string> right = supports_operand_to_text(ev, o.right, context);
            if (!right) return right;
            return std::move(left).value() +
                   (o.op == ast::SupportsOperator::And ? " and " : " or ") +
                   std::move(right).value();
        }
        case K::Interpolation:
            return interpolation_text(
                ev, condition.get<ast::SupportsCondition::Interpolation>().expression);
        case K::Function: {
            const auto& f = condition.get<ast::SupportsCondition::Function>();
            Result<std::string> name = interpolation_to_string(ev, f.name);
            if (!name) return name;
            Result<std::string> args = interpolation_to_string(ev, f.arguments);
            if (!args) return args;
            return std::move(name).value() + "(" + std::move(args).value() + ")";
        }
        case K::Anything: {
            Result<std::string> text =
                interpolation_to_string(ev, condition.get<ast::SupportsCondition::Anything>().text);
            if (!text) return text;
            return "(" + std::move(text).value() + ")";
        }
    }
    return std::string();
}

// Adds parentheses where nesting would otherwise be lost. A "not" operand is always wrapped, and
// an operation is wrapped under "not" or under the other operator: "(a: b) and ((c: d) or (e:
// f))". An "and" inside an "and" stays bare, and the remaining kinds are passed through as
// written.
Result<std::string> supports_operand_to_text(Evaluator& ev, const ast::SupportsCondition& operand,
                                             SupportsContext context) {
    bool wrap = false;
    if (operand.kind() == ast::SupportsConditionKind::Not) {
        wrap = true;
    } else if (operand.kind() == ast::SupportsConditionKind::Operation) {
        const auto& o = operand.get<ast::SupportsCondition::Operation>();
        SupportsContext own = o.op == ast::SupportsOperator::And ? SupportsContext::And
                                                                 : SupportsContext::Or;
        wrap = context == SupportsContext::Not || own != context;
    }
    Result<std::string> t = supports_condition_to_text(ev, operand);
    if (!t || !wrap) return t;
    return "(" + std::move(t).value() + ")";
}

// A quote already separates itself from the word before it, so compressed output can drop the
// space there. Empty text still gets the space.
std::string_view import_separator(const Evaluator& ev, std::string_view text) {
    return ev.compressed && !text.empty() && (text.front() == '"' || text.front() == '\'') ? ""
                                                                                           : " ";
}

// Writes the URL followed by its modifiers in source order. The first part that fails to evaluate
// ends the work and its error is returned in place of the text.
Result<std::string> evaluate_import_modifiers(Evaluator& ev, const ast::Interpolation& url,
                                              std::span<const ast::ImportModifier> modifiers) {
    Result<std::string> url_text = interpolation_to_string(ev, url);
    if (!url_text) return url_text;
    std::string out;
    const std::string& u = url_text.value();
    // Compressed output shortens url(...) to a string. The 5 removed characters are "url(" and
    // ")", so "url(a.css)" of length 10 leaves the 5 characters "a.css", which are then quoted;
    // contents already in quotes are copied as they are.
    if (ev.compressed && u.size() > 4 && u.starts_with("url(") && u.ends_with(")")) {
        std::string_view inner = std::string_view(u).substr(4, u.size() - 5);
        if (!inner.empty() && (inner.front() == '\'' || inner.front() == '"'))
            out += inner;
        else
            value::write_quoted_string(out, inner, false);
    } else {
        out += u;
    }
    for (size_t i = 0; i < modifiers.size(); ++i) {
        const ast::ImportModifier& m = modifiers[i];
        const auto* media = std::get_if<ast::import_modifier::Media>(&m);
        // The comma is tested first and is written even in compressed output. Otherwise a space
        // separates the parts, except before the first modifier in compressed output, which
        // follows the URL directly.
        if (media && media->after_comma)
            out += ", ";
        else if (!(ev.compressed && i == 0))
            out += ' ';
        if (const auto* t = std::get_if<ast::import_modifier::Text>(&m)) {
            Result<std::string> text = interpolation_to_string(ev, t->text);
            if (!text) return text;
            out += text.value();
        } else if (const auto* s = std::get_if<ast::import_modifier::Supports>(&m)) {
            Result<std::string> text = supports_condition_to_text(ev, s->condition);
            if (!text) return text;
            std::string folded = fold_newlines(text.value());
            // A declaration's text already carries its parentheses, giving "supports(display:
            // grid)". Other conditions are wrapped here, as in "supports(not (display: grid))".
            out += s->is_declaration ? "supports" + folded : "supports(" + folded + ")";
        } else {
            Result<std::vector<MediaQuery>> queries =
                parse_media_queries(ev, media->queries, media->spans);
            if (!queries) return std::move(queries).error();
            // Goes over the evaluated list, which may be longer than media->queries after
            // interpolation. Spacing here does not follow ev.compressed: queries are joined by ",
            // " and false is passed to append_text_parts.
            for (size_t k = 0; k < queries.value().size(); ++k) {
                const MediaQuery& q = queries.value()[k];
                if (k) out += ", ";
                const size_t start = out.size();
                append_text_parts(out, q, false);
                // Puts one more space directly behind the type. The offset counts from start, so
                // it depends on the type being the first text written, which is why a query with a
                // modifier is left out.
                if (!q.modifier && q.type && !q.conditions.empty())
                    out.insert(start + q.type->size(), " ");
            }
        }
    }
    return out;
}

}  // namespace lirra::eval
