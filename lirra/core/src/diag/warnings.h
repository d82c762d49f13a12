// Warnings and deprecations: the texts of @warn, @debug, deprecation warnings and the summary of
// those held back; the rules that decide which deprecation warnings are written (duplicates, the
// limit of five per identifier, dependencies); the global built-in check; and the colour-function
// deprecation texts. Warnings go to standard error while the compilation runs and never change
// its result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diag/error.h"
#include "diag/excerpt.h"
#include "diag/trace.h"
#include "value/value.h"

namespace lirra::diag {

namespace deprecation_id {
inline constexpr std::string_view kImport = "import";
inline constexpr std::string_view kIfFunction = "if-function";
inline constexpr std::string_view kGlobalBuiltin = "global-builtin";
inline constexpr std::string_view kFeatureExists = "feature-exists";
inline constexpr std::string_view kColorFunctions = "color-functions";
inline constexpr std::string_view kColorModuleCompat = "color-module-compat";
inline constexpr std::string_view kCallString = "call-string";
inline constexpr std::string_view kBogusCombinators = "bogus-combinators";
inline constexpr std::string_view kMisplacedRest = "misplaced-rest";
}  // namespace deprecation_id

inline constexpr size_t kDeprecationRepeatLimit = 5;
inline constexpr size_t kGlobalCallSiteMemory = 4096;

// The documentation address with a path.
std::string documentation_url(std::string_view path);

struct Deprecation {
    std::string message;
    std::optional<std::string> recommendation;
    std::string_view id;
};

Deprecation import_deprecation();
Deprecation if_function_deprecation(const std::optional<std::string>& replacement);
Deprecation global_builtin_deprecation(std::string_view suggestion);
Deprecation feature_exists_deprecation();
Deprecation call_string_deprecation(std::string_view string_argument);
Deprecation bogus_combinators_deprecation(std::string_view selector);
Deprecation misplaced_rest_deprecation();

// "DEPRECATION WARNING [id]: message\n", the recommendation paragraph when present, "\n".
std::string format_deprecation_warning(const Deprecation& d);

// What the output receives for one warning. Texts are borrowed for the call.
struct WarningRecord {
    std::string_view id;  // empty for @warn, @debug and the summary
    std::string_view message;
    std::string_view text;  // the complete text
    std::string_view source;
    std::string_view url;
    uint64_t line = 0;
    bool debug = false;
    bool deprecation = false;
};

class WarningSink {
  public:
    virtual ~WarningSink() = default;
    virtual void receive(const WarningRecord& record) = 0;
};

// Without a sink: the text and one line feed to standard error. A failed write (a closed pipe, a
// full disk) is ignored, and a closed pipe never raises SIGPIPE. With a sink: the sink gets the
// record while the thread's guard count is raised.
void write_stderr_line(WarningSink* sink, const WarningRecord& record);
// The raw write behind it; false when not everything could be written.
bool write_stderr_text(std::string_view text);

// Where a warning is raised: the current stylesheet and the state of the compilation around it.
struct WarningSite {
    bool rendering = false;      // the entry stylesheet has a URL (or came from standard input)
    bool in_dependency = false;  // the current stylesheet is in the dependency set
    std::string_view source;     // the current stylesheet's text
    std::string_view url;        // display text of its URL
    bool ascii = false;
    std::span<const eval::CallFrame> frames;  // captured at the warning's position
    // When set and `frames` is empty: captures them, called only for a warning that is written.
    std::function<std::vector<eval::CallFrame>()> capture_frames;
};

// A global built-in call site: its stylesheet (URL and text), line and column, and the called
// name and namespace. Looked up through `GlobalSiteRef`, so a check builds no key.
struct GlobalSiteRef {
    std::string_view url;
    uintptr_t source = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string_view name;
    std::optional<std::string_view> ns;
};
struct GlobalSiteKey {
    std::string_view url;  // into the warnings' own copies of the URLs, one per URL
    uintptr_t source = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string name;
    std::optional<std::string> ns;

    GlobalSiteRef ref() const {
        return {url, source, line, column, name,
                ns ? std::optional<std::string_view>(*ns) : std::nullopt};
    }
};
struct GlobalSiteHash {
    using is_transparent = void;
    size_t operator()(const GlobalSiteRef& r) const;
    size_t operator()(const GlobalSiteKey& k) const { return (*this)(k.ref()); }
};
struct GlobalSiteEqual {
    using is_transparent = void;
    static bool same(const GlobalSiteRef& a, const GlobalSiteRef& b) {
        return a.source == b.source && a.line == b.line && a.column == b.column &&
               a.name == b.name && a.ns == b.ns && a.url == b.url;
    }
    bool operator()(const GlobalSiteKey& a, const GlobalSiteKey& b) const {
        return same(a.ref(), b.ref());
    }
    bool operator()(const GlobalSiteRef& a, const GlobalSiteKey& b) const {
        return same(a, b.ref());
    }
    bool operator()(const GlobalSiteKey& a, const GlobalSiteRef& b) const {
        return same(a.ref(), b);
    }
};

// The per-compilation warning state: per-id counters, the omitted counter, the written-warning
// memory and the call-site memory of the global built-in check.
class Warnings {
  public:
    explicit Warnings(WarningSink* sink = nullptr, std::vector<std::string> silenced = {});

