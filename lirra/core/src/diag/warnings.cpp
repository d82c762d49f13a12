/*
 * Builds deprecation, warning and debug texts and hands them to a sink or to standard error,
 * dropping repeats on the way. A deprecation first passes a cheap check that settles whatever will
 * not be written; only then are its header, excerpt and trace built. The per-id counts, written
 * places and omitted places are shared by both steps and must stay in agreement. The later parts
 * decide which global built-in and color calls deserve a deprecation, and compute the replacement
 * each one suggests.
 */
#include "diag/warnings.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "arena/arena.h"
#include "util/name_table.h"
#include "builtins/colorspace.h"
#include "diag/excerpt.h"
#include "util/text.h"
#include "value/number_text.h"
#include "value/text_forms.h"

namespace lirra::diag {

// The path is joined on directly, so it has to begin with a slash.
std::string documentation_url(std::string_view path) {
    return "https://sass-lang.com" + std::string(path);
}

// Like the builders after it, this returns the message, the advice shown in a paragraph of its
// own, and the id. The id is what appears in brackets in the header, what a silenced list is
// matched against and what the repetition limit counts by.
Deprecation import_deprecation() {
    return {"Sass @import rules are deprecated and will be removed in Sass 3.0.0.",
            "More info and automated migrator: " + documentation_url("/d/import"),
            deprecation_id::kImport};
}

// Without a replacement the message stops after its first sentence, and the link is still given.
Deprecation if_function_deprecation(const std::optional<std::string>& replacement) {
    std::string message = "The Sass if() syntax is deprecated in favor of the modern CSS syntax.";
    if (replacement) message += "\n\nSuggestion: " + *replacement;
    return {std::move(message), "More info: " + documentation_url("/d/if-function"),
            deprecation_id::kIfFunction};
}

Deprecation global_builtin_deprecation(std::string_view suggestion) {
    return {"Global built-in functions are deprecated and will be removed in Sass 3.0.0.\nUse " +
                std::string(suggestion) + " instead.",
            "More info and automated migrator: " + documentation_url("/d/import"),
            deprecation_id::kGlobalBuiltin};
}

Deprecation feature_exists_deprecation() {
    return {"The feature-exists() function is deprecated.",
            "More info: " + documentation_url("/d/feature-exists"), deprecation_id::kFeatureExists};
}

// The argument goes through the quoting function, so that the recommended call shows it as a Sass
// string and not as a bare name.
Deprecation call_string_deprecation(std::string_view string_argument) {
    return {
        "Passing a string to call() is deprecated and will be illegal in Sass 2.0.0.",
        "Recommendation: call(get-function(" + value::quoted_string_text(string_argument) + "))",
        deprecation_id::kCallString};
}

Deprecation bogus_combinators_deprecation(std::string_view selector) {
    return {"The selector \"" + std::string(selector) +
                "\" is invalid CSS. It will be omitted from the generated CSS.\nThis will be an "
                "error in Sass 2.0.0.",
            "More info: " + documentation_url("/d/bogus-combinators"),
            deprecation_id::kBogusCombinators};
}

Deprecation misplaced_rest_deprecation() {
    return {
        "Positional arguments after a rest argument (...) are deprecated; they are passed "
        "before the rest argument's values.\nThis will be an error in Sass 2.0.0.",
        "More info: " + documentation_url("/d/misplaced-rest"), deprecation_id::kMisplacedRest};
}

// Gives the head with the id in brackets, the message, an optional paragraph with the
// recommendation, and a blank line. The result is also compared as a whole by write_deprecation to
// recognize a repeat, so it must depend on nothing but the deprecation itself.
std::string format_deprecation_warning(const Deprecation& d) {
    // Every written deprecation starts here: its parts go into one buffer, with room for the
    // excerpt and call stack that follow.
    constexpr std::string_view kHead = "DEPRECATION WARNING [";
    // The 2 counts the line feeds before and after the recommendation.
    const size_t recommendation = d.recommendation ? d.recommendation->size() + 2 : 0;
    std::string text;
    text.reserve(kHead.size() + d.id.size() + d.message.size() + recommendation + 256);
    text += kHead;
    text += d.id;
    text += "]: ";
    text += d.message;
    text += '\n';
    if (d.recommendation) {
        text += '\n';
        text += *d.recommendation;
        text += '\n';
    }
    text += '\n';
    return text;
}

// Returns false at the first error that is not an interruption; part of the text may have been
// written by then.
bool write_stderr_text(std::string_view text) {
    // Block SIGPIPE for this thread while writing, and swallow one that the write raised, so that
    // a host whose standard error is a closed pipe is not killed by a warning.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // Taken before writing: a SIGPIPE that was already waiting belongs to someone else and must
    // still be delivered afterwards.
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t old_mask;
    bool masked = pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask) == 0;

