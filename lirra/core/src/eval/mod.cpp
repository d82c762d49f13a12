// The statement walk: each statement of a list in order, handed to the routine for its kind; the
// first error ends the walk. Also the interpolation evaluator and loud comments.
#include <algorithm>
#include <cstring>

#include "arena/arena.h"
#include "eval/at_rules.h"
#include "eval/modules.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

// Margin handed to the stack check in evaluate_statements. Nested blocks come back through that
// function, so the check is repeated at each level of nesting before more of the stack is used.
constexpr size_t kStatementStackMargin = 65536;

SourceSpan at(uint64_t line, uint64_t column, uint64_t length = 0) {
    return SourceSpan{line, column, length};
}

// A span whose start line, end line and start column are all zero counts as no position. It gives
// a default CssSpan, without even the current source id.
CssSpan comment_span(Evaluator& ev, const ast::SourceMapSpan& s) {
    CssSpan span;
    if (s.start_line == 0 && s.end_line == 0 && s.start_column == 0) return span;
    span.source = current_source_id(ev);
    span.line = s.start_line;
    span.end_line = s.end_line;
    span.column = s.start_column;
    span.column0 = s.start_column0;
    return span;
}

EvalOutcome evaluate_loud_comment(Evaluator& ev, const ast::Statement::LoudComment& c,
                                  OutputTarget& target) {
    // The interpolation runs before the text is looked at, so an error inside "#{...}" is reported
    // even for a comment that would then be dropped.
    Result<std::string> text = interpolation_to_string(ev, c.text);
    if (!text) return std::move(text).error();
    ev.previous_rule_empty = false;
    // A view into the string held by `text`. It may be read only until that string is moved into
    // the CssComment below.
    std::string_view t = text.value();
    // Source map and source URL comments are not copied to the output. At the top level a break
    // marker takes their place; inside a rule or node nothing is left. The match is at the very
    // start of the text, so one more leading space makes it an ordinary comment.
    if (t.starts_with("# sourceMappingURL=") || t.starts_with("# sourceURL=")) {
        if (target.kind == OutputTarget::Kind::Root)
            target.list->push_back(CssNode{{}, CssBreakMarker{}});
        return ok_status();
    }
    CssSpan span = comment_span(ev, c.span);
    CssComment comment{std::move(text).value()};
    switch (target.kind) {
        case OutputTarget::Kind::Root: {
            std::vector<CssNode> batch;
            batch.push_back(CssNode{span, std::move(comment)});
            append_css_children(*target.list, std::move(batch));
            break;
        }
        case OutputTarget::Kind::Rule:
            emit_css_node_tree(target, CssChild{span, std::move(comment)});
            break;
        case OutputTarget::Kind::Node:
            target.list->push_back(CssNode{span, std::move(comment)});
            break;
    }
    return ok_status();
}

// False for the kinds that only steer layout. as_group uses this to tell a block that gave real
// CSS from one that left nothing but markers.
bool produces_output(const CssNode& n) {
    CssKind k = n.kind();
    return k != CssKind::BlankLine && k != CssKind::BreakMarker &&
           k != CssKind::NestedAtRootMarker;
}

// A block at-rule: at the top level, what it produced ends a group, so that a blank line
// separates it from what follows.
template <class F>
EvalOutcome as_group(Evaluator& ev, OutputTarget& target, F&& evaluate) {
    const bool root = target.kind == OutputTarget::Kind::Root;
    // The length of the list before the block runs. Only nodes from this index on belong to the
    // block, so earlier output can't make an empty block look visible.
    const size_t before = root ? target.list->size() : 0;
    EvalOutcome done = evaluate();
    // A failed block returns here with no marker added and previous_rule_empty as it was.
    if (!done) return done;
    ev.previous_rule_empty = false;
    // Besides skipping a block that added nothing, this keeps the iterator arithmetic below in
    // range: past this point `before` is less than the size.
    if (!root || target.list->size() <= before) return done;
    std::vector<CssNode>& list = *target.list;
    bool visible = std::any_of(list.begin() + static_cast<std::ptrdiff_t>(before), list.end(),
                               produces_output);
    CssKind last = list.back().kind();
    // With `before` at 3 and a block that adds a rule and a blank line, the size is 5, a visible
    // node is found and the last kind is BlankLine, so a break marker becomes the sixth node. Had
    // the block ended in a break marker itself, a second one would not be added.
    if (visible && last != CssKind::BreakMarker && last != CssKind::NestedAtRootMarker)
        list.push_back(CssNode{{}, CssBreakMarker{}});
    return done;
}

