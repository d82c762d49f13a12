// The importer interface that module loading calls: canonicalize a URL as written, then load the
// canonical URL. Implementations: the host-callback importer and the load-path importer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/shared.h"

namespace lirra::importer {

struct ImportContext {
    // The containing stylesheet's canonical URL (for the entry: its URL as given, or empty text).
    std::optional<std::string> containing_url;
    bool from_import = false;  // resolving for an @import rule rather than a module load
};

enum class Outcome { NotFound, Found, Failed };

template <class T>
struct ImportResult {
    Outcome outcome = Outcome::NotFound;
    T value{};
    std::string error;  // for Failed

    static ImportResult not_found() { return {}; }
    static ImportResult found(T v) { return {Outcome::Found, std::move(v), {}}; }
    static ImportResult failed(std::string message) {
        return {Outcome::Failed, T{}, std::move(message)};
    }
};

struct LoadedStylesheet {
    std::string contents;
    std::optional<std::string> alternate_url;  // taken over, not used
    uint8_t syntax = 0;                        // 1 indented, 2 plain CSS, else SCSS
    // Read under `load_leaving_utf8_check`: whether `contents` is UTF-8 is still to be checked.
    bool utf8_unchecked = false;
    // The file importer reads a file straight into a shared text, which the loaded module keeps
    // as its source; `contents` then stays empty. Other importers fill `contents`.
    util::SharedString text = {};

    std::string_view view() const { return text.empty() ? std::string_view(contents) : text.view(); }
    util::SharedString take_text() {
        return text.empty() ? util::SharedString(std::move(contents)) : std::move(text);
    }
};

class Importer {
  public:
    virtual ~Importer() = default;
    virtual ImportResult<std::string> canonicalize(std::string_view url,
                                                   const ImportContext& context) = 0;
    virtual ImportResult<LoadedStylesheet> load(std::string_view canonical_url) = 0;
};

// `importer.load(canonical_url)`, where an importer that reads files may leave the check that
// their contents are UTF-8 to the caller, marking them `utf8_unchecked`: a caller that finds the
// same bytes among texts that passed it (an unchanged file compiled again) need not read them
// once more. An importer that overrides `load` is still the one asked.
ImportResult<LoadedStylesheet> load_leaving_utf8_check(Importer& importer,
                                                       std::string_view canonical_url);

}  // namespace lirra::importer
