// The text transforms every render runs, chained over generated Markdown documents of 1 MB and
// 4 MB (prose, fences, comments, CriticMarkup, callouts, images, metadata). Reports MB/s per
// size and, at the end, the 4 MB / 1 MB time ratio: a linear chain stays near 4 (limit 5).
#include "app/processing/Callouts.h"
#include "app/processing/CriticMarkup.h"
#include "app/processing/HTMLGuards.h"
#include "app/processing/HeldBlocks.h"
#include "app/processing/Metadata.h"
#include "app/processing/PlainText.h"
#include "app/processing/PrintStyles.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

QString makeDocument(qsizetype targetBytes) {
    QString doc = "Title: Benchmark document\nAuthor: Someone\n\n";
    const QString chunk =
        "## Section {#s}\n\n"
        "Some *prose* with **bold**, `code`, a [link](https://example.org/page.html) and an "
        "image ![alt text](images/picture.png \"title\"). CriticMarkup {++adds++} and "
        "{--removes--} and {~~this~>that~~} with {==highlights==}{>>and a note<<}.\n\n"
        "<!-- a comment that holds \"quotes\" -- and dashes -->\n\n"
        "```python\ndef f(x):\n    return x < 2 and x > 0  \n```\n\n"
        "> [!tip]- A folded tip\n> Body with *emphasis*.\n>> [!note] Nested\n>> Deeper text.\n\n"
        "- Note: A playground note\n- [ ] a task\n- [x] done task\n\n"
        "```mermaid\ngraph TD; A-->B\n```\n\n"
        "```svg\n<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"4\"/></svg>\n```\n\n"
        "A footnote reference[^n] and a broken image ![oops](missing.png\n\n"
        "[^n]: The footnote text.\n\n";
    while (doc.size() < targetBytes) doc += chunk;
    return doc;
}

QString runChain(const QString& markdown) {
    using namespace MultiMarkdown;
    QString text = VTImageMarkupGuard::guardMalformedImageMarkup(markdown);
    benchmark::DoNotOptimize(hasMetadata(text));
    benchmark::DoNotOptimize(extractMetaDataFromString(text));
    text = convertYAMLToMMD(text);
    text = stripMMDHeaders(text, true);
    text = convertObsidianCallouts(text);
    text = convertXcodePlaygroundCallouts(text);
    benchmark::DoNotOptimize(CriticMarkupDetection::containsCriticMarkupSyntax(text));
    benchmark::DoNotOptimize(CriticMarkupDetection::containsCriticToolbarWorthySyntax(text));
    QStringList code, comments;
    text = holdFencedCodeBlocks(text, &code);
    text = holdHTMLComments(text, &comments);
    // The processor would run here; the transforms after it see its HTML.
    QString html = replaceHTMLComments(text, comments);
    html = replaceFencedCodeBlocks(html, code);
    html = dedupeAdjacentMermaidCodeBlocksInHTML(html);
    html = normalizeCriticMarkupHTML(html);
    html = finalizePreviewTaskListHTML(html);
    html = formatFootnotesInHTML(html);
    benchmark::DoNotOptimize(processCriticMarkup(html, "edited"));
    benchmark::DoNotOptimize(stripCalloutMarkup(html));
    benchmark::DoNotOptimize(stripMarkdown(markdown));
    benchmark::DoNotOptimize(printStyles());
    return html;
}

void BM_TransformChain(benchmark::State& state) {
    const QString doc = makeDocument(state.range(0) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(runChain(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}
BENCHMARK(BM_TransformChain)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double bestSeconds(const QString& doc) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runChain(doc));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // Settings are read from a throw-away config folder, never the user's.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const QString one = makeDocument(1 << 20), four = makeDocument(4 << 20);
    const double t1 = bestSeconds(one), t4 = bestSeconds(four);
    std::printf("chain 1 MB: %.1f ms (%.1f MB/s); 4 MB: %.1f ms (%.1f MB/s); 4 MB / 1 MB time: %.2fx (limit 5x)\n",
                t1 * 1e3, one.size() / 1048576.0 / t1, t4 * 1e3, four.size() / 1048576.0 / t4,
                t4 / t1);
    return t4 / t1 <= 5.0 ? 0 : 3;
}
