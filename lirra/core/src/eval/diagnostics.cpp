// Evaluation errors and warnings as the user sees them: errors completed with their excerpt and
// trace, deprecation warnings through the compilation's warning state, the memo of colour calls
// already reported, the numeric source ids of stylesheets and the two-place excerpt test.
#include <algorithm>
#include <bit>
#include <cstring>

#include "ast_writer/scan.h"
#include "diag/excerpt.h"
#include "eval/evaluator.h"
#include "util/name_table.h"
#include "util/text.h"

namespace lirra::eval {
namespace {

// Once this many calls are stored, new ones are no longer remembered and count as unseen each
// time.
constexpr size_t kDeprecatedCallMemoLimit = 4096;

uint64_t mix_text(uint64_t h, std::string_view text) {
    return util::name_hash_mix(h, util::name_hash(text));
}

// Calls with any other kind of argument, or with a number of compound units, are never remembered,
// so they are never taken for repeats.
bool memo_value_allowed(const value::Value& v) {
    if (const auto* n = v.as<value::Number>()) return n->units.empty() || n->units.is_single();
    return v.kind() == value::ValueKind::Color;
}

}  // namespace

// The frames run from the innermost outwards: first the running position under the running frame's
// name, then the pending calls from last pushed to first. Each pending frame holds the name of its
// caller, so names and positions line up.
std::vector<CallFrame> capture_call_stack(const Evaluator& ev, uint64_t line, uint64_t column) {
    std::vector<CallFrame> frames;
    frames.reserve(ev.call_frames.size() + 1);
    frames.push_back(CallFrame{ev.current_url, ev.current_source.view(), line, column, 0,
                               std::string(ev.running_frame_name())});
    for (auto it = ev.call_frames.rbegin(); it != ev.call_frames.rend(); ++it)
        frames.push_back(to_call_frame(*it));
    return frames;
}

CompileError finish_error(Evaluator& ev, CompileError error) {
    if (error.rendered || !ev.report_positions || error.line == 0) return error;
    // The position is settled before the stack is captured, so that the excerpt and the innermost
    // frame name the same place.
    SourceSpan located = diag::locate_span(ev.current_source.view(), error.span());
    error.line = located.line;
    error.column = located.column;
    std::vector<CallFrame> frames = capture_call_stack(ev, located.line, located.column);
    error.rendered = format_error_with_trace(error, frames, ev.ascii_excerpts);
    return error;
}

}  // namespace lirra::eval

namespace lirra::ast {
// What was worked out about a stylesheet, kept with it. Each part is filled at the first request;
// a part that is present but empty means the statements were walked and gave nothing, so they are
// not walked again.
struct SheetScan {
    std::optional<std::vector<ast_writer::Finding>> deprecations;
    std::optional<std::vector<std::string>> globals;
};
}  // namespace lirra::ast