    const char* data = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        // A write may take only part of the text, so the loop goes on from where it stopped until
        // nothing is left.
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0) {
            // Interrupted before a single byte was written: the same piece is tried again.
            if (errno == EINTR) continue;
            // Waiting with a zero timeout takes the blocked signal off the pending set without
            // ever sleeping. It is done only when the signal was blocked here and none was pending
            // before, so the one removed is the one this write raised.
            if (errno == EPIPE && masked && !was_pending) {
                struct timespec zero = {0, 0};
                while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // The old mask comes back only after the signal was consumed; the other way round it would be
    // delivered at this point.
    if (masked) pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return ok;
}

// With a sink, nothing goes to standard error and the sink gets the text without the closing line
// feed. Without one, the line feed is added here, so callers leave it off.
void write_stderr_line(WarningSink* sink, const WarningRecord& record) {
    if (sink) {
        arena::GuardCountScope guard;
        sink->receive(record);
        return;
    }
    // A long text is not copied to join its line feed: two writes instead.
    if (record.text.size() > 4096) {
        // The line feed is tried only when the text itself got through.
        if (write_stderr_text(record.text)) (void)write_stderr_text("\n");
        return;
    }
    std::string line(record.text);
    line += '\n';
    (void)write_stderr_text(line);
}

namespace {
// Gives each Warnings object of the process its own number, starting at 1. The counter is atomic
// because objects may be created on several threads at once.
uint64_t next_warnings_serial() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}
}  // namespace

Warnings::Warnings(WarningSink* sink, std::vector<std::string> silenced)
    : sink_(sink), serial_(next_warnings_serial()), silenced_(std::move(silenced)) {}

namespace {
void append_number(std::string& out, uint64_t n) {
    // Twenty characters hold the largest 64-bit value, 18446744073709551615, so the conversion
    // cannot run out of room.
    char buf[20];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, end);
}

// The span's line and column.
void append_place(std::string& key, SourceSpan span) {
    append_number(key, span.line);
    // The colon keeps places apart: without it 1:23 and 12:3 would both read 123.
    key += ':';
    append_number(key, span.column);
}

// Identifies a deprecation by id, URL and place, but not by its message. The zero bytes mark where
// one part ends, so that the end of an id cannot be taken for the start of a URL.
std::string site_key(const WarningSite& site, const Deprecation& d, SourceSpan span) {
    std::string key;
    key.reserve(site.url.size() + d.id.size() + 32);
    key += d.id;
    key += '\0';
    key += site.url;
    key += '\0';
    append_place(key, span);
    return key;
}

// The hash of what `site_key` holds, made without building it.
uint64_t site_hash(const WarningSite& site, const Deprecation& d, SourceSpan span) {
    // Covers the same four parts as the key, so equal keys have equal hashes. Different keys may
    // collide, which is why a hit is confirmed with the key itself. A part added to one function
    // has to be added to the other.
    uint64_t h = util::name_hash(d.id);
    h = util::name_hash_mix(h, util::name_hash(site.url));
    h = util::name_hash_mix(h, span.line);
    return util::name_hash_mix(h, span.column);
}
}  // namespace

// Searches the list from the front and returns a pointer to the stored count, so that
// write_deprecation can raise it in place; nullptr means that no warning of this id has been
// counted yet.
size_t* Warnings::id_count(std::string_view id) {
    for (auto& [known, count] : per_id_)
        if (util::same_name(known, id)) return &count;
    return nullptr;
}

