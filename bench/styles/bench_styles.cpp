// The style list: handing out a snapshot, a change (a new snapshot), an identifier lookup, each
// at 1,000 and 10,000 entries; and the CSS of a 1 MB custom stylesheet against reading the
// file in the same run.
//   bench_styles            (run by hand; the figures go into the notes)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/styles/VTStyleManager.h"
#include "platform/core/UserDefaults.h"

namespace {

// Set in main before the benchmarks start and read by oneMegabyteStylesheet; the folder it names
// lasts only as long as main's QTemporaryDir.
QString gFolder;

// A stored list of `count` custom entries, loaded.
void loadList(qint64 count) {
    QVariantList stored;
    stored.reserve(count);
    // Identifiers run from custom-0 to custom-(count - 1). BM_SnapshotAfterChange edits custom-7,
    // so it needs a count of at least 8.
    for (qint64 i = 0; i < count; ++i)
        stored << QVariantMap{{"identifier", QString("custom-%1").arg(i)},
                              {"name", QString("Style %1").arg(i)},
                              {"path", QString("/nowhere/%1.css").arg(i)},
                              {"isBuiltin", false},
                              {"enabled", true}};
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setObject(stored, "styleManagerStyles");
    // The manager is shared by the whole process, so each benchmark resets it before loading its
    // own list. The list is stored first, so that the load has it to read, and loading here keeps
    // that cost out of the timed loops.
    VTStyleManager::sharedManager().resetForTesting();
    VTStyleManager::sharedManager().ensureLoaded();
}

void BM_Snapshot(benchmark::State& state) {
    loadList(state.range(0));
    for (auto _ : state) {
        const QList<VTStyleEntry> entries = VTStyleManager::sharedManager().orderedEntries();
        benchmark::DoNotOptimize(entries.size());
    }
}
BENCHMARK(BM_Snapshot)->Arg(1000)->Arg(10000);

// One change makes a whole new snapshot (the write to disk is held back by the batch).
void BM_SnapshotAfterChange(benchmark::State& state) {
    loadList(state.range(0));
    VTStyleManager& list = VTStyleManager::sharedManager();
    // Declared outside the loop, so the batch stays open for all passes and ends after timing has
    // stopped.
    VTStyleManager::BatchScope batch(list);
    bool on = false;
    for (auto _ : state) {
        // The stored entries start enabled and `on` starts false, so the first pass already
        // changes the value; flipping it afterwards makes each pass a real change (true, false,
        // true and so on).
        list.updateEntryWithIdentifier("custom-7", [on](VTStyleEntry& e) { e.setEnabled(on); });
        on = !on;
    }
}
BENCHMARK(BM_SnapshotAfterChange)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_IdentifierLookup(benchmark::State& state) {
    loadList(state.range(0));
    VTStyleManager& list = VTStyleManager::sharedManager();
    // The last entry stored, custom-999 for 1,000 entries: a front-to-back search would have to
    // pass all the others to reach it.
    const QString last = QString("custom-%1").arg(state.range(0) - 1);
    for (auto _ : state) benchmark::DoNotOptimize(list.indexForEntryWithIdentifier(last));
}
BENCHMARK(BM_IdentifierLookup)->Arg(1000)->Arg(10000);

QString oneMegabyteStylesheet() {
    const QString path = gFolder + "/big.css";
    // Both stylesheet benchmarks call this before their timed loops; the first call writes the
    // file and later ones reuse it, so both work on the same bytes.
    if (!QFile::exists(path)) {
        QByteArray css;
        // The size is tested before each append, so the text ends on a complete rule and passes
        // 1,048,576 bytes by less than one rule.
        for (int i = 0; css.size() < 1024 * 1024; ++i)
            css += QByteArray("p.rule") + QByteArray::number(i) + " { color: #123456; margin: 0; }\n";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(css);
    }
    return path;
}

void BM_CSSOfAOneMegabyteStyle(benchmark::State& state) {
    loadList(10);
    VTStyleManager& list = VTStyleManager::sharedManager();
    // The entry is created once, outside the loop, so only the fetching of its CSS is timed, over
    // and over for the same entry.
    const VTStyleEntry entry = list.createCustomStyleWithName("Big", oneMegabyteStylesheet(), 99, true);
    for (auto _ : state) benchmark::DoNotOptimize(list.cssContentsForEntry(entry));
}
BENCHMARK(BM_CSSOfAOneMegabyteStyle)->Unit(benchmark::kMicrosecond);

// The yardstick for the benchmark above: each pass opens the file, reads it whole and decodes it
// from UTF-8.
void BM_ReadingTheFile(benchmark::State& state) {
    const QString path = oneMegabyteStylesheet();
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(QString::fromUtf8(file.readAll()));
    }
}
BENCHMARK(BM_ReadingTheFile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir root;
    gFolder = root.path();
    for (const char* sub : {"config", "data", "cache"}) QDir().mkpath(root.path() + "/" + sub);
    // These are set before the application object and the first use of the manager, so that paths
    // looked up through XDG lead into the temporary folder; loadList overwrites the stored style
    // list. The final 1 replaces a value already in the environment.
    setenv("XDG_CONFIG_HOME", qPrintable(root.path() + "/config"), 1);
    setenv("XDG_DATA_HOME", qPrintable(root.path() + "/data"), 1);
    setenv("XDG_CACHE_HOME", qPrintable(root.path() + "/cache"), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
