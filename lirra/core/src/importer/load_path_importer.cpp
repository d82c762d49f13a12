#include "importer/load_path_importer.h"

#include <filesystem>

namespace lirra::importer {

LoadPathImporter::LoadPathImporter(std::vector<std::string> load_paths,
                                   std::shared_ptr<deps::DependencyState> state)
    : load_paths_(std::move(load_paths)), state_(std::move(state)) {}

ImportResult<std::string> LoadPathImporter::canonicalize(std::string_view url,
                                                         const ImportContext& context) {
    std::string containing_dir;
    if (context.containing_url && !context.containing_url->empty())
        containing_dir = std::filesystem::path(*context.containing_url).parent_path().string();
    std::vector<std::string_view> directories;
    directories.push_back(containing_dir);
    for (const std::string& p : load_paths_) directories.push_back(p);
    for (size_t i = 0; i < directories.size(); ++i) {
        std::optional<std::string> path =
            resolve_in_directory(directories[i], url, context.from_import);
        if (!path) continue;
        bool through_load_path = i > 0;
        bool pulled_by_dependency =
            context.containing_url && state_ && state_->contains(*context.containing_url);
        if (state_ && (through_load_path || pulled_by_dependency)) state_->insert(*path);
        return ImportResult<std::string>::found(std::move(*path));
    }
    return ImportResult<std::string>::not_found();
}

std::optional<std::string> LoadPathImporter::resolve_in_directory(std::string_view,
                                                                  std::string_view, bool) {
    // The stylesheet-file lookup arrives with the module system; until then nothing resolves.
    return std::nullopt;
}

ImportResult<LoadedStylesheet> LoadPathImporter::load(std::string_view) {
    return ImportResult<LoadedStylesheet>::not_found();
}

}  // namespace lirra::importer
