/*
 * Turns the host's C callbacks into importer answers. Both lookups take the same path: check the
 * callback and the URL, copy the URL into a NUL-terminated string, call the host with a fresh
 * result struct, then act on its return code. Code 0 means not found, 1 means found, and anything
 * else is a failure. On every path after the call, each string in the result is either taken or
 * released, so no buffer handed over by the host leaks.
 */
#include "lib/callback_importer.h"

#include <cstdlib>
#include <cstring>

#include "arena/arena.h"
#include "util/text.h"

namespace lirra::lib {
namespace {

// Stored in `capacity` to mark a string as not set, which keeps it distinct from one that is set
// but empty.
constexpr uint64_t kNotSet = UINT64_MAX;

// Takes one string over from the host: copies it out and frees the host's buffer. Returns none when
// the string is not set; `valid` turns false when it is not UTF-8 (or has no data for its length).
std::optional<std::string> take(lirra_owned_string& s, bool& valid) {
    // Also makes a second take or release of the same string harmless, since the first one leaves
    // this mark behind.
    if (s.capacity == kNotSet) return std::nullopt;
    std::optional<std::string> out;
    if (s.data == nullptr && s.length > 0) {
        valid = false;
        out.emplace();
    } else {
        out.emplace(s.data ? s.data : "", s.data ? static_cast<size_t>(s.length) : 0);
        if (!util::is_valid_utf8(*out)) valid = false;
    }
    // Capacity 0 means there is nothing to free: with length 5 and capacity 0 the five bytes are
    // copied and the buffer is left alone, while with capacity 16 it is freed too. Such a buffer
    // must therefore come from `malloc` or its kin.
    if (s.capacity != 0) std::free(s.data);
    s = {kNotSet, nullptr, 0};
    return out;
}

void release(lirra_owned_string& s) {
    bool ignored = true;
    (void)take(s, ignored);
}

// The strings need the mark after the zeroing, because a zeroed string has capacity 0 and would
// read as set and empty. A callback that returns 1 without touching `url` would then seem to have
// found "".
lirra_import_result fresh_result() {
    lirra_import_result r;
    std::memset(&r, 0, sizeof r);
    r.url = {kNotSet, nullptr, 0};
    r.contents = {kNotSet, nullptr, 0};
    r.alternate_url = {kNotSet, nullptr, 0};
    r.error = {kNotSet, nullptr, 0};
    return r;
}

std::string invalid_text(std::string_view op) {
    return "lirra: importer " + std::string(op) + " delivered a string that is not valid UTF-8";
}

// The failure text for a callback that reported failure (or success without a value).
std::string failure_text(lirra_import_result& r, std::string_view fallback) {
    bool valid = true;
    std::optional<std::string> error = take(r.error, valid);
    if (error && !valid)
        return "lirra: importer delivered an error message that is not valid UTF-8";
    // An error set to an empty string is returned as it is; the fallback is only for one not set.
    return error ? *error : std::string(fallback);
}

// The host gets C strings, which end at the first NUL: "a\0b" would reach it as "a", a different
// URL.
bool has_nul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

}  // namespace

importer::ImportResult<std::string> CallbackImporter::canonicalize(
    std::string_view url, const importer::ImportContext& context) {
    using R = importer::ImportResult<std::string>;
    if (!host_.canonicalize) return R::failed("lirra: importer has no canonicalize callback");
    if (has_nul(url)) return R::failed("lirra: url contains an interior NUL byte");
    if (context.containing_url && has_nul(*context.containing_url))
        return R::failed("lirra: containing url contains an interior NUL byte");
    std::string url_copy(url);
    std::string containing_copy = context.containing_url.value_or(std::string());
    lirra_import_context ctx{context.from_import ? 1u : 0u,
                             context.containing_url ? containing_copy.c_str() : nullptr};
    lirra_import_result r = fresh_result();
    int32_t rc;
    {
        arena::GuardCountScope host_call;
        rc = host_.canonicalize(host_.user_data, url_copy.c_str(), &ctx, &r);
    }
    // Canonicalizing uses only `url` and `error`, but a host may fill the other strings as well.
    release(r.contents);
    release(r.alternate_url);
    if (rc == 0) {
        release(r.url);
        release(r.error);
        return R::not_found();
    }
    if (rc == 1) {
        bool valid = true;
        std::optional<std::string> canonical = take(r.url, valid);
        if (canonical) {
            release(r.error);
            if (!valid) return R::failed(invalid_text("canonicalize"));
            return R::found(std::move(*canonical));
        }
        return R::failed(
            failure_text(r, "lirra: importer canonicalize returned OK but delivered no value"));
    }
    release(r.url);
    return R::failed(failure_text(r, "lirra: importer canonicalize failed"));
}

importer::ImportResult<importer::LoadedStylesheet> CallbackImporter::load(
    std::string_view canonical_url) {
    using R = importer::ImportResult<importer::LoadedStylesheet>;
    if (!host_.load) return R::failed("lirra: importer has no load callback");
    if (has_nul(canonical_url))
        return R::failed("lirra: canonical url contains an interior NUL byte");
    std::string url_copy(canonical_url);
    lirra_import_result r = fresh_result();
    int32_t rc;
    {
        arena::GuardCountScope host_call;
        rc = host_.load(host_.user_data, url_copy.c_str(), &r);
    }
    release(r.url);
    if (rc == 0) {
        release(r.contents);
        release(r.alternate_url);
        release(r.error);
        return R::not_found();
    }
    if (rc == 1) {
        bool valid = true;
        std::optional<std::string> contents = take(r.contents, valid);
        if (contents) {
            bool alternate_valid = true;
            std::optional<std::string> alternate = take(r.alternate_url, alternate_valid);
            release(r.error);
            if (!valid) return R::failed(invalid_text("load"));
            importer::LoadedStylesheet sheet;
            sheet.contents = std::move(*contents);
            // An alternate URL that is not UTF-8 is dropped and the stylesheet still loads,
            // whereas bad contents fail the load.
            if (alternate_valid) sheet.alternate_url = std::move(alternate);
            sheet.syntax = r.syntax;
            return R::found(std::move(sheet));
        }
        release(r.alternate_url);
        return R::failed(
            failure_text(r, "lirra: importer load returned OK but delivered no value"));
    }
    release(r.contents);
    release(r.alternate_url);
    return R::failed(failure_text(r, "lirra: importer load failed"));
}

}  // namespace lirra::lib
