// Style rules: the selector is evaluated to text, checked, resolved against the enclosing rule's
// selector texts and normalised, without ever becoming a selector object; the body runs with the
// resolved texts as its parents, and the nodes it produced go to the enclosing target.
#include <algorithm>

#include "arena/arena.h"
#include "diag/excerpt.h"
#include "eval/at_rules.h"
#include "eval/selector_text.h"
#include "selector/validate.h"
#include "util/name_table.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

bool is_css_ws(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool is_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
char32_t at(std::span<const char32_t> t, size_t i) {
    return i < t.size() ? t[i] : 0;
}

size_t skip_quote(std::span<const char32_t> t, size_t i) {
    return find_closing_quote(t, i);
}

CompileError no_location(std::string_view message) {
    return diag::error_from_message(message);
}

// C.3: brackets that close the wrong opener.
std::optional<CompileError> check_brackets(std::string_view text) {
    if (text.find_first_of("\"'()[]\\") == std::string_view::npos) return std::nullopt;
    std::vector<char> stack;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c == '(' || c == '[') stack.push_back(c);
        if (c == ')' || c == ']') {
            if (stack.empty()) continue;
            char open = stack.back();
            stack.pop_back();
            if (c == ')' && open == '[') return no_location("expected \"]\".");
            if (c == ']' && open == '(') return no_location("expected \")\".");
        }
    }
    return std::nullopt;
}

// C.4: every ":" or "::" is followed by the start of a name.
std::optional<CompileError> check_pseudo_names(std::span<const char32_t> t) {
    size_t i = 0;
    while (i < t.size()) {
        char32_t c = t[i];
        if (c == '"' || c == '\'') {
            i = skip_quote(t, i);
            continue;
        }
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '[') {
            size_t k = i + 1;
            while (k < t.size() && t[k] != ']') {
                if (t[k] == '"' || t[k] == '\'') {
                    k = skip_quote(t, k);
                    continue;
                }
                if (t[k] == '\\') ++k;
                ++k;
            }
            i = k + 1;
            continue;
        }
        if (c != ':') {
            ++i;
            continue;
        }
        ++i;
        if (at(t, i) == ':') ++i;
        char32_t n = at(t, i);
        char32_t n2 = at(t, i + 1);
        bool ok = is_letter(n) || n == '_' || n >= 0x80 || n == '\\' ||
                  (n == '-' && (is_letter(n2) || n2 == '\\' || n2 == '_' || n2 == '-' || n2 >= 0x80));
        if (!ok) return no_location("Expected identifier.");
    }
    return std::nullopt;
}

bool identifier_follows(char32_t n, bool allow_non_ascii, bool allow_backslash) {
    return is_letter(n) || n == '-' || n == '_' || (allow_backslash && n == '\\') ||
           (allow_non_ascii && n >= 0x80);
}

