// @media, @supports, @at-root, unknown and descriptor at-rules, @keyframes and @extend. Bodies
// are evaluated into node lists of their own; what cannot stay where it stands (a nested @media
// merged with the enclosing one, the body of an @at-root) leaves a marker in its parent's list
// and waits in the evaluator until the enclosing rule puts it where the marker stands.
#include <algorithm>

#include "arena/arena.h"
#include "eval/at_rules.h"
#include "eval/selector_text.h"
#include "selector/parse.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

bool is_ascii_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::shared_ptr<const std::vector<std::string>> share(std::span<const std::string> texts) {
    return std::make_shared<std::vector<std::string>>(texts.begin(), texts.end());
}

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

// Restores a flag on every way out.
class FlagScope {
  public:
    FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag = value; }
    ~FlagScope() { flag_ = saved_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
    bool saved_;
};

// Nested @media rules that merged with an enclosing one hand their output to the nearest
// enclosing @media. Another at-rule between the two keeps that output inside itself instead:
// it collects the batches of its own body and puts each where its marker stands.
class MediaBatchScope {
  public:
    explicit MediaBatchScope(Evaluator& ev) : ev_(ev), saved_(std::move(ev.media_batches)) {
        ev.media_batches.clear();
    }
    ~MediaBatchScope() { ev_.media_batches = std::move(saved_); }
    MediaBatchScope(const MediaBatchScope&) = delete;
    MediaBatchScope& operator=(const MediaBatchScope&) = delete;

    std::vector<std::vector<CssNode>> take() { return std::exchange(ev_.media_batches, {}); }

  private:
    Evaluator& ev_;
    std::vector<std::vector<CssNode>> saved_;
};

void splice_media_batches(std::vector<CssNode>& nodes, std::vector<std::vector<CssNode>> batches) {
    if (batches.empty()) return;
    std::vector<CssNode> out;
    size_t next = 0;
    for (CssNode& n : nodes) {
        if (n.kind() == CssKind::MediaBatchMarker) {
            if (next < batches.size()) append_css_nodes(out, std::move(batches[next++]));
            continue;
        }
        out.push_back(std::move(n));
    }
    nodes = std::move(out);
}

// The nodes of the first waiting @at-root rule. Without `outside` they go into the block of the
// at-rule that takes them, where no blank line stands between nodes.
std::optional<std::vector<CssNode>> take_at_root_entry(Evaluator& ev, bool* outside) {
    if (ev.at_root_queue.empty()) return std::nullopt;
    AtRootEntry e = std::move(ev.at_root_queue.front());
    ev.at_root_queue.pop_front();
    if (outside)
        *outside = e.outside_style_rule;
    else if (e.nodes)
        std::erase_if(*e.nodes, [](const CssNode& n) { return n.kind() == CssKind::BlankLine; });
    return std::move(e.nodes);
}

// An at-root marker that does not belong to this rule: an outermost rule places the waiting
// nodes after itself; otherwise the marker goes on outwards.
void pass_at_root_marker(Evaluator& ev, CssNode marker, size_t outer_depth,
                         std::vector<CssNode>& output) {
    if (outer_depth != 0) {
        output.push_back(std::move(marker));
        return;
    }
    bool outside = false;
    if (std::optional<std::vector<CssNode>> nodes = take_at_root_entry(ev, &outside)) {
        append_css_nodes(output, std::move(*nodes));
        if (outside)
            output.push_back(CssNode{{}, CssBreakMarker{}});
        else
            output.push_back(CssNode{{}, CssNestedAtRootMarker{}});
    }
}

// What an at-rule produced, with the nodes @at-root lifted out of it, into its target: at the
// top level as one batch, so that the blank lines between the lifted nodes stay as they are and
// each group end among them becomes one.
void emit_css_nodes(OutputTarget& target, std::vector<CssNode> nodes) {
    if (target.kind == OutputTarget::Kind::Root) {
        append_css_children(*target.list, resolve_group_end_markers(std::move(nodes)));
        return;
    }
    for (CssNode& n : nodes) emit_css_node(target, std::move(n));
}

