// Property declarations: plain, nested (the name becomes a prefix of the declarations inside) and
// custom properties (the value stays text). Each becomes a children-form declaration handed to
// the output target.
#include <algorithm>

#include "arena/arena.h"
#include "eval/evaluator.h"
#include "eval/literals.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

constexpr std::string_view kTopLevel = "top-level declarations aren't allowed";
constexpr std::string_view kNestedCustom =
    "Declarations whose names begin with \"--\" may not be nested.";

// The length is zero: errors about a declaration carry only the place where the statement starts.
SourceSpan statement_span(uint64_t line, uint64_t column) {
    return SourceSpan{line, column, 0};
}

// The name, trimmed, with the prefix of an enclosing nested property applied.
Result<util::SharedString> declaration_name(Evaluator& ev, const ast::Interpolation& name,
                                            bool with_prefix) {
    Result<util::SharedString> n = evaluate_interpolation_to_str(ev, name);
    // `v` views the text inside `n`, which the next statement may move away, so it must not be
    // read after `trimmed` is made.
    if (!n) return n;
    // A name that starts and ends with a printable ASCII character (most do) has nothing to trim.
    const std::string_view v = n.value().view();
    // Bytes from 0x80 up count as not printable here, so a name that starts or ends with one takes
    // the slower trimming path.
    auto printable = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
    util::SharedString trimmed = !v.empty() && printable(v.front()) && printable(v.back())
                                     ? std::move(n).value()
                                     : trimmed_shared_str(std::move(n).value());
    // The prefix is joined after trimming, so that no space lands inside the name: " size " under
    // the prefix "font" becomes "font-size".
    if (with_prefix && ev.property_prefix)
        return util::SharedString(std::string(ev.property_prefix->view()) + "-" +
                                  std::string(trimmed.view()));
    return trimmed;
}