// Answers true when the deprecation is finished with and nothing is to be written, and false when
// write_deprecation has to decide. The tests run from cheap to costly, and no message text is
// needed for any of them.
bool Warnings::settle_unwritten_deprecation(const WarningSite& site, const Deprecation& d,
                                            SourceSpan span) {
    if (!site.rendering || site.in_dependency) return true;
    ++activity_;
    // A silenced id is left out of the omitted count. It raises repeatable_ along with activity_,
    // since the same call later would have the same outcome.
    if (std::find(silenced_.begin(), silenced_.end(), d.id) != silenced_.end()) {
        ++repeatable_;
        return true;
    }
    const size_t* count = id_count(d.id);
    // Below the limit the full check is left to write_deprecation, which may still find a repeat.
    if (!count || *count < kDeprecationRepeatLimit) return false;
    // A warning like a written one is not counted; only one at the same place can be like it.
    if (written_site_hashes_.contains(site_hash(site, d, span)) &&
        written_.count(site_key(site, d, span)))
        return false;
    // Past the limit nothing more of this id is written: a new place is counted once; its
    // repeats are dropped, so only they are the same again (a memo's answer counts nothing).
    if (!omitted_places_.insert(site_key(site, d, span)).second) {
        ++repeatable_;
        return true;
    }
    // The count stops at its largest value; wrapping round to 0 would make
    // report_omitted_deprecations stay silent.
    if (omitted_ != UINT32_MAX) ++omitted_;
    return true;
}

// Adds the effect of earlier work without running it again: the activity counts as repeatable too,
// and the omitted warnings are added on top. The sum is made in 64 bits and then capped, so it
// cannot wrap.
void Warnings::replay_repeatable(uint64_t activity, uint32_t omitted) {
    activity_ += activity;
    repeatable_ += activity;
    omitted_ = static_cast<uint32_t>(
        std::min<uint64_t>(UINT32_MAX, static_cast<uint64_t>(omitted_) + omitted));
}

void Warnings::warn_deprecation(const WarningSite& site, const Deprecation& d, SourceSpan span) {
    if (settle_unwritten_deprecation(site, d, span)) return;
    write_deprecation(site, d, span);
}

// Finds the line index of this source, or makes one, so that later excerpts reuse the lines
// already split.
std::string Warnings::excerpt(const WarningSite& site, SourceSpan span) {
    for (const auto& index : line_indexes_) {
        std::string_view s = index->source();
        // Sources are matched by address and length, not by content, which costs the same for a
        // source of any size. It relies on the text staying in place and unchanged for as long as
        // the index is kept.
        if (s.data() == site.source.data() && s.size() == site.source.size())
            return render_excerpt(*index, span, std::nullopt, site.ascii);
    }
    line_indexes_.push_back(std::make_unique<LineIndex>(site.source));
    return render_excerpt(*line_indexes_.back(), span, std::nullopt, site.ascii);
}

// Writes the deprecation unless the same header was already written at the same place or the id
// has used up its limit. The repeat test comes first, so a repeat neither uses up the limit nor
// counts as omitted.
void Warnings::write_deprecation(const WarningSite& site, const Deprecation& d, SourceSpan span) {
    std::string header = format_deprecation_warning(d);
    std::string place = site_key(site, d, span);
    auto found = written_.find(place);
    if (found != written_.end() &&
        std::find(found->second.begin(), found->second.end(), header) != found->second.end())
        return;

    size_t* counted = id_count(d.id);
    // The first warning of an id enters it with a count of 0, which is raised below once the limit
    // test has passed.
    if (!counted) counted = &per_id_.emplace_back(d.id, 0).second;
    size_t& count = *counted;
    if (count >= kDeprecationRepeatLimit) {
        if (omitted_ != UINT32_MAX) ++omitted_;
        return;
    }
    ++count;
    // The place and its hash are entered together. If the hash were missing,
    // settle_unwritten_deprecation would take a written place for a new one and count its repeat
    // as omitted.
    if (found == written_.end()) {
        found = written_.emplace(std::move(place), std::vector<std::string>{}).first;
        written_site_hashes_.insert(site_hash(site, d, span));
    }
    // The header stays in the list for later comparisons; the text is a copy of it that grows by
    // the excerpt and the trace.
    std::string text = found->second.emplace_back(std::move(header));
    text += excerpt(site, span);
    text += '\n';
    std::vector<eval::CallFrame> captured;
    // Frames are captured only now, when the text is certain to be written and the site brought
    // none along.
    if (site.frames.empty() && site.capture_frames) captured = site.capture_frames();
    text += eval::format_stack_trace(captured.empty() ? site.frames : captured, 4);
    text += '\n';
    // The last two flags tell the kinds of record apart: debug_rule sets the first, the
    // deprecation writers set the second, and warn_rule and warn_at set neither.
    WarningRecord record{d.id, d.message, text, site.source, site.url, span.line, false, true};
    write_stderr_line(sink_, record);
}