// Runs one statement and passes on the outcome of its routine. Routines that can write CSS get
// `target`; definitions only change the evaluator's scopes. Block at-rules go through as_group,
// whose lambdas capture by reference, which holds because as_group calls them before it returns.
EvalOutcome evaluate_one(Evaluator& ev, const ast::Statement& st,
                         std::span<const std::string> parents, OutputTarget& target) {
    using K = ast::StatementKind;
    switch (st.kind()) {
        case K::VariableDeclaration:
            return scope::assign_variable(ev, st.get<ast::Statement::VariableDeclaration>());
        case K::StyleRule:
            return evaluate_style_rule(ev, st.get<ast::Statement::StyleRule>(), parents, target);
        case K::Declaration:
            return evaluate_declaration(ev, st.get<ast::Statement::Declaration>(), target);
        case K::NestedDeclaration:
            return evaluate_nested_declaration(ev, st.get<ast::Statement::NestedDeclaration>(),
                                               parents, target);
        case K::CustomPropertyDeclaration:
            return evaluate_custom_property(
                ev, st.get<ast::Statement::CustomPropertyDeclaration>(), target);
        case K::LoudComment:
            return evaluate_loud_comment(ev, st.get<ast::Statement::LoudComment>(), target);
        case K::ReturnRule:
            return diag::error_from_message("@return is only allowed inside a function.");
        case K::ImportRule:
            return evaluate_import_rule(ev, st.get<ast::Statement::ImportRule>(), parents, target);
        case K::UseRule:
            return evaluate_use_rule(ev, st.get<ast::Statement::UseRule>(), parents, target);
        case K::ForwardRule:
            return modules::evaluate_forward_rule(ev, st.get<ast::Statement::ForwardRule>(),
                                                  parents, target);
        case K::IfRule:
        case K::ForRule:
        case K::EachRule:
        case K::WhileRule:
            return control_flow::evaluate_control_flow(ev, st, parents, target);
        case K::FunctionRule: {
            const auto& d = st.get<ast::Statement::FunctionRule>().declaration;
            // Raised before the function enters the table, so a version number taken earlier no
            // longer matches once the definition is in place.
            ++ev.global_state_version;
            scope::define_function(ev.function_scopes, d->name, snapshot_environment(ev, d));
            return ok_status();
        }
        case K::MixinRule: {
            // The new callable keeps the tables of its environment, and the table it is stored in
            // keeps the callable. Reference counts alone can't free such a cycle; the Evaluator
            // destructor breaks it.
            const auto& d = st.get<ast::Statement::MixinRule>().declaration;
            scope::define_mixin(ev.mixin_scopes, d->name, snapshot_environment(ev, d));
            return ok_status();
        }
        case K::IncludeRule:
            return evaluate_include(ev, st.get<ast::Statement::IncludeRule>(), parents, target);
        case K::ContentRule: {
            // Kind 0 marks a content block, where MixinBodyScope pushes 1 for a mixin body. It
            // covers the evaluation of the @content arguments too. Nothing returns between the
            // push and the pop, so an error also leaves the stack balanced.
            ev.callable_kinds.push_back(0);
            EvalOutcome done = control_flow::evaluate_content_rule(
                ev, st.get<ast::Statement::ContentRule>(), parents, target);
            if (!ev.callable_kinds.empty()) ev.callable_kinds.pop_back();
            return done;
        }
        case K::AtRule: {
            const auto& r = st.get<ast::Statement::AtRule>();
            return as_group(ev, target, [&] {
                return evaluate_at_rule(ev, r.name, r.prelude, r.children,
                                        node_position(ev, r.span), parents, target);
            });
        }
        case K::InterpolatedAtRule: {
            const auto& r = st.get<ast::Statement::InterpolatedAtRule>();
            // The name is worked out before as_group starts, so a failure here leaves the output
            // and previous_rule_empty to whatever the interpolation itself did.
            Result<std::string> name = interpolation_to_string(ev, r.name);
            if (!name) return std::move(name).error();
            return as_group(ev, target, [&] {
                // Only now is the name known, so the choice a plain at-rule gets from its
                // statement kind is made here. A keyframes name without a block still goes to
                // evaluate_at_rule, and the test of `children` must come first because the call
                // dereferences it.
                if (r.children && is_keyframes_name(name.value()))
                    return evaluate_keyframes_rule(ev, name.value(), r.prelude, *r.children,
                                                   node_position(ev, r.span), target);
                return evaluate_at_rule(ev, name.value(), r.prelude, r.children,
                                        node_position(ev, r.span), parents, target);
            });
        }
        case K::DescriptorAtRule: {
            const auto& r = st.get<ast::Statement::DescriptorAtRule>();
            return as_group(ev, target, [&] {
                return evaluate_descriptor_at_rule(ev, r.name, r.prelude, r.descriptors, target);
            });
        }
        case K::MediaRule:
            return as_group(ev, target, [&] {
                return evaluate_media_rule(ev, st.get<ast::Statement::MediaRule>(), parents,
                                           target);
            });
        case K::SupportsRule:
            return as_group(ev, target, [&] {
                return evaluate_supports_rule(ev, st.get<ast::Statement::SupportsRule>(), parents,
                                              target);
            });
        case K::AtRootRule:
            return as_group(ev, target, [&] {
                return evaluate_at_root_rule(ev, st.get<ast::Statement::AtRootRule>(), parents,
                                             target);
            });
        case K::KeyframesRule: {
            const auto& r = st.get<ast::Statement::KeyframesRule>();
            return as_group(ev, target, [&] {
                return evaluate_keyframes_rule(ev, r.name, r.prelude, r.children,
                                               node_position(ev, r.span), target);
            });
        }
        case K::ExtendRule:
            return evaluate_extend_rule(ev, st.get<ast::Statement::ExtendRule>(), parents);
        case K::WarnRule: {
            const auto& r = st.get<ast::Statement::WarnRule>();
            return evaluate_warn_rule(ev, r.message, r.line, r.column);
        }
        case K::DebugRule: {
            const auto& r = st.get<ast::Statement::DebugRule>();
            return evaluate_debug_rule(ev, r.message, r.line, r.column);
        }
        case K::ErrorRule: {
            const auto& r = st.get<ast::Statement::ErrorRule>();
            return evaluate_error_rule(ev, r.message, at(r.line, r.column, r.length));
        }
    }
    // Each case above returns, so only a kind without a case gets here. It becomes an error rather
    // than a statement silently skipped.
    return not_yet("this statement");
}

