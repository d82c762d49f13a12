// The stages in place until the parser and the evaluator are wired in: a source made only of white
// space (and an optional byte-order mark) is an empty stylesheet; any other source is reported as
// not compilable yet.
#include "driver/stages.h"
#include "util/text.h"

namespace lirra::driver {
namespace {

class EmptyStylesheet final : public ParsedStylesheet {};
class EmptyState final : public EvaluationState {};

class PendingStages final : public Stages {
  public:
    Result<std::unique_ptr<ParsedStylesheet>> parse(std::string_view source, uint8_t) override {
        if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
        if (!util::trim_whitespace(source).empty())
            return diag::error_from_message("lirra: this build cannot parse stylesheets yet");
        return std::unique_ptr<ParsedStylesheet>(new EmptyStylesheet);
    }
    Result<std::unique_ptr<EvaluationState>> evaluate(const EvaluationSetup&,
                                                      ParsedStylesheet&) override {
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
