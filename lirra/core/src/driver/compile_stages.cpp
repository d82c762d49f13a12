// The stages compilations run by default: SCSS and the indented syntax are parsed and evaluated
// by one `Evaluator` into the top-level CSS nodes; combine then runs the final @extend pass over
// the module graph with the same evaluator. Plain CSS is copied through by the plain-CSS
// evaluator.
#include "driver/stages.h"
#include "eval/at_rules.h"
#include "eval/modules.h"
#include "eval/parse_cache.h"
#include "parser/parser.h"
#include "sass_parser/indented.h"

namespace lirra::driver {
namespace {

// The tree is const and shared because parse() hands the same pointer to the parse cache, which
// may give it to later compilations.
class ParsedSheet final : public ParsedStylesheet {
  public:
    explicit ParsedSheet(std::shared_ptr<const ast::Stylesheet> s) : tree(std::move(s)) {}
    std::shared_ptr<const ast::Stylesheet> tree;
    const ast::Stylesheet& sheet() const { return *tree; }
};

// The evaluator stays null for an empty stylesheet, and combine() then skips the @extend pass.
class EvaluatedState final : public EvaluationState {
  public:
    std::vector<CssNode> root;
    std::unique_ptr<eval::Evaluator> evaluator;  // kept for the @extend pass
};

// It has no fields of its own: what one stage leaves for the next travels in ParsedSheet or
// EvaluatedState.
class CompileStages final : public Stages {
  public:
    // Syntax 1 is the indented syntax, 2 is plain CSS, and other values are parsed as SCSS.
    Result<std::unique_ptr<ParsedStylesheet>> parse(std::string_view source,
                                                    uint8_t syntax) override {
        // The indented syntax's warnings come from its parse, so only the other trees are kept.
        if (syntax != 1)
            if (std::shared_ptr<const ast::Stylesheet> kept =
                    eval::parse_cache::take(syntax, source))
                return std::unique_ptr<ParsedStylesheet>(
                    std::make_unique<ParsedSheet>(std::move(kept)));
        // Only the indented parser fills this; for the other syntaxes it stays empty.
        std::vector<SourceWarning> warnings;
        Result<ast::Stylesheet> parsed = syntax == 1
                                             ? sass_parser::parse_indented(source, &warnings)
                                             : parser::parse_stylesheet(source, syntax == 2, false);
        if (!parsed) return std::move(parsed).error();
        // This must come before the tree is kept: a tree taken from the cache returns early and is
        // not checked again, so a misplaced statement has to fail here.
        if (syntax != 2)
            if (std::optional<CompileError> misplaced =
                    eval::check_statement_placement(parsed.value().statements, 0))
                return std::move(*misplaced);
        auto tree = std::make_shared<const ast::Stylesheet>(std::move(parsed).value());
        // The syntax goes in with the text because the same source parses differently as SCSS and
        // as plain CSS.
        if (syntax != 1) eval::parse_cache::keep(syntax, source, tree);
        auto sheet = std::make_unique<ParsedSheet>(std::move(tree));
        sheet->warnings = std::move(warnings);
        return std::unique_ptr<ParsedStylesheet>(std::move(sheet));
    }