// The most style-rule records a compilation on this thread has made, up to a bound.
constexpr size_t kMaxStyleRuleRecordRoom = 16384;
// Outlives the evaluators of its thread and starts at 0, so the first compilation reserves
// nothing. The initial-exec model makes access cheap, but takes the variable from the static TLS
// block, whose space is limited when a library is loaded at run time.
__attribute__((tls_model("initial-exec"))) thread_local size_t t_style_rule_record_room = 0;

// Keeps what the final @extend pass needs of every style rule.
class ExtendRecords final : public StyleRuleRecorder {
  public:
    // The evaluator owns this recorder and the recorder refers back to it, so the evaluator must
    // stay at one address for as long as the recorder is used.
    explicit ExtendRecords(Evaluator& ev) : ev_(ev) {}
    void record_rule_selector(std::string_view text, bool omitted) override {
        SelectorRecord r;
        r.module_url = ev_.current_module_url;
        r.selector = std::string(text);
        if (const std::string* media = media_text()) r.media_text = *media;
        // The number of extensions known at this moment. With two recorded it is 2: indexes 0 and
        // 1 came before this selector, and index 2 onwards after it.
        r.extension_count = ev_.extensions.size();
        (omitted ? ev_.omitted_selectors : ev_.placeholder_selectors).push_back(std::move(r));
    }
    void register_style_rule(const SelectorTexts& texts, size_t extension_start,
                             const CssSpan& position) override {
        StyleRuleRecord r;
        if (!ev_.media_queries.empty()) r.media_query_span = ev_.media_queries.back().span;
        // Compared by text, so a new shared string is made only when the module changes. Rules
        // from modules a, a, b, with a and b not empty, make two strings, not three.
        if (module_url_.view() != ev_.current_module_url)
            module_url_ = util::SharedString(ev_.current_module_url);
        r.module_url = module_url_;
        // media_text() has to be called before the shared copies are looked at, since it is what
        // clears them when the queries have changed. Reading them first could give this rule the
        // queries of an earlier one.
        if (const std::string* media = media_text()) {
            if (!last_shared_media_text_) {
                last_shared_media_text_ = std::make_shared<const std::string>(*media);
                last_snapshot_ = media_snapshot(*media);
            }
            r.media_text = last_shared_media_text_;
            r.media_queries = last_snapshot_;
        }
        r.selectors = texts;
        r.extension_start = extension_start;
        r.position = position;
        std::vector<StyleRuleRecord>& records = ev_.registered_style_rules;
        // Room for as many records as the thread's last compilation made: a style is mostly
        // compiled again, and growing the list step by step moves every record many times.
        if (records.capacity() == 0) records.reserve(t_style_rule_record_room);
        records.push_back(std::move(r));
        // The room only grows, and never past the bound. A compilation with 20000 rules leaves it
        // at 16384, and a later one with 300 rules on the same thread still reserves 16384 at its
        // first record.
        if (records.size() > t_style_rule_record_room && records.size() <= kMaxStyleRuleRecordRoom)
            t_style_rule_record_room = records.size();
    }