SourceSpan rule_span(const ast::SourceMapSpan& s) {
    return SourceSpan{s.rule_line, s.start_column0 + 1, 0};
}

// An error of the rule's own prelude that has no position yet gets the rule's.
CompileError at_statement(CompileError error, SourceSpan span) {
    if (error.line == 0 && !error.rendered) {
        error.line = span.line;
        error.column = span.column;
        error.length = span.length;
    }
    return error;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_ws(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !is_ascii_ws(text[i])) ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

std::string_view at_rule_kind_name(AtRuleContext::Kind k) {
    switch (k) {
        case AtRuleContext::Kind::Media:
            return "media";
        case AtRuleContext::Kind::Supports:
            return "supports";
        case AtRuleContext::Kind::Keyframes:
            return "keyframes";
    }
    return "";
}

constexpr std::string_view kCompoundExtendMessage =
    "compound selectors may no longer be extended.\n"
    "Consider `@extend a, :hover` instead.\n"
    "See https://sass-lang.com/d/extend-compound for details.";

}  // namespace

// ---- Node builders ------------------------------------------------------------------------------

CssSpan node_position(Evaluator& ev, const ast::SourceMapSpan& s) {
    CssSpan span;
    if (s.start_line == 0 && s.end_line == 0 && s.start_column == 0 && s.start_column0 == 0 &&
        s.rule_line == 0)
        return span;
    span.source = current_source_id(ev);
    span.line = s.start_line;
    span.end_line = s.end_line;
    span.column = s.start_column;
    span.column0 = s.start_column0;
    return span;
}

void wrap_in_media_rule(const CssSpan& span, std::vector<CssNode>& pending,
                        std::vector<CssNode>& output, std::string_view query_text) {
    if (pending.empty()) return;
    output.push_back(
        at_rule_node("media", std::string(query_text), std::move(pending), true, false, span));
    pending.clear();
}

void wrap_in_supports_rule(std::string_view condition_text, const CssSpan& span,
                           std::vector<CssNode>& pending, std::vector<CssNode>& output) {
    if (pending.empty()) return;
    output.push_back(at_rule_node("supports", std::string(condition_text), std::move(pending),
                                  true, false, span));
    pending.clear();
}

void wrap_pending_declarations(std::span<const std::string> selector_texts,
                               std::vector<CssChild>& pending, std::vector<CssNode>& output) {
    if (pending.empty()) return;
    CssStyleRule rule;
    rule.selector.texts = share(selector_texts);
    rule.children = std::move(pending);
    pending.clear();
    output.push_back(CssNode{{}, std::move(rule)});
    output.push_back(CssNode{{}, CssBreakMarker{}});
}

void wrap_declarations_in_at_rule(std::span<const std::string> selector_texts,
                                  std::string_view name, bool is_generic, std::string prelude,
                                  std::vector<CssChild> body, std::vector<CssNode>& output) {
    if (body.empty() && !is_generic) return;
    std::vector<CssNode> children;
    if (!body.empty()) {
        CssStyleRule rule;
        rule.selector.texts = share(selector_texts);
        rule.children = std::move(body);
        children.push_back(CssNode{{}, std::move(rule)});
    }
    output.push_back(at_rule_node(std::string(name), std::move(prelude), std::move(children), true,
                                  is_generic, CssSpan{}));
}

// ---- Child blocks -----------------------------------------------------------------------------

Result<std::vector<CssNode>> evaluate_child_statements(Evaluator& ev,
                                                       std::span<const ast::Statement> statements,
                                                       std::span<const std::string> selector) {
    ScopeGuard scope(ev, false);
    FlagScope continuation(ev.previous_rule_empty, false);
    std::vector<CssNode> result;
    if (selector.empty()) {
        OutputTarget target = OutputTarget::node(result);
        EvalOutcome done = evaluate_statements(ev, statements, {}, target);
        if (!done) return std::move(done).error();
        return result;
    }
    OutputTarget target;
    target.kind = OutputTarget::Kind::Rule;
    const SelectorTexts& current = ev.current_rule_selector;
    if (current && current->data() == selector.data() && current->size() == selector.size())
        target.selector = current;
    else
        target.selector = share(selector);
    if (ev.selector_line_breaks.size() == selector.size())
        target.line_breaks = ev.selector_line_breaks;
    target.position = ev.current_rule_position;
    target.marker_base = ev.at_rule_stack.size();
    target.extension_start = ev.rule_extension_start;
    EvalOutcome done = evaluate_statements(ev, statements, selector, target);
    if (!done) return std::move(done).error();
    flush_pending_declarations(target);
    append_css_nodes(result, std::move(target.nodes));
    return result;
}

