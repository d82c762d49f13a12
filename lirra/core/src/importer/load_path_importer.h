// The load-path importer's state: the load paths in the host's order and the dependency state it
// records into. A URL is tried against the containing stylesheet's directory first, then against
// each load path; a file found through a load path, or pulled in by a stylesheet that is already a
// dependency, is recorded as a dependency.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deps/dependency_state.h"
#include "importer/importer.h"

namespace lirra::importer {

class LoadPathImporter : public Importer {
  public:
    LoadPathImporter(std::vector<std::string> load_paths,
                     std::shared_ptr<deps::DependencyState> state);

    ImportResult<std::string> canonicalize(std::string_view url,
                                           const ImportContext& context) override;
    ImportResult<LoadedStylesheet> load(std::string_view canonical_url) override;

    const std::vector<std::string>& load_paths() const { return load_paths_; }
    const std::shared_ptr<deps::DependencyState>& dependency_state() const { return state_; }

  protected:
    // Resolves `url` to the canonical path of one stylesheet file inside `directory` (empty: the
    // working directory); none when no file matches. The stylesheet-file rules (partials,
    // extensions, index files) belong to the module system's file lookup.
    virtual std::optional<std::string> resolve_in_directory(std::string_view directory,
                                                            std::string_view url, bool from_import);

  private:
    std::vector<std::string> load_paths_;
    std::shared_ptr<deps::DependencyState> state_;
};

}  // namespace lirra::importer
