// Whole compilations of real CSS frameworks' Sass sources (Bootstrap 4, Foundation, UIkit and Pico,
// fetched from the npm registry by bench/lirra/fetch_frameworks.sh into the folder named by
// LIRRA_BENCH_FRAMEWORKS), against parsing the same sources: every stylesheet file the compile
// loads, each parsed once. BM_FrameworkParse/<n> and BM_FrameworkCompile/<n> time the two;
// the compile's counter "parse_ratio" is its time over the parse time of the same run
// (BM_FrameworkCompileCold: the same without the syntax trees kept from the run before). Without
// the folder the framework benchmarks are skipped with a message.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "deps/dependency_state.h"
#include "driver/driver.h"
#include "eval/parse_cache.h"
#include "importer/load_path_importer.h"
#include "lirra.h"
#include "parser/parser.h"
#include "sass_parser/indented.h"

namespace {

struct Framework {
    const char* name;
    const char* entry;  // relative to the framework's folder
    const char* wrapper;  // entry text when the entry file holds only mixins, else null
};

const Framework kFrameworks[] = {
    {"bootstrap", "bootstrap/package/scss/bootstrap.scss", nullptr},
    {"foundation", "foundation-sites/package/scss/foundation-everything.scss",
     "@import \"foundation\";\n@include foundation-everything;\n"},
    {"uikit", "uikit/package/src/scss/uikit-everything.scss",
     "@import \"variables-theme\";\n@import \"mixins-theme\";\n@import \"uikit-theme\";\n"},
    {"pico", "picocss-pico/package/scss/pico.scss", nullptr},
};

std::string framework_root() {
    const char* dir = std::getenv("LIRRA_BENCH_FRAMEWORKS");
    return dir ? dir : "";
}

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Keeps every stylesheet the compile loads, once per canonical URL.
class RecordingImporter : public lirra::importer::LoadPathImporter {
  public:
    RecordingImporter()
        : LoadPathImporter({}, lirra::deps::create_dependency_state()) {}
    lirra::importer::ImportResult<lirra::importer::LoadedStylesheet> load(
        std::string_view canonical_url) override {
        auto r = LoadPathImporter::load(canonical_url);
        if (r.outcome == lirra::importer::Outcome::Found) {
            // The bytes are kept as a plain string of their own: the file importer hands them
            // over as the compilation's shared text.
            lirra::importer::LoadedStylesheet copy = r.value;
            copy.contents = std::string(r.value.view());
            copy.text = {};
            loaded.emplace(std::string(canonical_url), std::move(copy));
        }
        return r;
    }
    std::map<std::string, lirra::importer::LoadedStylesheet> loaded;
};

struct Sources {
    std::string entry_path;
    std::string entry_text;
    std::vector<lirra::importer::LoadedStylesheet> files;  // the entry first
    std::string error;
    size_t bytes = 0;
};

const Sources& sources(int index) {
    static std::map<int, Sources> cache;
    auto found = cache.find(index);
    if (found != cache.end()) return found->second;
    Sources& s = cache[index];
    const Framework& f = kFrameworks[index];
    std::string root = framework_root();
    if (root.empty()) {
        s.error = "LIRRA_BENCH_FRAMEWORKS is not set (run bench/lirra/fetch_frameworks.sh)";
        return s;
    }
    s.entry_path = root + "/" + f.entry;
    if (f.wrapper)
        s.entry_text = f.wrapper;
    else if (!read_file(s.entry_path, s.entry_text)) {
        s.error = "cannot read " + s.entry_path;
        return s;
    }
    auto recorder = std::make_shared<RecordingImporter>();
    lirra::CompileOptions options;
    options.url = s.entry_path;
    options.importer = recorder;
    auto compiled = lirra::driver::compile(s.entry_text, options);
    if (!compiled) {
        s.error = compiled.error().message;
        return s;
    }
    s.files.push_back({s.entry_text, std::nullopt, 0});
    for (auto& [url, sheet] : recorder->loaded) s.files.push_back(sheet);
    for (const auto& file : s.files) s.bytes += file.contents.size();
    return s;
}

bool parse_all(const Sources& s, benchmark::State& state) {
    for (const auto& file : s.files) {
        auto parsed = file.syntax == 1
                          ? lirra::sass_parser::parse_indented(file.contents)
                          : lirra::parser::parse_stylesheet(file.contents, file.syntax == 2, false);
        if (!parsed) {
            state.SkipWithError(parsed.error().message.c_str());
            return false;
        }
        benchmark::DoNotOptimize(parsed.value().statements.data());
    }
    return true;
}

lirra_result* compile_once(const Sources& s) {
    lirra_options o;
    lirra_options_init(&o, sizeof o);
    o.url = s.entry_path.c_str();
    return lirra_compile(s.entry_text.data(), s.entry_text.size(), &o);
}

void BM_FrameworkParse(benchmark::State& state) {
    const Sources& s = sources(static_cast<int>(state.range(0)));
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state)
        if (!parse_all(s, state)) break;
    state.SetLabel(kFrameworks[state.range(0)].name);
    state.counters["files"] = static_cast<double>(s.files.size());
    state.counters["source_kb"] = static_cast<double>(s.bytes) / 1024.0;
}

// A compilation keeps its files' syntax trees for the next one (a style compiled again); the cold
// variant empties that store before each compilation, as for a style compiled the first time.
void run_compile(benchmark::State& state, bool cold) {
    const Sources& s = sources(static_cast<int>(state.range(0)));
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    size_t css = 0;
    double compile_s = 0, parse_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Timed: without the store the compilation would release its trees itself.
        if (cold) lirra::eval::parse_cache::clear_for_testing();
        lirra_result* r = compile_once(s);
        auto t1 = std::chrono::steady_clock::now();
        if (r->ok != 1) {
            state.SkipWithError(std::string(r->error, r->error_len).c_str());
            lirra_result_free(r);
            break;
        }
        css = r->css_len;
        lirra_result_free(r);
        // The parse of the same sources in the same run, so that a loaded machine weighs on both.
        state.PauseTiming();
        auto p0 = std::chrono::steady_clock::now();
        bool ok = parse_all(s, state);
        auto p1 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        if (!ok) break;
        compile_s += std::chrono::duration<double>(t1 - t0).count();
        parse_s += std::chrono::duration<double>(p1 - p0).count();
    }
    state.SetLabel(kFrameworks[state.range(0)].name);
    state.counters["css_kb"] = static_cast<double>(css) / 1024.0;
    state.counters["parse_ratio"] = parse_s > 0 ? compile_s / parse_s : 0;
}

void BM_FrameworkCompile(benchmark::State& state) { run_compile(state, false); }
void BM_FrameworkCompileCold(benchmark::State& state) { run_compile(state, true); }

BENCHMARK(BM_FrameworkParse)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameworkCompile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameworkCompileCold)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
