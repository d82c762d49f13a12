// Cost of the first-change comparison on large pages: the bounded character diff of two 1 MB
// pages and the whole marker pass of a render.
#include "app/pipeline/VTFirstChangeMarker.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QStringList>

namespace {

const char* const kWords[] = {"river",  "stone",  "lantern", "meadow", "copper",
                              "window", "garden", "signal",  "harbor", "pencil",
                              "orbit",  "velvet", "thunder", "maple"};

struct Corpus {
    QStringList paragraphs;  // Markdown source, one paragraph per entry
};

// About 1 MB of page HTML: paragraphs of 12 to 24 words.
const Corpus& corpus() {
    // Built on first use and then shared read-only by every benchmark, so they all work on the
    // same text.
    static const Corpus c = [] {
        Corpus out;
        // The fixed seed gives the same paragraphs on each run, which keeps timings comparable
        // between runs.
        QRandomGenerator rng(42);
        qsizetype size = 0;
        while (size < 1'000'000) {
            QString p;
            // bounded(13) yields 0 to 12, hence 12 to 24 words.
            const int n = 12 + int(rng.bounded(13));
            for (int i = 0; i < n; ++i) {
                if (i) p += QLatin1Char(' ');
                // The bound must equal the number of entries in kWords: a larger one would read
                // past the array, a smaller one would leave the last words unused.
                p += QLatin1String(kWords[rng.bounded(14)]);
            }
            p += QLatin1Char('.');
            // The 8 extra characters are the "<p>" (3) and "</p>\n" (5) that body() puts around
            // each paragraph, so the limit applies to the HTML and not to the bare text.
            size += p.size() + 8;
            out.paragraphs << p;
        }
        return out;
    }();
    return c;
}

// The paragraphs with `count` words, spread evenly through the text, replaced.
QStringList edited(int count) {
    // The list is a copy: the non-const access below detaches it, and the shared corpus stays
    // unedited.
    QStringList paragraphs = corpus().paragraphs;
    // Dividing by count + 1 keeps the last index, count * step, inside the list and leaves
    // unedited text at both ends. With 7,000 paragraphs and a count of 1 the step is 3,500, the
    // middle one. A count as large as the list would make the step 0 and put all edits in the
    // first paragraph.
    const qsizetype step = paragraphs.size() / (count + 1);
    for (int k = 1; k <= count; ++k) {
        QString& p = paragraphs[k * step];
        // Replaces the first word only. This relies on each paragraph having a space, which the
        // minimum of 12 words guarantees.
        p.replace(0, p.indexOf(QLatin1Char(' ')), QStringLiteral("EDITED%1").arg(k));
    }
    return paragraphs;
}

QString source(const QStringList& paragraphs) {
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString body(const QStringList& paragraphs, const QString& imageQuery = QString()) {
    QString html;
    html.reserve(1'100'000);
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        html += QStringLiteral("<p>") + paragraphs[i] + QStringLiteral("</p>\n");
        // With a query, an image follows paragraphs 0, 500, 1000 and so on. Two bodies made from
        // the same paragraphs with different queries then differ only in those image addresses.
        if (!imageQuery.isEmpty() && i % 500 == 0)
            html += QStringLiteral("<p><img src=\"pic.png?v=") + imageQuery +
                    QStringLiteral("\"></p>\n");
    }
    return html;
}

QString page(const QString& inner) {
    return QStringLiteral("<html><head><title>t</title></head><body>\n<div id=\"wrapper\">\n") +
           inner + QStringLiteral("\n<!-- ##END VANTRY WRAPPER## -->\n</div></body></html>");
}

// Keeps in plain strings what the marker stage reads and writes, so a pass needs no real document.
// The fixed answers describe an ordinary Markdown document that is past its first load and is not
// cancelled.
struct BenchDocument : VTDiffMarkerDocument {
    QString pageHTML, old2, lastDiff, lastProcessed, old;
    bool isHTML() const override { return false; }
    bool isScrivenerDocument() const override { return false; }
    bool isRTFDocument() const override { return false; }
    bool isPDFImportDocument() const override { return false; }
    bool isStreamingPreviewDocument() const override { return false; }
    bool highlightRepeats() const override { return false; }
    bool pendingStyleFullHTMLLoad() const override { return false; }
    bool includedFileChanged() const override { return false; }
    bool veryFirstLoad() const override { return false; }
    // Equals the savedWatchReloadGeneration that markerPass sets, so the render counts as
    // belonging to the current generation.
    quint64 watchReloadGeneration() const override { return 1; }
    quint64 scrivenerPreviewProcessGeneration() const override { return 1; }
    bool isCurrentProcessorOperationCancelled() const override { return false; }
    QString sourceText() const override { return QString(); }
    QString html() const override { return pageHTML; }
    void setHtml(const QString& h) override { pageHTML = h; }
    QString oldText2() const override { return old2; }
    void setOldText2(const QString& t) override { old2 = t; }
    QString lastDiffHTML() const override { return lastDiff; }
    void setLastDiffHTML(const QString& h) override { lastDiff = h; }
    QString lastProcessedSourceTextForDiff() const override { return lastProcessed; }
    void setLastProcessedSourceTextForDiff(const QString& t) override { lastProcessed = t; }
    QString oldText() const override { return old; }
    void setOldText(const QString& t) override { old = t; }
    QString scrivenerCompiledMarkdownForDiff() const override { return QString(); }
    QString lastScrivenerCompiledMarkdownForDiff() const override { return QString(); }
    void setLastScrivenerCompiledMarkdownForDiff(const QString&) override {}
    QString scrivenerPriorCompileForDiff() const override { return QString(); }
    void setScrivenerPriorCompileForDiff(const QString&) override {}
};

void diffPages(benchmark::State& state, bool bounded) {
    const int words = int(state.range(0));
    const QString oldPage = page(body(corpus().paragraphs));
    const QString newPage = page(body(edited(words)));
    VTTextDiffer differ;
    qsizetype runs = 0;
    for (auto _ : state) {
        DiffRuns result =
            bounded ? VTBoundedDiff(differ, oldPage, newPage) : differ.diff(oldPage, newPage);
        // The cleanup is inside the timed loop, so the reported time covers diff and cleanup
        // together, and "runs" is the count left after it.
        differ.cleanupSemantic(result);
        runs = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["pageChars"] = double(newPage.size());
    state.counters["runs"] = double(runs);
}

// The bounded diff used by the marker stage (refuses very dissimilar large inputs).
void BM_BoundedDiff1MB(benchmark::State& state) {
    diffPages(state, true);
}
// The character diff itself, without the refusal: what a refused comparison would have cost.
void BM_CharacterDiff1MB(benchmark::State& state) {
    diffPages(state, false);
}

// One whole marker pass after a render of a 1 MB page.
void markerPass(benchmark::State& state, const QStringList& before, const QStringList& after,
                const QString& oldQuery, const QString& newQuery) {
    // The sources never contain the images that body() adds, so a change of query alone leaves the
    // two sources equal.
    const QString oldSource = source(before), newSource = source(after);
    const QString oldBody = body(before, oldQuery), newBody = body(after, newQuery);
    const QString newPage = page(newBody);
    // The previous render's inner part, as the stage keeps it.
    QString oldInner;
    VTSplitVantryHTMLForDiff(page(oldBody), nullptr, &oldInner);
    VTFirstChangeRender render;
    render.processedSource = newSource;
    render.savedWatchReloadGeneration = 1;
    qsizetype markers = 0;
    for (auto _ : state) {
        // A fresh document for each iteration: the pass can write to it through the setters, and a
        // reused one would have the second iteration compare against the results of the first.
        BenchDocument doc;
        doc.pageHTML = newPage;
        doc.old2 = oldInner;
        doc.lastProcessed = oldSource;
        const VTFirstChangeOutcome outcome = VTPlaceFirstChangeMarkers(doc, render);
        markers = outcome.markerPositions.size();
        benchmark::DoNotOptimize(doc.pageHTML);
    }
    state.counters["markers"] = double(markers);
    state.counters["pageChars"] = double(newPage.size());
}

void BM_MarkerPassEditedWords(benchmark::State& state) {
    markerPass(state, corpus().paragraphs, edited(int(state.range(0))), QString(), QString());
}
void BM_MarkerPassSaveWithoutEdits(benchmark::State& state) {
    markerPass(state, corpus().paragraphs, corpus().paragraphs, QString(), QString());
}
// Same text on both sides with only the image query changed, so the HTML differs while the
// Markdown does not.
void BM_MarkerPassCacheBustingOnly(benchmark::State& state) {
    markerPass(state, corpus().paragraphs, corpus().paragraphs, QStringLiteral("100001"),
               QStringLiteral("100002"));
}

}  // namespace

// The argument is the number of edited words, read through state.range(0). The two benchmarks
// without edits take none.
BENCHMARK(BM_BoundedDiff1MB)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterDiff1MB)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerPassEditedWords)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerPassSaveWithoutEdits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerPassCacheBustingOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
