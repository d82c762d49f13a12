// Serialising an evaluated CSS tree of 50,000 declarations (5,000 rules of 10) in both styles.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "emit/css_tree.h"
#include "emit/emit.h"

namespace {

std::vector<lirra::CssNode> make_tree() {
    std::vector<lirra::CssNode> nodes;
    nodes.reserve(5000);
    for (int r = 0; r < 5000; ++r) {
        lirra::CssStyleRule rule;
        // Each rule gets its own selector list of two texts, the first unique to the rule.
        rule.selector.texts = std::make_shared<const std::vector<std::string>>(
            std::vector<std::string>{".item-" + std::to_string(r), "a > b"});
        for (int d = 0; d < 10; ++d) {
            lirra::CssDeclaration decl;
            decl.name = lirra::util::SharedString("property-" + std::to_string(d));
            // Rule 3, declaration 4 gives "34px solid #100004": the leading number differs for
            // each declaration in the tree, while the colour repeats in every rule.
            decl.value = std::to_string(r * 10 + d) + "px solid #" + std::to_string(100000 + d);
            decl.important = d == 9;
            // The second span value advances by 12 per rule: rule 0 has 1 and its declarations 2
            // to 11, so rule 1 starts at 13 and no two nodes share a value.
            rule.children.push_back(lirra::CssChild{
                lirra::CssSpan{1, static_cast<uint32_t>(r * 12 + d + 2), 0, 3, 2, 0, 0},
                std::move(decl)});
        }
        nodes.push_back(lirra::CssNode{
            lirra::CssSpan{1, static_cast<uint32_t>(r * 12 + 1), 0, 1, 0, 0, 0}, std::move(rule)});
    }
    return nodes;
}

const std::vector<lirra::CssNode>& tree() {
    // Built on the first call and then shared by both benchmarks, which fetch it before their
    // timed loops so that building is not measured.
    static const std::vector<lirra::CssNode> t = make_tree();
    return t;
}

void BM_WriteExpanded50kDeclarations(benchmark::State& state) {
    const auto& nodes = tree();
    size_t bytes = 0;
    for (auto _ : state) {
        // A new string each iteration, so growing the output from empty is part of the measured
        // time.
        std::string out;
        // Starts value-initialised in each iteration, then goes to every call of that pass.
        lirra::CssSpan previous{};
        for (const auto& n : nodes) lirra::emit::write_expanded(out, n, 0, previous);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}

void BM_WriteCompressed50kDeclarations(benchmark::State& state) {
    const auto& nodes = tree();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        for (const auto& n : nodes) lirra::emit::write_compressed(out, n);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_WriteExpanded50kDeclarations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompressed50kDeclarations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
