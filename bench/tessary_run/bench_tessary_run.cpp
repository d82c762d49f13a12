// Cost of a rule run in the render: a Preprocess run of ten text rules (regular-expression
// Find & Replace, Set Metadata, Shift Headers, Self-Link URLs, Insert File and their kin) on
// 1 MB and 4 MB texts, which should grow in step with the text; and a Run Command of `cat`
// next to starting the same `cat` through platform::ChildProcess, the difference being what
// the rule machinery adds (environment, lookup, logging, the login shell's PATH once).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "app/Tessary/VTTessaryController.h"
#include "app/Tessary/VTTessaryTasks.h"
#include "app/Tessary/VTTessaryTransformer.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/UserDefaults.h"

namespace {

// The parameters may be left out: `act(18)` passes an empty map.
VTTessaryAction act(quint64 type, const QVariantMap& p = {}) { return VTTessaryAction(type, p); }

// Members are destroyed in reverse order, so the controller goes before the rule set it points to,
// the set before the defaults it was built from, and the temporary folder last. Keep this order
// when adding members.
struct Setup {
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<VTTessaryRuleSet> set;
    std::unique_ptr<VTTessaryController> controller;
    QString path;

    Setup() {
        // Both output handlers do nothing and are installed before the controller exists, so the
        // timings hold no cost of printing a log line or showing an alert.
        VTTessaryOutput quiet;
        quiet.logMessage = [](const QString&, unsigned, const QString&) {};
        quiet.showAlert = [](const QString&, const QString&) {};
        VTTessaryOutput::install(quiet);
        defaults = std::make_unique<platform::UserDefaults>(root.path() + "/defaults.plist");
        set = std::make_unique<VTTessaryRuleSet>(root.path() + "/rules.dat", *defaults);
        controller = std::make_unique<VTTessaryController>(set.get());
        path = root.path() + "/doc.md";
        // The action that gets this path needs the file on disk, and QFile buffers its writes;
        // closing it here puts the four bytes there before the first run.
        QFile part(root.path() + "/part.md");
        (void)part.open(QIODevice::WriteOnly);
        part.write("part");
        part.close();
        QList<VTTessaryRule> rules;
        const QList<VTTessaryAction> actions{
            act(6, {{"search", "/colou?r/"}, {"replace", "hue"}, {"allMatches", true}}),
            act(4, {{"key", "title"}, {"value", "New"}}),
            act(8, {{"amount", -1}}),
            act(18),
            act(11, {{"path", root.path() + "/part.md"}}),
            act(6, {{"search", "lantern"}, {"replace", "lamp"}, {"allMatches", true}}),
            act(5, {{"key", "author"}}),
            act(12, {{"insertText", "Written by [%title]"}}),
            act(10, {{"minLevels", 2}}),
            act(6, {{"search", "/^## (\\w+)/"}, {"replace", "## $1!"}, {"allMatches", true}}),
        };
        // One rule per action, so a run walks ten rules rather than one rule with ten actions. The
        // bound has to match the length of `actions`, which is indexed directly.
        for (int i = 0; i < 10; ++i) {
            VTTessaryRule r;
            r.name = QStringLiteral("Rule %1").arg(i);
            // The same phase name is passed to `processFileAtPath` in the bench below; change both
            // together.
            r.phase = QStringLiteral("Preprocess");
            r.actions = {actions[i]};
            rules << r;
        }
        set->setRules(rules);
    }
};

// Built on the first call, which each bench makes before its timed loop, and then shared, so
// repeated calls of a bench do not pay for it again.
Setup& setup() {
    static Setup s;
    return s;
}

// The size counts QChars and is checked only between blocks of one heading and eight lines of
// twelve words, so the text runs over by less than a block. The fixed seed gives the same text on
// each call.
QString documentOf(qsizetype size) {
    const char* words[] = {"river", "colour", "lantern", "meadow", "https://example.com/x?q=1",
                           "window", "garden"};
    // `bounded(7)` yields 0 to 6, one index for each entry of `words`; a word added there needs
    // this bound raised too.
    QRandomGenerator rng(7);
    QString text = QStringLiteral("author: Ann\ntitle: Notes\n\n");
    while (text.size() < size) {
        text += QStringLiteral("# Heading\n\n");
        for (int line = 0; line < 8; ++line) {
            for (int i = 0; i < 12; ++i) {
                text += QLatin1String(words[rng.bounded(7)]);
                text += u' ';
            }
            text += u'\n';
        }
        text += u'\n';
    }
    return text;
}

void BM_PreprocessTenRules(benchmark::State& state) {
    Setup& s = setup();
    // Arg 4 gives 4 * 1024 * 1024 = 4,194,304 characters, made outside the timed loop.
    const QString text = documentOf(qsizetype(state.range(0)) * 1024 * 1024);
    for (auto _ : state) {
        std::optional<QString> out = s.controller->processFileAtPath(s.path, text, "Preprocess");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PreprocessTenRules)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_RunCommandCat(benchmark::State& state) {
    Setup& s = setup();
    // The same size and seed as in `BM_ChildProcessCat`, so both benches send `cat` the same text.
    const QString text = documentOf(64 * 1024);
    (void)UserShellPATH();  // asked once per application run
    const VTTessaryAction cat = act(1, {{"command", "/bin/cat"}});
    for (auto _ : state) {
        QString out = VTTessaryTransformer::runCommand(text, cat, {{"filePath", s.path}});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RunCommandCat)->Unit(benchmark::kMillisecond);

void BM_ChildProcessCat(benchmark::State& state) {
    // Encoded to UTF-8 once, before the loop. `runCommand` is handed a QString instead, so any
    // encoding it does counts towards the difference between the two benches.
    const QByteArray bytes = documentOf(64 * 1024).toUtf8();
    for (auto _ : state) {
        // A new child for each iteration, so process start and exit are part of the time.
        platform::ChildProcess child(QStringLiteral("/bin/cat"), {});
        child.setStandardInput(bytes);
        platform::ChildProcessResult r = child.run();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ChildProcessCat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
