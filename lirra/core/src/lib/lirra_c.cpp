// The C-callable layer: option records in, a result record out. No unwinding ever crosses into
// the caller: internal faults become "lirra: internal panic during compilation", and running out
// of memory becomes an error result too (the next compilation works normally).
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "deps/dependency_state.h"
#include "driver/driver.h"
#include "importer/load_path_importer.h"
#include "lib/callback_importer.h"
#include "lirra.h"
#include "util/text.h"

// Turns a size-tagged option record and a source buffer into a heap-allocated result.
// lirra_compile checks the source, compile_checked copies and validates the options, picks an
// importer and runs the driver, and failure or new_result makes the record that goes back. The
// helpers report exhausted memory by throwing std::bad_alloc, which lirra_compile turns into an
// error result, with one static record as last resort. The assertions pin the layout C callers are
// compiled against: `syntax` at 72 fills an eight-byte slot, so `error` starts at 80 and the
// record ends at 80 + 24 = 104.
static_assert(sizeof(lirra_options) == 48);
static_assert(offsetof(lirra_options, size) == 0);
static_assert(offsetof(lirra_options, style) == 4);
static_assert(offsetof(lirra_options, syntax) == 8);
static_assert(offsetof(lirra_options, option_flag) == 12);
static_assert(offsetof(lirra_options, url) == 16);
static_assert(offsetof(lirra_options, load_paths) == 24);
static_assert(offsetof(lirra_options, load_path_count) == 32);
static_assert(offsetof(lirra_options, importer) == 40);
static_assert(sizeof(lirra_result) == 48);
static_assert(offsetof(lirra_result, ok) == 0);
static_assert(offsetof(lirra_result, css) == 8);
static_assert(offsetof(lirra_result, css_len) == 16);
static_assert(offsetof(lirra_result, error) == 24);
static_assert(offsetof(lirra_result, error_len) == 32);
static_assert(offsetof(lirra_result, line) == 40);
static_assert(offsetof(lirra_result, column) == 44);
static_assert(sizeof(lirra_owned_string) == 24);
static_assert(sizeof(lirra_import_result) == 104);
static_assert(offsetof(lirra_import_result, contents) == 24);
static_assert(offsetof(lirra_import_result, alternate_url) == 48);
static_assert(offsetof(lirra_import_result, syntax) == 72);
static_assert(offsetof(lirra_import_result, error) == 80);
static_assert(sizeof(lirra_import_context) == 16);
static_assert(offsetof(lirra_import_context, containing_url) == 8);
static_assert(sizeof(lirra_importer) == 24);

