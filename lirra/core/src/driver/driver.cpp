/*
 * Turns one stylesheet's source into CSS text by running the parse, evaluate and combine stages
 * and then writing the nodes they yield. Both entry points go through run_compilation, which sets
 * up the stack budget and the scopes that a compilation lives in, and from there into run_stages,
 * which returns as soon as a stage fails. The text travels as a CompiledCss, whose start skips
 * bytes reserved for a charset mark. The size of the last output stays behind on the thread, one
 * value per style, to size the next buffer.
 */
#include "driver/driver.h"

#include <algorithm>
#include <filesystem>

#include "arena/arena.h"
#include "diag/excerpt.h"
#include "driver/hoist.h"
#include "driver/stages.h"
#include "emit/emit.h"
#include "eval/parse_cache.h"
#include "importer/load_path_importer.h"
#include "pathstyle/pathstyle.h"
#include "util/limits.h"

namespace lirra::driver {
namespace {

// A URL that does not convert to a path is taken as a path itself. The path "/a/b.scss" gives
// "/a", while a bare "b.scss" has an empty parent and gives none.
std::optional<std::string> parent_directory(const std::string& url) {
    std::string path = pathstyle::url_to_path(pathstyle::Style::Posix, url).value_or(url);
    std::string parent = std::filesystem::path(path).parent_path().string();
    if (parent.empty()) return std::nullopt;
    return parent;
}

// Tests eight bytes at a time: the mask keeps the top bit of each byte, so byte order in the word
// does not matter. For 19 bytes the word loop covers 0 to 15 and the tail loop 16 to 18.
bool has_non_ascii(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // The copy is needed because the text may start at any address, where reading a uint64_t
        // directly would not be allowed.
        __builtin_memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL) return true;
    }
    for (; i < n; ++i)
        if (p[i] >= 0x80) return true;
    return false;
}

// Decides by really writing the node, so the answer always agrees with write_compressed, at the
// cost of writing the whole subtree.
bool produces_compressed_output(const CssNode& node) {
    std::string scratch;
    emit::write_compressed(scratch, node);
    return !scratch.empty();
}

// After compressed writing: drop a final ";" left by a trailing blockless at-rule or verbatim text.
void trim_final_semicolon(std::string& out, const CssNode* last) {
    if (!last) return;
    const CssNode* n = last;
    // Follows the last child that writes something, since later children may leave no trace in the
    // output. In a group of a rule, a blockless at-rule and a child that writes nothing, n ends at
    // the at-rule.
    while (auto* g = std::get_if<CssGroup>(&n->data)) {
        const CssNode* next = nullptr;
        for (const CssNode& c : g->children)
            if (produces_compressed_output(c)) next = &c;
        if (!next) break;
        n = next;
    }
    bool trim = false;
    if (auto* a = std::get_if<CssAtRule>(&n->data)) trim = !a->has_block;
    if (auto* r = std::get_if<CssRawText>(&n->data))
        trim = !r->text.empty() && r->text.back() == ';';
    // The node's kind does not prove that a semicolon was written, so the last character is
    // checked before it is removed.
    if (trim && !out.empty() && out.back() == ';') out.pop_back();
}

// The size of the CSS written last on this thread, by style: a style compiled again writes about
// as much, and room made at once spares the copies of a doubling string and the heap's clean-up
// after freeing its large buffers.
__attribute__((tls_model("initial-exec"))) thread_local size_t t_last_output_size[2] = {0, 0};
constexpr size_t kOutputRoomCap = size_t{16} << 20;

// `room` bytes of spaces come first: neither emitter takes them for output of its own (a blank
// line, a semicolon to trim).
std::string write_output(const std::vector<CssNode>& nodes, bool compressed, size_t room) {
    std::string out;
    // The node pointer in the compressed branch hides this name; the assignment after both
    // branches goes to this size.
    size_t& last = t_last_output_size[compressed ? 1 : 0];
    // After an output of 1600 bytes this reserves 1700 plus the room. The cap limits the
    // reservation, not the output.
    out.reserve(std::min(last + last / 16, kOutputRoomCap) + room);
    out.append(room, ' ');
    if (compressed) {
        const CssNode* last = nullptr;
        for (size_t i = 0; i < nodes.size(); ++i) {
            emit::prefetch_nodes_ahead(nodes, i);
            const CssNode& n = nodes[i];
            size_t before = out.size();
            emit::write_compressed(out, n);
            // Comparing sizes finds the last node that wrote anything, without writing it twice.
            if (out.size() > before) last = &n;
        }
        trim_final_semicolon(out, last);
    } else {
        CssSpan previous{};
        for (size_t i = 0; i < nodes.size(); ++i) {
            emit::prefetch_nodes_ahead(nodes, i);
            emit::write_expanded(out, nodes[i], 0, previous);
        }
    }
    last = out.size() - room;
    return out;
}