size_t GlobalSiteHash::operator()(const GlobalSiteRef& r) const {
    // The URL by its length only: the source's address and the place already tell sites apart,
    // and a URL is long (the check runs at every global built-in call). Equal sites still hash
    // alike, since equal URLs have equal lengths.
    uint64_t h = util::name_hash_mix(0, r.url.size());
    h = util::name_hash_mix(h, static_cast<uint64_t>(r.source));
    // Line and column share one 64-bit value with the line in the upper half: 3:7 becomes 3 *
    // 4294967296 + 7 = 12884901895.
    h = util::name_hash_mix(h, (uint64_t{r.line} << 32) | r.column);
    h = util::name_hash_mix(h, util::name_hash(r.name));
    h = util::name_hash_mix(h, r.ns ? util::name_hash(*r.ns) : 0);
    return static_cast<size_t>(h);
}

namespace {
// Makes a lookup key that refers to the caller's texts, so that a probe copies no strings. The
// source counts by its address alone.
GlobalSiteRef global_site(std::string_view url, std::string_view source, SourceSpan span,
                          std::string_view normalized_name, std::optional<std::string_view> ns) {
    return {url, reinterpret_cast<uintptr_t>(source.data()), static_cast<uint32_t>(span.line),
            static_cast<uint32_t>(span.column), normalized_name, ns};
}
}  // namespace

// Only looks and changes nothing. The test for an empty table comes first and saves hashing the
// site when none was entered yet.
bool Warnings::global_site_known(std::string_view url, std::string_view source, SourceSpan span,
                                 std::string_view normalized_name,
                                 std::optional<std::string_view> ns) {
    return !global_sites_.empty() &&
           global_sites_.find(global_site(url, source, span, normalized_name, ns)) !=
               global_sites_.end();
}

// Hashes the length and at most the last 24 bytes, where the URLs of one directory differ: of a
// 60-byte URL, bytes 36 to 59 are read.
size_t Warnings::UrlHash::operator()(std::string_view s) const {
    constexpr size_t kTail = 24;
    const std::string_view tail = s.size() > kTail ? s.substr(s.size() - kTail) : s;
    return static_cast<size_t>(util::name_hash_mix_bytes(s.size(), tail));
}

// Keeps one copy of each URL for all the site keys that name it. The URL used last is compared
// first, so a run of sites in one stylesheet needs no lookup.
std::string_view Warnings::kept_site_url(std::string_view url) {
    if (last_site_url_ != url) {
        auto found = global_site_urls_.find(url);
        if (found == global_site_urls_.end()) found = global_site_urls_.emplace(url).first;
        last_site_url_ = *found;
    }
    return last_site_url_;
}

// A true answer means the site is settled and a later call of it would add nothing; false means it
// has to be asked about again. Up to two deprecations come from one call, since feature-exists
// without a namespace can be both a global built-in and deprecated itself.
bool Warnings::warn_global_builtin(const WarningSite& site, std::string_view normalized_name,
                                   std::optional<std::string_view> ns,
                                   std::optional<std::string_view> suggestion,
                                   bool feature_exists, SourceSpan span) {
    if (!site.rendering) return false;
    // Both follow from the name and namespace alone, the same at every later call of the site.
    if (!suggestion && !feature_exists) return true;
    if (site.in_dependency) return false;
    // A site comes here known only when the caller did not look first: entering it answers
    // both at one probe.
    const bool remembered = global_sites_.size() < kGlobalCallSiteMemory;
    if (remembered) {
        // A stylesheet that calls global built-ins calls them at many sites: the table is not
        // grown step by step.
        if (global_sites_.empty()) global_sites_.reserve(256);
        // The insertion doubles as the test: when the key was already there, the site has been
        // reported and nothing more happens.
        const GlobalSiteRef r = global_site(site.url, site.source, span, normalized_name, ns);
        if (!global_sites_
                 .insert(GlobalSiteKey{kept_site_url(r.url), r.source, r.line, r.column,
                                       std::string(r.name),
                                       r.ns ? std::optional<std::string>(*r.ns) : std::nullopt})
                 .second)
            return true;
    } else if (global_site_known(site.url, site.source, span, normalized_name, ns)) {
        return true;
    }
    ++activity_;
    // Most sites come past the repetition limit: the texts are built only when they may be
    // written.
    if (suggestion)
        warn_built_deprecation(
            site, deprecation_id::kGlobalBuiltin,
            [&] { return global_builtin_deprecation(*suggestion); }, span);
    if (feature_exists)
        warn_built_deprecation(site, deprecation_id::kFeatureExists, feature_exists_deprecation,
                               span);
    // A site passed over by the full memory is reported again at its next call.
    return remembered;
}