    void warn_deprecation(const WarningSite& site, const Deprecation& d, SourceSpan span);
    // True when a deprecation at this place would certainly not be written (no rendering, a
    // dependency, silenced, or past its repetition limit and unlike any written one), counting it
    // as omitted where `warn_deprecation` would: the caller then needs no excerpt or call stack.
    // `site.frames` is not read.
    bool settle_unwritten_deprecation(const WarningSite& site, const Deprecation& d,
                                      SourceSpan span);
    // The rest of `warn_deprecation` for a deprecation `settle_unwritten_deprecation` has just
    // left unsettled (the caller made its texts and call stack only then): it is not settled
    // again, which would count its activity twice.
    void write_deprecation(const WarningSite& site, const Deprecation& d, SourceSpan span);
    // `warn_deprecation` with the deprecation built by `build()` only when it may be written: the
    // check before writing reads no more than the id. Frames come from `site.capture_frames`.
    template <class Build>
    void warn_built_deprecation(const WarningSite& site, std::string_view id, Build&& build,
                                SourceSpan span) {
        if (settle_unwritten_deprecation(site, Deprecation{{}, std::nullopt, id}, span)) return;
        write_deprecation(site, build(), span);
    }
    // Whether this global built-in call site was already reported (or passed over after the
    // memory of sites filled up, which it then is not): the check then ends with nothing done.
    bool global_site_known(std::string_view url, std::string_view source, SourceSpan span,
                           std::string_view normalized_name, std::optional<std::string_view> ns);
    // The global built-in check once the suggestion and the feature-exists flag are known. True
    // when the same site would give nothing more in this compilation: it is remembered now, or
    // its name is one that is never reported.
    bool warn_global_builtin(const WarningSite& site, std::string_view normalized_name,
                             std::optional<std::string_view> ns,
                             std::optional<std::string_view> suggestion, bool feature_exists,
                             SourceSpan span);
    // These two give the size of the text they wrote, its line feed included.
    size_t warn_rule(const WarningSite& site, std::string_view message);
    // A warning at a place of the current stylesheet that no call stack leads to (found while
    // parsing): with an excerpt and the site's frames when rendering, else with the position.
    void warn_at(const WarningSite& site, std::string_view message, SourceSpan span);
    size_t debug_rule(const WarningSite& site, uint64_t line, std::string_view message);
    // The summary of warnings held back by the repetition limit (nothing when none were).
    void report_omitted_deprecations();

    uint32_t omitted() const { return omitted_; }
    // Grows whenever a call could have written, counted or remembered something: a stretch of
    // evaluation that leaves it unchanged gave no warning and would give none when repeated.
    uint64_t activity() const { return activity_; }
    // The part of `activity` whose effect a repeat would have again, and only that: deprecations
    // past their repetition limit (counted as omitted) or silenced. A stretch of evaluation whose
    // activity is all repeatable has its effect replayed by `replay_repeatable`.
    uint64_t repeatable_activity() const { return repeatable_; }
    void replay_repeatable(uint64_t activity, uint32_t omitted);
    // Activity whose repeat would differ (a warning remembered by the caller).
    void note_unrepeatable() { ++activity_; }
    WarningSink* sink() const { return sink_; }
    // Tells this state apart from every other one made in the process.
    uint64_t serial() const { return serial_; }

  private:
    // The excerpt of a warning at `span` of the site's stylesheet, read through the lines kept for
    // that text: a text is told by its address and size, which hold for the compile, as in the
    // keys of written warnings.
    std::string excerpt(const WarningSite& site, SourceSpan span);