// C.6: the syntax of each compound.
std::optional<CompileError> check_compounds(std::string_view text, bool top_level) {
    if (text.find_first_of("\"%&'()/[\\]") == std::string_view::npos) {
        if (text.find_first_of("#.") == std::string_view::npos) return std::nullopt;
        // Byte by byte: the marks and digits are ASCII, and a byte of 0x80 or more starts (or
        // continues) a non-ASCII character, which may start an identifier.
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c != '#' && c != '.') continue;
            if (c == '.' && i > 0 && is_digit(static_cast<unsigned char>(text[i - 1]))) continue;
            const char32_t next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (!identifier_follows(next, true, false)) return no_location("Expected identifier.");
        }
        return std::nullopt;
    }
    for (std::string_view piece : split_top_level_commas(text)) {
        std::vector<char32_t> t = util::collect_chars(piece);
        int64_t depth = 0;
        bool compound_start = true;
        bool paren_allowed = false;  // directly after a pseudo name
        size_t i = 0;
        while (i < t.size()) {
            char32_t c = t[i];
            if (c == '"' || c == '\'') {
                i = skip_quote(t, i);
                compound_start = false;
                paren_allowed = false;
                continue;
            }
            if (c == '\\') {
                i += 2;
                compound_start = false;
                paren_allowed = false;
                continue;
            }
            if (depth > 0) {
                if (c == '(' || c == '[') ++depth;
                if (c == ')' || c == ']') --depth;
                ++i;
                continue;
            }
            bool pseudo_paren = paren_allowed;
            paren_allowed = false;
            if (is_css_ws(c) || c == '>' || c == '+' || c == '~') {
                compound_start = true;
                ++i;
                continue;
            }
            bool was_start = compound_start;
            compound_start = false;
            switch (c) {
                case '(':
                    if (depth != 0 || !pseudo_paren) return no_location("expected selector.");
                    ++depth;
                    ++i;
                    continue;
                case ')':
                    return no_location("Unexpected \")\".");
                case ']':
                    --depth;
                    ++i;
                    continue;
                case '[': {
                    size_t k = i + 1;
                    while (k < t.size() && t[k] != ']') {
                        if (t[k] == '"' || t[k] == '\'') {
                            k = skip_quote(t, k);
                            continue;
                        }
                        if (t[k] == '\\') ++k;
                        ++k;
                    }
                    size_t body_end = std::min(k, t.size());
                    if (std::optional<std::string> m = check_attribute_selector_body(
                            std::span<const char32_t>(t).subspan(i + 1, body_end - i - 1)))
                        return no_location(*m);
                    i = k + 1;
                    continue;
                }
                case ':': {
                    ++i;
                    if (at(t, i) == ':') ++i;
                    if (depth != 0) continue;
                    while (i < t.size()) {
                        char32_t n = t[i];
                        if (is_letter(n) || is_digit(n) || n == '-' || n == '_' || n >= 0x80) {
                            ++i;
                        } else if (n == '\\') {
                            std::optional<EscapedChar> e = read_escaped_char(t, i);
                            if (!e) break;
                            i = e->next;
                        } else {
                            break;
                        }
                    }
                    paren_allowed = at(t, i) == '(';
                    continue;
                }
                case '&': {
                    if (!was_start)
                        return no_location(
                            "\"&\" may only used at the beginning of a compound selector.");
                    char32_t n = at(t, i + 1);
                    if (top_level && (is_letter(n) || is_digit(n) || n == '-' || n == '_' ||
                                      n == '\\'))
                        return no_location(
                            "A top-level selector may not contain a parent selector with a "
                            "suffix.");
                    ++i;
                    continue;
                }
                case '.':
                case '#':
                    if (!(c == '.' && i > 0 && is_digit(t[i - 1])) &&
                        !identifier_follows(at(t, i + 1), true, true))
                        return no_location("Expected identifier.");
                    ++i;
                    continue;
                case '%':
                    if (!(i > 0 && is_digit(t[i - 1])) &&
                        !identifier_follows(at(t, i + 1), false, true))
                        return no_location("Expected identifier.");
                    ++i;
                    continue;
                case '/':
                    return no_location("expected selector.");
                default:
                    ++i;
                    continue;
            }
        }
    }
    return std::nullopt;
}

struct Evaluated {
    util::SharedString literal;  // the one literal piece, when the selector is just that
    std::string owned;
    const ast::Interpolation* source = nullptr;
    bool is_literal = false;
    // The bytes of each interpolated value in `owned`: the first few in place.
    static constexpr size_t kValuesInPlace = 8;
    size_t values = 0;
    size_t value_bytes_in_place[kValuesInPlace] = {};
    std::vector<size_t> value_bytes_beyond;
    void add_value_bytes(size_t n) {
        if (values < kValuesInPlace)
            value_bytes_in_place[values] = n;
        else
            value_bytes_beyond.push_back(n);
        ++values;
    }
    size_t value_bytes(size_t i) const {
        return i < kValuesInPlace ? value_bytes_in_place[i] : value_bytes_beyond[i - kValuesInPlace];
    }
    std::string_view text() const { return is_literal ? literal.view() : owned; }
    // Where the interpolated values stand, in characters, each piece counted on its own; only
    // reports read them, so they are counted when asked.
    std::vector<diag::ExpressionRange> ranges() const {
        std::vector<diag::ExpressionRange> out;
        if (is_literal || !source) return out;
        size_t chars = 0;
        size_t at = 0;
        size_t value = 0;
        for (const ast::InterpolationPiece& p : source->pieces) {
            if (const util::SharedString* t = p.text()) {
                chars += util::count_chars(t->view());
                at += t->view().size();
                continue;
            }
            if (value >= values) break;
            const size_t bytes = value_bytes(value++);
            const size_t n = util::count_chars(std::string_view(owned).substr(at, bytes));
            out.push_back({chars, n});
            chars += n;
            at += bytes;
        }
        return out;
    }
};

