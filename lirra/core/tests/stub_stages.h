// Hand-built compilation stages: tests decide what "parsing" and "evaluation" produce.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "driver/stages.h"

namespace lirra::testing {

// Each hook is optional. Without one the stage succeeds with an empty sheet, an empty state or an
// empty node list, so a test sets only the stage it cares about. A parse or evaluate hook that
// returns nullopt also lets the stage succeed.
class StubStages : public driver::Stages {
  public:
    struct Sheet : driver::ParsedStylesheet {};
    struct State : driver::EvaluationState {};

    std::function<std::optional<CompileError>(std::string_view, uint8_t)> on_parse;
    std::function<std::optional<CompileError>(const driver::EvaluationSetup&)> on_evaluate;
    std::function<Result<std::vector<CssNode>>()> on_combine;

    // Starts at 255 so that a parse with syntax 0 can be told from no parse at all.
    uint8_t parsed_syntax = 255;
    driver::EvaluationSetup last_setup;
    int evaluations = 0;

    Result<std::unique_ptr<driver::ParsedStylesheet>> parse(std::string_view source,
                                                            uint8_t syntax) override {
        parsed_syntax = syntax;
        if (on_parse)
            if (auto e = on_parse(source, syntax)) return *e;
        return std::unique_ptr<driver::ParsedStylesheet>(new Sheet);
    }
    Result<std::unique_ptr<driver::EvaluationState>> evaluate(const driver::EvaluationSetup& setup,
                                                              driver::ParsedStylesheet&) override {
        // The count and the setup are recorded before the hook runs, so they're there even when
        // the hook returns an error or throws.
        ++evaluations;
        last_setup = setup;
        if (on_evaluate)
            if (auto e = on_evaluate(setup)) return *e;
        return std::unique_ptr<driver::EvaluationState>(new State);
    }
    Result<std::vector<CssNode>> combine(driver::EvaluationState&) override {
        if (on_combine) return on_combine();
        return std::vector<CssNode>{};
    }
};

}  // namespace lirra::testing