  private:
    // Rules in a row under the same queries take the text written for the first of them.
    // Null outside @media.
    const std::string* media_text() {
        // The pointer returned at the end leads into last_media_text_ and holds only until a call
        // finds other queries, so callers copy the text at once.
        if (ev_.media_queries.empty()) return nullptr;
        // Spans are left out on purpose: the same queries written elsewhere reuse the text. The
        // shared snapshot therefore carries the spans of the block it was made from, which is why
        // register_style_rule takes media_query_span from the live list.
        const auto same_text = [](const MediaQuery& a, const MediaQuery& b) {
            return a.conjunction == b.conjunction && a.modifier == b.modifier &&
                   a.type == b.type && a.conditions == b.conditions;
        };
        // The four-iterator form of std::equal gives false for lists of different lengths, so
        // entering or leaving a nested query is noticed. The output style is part of the key
        // because it is an input to the text.
        if (!last_media_text_ || last_compressed_ != ev_.compressed ||
            !std::equal(ev_.media_queries.begin(), ev_.media_queries.end(),
                        last_media_queries_.begin(), last_media_queries_.end(), same_text)) {
            last_media_text_ = media_queries_conjunction_text(ev_.media_queries, ev_.compressed);
            last_media_queries_ = ev_.media_queries;
            last_compressed_ = ev_.compressed;
            // Both copies must be cleared together: register_style_rule tests only the shared text
            // and then rebuilds the pair.
            last_shared_media_text_.reset();
            last_snapshot_.reset();
        }
        return &*last_media_text_;
    }
    // Rules under the same queries share one snapshot of them (the text names them).
    [[gnu::noinline]] std::shared_ptr<const std::vector<MediaQuery>> media_snapshot(
        const std::string& text) {
        // The lookup inserts a null entry for a new text, filled just below. For rules under
        // queries A, B, A, the third finds A's snapshot again although last_media_text_ had moved
        // on to B.
        auto& shared = media_snapshots_[text];
        if (!shared) shared = std::make_shared<const std::vector<MediaQuery>>(ev_.media_queries);
        return shared;
    }

    Evaluator& ev_;
    std::unordered_map<std::string, std::shared_ptr<const std::vector<MediaQuery>>> media_snapshots_;
    util::SharedString module_url_;  // the last rule's, shared by the rules after it in its module
    std::vector<MediaQuery> last_media_queries_;
    std::optional<std::string> last_media_text_;
    // A shared copy of the text above and its snapshot, made at the first rule that needs them.
    std::shared_ptr<const std::string> last_shared_media_text_;
    std::shared_ptr<const std::vector<MediaQuery>> last_snapshot_;
    bool last_compressed_ = false;
};

}  // namespace

Evaluator::Evaluator() {
    util::scanned::take();  // what a compilation before this one read is not this one's
    var_scopes.push_back(SharedVariableTable::make());
    semi_global_flags.push_back(true);
    // Unlike the variable scope, these two start as empty slots without a table. Code that walks
    // them must test a slot before using it, as evaluate_include does.
    function_scopes.emplace_back();
    mixin_scopes.emplace_back();
    records_ = std::make_unique<ExtendRecords>(*this);
    style_rules = records_.get();
}

Evaluator::~Evaluator() {
    // A callable holds the tables it was defined in, and those tables hold the callable: drop
    // every captured environment so that the whole web is freed. A memo points into this
    // evaluator's write stamps: it goes too.
    content_stack.clear();
    // The list holds weak pointers, so callables already freed are skipped. The locked pointer is
    // needed for the whole body: releasing the environment can drop the tables that held the
    // callable, and its memo is still touched afterwards.
    for (const std::weak_ptr<UserCallable>& w : callables)
        if (std::shared_ptr<UserCallable> c = w.lock()) {
            c->release_environment();
            c->result_memo().results.release();
        }
}

CompileError not_yet(std::string_view construct, SourceSpan span) {
    // For "this statement" the message reads "lirra: this build cannot evaluate this statement
    // yet".
    return diag::error_at("lirra: this build cannot evaluate " + std::string(construct) + " yet",
                          span);
}

