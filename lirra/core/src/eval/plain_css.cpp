// Plain-CSS stylesheets: copied to the output rather than evaluated as Sass. Selectors are only
// checked for what plain CSS forbids, query and condition texts and import modifiers are
// written, and the block at-rules that CSS allows inside a style rule but the output cannot keep
// there are lifted out after the rule, wrapped around a copy of its selector.
#include <algorithm>

#include "arena/arena.h"
#include "eval/at_rules.h"
#include "eval/selector_text.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

// Both recursive entry points, rule_child and evaluate_plain_css_block, pass this margin to the
// stack check, so deep nesting is reported as a compile error while there is still stack left to
// unwind on.
constexpr size_t kBlockStackMargin = 65536;

using Statements = std::span<const ast::Statement>;

// The characters that separate compound selectors in the scan of evaluate_plain_css_selector. The
// argument is a code point, not a byte.
bool is_ws(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool is_ascii_alnum(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

CompileError stack_overflow() {
    return diag::error_from_message(kStackOverflowMessage);
}

// Where a statement that stores a line and a column stands.
CssSpan line_position(Evaluator& ev, uint64_t line, uint64_t column) {
    CssSpan span;
    // Line and column both zero mean that no position was stored. The default span then goes back
    // without a source, so a node with no position does not appear to point at the current file.
    if (line == 0 && column == 0) return span;
    span.source = current_source_id(ev);
    span.line = static_cast<uint32_t>(line);
    // These statements store just a starting point, so the span ends on the line where it begins.
    span.end_line = static_cast<uint32_t>(line);
    span.column = static_cast<uint32_t>(column);
    // The zero-based twin of the column: column 5 gives 4. Column 0 stays 0, because subtracting
    // from an unsigned zero would wrap to a huge value.
    span.column0 = column > 0 ? static_cast<uint32_t>(column - 1) : 0;
    return span;
}

CssSpan rule_position(Evaluator& ev, const ast::Statement::StyleRule& r) {
    CssSpan span;
    if (r.line == 0 && r.column == 0 && r.brace_line == 0 && r.end_line == 0) return span;
    span.source = current_source_id(ev);
    span.line = r.brace_line;
    span.end_line = r.end_line;
    span.column = static_cast<uint32_t>(r.column);
    span.column0 = r.column > 0 ? static_cast<uint32_t>(r.column - 1) : 0;
    span.alt_source = span.source;
    span.alt_line = static_cast<uint32_t>(r.line);
    return span;
}

// Takes over the texts, layout and children it is given. The selector texts end up behind a shared
// pointer, so copies of the node's selector refer to one list.
CssNode style_rule_node(std::vector<std::string> texts, SelectorLineBreaks layout,
                        std::vector<CssChild> children, const CssSpan& span) {
    CssStyleRule rule;
    rule.selector.texts = std::make_shared<std::vector<std::string>>(std::move(texts));
    rule.line_breaks = std::move(layout);
    rule.children = std::move(children);
    return CssNode{span, std::move(rule)};
}

// has_block tells `@x;` from `@x {}`, which an empty children vector alone cannot do. is_generic
// becomes keep_empty: callers pass false for media and supports, which they also drop when empty,
// and true for generic at-rules and keyframes.
CssNode at_rule_node(std::string name, std::string prelude, std::vector<CssNode> children,
                     bool has_block, bool is_generic, const CssSpan& span) {
    CssAtRule a;
    a.has_block = has_block;
    a.keep_empty = is_generic;
    a.name = std::move(name);
    a.params = std::move(prelude);
    a.children = std::move(children);
    return CssNode{span, std::move(a)};
}

Result<std::string> trimmed_prelude(Evaluator& ev, const ast::Interpolation& prelude) {
    Result<std::string> text = interpolation_to_string(ev, prelude);
    if (!text) return text;
    // The trimmed range is copied into a string of its own, because `text` is gone once the
    // function returns.
    return std::string(util::trim_ascii_whitespace(text.value()));
}

// Queries are parsed and joined again rather than copied through, so bad queries fail here and the
// spacing follows the compressed setting.
Result<std::string> media_text(Evaluator& ev, const ast::Statement::MediaRule& r) {
    Result<std::vector<MediaQuery>> queries = parse_media_queries(ev, r.queries, r.query_spans);
    if (!queries) return std::move(queries).error();
    return join_media_queries(queries.value(), ev.compressed);
}

// The name is evaluated before the value, so when both are faulty the error reported is the one
// for the name. The value goes through the normal expression evaluator and is then written as CSS,
// with the compressed setting deciding its form.
Result<CssDeclaration> declaration(Evaluator& ev, const ast::Statement::Declaration& d) {
    Result<util::SharedString> name = evaluate_interpolation_to_str(ev, d.name);
    if (!name) return std::move(name).error();
    CssDeclaration out;
    out.name = trimmed_shared_str(std::move(name).value());
    out.important = d.important;
    Result<value::Value> v = evaluate_expression_checked(ev, d.value);
    if (!v) return std::move(v).error();
    out.value = value::to_css_string(v.value(), ev.compressed);
    return out;
}

// Unlike declaration(), the value is not evaluated as an expression: its interpolations are filled
// in and the text is stored as it stands, with surrounding whitespace kept. Just the name is
// trimmed.
Result<CssDeclaration> custom_property(Evaluator& ev,
                                       const ast::Statement::CustomPropertyDeclaration& d) {
    Result<util::SharedString> name = evaluate_interpolation_to_str(ev, d.name);
    if (!name) return std::move(name).error();
    Result<std::string> text = interpolation_to_string(ev, d.value);
    if (!text) return std::move(text).error();
    CssDeclaration out;
    out.name = trimmed_shared_str(std::move(name).value());
    out.custom = true;
    out.value = std::move(text).value();
    return out;
}

// The text of one import target: a Sass target as a quoted URL (never loaded), a plain-CSS
// target with its modifiers.
Result<std::string> import_target_text(Evaluator& ev, const ast::ImportTarget& target,
                                       CssSpan& span) {
    if (const auto* d = std::get_if<ast::import_target::Dynamic>(&target)) {
        // The span is an output parameter, set before the text is built, so each kind of target
        // can report its own position.
        span = line_position(ev, d->line, d->column);
        std::string out;
        value::write_quoted_string(out, d->url, false);
        return out;
    }
    // Relies on a target being either Dynamic or Static. With a third alternative in the variant,
    // std::get would throw here.
    const auto& s = std::get<ast::import_target::Static>(target);
    span = line_position(ev, s.line, s.column);
    return evaluate_import_modifiers(ev, s.url, s.modifiers);
}

// Writes one raw line per target, so `@import "a", "b";` becomes two import lines. Targets already
// appended stay in `out` when a later one fails.
Status import_lines(Evaluator& ev, const ast::Statement::ImportRule& r,
                    std::vector<CssNode>& out) {
    for (const ast::ImportTarget& t : r.targets) {
        CssSpan span;
        Result<std::string> text = import_target_text(ev, t, span);
        if (!text) return std::move(text).error();
        // The separator is chosen from the finished text, since whether a gap is needed depends on
        // how that text begins. The node kind matters too: emit_group recognises imports by their
        // being raw text.
        out.push_back(
            CssNode{span, CssRawText{"@import" + std::string(import_separator(ev, text.value())) +
                                     text.value() + ";"}});
    }
    return ok_status();
}

// Looks exactly one level down, at style rules placed directly in a frame block such as `from { a
// { ... } }`. Callers run it before evaluating anything in the block, so this error comes ahead of
// errors from selectors or values.
std::optional<CompileError> keyframe_blocks_check(Statements statements) {
    for (const ast::Statement& block : statements) {
        if (block.kind() != ast::StatementKind::StyleRule) continue;
        for (const ast::Statement& inner : block.get<ast::Statement::StyleRule>().children)
            if (inner.kind() == ast::StatementKind::StyleRule) {
                const auto& r = inner.get<ast::Statement::StyleRule>();
                return diag::error_at("Style rules may not be used within keyframe blocks.",
                                      SourceSpan{r.line, r.column, 0});
            }
    }
    return std::nullopt;
}

// Declared ahead because keyframes_body, rule_children and rule_child call one another.
Result<std::vector<CssChild>> rule_children(Evaluator& ev, Statements statements);
Status rule_child(Evaluator& ev, const ast::Statement& st, std::vector<CssChild>& into);

// The CssChild counterpart of evaluate_plain_css_block with keyframes set, used when the keyframes
// rule stays inside another rule's block. Frame selectors such as `50%` go through
// parse_keyframe_selector instead of evaluate_plain_css_selector.
Result<std::vector<CssChild>> keyframes_body(Evaluator& ev, Statements statements) {
    if (std::optional<CompileError> bad = keyframe_blocks_check(statements)) return std::move(*bad);
    std::vector<CssChild> out;
    for (const ast::Statement& st : statements) {
        if (st.kind() != ast::StatementKind::StyleRule) {
            if (Status s = rule_child(ev, st, out); !s) return std::move(s).error();
            continue;
        }
        const auto& r = st.get<ast::Statement::StyleRule>();
        Result<std::string> text = interpolation_to_string(ev, r.selector);
        if (!text) return std::move(text).error();
        Result<std::vector<std::string>> frames = parse_keyframe_selector(text.value());
        if (!frames) return std::move(frames).error();
        Result<std::vector<CssChild>> children = rule_children(ev, r.children);
        if (!children) return std::move(children).error();
        // Empty frames are dropped after the selector has been parsed, so a faulty frame selector
        // is an error even on an empty block.
        if (children.value().empty()) continue;
        out.push_back(CssChild{rule_position(ev, r),
                               ChildStyleRule{std::move(frames).value(), {},
                                              std::move(children).value()}});
    }
    return out;
}

// Keeps source order and stops at the first error, discarding the children built so far.
Result<std::vector<CssChild>> rule_children(Evaluator& ev, Statements statements) {
    std::vector<CssChild> out;
    for (const ast::Statement& st : statements)
        if (Status s = rule_child(ev, st, out); !s) return std::move(s).error();
    return out;
}

// Turns one statement into children of the enclosing rule. At-rules met here stay nested where
// they are; lifting them out is the work of rule_body, which handles its own at-rules first and
// sends the rest here.
Status rule_child(Evaluator& ev, const ast::Statement& st, std::vector<CssChild>& into) {
    // Nested blocks come back through this function by way of rule_children or keyframes_body, so
    // this one check bounds the recursion for the whole child tree.
    if (util::stack_limit_reached(kBlockStackMargin)) return stack_overflow();
    using K = ast::StatementKind;
    switch (st.kind()) {
        case K::StyleRule: {
            const auto& r = st.get<ast::Statement::StyleRule>();
            // Not top level, so a leading combinator such as `> b` is accepted: it is relative to
            // the enclosing rule.
            Result<PlainSelectorTexts> sel = evaluate_plain_css_selector(ev, r, false);
            if (!sel) return std::move(sel).error();
            Result<std::vector<CssChild>> children = rule_children(ev, r.children);
            if (!children) return std::move(children).error();
            // The rule is dropped if nothing came of its block, but only after the selector and
            // children were evaluated, so their errors are still reported.
            if (children.value().empty()) return ok_status();
            into.push_back(CssChild{rule_position(ev, r),
                                    ChildStyleRule{std::move(sel.value().texts),
                                                   std::move(sel.value().layout),
                                                   std::move(children).value()}});
            return ok_status();
        }
        case K::Declaration: {
            const auto& d = st.get<ast::Statement::Declaration>();
            Result<CssDeclaration> decl = declaration(ev, d);
            if (!decl) return std::move(decl).error();
            into.push_back(CssChild{line_position(ev, d.line, d.column), std::move(decl).value()});
            return ok_status();
        }
        case K::CustomPropertyDeclaration: {
            const auto& d = st.get<ast::Statement::CustomPropertyDeclaration>();
            Result<CssDeclaration> decl = custom_property(ev, d);
            if (!decl) return std::move(decl).error();
            into.push_back(CssChild{line_position(ev, d.line, d.column), std::move(decl).value()});
            return ok_status();
        }
        // Each target becomes its own child. Name and text are stored apart here, without the `@`,
        // the separator and the semicolon that import_lines writes into its raw text.
        case K::ImportRule:
            for (const ast::ImportTarget& t : st.get<ast::Statement::ImportRule>().targets) {
                CssSpan span;
                Result<std::string> text = import_target_text(ev, t, span);
                if (!text) return std::move(text).error();
                into.push_back(CssChild{span, ChildAtRule{false, "import", std::move(text).value()}});
            }
            return ok_status();
        case K::LoudComment: {
            const auto& c = st.get<ast::Statement::LoudComment>();
            Result<std::string> text = interpolation_to_string(ev, c.text);
            if (!text) return std::move(text).error();
            into.push_back(CssChild{node_position(ev, c.span), CssComment{std::move(text).value()}});
            return ok_status();
        }
        case K::AtRule: {
            const auto& a = st.get<ast::Statement::AtRule>();
            Result<std::string> prelude = trimmed_prelude(ev, a.prelude);
            if (!prelude) return std::move(prelude).error();
            const CssSpan span = node_position(ev, a.span);
            // A missing block and an empty one differ: `@x y;` becomes a plain at-rule child,
            // while `@x y {}` goes on to become a block at-rule with no children.
            if (!a.children) {
                into.push_back(CssChild{span, ChildAtRule{false, a.name, std::move(prelude).value()}});
                return ok_status();
            }
            Result<std::vector<CssChild>> children = rule_children(ev, *a.children);
            if (!children) return std::move(children).error();
            // The leading flag follows the same pattern as is_generic in at_rule_node: true for
            // generic, descriptor and keyframes rules, false for media and supports. There is no
            // emptiness test here, so an empty block is kept.
            into.push_back(CssChild{span, ChildBlockAtRule{true, a.name, std::move(prelude).value(),
                                                           std::move(children).value()}});
            return ok_status();
        }
        case K::DescriptorAtRule: {
            const auto& a = st.get<ast::Statement::DescriptorAtRule>();
            // The prelude is taken without trimming, in contrast to the generic at-rule above.
            Result<std::string> prelude = interpolation_to_string(ev, a.prelude);
            if (!prelude) return std::move(prelude).error();
            Result<std::vector<CssChild>> children = descriptors_to_child_nodes(ev, a.descriptors);
            if (!children) return std::move(children).error();
            into.push_back(CssChild{{}, ChildBlockAtRule{true, a.name, std::move(prelude).value(),
                                                         std::move(children).value()}});
            return ok_status();
        }
        case K::MediaRule: {
            const auto& m = st.get<ast::Statement::MediaRule>();
            Result<std::string> text = media_text(ev, m);
            if (!text) return std::move(text).error();
            Result<std::vector<CssChild>> children = rule_children(ev, m.children);
            if (!children) return std::move(children).error();
            // An empty media or supports block is left out altogether. The condition text has been
            // evaluated by then, so a bad query fails even when the block holds nothing.
            if (children.value().empty()) return ok_status();
            into.push_back(CssChild{node_position(ev, m.span),
                                    ChildBlockAtRule{false, "media", std::move(text).value(),
                                                     std::move(children).value()}});
            return ok_status();
        }
        case K::SupportsRule: {
            const auto& s = st.get<ast::Statement::SupportsRule>();
            Result<std::string> text = supports_condition_to_text(ev, s.condition);
            if (!text) return std::move(text).error();
            Result<std::vector<CssChild>> children = rule_children(ev, s.children);
            if (!children) return std::move(children).error();
            if (children.value().empty()) return ok_status();
            into.push_back(CssChild{node_position(ev, s.span),
                                    ChildBlockAtRule{false, "supports", std::move(text).value(),
                                                     std::move(children).value()}});
            return ok_status();
        }
        case K::KeyframesRule: {
            const auto& k = st.get<ast::Statement::KeyframesRule>();
            Result<std::string> prelude = trimmed_prelude(ev, k.prelude);
            if (!prelude) return std::move(prelude).error();
            Result<std::vector<CssChild>> children = keyframes_body(ev, k.children);
            if (!children) return std::move(children).error();
            into.push_back(CssChild{node_position(ev, k.span),
                                    ChildBlockAtRule{true, k.name, std::move(prelude).value(),
                                                     std::move(children).value()}});
            return ok_status();
        }
        // Other statement kinds add nothing and raise no error.
        default:
            return ok_status();
    }
}

// A style rule's block split in two. `own` stays between the rule's braces, and `lifted` holds
// complete nodes that style_rule places after the rule as its siblings.
struct RuleBody {
    std::vector<CssChild> own;
    std::vector<CssNode> lifted;
};

// Given `a { color: red; @media print { color: blue } }`, `own` gets `color: red` and `lifted`
// gets the media rule with a copy of `a` around `color: blue`. Only at-rules directly in this
// block are lifted; those inside a nested style rule go through rule_child and stay nested. Lifted
// nodes keep their order among themselves but end up after every declaration in `own`, even ones
// written later.
Result<RuleBody> rule_body(Evaluator& ev, Statements children,
                           std::span<const std::string> selector_texts) {
    RuleBody body;
    for (const ast::Statement& st : children) {
        using K = ast::StatementKind;
        switch (st.kind()) {
            case K::AtRule: {
                const auto& a = st.get<ast::Statement::AtRule>();
                // `break` leaves the switch and reaches the rule_child call at the end of the loop
                // body, so an at-rule without a block stays in the rule. The lifting cases use
                // `continue` to skip that call; with `break` the statement would be output twice.
                if (!a.children) break;
                Result<std::string> prelude = trimmed_prelude(ev, a.prelude);
                if (!prelude) return std::move(prelude).error();
                // The body is built as rule children, not as nodes, because it is about to be put
                // inside a copy of the enclosing style rule.
                Result<std::vector<CssChild>> inner = rule_children(ev, *a.children);
                if (!inner) return std::move(inner).error();
                wrap_declarations_in_at_rule(selector_texts, a.name, true,
                                             std::move(prelude).value(), std::move(inner).value(),
                                             body.lifted);
                continue;
            }
            case K::DescriptorAtRule: {
                const auto& a = st.get<ast::Statement::DescriptorAtRule>();
                Result<std::string> prelude = interpolation_to_string(ev, a.prelude);
                if (!prelude) return std::move(prelude).error();
                Result<std::vector<CssChild>> inner = descriptors_to_child_nodes(ev, a.descriptors);
                if (!inner) return std::move(inner).error();
                wrap_declarations_in_at_rule(selector_texts, a.name, true,
                                             std::move(prelude).value(), std::move(inner).value(),
                                             body.lifted);
                continue;
            }
            case K::MediaRule: {
                const auto& m = st.get<ast::Statement::MediaRule>();
                Result<std::string> text = media_text(ev, m);
                if (!text) return std::move(text).error();
                Result<std::vector<CssChild>> inner = rule_children(ev, m.children);
                if (!inner) return std::move(inner).error();
                wrap_declarations_in_at_rule(selector_texts, "media", false,
                                             std::move(text).value(), std::move(inner).value(),
                                             body.lifted);
                continue;
            }
            case K::SupportsRule: {
                const auto& s = st.get<ast::Statement::SupportsRule>();
                Result<std::string> text = supports_condition_to_text(ev, s.condition);
                if (!text) return std::move(text).error();
                Result<std::vector<CssChild>> inner = rule_children(ev, s.children);
                if (!inner) return std::move(inner).error();
                wrap_declarations_in_at_rule(selector_texts, "supports", false,
                                             std::move(text).value(), std::move(inner).value(),
                                             body.lifted);
                continue;
            }
            case K::KeyframesRule: {
                const auto& k = st.get<ast::Statement::KeyframesRule>();
                Result<std::string> prelude = trimmed_prelude(ev, k.prelude);
                if (!prelude) return std::move(prelude).error();
                // Frames do not belong to any selector, so the body is evaluated as a
                // free-standing keyframes block and the rule is lifted without a copy of the
                // selector around it.
                Result<std::vector<CssNode>> inner = evaluate_plain_css_block(ev, k.children, true);
                if (!inner) return std::move(inner).error();
                body.lifted.push_back(at_rule_node(k.name, std::move(prelude).value(),
                                                   std::move(inner).value(), true, true,
                                                   node_position(ev, k.span)));
                continue;
            }
            default:
                break;
        }
        // What was not lifted stays in the rule, nested style rules included.
        if (Status s = rule_child(ev, st, body.own); !s) return std::move(s).error();
    }
    return body;
}

// A style rule at the top level or in an at-rule block: the rule unless its block is empty,
// then what was lifted out of it.
Status style_rule(Evaluator& ev, const ast::Statement::StyleRule& r, PlainSelectorTexts selector,
                  std::vector<CssNode>& out) {
    // Must finish before the selector texts are moved into the node below, since rule_body reads
    // them through a span to wrap the lifted at-rules.
    Result<RuleBody> body = rule_body(ev, r.children, selector.texts);
    if (!body) return std::move(body).error();
    if (!body.value().own.empty())
        out.push_back(style_rule_node(std::move(selector.texts), std::move(selector.layout),
                                      std::move(body.value().own), rule_position(ev, r)));
    // Runs even when the rule itself was left out: `a { @media print { color: red } }` has nothing
    // of its own and gives just the media block with `a` inside.
    append_css_nodes(out, std::move(body.value().lifted));
    return ok_status();
}

// The statements that read alike at the top level and in blocks; false for the others.
Result<bool> common_statement(Evaluator& ev, const ast::Statement& st, std::vector<CssNode>& out,
                              bool top_level) {
    using K = ast::StatementKind;
    switch (st.kind()) {
        case K::ImportRule:
            if (Status s = import_lines(ev, st.get<ast::Statement::ImportRule>(), out); !s)
                return std::move(s).error();
            return true;
        case K::LoudComment: {
            const auto& c = st.get<ast::Statement::LoudComment>();
            Result<std::string> text = interpolation_to_string(ev, c.text);
            if (!text) return std::move(text).error();
            out.push_back(CssNode{node_position(ev, c.span), CssComment{std::move(text).value()}});
            return true;
        }
        case K::AtRule: {
            const auto& a = st.get<ast::Statement::AtRule>();
            // A top-level `@charset` is swallowed, whatever its letter case, and its prelude is
            // not evaluated. Returning true marks it as handled. Inside a block, or with a block
            // of its own, it is treated like any other at-rule.
            if (top_level && !a.children && util::to_ascii_lowercase(a.name) == "charset")
                return true;
            Result<std::string> prelude = trimmed_prelude(ev, a.prelude);
            if (!prelude) return std::move(prelude).error();
            std::vector<CssNode> children;
            if (a.children) {
                Result<std::vector<CssNode>> inner = evaluate_plain_css_block(ev, *a.children, false);
                if (!inner) return std::move(inner).error();
                children = std::move(inner).value();
            }
            // The flag comes from the optional rather than from the vector, so `@x {}` keeps its
            // braces and `@x;` does not gain any.
            out.push_back(at_rule_node(a.name, std::move(prelude).value(), std::move(children),
                                       a.children.has_value(), true, node_position(ev, a.span)));
            return true;
        }
        case K::DescriptorAtRule: {
            const auto& a = st.get<ast::Statement::DescriptorAtRule>();
            // Presents the local vector as an output target, the form evaluate_descriptor_at_rule
            // writes to.
            OutputTarget list = OutputTarget::node(out);
            if (Status s = evaluate_descriptor_at_rule(ev, a.name, a.prelude, a.descriptors, list);
                !s)
                return std::move(s).error();
            return true;
        }
        case K::MediaRule: {
            const auto& m = st.get<ast::Statement::MediaRule>();
            Result<std::string> text = media_text(ev, m);
            if (!text) return std::move(text).error();
            Result<std::vector<CssNode>> children = evaluate_plain_css_block(ev, m.children, false);
            if (!children) return std::move(children).error();
            // Checked after evaluation, so errors inside the block are not lost. Blocks can turn
            // out empty although the source had statements, as with `@media print { a {} }`.
            if (!children.value().empty())
                out.push_back(at_rule_node("media", std::move(text).value(),
                                           std::move(children).value(), true, false,
                                           node_position(ev, m.span)));
            return true;
        }
        case K::SupportsRule: {
            const auto& s = st.get<ast::Statement::SupportsRule>();
            Result<std::string> text = supports_condition_to_text(ev, s.condition);
            if (!text) return std::move(text).error();
            Result<std::vector<CssNode>> children = evaluate_plain_css_block(ev, s.children, false);
            if (!children) return std::move(children).error();
            if (!children.value().empty())
                out.push_back(at_rule_node("supports", std::move(text).value(),
                                           std::move(children).value(), true, false,
                                           node_position(ev, s.span)));
            return true;
        }
        case K::KeyframesRule: {
            const auto& k = st.get<ast::Statement::KeyframesRule>();
            Result<std::string> prelude = trimmed_prelude(ev, k.prelude);
            if (!prelude) return std::move(prelude).error();
            Result<std::vector<CssNode>> children = evaluate_plain_css_block(ev, k.children, true);
            if (!children) return std::move(children).error();
            // Kept even without frames, unlike media and supports.
            out.push_back(at_rule_node(k.name, std::move(prelude).value(),
                                       std::move(children).value(), true, true,
                                       node_position(ev, k.span)));
            return true;
        }
        default:
            return false;
    }
}

// Switches the evaluator to plain-CSS mode for as long as the object lives. Being tied to scope,
// it puts the flag back on each early error return of evaluate_plain_css_stylesheet.
class PlainModeScope {
  public:
    explicit PlainModeScope(Evaluator& ev) : ev_(ev), saved_(ev.in_plain_css) {
        ev.in_plain_css = true;
    }
    // Restores the earlier value instead of plain false, so a stylesheet evaluated while the mode
    // was already on does not turn it off for its caller.
    ~PlainModeScope() { ev_.in_plain_css = saved_; }
    // A copy would reset the flag when destroyed, possibly while the first scope is still active.
    PlainModeScope(const PlainModeScope&) = delete;
    PlainModeScope& operator=(const PlainModeScope&) = delete;

  private:
    Evaluator& ev_;
    bool saved_;
};

// Hands the nodes of one top-level statement to the target as one group.
void emit_group(OutputTarget& target, std::vector<CssNode> nodes) {
    if (nodes.empty()) return;
    // Break markers are used in the root list alone. Other targets get the nodes one at a time in
    // order.
    if (target.kind != OutputTarget::Kind::Root) {
        for (CssNode& n : nodes) emit_css_node(target, std::move(n));
        return;
    }
    // Comments do not end a group, as in SCSS, and consecutive imports stay together.
    const bool ends_group = std::any_of(nodes.begin(), nodes.end(), [](const CssNode& n) {
        return n.kind() != CssKind::Comment && n.kind() != CssKind::RawText;
    });
    append_css_children(*target.list, std::move(nodes));
    if (ends_group) target.list->push_back(CssNode{{}, CssBreakMarker{}});
}

}  // namespace

// Evaluates the interpolations first and checks the resulting text, so forbidden syntax is caught
// even when an interpolation brought it in. The result has one prepared text per comma-separated
// part. top_level affects a single check, the one for leading combinators.
Result<PlainSelectorTexts> evaluate_plain_css_selector(Evaluator& ev,
                                                       const ast::Statement::StyleRule& rule,
                                                       bool top_level) {
    Result<std::string> evaluated = interpolation_to_string(ev, rule.selector);
    if (!evaluated) return std::move(evaluated).error();
    const std::string& text = evaluated.value();
    // This check covers the whole text and can name a position. The checks further down work on
    // one part at a time and report messages without a position.
    if (std::optional<SelectorCheckError> bad = is_valid_css_selector_text(text)) {
        uint64_t column = rule.column;
        // The error position counts characters, so the UTF-8 text is expanded to code points
        // before it is compared with that position.
        std::vector<char32_t> chars = util::collect_chars(text);
        // Clamped so that the search range below cannot run past the end of the characters.
        size_t upto = std::min(bad->position, chars.size());
        // The offset is added only when no newline comes before the error. With rule column 3 and
        // position 4 the report says column 7. If one of those first four characters is a newline,
        // the offset no longer measures a column on the rule's line, and column 3 is kept.
        if (std::find(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(upto), U'\n') ==
            chars.begin() + static_cast<std::ptrdiff_t>(upto))
            column += upto;
        return diag::error_at(bad->message, SourceSpan{rule.line, column, 0});
    }
    PlainSelectorTexts out;
    for (std::string_view raw : split_top_level_commas(text)) {
        std::string_view piece = util::trim_ascii_whitespace(raw);
        // Skipping blank parts also guarantees that front() and back() below have a character to
        // read.
        if (piece.empty()) continue;
        std::vector<char32_t> c = util::collect_chars(piece);
        // At the top level there is nothing for `> a` to be relative to. Nested callers pass false
        // and let it through.
        if (top_level && (c.front() == '+' || c.front() == '~' || c.front() == '>'))
            return diag::error_from_message(
                "Top-level leading combinators aren't allowed in plain CSS.");
        if (c.back() == '+' || c.back() == '>' || c.back() == '~')
            return diag::error_from_message("expected selector.");
        // Counts open parentheses and brackets. While it is above zero the characters are passed
        // over, so the `%` in `[w="5%"]` is not taken for a placeholder.
        int depth = 0;
        // True at the start of the part and after whitespace or a combinator, which are the places
        // where `%` would begin a placeholder. In `.a %b` the space sets it again and `%` is then
        // rejected.
        bool compound_start = true;
        for (size_t i = 0; i < c.size(); ++i) {
            char32_t ch = c[i];
            // An escape is consumed as a pair and counts as name text, so `\%a` is not a
            // placeholder. A backslash at the very end of the part stops the scan.
            if (ch == '\\') {
                i += 1;
                if (i >= c.size()) break;
                ch = c[i];
                compound_start = false;
                if (ch == '(' || ch == '[') ++depth;
                if (ch == ')' || ch == ']') --depth;
                continue;
            }
            if (ch == '(' || ch == '[') {
                ++depth;
                continue;
            }
            if (ch == ')' || ch == ']') {
                --depth;
                continue;
            }
            if (depth > 0) continue;
            if (is_ws(ch) || ch == '+' || ch == '>' || ch == '~') {
                compound_start = true;
            } else if (ch == '%' && compound_start) {
                return diag::error_from_message(
                    "Placeholder selectors aren't allowed in plain CSS.");
            } else if (ch == '&' && i + 1 < c.size() &&
                       (is_ascii_alnum(c[i + 1]) || c[i + 1] == '-' || c[i + 1] == '_' ||
                        c[i + 1] == '\\')) {
                // `&b`, `&-x` and `&_c` end here. `&.x`, `& b` and a lone `&` have no name
                // character right after the `&` and carry on.
                return diag::error_from_message(
                    "Parent selectors can't have suffixes in plain CSS.");
            } else {
                compound_start = false;
            }
        }
        out.texts.push_back(prepare_selector_text(piece).text);
    }
    // Line breaks are worked out from the full text, not from the parts, since trimming removes
    // the newlines around commas. A selector on one line leaves the layout empty.
    if (text.find('\n') != std::string::npos) out.layout = selector_line_breaks(text, rule.nested);
    return out;
}

// Evaluates the block of an at-rule into nodes. With keyframes set, direct style rules are read as
// frames; otherwise they are ordinary rules whose own at-rules may be lifted into this same list.
// Any error discards the whole list.
Result<std::vector<CssNode>> evaluate_plain_css_block(Evaluator& ev, Statements statements,
                                                      bool keyframes) {
    // Nested at-rule blocks return here through common_statement, so checking on entry bounds that
    // recursion.
    if (util::stack_limit_reached(kBlockStackMargin)) return stack_overflow();
    if (keyframes)
        if (std::optional<CompileError> bad = keyframe_blocks_check(statements))
            return std::move(*bad);
    std::vector<CssNode> out;
    for (const ast::Statement& st : statements) {
        using K = ast::StatementKind;
        switch (st.kind()) {
            case K::StyleRule: {
                const auto& r = st.get<ast::Statement::StyleRule>();
                if (keyframes) {
                    Result<std::string> text = interpolation_to_string(ev, r.selector);
                    if (!text) return std::move(text).error();
                    Result<std::vector<std::string>> frames = parse_keyframe_selector(text.value());
                    if (!frames) return std::move(frames).error();
                    // Frame contents are plain rule children: nothing is lifted out of a frame, so
                    // at-rules inside it stay in place.
                    Result<std::vector<CssChild>> children = rule_children(ev, r.children);
                    if (!children) return std::move(children).error();
                    if (!children.value().empty())
                        out.push_back(style_rule_node(std::move(frames).value(), {},
                                                      std::move(children).value(),
                                                      rule_position(ev, r)));
                    break;
                }
                // Not top level, so leading combinators are accepted in at-rule blocks.
                Result<PlainSelectorTexts> sel = evaluate_plain_css_selector(ev, r, false);
                if (!sel) return std::move(sel).error();
                if (Status s = style_rule(ev, r, std::move(sel).value(), out); !s)
                    return std::move(s).error();
                break;
            }
            // Declarations can stand directly in an at-rule's block, as in `@page { margin: 1cm
            // }`, and become nodes of their own with no style rule around them.
            case K::Declaration: {
                const auto& d = st.get<ast::Statement::Declaration>();
                Result<CssDeclaration> decl = declaration(ev, d);
                if (!decl) return std::move(decl).error();
                out.push_back(CssNode{line_position(ev, d.line, d.column), std::move(decl).value()});
                break;
            }
            case K::CustomPropertyDeclaration: {
                const auto& d = st.get<ast::Statement::CustomPropertyDeclaration>();
                Result<CssDeclaration> decl = custom_property(ev, d);
                if (!decl) return std::move(decl).error();
                out.push_back(CssNode{line_position(ev, d.line, d.column), std::move(decl).value()});
                break;
            }
            default: {
                // Just the error is looked at. A false result means a kind that common_statement
                // does not handle, and such a statement adds nothing.
                Result<bool> done = common_statement(ev, st, out, false);
                if (!done) return std::move(done).error();
                break;
            }
        }
    }
    return out;
}

// `parents` holds the selectors of the style rule the stylesheet is evaluated inside, and is empty
// at the root. With parents there are two passes: rules that mention `&` are gathered first under
// one rule carrying the parent selectors, then everything else follows with the parents as a
// prefix. Rules using `&` therefore come out ahead of rules written before them.
EvalOutcome evaluate_plain_css_stylesheet(Evaluator& ev, Statements statements,
                                          std::span<const std::string> parents,
                                          OutputTarget& target) {
    PlainModeScope mode(ev);
    if (!parents.empty()) {
        std::vector<CssChild> nested;
        for (const ast::Statement& st : statements) {
            if (st.kind() != ast::StatementKind::StyleRule) continue;
            const auto& r = st.get<ast::Statement::StyleRule>();
            // Style rule selectors are evaluated in this pass and again in the main loop, so a
            // selector error stops the stylesheet before anything is emitted.
            Result<PlainSelectorTexts> sel = evaluate_plain_css_selector(ev, r, true);
            if (!sel) return std::move(sel).error();
            // One part with `&` claims the whole rule: `&.x, b` is handled here undivided. The
            // main loop skips by the exact opposite of this test. The two must stay complementary,
            // or a rule would be output twice or not at all.
            if (std::none_of(sel.value().texts.begin(), sel.value().texts.end(),
                             [](const std::string& t) { return has_top_level_parent_ref(t); }))
                continue;
            // Built with rule_children, not rule_body, so at-rules inside these rules stay nested.
            Result<std::vector<CssChild>> children = rule_children(ev, r.children);
            if (!children) return std::move(children).error();
            if (children.value().empty()) continue;
            nested.push_back(CssChild{rule_position(ev, r),
                                      ChildStyleRule{std::move(sel.value().texts),
                                                     std::move(sel.value().layout),
                                                     std::move(children).value()}});
        }
        if (!nested.empty()) {
            std::vector<CssNode> group;
            // With parent `.p` and the rule `&.x { color: red }` this gives `.p { &.x { color: red
            // } }`, where the `&` is left for CSS nesting to resolve. The parent texts are copied
            // because the main loop still needs them, and the wrapper has no source position of
            // its own.
            group.push_back(style_rule_node(std::vector<std::string>(parents.begin(), parents.end()),
                                            {}, std::move(nested), {}));
            emit_group(target, std::move(group));
        }
    }
    // Each statement is evaluated into its own list and emitted before the next one starts, so
    // output from earlier statements stays in the target if a later one fails.
    for (const ast::Statement& st : statements) {
        std::vector<CssNode> out;
        if (st.kind() == ast::StatementKind::StyleRule) {
            const auto& r = st.get<ast::Statement::StyleRule>();
            Result<PlainSelectorTexts> sel = evaluate_plain_css_selector(ev, r, true);
            if (!sel) return std::move(sel).error();
            PlainSelectorTexts selector = std::move(sel).value();
            if (!parents.empty()) {
                // Already emitted in the gathered rule above.
                if (std::any_of(selector.texts.begin(), selector.texts.end(),
                                [](const std::string& t) { return has_top_level_parent_ref(t); }))
                    continue;
                std::vector<std::string> combined;
                // Parents form the outer loop: `.p` and `.q` with `b, i` give `.p b`, `.p i`, `.q
                // b`, `.q i`, in that order.
                for (const std::string& p : parents)
                    for (const std::string& s : selector.texts) combined.push_back(p + " " + s);
                selector.texts = std::move(combined);
                // The layout described the selector as written, and no longer fits the combined
                // list.
                selector.layout.clear();
            }
            if (Status s = style_rule(ev, r, std::move(selector), out); !s)
                return std::move(s).error();
        } else {
            // Passing true here is what makes a top-level `@charset` disappear.
            Result<bool> done = common_statement(ev, st, out, true);
            if (!done) return std::move(done).error();
        }
        // Rule and lifted at-rules from one statement go out together, so in the root list they
        // share a single break marker after the last of them. An empty list is ignored.
        emit_group(target, std::move(out));
    }
    return ok_status();
}

}  // namespace lirra::eval
