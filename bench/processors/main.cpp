// The processor benchmarks: each bench_*.cpp in this folder registers its own cases.
#include <QByteArray>
#include <QtGlobal>
#include <benchmark/benchmark.h>
#include <cstdlib>

int main(int argc, char** argv) {
    // Settings, state and caches of the run stay in a folder of its own: a user's preferences
    // (another default processor, say) would measure something else.
    char root[] = "/tmp/vantry-bench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QByteArray(root) + "/" + name);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