    Result<std::unique_ptr<EvaluationState>> evaluate(const EvaluationSetup& setup,
                                                      ParsedStylesheet& stylesheet) override {
        auto* parsed = dynamic_cast<ParsedSheet*>(&stylesheet);
        auto state = std::make_unique<EvaluatedState>();
        // A stylesheet object of another type is treated like an empty one: the result is an empty
        // state, not an error.
        if (!parsed || parsed->sheet().statements.empty())
            return std::unique_ptr<EvaluationState>(std::move(state));
        state->evaluator = std::make_unique<eval::Evaluator>();
        eval::Evaluator& ev = *state->evaluator;
        ev.compressed = setup.compressed;
        if (setup.track_declarations) {
            ev.track_declarations = true;
            ev.var_decl_scopes.push_back(eval::SharedDeclarationTable::make());
        }
        ev.current_url = setup.display_name;
        ev.current_canonical_url = setup.url.value_or(std::string());
        ev.current_module_url = std::string(ev.current_canonical_url.view());
        ev.current_source = setup.source_text;
        ev.current_frame_name = setup.frame_label;
        ev.custom_functions = setup.custom_functions;
        if (setup.parent_directory) ev.current_base_directory.emplace(*setup.parent_directory);
        ev.report_positions = setup.rendering;
        ev.ascii_excerpts = setup.ascii_excerpts;
        ev.warnings = setup.warnings;
        ev.importer = setup.importer;
        ev.display_base = setup.base_directory;
        ev.dependency_state = setup.dependency_state;
        eval::OutputTarget root = eval::OutputTarget::root(state->root);
        // This reads its context from the evaluator, so it follows the field setup above, and its
        // warnings come ahead of those raised during evaluation.
        if (!setup.plain_css) eval::warn_stylesheet_deprecations(ev, parsed->sheet());
        eval::EvalOutcome done =
            setup.plain_css
                ? eval::evaluate_plain_css_stylesheet(ev, parsed->sheet().statements, {}, root)
                : eval::evaluate_statements(ev, parsed->sheet().statements, {}, root);
        if (!done) return eval::finish_error(ev, std::move(done).error());
        ev.entry_canonical_url = std::string(ev.current_canonical_url.view());
        return std::unique_ptr<EvaluationState>(std::move(state));
    }

    Result<std::vector<CssNode>> combine(EvaluationState& state) override {
        auto* evaluated = dynamic_cast<EvaluatedState*>(&state);
        // A state made by other stages gives empty output rather than an error.
        if (!evaluated) return std::vector<CssNode>{};
        if (evaluated->evaluator) {
            eval::Evaluator& ev = *evaluated->evaluator;
            if (Status done = eval::modules::combine_module_css(ev, evaluated->root); !done)
                return eval::finish_error(ev, std::move(done).error());
            // Dropping the evaluator frees its memory before the nodes are handed on, and marks
            // the pass as done. After a failed pass it stays in place.
            evaluated->evaluator.reset();
        }
        // Nothing is written before the first output: a leading blank line (where a dropped
        // source-map comment stood) goes.
        std::vector<CssNode>& root = evaluated->root;
        // For BlankLine, BreakMarker, a rule, BlankLine, lead stops at 2: the first two nodes go
        // and the later blank line stays. A list of nothing but such nodes becomes empty.
        size_t lead = 0;
        while (lead < root.size() && (root[lead].kind() == CssKind::BlankLine ||
                                      root[lead].kind() == CssKind::BreakMarker ||
                                      root[lead].kind() == CssKind::NestedAtRootMarker))
            ++lead;
        root.erase(root.begin(), root.begin() + static_cast<std::ptrdiff_t>(lead));
        // root is a reference into the state, so without the move the whole list would be copied;
        // the state's list must not be used afterwards.
        return std::move(root);
    }
};

// Borrowed and separate for each thread: an override on one thread leaves compilations on other
// threads with their own stages.
thread_local Stages* t_override = nullptr;

}  // namespace

// Built at the first call and shared by all threads.
Stages& default_stages() {
    static CompileStages stages;
    return stages;
}

// Saving the previous pointer lets scopes nest. The given stages are not owned and must outlive
// this scope.
ScopedStages::ScopedStages(Stages& stages) : previous_(t_override) {
    t_override = &stages;
}
// Scopes must end in reverse order on the thread that opened them: with A then B open, ending B
// restores A, and ending A restores what preceded it.
ScopedStages::~ScopedStages() {
    t_override = previous_;
}

Stages& current_stages() {
    return t_override ? *t_override : default_stages();
}

}  // namespace lirra::driver
