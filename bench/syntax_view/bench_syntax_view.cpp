// The source pane's styling of large HTML: the pass over a copy (run off the UI thread) and
// the whole restyle as the view shows it. Run by hand:
//   QT_QPA_PLATFORM=offscreen VANTRY_RESOURCES_DIR=resources build/bench/bench_syntax_view
#include <QApplication>
#include <benchmark/benchmark.h>

#include "app/preview/RKSyntaxView.h"

namespace {

// The limit counts UTF-16 units, as QString::size does. Whole blocks are appended until it is
// reached, so the result may run over by part of a block but never stops inside a tag or comment.
// One arg call fills each %1 of a block: block 7 gets s7, Section 7 and note 7.
QString html(qsizetype bytes) {
    QString out;
    int i = 0;
    while (out.size() < bytes) {
        out += QStringLiteral("<h2 id=\"s%1\">Section %1</h2>\n<p class=\"lead\">Some <em>text</em> with "
                              "&amp; entities and a <a href=\"https://example.com/%1\">link</a>.</p>\n"
                              "<!-- note %1 -->\n")
                   .arg(i++);
    }
    return out;
}

void BM_StyleCopy(benchmark::State& state) {
    RKSyntaxView view;
    view.loadScheme("PageSchemeLight");
    view.loadSyntax("PageSyntax");
    // Taken from the view once, before timing; computeRuns then works from the text, the range and
    // this value alone.
    const RKSyntaxView::Styling styling = view.makeStyling();
    const QString text = html(state.range(0));
    for (auto _ : state) {
        auto runs = RKSyntaxView::computeRuns(text, 0, text.size(), styling);
        benchmark::DoNotOptimize(runs.data());
    }
    // QString holds two bytes per unit, so 65,536 units count as 131,072 bytes per pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_StyleCopy)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_ShowStyledText(benchmark::State& state) {
    RKSyntaxView view;
    view.loadScheme("PageSchemeLight");
    view.loadSyntax("PageSyntax");
    const QString text = html(state.range(0));
    for (auto _ : state) {
        // Setting the text doesn't finish the job: the pass lasts until no highlight is pending,
        // and events must be processed for it to get there.
        view.setPlainText(text);
        while (view.isHighlightPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
BENCHMARK(BM_ShowStyledText)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