// ---- @media -----------------------------------------------------------------------------------

namespace {
// What a query holds, as the merged list's texts are counted against the bound of one text.
uint64_t media_query_bytes(std::span<const MediaQuery> queries) {
    uint64_t bytes = 0;
    for (const MediaQuery& q : queries) {
        bytes += sizeof(MediaQuery) + (q.modifier ? q.modifier->size() : 0) +
                 (q.type ? q.type->size() : 0);
        for (const std::string& c : q.conditions) bytes += sizeof(std::string) + c.size();
    }
    return bytes;
}
}  // namespace

bool media_merge_passes_bound(std::span<const MediaQuery> outer,
                              std::span<const MediaQuery> inner) {
    return media_query_bytes(outer) * inner.size() + media_query_bytes(inner) * outer.size() >
           kTextLimit;
}

EvalOutcome evaluate_media_rule(Evaluator& ev, const ast::Statement::MediaRule& rule,
                                std::span<const std::string> selector, OutputTarget& target) {
    if (selector.empty() && !ev.in_unknown_at_rule)
        for (const ast::Statement& st : rule.children)
            if (st.kind() == ast::StatementKind::Declaration)
                return diag::error_at("expected \"{\".", rule_span(rule.span));

    Result<std::vector<MediaQuery>> parsed = parse_media_queries(ev, rule.queries, rule.query_spans);
    if (!parsed) return at_statement(std::move(parsed).error(), rule_span(rule.span));
    std::vector<MediaQuery> queries = std::move(parsed).value();
    const CssSpan span = node_position(ev, rule.span);

    if (ev.in_keyframes && target.kind == OutputTarget::Kind::Rule) {
        std::string text = join_media_queries(queries, ev.compressed);
        Result<std::vector<CssNode>> nodes = evaluate_child_statements(ev, rule.children, {});
        if (!nodes) return std::move(nodes).error();
        emit_css_node_tree(target,
                           CssChild{span, ChildBlockAtRule{false, "media", std::move(text),
                                                           convert_css_nodes_to_children(
                                                               std::move(nodes).value())}});
        return ok_status();
    }

    std::vector<MediaQuery> final_queries;
    bool merged = false;
    if (ev.media_queries.empty()) {
        final_queries = std::move(queries);
    } else {
        if (media_merge_passes_bound(ev.media_queries, queries))
            return diag::error_at(kTextLimitMessage, rule_span(rule.span));
        std::optional<std::vector<MediaQuery>> m = merge_media_queries(ev.media_queries, queries);
        if (!m) {
            final_queries = std::move(queries);
        } else if (m->empty()) {
            return ok_status();
        } else {
            final_queries = std::move(*m);
            merged = true;
        }
    }
    std::string text = join_media_queries(final_queries, ev.compressed);

    if (std::any_of(final_queries.begin(), final_queries.end(), [](const MediaQuery& q) {
            return q.conjunction == 0 && q.conditions.size() >= 2;
        }))
        ev.media_and_forms[text] = media_queries_conjunction_text(final_queries, ev.compressed);
    if (!final_queries.empty() && final_queries.back().span) {
        auto& texts = ev.media_texts_by_span[{span.source, rule.span.start_line,
                                              rule.span.start_column}];
        bool seen = std::any_of(texts.begin(), texts.end(),
                                [&](const auto& entry) { return entry.first == text; });
        if (!seen) texts.emplace_back(text, final_queries.back().span);
    }

    // Enter the rule.
    std::vector<MediaQuery> saved_queries = std::exchange(ev.media_queries, std::move(final_queries));
    const bool enclosed = !saved_queries.empty();
    std::vector<std::vector<CssNode>> saved_batches = std::exchange(ev.media_batches, {});
    const size_t outer_depth = ev.at_rule_stack.size();
    // The query text lives on the stack while the body runs and comes back for the wrapping.
    ev.at_rule_stack.push_back(AtRuleContext{AtRuleContext::Kind::Media, {}, std::move(text)});
    const size_t depth = ev.at_rule_stack.size();

    Result<std::vector<CssNode>> body = evaluate_child_statements(ev, rule.children, selector);

    text = std::move(ev.at_rule_stack.back().text);
    ev.at_rule_stack.pop_back();
    std::vector<std::vector<CssNode>> batches = std::exchange(ev.media_batches, std::move(saved_batches));
    ev.media_queries = std::move(saved_queries);
    if (!body) return std::move(body).error();

    std::vector<CssNode> pending, output;
    size_t next_batch = 0;
    // A body without markers is the rule's children as it is.
    std::vector<CssNode>& nodes = body.value();
    if (std::none_of(nodes.begin(), nodes.end(), [](const CssNode& n) {
            return n.kind() == CssKind::MediaBatchMarker || n.kind() == CssKind::AtRootMarker;
        })) {
        pending = std::move(nodes);
        nodes.clear();
    }
    for (CssNode& n : nodes) {
        if (n.kind() == CssKind::MediaBatchMarker) {
            wrap_in_media_rule(span, pending, output, text);
            if (next_batch >= batches.size()) continue;
            // A nested rule merged into this one passes on the @at-root markers it did not take;
            // they belong to this rule or to one further out.
            for (CssNode& b : batches[next_batch++]) {
                const auto* m = std::get_if<CssAtRootMarker>(&b.data);
                if (!m) {
                    output.push_back(std::move(b));
                } else if (m->depth == depth) {
                    if (std::optional<std::vector<CssNode>> taken = take_at_root_entry(ev, nullptr))
                        output.push_back(at_rule_node("media", std::string(text), std::move(*taken),
                                                      true, false, span));
                } else {
                    pass_at_root_marker(ev, std::move(b), outer_depth, output);
                }
            }
        } else if (const auto* m = std::get_if<CssAtRootMarker>(&n.data)) {
            if (m->depth == depth) {
                if (std::optional<std::vector<CssNode>> nodes = take_at_root_entry(ev, nullptr))
                    append_css_nodes(pending, std::move(*nodes));
            } else {
                wrap_in_media_rule(span, pending, output, text);
                pass_at_root_marker(ev, std::move(n), outer_depth, output);
            }
        } else {
            pending.push_back(std::move(n));
        }
    }
    if (!pending.empty())
        output.push_back(
            at_rule_node("media", std::move(text), std::move(pending), true, false, span));

    if (output.empty()) return ok_status();
    if (!enclosed || !merged) {
        emit_css_nodes(target, std::move(output));
        return ok_status();
    }
    emit_css_node(target, CssNode{{}, CssMediaBatchMarker{}});
    ev.media_batches.push_back(std::move(output));
    return ok_status();
}

