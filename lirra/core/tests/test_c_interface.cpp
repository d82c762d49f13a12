/*
 * Checks the C interface from the host's side: option records go in, result records come out, and
 * importer callbacks run in between. Some tests compile real stylesheets; others install
 * StubStages, so that the source text hardly matters and a hook picks the error, fault or CSS tree
 * to be reported. ResultPtr frees each result it holds, while defaults() gives a valid option
 * record to alter. The importer tests first call CallbackImporter directly with a scripted Host,
 * then go through whole compiles, including one started from within a callback.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "arena/arena.h"
#include "css_builders.h"
#include "importer/load_path_importer.h"
#include "lib/callback_importer.h"
#include "lirra.h"
#include "stub_stages.h"
#include "util/fault.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

// Owns one result and frees it at the end of the scope. Values are built in place, as in
// compile()'s braced return, and must not be copied, since each copy would free the same record.
struct ResultPtr {
    lirra_result* r;
    ~ResultPtr() { lirra_result_free(r); }
    lirra_result* operator->() const { return r; }
    // Reads by the stored length, not up to a terminator, and gives an empty string for a null
    // pointer, so it can also be printed for a successful result.
    std::string error() const {
        return r->error ? std::string(r->error, r->error_len) : std::string();
    }
    std::string css() const { return r->css ? std::string(r->css, r->css_len) : std::string(); }
};

ResultPtr compile(std::string_view source, const lirra_options* options = nullptr) {
    return {lirra_compile(source.data(), source.size(), options)};
}

lirra_options defaults() {
    lirra_options o;
    lirra_options_init(&o, sizeof o);
    return o;
}

// A size of 16 covers size, style, syntax and option_flag; the bytes after them must stay as they
// were. A null record is accepted and ignored.
TEST(OptionsInit, WritesOnlyTheGivenSize) {
    lirra_options_init(nullptr, 48);
    lirra_options o;
    // A non-zero fill is needed here: with zeros, a stray write of a zero default past byte 16
    // would go unnoticed.
    std::memset(&o, 0xAB, sizeof o);
    lirra_options_init(&o, 16);
    EXPECT_EQ(o.size, 16u);
    EXPECT_EQ(o.style, 0);
    EXPECT_EQ(o.syntax, 0);
    EXPECT_EQ(o.option_flag, 1u);
    unsigned char after[sizeof o - 16];
    std::memcpy(after, reinterpret_cast<unsigned char*>(&o) + 16, sizeof after);
    for (unsigned char b : after) EXPECT_EQ(b, 0xAB);
    lirra_options big;
    // A size of 2^40 doesn't fit the 32-bit field. It's held at UINT32_MAX, where plain truncation
    // would store 0.
    lirra_options_init(&big, uint64_t{1} << 40);
    EXPECT_EQ(big.size, UINT32_MAX);
    EXPECT_EQ(big.importer, nullptr);
}

// A null source is fine as long as the length is 0; with length 5 it's an error, as
// InterfaceErrors shows. Even empty CSS comes as a non-null, terminated string.
TEST(Compile, EmptyStylesheet) {
    ResultPtr r{lirra_compile(nullptr, 0, nullptr)};
    EXPECT_EQ(r->ok, 1u);
    ASSERT_NE(r->css, nullptr);
    EXPECT_EQ(r->css[0], '\0');
    EXPECT_EQ(r->css_len, 0u);
    EXPECT_EQ(r->error, nullptr);
}

// The result hands over the driver's text where it starts: after the room kept for a charset
// mark when none was needed, at the mark when one was; always terminated.
TEST(Compile, CssWithAndWithoutACharsetMark) {
    struct Case {
        const char* source;
        int style;
        const char* css;
    };
    // The mark depends on the output, not the source: an é in a comment that is dropped brings
    // none. Expanded style writes @charset, compressed style the three-byte UTF-8 mark. That mark
    // stands in its own literal because the "a" after it would otherwise be read as one more hex
    // digit of \xBF.
    const Case cases[] = {
        {"", 0, ""},
        {"", 1, ""},
        {"a { b: c }", 0, "a {\n  b: c;\n}"},
        {"a { b: c }", 1, "a{b:c}"},
        {"a { b: \"\xC3\xA9\" }", 0, "@charset \"UTF-8\";\na {\n  b: \"\xC3\xA9\";\n}"},
        {"a { b: \"\xC3\xA9\" }", 1, "\xEF\xBB\xBF" "a{b:\"\xC3\xA9\"}"},
        {"@import \"x.css\";", 1, "@import\"x.css\""},
        {"a { b: c } /* x */", 0, "a {\n  b: c;\n} /* x */"},
        {"/* \xC3\xA9 */", 1, ""},
        {"a { b: c } // \xC3\xA9", 0, "a {\n  b: c;\n}"},
    };
    for (const Case& c : cases) {
        lirra_options o = defaults();
        o.style = c.style;
        ResultPtr r = compile(c.source, &o);
        ASSERT_EQ(r->ok, 1u) << c.source;
        EXPECT_EQ(r.css(), c.css) << c.source << " style " << c.style;
        // The terminator sits just past css_len and isn't counted in it.
        EXPECT_EQ(r->css[r->css_len], '\0') << c.source;
    }
}