// Returns the number of bytes of the text, with 1 added for the line feed that write_stderr_line
// puts behind it.
size_t Warnings::warn_rule(const WarningSite& site, std::string_view message) {
    ++activity_;
    // Built in one piece: a message may be as long as the largest value's text.
    const std::string trace = site.rendering ? eval::format_stack_trace(site.frames, 4) : "";
    std::string text;
    // The 11 is the nine characters of the prefix and the two line feeds around the trace.
    text.reserve(11 + message.size() + trace.size());
    text += "WARNING: ";
    text += message;
    if (site.rendering) {
        text += '\n';
        text += trace;
        text += '\n';
    }
    // Without any frames there is no line to name, and 0 takes its place.
    WarningRecord record{{},          message,  text,
                         site.source, site.url, site.frames.empty() ? 0 : site.frames[0].line,
                         false,       false};
    write_stderr_line(sink_, record);
    return text.size() + 1;
}

// Shows the source at the span together with the trace while rendering; otherwise the line and
// column are given as plain words.
void Warnings::warn_at(const WarningSite& site, std::string_view message, SourceSpan span) {
    ++activity_;
    std::string text = "WARNING: " + std::string(message) + "\n";
    if (site.rendering) {
        text += excerpt(site, span);
        text += '\n';
        text += eval::format_stack_trace(site.frames, 4);
        text += '\n';
    } else {
        text += "    on line " + std::to_string(span.line) + ", column " +
                std::to_string(span.column) + "\n";
    }
    WarningRecord record{{}, message, text, site.source, site.url, span.line, false, false};
    write_stderr_line(sink_, record);
}

// The URL and line go before the prefix only while rendering. The result counts bytes as warn_rule
// does, with the line feed included.
size_t Warnings::debug_rule(const WarningSite& site, uint64_t line, std::string_view message) {
    ++activity_;
    // Built in one piece: a message may be as long as the largest value's text.
    std::string text;
    if (site.rendering) {
        const std::string number = std::to_string(line);
        text.reserve(site.url.size() + number.size() + 8 + message.size());
        text += site.url;
        text += ':';
        text += number;
        text += ' ';
    } else {
        text.reserve(7 + message.size());
    }
    text += "DEBUG: ";
    text += message;
    WarningRecord record{{}, message, text, site.source, site.url, line, true, false};
    write_stderr_line(sink_, record);
    return text.size() + 1;
}

// Writes one summary for all omitted deprecations, and nothing when there were none. The count is
// not reset, so a second call would write the summary again.
void Warnings::report_omitted_deprecations() {
    if (omitted_ == 0) return;
    std::string sentence = std::to_string(omitted_) + " repetitive deprecation warnings omitted.";
    std::string text = "WARNING: " + sentence + "\nRun in verbose mode to see all warnings.\n";
    WarningRecord record{{}, sentence, text, {}, {}, 0, false, true};
    write_stderr_line(sink_, record);
}

}  // namespace lirra::diag

