// The load-path importer's state: the load paths in the host's order and the dependency state it
// records into. A URL is tried against the containing stylesheet's directory first, then against
// each load path; a file found through a load path, or pulled in by a stylesheet that is already a
// dependency, is recorded as a dependency.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deps/dependency_state.h"
#include "importer/importer.h"

namespace lirra::importer {

// The stylesheet files that a name may stand for in one directory: one path, none, or several
// (ambiguous, which finds nothing).
struct CandidateResult {
    std::optional<std::string> path;
    bool ambiguous = false;
};
// While one lasts on this thread (a compilation holds one), a directory that file lookups try
// again and again is read once, and a name missing from its listing is then answered without a
// call to the file system; a listed name is still checked as before. What a listing told is kept
// on the thread for later compilations while a stat of the directory says the same (on a local
// file system, for a directory that had not changed for a while when it was read). A directory
// whose listing cannot answer for every name (unreadable, very large, or on a file system that
// ignores case) is not used that way.
class DirectoryListingScope {
  public:
    DirectoryListingScope();
    ~DirectoryListingScope();
    DirectoryListingScope(const DirectoryListingScope&) = delete;
    DirectoryListingScope& operator=(const DirectoryListingScope&) = delete;

    // Whether `path` names a regular file (symbolic links followed).
    static bool is_regular_file(const std::string& path);
    // What tells whether a name lookup in `directory` may answer as it did before: its entries'
    // names and types, its own mode and owner (or that it is not there), read once in this
    // compilation. None without a scope, or for a directory whose listing cannot answer for every
    // name or that holds a symbolic link or an entry of unknown type (a lookup there depends on
    // more than the listing). Unless `read_now`, none either while the listing is not yet read
    // (a directory looked in only a few times is not read whole).
    static std::optional<uint64_t> fingerprint(const std::string& directory, bool read_now = true);
    // Whether this compilation has read the listing of `directory`; none without a scope.
    static std::optional<bool> listed(const std::string& directory);

  private:
    struct Listing;
    const Listing& listing(const std::string& directory, bool read_now = false);
    DirectoryListingScope* previous_;
    std::unordered_map<std::string, std::unique_ptr<Listing>> listings_;
};

// For each extension in order: the partial "_<name><suffix>.<ext>", then "<name><suffix>.<ext>",
// the suffix ".import" for import-only lookups; only regular files count.
CandidateResult candidate_paths(std::string_view directory, std::string_view name,
                                std::initializer_list<std::string_view> extensions,
                                bool import_only);

class LoadPathImporter : public Importer {
  public:
    LoadPathImporter(std::vector<std::string> load_paths,
                     std::shared_ptr<deps::DependencyState> state);

    ImportResult<std::string> canonicalize(std::string_view url,
                                           const ImportContext& context) override;
    // A file's text is kept on the thread for later loads while a stat of the file says the
    // same, under the same conditions as a directory's listing.
    ImportResult<LoadedStylesheet> load(std::string_view canonical_url) override;
    // What `load` fails with when the file is not UTF-8, also where the check was left to the
    // caller (`load_leaving_utf8_check`).
    static std::string not_utf8_message(std::string_view canonical_url);

    // From now on a stylesheet is found and read only where its real path (links followed) lies
    // in one of `folders` or below them; one found elsewhere fails to load (`outside_message`).
    // The folders count by their real paths too; one that is not there admits nothing.
    void confine_to(const std::vector<std::string>& folders);
    static std::string outside_message(std::string_view url);

    const std::vector<std::string>& load_paths() const { return load_paths_; }
    const std::shared_ptr<deps::DependencyState>& dependency_state() const { return state_; }
    // How many directory answers this thread keeps.
    static size_t kept_answers_for_testing();
    // How many files' texts this thread keeps, and how many files and folders it has opened to
    // read.
    static size_t kept_texts_for_testing();
    static size_t files_read_for_testing();
    static size_t folders_read_for_testing();
    // How long ago a file must have changed for its text to be kept (2 s); gives the previous.
    static int64_t set_settled_seconds_for_testing(int64_t seconds);

  protected:
    // Resolves `url` to the canonical path of one stylesheet file inside `directory` (empty: the
    // working directory) by the partial, extension, import-only and index-file rules; none when
    // no file matches. Several matches set `ambiguous_`, which ends the whole search.
    // Within a compilation (a `DirectoryListingScope`), an absolute directory's answer is kept on
    // the thread and given again while the fingerprints of the directories it looked in are the
    // same, so a file that appears or goes between compilations is seen. Answers are first kept
    // once the compilation has read the directory's listing; a directory with kept answers is
    // read at its first lookup in later compilations.
    virtual std::optional<std::string> resolve_in_directory(std::string_view directory,
                                                            std::string_view url, bool from_import);
    bool ambiguous_ = false;

  private:
    // The lookup of `name` in `dir` by those rules; when given, `looked_in` gets the directories
    // whose entries decided it, each read just before it is first looked in.
    std::optional<std::string> resolve_name(const std::string& dir, const std::string& name,
                                            bool from_import, std::vector<std::string>* looked_in);

    // Whether `path` may be read under `confine_to` (always without it); none when its real path
    // cannot be told (it is not there).
    std::optional<bool> admitted(const std::string& path) const;

    std::vector<std::string> load_paths_;
    std::shared_ptr<deps::DependencyState> state_;
    std::optional<std::vector<std::string>> roots_;  // real paths; none: not confined
};

}  // namespace lirra::importer
