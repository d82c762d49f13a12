// The rules window at scale: 300 rules, each with a condition 61 levels deep. What the user
// waits for on the main thread when going through the list and when renaming a rule (the
// window saves only on a change, writing the file on another thread), and the file write
// itself (`file_write_ms`, the work that left the main thread).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "app/Tessary/VTTessaryRuleListModel.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/Tessary/VTTessaryShortcutController.h"
#include "app/Tessary/VTTessaryWindowController.h"
#include "platform/core/UserDefaults.h"

namespace {

QList<VTTessaryRule> deepRules() {
    QList<VTTessaryRule> rules;
    for (int i = 0; i < 300; ++i) {
        VTPredicateRef deep = VTPredicate::comparison(QStringLiteral("filename"), 99, QStringLiteral("a%1").arg(i));
        for (int d = 0; d < 60; ++d)
            deep = VTPredicate::andPredicate(
                {deep, VTPredicate::comparison(QStringLiteral("extension"), 4, QStringLiteral("md"))});
        VTTessaryRule r;
        r.name = QStringLiteral("Rule %1").arg(i);
        r.phase = QStringLiteral("Preprocess");
        r.userPredicate = deep;
        rules << r;
    }
    return rules;
}

struct Rig {
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.path() + "/defaults.plist"};
    VTTessaryRuleSet set{dir.path() + "/VTTessaryRules.dat", defaults};
    VTTessaryShortcutController shortcuts{&set};
    VTTessaryWindowController controller{&set, &shortcuts};
    Rig() {
        set.setRules(deepRules());
        set.save();
        controller.window()->resize(900, 600);
        controller.window()->show();
        QCoreApplication::processEvents();
    }
};

// Made by the first bench that needs it and gone before the application: its widgets may not
// outlive the QApplication.
std::unique_ptr<Rig> g_rig;

Rig& rig() {
    if (!g_rig) g_rig = std::make_unique<Rig>();
    return *g_rig;
}

// The file write of the whole rule set (done on the window's save thread).
void BM_RulesFileWrite(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) benchmark::DoNotOptimize(r.set.save());
}
BENCHMARK(BM_RulesFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Selecting rows one after another: the main thread's time per selection (nothing is written).
void BM_RulesWindowSelect(benchmark::State& state) {
    Rig& r = rig();
    int row = 0;
    for (auto _ : state) {
        r.controller.rulesTableView()->selectRow(row);
        QCoreApplication::processEvents();
        row = (row + 37) % 300;
    }
}
BENCHMARK(BM_RulesWindowSelect)->Unit(benchmark::kMillisecond)->UseRealTime();

// Renaming a rule in the list: the main thread's time until the edit returns (its save started),
// and, as a counter, until the file holds it.
void BM_RulesWindowRename(benchmark::State& state) {
    Rig& r = rig();
    auto* model = r.controller.rulesModel();
    int k = 0;
    double written = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        model->setData(model->index(k % 300, 0), QStringLiteral("Renamed %1").arg(k), Qt::EditRole);
        QCoreApplication::processEvents();
        state.PauseTiming();
        r.controller.finishPendingSave();
        written += double(clock.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
        ++k;
    }
    state.counters["file_written_ms"] = k ? written / k : 0;
}
BENCHMARK(BM_RulesWindowRename)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and state of the run stay in a folder of its own.
    char root[] = "/tmp/vantry-bench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QByteArray(root) + "/" + name);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_rig.reset();
    return 0;
}