namespace lirra::builtins {

namespace {
// Holds the steps both overloads share. The way to find a suggestion is passed in and gets a
// continuation to call, so a suggestion string made on the spot stays alive until the warning has
// been handled.
template <class Suggest>
bool check_global_function(diag::Warnings& warnings, const diag::WarningSite& site,
                           std::string_view name, std::optional<std::string_view> ns,
                           SourceSpan span, const Suggest& suggest) {
    // Nothing is written from a dependency: no name or suggestion is made for it.
    if (!site.rendering || site.in_dependency) return false;
    // The normalized name may point into this string, so it has to live until the call below
    // returns.
    std::string scratch;  // filled only for a name written with "_"
    const std::string_view normalized = util::underscores_to_hyphens_view(name, scratch);
    // The name is compared after normalizing, so feature_exists counts as well, but under a
    // namespace other than meta it is a different function.
    const bool feature = normalized == "feature-exists" && (!ns || *ns == "meta");
    return suggest(normalized, [&](std::optional<std::string_view> suggestion) {
        return warnings.warn_global_builtin(site, normalized, ns, suggestion, feature, span);
    });
}
}  // namespace

bool call_global_function(diag::Warnings& warnings, const diag::WarningSite& site,
                          std::string_view name, std::optional<std::string_view> ns,
                          SourceSpan span, const diag::GlobalSuggestionLookup& suggest) {
    return check_global_function(
        warnings, site, name, ns, span, [&](std::string_view normalized, const auto& go) {
            std::optional<std::string> suggestion;
            // A call with a namespace is not a global one and gets no suggestion.
            if (!ns && suggest) suggestion = suggest(normalized);
            return go(suggestion ? std::optional<std::string_view>(*suggestion) : std::nullopt);
        });
}

bool call_global_function(diag::Warnings& warnings, const diag::WarningSite& site,
                          std::string_view name, std::optional<std::string_view> ns,
                          SourceSpan span, diag::GlobalSuggestionTable suggest) {
    // The table hands out its suggestion as a view, so here no string has to be kept alive.
    return check_global_function(
        warnings, site, name, ns, span, [&](std::string_view normalized, const auto& go) {
            return go(!ns && suggest ? suggest(normalized) : std::nullopt);
        });
}

}  // namespace lirra::builtins

namespace lirra::builtins::color {
namespace {

using value::Value;

// Looks by position first and by name second; nullptr means the argument was not passed either
// way.
const Value* argument(std::span<const Value> positional, NamedArgs named, size_t index,
                      std::string_view name) {
    if (index < positional.size()) return &positional[index];
    for (const auto& [n, v] : named)
        if (n == name) return &v;
    return nullptr;
}

std::string css_number(const value::Number& n) {
    return value::number_to_string(n);
}

std::string plain_call(std::string_view name, std::span<const std::string> args) {
    std::string s(name);
    s += '(';
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) s += ", ";
        s += args[i];
    }
    s += ')';
    return s;
}

}  // namespace

// Maps a function to the channel it changes, the direction and the name of its second parameter.
// Darken, for one, is lightness with -1, so its amount is subtracted.
std::optional<AdjusterChannel> legacy_adjuster_channel(std::string_view name) {
    static constexpr std::pair<std::string_view, AdjusterChannel> kTable[] = {
        {"lighten", {"lightness", 1, "amount"}},     {"darken", {"lightness", -1, "amount"}},
        {"saturate", {"saturation", 1, "amount"}},   {"desaturate", {"saturation", -1, "amount"}},
        {"opacify", {"alpha", 1, "amount"}},         {"fade-in", {"alpha", 1, "amount"}},
        {"transparentize", {"alpha", -1, "amount"}}, {"fade-out", {"alpha", -1, "amount"}},
        {"adjust-hue", {"hue", 1, "degrees"}},
    };
    for (const auto& [n, c] : kTable)
        if (n == name) return c;
    return std::nullopt;
}

// Names the color space a channel function reads from; an empty answer means the name is none of
// these functions.
std::optional<std::string_view> space_of_channel_function(std::string_view name) {
    if (name == "red" || name == "green" || name == "blue") return "rgb";
    if (name == "hue" || name == "saturation" || name == "lightness") return "hsl";
    if (name == "whiteness" || name == "blackness") return "hwb";
    return std::nullopt;
}