EvalOutcome evaluate_statements(Evaluator& ev, std::span<const ast::Statement> statements,
                                std::span<const std::string> parent_selectors,
                                OutputTarget& target) {
    // Tested once for each list, before its first statement, so endless nesting ends in an error
    // instead of a crash.
    if (util::stack_limit_reached(kStatementStackMargin))
        return diag::error_from_message(kStackOverflowMessage);
    for (const ast::Statement& st : statements) {
        EvalOutcome done = evaluate_one(ev, st, parent_selectors, target);
        // What earlier statements wrote to the target stays there; nothing is rolled back here.
        if (!done) return done;
    }
    return ok_status();
}

namespace {

// Appends the text of the pieces to `out`.
Status write_interpolation(Evaluator& ev, const ast::Interpolation& pieces, std::string& out) {
    // Pieces are evaluated and written strictly in order. On an error `out` keeps the pieces
    // written so far, and both callers then drop it.
    for (const ast::InterpolationPiece& p : pieces.pieces) {
        if (const util::SharedString* t = p.text()) {
            out += t->view();
            continue;
        }
        Result<value::Value> v = evaluate_expression_checked(ev, *p.expression());
        if (!v) return std::move(v).error();
        if (std::optional<std::string> bad = check_css_value(v.value()))
            return diag::error_from_message(*bad);
        // A string that would pass the bound is refused before it is copied.
        const auto* s = v.value().as<value::SassString>();
        // Only a string's length is known before writing. If the limit were 100, a 20-byte string
        // after 90 bytes would be refused with `out` still at 90. Other values are written first
        // and measured by the second test.
        const bool over = s && out.size() + s->text.size() > kTextLimit;
        if (!over) value::write_for_interpolation(v.value(), out);
        if (over || out.size() > kTextLimit)
            return diag::error_at(kTextLimitMessage, expr::expression_position(*p.expression()));
    }
    return ok_status();
}

// Where a shared interpolated text is written before its block copies it, so that the text
// costs the block alone. A piece may interpolate again (a function whose body does): the
// nested text finds the room taken and writes into a string of its own.
struct InterpolationRoom : util::KeptText {};

class InterpolationRoomUse : public util::KeptTextUse {
  public:
    InterpolationRoomUse()
        : KeptTextUse(arena::ThreadRecord<InterpolationRoom>::get(), size_t{16} << 10) {}
};

}  // namespace

Result<std::string> interpolation_to_string(Evaluator& ev, const ast::Interpolation& pieces) {
    // A guess for the reservation alone: text pieces count in full and each expression as 8. For
    // "a-#{$x}-b" that is 2 + 8 + 2 = 12; a longer result just makes the string grow.
    size_t estimate = 0;
    for (const ast::InterpolationPiece& p : pieces.pieces)
        estimate += p.is_text() ? p.text()->size() : 8;
    std::string out;
    out.reserve(estimate);
    if (Status st = write_interpolation(ev, pieces, out); !st) return std::move(st).error();
    return out;
}

Result<util::SharedString> evaluate_interpolation_to_str(Evaluator& ev,
                                                         const ast::Interpolation& pieces) {
    if (pieces.pieces.size() == 1) {
        if (const util::SharedString* t = pieces.pieces[0].text()) return *t;
        // A lone "#{...}" giving a string is that string's text: its block is shared.
        Result<value::Value> v = evaluate_expression_checked(ev, *pieces.pieces[0].expression());
        if (!v) return std::move(v).error();
        if (std::optional<std::string> bad = check_css_value(v.value()))
            return diag::error_from_message(*bad);
        if (const auto* s = v.value().as<value::SassString>()) return s->text;
        // Taken only after the expression has been evaluated, so an interpolation nested in that
        // expression finds the thread's room free.
        InterpolationRoomUse room;
        value::write_for_interpolation(v.value(), room.text());
        if (room.text().size() > kTextLimit)
            return diag::error_at(kTextLimitMessage,
                                  expr::expression_position(*pieces.pieces[0].expression()));
        return util::SharedString(std::string_view(room.text()));
    }
    // Here the room is held while the pieces are evaluated, because text gathered so far must
    // survive between them. This is the case in which a nested interpolation has to use its own
    // string.
    InterpolationRoomUse room;
    if (Status st = write_interpolation(ev, pieces, room.text()); !st)
        return std::move(st).error();
    // The result is built before `room` is destroyed, so the view is still good while it is read.
    return util::SharedString(std::string_view(room.text()));
}

std::string value_to_css_text(Evaluator& ev, const value::Value& v) {
    // The buffer belongs to the evaluator and is reused by each call, which saves growing a new
    // string every time. The caller gets its own copy, so a later call can't change a text already
    // returned.
    ev.css_text_buffer.clear();
    value::write_value(v, ev.css_text_buffer, ev.compressed);
    return std::string(ev.css_text_buffer);
}

}  // namespace lirra::eval