// A host's stand-in result, made as the record says (each part its own malloc block), is freed
// by the same call as the compiler's own (the sanitizer build checks the frees).
TEST(Compile, ResultMadeByAHostIsFreedAlike) {
    // calloc leaves error null and the remaining fields zero, so the record reads as a success
    // with only css to release.
    auto* r = static_cast<lirra_result*>(std::calloc(1, sizeof(lirra_result)));
    ASSERT_NE(r, nullptr);
    r->ok = 1;
    r->css = static_cast<char*>(std::malloc(4));
    ASSERT_NE(r->css, nullptr);
    std::memcpy(r->css, "a{}", 4);
    r->css_len = 3;
    lirra_result_free(r);
}

TEST(Compile, InterfaceErrors) {
    lirra_options bad_style = defaults();
    bad_style.style = -1;
    // Both fields are wrong here, and the message expected below names style, which pins down that
    // style is checked before syntax.
    bad_style.syntax = 9;
    lirra_options bad_syntax = defaults();
    bad_syntax.syntax = 3;
    lirra_options bad_url = defaults();
    bad_url.url = "a\xFF.scss";
    // The last entry is the first byte of a two-byte UTF-8 sequence with its second byte missing.
    const char* paths[] = {nullptr, "ok", "\xC3"};
    lirra_options bad_path = defaults();
    bad_path.load_paths = paths;
    bad_path.load_path_count = 3;
    struct Case {
        const char* name;
        ResultPtr result;
        const char* text;
    } cases[] = {
        {"null source", {lirra_compile(nullptr, 5, nullptr)}, "lirra: source pointer is null"},
        {"bad source", compile("a\xFF"), "lirra: source is not valid UTF-8"},
        {"style first", compile("", &bad_style), "lirra: invalid style -1"},
        {"syntax", compile("", &bad_syntax), "lirra: invalid syntax 3"},
        {"url", compile("", &bad_url), "lirra: url is not valid UTF-8"},
        {"load path", compile("", &bad_path), "lirra: a load path is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result->ok, 0u) << c.name;
        EXPECT_EQ(c.result.error(), c.text) << c.name;
        EXPECT_EQ(c.result->css, nullptr) << c.name;
        EXPECT_EQ(c.result->line, 0u) << c.name;
    }
}

// The record's size says which fields count. A field that isn't wholly inside is treated as not
// given, and bytes past the known fields are ignored.
TEST(Compile, ShortAndLongOptionRecords) {
    StubStages stages;
    // Declared after the stub, so it's destroyed first, while the stub still exists. The other
    // stubbed tests keep the same order.
    driver::ScopedStages scope(stages);
    lirra_options o = defaults();
    o.url = "/abs/given.scss";
    o.size = 20;  // the url field lies only partly within
    ASSERT_EQ(compile("x", &o)->ok, 1u);
    EXPECT_FALSE(stages.last_setup.url);
    // With size 0 no field counts, so style 1 has no effect and the setup stays uncompressed.
    o.size = 0;
    o.style = 1;
    ASSERT_EQ(compile("x", &o)->ok, 1u);
    EXPECT_FALSE(stages.last_setup.compressed);
    // Mimics a caller whose record has grown by a field: the size is larger than lirra_options and
    // the extra bytes are all ones, yet the compile succeeds and url is still read.
    struct Longer {
        lirra_options options;
        uint64_t extra;
    } longer{defaults(), 0xFFFFFFFFFFFFFFFFULL};
    longer.options.size = sizeof longer;
    longer.options.url = "";
    ASSERT_EQ(compile("x", &longer.options)->ok, 1u);
    EXPECT_EQ(stages.last_setup.url, "");  // an empty URL counts as given
}

TEST(Compile, ErrorTextComposition) {
    StubStages stages;
    driver::ScopedStages scope(stages);
    CompileError positioned = diag::error_at("bad thing", {3, 4, 1});
    // The hook captures positioned by reference, so each assignment below changes the error of the
    // next compile without a new hook.
    stages.on_parse = [&](std::string_view, uint8_t) -> std::optional<CompileError> {
        return positioned;
    };
    ResultPtr r = compile("x");
    EXPECT_EQ(r.error(), "Error: bad thing (3:4)");
    EXPECT_EQ(r->line, 3u);
    EXPECT_EQ(r->column, 4u);

    positioned = diag::error_from_message("no position");
    EXPECT_EQ(compile("x").error(), "Error: no position");

    // The length 10 is given because a string made from the literal alone would end at the NUL.
    // The message is replaced as a whole, but its position is still reported.
    positioned = diag::error_at(std::string("nul\0inside", 10), {1, 2, 0});
    ResultPtr nul = compile("x");
    EXPECT_EQ(nul.error(), "lirra: error (message contained an interior NUL byte)");
    EXPECT_EQ(nul->line, 1u);

    // Positions are wider than the result's 32-bit line, so 2^40 is held at UINT32_MAX instead of
    // being cut to 0.
    positioned = diag::error_at("huge", {uint64_t{1} << 40, 7, 0});
    EXPECT_EQ(compile("x")->line, UINT32_MAX);

    // The parse hook must go first, or its error would end the compile before the combine hook
    // ran.
    stages.on_parse = nullptr;
    stages.on_combine = []() -> Result<std::vector<CssNode>> {
        std::vector<CssNode> v;
        v.push_back(raw(std::string("a\0b", 3)));
        return v;
    };
    EXPECT_EQ(compile("x").error(), "lirra: output contained an interior NUL byte");
}

// With option_flag 0 the report is a source excerpt and a trace line instead of the short
// "(line:column)" form. Only the start and the trace line are compared.
TEST(Compile, RenderedParseErrorNamesTheFile) {
    StubStages stages;
    driver::ScopedStages scope(stages);
    stages.on_parse = [](std::string_view, uint8_t) -> std::optional<CompileError> {
        return diag::error_at("expected \";\".", {1, 2, 0});
    };
    lirra_options o = defaults();
    o.url = "sheet.scss";
    o.option_flag = 0;
    ResultPtr r = compile("ab", &o);
    EXPECT_TRUE(r.error().starts_with("Error: expected \";\".\n  ,\n1 | ab\n")) << r.error();
    EXPECT_NE(r.error().find("  sheet.scss 1:2  root stylesheet"), std::string::npos);
}

// Exceptions must not cross the C interface: each becomes a failed result with its own text and no
// position. The third compile on the same thread shows that nothing is left over from the two
// faults.
TEST(Compile, FaultsAreContainedAndTheNextCompileWorks) {
    StubStages stages;
    driver::ScopedStages scope(stages);
    stages.on_evaluate = [](const driver::EvaluationSetup&) -> std::optional<CompileError> {
        throw std::bad_alloc();
    };
    ResultPtr oom = compile("x");
    EXPECT_EQ(oom->ok, 0u);
    EXPECT_EQ(oom.error(), "lirra: out of memory during compilation");
    stages.on_evaluate = [](const driver::EvaluationSetup&) -> std::optional<CompileError> {
        // The lambda has no return after this call, so it relies on internal_fault never
        // returning.
        internal_fault("broken invariant");
    };
    ResultPtr panic = compile("x");
    EXPECT_EQ(panic.error(), "lirra: internal panic during compilation");
    EXPECT_EQ(panic->line, 0u);
    stages.on_evaluate = nullptr;
    stages.on_combine = []() -> Result<std::vector<CssNode>> {
        std::vector<CssNode> v;
        v.push_back(rule({"a"}, {decl("b", "c")}));
        return v;
    };
    ResultPtr ok = compile("x");
    EXPECT_EQ(ok->ok, 1u);
    EXPECT_EQ(ok.css(), "a {\n  b: c;\n}");
    // Both counters are back at zero; a fault that skipped the cleanup would show here.
    EXPECT_EQ(arena::thread_arena().active_compilations, 0u);
    EXPECT_EQ(arena::stack_budget().base, 0u);
}

// The inner compile must measure its stack use from the outer one's base, not start a fresh
// allowance, and must leave that base in place when it ends.
TEST(Compile, NestedCompilationSharesTheBudget) {
    StubStages stages;
    driver::ScopedStages scope(stages);
    uintptr_t inner_base = 0;
    int depth = 0;
    uintptr_t outer_base = 0;
    stages.on_evaluate = [&](const driver::EvaluationSetup&) -> std::optional<CompileError> {
        // Only the first evaluation starts another compile. The inner one runs the same hook with
        // depth 1 and takes the else branch, which stops the recursion.
        if (depth++ == 0) {
            outer_base = arena::stack_budget().base;
            ResultPtr inner = compile("y");
            EXPECT_EQ(inner->ok, 1u);
            EXPECT_EQ(arena::stack_budget().base, outer_base);
        } else {
            inner_base = arena::stack_budget().base;
        }
        return std::nullopt;
    };
    EXPECT_EQ(compile("x")->ok, 1u);
    EXPECT_EQ(inner_base, outer_base);
}

TEST(Compile, FreeingAFailureResult) {
    lirra_result* r = lirra_compile(nullptr, 1, nullptr);
    EXPECT_EQ(r->css, nullptr);
    lirra_result_free(r);
    lirra_result_free(nullptr);
}

// Host callbacks, driven directly until module loading exists.
lirra_owned_string owned(const char* text) {
    // Copies the bytes without a terminator, as the length goes along with them. Empty text still
    // asks for one byte, because malloc(0) may return null.
    size_t n = std::strlen(text);
    char* p = static_cast<char*>(std::malloc(n ? n : 1));
    std::memcpy(p, text, n);
    return {n, p, n};
}

// Scripts both callbacks through their data pointer: a test sets the fields, calls the importer
// and reads back what was seen. A null text field means that output is left untouched.
struct Host {
    // 1 means a value was delivered and 0 means not found; another value, such as 7 below, means
    // failure.
    int32_t rc = 1;
    const char* url = nullptr;
    const char* error = nullptr;
    const char* contents = nullptr;
    std::string seen_containing;
    uint32_t seen_flag = 99;
};

int32_t canonicalize_cb(void* data, const char*, const lirra_import_context* ctx,
                        lirra_import_result* out) {
    auto* h = static_cast<Host*>(data);
    h->seen_flag = ctx->context_flag;
    // The placeholder keeps a null containing URL distinct from an empty one.
    h->seen_containing = ctx->containing_url ? ctx->containing_url : "<null>";
    if (h->url) out->url = owned(h->url);
    if (h->error) out->error = owned(h->error);
    return h->rc;
}

int32_t load_cb(void* data, const char*, lirra_import_result* out) {
    auto* h = static_cast<Host*>(data);
    if (h->contents) {
        out->contents = owned(h->contents);
        out->alternate_url = {UINT64_MAX, nullptr, 0};
        out->syntax = 1;
    }
    if (h->error) out->error = owned(h->error);
    return h->rc;
}

// One Host is reused throughout, so each step builds on the fields left by the one before; mind
// this when adding or moving a step.
TEST(CallbackImporter, Outcomes) {
    Host host;
    lirra_importer rec{&host, canonicalize_cb, load_cb};
    lib::CallbackImporter imp(rec);
    importer::ImportContext ctx{std::string("/entry.scss"), true};

    host.url = "/x.scss";
    auto found = imp.canonicalize("x", ctx);
    EXPECT_EQ(found.outcome, importer::Outcome::Found);
    EXPECT_EQ(found.value, "/x.scss");
    EXPECT_EQ(host.seen_flag, 1u);
    EXPECT_EQ(host.seen_containing, "/entry.scss");

    // Claiming success without a URL is an error, not a "not found".
    host.url = nullptr;
    EXPECT_EQ(imp.canonicalize("x", ctx).error,
              "lirra: importer canonicalize returned OK but delivered no value");
    // On failure the host's own text wins, and the general message is used only when it gives
    // none.
    host.rc = 7;
    host.error = "host failure text";
    EXPECT_EQ(imp.canonicalize("x", ctx).error, "host failure text");
    host.error = nullptr;
    EXPECT_EQ(imp.canonicalize("x", ctx).error, "lirra: importer canonicalize failed");
    // With 0 the outcome is NotFound even though the callback did fill in a URL.
    host.rc = 0;
    host.url = "/ignored";
    EXPECT_EQ(imp.canonicalize("x", ctx).outcome, importer::Outcome::NotFound);
    // The host would still answer "not found" here, so getting an error shows that the URL itself
    // is refused.
    EXPECT_EQ(imp.canonicalize(std::string_view("a\0b", 3), ctx).error,
              "lirra: url contains an interior NUL byte");

    host.rc = 1;
    host.url = "\xFF";
    EXPECT_EQ(imp.canonicalize("x", ctx).error,
              "lirra: importer canonicalize delivered a string that is not valid UTF-8");

    host.url = nullptr;
    host.contents = "a { b: c }";
    auto loaded = imp.load("/x.scss");
    ASSERT_EQ(loaded.outcome, importer::Outcome::Found);
    EXPECT_EQ(loaded.value.contents, "a { b: c }");
    EXPECT_EQ(loaded.value.syntax, 1);
    host.contents = "\xC3";
    EXPECT_EQ(imp.load("/x.scss").error,
              "lirra: importer load delivered a string that is not valid UTF-8");

    // A missing callback is reported when it's needed, not when the importer is constructed.
    lirra_importer no_load{&host, canonicalize_cb, nullptr};
    EXPECT_EQ(lib::CallbackImporter(no_load).load("/x").error,
              "lirra: importer has no load callback");
    lirra_importer no_canon{&host, nullptr, load_cb};
    EXPECT_EQ(lib::CallbackImporter(no_canon).canonicalize("x", ctx).error,
              "lirra: importer has no canonicalize callback");
}

// An importer that compiles another stylesheet (with imports of its own) on the same thread
// while it resolves an import: the outer compile still keeps the file it loaded under its own
// URL, so that importing it again from the same place reads it once.
struct NestingHost {
    // Kept in the host so that the canonicalize callback can hand the same importer to the compile
    // it starts.
    lirra_importer self{};
    std::map<std::string, int> loads;
    int nested = 0;
};

int32_t nesting_canonicalize(void* data, const char* url, const lirra_import_context*,
                             lirra_import_result* out) {
    auto* h = static_cast<NestingHost*>(data);
    // The counter moves only for "a", so just the first such import starts the inner compile. That
    // one asks for "n" and therefore can't recurse.
    if (std::strcmp(url, "a") == 0 && h->nested++ == 0) {
        lirra_options o = defaults();
        o.importer = &h->self;
        ResultPtr inner = compile("@import 'n';", &o);
        EXPECT_EQ(inner.css(), "n {\n  v: 1;\n}");
    }
    // "a" becomes "/a.scss". The temporary string lives until the statement ends, by which time
    // owned() has copied it.
    out->url = owned((std::string("/") + url + ".scss").c_str());
    return 1;
}

int32_t nesting_load(void* data, const char* canonical_url, lirra_import_result* out) {
    auto* h = static_cast<NestingHost*>(data);
    ++h->loads[canonical_url];
    // Takes the one character after the slash, so "/a.scss" yields "a { v: 1 }"; import names in
    // this test must be a single letter.
    const std::string name = std::string(canonical_url).substr(1, 1);
    out->contents = owned((name + " { v: 1 }").c_str());
    out->alternate_url = {UINT64_MAX, nullptr, 0};
    return 1;
}

TEST(CallbackImporter, ImportKeptAcrossACompileInsideTheImporter) {
    NestingHost host;
    host.self = {&host, nesting_canonicalize, nesting_load};
    lirra_options o = defaults();
    o.importer = &host.self;
    ResultPtr r = compile("@import 'a';\n@import 'a';\n@import 'b';", &o);
    // The rule for "a" is expected twice in the CSS but only one load of "/a.scss" is counted, so
    // the second import came from the kept file.
    EXPECT_EQ(r.css(), "a {\n  v: 1;\n}\n\na {\n  v: 1;\n}\n\nb {\n  v: 1;\n}") << r.error();
    EXPECT_EQ(host.loads, (std::map<std::string, int>{{"/a.scss", 1}, {"/b.scss", 1}, {"/n.scss", 1}}));
}

// When both are set, the host's importer is used and the load paths don't take part.
TEST(CallbackImporter, ReplacesLoadPathsInTheOptions) {
    StubStages stages;
    driver::ScopedStages scope(stages);
    Host host;
    lirra_importer rec{&host, canonicalize_cb, nullptr};
    const char* paths[] = {"/lib"};
    lirra_options o = defaults();
    o.importer = &rec;
    o.load_paths = paths;
    o.load_path_count = 1;
    ASSERT_EQ(compile("x", &o)->ok, 1u);
    ASSERT_TRUE(stages.last_setup.importer);
    EXPECT_NE(dynamic_cast<lib::CallbackImporter*>(stages.last_setup.importer.get()), nullptr);
    // This message can only come from the record's null load callback, which shows that the host's
    // record is the one in use.
    EXPECT_EQ(stages.last_setup.importer->load("/x").error, "lirra: importer has no load callback");
    EXPECT_FALSE(stages.last_setup.dependency_state);  // shared_set stays empty

    lirra_options paths_only = defaults();
    paths_only.load_paths = paths;
    paths_only.load_path_count = 1;
    ASSERT_EQ(compile("x", &paths_only)->ok, 1u);
    EXPECT_NE(dynamic_cast<importer::LoadPathImporter*>(stages.last_setup.importer.get()), nullptr);
    // Without load paths the file importer still serves URLs relative to the importing file.
    ASSERT_EQ(compile("x")->ok, 1u);
    auto* plain = dynamic_cast<importer::LoadPathImporter*>(stages.last_setup.importer.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->load_paths().empty());
}

}  // namespace
