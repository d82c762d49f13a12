// Every input the compile and round-trip fuzz targets once failed on is replayed here, exactly as
// the targets run it, and so are the round-trip target's seeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../fuzz/compile_input.h"
#include "../../fuzz/roundtrip_input.h"
#include "arena/arena.h"  // LIRRA_ADDRESS_SANITIZED
#include "emit/css_tree.h"
#ifdef LIRRA_ADDRESS_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

namespace lirra {
namespace {

namespace fs = std::filesystem;

TEST(FuzzRegressions, CompileInputsReplay) {
    size_t replayed = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(LIRRA_FUZZ_REGRESSION_DIR)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        const std::string input = s.str();
        SCOPED_TRACE(e.path().string());
        fuzzing::compile_input(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ++replayed;
    }
    EXPECT_GE(replayed, 1u);
}

// The blocks and tree lists a compilation frees wait on the thread for the next one. The compile
// target checks for leaks between inputs, and every kept block must still be found held then,
// not only the first of each list.
TEST(FuzzRegressions, KeptBlocksAreNoLeakBetweenCompilations) {
    const std::string inputs[] = {
        "@media screen { a { b: c; d: e } .x ~ .y::before { f: g; h: i } }\n",
        "\x04.a .b:is(.c, #d) > e\n.x ~ .y::before\n&.z, :not(&)",
    };
    for (const std::string& input : inputs)
        EXPECT_TRUE(fuzzing::compile_input(reinterpret_cast<const uint8_t*>(input.data()),
                                           input.size()));
    EXPECT_GT(tree_storage::kept_bytes_for_testing(), 0u);
#ifdef LIRRA_ADDRESS_SANITIZED
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// The CSS written for each seed and finding compiles again to a fixed point (a difference ends the
// process, as it does in the target).
TEST(FuzzRegressions, RoundTripInputsReplay) {
    size_t replayed = 0;
    for (const char* dir : {LIRRA_ROUNDTRIP_SEED_DIR, LIRRA_ROUNDTRIP_REGRESSION_DIR})
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            const std::string input = s.str();
            SCOPED_TRACE(e.path().string());
            if (fuzzing::roundtrip_input(reinterpret_cast<const uint8_t*>(input.data()),
                                         input.size()))
                ++replayed;
        }
    EXPECT_GE(replayed, 2u);
}

TEST(FuzzRegressions, SelectorProductBound) {
    EXPECT_LT(fuzzing::selector_product_log10("a, b { & & { x: y } }"), 1.0);
    std::string doubling;
    for (int i = 0; i < 40; ++i) doubling += "a, b { ";
    EXPECT_GT(fuzzing::selector_product_log10(doubling), fuzzing::kSelectorLimitLog10);
    EXPECT_GT(fuzzing::selector_product_log10("$s: a,b,c,d,e,f,g,h,i,j; #{$s} { #{$s} { "
                                              "#{$s} { #{$s} { #{$s} { x: y } } } } }"),
              fuzzing::kSelectorLimitLog10);
    EXPECT_FALSE(fuzzing::compile_input(reinterpret_cast<const uint8_t*>(doubling.data()),
                                        doubling.size()));
}

TEST(FuzzRegressions, RepetitionBound) {
    using fuzzing::kRepetitionLimitLog10;
    using fuzzing::repetition_log10;
    EXPECT_EQ(repetition_log10("a { b: 1e300 }"), 0);
    EXPECT_LT(repetition_log10("@for $i from 1 through 10 { @each $x in 1 2 {} }"),
              kRepetitionLimitLog10);
    EXPECT_LT(repetition_log10("@while true {}"), kRepetitionLimitLog10);
    for (const char* costly : {"@for $i from 1 through 1e9 {}",
                               "@for $i from 1 to 999 { @for $j from 1 to 999 {} }",
                               "@while true { @for $i from 1 through 10 {} }"})
        EXPECT_GT(repetition_log10(costly), kRepetitionLimitLog10) << costly;
}

}  // namespace
}  // namespace lirra