// ---- @supports --------------------------------------------------------------------------------

EvalOutcome evaluate_supports_rule(Evaluator& ev, const ast::Statement::SupportsRule& rule,
                                   std::span<const std::string> selector, OutputTarget& target) {
    const CssSpan span = node_position(ev, rule.span);
    Result<std::string> condition = supports_condition_to_text(ev, rule.condition);
    if (!condition) return std::move(condition).error();
    const std::string& text = condition.value();
    const size_t outer_depth = ev.at_rule_stack.size();
    ev.at_rule_stack.push_back(AtRuleContext{AtRuleContext::Kind::Supports, {}, text});
    const size_t depth = ev.at_rule_stack.size();
    Result<std::vector<CssNode>> body = std::vector<CssNode>{};
    {
        MediaBatchScope batches(ev);
        body = evaluate_child_statements(ev, rule.children, selector);
        if (body) splice_media_batches(body.value(), batches.take());
    }
    ev.at_rule_stack.pop_back();
    if (!body) return std::move(body).error();

    std::vector<CssNode> run, output;
    for (CssNode& n : body.value()) {
        const auto* m = std::get_if<CssAtRootMarker>(&n.data);
        if (!m) {
            run.push_back(std::move(n));
        } else if (m->depth == depth) {
            if (std::optional<std::vector<CssNode>> nodes = take_at_root_entry(ev, nullptr))
                append_css_nodes(run, std::move(*nodes));
        } else {
            wrap_in_supports_rule(text, span, run, output);
            pass_at_root_marker(ev, std::move(n), outer_depth, output);
        }
    }
    wrap_in_supports_rule(text, span, run, output);
    emit_css_nodes(target, std::move(output));
    ev.previous_rule_empty = false;
    return ok_status();
}

