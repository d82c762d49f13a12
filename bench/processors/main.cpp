// The processor benchmarks: each bench_*.cpp in this folder registers its own cases.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