namespace {

constexpr size_t kRecordSize = sizeof(lirra_options);

const char kOutOfMemoryText[] = "lirra: out of memory during compilation";

// Handed out when not even a result record can be allocated; never freed.
lirra_result g_out_of_memory_result = {
    0, nullptr, 0, const_cast<char*>(kOutOfMemoryText), sizeof(kOutOfMemoryText) - 1, 0, 0};

// Zeroed memory already means expanded style, SCSS, no URL, no load paths and no importer;
// `option_flag` is the one setting whose default differs. `size` saturates at UINT32_MAX instead
// of wrapping, so a huge request cannot end up as a small size.
lirra_options default_options(uint64_t size) {
    lirra_options o;
    std::memset(&o, 0, sizeof o);
    o.size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    o.option_flag = 1;
    return o;
}

// Uses malloc because lirra_result_free releases the text with free. Empty text still gets a
// one-byte block for the terminator, so a compilation without output has a non-null `css` and
// length 0.
char* copy_c_string(std::string_view text) {
    char* p = static_cast<char*>(std::malloc(text.size() + 1));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

uint32_t clamp32(uint64_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// Zeroed memory makes the record a failure without texts, so a caller here fills in just the
// fields that differ.
lirra_result* new_result() {
    auto* r = static_cast<lirra_result*>(std::calloc(1, sizeof(lirra_result)));
    if (!r) throw std::bad_alloc();
    return r;
}

lirra_result* failure(std::string_view text, uint64_t line, uint64_t column) {
    // An embedded NUL would make the length a C host measures shorter than `error_len`, so such a
    // message is replaced as a whole.
    if (text.find('\0') != std::string_view::npos)
        text = "lirra: error (message contained an interior NUL byte)";
    lirra_result* r = new_result();
    // The record is allocated before its text, so a failed copy has to release it before the
    // exception travels on.
    try {
        r->error = copy_c_string(text);
    } catch (...) {
        std::free(r);
        throw;
    }
    r->error_len = text.size();
    r->line = clamp32(line);
    r->column = clamp32(column);
    return r;
}

// The variant for callers that must not throw: when even the error record cannot be allocated, it
// falls back to the static one.
lirra_result* failure_or_oom(std::string_view text) {
    try {
        return failure(text, 0, 0);
    } catch (...) {
        return &g_out_of_memory_result;
    }
}

// A field counts as supplied when its last byte lies within `size`. `url` starts at 16 and is 8
// wide, so a size of 24 includes it and 20 does not.
bool field_covered(uint32_t size, size_t offset, size_t width) {
    return size >= offset + width;
}

lirra_result* compile_checked(std::string_view source, const lirra_options* options) {
    lirra_options o = default_options(kRecordSize);
    uint32_t size = 0;
    if (options) {
        // The size is read on its own first, because a caller with a shorter record may own fewer
        // than 48 bytes.
        std::memcpy(&size, options, sizeof size);
        // Fields past the caller's size keep their defaults, and a size above 48 is cut to 48, so
        // trailing fields unknown here are ignored.
        std::memcpy(&o, options, size < kRecordSize ? size : kRecordSize);
        // A size that ends inside a pointer or the count would leave it half overwritten, so each
        // of these four goes back to null or zero unless fully supplied.
        if (!field_covered(size, offsetof(lirra_options, url), sizeof(void*))) o.url = nullptr;
        if (!field_covered(size, offsetof(lirra_options, load_paths), sizeof(void*)))
            o.load_paths = nullptr;
        if (!field_covered(size, offsetof(lirra_options, load_path_count), sizeof(uint64_t)))
            o.load_path_count = 0;
        if (!field_covered(size, offsetof(lirra_options, importer), sizeof(void*)))
            o.importer = nullptr;
    }

    if (o.style != 0 && o.style != 1)
        return failure("lirra: invalid style " + std::to_string(o.style), 0, 0);
    if (o.syntax < 0 || o.syntax > 2)
        return failure("lirra: invalid syntax " + std::to_string(o.syntax), 0, 0);

    lirra::CompileOptions co;
    if (o.url) {
        std::string_view url(o.url);
        if (!lirra::util::is_valid_utf8(url)) return failure("lirra: url is not valid UTF-8", 0, 0);
        co.url = std::string(url);
    }
    std::vector<std::string> load_paths;
    if (o.load_paths && o.load_path_count != 0) {
        for (uint64_t i = 0; i < o.load_path_count; ++i) {
            const char* p = o.load_paths[i];
            if (!p) continue;
            std::string_view path(p);
            if (!lirra::util::is_valid_utf8(path))
                return failure("lirra: a load path is not valid UTF-8", 0, 0);
            load_paths.emplace_back(path);
        }
    }
    co.compressed = o.style == 1;
    co.syntax = static_cast<uint8_t>(o.syntax);
    co.unicode = o.option_flag != 0;
    co.charset = true;
    co.from_stdin = false;

    if (o.importer) {
        co.importer = std::make_shared<lirra::lib::CallbackImporter>(*o.importer);
    } else {
        // Without load paths a URL still resolves against the importing file's folder. A host
        // that names load paths names where stylesheets come from: those folders and the entry's,
        // each with what lies below it, and nowhere else (a stylesheet from someone else cannot
        // pull another of the user's files into its CSS).
        std::vector<std::string> roots;
        // The roots are copied before `load_paths` is moved into the importer below. With the load
        // path "lib" and the URL "styles/main.scss" they are "lib" and "styles".
        if (!load_paths.empty()) {
            roots = load_paths;
            if (co.url) roots.push_back(std::filesystem::path(*co.url).parent_path().string());
        }
        auto files = std::make_shared<lirra::importer::LoadPathImporter>(
            std::move(load_paths), lirra::deps::create_dependency_state());
        if (!roots.empty()) files->confine_to(roots);
        co.importer = std::move(files);
    }

    lirra::Result<lirra::driver::CompiledCss> outcome = lirra::driver::compile_in_place(source, co);
    if (!outcome) {
        const lirra::CompileError& e = outcome.error();
        std::string text;
        if (e.rendered)
            text = *e.rendered;
        else if (e.line == 0)
            text = "Error: " + e.message;
        else
            text = "Error: " + e.message + " (" + std::to_string(e.line) + ":" +
                   std::to_string(e.column) + ")";
        return failure(text, e.line, e.column);
    }
    lirra::driver::CompiledCss& css = outcome.value();
    // The search begins at `css.start` because the bytes before it are not part of what is
    // returned.
    if (css.text.find('\0', css.start) != std::string::npos)
        return failure("lirra: output contained an interior NUL byte", 0, 0);
    // The CSS is the caller's to keep as its own allocation (freed by lirra_result_free, as
    // every result is, also those a host makes itself): one copy, from where the text starts.
    const std::string_view text = std::string_view(css.text).substr(css.start);
    lirra_result* r = new_result();
    try {
        r->css = copy_c_string(text);
    } catch (...) {
        std::free(r);
        throw;
    }
    r->ok = 1;
    r->css_len = text.size();
    return r;
}

}  // namespace

extern "C" {

void lirra_options_init(lirra_options* options, uint64_t size) {
    if (!options) return;
    lirra_options d = default_options(size);
    std::memcpy(options, &d, size < kRecordSize ? static_cast<size_t>(size) : kRecordSize);
}

lirra_result* lirra_compile(const char* source, uint64_t length, const lirra_options* options) {
    if (!source && length != 0) return failure_or_oom("lirra: source pointer is null");
    // A null source with length 0 counts as an empty stylesheet, and the view then points at a
    // literal instead of null.
    std::string_view text(source ? source : "", source ? static_cast<size_t>(length) : 0);
    if (!lirra::util::is_valid_utf8(text))
        return failure_or_oom("lirra: source is not valid UTF-8");
    try {
        return compile_checked(text, options);
    } catch (const std::bad_alloc&) {
        // Unwinding has released the compilation's own objects by now, so this small allocation
        // may well succeed; if not, the static record is returned.
        return failure_or_oom(kOutOfMemoryText);
    } catch (...) {
        return failure_or_oom("lirra: internal panic during compilation");
    }
}

void lirra_result_free(lirra_result* result) {
    // The static record was not allocated with malloc and must not reach free. In results built
    // above, one of the two texts is null, which free accepts.
    if (!result || result == &g_out_of_memory_result) return;
    std::free(result->css);
    std::free(result->error);
    std::free(result);
}

}  // extern "C"