Result<CompiledCss> run_stages(std::string_view source, const CompileOptions& options,
                               diag::Warnings& warnings, bool in_place) {
    Stages& stages = current_stages();
    std::optional<std::string> display = entry_display_name(options);
    std::string_view excerpt_source = source;
    // The parser still receives the source with its byte order mark; positions are looked up in
    // the text without those three bytes, and excerpts are cut from it.
    if (excerpt_source.starts_with("\xEF\xBB\xBF")) excerpt_source.remove_prefix(3);

    Result<std::unique_ptr<ParsedStylesheet>> parsed = stages.parse(source, options.syntax);
    if (!parsed) {
        CompileError err = std::move(parsed).error();
        // An error that is already rendered, has no position or belongs to a stylesheet without a
        // display name passes through unchanged. Otherwise line and column are overwritten below,
        // so that they agree with the excerpt.
        if (!err.rendered && err.line != 0 && display) {
            SourceSpan located = diag::locate_span(excerpt_source, err.span());
            diag::Trailer trailer{*display, "root stylesheet", located.line, located.column};
            err.rendered = "Error: " + err.message + "\n" +
                           diag::render_excerpt(excerpt_source, located, trailer, !options.unicode);
            err.line = located.line;
            err.column = located.column;
        }
        return err;
    }
    for (const SourceWarning& w : parsed.value()->warnings) {
        SourceSpan located = diag::locate_span(excerpt_source, w.span);
        // The site refers to this frame through a one-element span, so the frame must be a named
        // object that lives until warn_at returns.
        const eval::CallFrame frame{display.value_or(std::string()), excerpt_source, located.line,
                                    located.column, 0, "root stylesheet"};
        diag::WarningSite site{display.has_value() && !source.empty(),
                               false,
                               excerpt_source,
                               display ? std::string_view(*display) : std::string_view(),
                               !options.unicode,
                               std::span<const eval::CallFrame>(&frame, 1),
                               {}};
        warnings.warn_at(site, w.message, located);
    }

    EvaluationSetup setup;
    setup.source_text = display ? std::string(source) : std::string();
    setup.url = options.url;
    if (options.url) setup.parent_directory = parent_directory(*options.url);
    setup.display_name = display.value_or(std::string());
    setup.rendering = display.has_value() && !source.empty();
    setup.importer = options.importer;
    // Borrowed by pointer, as the warnings are below; both must outlive the evaluation state.
    setup.custom_functions = &options.custom_functions;
    setup.base_directory = options.base_directory;
    setup.dependency_state = options.shared_set;
    setup.compressed = options.compressed;
    // A URL takes precedence over standard input, as it does in entry_display_name.
    setup.from_stdin = options.from_stdin && !options.url;
    setup.ascii_excerpts = !options.unicode;
    setup.plain_css = options.syntax == 2;
    setup.track_declarations = options.track_declarations;
    setup.warnings = &warnings;

    Result<std::unique_ptr<EvaluationState>> state = stages.evaluate(setup, *parsed.value());
    // The syntax tree is not needed once evaluation is over: releasing it now keeps it from
    // standing beside the output while the CSS is written.
    parsed.value().reset();
    if (!state) {
        warnings.report_omitted_deprecations();
        return std::move(state).error();
    }
    Result<std::vector<CssNode>> combined = stages.combine(*state.value());
    if (!combined) return std::move(combined).error();
    std::vector<CssNode> nodes = hoist_late_imports(std::move(combined).value());
    warnings.report_omitted_deprecations();

    const std::string_view mark = options.compressed ? std::string_view("\xEF\xBB\xBF")
                                                     : std::string_view("@charset \"UTF-8\";\n");
    // Room is kept only for a caller that accepts a start offset, and only if a mark may be
    // wanted. It is 3 bytes for compressed output and 18 for expanded.
    const size_t room = in_place && options.charset ? mark.size() : 0;
    CompiledCss css{write_output(nodes, options.compressed, room), room};
    std::string& out = css.text;
    // The evaluator bounds what it puts in the tree; this holds whatever else grew it.
    if (out.size() - room > kOutputLimit) return diag::error_from_message(kOutputLimitMessage);
    // The size test keeps back() from being called on an empty string when no CSS was written.
    if (out.size() > room && out.back() == '\n') out.pop_back();
    // With 18 bytes of room, 40 bytes of ASCII output give a text of 58 bytes and a start of 18.
    // If a byte is not ASCII, the mark overwrites the spaces exactly and start becomes 0.
    if (options.charset && has_non_ascii(std::string_view(out).substr(room))) {
        if (room)
            out.replace(0, room, mark);
        else
            out.insert(0, mark);
        css.start = 0;
    }
    return css;
}

}  // namespace