// Fills `out` where it stands: the record is large, and a result around it would be moved.
Status evaluate_selector(Evaluator& ev, const ast::Interpolation& selector, Evaluated& out) {
    if (selector.pieces.size() == 1 && selector.pieces[0].is_text()) {
        out.literal = *selector.pieces[0].text();
        out.is_literal = true;
        return ok_status();
    }
    out.source = &selector;
    if (!ev.spare_selector_texts.empty()) {
        out.owned = std::move(ev.spare_selector_texts.back());
        ev.spare_selector_texts.pop_back();
    }
    for (const ast::InterpolationPiece& p : selector.pieces) {
        if (const util::SharedString* t = p.text()) {
            out.owned += t->view();
            continue;
        }
        Result<value::Value> v = evaluate_expression_checked(ev, *p.expression());
        if (!v) return std::move(v).error();
        if (std::optional<std::string> bad = check_css_value(v.value()))
            return diag::error_from_message(*bad);
        const size_t before = out.owned.size();
        value::write_for_interpolation(v.value(), out.owned);
        out.add_value_bytes(out.owned.size() - before);
    }
    return ok_status();
}

// Checks C.1 to C.8 in order; the first failure is the error.
std::optional<CompileError> check_selector(Evaluator& ev, const ast::Statement::StyleRule& rule,
                                           const Evaluated& evaluated, bool top_level) {
    std::string_view text = evaluated.text();
    std::string_view trimmed = trim_css_whitespace(text);
    if (trimmed.empty() || util::trim_ascii_whitespace(text).empty())
        return no_location("expected selector.");
    if (trimmed.front() == ',') return no_location("expected selector.");
    if (auto e = check_brackets(text)) return e;
    std::vector<char32_t> decoded;
    bool has_colon = text.find(':') != std::string_view::npos;
    if (has_colon) {
        decoded = util::collect_chars(text);
        if (auto e = check_pseudo_names(decoded)) return e;
        if (text.find('(') != std::string_view::npos)
            if (std::optional<std::string_view> m = selector::validate_selector_chars(decoded))
                return no_location(*m);
    }
    if (auto e = check_compounds(text, top_level)) return e;
    if (std::optional<SelectorCheckError> bad = is_valid_css_selector_text(text)) {
        diag::InterpolationMap map;
        map.start_line = static_cast<uint32_t>(rule.line);
        map.start_column = static_cast<uint32_t>(rule.column);
        for (const ast::InterpolationSpan& s : rule.interpolation_spans)
            map.entries.push_back({s.line, s.start_column, s.end_column});
        diag::ReportContext ctx;
        ctx.rendering = ev.report_positions;
        ctx.ascii = ev.ascii_excerpts;
        ctx.source = ev.current_source.view();
        ctx.url_display = std::string(ev.current_url.view());
        std::vector<CallFrame> frames = capture_call_stack(ev, rule.line, rule.column);
        ctx.trace = format_stack_trace(frames, 2);
        return diag::render_error_report(ctx, map, text, evaluated.ranges(), bad->position,
                                         bad->message);
    }
    for (std::string_view piece : split_top_level_commas(text)) {
        std::string_view p = trim_css_whitespace(piece);
        if (!p.empty() && is_digit(static_cast<unsigned char>(p.front())))
            return no_location("expected selector.");
    }
    return std::nullopt;
}

