// What the user is told while evaluation runs: @debug, @warn and @error, and the call stack that
// gives their messages and every error a trace. Also the identity of the running stylesheet,
// which callables and content blocks switch while they run.
#include "eval/evaluator.h"
#include "util/limits.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

// At least the bytes of the inspect text of `v`: the texts of the strings within it, each time
// one is met, and a byte for every other element, counted up to just past `limit`. A text sure
// to pass the bound is refused before the writer builds it (a list holding one long string
// three times would be written up to twice the bound first).
uint64_t least_inspect_bytes(const value::Value& v, uint64_t limit) {
    uint64_t bytes = 0;
    std::vector<const value::Value*> pending;
    auto count = [&](const value::Value& e) {
        if (const auto* s = e.as<value::SassString>())
            bytes += s->text.size();
        else if (e.kind() == value::ValueKind::List || e.kind() == value::ValueKind::Map)
            pending.push_back(&e);
        else
            ++bytes;
    };
    count(v);
    while (!pending.empty() && bytes <= limit) {
        const value::Value* at = pending.back();
        pending.pop_back();
        if (const auto* l = at->as<value::SassList>()) {
            for (const value::Value& e : l->items()) count(e);
        } else if (const auto* m = at->as<value::SassMap>()) {
            for (const value::ValuePair& p : m->pairs()) {
                count(p.first);
                count(p.second);
            }
        }
    }
    return bytes;
}

// A string's text without quotes, borrowed from it; any other value's inspect text, written into
// `room`. Null when that text passes the bound of one value's text, where the inspect writer
// stops: a cut text is refused, as inspect() refuses it, rather than shown as if whole.
std::optional<std::string_view> shown_text(const value::Value& v, std::string& room) {
    if (const auto* s = v.as<value::SassString>()) return s->text.view();
    if (least_inspect_bytes(v, kTextLimit) > kTextLimit) return std::nullopt;
    value::write_inspect(v, room);
    if (room.size() > kTextLimit) return std::nullopt;
    return std::string_view(room);
}

// The error when a message's text may not be written: it passed the bound of one value's text,
// or the messages of the compilation would pass theirs together with it, which ends the
// compilation instead of writing on.
std::optional<CompileError> message_over_bound(Evaluator& ev,
                                               const std::optional<std::string_view>& text,
                                               uint64_t line, uint64_t column) {
    if (!text) return finish_error(ev, diag::error_at(kTextLimitMessage, {line, column, 0}));
    if (ev.message_bytes + text->size() > kMessageLimit)
        return finish_error(ev, diag::error_at(kMessageLimitMessage, {line, column, 0}));
    return std::nullopt;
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
    std::string room;
    const std::optional<std::string_view> text = shown_text(v.value(), room);
    if (std::optional<CompileError> over = message_over_bound(ev, text, line, column))
        return std::move(*over);
    diag::WarningSite site = site_of(ev, {});
    if (ev.warnings) {
        ev.message_bytes += ev.warnings->debug_rule(site, line, *text);
    } else {
        diag::Warnings plain;
        ev.message_bytes += plain.debug_rule(site, line, *text);
    }
    return ok_status();
}

EvalOutcome evaluate_warn_rule(Evaluator& ev, const ast::Expression& e, uint64_t line,
                               uint64_t column) {
    Result<value::Value> v = evaluate_expression_checked(ev, e);
    if (!v) return std::move(v).error();
    std::string room;
    const std::optional<std::string_view> text = shown_text(v.value(), room);
    if (std::optional<CompileError> over = message_over_bound(ev, text, line, column))
        return std::move(*over);
    // The frames give the record its line; the trace is written only when positions are reported.
    std::vector<CallFrame> frames = capture_call_stack(ev, line, column);
    diag::WarningSite site = site_of(ev, frames);
    if (ev.warnings) {
        ev.message_bytes += ev.warnings->warn_rule(site, *text);
    } else {
        diag::Warnings plain;
        ev.message_bytes += plain.warn_rule(site, *text);
    }
    return ok_status();
}

EvalOutcome evaluate_error_rule(Evaluator& ev, const ast::Expression& e, SourceSpan span) {
    Result<value::Value> v = evaluate_expression_checked(ev, e);
    if (!v) return std::move(v).error();
    // Like inspect()'s text, the message stays within the bound of one value's text, where the
    // inspect writer stops: a cut message is refused rather than given as if whole.
    if (least_inspect_bytes(v.value(), kTextLimit) > kTextLimit)
        return finish_error(ev, diag::error_at(kTextLimitMessage, span));
    std::string message = value::inspect_for_message(v.value());
    if (message.size() > kTextLimit)
        return finish_error(ev, diag::error_at(kTextLimitMessage, span));
    CompileError error = diag::error_from_message(message);
    message = std::string();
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