// Gives saturation for index 1 and lightness for index 2, both from 0 to 100 for ordinary RGB
// colors. A color held in HSL answers from its own channels, with a missing one read as 0; others
// are computed from red, green and blue.
double legacy_channel_value(const value::Color& color, int index) {
    if (color.space && color.space->space == value::ColorSpace::Hsl)
        return color.space->channels[index].value_or(0);
    double r = color.red / 255, g = color.green / 255, b = color.blue / 255;
    double max = std::max({r, g, b}), min = std::min({r, g, b});
    double lightness = (max + min) * 0.5;
    // A gray has no spread between its channels and gets 0, which also avoids 0 / 0 for black and
    // white. Pure red has max 1, min 0 and lightness 0.5, so 1 / (1 - 0) makes it fully saturated.
    double saturation = max - min == 0 ? 0 : (max - min) / (1 - std::fabs(2 * lightness - 1));
    return (index == 1 ? saturation : lightness) * 100;
}

// Tells whether color_function_deprecation has something to say without building any text. An
// adjuster counts only when it got a color and a number; channel functions count whatever their
// arguments are.
bool has_color_function_deprecation(std::string_view name, std::span<const Value> positional,
                                    NamedArgs named) {
    if (space_of_channel_function(name)) return true;
    const auto adj = legacy_adjuster_channel(name);
    if (!adj) return false;
    const Value* color_arg = argument(positional, named, 0, "color");
    const Value* amount_arg = argument(positional, named, 1, adj->amount_parameter);
    return color_arg && color_arg->as<value::Color>() && amount_arg &&
           amount_arg->as<value::Number>();
}

std::optional<diag::Deprecation> color_function_deprecation(std::string_view name, bool namespaced,
                                                            std::span<const Value> positional,
                                                            NamedArgs named) {
    if (!has_color_function_deprecation(name, positional, named)) return std::nullopt;
    std::vector<std::string> suggestions;
    if (auto space = space_of_channel_function(name)) {
        suggestions.push_back("color.channel($color, \"" + std::string(name) +
                              "\", $space: " + std::string(*space) + ")");
    } else if (auto adj = legacy_adjuster_channel(name)) {
        const Value* color_arg = argument(positional, named, 0, "color");
        const Value* amount_arg = argument(positional, named, 1, adj->amount_parameter);
        const auto* color = color_arg ? color_arg->as<value::Color>() : nullptr;
        const auto* amount = amount_arg ? amount_arg->as<value::Number>() : nullptr;
        if (!color || !amount) return std::nullopt;
        if (adj->channel == "hue") {
            // The suggestion is written in degrees: 100grad becomes 90 and 0.5turn becomes 180. A
            // number with another unit or none is taken as degrees already.
            double deg = amount->value;
            std::string_view unit = value::first_unit(amount->units);
            if (unit == "rad")
                deg *= 57.29577951308232;
            else if (unit == "grad")
                deg *= 360.0 / 400.0;
            else if (unit == "turn")
                deg *= 360.0;
            suggestions.push_back("color.adjust($color, $hue: " +
                                  css_number(value::number_with_unit("deg", deg)) + ")");
        } else {
            double change = adj->sign * amount->value;
            bool alpha = adj->channel == "alpha";
            // A change of 0 scales nothing, so only the adjust form is suggested, and the heading
            // below turns singular.
            if (change != 0 || std::isnan(change)) {
                double max = alpha ? 1 : 100;
                double current =
                    alpha ? (color->space ? color->space->alpha.value_or(0) : color->alpha)
                          : legacy_channel_value(*color, adj->channel == "saturation" ? 1 : 2);
                // Scaling is relative to the room left in the direction of the change. At
                // lightness 40, lightening by 30 gives 30 / 60, or 50%, and darkening by 10 gives
                // -10 / 40, or -25%.
                double pct = change > 0 ? change / (max - current) * 100 : change / current * 100;
                // A change larger than the room left would pass 100%, and a channel already at its
                // end divides by 0 and gives an infinity; both are cut to the range.
                if (!std::isnan(pct)) pct = std::clamp(pct, -100.0, 100.0);
                suggestions.push_back("color.scale($color, $" + std::string(adj->channel) + ": " +
                                      css_number(value::number_with_unit("%", pct)) + ")");
            }
            // Alpha runs from 0 to 1 and is written without a unit, while saturation and lightness
            // take a percentage.
            suggestions.push_back("color.adjust($color, $" + std::string(adj->channel) + ": " +
                                  css_number(value::number_with_unit(alpha ? "" : "%", change)) +
                                  ")");
        }
    } else {
        return std::nullopt;
    }
    std::string message = (namespaced ? "color." : "") + std::string(name) + "() is deprecated. " +
                          (suggestions.size() == 1 ? "Suggestion" : "Suggestions") + ":\n\n";
    for (size_t i = 0; i < suggestions.size(); ++i) {
        if (i) message += '\n';
        message += suggestions[i];
    }
    return diag::Deprecation{std::move(message),
                             "More info: " + diag::documentation_url("/d/color-functions"),
                             diag::deprecation_id::kColorFunctions};
}