std::optional<std::string> entry_display_name(const CompileOptions& options) {
    if (options.url) {
        std::optional<std::string> base = options.base_directory;
        if (!base) {
            // The error_code overload reports a failure instead of throwing; base then stays unset
            // and the URL's own path is used.
            std::error_code ec;
            std::filesystem::path cwd = std::filesystem::current_path(ec);
            if (!ec) base = cwd.string();
        }
        if (!base)
            return pathstyle::url_to_path(pathstyle::Style::Posix, *options.url)
                .value_or(*options.url);
        // A Windows-style URL decides the path rules by itself; otherwise the base directory does.
        const pathstyle::Style style = pathstyle::is_windows_style(*options.url)
                                           ? pathstyle::Style::Windows
                                           : pathstyle::style_of(*base);
        std::optional<std::string> rel =
            pathstyle::relative_path(style, *options.url, std::string_view(*base));
        return rel.value_or(*options.url);
    }
    if (options.from_stdin) return std::string("-");
    return std::nullopt;
}

namespace {

// Runs the stages under a budget of their own and puts the enclosing one back on every way out.
Result<CompiledCss> run_compilation(std::string_view source, const CompileOptions& options,
                                    bool in_place) {
    StackBudget previous = arena::enter(arena::current_stack_position(), options.stack_limit);
    // Leave the context and restore the enclosing budget also when a fault unwinds through here.
    struct Leave {
        ~Leave() {
            if (arena::live_thread_arena()) arena::leave();
        }
    } leave;
    // Declared after leave and so destroyed before it: on unwinding, the budget is restored while
    // the context is still entered.
    struct Restore {
        StackBudget budget;
        bool armed = true;
        ~Restore() {
            if (armed && arena::live_thread_arena()) arena::restore(budget);
        }
    } restore{previous};

    // Optional, so that the guard exists only with a shared set and can be ended by reset before
    // this function returns.
    std::optional<deps::CompilationGuard> dependency_run;
    if (options.shared_set) dependency_run.emplace(options.shared_set);

    // Declared before anything that can hold parts of the trees, so that it ends after them.
    eval::parse_cache::Lease trees;
    importer::DirectoryListingScope listings;
    diag::Warnings warnings(options.warning_sink, options.silenced_deprecations);
    Result<CompiledCss> outcome = run_stages(source, options, warnings, in_place);
    dependency_run.reset();

    // An overflow overrides even a successful outcome. An error that already has this message is
    // kept, along with whatever else it carries. The flag is read before the enclosing budget is
    // restored.
    if (arena::overflowed() && (outcome.ok() || outcome.error().message != kStackOverflowMessage))
        outcome = diag::error_from_message(kStackOverflowMessage);
    arena::restore(previous);
    // Without this the destructor would restore the budget a second time.
    restore.armed = false;
    return outcome;
}

}  // namespace

Result<std::string> compile(std::string_view source, const CompileOptions& options) {
    // No room is requested, so start is 0 and the whole text is the CSS.
    Result<CompiledCss> css = run_compilation(source, options, false);
    if (!css) return std::move(css).error();
    return std::move(css.value().text);
}

Result<CompiledCss> compile_in_place(std::string_view source, const CompileOptions& options) {
    return run_compilation(source, options, true);
}

}  // namespace lirra::driver