// Where the bogus selector's piece starts in the source, and its length.
SourceSpan bogus_location(const ast::Statement::StyleRule& rule, const Evaluated& evaluated,
                          size_t piece_number) {
    std::string_view text = evaluated.text();
    const TextPieces pieces = split_top_level_commas(text);
    std::string_view piece = pieces[piece_number % pieces.size()];
    std::string_view trimmed = trim_css_whitespace(piece);
    size_t start_byte = static_cast<size_t>(trimmed.data() - text.data());
    uint64_t line = rule.line;
    uint64_t column = rule.column;
    size_t chars = 0;
    size_t range = 0;
    const std::vector<diag::ExpressionRange> ranges = evaluated.ranges();
    for (size_t i = 0; i < start_byte;) {
        size_t before = i;
        std::optional<char32_t> c = util::next_char(text, i);
        if (!c) break;
        if (i == before) ++i;
        if (*c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        ++chars;
        // An interpolated value takes the width of its source expression.
        while (range < ranges.size() && ranges[range].start + ranges[range].length <= chars) {
            if (range < rule.interpolation_spans.size() && ranges[range].length > 0) {
                const ast::InterpolationSpan& s = rule.interpolation_spans[range];
                int64_t width = static_cast<int64_t>(s.end_column) -
                                static_cast<int64_t>(s.start_column) + 3;
                int64_t adjusted = static_cast<int64_t>(column) + width -
                                   static_cast<int64_t>(ranges[range].length);
                column = static_cast<uint64_t>(std::max<int64_t>(adjusted, 1));
            }
            ++range;
        }
    }
    return SourceSpan{line, column, util::count_chars(trimmed)};
}

// A selector whose resolution passed the bound of one value's text.
Status too_large_selector(const ast::Statement::StyleRule& rule) {
    return diag::error_at(kTextLimitMessage, SourceSpan{rule.line, rule.column, 0});
}

// D and E: the line-break information and the resolution against the parents.
Status resolve_against_rule_parents(Evaluator& ev, const ast::Statement::StyleRule& rule,
                                    std::string_view text, std::span<const std::string> parents,
                                    SelectorTextList& resolved, SelectorLineBreaks& own_flags) {
    // D. Line-break information.
    if (!ev.selector_line_breaks.empty() || text.find('\n') != std::string_view::npos) {
        own_flags = selector_line_breaks(text, rule.nested);
        resolved.track_line_breaks = true;
    }
    std::span<const uint8_t> parent_flags;
    if (ev.selector_line_breaks.size() == parents.size()) parent_flags = ev.selector_line_breaks;

    // E. Split and resolve.
    std::vector<std::string_view> children;
    for (std::string_view piece : split_top_level_commas(text)) {
        std::string_view p = trim_css_whitespace(piece);
        if (!p.empty()) children.push_back(p);
    }
    auto own_flag = [&](size_t i) { return i < own_flags.size() && own_flags[i] != 0; };
    if (parents.empty()) {
        for (size_t i = 0; i < children.size(); ++i)
            push_parsed_part(resolved, children[i], own_flag(i));
    } else if (!ev.style_rule_suspended) {
        ParentContext ctx{parents, parent_flags, own_flags};
        if (children.size() == 1) {
            if (Status st = resolve_against_parents(ctx, 0, children[0], resolved); !st)
                return st;
        } else {
            std::vector<SelectorTextList> lists(children.size());
            size_t spent = resolved.bytes;  // one bound for the whole selector
            for (size_t i = 0; i < children.size() && !resolved.over; ++i) {
                lists[i].track_line_breaks = resolved.track_line_breaks;
                lists[i].bytes = spent;
                if (Status st = resolve_against_parents(ctx, i, children[i], lists[i]); !st)
                    return st;
                spent = lists[i].bytes;
                resolved.over = lists[i].over;
            }
            resolved.bytes = spent;
            if (resolved.over) return too_large_selector(rule);
            size_t longest = 0;
            for (const SelectorTextList& l : lists) longest = std::max(longest, l.texts.size());
            for (size_t k = 0; k < longest; ++k)
                for (SelectorTextList& l : lists) {
                    if (k >= l.texts.size()) continue;
                    resolved.texts.push_back(std::move(l.texts[k]));
                    if (resolved.track_line_breaks)
                        resolved.line_breaks.push_back(k < l.line_breaks.size() ? l.line_breaks[k]
                                                                                : 0);
                }
            for (const SelectorTextList& l : lists) {
                resolved.has_normalized_text |= l.has_normalized_text;
                resolved.has_percent |= l.has_percent;
            }
        }
    } else {
        for (size_t i = 0; i < children.size(); ++i)
            if (Status st = resolve_without_nesting(parents, parent_flags, children[i],
                                                    own_flag(i), resolved);
                !st)
                return st;
    }

    if (resolved.over) return too_large_selector(rule);
    return ok_status();
}

// What D to F made of a rule's selector, kept on the thread under everything they read (the
// text, the parents' texts and line breaks, whether the rule is nested and whether style rules
// are suspended): rules repeat their selectors under the same parents (a style compiled again,
// one file imported many times). As with the other selector memories, an entry keeps the stack
// its resolution used and answers only where that much is left; one that ran out of stack or
// failed is never kept. The texts are shared with the rules that use them, and never changed.
// F: what of the resolved texts is output (texts with a bogus or dangling combinator are not,
// and the line breaks follow the texts kept), and the texts dropped, by index, with whether
// their combinator is bogus.
struct OutputSelection {
    SelectorTexts output;
    SelectorLineBreaks flags;
    std::vector<std::pair<uint32_t, bool>> dropped;
};

OutputSelection select_output(const SelectorTexts& all, const SelectorTextList& resolved) {
    OutputSelection out;
    out.output = all;
    const bool may_drop = resolved.has_normalized_text && has_combinator_characters(*all);
    if (!may_drop && !resolved.track_line_breaks) return out;
    for (size_t i = 0; may_drop && i < all->size(); ++i) {
        const std::string& t = (*all)[i];
        bool is_bogus = check_selector_combinators(t, false, false);
        bool dangling = false;
        if (!is_bogus) {
            std::vector<ComponentEntry> parts = split_selector_components(t);
            dangling = !parts.empty() && parts.back().combinator;
        }
        if (is_bogus || dangling) out.dropped.emplace_back(static_cast<uint32_t>(i), is_bogus);
    }
    auto flag = [&](size_t i) -> uint8_t {
        return i < resolved.line_breaks.size() ? resolved.line_breaks[i] : 0;
    };
    // With nothing dropped the output is the resolved list itself, shared.
    if (out.dropped.empty()) {
        if (resolved.track_line_breaks)
            for (size_t i = 0; i < all->size(); ++i) out.flags.push_back(flag(i));
        return out;
    }
    std::vector<std::string> kept;
    kept.reserve(all->size() - out.dropped.size());
    for (size_t i = 0, d = 0; i < all->size(); ++i) {
        if (d < out.dropped.size() && out.dropped[d].first == i) {
            ++d;
            continue;
        }
        kept.push_back((*all)[i]);
        if (resolved.track_line_breaks) out.flags.push_back(flag(i));
    }
    out.output = std::make_shared<std::vector<std::string>>(std::move(kept));
    return out;
}

struct ResolvedSelector {
    SelectorTexts texts;
    OutputSelection selection;
    SelectorLineBreaks line_breaks;
    bool track_line_breaks = false;
    bool has_normalized_text = false;
    bool has_percent = false;
    size_t stack = 0;
};
constexpr size_t kResolvedStackSlack = 256;

// The key is built in a buffer kept on the thread (most rules are answered from the memory, and
// their keys hold all the parents' texts). A nested use finds it taken and builds its own.
using ResolutionKeyBuffer = util::KeptText;

// What the thread keeps for style-rule selectors, reached once per rule.
struct StyleRuleSelectorMemories {
    // Selector texts that passed the style-rule checks, [1] at the top level. The checks read
    // only the text, and rules repeat theirs (mixins, loops, one file imported many times, a
    // style compiled again), so the thread keeps them from one compilation to the next.
    util::TextMemory<bool> checked[2] = {{8192, 1 << 20}, {8192, 1 << 20}};
    util::TextMemory<std::shared_ptr<const ResolvedSelector>> resolved{16384, size_t{8} << 20};
    ResolutionKeyBuffer key;
};
// Every style rule reaches this.
StyleRuleSelectorMemories& style_rule_selector_memories() {
    return arena::ThreadRecord<StyleRuleSelectorMemories>::get();
}

class ResolutionKey : public util::KeptTextUse {
  public:
    explicit ResolutionKey(ResolutionKeyBuffer& buffer) : KeptTextUse(buffer, size_t{64} << 10) {}
};

void put_resolution_text(std::string& key, std::string_view text) {
    const uint64_t n = text.size();
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(text);
}

Status resolve_and_remember(Evaluator& ev, const ast::Statement::StyleRule& rule,
                            const Evaluated& evaluated, std::span<const std::string> parents,
                            SelectorTextList& resolved, SelectorTexts& shared,
                            OutputSelection& selection, std::string_view key,
                            uintptr_t position);

// C to F: the checks, the line-break information, the resolution against the parents (its
// texts in `shared`) and what of it is output.
Status resolve_rule_selector(Evaluator& ev, const ast::Statement::StyleRule& rule,
                             const Evaluated& evaluated, std::span<const std::string> parents,
                             SelectorTextList& resolved, SelectorTexts& shared,
                             OutputSelection& selection) {
    std::string_view text = evaluated.text();
    const SelectorLineBreaks& parent_breaks = ev.selector_line_breaks;
    size_t key_size = 1 + 16 + text.size() + parent_breaks.size();
    for (const std::string& p : parents) key_size += 8 + p.size();
    StyleRuleSelectorMemories& memories = style_rule_selector_memories();
    ResolutionKey buffer(memories.key);
    std::string& key = buffer.text();
    key.reserve(key_size);
    key.push_back(static_cast<char>((rule.nested ? 1 : 0) | (ev.style_rule_suspended ? 2 : 0)));
    put_resolution_text(key, text);
    put_resolution_text(key, std::string_view(reinterpret_cast<const char*>(parent_breaks.data()),
                                              parent_breaks.size()));
    for (const std::string& p : parents) put_resolution_text(key, p);
    if (const auto* kept = memories.resolved.find(key);
        kept && util::stack_has_room((*kept)->stack + kResolvedStackSlack)) {
        const ResolvedSelector& r = **kept;
        shared = r.texts;
        selection = r.selection;
        resolved.line_breaks = r.line_breaks;
        resolved.track_line_breaks = r.track_line_breaks;
        resolved.has_normalized_text = r.has_normalized_text;
        resolved.has_percent = r.has_percent;
        return ok_status();
    }
    // The resolution's stack is measured from this frame, where an answer from the memory asks.
    return resolve_and_remember(ev, rule, evaluated, parents, resolved, shared, selection, key,
                                arena::current_stack_position());
}

// The rest of the above for a selector the memory does not answer, apart from the answered
// path, which most rules take, so that path stays short.
[[gnu::noinline]] Status resolve_and_remember(Evaluator& ev, const ast::Statement::StyleRule& rule,
                                              const Evaluated& evaluated,
                                              std::span<const std::string> parents,
                                              SelectorTextList& resolved, SelectorTexts& shared,
                                              OutputSelection& selection, std::string_view key,
                                              uintptr_t position) {
    std::string_view text = evaluated.text();
    StyleRuleSelectorMemories& memories = style_rule_selector_memories();
    // (A text is kept only once it has passed the checks, which read the text and whether the
    // rule has parents alone: the key holds both.)
    auto& checked = memories.checked[parents.empty() ? 1 : 0];
    if (!checked.find(text)) {
        if (std::optional<CompileError> bad = check_selector(ev, rule, evaluated, parents.empty()))
            return std::move(*bad);
        checked.remember(text, true);
    }

    StackBudget& b = arena::stack_budget();
    arena::StackMeasure measure(position);
    const bool measured = measure.measured();
    SelectorLineBreaks own_flags;
    Status st = resolve_against_rule_parents(ev, rule, text, parents, resolved, own_flags);
    size_t text_bytes = 0;  // the texts the entry holds
    if (st) {
        for (const std::string& t : resolved.texts) text_bytes += t.size() + sizeof(std::string);
        shared = std::make_shared<std::vector<std::string>>(std::move(resolved.texts));
        resolved.texts.clear();
        selection = select_output(shared, resolved);
        if (selection.output != shared) text_bytes *= 2;
    }
    const size_t used = measure.finish();
    if (!st || !measured || b.state != BudgetState::Normal) return st;
    auto entry = std::make_shared<ResolvedSelector>();
    const size_t bytes = text_bytes + resolved.line_breaks.size() + selection.flags.size() +
                         selection.dropped.size() * 8;
    entry->texts = shared;
    entry->selection = selection;
    entry->line_breaks = resolved.line_breaks;
    entry->track_line_breaks = resolved.track_line_breaks;
    entry->has_normalized_text = resolved.has_normalized_text;
    entry->has_percent = resolved.has_percent;
    entry->stack = used;
    memories.resolved.remember(key, std::move(entry), bytes);
    return ok_status();
}

// Gives an interpolated selector's text room back to the evaluator when its rule ends.
class SelectorTextRoom {
  public:
    SelectorTextRoom(Evaluator& ev, std::string& room) : ev_(ev), room_(room) {}
    ~SelectorTextRoom() {
        if (room_.capacity() <= std::string().capacity() || room_.capacity() > kMaxRoom ||
            ev_.spare_selector_texts.size() >= kMaxRooms)
            return;
        room_.clear();
        ev_.spare_selector_texts.push_back(std::move(room_));
    }
    SelectorTextRoom(const SelectorTextRoom&) = delete;
    SelectorTextRoom& operator=(const SelectorTextRoom&) = delete;

  private:
    static constexpr size_t kMaxRoom = size_t{4} << 10;
    static constexpr size_t kMaxRooms = 32;
    Evaluator& ev_;
    std::string& room_;
};

bool produces_output(const CssNode& n) {
    CssKind k = n.kind();
    return k != CssKind::BlankLine && k != CssKind::BreakMarker &&
           k != CssKind::NestedAtRootMarker;
}

struct SavedRuleState {
    SelectorTexts selector;
    SelectorLineBreaks line_breaks;
    bool suspended;
    CssSpan position;
    size_t extension_start;
};

// B for a keyframes block, apart from the ordinary rule's path.
[[gnu::noinline]] Status prepare_keyframe_selector(std::string_view text,
                                                   SelectorTextList& resolved, SelectorTexts& all,
                                                   OutputSelection& selection) {
    Result<std::vector<std::string>> frames = parse_keyframe_selector(text);
    if (!frames) return std::move(frames).error();
    resolved.has_percent = true;
    all = std::make_shared<std::vector<std::string>>(std::move(frames).value());
    selection = select_output(all, resolved);
    return ok_status();
}

// F for the few rules with dropped texts or a "%": the dropped ones and those with a
// placeholder are recorded, and the bogus ones kept for their warnings.
[[gnu::noinline]] void record_unusual_selectors(
    Evaluator& ev, const ast::Statement::StyleRule& rule, const Evaluated& evaluated,
    const std::vector<std::string>& all, const std::vector<std::pair<uint32_t, bool>>& dropped,
    bool has_percent, const std::vector<std::string>& output,
    std::vector<std::pair<std::string, SourceSpan>>& bogus) {
    for (const auto& [i, is_bogus] : dropped) {
        const std::string& t = all[i];
        ev.style_rules->record_rule_selector(t, true);
        if (is_bogus) bogus.push_back({t, bogus_location(rule, evaluated, i)});
    }
    if (has_percent)
        for (const std::string& t : output)
            if (t.find('%') != std::string::npos) ev.style_rules->record_rule_selector(t, false);
}

}  // namespace

