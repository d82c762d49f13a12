// The stages in place until the evaluator is wired in: SCSS and plain CSS are parsed for real, so
// parse errors come back with their message and position; a stylesheet that parses to no
// statements compiles to empty CSS, and any other stylesheet is reported as not compilable yet.
// The indented syntax is translated to SCSS and parsed the same way.
#include "driver/stages.h"
#include "parser/parser.h"
#include "sass_parser/indented.h"

namespace lirra::driver {
namespace {

class ParsedSheet final : public ParsedStylesheet {
  public:
    explicit ParsedSheet(ast::Stylesheet s) : sheet(std::move(s)) {}
    ast::Stylesheet sheet;
};
class EmptyState final : public EvaluationState {};

class PendingStages final : public Stages {
  public:
    Result<std::unique_ptr<ParsedStylesheet>> parse(std::string_view source,
                                                    uint8_t syntax) override {
        std::vector<SourceWarning> warnings;
        Result<ast::Stylesheet> parsed = syntax == 1
                                             ? sass_parser::parse_indented(source, &warnings)
                                             : parser::parse_stylesheet(source, syntax == 2, false);
        if (!parsed) return std::move(parsed).error();
        auto sheet = std::make_unique<ParsedSheet>(std::move(parsed).value());
        sheet->warnings = std::move(warnings);
        return std::unique_ptr<ParsedStylesheet>(std::move(sheet));
    }
    Result<std::unique_ptr<EvaluationState>> evaluate(const EvaluationSetup&,
                                                      ParsedStylesheet& stylesheet) override {
        auto* parsed = dynamic_cast<ParsedSheet*>(&stylesheet);
        if (parsed && !parsed->sheet.statements.empty())
            return diag::error_from_message("lirra: this build cannot evaluate stylesheets yet");
        return std::unique_ptr<EvaluationState>(new EmptyState);
    }
    Result<std::vector<CssNode>> combine(EvaluationState&) override {
        return std::vector<CssNode>{};
    }
};

thread_local Stages* t_override = nullptr;

}  // namespace

Stages& default_stages() {
    static PendingStages stages;
    return stages;
}

ScopedStages::ScopedStages(Stages& stages) : previous_(t_override) {
    t_override = &stages;
}
ScopedStages::~ScopedStages() {
    t_override = previous_;
}

Stages& current_stages() {
    return t_override ? *t_override : default_stages();
}

}  // namespace lirra::driver