// The checks every declaration value passes; `empty_list_check` only for plain declarations.
[[gnu::noinline]] std::optional<CompileError> check_value_of_kind(const value::Value& v,
                                                                  SourceSpan span,
                                                                  bool empty_list_check) {
    using value::ValueKind;
    switch (v.kind()) {
        case ValueKind::Map:
        case ValueKind::FunctionRef:
        case ValueKind::MixinRef:
        case ValueKind::ModuleRef:
            return diag::error_at(value::inspect_for_message(v) + " isn't a valid CSS value.",
                                  span);
        case ValueKind::List: {
            if (!util::stack_limit_reached())
                if (const value::Value* inner = value::find_non_css_value(v))
                    return diag::error_at(
                        value::inspect_for_message(*inner) + " isn't a valid CSS value.", span);
            const auto& list = v.get<value::SassList>();
            // With the flag off, an empty list without brackets passes, as it does for the value
            // of a nested declaration.
            if (empty_list_check && list.size() == 0 && !list.bracketed)
                return diag::error_at("() isn't a valid CSS value.", span);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<CompileError> check_value(const value::Value& v, SourceSpan span,
                                        bool empty_list_check) {
    // The inline kind test lets numbers, strings and colours through without a call to the
    // out-of-line check.
    if (!may_be_invalid_css(v)) return std::nullopt;
    return check_value_of_kind(v, span, empty_list_check);
}

CssSpan declaration_span(Evaluator& ev, uint64_t line, uint64_t column, uint64_t end_line) {
    CssSpan span;
    if (line == 0 && column == 0) return span;
    span.source = current_source_id(ev);
    span.line = static_cast<uint32_t>(line);
    span.end_line = static_cast<uint32_t>(end_line ? end_line : line);
    span.column = static_cast<uint32_t>(column);
    span.column0 = column > 0 ? static_cast<uint32_t>(column - 1) : 0;
    return span;
}

// Filled in where the target keeps it: a declaration is never moved after it is made.
void emit_declaration(Evaluator& ev, OutputTarget& target, util::SharedString&& name,
                      std::string&& text, bool important, bool custom, const CssSpan& span,
                      DeclarationPosition position) {
    // The flag is cleared before the target is asked for a place, so it is also cleared when the
    // declaration is dropped.
    ev.previous_rule_empty = false;
    CssDeclaration* d = emit_css_declaration(target, span);
    // A target at the top level gives no declaration to fill in; the name and text are then left
    // where they were.
    if (!d) return;
    d->important = important;
    d->custom = custom;
    d->value_position[0] = position.source_id;
    d->value_position[1] = position.line;
    d->value_position[2] = position.column;
    d->name = std::move(name);
    d->value = std::move(text);
}

// Sets the prefix of nested property names and puts the enclosing one back when it goes.
class PrefixScope {
  public:
    PrefixScope(Evaluator& ev, util::SharedString prefix) : ev_(ev) {
        // `saved_` starts empty, so the swap both keeps the enclosing prefix, or its absence, and
        // empties the evaluator's for the new one. The new prefix replaces the old one instead of
        // adding to it, so callers pass a name that already includes the enclosing prefix.
        saved_.swap(ev.property_prefix);
        ev.property_prefix.emplace(std::move(prefix));
    }
    ~PrefixScope() { ev_.property_prefix.swap(saved_); }
    PrefixScope(const PrefixScope&) = delete;
    PrefixScope& operator=(const PrefixScope&) = delete;

  private:
    Evaluator& ev_;
    std::optional<util::SharedString> saved_;
};

// A plain declaration with its value: nothing for null or an empty text.
[[gnu::always_inline]] inline EvalOutcome emit_declaration_value(
    Evaluator& ev, const ast::Statement::Declaration& d, OutputTarget& target,
    util::SharedString name, const value::Value& v) {
    // "!important" after a value that writes nothing is all the value there is, as when it
    // is written alone.
    if (v.is_null() && !d.important) return ok_status();
    std::string text;
    if (!v.is_null()) {
        // Null skips the check and the conversion and goes on with an empty text; it gets this far
        // only with `!important`.
        if (std::optional<CompileError> bad =
                check_value(v, statement_span(d.line, d.column), true))
            return std::move(*bad);
        text = value_to_css_text(ev, v);
    }
    bool important = d.important;
    // An empty text normally means no declaration at all. With `!important` that word becomes the
    // whole value, and the flag is cleared because the text now says it.
    if (text.empty()) {
        if (!important) return ok_status();
        text = "!important";
        important = false;
    }
    // The output is charged before anything is emitted, so a declaration past the bound is never
    // added. It also has to come before the name and text are moved into the declaration, since it
    // reads their sizes.
    if (std::string_view over = spend_output(ev, name.size(), text.size()); !over.empty())
        return diag::error_at(over, statement_span(d.line, d.column));
    DeclarationPosition position =
        scope::variable_declaration_span(ev, d.value, d.value_line, d.value_column);
    emit_declaration(ev, target, std::move(name), std::move(text), important, false,
                     declaration_span(ev, d.line, d.column, d.value_end_line), position);
    return ok_status();
}

}  // namespace

EvalOutcome evaluate_declaration(Evaluator& ev, const ast::Statement::Declaration& d,
                                 OutputTarget& target) {
    const SourceSpan span = statement_span(d.line, d.column);
    // The place is checked before the name is evaluated, so a top-level declaration gives this
    // error even when its name would fail as well.
    if (target.kind == OutputTarget::Kind::Root) return diag::error_at(kTopLevel, span);
    Result<util::SharedString> name = declaration_name(ev, d.name, true);
    if (!name) return std::move(name).error();
    // A literal held by the node is written straight from there, without evaluating the
    // expression. Each path below moves the name out, which works because each one returns at
    // once.
    if (const value::Value* literal = expr::literal_in_node(d.value))
        return emit_declaration_value(ev, d, target, std::move(name).value(), *literal);
    // A variable's value is written where its scope keeps it.
    if (d.value.kind() == ast::ExpressionKind::Variable)
        if (const value::Value* kept =
                expr::variable_kept_value(ev, d.value.get<ast::Expression::Variable>()))
            return emit_declaration_value(ev, d, target, std::move(name).value(), *kept);
    // This also takes variables for which no kept value was found, so a failing lookup ends as a
    // completed error here.
    Result<value::Value> v = evaluate_expression_checked(ev, d.value);
    if (!v) return std::move(v).error();
    return emit_declaration_value(ev, d, target, std::move(name).value(), v.value());
}

EvalOutcome evaluate_nested_declaration(Evaluator& ev, const ast::Statement::NestedDeclaration& d,
                                        std::span<const std::string> parent_selectors,
                                        OutputTarget& target) {
    const SourceSpan span = statement_span(d.line, d.column);
    if (target.kind == OutputTarget::Kind::Root) return diag::error_at(kTopLevel, span);
    // Only inside another nested property is the name tested, and it is tested before it is
    // evaluated. Leading whitespace of the first text piece is skipped by hand, since the name is
    // not trimmed yet: "\n  --x" is still recognised.
    if (ev.property_prefix && !d.name.pieces.empty())
        if (const util::SharedString* first = d.name.pieces[0].text()) {
            std::string_view t = first->view();
            size_t i = 0;
            while (i < t.size() &&
                   (t[i] == '\t' || t[i] == '\n' || t[i] == '\f' || t[i] == '\r' || t[i] == ' '))
                ++i;
            if (t.substr(i).starts_with("--")) return diag::error_at(kNestedCustom, span);
        }
    Result<util::SharedString> name = declaration_name(ev, d.name, true);
    if (!name) return std::move(name).error();
    // The property's own value is optional and is written before its children: `font: bold { size:
    // 1px }` gives `font: bold`, then `font-size: 1px`.
    if (d.value) {
        Result<value::Value> v = evaluate_expression_checked(ev, *d.value);
        if (!v) return std::move(v).error();
        // A null value writes nothing for the property itself, but the children below still run.
        if (!v.value().is_null()) {
            if (std::optional<CompileError> bad = check_value(v.value(), span, false))
                return std::move(*bad);
            std::string text = value_to_css_text(ev, v.value());
            if (std::string_view over = spend_output(ev, name.value().size(), text.size());
                !over.empty())
                return diag::error_at(over, span);
            // The name is copied, not moved, because it is needed again as the prefix of the
            // children.
            emit_declaration(ev, target, util::SharedString(name.value()), std::move(text), false,
                             false,
                             declaration_span(ev, d.line, d.column, d.value_line), {});
        }
    }
    // Declared outside the block so that the enclosing prefix is back in place before a failure of
    // the children is returned.
    EvalOutcome nested = ok_status();
    {
        PrefixScope prefix(ev, name.value());
        nested = evaluate_statements(ev, d.children, parent_selectors, target);
    }
    if (!nested) return nested;
    // Whatever the children left in this flag is overwritten once they have all succeeded.
    ev.previous_rule_empty = false;
    return ok_status();
}

EvalOutcome evaluate_custom_property(Evaluator& ev,
                                     const ast::Statement::CustomPropertyDeclaration& d,
                                     OutputTarget& target) {
    const SourceSpan span = statement_span(d.line, d.column);
    if (target.kind == OutputTarget::Kind::Root) return diag::error_at(kTopLevel, span);
    // An enclosing prefix is refused here, which is why the name is then made without one.
    if (ev.property_prefix) return diag::error_at(kNestedCustom, span);
    Result<util::SharedString> name = declaration_name(ev, d.name, false);
    if (!name) return std::move(name).error();
    // The text is neither checked nor trimmed, and an empty one is still emitted, unlike the value
    // of a plain declaration.
    Result<std::string> text = interpolation_to_string(ev, d.value);
    if (!text) return std::move(text).error();
    DeclarationPosition position;
    // Recorded positions count lines from zero. The test for 0 keeps the subtraction from wrapping
    // when the value has no line.
    if (ev.track_declarations && d.value_line != 0)
        position = {current_source_id(ev), static_cast<uint32_t>(d.value_line - 1), 0};
    if (std::string_view over = spend_output(ev, name.value().size(), text.value().size());
        !over.empty())
        return diag::error_at(over, span);
    uint64_t end_line =
        d.value_line + static_cast<uint64_t>(std::count(text.value().begin(),
                                                        text.value().end(), '\n'));
    emit_declaration(ev, target, std::move(name).value(), std::move(text).value(), false, true,
                     declaration_span(ev, d.line, d.column, end_line), position);
    return ok_status();
}

}  // namespace lirra::eval
