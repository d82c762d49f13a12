// Cost of matching rules to a document: a 1 MB text with a metadata header, in a folder twelve
// levels deep, against 1 or 50 enabled rules that do not match. Every rule tests the
// extension, the metadata title, the folder tree and the text, so a run of 50 pays the
// shared facts (metadata, lowered text, tree listing) once and each rule its own tests.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "app/Tessary/VTTessaryFilter.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "platform/core/UserDefaults.h"

namespace {

struct Setup {
    QTemporaryDir root;
    QString path;
    QString text;
    QList<VTTessaryRule> rules;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<VTTessaryRuleSet> set;

    Setup() {
        QString folder = root.path();
        for (int level = 0; level < 12; ++level) {
            folder += QStringLiteral("/level%1").arg(level);
            QDir().mkpath(folder);
            for (int f = 0; f < 20; ++f) {
                QFile file(folder + QStringLiteral("/file%1.md").arg(f));
                (void)file.open(QIODevice::WriteOnly);
            }
        }
        path = folder + QStringLiteral("/document.md");

        const char* words[] = {"river", "stone", "lantern", "meadow", "copper", "window", "garden"};
        QRandomGenerator rng(29);
        text = QStringLiteral("Title: Field Notes\nAuthor: Ann\nDate: 2024-03-05\n\n");
        while (text.size() < 1'000'000) {
            for (int i = 0; i < 16; ++i) {
                text += QLatin1String(words[rng.bounded(7)]);
                text += u' ';
            }
            text += QStringLiteral("\n\n");
        }

        for (int i = 0; i < 50; ++i) {
            VTTessaryRule rule;
            rule.name = QStringLiteral("Rule %1").arg(i);
            rule.userPredicate = VTPredicate::orPredicate({
                VTPredicate::comparison("extension", VTPredicateOperatorEqualTo,
                                        QStringLiteral("x%1").arg(i)),
                VTPredicate::comparison("metadata.title", VTPredicateOperatorEqualTo,
                                        QStringLiteral("Other %1").arg(i)),
                VTPredicate::comparison("tree", VTPredicateOperatorContains,
                                        QStringLiteral("absent-entry-%1").arg(i)),
                VTPredicate::comparison("text", VTPredicateOperatorContains,
                                        QStringLiteral("zebra%1").arg(i)),
            });
            rule.actions << VTTessaryAction(VTTessaryActionTypeRunCommand);
            rules << rule;
        }
        defaults = std::make_unique<platform::UserDefaults>(root.path() + "/defaults.plist");
        set = std::make_unique<VTTessaryRuleSet>(root.path() + "/rules.dat", *defaults);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// A test run over the first n rules: facts per rule, shared facts once.
void BM_MatchRun(benchmark::State& state) {
    Setup& s = setup();
    const QList<VTTessaryRule> rules = s.rules.mid(0, int(state.range(0)));
    const QVariantMap properties{{"path", s.path}, {"text", s.text}, {"phase", "Process"}};
    for (auto _ : state) {
        const QList<VTTessaryAction> actions = VTTessaryFilter::actionsFromFilteredRuleSet(rules, properties);
        benchmark::DoNotOptimize(actions.size());
    }
    state.counters["rules"] = double(rules.size());
}
BENCHMARK(BM_MatchRun)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

// The same rules without the shared cache: every rule works the costly facts out again.
void BM_MatchRunUncached(benchmark::State& state) {
    Setup& s = setup();
    const QList<VTTessaryRule> rules = s.rules.mid(0, int(state.range(0)));
    for (auto _ : state) {
        int matched = 0;
        for (const VTTessaryRule& rule : rules) {
            const VTTessaryFileInfo info =
                VTTessaryFilter::fileInfoForPath(s.path, s.text, "Process", {}, {}, rule, {});
            matched += VTTessaryFilter::fileInfoMatchesPredicate(info, rule.userPredicate) ? 1 : 0;
        }
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_MatchRunUncached)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

// The pipeline's quick question before converting an outline.
void BM_HasMatchingRules(benchmark::State& state) {
    Setup& s = setup();
    s.set->setRules(s.rules.mid(0, int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.set->hasMatchingRulesForPhase("", 1, s.path, s.text));
}
BENCHMARK(BM_HasMatchingRules)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
