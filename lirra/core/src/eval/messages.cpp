// What the user is told while evaluation runs: @debug, @warn and @error, and the call stack that
// gives their messages and every error a trace. Also the identity of the running stylesheet,
// which callables and content blocks switch while they run.
#include "eval/evaluator.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

// A string's text without quotes; any other value's inspect text.
std::string shown_text(const value::Value& v) {
    if (const auto* s = v.as<value::SassString>()) return std::string(s->text.view());
    std::string out;
    value::write_inspect(v, out);
    return out;
}

diag::WarningSite site_of(const Evaluator& ev, std::span<const CallFrame> frames) {
    return diag::WarningSite{ev.report_positions,      ev.in_dependency,
                             ev.current_source.view(), ev.current_url.view(),
                             ev.ascii_excerpts,        frames,
                             {}};
}

}  // namespace

StylesheetContext current_stylesheet(const Evaluator& ev) {
    return StylesheetContext{ev.current_url, ev.current_canonical_url, ev.current_source,
                             ev.current_base_directory};
}

std::optional<StylesheetContext> switch_stylesheet_context(Evaluator& ev,
                                                           const StylesheetContext* context) {
    std::optional<StylesheetContext> saved;
    if (context) switch_stylesheet_context_into(ev, *context, saved);
    return saved;
}

void switch_stylesheet_context_into(Evaluator& ev, const StylesheetContext& context,
                                    std::optional<StylesheetContext>& saved) {
    auto same = [](const util::SharedString& a, const util::SharedString& b) {
        return a.same_block(b) || a.view() == b.view();
    };
    if (same(context.url, ev.current_url) &&
        same(context.canonical_url, ev.current_canonical_url))
        return;
    // The caller's strings move out and come back on restore: no count goes up or down for them.
    saved = StylesheetContext{std::move(ev.current_url), std::move(ev.current_canonical_url),
                              std::move(ev.current_source), std::move(ev.current_base_directory),
                              ev.cached_source_id};
    ev.current_url = context.url;
    ev.current_canonical_url = context.canonical_url;
    ev.current_source = context.source;
    ev.current_base_directory = context.base_directory;
    ev.cached_source_id = 0;
}

void restore_stylesheet_context(Evaluator& ev, std::optional<StylesheetContext>&& saved) {
    if (!saved) return;
    ev.current_url = std::move(saved->url);
    ev.current_canonical_url = std::move(saved->canonical_url);
    ev.current_source = std::move(saved->source);
    ev.current_base_directory = std::move(saved->base_directory);
    // The caller's stylesheet again, and so its id: no search of the ids by its URL.
    ev.cached_source_id = saved->source_id;
}

// The caller's frame name goes into the pushed frame and comes back out of it when the frame
// goes; both are views, so a call copies no name.
void push_call_frame(Evaluator& ev, SourceSpan span, std::string_view name, bool is_content) {
    ev.call_frames.push_back(RunningFrame{ev.current_url, ev.current_source.view(), span.line,
                                          span.column, span.length, ev.running_frame_name(),
                                          is_content});
    // A null view stands for the root: an empty name keeps a text of its own.
    ev.frame_name = name.data() ? name : std::string_view("", 0);
}

void pop_call_frame(Evaluator& ev) {
    if (ev.call_frames.empty()) return;
    ev.frame_name = ev.call_frames.back().name;
    ev.call_frames.pop_back();
}

// The running stylesheet's URL is kept in its display form already ("-" for standard input, a
// path relative to the working directory for files).
std::string display_url(const Evaluator& ev, std::string_view url) {
    (void)ev;
    return std::string(url);
}

EvalOutcome evaluate_debug_rule(Evaluator& ev, const ast::Expression& e, uint64_t line,
                                uint64_t column) {
    (void)column;
    Result<value::Value> v = evaluate_expression_checked(ev, e);
    if (!v) return std::move(v).error();
    std::string text = shown_text(v.value());
    diag::WarningSite site = site_of(ev, {});
    if (ev.warnings) {
        ev.warnings->debug_rule(site, line, text);
    } else {
        diag::Warnings plain;
        plain.debug_rule(site, line, text);
    }
    return ok_status();
}

EvalOutcome evaluate_warn_rule(Evaluator& ev, const ast::Expression& e, uint64_t line,
                               uint64_t column) {
    Result<value::Value> v = evaluate_expression_checked(ev, e);
    if (!v) return std::move(v).error();
    std::string text = shown_text(v.value());
    // The frames give the record its line; the trace is written only when positions are reported.
    std::vector<CallFrame> frames = capture_call_stack(ev, line, column);
    diag::WarningSite site = site_of(ev, frames);
    if (ev.warnings) {
        ev.warnings->warn_rule(site, text);
    } else {
        diag::Warnings plain;
        plain.warn_rule(site, text);
    }
    return ok_status();
}

EvalOutcome evaluate_error_rule(Evaluator& ev, const ast::Expression& e, SourceSpan span) {
    Result<value::Value> v = evaluate_expression_checked(ev, e);
    if (!v) return std::move(v).error();
    CompileError error = diag::error_from_message(value::inspect_for_message(v.value()));
    if (!ev.report_positions) return error;
    std::vector<CallFrame> frames;
    if (ev.call_frames.empty()) {
        frames.push_back(CallFrame{ev.current_url, ev.current_source.view(), span.line,
                                   span.column, span.length,
                                   std::string(ev.running_frame_name()), false});
    } else {
        frames.reserve(ev.call_frames.size());
        for (auto it = ev.call_frames.rbegin(); it != ev.call_frames.rend(); ++it)
            frames.push_back(to_call_frame(*it));
    }
    // Inside a callable the error points at the call that entered it (passing over @content
    // frames), and the trace reads from there outwards.
    size_t first = 0;
    while (first < frames.size() && frames[first].is_content) ++first;
    if (first == frames.size()) first = 0;
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(first));
    error.line = frames.front().line;
    error.column = frames.front().column;
    error.length = frames.front().length;
    error.rendered = format_error_with_trace(error, frames, ev.ascii_excerpts);
    return error;
}

CompileError invalid_css_value_error(const value::Value& v, uint64_t line, uint64_t column) {
    return diag::error_at(value::inspect_for_message(v) + " isn't a valid CSS value.",
                          {line, column, 0});
}

}  // namespace lirra::eval