    WarningSink* sink_;
    uint64_t serial_;
    std::vector<std::string> silenced_;
    // Written count per id: a handful of ids, asked at every deprecation, found by a short scan.
    std::vector<std::pair<std::string_view, size_t>> per_id_;
    size_t* id_count(std::string_view id);
    // By id, URL, line and column of each place written at: the headers written there. A warning
    // is told by its place first, so its header is neither copied into a key nor hashed; its
    // excerpt and trace are not compared (a file imported twice warns once).
    std::unordered_map<std::string, std::vector<std::string>> written_;
    // The places (as `written_` keys them) of the warnings omitted past the repetition limit.
    std::unordered_set<std::string> omitted_places_;
    // Their hashes: a place whose hash is not here needs no key built to be known as unwritten.
    std::unordered_set<uint64_t> written_site_hashes_;
    // The warnings' copy of a URL, made at its first global built-in call site: the sites of a
    // stylesheet share it.
    std::string_view kept_site_url(std::string_view url);

    // Sites are only ever added, one per new call site of the compile: their nodes come from a
    // pool that lives as long as the table, not one allocation each.
    std::pmr::monotonic_buffer_resource global_site_pool_;
    std::pmr::unordered_set<GlobalSiteKey, GlobalSiteHash, GlobalSiteEqual> global_sites_{
        &global_site_pool_};
    struct UrlHash {
        using is_transparent = void;
        // By length and last bytes: the URLs of one compile share long directory prefixes and
        // differ at their file names, and a stylesheet change asks for its URL's copy anew.
        size_t operator()(std::string_view s) const;
    };
    std::unordered_set<std::string, UrlHash, std::equal_to<>> global_site_urls_;
    std::string_view last_site_url_;  // the copy kept last, asked for again by most sites
    std::vector<std::unique_ptr<LineIndex>> line_indexes_;  // few: the stylesheets warned in
    uint32_t omitted_ = 0;
    uint64_t activity_ = 0;
    uint64_t repeatable_ = 0;
};

// Looks up the module function that replaces a global built-in name (already normalised).
using GlobalSuggestionLookup = std::function<std::optional<std::string>(std::string_view)>;
// The same as a plain function whose answer outlives the compilation (a table of the built-ins):
// nothing is copied or wrapped per call site.
using GlobalSuggestionTable = std::optional<std::string_view> (*)(std::string_view);

}  // namespace lirra::diag

namespace lirra::builtins {

// The front part of the global built-in check: normalises the name, finds the suggestion (calls
// without a namespace only) and the feature-exists flag, then raises what applies. True as for
// `Warnings::warn_global_builtin`: the caller may then skip the site for the compilation.
bool call_global_function(diag::Warnings& warnings, const diag::WarningSite& site,
                          std::string_view name, std::optional<std::string_view> ns,
                          SourceSpan span, const diag::GlobalSuggestionLookup& suggest);
bool call_global_function(diag::Warnings& warnings, const diag::WarningSite& site,
                          std::string_view name, std::optional<std::string_view> ns,
                          SourceSpan span, diag::GlobalSuggestionTable suggest);

}  // namespace lirra::builtins

namespace lirra::builtins::color {

struct AdjusterChannel {
    std::string_view channel;  // "lightness", "saturation", "alpha" or "hue"
    int sign;
    std::string_view amount_parameter;  // "amount", or "degrees" for adjust-hue
};
std::optional<AdjusterChannel> legacy_adjuster_channel(std::string_view name);
// "rgb", "hsl" or "hwb" for the legacy channel functions; none otherwise.
std::optional<std::string_view> space_of_channel_function(std::string_view name);
// HSL saturation (1) or lightness (2) on 0..100 for a legacy colour; a channel of a colour with its
// own space; 0 when missing.
double legacy_channel_value(const value::Color& color, int index);

using NamedArgs = std::span<const std::pair<std::string, value::Value>>;

// Whether `color_function_deprecation` gives a deprecation for this call, without building it.
bool has_color_function_deprecation(std::string_view name, std::span<const value::Value> positional,
                                    NamedArgs named);
// The deprecated-function part of the colour-function check for one call (the caller has already
// applied the dependency, reported-before and global-name conditions).
std::optional<diag::Deprecation> color_function_deprecation(
    std::string_view name, bool namespaced, std::span<const value::Value> positional,
    NamedArgs named);
// The compatibility part for color.alpha(), color.invert(), color.opacity() and color.grayscale().
std::optional<diag::Deprecation> color_compat_deprecation(std::string_view name,
                                                          std::span<const value::Value> positional,
                                                          NamedArgs named);

diag::Deprecation number_argument_deprecation(std::string_view name, std::string_view number_text,
                                              std::string_view plain_call);
diag::Deprecation ie_alpha_filter_deprecation(std::string_view plain_call);
std::optional<std::vector<std::string>> is_ie_alpha_filter_call(
    std::span<const value::Value> positional, NamedArgs named);
std::optional<value::Number> is_css_filter_member_call(std::string_view name,
                                                       std::span<const value::Value> positional,
                                                       NamedArgs named);

}  // namespace lirra::builtins::color