// ---- @at-root ---------------------------------------------------------------------------------

EvalOutcome evaluate_at_root_rule(Evaluator& ev, const ast::Statement::AtRootRule& rule,
                                  std::span<const std::string> selector, OutputTarget& target) {
    bool with = false;
    std::vector<std::string> names;
    if (!rule.query) {
        names.push_back("rule");
    } else {
        Result<std::string> query = interpolation_to_string(ev, *rule.query);
        if (!query) return std::move(query).error();
        std::string_view t = util::trim_ascii_whitespace(query.value());
        while (!t.empty() && t.front() == '(') t.remove_prefix(1);
        while (!t.empty() && t.back() == ')') t.remove_suffix(1);
        std::string_view words = t;
        if (size_t colon = t.find(':'); colon != std::string_view::npos) {
            std::string_view head = util::trim_ascii_whitespace(t.substr(0, colon));
            with = head.size() == 4 && util::to_ascii_lowercase(head) == "with";
            words = t.substr(colon + 1);
        }
        names = split_words(words);
    }
    auto listed = [&](std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    const bool all = listed("all");
    const bool excludes_rule = (listed("rule") || all) != with;
    const size_t stack_size = ev.at_rule_stack.size();
    std::vector<bool> excluded(stack_size);
    std::optional<size_t> first_excluded;
    for (size_t i = 0; i < stack_size; ++i) {
        excluded[i] = (all || listed(at_rule_kind_name(ev.at_rule_stack[i].kind))) != with;
        if (excluded[i] && !first_excluded) first_excluded = i;
    }
    if (!first_excluded && !excludes_rule)
        return evaluate_statements(ev, rule.children, selector, target);

    std::vector<CssNode> list;
    {
        ScopeGuard scope(ev, false);
        FlagScope suspended(ev.style_rule_suspended, excludes_rule);
        const bool drop_media = (all || listed("media")) != with;
        const bool drop_keyframes = (all || listed("keyframes")) != with;
        std::vector<MediaQuery> saved_queries;
        if (drop_media) saved_queries = std::exchange(ev.media_queries, {});
        FlagScope keyframes(ev.in_keyframes, drop_keyframes ? false : ev.in_keyframes);
        OutputTarget body = OutputTarget::node(list, true);
        EvalOutcome done = evaluate_statements(ev, rule.children, selector, body);
        if (drop_media) ev.media_queries = std::move(saved_queries);
        if (!done) return done;
    }

    if (!selector.empty() && !excludes_rule) {
        std::vector<CssNode> wrapped;
        std::vector<CssChild> declarations;
        for (CssNode& n : list) {
            if (auto* d = std::get_if<CssDeclaration>(&n.data)) {
                declarations.push_back(CssChild{n.span, std::move(*d)});
                continue;
            }
            wrap_pending_declarations(selector, declarations, wrapped);
            wrapped.push_back(std::move(n));
        }
        wrap_pending_declarations(selector, declarations, wrapped);
        list = std::move(wrapped);
    } else if (std::any_of(list.begin(), list.end(), [](const CssNode& n) {
                   return n.kind() == CssKind::Declaration;
               })) {
        return diag::error_from_message("Declarations may only be used within style rules.");
    }

    list = resolve_group_end_markers(std::move(list));
    while (!list.empty() && list.back().kind() == CssKind::BreakMarker) list.pop_back();
    if (std::all_of(list.begin(), list.end(), [](const CssNode& n) {
            CssKind k = n.kind();
            return k == CssKind::BlankLine || k == CssKind::BreakMarker ||
                   k == CssKind::NestedAtRootMarker;
        }))
        return ok_status();

    if (!first_excluded) {
        const bool last_is_rule = list.back().kind() == CssKind::StyleRule;
        for (CssNode& n : list) {
            if (n.kind() == CssKind::BlankLine)
                emit_css_node(target, CssNode{{}, CssBreakMarker{}});
            else
                emit_css_node(target, std::move(n));
        }
        if (last_is_rule && !selector.empty())
            emit_css_node(target, CssNode{{}, CssBreakMarker{}});
        return ok_status();
    }

    // Inside the block of an at-rule that stays, the lifted nodes are written with no blank line
    // between them.
    if (std::any_of(excluded.begin() + static_cast<std::ptrdiff_t>(*first_excluded + 1),
                    excluded.end(), [](bool e) { return !e; }))
        std::erase_if(list, [](const CssNode& n) { return n.kind() == CssKind::BlankLine; });
    for (size_t i = stack_size; i-- > *first_excluded + 1;) {
        if (excluded[i]) continue;
        const AtRuleContext& c = ev.at_rule_stack[i];
        std::vector<CssNode> one;
        switch (c.kind) {
            case AtRuleContext::Kind::Media:
                one.push_back(at_rule_node("media", c.text, std::move(list), true, false, {}));
                break;
            case AtRuleContext::Kind::Supports:
                one.push_back(at_rule_node("supports", c.text, std::move(list), true, false, {}));
                break;
            case AtRuleContext::Kind::Keyframes:
                one.push_back(at_rule_node(c.name, c.text, std::move(list), true, true, {}));
                break;
        }
        list = std::move(one);
    }
    ev.at_root_queue.push_back(AtRootEntry{std::move(list), *first_excluded, selector.empty()});
    emit_css_node(target, CssNode{{}, CssAtRootMarker{static_cast<uint32_t>(*first_excluded)}});
    return ok_status();
}

// ---- Unknown at-rules and @keyframes ------------------------------------------------------------

EvalOutcome evaluate_at_rule(Evaluator& ev, std::string_view name,
                             const ast::Interpolation& prelude,
                             const std::optional<std::vector<ast::Statement>>& children,
                             const CssSpan& span, std::span<const std::string> selector,
                             OutputTarget& target) {
    Result<std::string> text = interpolation_to_string(ev, prelude);
    if (!text) return std::move(text).error();
    if (!children) {
        if (target.kind == OutputTarget::Kind::Rule) {
            target.pending.push_back(
                CssChild{span, ChildAtRule{false, std::string(name), std::move(text).value()}});
            return ok_status();
        }
        if (name == "charset") return ok_status();
        emit_css_node(target, at_rule_node(std::string(name), std::move(text).value(), {}, false,
                                           true, span));
        return ok_status();
    }
    std::span<const std::string> body_selector = selector;
    if (name == "font-face" || ev.style_rule_suspended) body_selector = {};
    Result<std::vector<CssNode>> nodes = std::vector<CssNode>{};
    {
        FlagScope unknown(ev.in_unknown_at_rule, true);
        MediaBatchScope batches(ev);
        nodes = evaluate_child_statements(ev, *children, body_selector);
        if (nodes) splice_media_batches(nodes.value(), batches.take());
    }
    if (!nodes) return std::move(nodes).error();
    // An unknown at-rule has no entry on the at-rule stack, so an @at-root marker in its body
    // belongs to an enclosing rule: it follows this rule's node, where that rule will meet it.
    std::vector<CssNode> body, markers;
    for (CssNode& n : nodes.value())
        (n.kind() == CssKind::AtRootMarker ? markers : body).push_back(std::move(n));
    emit_css_node(target, at_rule_node(std::string(name), std::move(text).value(),
                                       std::move(body), true, true, span));
    for (CssNode& m : markers) emit_css_node(target, std::move(m));
    return ok_status();
}

EvalOutcome evaluate_keyframes_rule(Evaluator& ev, std::string_view name,
                                    const ast::Interpolation& prelude,
                                    std::span<const ast::Statement> children, const CssSpan& span,
                                    OutputTarget& target) {
    for (const ast::Statement& block : children) {
        if (block.kind() != ast::StatementKind::StyleRule) continue;
        for (const ast::Statement& inner : block.get<ast::Statement::StyleRule>().children)
            if (inner.kind() == ast::StatementKind::StyleRule) {
                const auto& r = inner.get<ast::Statement::StyleRule>();
                return diag::error_at("Style rules may not be used within keyframe blocks.",
                                      SourceSpan{r.line, r.column, 0});
            }
    }
    Result<std::string> text = interpolation_to_string(ev, prelude);
    if (!text) return std::move(text).error();
    const size_t outer_depth = ev.at_rule_stack.size();
    ev.at_rule_stack.push_back(
        AtRuleContext{AtRuleContext::Kind::Keyframes, std::string(name), text.value()});
    const size_t depth = ev.at_rule_stack.size();
    Result<std::vector<CssNode>> nodes = std::vector<CssNode>{};
    {
        FlagScope keyframes(ev.in_keyframes, true);
        MediaBatchScope batches(ev);
        nodes = evaluate_child_statements(ev, children, {});
        if (nodes) splice_media_batches(nodes.value(), batches.take());
    }
    ev.at_rule_stack.pop_back();
    if (!nodes) return std::move(nodes).error();

    std::vector<CssNode> body, after;
    for (CssNode& n : nodes.value()) {
        const auto* m = std::get_if<CssAtRootMarker>(&n.data);
        if (!m) {
            body.push_back(std::move(n));
        } else if (m->depth == depth) {
            if (std::optional<std::vector<CssNode>> taken = take_at_root_entry(ev, nullptr))
                append_css_nodes(body, std::move(*taken));
        } else {
            pass_at_root_marker(ev, std::move(n), outer_depth, after);
        }
    }
    emit_css_node(target, at_rule_node(std::string(name), std::move(text).value(),
                                       std::move(body), true, true, span));
    for (CssNode& n : after) emit_css_node(target, std::move(n));
    return ok_status();
}

// ---- Descriptor at-rules --------------------------------------------------------------------------

Result<std::vector<std::pair<std::string, std::string>>> evaluate_descriptors(
    Evaluator& ev, std::span<const ast::Descriptor> descriptors) {
    std::vector<std::pair<std::string, std::string>> out;
    auto expression_text = [&](const ast::Expression& e) -> Result<std::string> {
        Result<value::Value> v = evaluate_expression_checked(ev, e);
        if (!v) return std::move(v).error();
        return (ev.compressed ? "" : " ") + value::to_css_string(v.value(), ev.compressed);
    };
    for (const ast::Descriptor& d : descriptors) {
        Result<std::string> name = interpolation_to_string(ev, d.name);
        if (!name) return std::move(name).error();
        if (const auto* raw = std::get_if<ast::descriptor::Raw>(&d.value)) {
            Result<std::string> text = interpolation_to_string(ev, raw->text);
            if (!text) return std::move(text).error();
            out.emplace_back(std::move(name).value(), std::move(text).value());
        } else if (const auto* e = std::get_if<ast::descriptor::Expr>(&d.value)) {
            Result<std::string> text = expression_text(e->expression);
            if (!text) return std::move(text).error();
            out.emplace_back(std::move(name).value(), std::move(text).value());
        } else {
            for (const ast::Descriptor& member : std::get<ast::descriptor::Nested>(d.value).items) {
                Result<std::string> member_name = interpolation_to_string(ev, member.name);
                if (!member_name) return std::move(member_name).error();
                const auto* me = std::get_if<ast::descriptor::Expr>(&member.value);
                if (!me) continue;
                Result<std::string> text = expression_text(me->expression);
                if (!text) return std::move(text).error();
                out.emplace_back(name.value() + "-" + member_name.value(),
                                 std::move(text).value());
            }
        }
    }
    return out;
}

EvalOutcome evaluate_descriptor_at_rule(Evaluator& ev, std::string_view name,
                                        const ast::Interpolation& prelude,
                                        std::span<const ast::Descriptor> descriptors,
                                        OutputTarget& target) {
    Result<std::string> text = interpolation_to_string(ev, prelude);
    if (!text) return std::move(text).error();
    Result<std::vector<std::pair<std::string, std::string>>> pairs =
        evaluate_descriptors(ev, descriptors);
    if (!pairs) return std::move(pairs).error();
    std::vector<CssNode> children;
    children.reserve(pairs.value().size());
    for (auto& [n, v] : pairs.value())
        children.push_back(CssNode{{}, CssRawText{n + ":" + v + ";"}});
    emit_css_node(target, at_rule_node(std::string(name), std::move(text).value(),
                                       std::move(children), true, true, {}));
    return ok_status();
}

Result<std::vector<CssChild>> descriptors_to_child_nodes(
    Evaluator& ev, std::span<const ast::Descriptor> descriptors) {
    Result<std::vector<std::pair<std::string, std::string>>> pairs =
        evaluate_descriptors(ev, descriptors);
    if (!pairs) return std::move(pairs).error();
    std::vector<CssChild> out;
    for (auto& [n, v] : pairs.value()) {
        CssDeclaration d;
        d.custom = true;
        d.name = util::SharedString(std::move(n));
        d.value = std::move(v);
        out.push_back(CssChild{{}, std::move(d)});
    }
    return out;
}

// ---- @extend ----------------------------------------------------------------------------------

EvalOutcome evaluate_extend_rule(Evaluator& ev, const ast::Statement::ExtendRule& rule,
                                 std::span<const std::string> parent_selectors) {
    const SourceSpan span{rule.line, rule.column, rule.length};
    if (parent_selectors.empty() || ev.style_rule_suspended)
        return diag::error_at("@extend may only be used within style rules.", span);
    SelectorTexts extender =
        ev.current_rule_selector ? ev.current_rule_selector : share(parent_selectors);
    Result<std::string> evaluated = interpolation_to_string(ev, rule.selector);
    if (!evaluated) return std::move(evaluated).error();
    std::string_view text = util::trim_ascii_whitespace(evaluated.value());
    if (text.empty() || text.front() == ',') return diag::error_at("expected selector.", span);
    if (std::optional<SelectorCheckError> bad = is_valid_css_selector_text(text))
        return diag::error_at(bad->message, span);

    std::optional<std::string> media_context;
    if (!ev.media_queries.empty())
        media_context = media_queries_conjunction_text(ev.media_queries, ev.compressed);
    std::optional<Extension::Position> position;
    std::shared_ptr<const std::vector<CallFrame>> call_stack;
    if (ev.report_positions) {
        Extension::Position p;
        p.source_id = current_source_id(ev);
        p.span = span;
        if (!ev.media_queries.empty()) p.media_span = ev.media_queries.back().span;
        position = p;
        if (media_context)
            call_stack = std::make_shared<const std::vector<CallFrame>>(
                capture_call_stack(ev, rule.line, rule.column));
    }
    const TextPieces pieces = split_top_level_commas(text);
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string_view p = util::trim_ascii_whitespace(pieces[i]);
        if (p.empty()) continue;
        // The last piece takes what the pieces share (most @extend rules name one target).
        const bool last = i + 1 == pieces.size();
        // Kept: a mixin's @extend reads the same target text at every include.
        std::shared_ptr<const selector::ComplexSelector> parsed =
            selector::parse::parse_selector_text_shared(p);
        if (!parsed) return diag::error_at("expected selector.", span);
        if (parsed->components.size() != 1 || !parsed->components[0].combinators.empty() ||
            !parsed->trailing_combinators.empty())
            return diag::error_at("complex selectors may not be extended.", span);
        const selector::CompoundSelector& compound = parsed->components[0].compound;
        if (compound.size() != 1) return diag::error_at(kCompoundExtendMessage, span);
        Extension e;
        e.extender = extender;
        e.target = compound[0];
        e.target_text = std::string(p);
        e.optional = rule.optional;
        e.media_context = last ? std::move(media_context) : media_context;
        e.call_stack = last ? std::move(call_stack) : call_stack;
        e.position = position;
        e.line_breaks = ev.selector_line_breaks;
        e.module_url = extending_module_url(ev);
        e.line = rule.line;
        e.column = rule.column;
        ev.extensions.push_back(std::move(e));
    }
    return ok_status();
}

}  // namespace lirra::eval
