// Importer benchmarks: each module adds its own file here; run by hand, never a timed test.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