EvalOutcome evaluate_style_rule(Evaluator& ev, const ast::Statement::StyleRule& rule,
                                std::span<const std::string> parents, OutputTarget& target) {
    // A. The selector text.
    Evaluated evaluated_text;
    SelectorTextRoom give_back_room(ev, evaluated_text.owned);
    if (Status st = evaluate_selector(ev, rule.selector, evaluated_text); !st) return st;
    const Evaluated& evaluated = evaluated_text;
    std::string_view text = evaluated.text();
    if (std::string_view over = spend_output(ev, text.size()); !over.empty())
        return diag::error_at(over, SourceSpan{rule.line, rule.column, 0});

    // B. In a keyframes block the selector is a list of keyframe selectors, used as they are.
    SelectorTextList resolved;
    SelectorTexts all;
    OutputSelection selection;
    if (ev.in_keyframes) {
        Status prepared = prepare_keyframe_selector(text, resolved, all, selection);
        if (!prepared) return prepared;
    } else {
        Status prepared =
            resolve_rule_selector(ev, rule, evaluated, parents, resolved, all, selection);
        if (!prepared) return prepared;
    }

    // F. What is output.
    SelectorTexts output_selector = std::move(selection.output);
    SelectorLineBreaks output_flags = std::move(selection.flags);
    std::vector<std::pair<std::string, SourceSpan>> bogus;
    if (!selection.dropped.empty() || resolved.has_percent)
        record_unusual_selectors(ev, rule, evaluated, *all, selection.dropped,
                                 resolved.has_percent, *output_selector, bogus);

    // G. The body.
    CssSpan position;
    {
        bool has_span = rule.line != 0 || rule.column != 0 || rule.brace_line != 0 ||
                        rule.end_line != 0;
        uint32_t id = has_span ? current_source_id(ev) : 0;
        position.source = id;
        position.line = rule.brace_line;
        position.end_line = rule.end_line;
        position.column = static_cast<uint32_t>(rule.column);
        position.column0 = rule.column > 0 ? static_cast<uint32_t>(rule.column - 1) : 0;
        position.alt_source = id;
        position.alt_line = static_cast<uint32_t>(rule.line);
    }
    OutputTarget body;
    bool blank_put = false;
    EvalOutcome outcome = ok_status();
    {
        ScopeGuard scope(ev, false);
        // The enclosing rule's state is moved aside and back (nothing reads it meanwhile).
        SavedRuleState saved{std::move(ev.current_rule_selector),
                             std::move(ev.selector_line_breaks), ev.style_rule_suspended,
                             ev.current_rule_position, ev.rule_extension_start};
        ev.current_rule_selector = all;
        ev.selector_line_breaks = resolved.track_line_breaks ? std::move(resolved.line_breaks)
                                                             : SelectorLineBreaks{};
        ev.style_rule_suspended = false;
        ev.current_rule_position = position;
        ev.rule_extension_start = ev.extensions.size();

        body.kind = OutputTarget::Kind::Rule;
        body.selector = std::move(output_selector);
        body.line_breaks = std::move(output_flags);
        body.position = position;
        body.marker_base = ev.at_rule_stack.size();
        body.extension_start = ev.extensions.size();
        if (rule.children.size() > OutputTarget::kPendingRoom) [[unlikely]]
            body.pending_room = static_cast<uint32_t>(
                std::min<size_t>(rule.children.size(), OutputTarget::kMaxPendingRoom));
        // The body builds where its nodes end. In a rule, the enclosing rule's declarations so
        // far go first: they are flushed now, as they would be before the body's nodes came.
        switch (target.kind) {
            case OutputTarget::Kind::Root:
                body.out = target.list;
                body.base = open_css_batch(*target.list, blank_put);
                break;
            case OutputTarget::Kind::Rule:
                flush_pending_declarations(target);
                body.out = &target.rule_nodes();
                body.base = body.out->size();
                break;
            case OutputTarget::Kind::Node:
                body.out = target.list;
                body.base = body.out->size();
                break;
        }

        ev.previous_rule_empty = false;
        outcome = evaluate_statements(ev, rule.children, *all, body);
        if (outcome && flush_pending_declarations(body, true)) ev.previous_rule_empty = false;

        // H. Warnings, then the saved state comes back on every path.
        if (outcome)
            for (const auto& [t, where] : bogus)
                warn_deprecation(ev, diag::bogus_combinators_deprecation(t), where);
        ev.current_rule_selector = std::move(saved.selector);
        ev.selector_line_breaks = std::move(saved.line_breaks);
        ev.style_rule_suspended = saved.suspended;
        ev.current_rule_position = saved.position;
        ev.rule_extension_start = saved.extension_start;
    }
    if (!outcome) return outcome;

    // I. Register and place the output.
    if (!ev.in_keyframes)
        ev.style_rules->register_style_rule(all, body.extension_start, position);
    const bool previous_empty = ev.previous_rule_empty;
    ev.previous_rule_empty = false;
    std::vector<CssNode>& built = *body.out;
    const auto own = built.begin() + static_cast<std::ptrdiff_t>(body.base);
    const bool produced = built.size() > body.base;
    switch (target.kind) {
        case OutputTarget::Kind::Root: {
            bool visible = std::any_of(own, built.end(), produces_output);
            close_css_batch(built, body.base, blank_put);
            if (visible && !target.list->empty()) {
                if (previous_empty)
                    target.list->push_back(CssNode{{}, CssNestedAtRootMarker{}});
                else
                    target.list->push_back(CssNode{{}, CssBreakMarker{}});
            }
            break;
        }
        case OutputTarget::Kind::Rule:
            break;
        case OutputTarget::Kind::Node: {
            bool visible = std::any_of(own, built.end(), produces_output);
            if (target.separate_groups && visible) {
                if (previous_empty)
                    target.list->push_back(CssNode{{}, CssNestedAtRootMarker{}});
                else
                    target.list->push_back(CssNode{{}, CssBreakMarker{}});
            }
            break;
        }
    }
    ev.previous_rule_empty = !produced && !ev.in_keyframes ? true : previous_empty;
    return ok_status();
}

}  // namespace lirra::eval