namespace lirra::eval {

namespace {
ast::SheetScan& scan_of(const ast::Stylesheet& sheet) {
    if (!sheet.scan) sheet.scan = std::make_shared<ast::SheetScan>();
    return *sheet.scan;
}
}  // namespace

const std::vector<std::string>& global_variable_names(const ast::Stylesheet& sheet) {
    ast::SheetScan& scan = scan_of(sheet);
    // `emplace` creates the empty list first and the collector appends to it in place. The
    // reference returned points into the sheet's own record, so it must not outlive the sheet.
    if (!scan.globals) collect_global_variable_names(sheet.statements, scan.globals.emplace());
    return *scan.globals;
}

namespace {

// The site starts without frames, since the call stack is captured only for a warning that is
// really written.
diag::WarningSite warning_site(const Evaluator& ev) {
    return diag::WarningSite{true,
                             ev.in_dependency,
                             ev.current_source.view(),
                             ev.current_url.view(),
                             ev.ascii_excerpts,
                             {},
                             {}};
}

// A deprecation `settle_unwritten_deprecation` has left unsettled.
void write_deprecation(Evaluator& ev, diag::WarningSite& site, const diag::Deprecation& d,
                       SourceSpan span) {
    std::vector<CallFrame> frames = capture_call_stack(ev, span.line, span.column);
    site.frames = frames;
    ev.warnings->write_deprecation(site, d, span);
    // The loop in `warn_stylesheet_deprecations` uses one site for all its findings, while
    // `frames` ends with this function, so the site must let go of them here.
    site.frames = {};
}

}  // namespace

void warn_stylesheet_deprecations(Evaluator& ev, const ast::Stylesheet& sheet) {
    if (!ev.warnings || !ev.report_positions) return;  // no warning could be given
    ast::SheetScan& scan = scan_of(sheet);
    if (!scan.deprecations) ast_writer::walk_statements(sheet.statements, scan.deprecations.emplace());
    if (scan.deprecations->empty()) return;
    // Most findings are settled by their id alone (past the repeat limit, or silenced): the
    // deprecation's texts are made only for one that is written.
    const diag::Deprecation import_id{{}, std::nullopt, diag::deprecation_id::kImport};
    const diag::Deprecation if_id{{}, std::nullopt, diag::deprecation_id::kIfFunction};
    diag::WarningSite site = warning_site(ev);
    for (const ast_writer::Finding& f : *scan.deprecations) {
        const bool import = f.kind == ast_writer::Finding::Kind::Import;
        if (ev.warnings->settle_unwritten_deprecation(site, import ? import_id : if_id, f.span))
            continue;
        write_deprecation(ev, site,
                          import ? diag::import_deprecation()
                                 : diag::if_function_deprecation(f.suggestion),
                          f.span);
    }
}

void warn_deprecation(Evaluator& ev, const diag::Deprecation& d, SourceSpan span) {
    if (!ev.warnings || !ev.report_positions) return;
    diag::WarningSite site = warning_site(ev);
    // Asked first, because a settled warning then costs no copy of the call stack.
    if (ev.warnings->settle_unwritten_deprecation(site, d, span)) return;
    write_deprecation(ev, site, d, span);
}

namespace {

// Apart from the cached answer, so that a call answered from it saves no registers.
[[gnu::noinline]] uint32_t find_current_source_id(Evaluator& ev) {
    // Callables and content blocks switch between a few files all the time: a URL block met
    // lately answers without hashing its text.
    for (size_t i = 0; i < std::size(ev.source_id_urls); ++i)
        if (ev.source_id_of_urls[i] != 0 &&
            ev.source_id_urls[i].same_block(ev.current_canonical_url))
            return ev.cached_source_id = ev.source_id_of_urls[i];
    uint32_t id = 0;
    // Reached when none of the recent URL blocks matched. Another block with the same text still
    // finds the id given earlier, since the table compares texts.
    if (auto it = ev.source_ids.find(ev.current_canonical_url.view()); it != ev.source_ids.end()) {
        id = it->second;
    } else {
        // Ids start at 1, because 0 stands for "not known" in the cached id and in the slots. The
        // size is read before the entry is added: the first stylesheet gets 0 + 1.
        id = static_cast<uint32_t>(ev.source_ids.size() + 1);
        ev.source_ids.emplace(std::string(ev.current_canonical_url.view()), id);
        if (ev.report_positions)
            ev.source_list.emplace_back(ev.current_url, ev.current_source);
    }
    // There are four slots, so ids 1 and 5 share slot 1 and the later one replaces the earlier. A
    // replaced URL is found again through the table.
    const size_t slot = id % std::size(ev.source_id_urls);
    ev.source_id_urls[slot] = ev.current_canonical_url;
    ev.source_id_of_urls[slot] = id;
    return ev.cached_source_id = id;
}

}  // namespace

uint32_t current_source_id(Evaluator& ev) {
    // The cached id is returned without a look at the current URL, so code that changes
    // `current_canonical_url` must clear or replace the id with it.
    if (ev.cached_source_id != 0) return ev.cached_source_id;
    return find_current_source_id(ev);
}

uint64_t hash_call_argument(uint64_t h, const value::Value& v) {
    h = util::name_hash_mix(h, static_cast<uint64_t>(v.kind()));
    switch (v.kind()) {
        case value::ValueKind::Number: {
            const auto& n = v.get<value::Number>();
            // Equal numbers hash equally: +0 and -0 alike.
            double x = n.value == 0 ? 0.0 : n.value;
            h = util::name_hash_mix(h, std::bit_cast<uint64_t>(x));
            // Only a single unit is mixed in; compound units leave the hash as it is, which is
            // allowed because equal hashes do not have to mean equal values.
            if (n.units.is_single()) h = mix_text(h, n.units.numerators()[0].view());
            return h;
        }
        case value::ValueKind::Color: {
            const auto& c = v.get<value::Color>();
            // Zeros of either sign are made alike here too, channel by channel.
            for (double x : {c.red, c.green, c.blue, c.alpha})
                h = util::name_hash_mix(h, std::bit_cast<uint64_t>(x == 0 ? 0.0 : x));
            if (c.space) h = util::name_hash_mix(h, static_cast<uint64_t>(c.space->space) + 1);
            return h;
        }
        case value::ValueKind::String: {
            const auto& s = v.get<value::SassString>();
            return util::name_hash_mix(mix_text(h, s.text.view()), s.quoted ? 1 : 0);
        }
        case value::ValueKind::Boolean:
            return util::name_hash_mix(h, v.get<value::Boolean>().value ? 1 : 0);
        // Other kinds add only their kind, so all lists, for example, hash alike.
        default:
            return h;
    }
}

bool seen_deprecated_call(Evaluator& ev, uint8_t kind, std::string_view name,
                          const std::optional<std::string>& ns, uint32_t line, uint32_t column,
                          std::span<const value::Value> positional,
                          std::span<const value::ValuePair> named) {
    // True means that this very call was stored before. False means that it was stored just now or
    // could not be, so the caller treats it as new. Arguments that cannot be remembered are ruled
    // out before any hashing.
    for (const value::Value& v : positional)
        if (!memo_value_allowed(v)) return false;
    for (const value::ValuePair& p : named)
        if (!memo_value_allowed(p.second)) return false;
    uint64_t h = mix_text(0, ev.current_url.view());
    h = mix_text(h, name);
    // The 1 or 0 keeps a call without a namespace apart from one whose namespace is empty.
    h = ns ? mix_text(util::name_hash_mix(h, 1), *ns) : util::name_hash_mix(h, 0);
    for (const value::Value& v : positional) h = hash_call_argument(h, v);
    // Named arguments are hashed, and later compared, in the order given, so the same ones in
    // another order count as a different call.
    for (const value::ValuePair& p : named) {
        if (const auto* key = p.first.as<value::SassString>()) h = mix_text(h, key->text.view());
        h = hash_call_argument(h, p.second);
    }
    uint64_t key = util::name_hash_mix(
        util::name_hash_mix(util::name_hash_mix(util::name_hash_mix(0, kind), line), column), h);
    auto it = ev.deprecated_call_memo.find(key);
    if (it != ev.deprecated_call_memo.end()) {
        // Different calls can share a key, so the stored texts and arguments are compared as well.
        // On a mismatch the stored call stays and the new one counts as unseen.
        const DeprecatedCall& c = it->second;
        if (c.url != ev.current_url.view() || c.name != name || c.ns != ns ||
            c.positional.size() != positional.size() || c.named.size() != named.size())
            return false;
        for (size_t i = 0; i < positional.size(); ++i)
            if (!value::equals(c.positional[i], positional[i])) return false;
        for (size_t i = 0; i < named.size(); ++i)
            if (!value::equals(c.named[i].first, named[i].first) ||
                !value::equals(c.named[i].second, named[i].second))
                return false;
        return true;
    }
    // The limit is tested after the lookup, so a full memo still recognises the calls it holds.
    if (ev.deprecated_call_memo.size() >= kDeprecatedCallMemoLimit) return false;
    DeprecatedCall call{std::string(ev.current_url.view()), std::string(name), ns,
                        std::vector<value::Value>(positional.begin(), positional.end()),
                        std::vector<value::ValuePair>(named.begin(), named.end())};
    ev.deprecated_call_memo.emplace(key, std::move(call));
    return false;
}

// False only when both sites lie in the same source, both cover more than one line and their line
// ranges meet; in every other case the answer is true.
bool span_differs(const SpanSite& a, const SpanSite& b) {
    if (a.url != b.url || a.source != b.source) return true;
    std::vector<diag::LineSlice> lines = diag::split_lines(a.source);
    const size_t last = lines.empty() ? 0 : lines.size() - 1;
    auto range = [&](const SpanSite& s) {
        // Lines count from 1, with 0 taken as the first, and a line past the end becomes the last
        // one.
        size_t start_line = std::min<size_t>(s.line > 0 ? s.line - 1 : 0, last);
        size_t column = s.column > 0 ? s.column - 1 : 0;
        size_t line = start_line;
        std::string_view text = lines.empty() ? std::string_view() : lines[line].text;
        size_t pos = 0;
        util::advance_chars(text, pos, column);
        // The column is counted in characters, but the length below in bytes: a three-byte
        // character takes 3 off `left`.
        uint64_t left = s.length;
        while (left > 0) {
            if (pos >= text.size()) {
                if (line >= last) break;
                ++line;
                text = lines[line].text;
                pos = 0;
                --left;  // the line break
                continue;
            }
            size_t before = pos;
            util::next_char(text, pos);
            size_t used = pos - before;
            // A length that ends inside a character stops at 0 instead of wrapping round.
            left = used >= left ? 0 : left - used;
        }
        return std::pair<size_t, size_t>{start_line, line};
    };
    auto [a0, a1] = range(a);
    auto [b0, b1] = range(b);
    // One site within a single line is enough for true, even when the other site covers that line.
    if (a0 == a1 || b0 == b1) return true;
    bool overlap = a0 <= b1 && b0 <= a1;
    return !overlap;
}

}  // namespace lirra::eval
