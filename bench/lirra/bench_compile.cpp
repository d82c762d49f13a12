// Whole compilations of a generated stylesheet of N top-level rules with nested rules, parent
// selectors, selector lists, variables, nested properties, custom properties, comments, mixins
// with arguments and content blocks, a function, math.div and map.get, colour constructors,
// channel reads, lighten(), darken(), mix() and color.adjust() in every fourth rule, @each over a
// map and @for, nested @media blocks (bubbling out of the rule and merging with each other), a
// @supports block and @extend (of classes and placeholders, part of them from nested rules), in
// both output styles, against
// parsing the same text alone. Counters: the source size, the
// parse share of a compile, and the peak resident set of the process after the benchmark (run one
// benchmark per process for a clean figure: --benchmark_filter=...).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "lirra.h"
#include "parser/parser.h"

namespace {

std::string make_stylesheet(int rules) {
    std::string out = "@use \"sass:math\";\n@use \"sass:map\";\n@use \"sass:color\";\n";
    out += "$gap: 4px;\n$accent: #3366cc !default;\n$stack: Georgia, serif;\n";
    out += "$sizes: (small: 1, medium: 2, large: 3);\n";
    out += "@function spacing($n, $base: $gap) { @return $n * $base; }\n";
    out += "@mixin box($pad, $width: 1px) {\n  padding: $pad;\n  border: $width solid $accent;\n"
           "  @content;\n}\n";
    out += "@mixin on-hover { &:hover { @content; } }\n";
    for (int k = 0; k < 10; ++k)
        out += "%card-" + std::to_string(k) + " { border-radius: " + std::to_string(k) + "px; }\n";
    out += ".heading { font-weight: bold; }\n";
    for (int r = 0; r < rules; ++r) {
        std::string n = std::to_string(r);
        if (r % 25 == 0) out += "/* section " + n + " */\n";
        out += "$local-" + std::to_string(r % 50) + ": " + std::to_string(r % 7) + "px;\n";
        out += ".item-" + n + ", .list > .item-" + n + " {\n";
        out += "  margin: 0 $gap;\n";
        out += "  width: math.div($local-" + std::to_string(r % 50) + ", 2);\n";
        out += "  z-index: map.get($sizes, medium);\n";
        out += "  color: $accent;\n";
        out += "  padding: $local-" + std::to_string(r % 50) + " 2px;\n";
        if (r % 4 == 0) {
            std::string k = std::to_string(r % 256), h = std::to_string(r % 360);
            out += "  background: rgb(" + k + ", 128, 64) lab(50% 20 -30) color(display-p3 0.2 0." +
                   std::to_string(r % 10) + " 0.4);\n";
            out += "  border-color: hsl(" + h + "deg 50% 50% / 0.8) oklch(0.6 0.1 " + h + ");\n";
            out += "  --tone: #{red($accent)} #{color.channel($accent, \"hue\", $space: hsl)} "
                   "#{color.channel(rgb(" + k + " 0 0), \"lightness\", $space: oklch)};\n";
            out += "  outline-color: lighten($accent, " + std::to_string(r % 30) + "%) darken($accent, 10%) "
                   "mix($accent, #fff, " + std::to_string(r % 100) + "%) "
                   "color.adjust($accent, $hue: " + h + "deg, $alpha: -0.2);\n";
        }
        out += "  font: 12px {\n    family: $stack;\n    weight: bold;\n  }\n";
        out += "  --shadow-" + n + ": 0 1px 2px #{$accent};\n";
        out += "  &:hover, &.active { color: red; text-decoration: underline; }\n";
        out += "  .title {\n    line-height: 1.5;\n    a { border: 1px solid $accent; }\n  }\n";
        if (r % 4 == 0) out += "  @extend %card-" + std::to_string(r % 10) + ";\n";
        if (r % 12 == 1) out += "  .caption { @extend .heading; }\n";
        out += "  @include box(spacing(2), 2px) { margin-top: spacing(1); }\n";
        out += "  @include on-hover { opacity: 0.5; }\n";
        out += "  @media screen and (min-width: $local-" + std::to_string(r % 50) +
               ") {\n    width: 50%;\n    @media (orientation: landscape) { width: 25%; }\n  }\n";
        out += "  @supports (display: grid) { display: grid; .cell { gap: $gap; } }\n";
        out += "}\n";
        if (r % 50 == 0) {
            out += "@each $name, $size in $sizes {\n  .size-#{$name}-" + n +
                   " { width: spacing($size); }\n}\n";
            out += "@for $i from 1 through 3 {\n  .col-#{$i}-" + n + " { width: $i * 10%; }\n}\n";
        }
    }
    return out;
}

const std::string& stylesheet(int rules) {
    static std::string s5k = make_stylesheet(5000);
    static std::string s20k = make_stylesheet(20000);
    return rules == 5000 ? s5k : s20k;
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_Parse(benchmark::State& state) {
    const std::string& source = stylesheet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        lirra::Result<lirra::ast::Stylesheet> parsed =
            lirra::parser::parse_stylesheet(source, false, false);
        if (!parsed) {
            state.SkipWithError(parsed.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(parsed.value().statements.data());
    }
    state.counters["source_kb"] = static_cast<double>(source.size()) / 1024.0;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_Compile(benchmark::State& state) {
    const std::string& source = stylesheet(static_cast<int>(state.range(0)));
    lirra_options o;
    lirra_options_init(&o, sizeof o);
    o.style = static_cast<int32_t>(state.range(1));
    size_t css = 0;
    for (auto _ : state) {
        lirra_result* r = lirra_compile(source.data(), source.size(), &o);
        if (r->ok != 1) {
            state.SkipWithError(std::string(r->error, r->error_len).c_str());
            lirra_result_free(r);
            break;
        }
        css = r->css_len;
        lirra_result_free(r);
    }
    state.counters["source_kb"] = static_cast<double>(source.size()) / 1024.0;
    state.counters["css_kb"] = static_cast<double>(css) / 1024.0;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

BENCHMARK(BM_Parse)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
// Arguments: rules, style (0 expanded, 1 compressed).
BENCHMARK(BM_Compile)
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
