// The compilation stages the driver runs between its own steps: parsing (with the statement
// placement check), evaluation and the assembly of the module graph's CSS. The parser and the
// evaluator plug in here; tests drive the whole compilation through hand-built stages.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deps/dependency_state.h"
#include "diag/warnings.h"
#include "emit/css_tree.h"
#include "host_fn/host_fn.h"
#include "importer/importer.h"
#include "util/result.h"

namespace lirra::driver {

// The parsed statement list, opaque to the driver, and the warnings parsing found, which the
// driver reports before evaluation starts.
class ParsedStylesheet {
  public:
    virtual ~ParsedStylesheet() = default;
    std::vector<SourceWarning> warnings;
};

// The evaluation state of one compilation, opaque to the driver.
class EvaluationState {
  public:
    virtual ~EvaluationState() = default;
};

// What the driver hands to evaluation.
struct EvaluationSetup {
    std::string source_text;  // empty when the stylesheet has no display name
    std::optional<std::string> url;
    std::optional<std::string> parent_directory;
    std::string display_name;  // the entry's URL display text ("-" for standard input), or empty
    bool rendering = false;    // excerpts and traces in errors and warnings
    std::shared_ptr<importer::Importer> importer;
    const std::vector<host_fn::CustomFunction>* custom_functions = nullptr;
    std::optional<std::string> base_directory;
    std::shared_ptr<deps::DependencyState> dependency_state;
    bool compressed = false;
    bool from_stdin = false;
    bool ascii_excerpts = false;
    bool plain_css = false;
    bool track_declarations = false;
    std::string frame_label = "root stylesheet";
    diag::Warnings* warnings = nullptr;
};

class Stages {
  public:
    virtual ~Stages() = default;
    // Parses by syntax (1 indented, 2 plain CSS, else SCSS); for syntaxes 0 and 1 also checks the
    // placement of statements.
    virtual Result<std::unique_ptr<ParsedStylesheet>> parse(std::string_view source,
                                                            uint8_t syntax) = 0;
    // Builds the evaluation state and evaluates the entry stylesheet (the plain-CSS evaluator for
    // syntax 2). Errors come back completed with their span, trace and rendered text.
    virtual Result<std::unique_ptr<EvaluationState>> evaluate(const EvaluationSetup& setup,
                                                              ParsedStylesheet& stylesheet) = 0;
    // The top-level CSS nodes of the whole module graph.
    virtual Result<std::vector<CssNode>> combine(EvaluationState& state) = 0;
};

// The stages compilations use unless a `ScopedStages` is active on the thread.
Stages& default_stages();

// Replaces the stages for compilations on this thread while it lives.
class ScopedStages {
  public:
    explicit ScopedStages(Stages& stages);
    ~ScopedStages();
    ScopedStages(const ScopedStages&) = delete;
    ScopedStages& operator=(const ScopedStages&) = delete;

  private:
    Stages* previous_;
};

Stages& current_stages();

}  // namespace lirra::driver