diag::Deprecation number_argument_deprecation(std::string_view name, std::string_view number_text,
                                              std::string_view plain) {
    std::string message = "Passing a number (" + std::string(number_text);
    if (name != "opacity") message += ")";
    message += " to color." + std::string(name) + "() is deprecated.";
    return {std::move(message), "Recommendation: " + std::string(plain),
            diag::deprecation_id::kColorModuleCompat};
}

diag::Deprecation ie_alpha_filter_deprecation(std::string_view plain) {
    return {"Using color.alpha() for a Microsoft filter is deprecated.",
            "Recommendation: " + std::string(plain), diag::deprecation_id::kColorModuleCompat};
}

namespace {
// The length of a Unicode white-space character at `i` (0 when there is none).
size_t whitespace_length(std::string_view t, size_t i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    // Positions past the end read as 0, which matches no continuation byte, so a sequence cut off
    // at the end is not taken for white space.
    auto at = [&](size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0; };
    if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
    if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 ||
                                       at(2) == 0xA9 || at(2) == 0xAF))
        return 3;  // U+2000-U+200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Letters, then white space, then "=", then anything.
bool is_filter_argument_text(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && ((t[i] >= 'a' && t[i] <= 'z') || (t[i] >= 'A' && t[i] <= 'Z'))) ++i;
    // At least one letter has to come first: "opacity=50" and "opacity = 50" pass, "=50" does not.
    if (i == 0) return false;
    while (i < t.size()) {
        size_t n = whitespace_length(t, i);
        if (n == 0) break;
        i += n;
    }
    return i < t.size() && t[i] == '=';
}
}  // namespace

// Returns the texts of the arguments when each one is an unquoted string of the filter form, and
// nothing as soon as one is not. A named argument is accepted only if it is the single one and
// called color.
std::optional<std::vector<std::string>> is_ie_alpha_filter_call(std::span<const Value> positional,
                                                                NamedArgs named) {
    std::vector<const Value*> candidates;
    if (!named.empty()) {
        if (!positional.empty() || named.size() != 1 || named[0].first != "color")
            return std::nullopt;
        candidates.push_back(&named[0].second);
    } else {
        for (const Value& v : positional) candidates.push_back(&v);
    }
    if (candidates.empty()) return std::nullopt;
    std::vector<std::string> texts;
    for (const Value* v : candidates) {
        const auto* s = v->as<value::SassString>();
        if (!s || s->quoted || !is_filter_argument_text(s->text.view())) return std::nullopt;
        texts.emplace_back(s->text.view());
    }
    return texts;
}

// Picks out calls that pass a number where a color is expected, which is how the CSS filter
// functions of the same names are used.
std::optional<value::Number> is_css_filter_member_call(std::string_view name,
                                                       std::span<const Value> positional,
                                                       NamedArgs named) {
    if (name != "invert" && name != "grayscale" && name != "opacity") return std::nullopt;
    const Value* v = argument(positional, named, 0, "color");
    if (!v) return std::nullopt;
    if (const auto* n = v->as<value::Number>()) return *n;
    return std::nullopt;
}

// Recommends the plain CSS call without the module: alpha with the argument opacity=50 turns into
// alpha(opacity=50). An ordinary call with a color gets no deprecation here.
std::optional<diag::Deprecation> color_compat_deprecation(std::string_view name,
                                                          std::span<const Value> positional,
                                                          NamedArgs named) {
    if (name == "alpha") {
        if (auto texts = is_ie_alpha_filter_call(positional, named))
            return ie_alpha_filter_deprecation(plain_call("alpha", *texts));
        return std::nullopt;
    }
    if (auto n = is_css_filter_member_call(name, positional, named)) {
        std::string text = css_number(*n);
        std::string plain = std::string(name) + "(" + text + ")";
        return number_argument_deprecation(name, text, plain);
    }
    return std::nullopt;
}

}  // namespace lirra::builtins::color
