// Parsing a generated SCSS stylesheet of 10,000 style rules (with variables, nesting, media
// queries, calls, colours, interpolation and comments); reports the time per parse and MB/s.
#include <benchmark/benchmark.h>

#include <string>

#include "parser/parser.h"

namespace {

// Builds one SCSS text of 10,000 rules in memory and times how long the parser takes to turn it
// into a syntax tree. The text depends only on the loop index, so every run parses the same bytes,
// and a parse error ends the benchmark with its message.
std::string make_stylesheet() {
    std::string out = "@use \"sass:math\";\n$base: 16px;\n$brand: #3366cc !default;\n";
    for (int r = 0; r < 10000; ++r) {
        std::string n = std::to_string(r);
        out += "/* rule " + n + " */\n";
        out += ".item-" + n + ", .list > .item-" + n + ":hover {\n";
        // Rule 57 gets calc(100% - 7px) here and, two lines down, an alpha of 0.7; the remainder
        // by 10 keeps that alpha to one decimal digit.
        out += "  margin: 0 auto calc(100% - " + std::to_string(r % 50) + "px);\n";
        out += "  padding: math.div($base, 2) $base * 1.5;\n";
        out += "  color: rgba($brand, 0." + std::to_string(r % 10) + ");\n";
        out += "  font: bold 12px/1.5 \"Helvetica Neue\", sans-serif;\n";
        out += "  --shadow-" + n + ": 0 1px 2px #{$brand};\n";
        if (r % 10 == 0)
            out += "  @media (min-width: 600px) and (max-width: 900px) { width: 50%; }\n";
        out += "  &__title { border: 1px solid lighten($brand, 10%) !important; }\n";
        out += "}\n";
    }
    return out;
}

const std::string& stylesheet() {
    // Built on the first call, which comes before the timed loop, so generating the text is not
    // measured.
    static const std::string text = make_stylesheet();
    return text;
}

void BM_Parse10kRules(benchmark::State& state) {
    const std::string& source = stylesheet();
    for (auto _ : state) {
        // Declared inside the loop, so freeing the tree counts towards each iteration's time.
        lirra::Result<lirra::ast::Stylesheet> parsed =
            lirra::parser::parse_stylesheet(source, false, false);
        if (!parsed) {
            state.SkipWithError(parsed.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(parsed.value().statements.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(source.size()));
    state.counters["source_bytes"] = static_cast<double>(source.size());
}

BENCHMARK(BM_Parse10kRules)->Unit(benchmark::kMillisecond);

}  // namespace
