// Syntax highlighting of the 1 MB and 4 MB documents (the character limit raised above their
// length): the full pass, and one typed character in the middle of the 1 MB document, which
// re-highlights only the blocks it affects. The edit benchmark times a full pass of its own
// document first and reports the highlighting share of an edit (Qt's own layout of the typed
// character excluded) against it.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <memory>

#include "MarkdownEditing/MarkdownPresentationLayer.h"
#include "MarkdownEditing/QTextEditAdapter.h"

using namespace MarkdownEditing;

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_editor";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    (void)app;
}

QString markdown(qsizetype size) {
    QString out;
    out.reserve(size + 1024);
    for (int n = 0; out.size() < size; ++n)
        out += QStringLiteral(
                   "# Section %1\n\n"
                   "Some prose with *emphasis*, **bold**, `code` and a [link](http://example.com). "
                   "Another sentence <!-- note --> here! {++added++} and ~~gone~~.\n\n"
                   "- item one\n- item two\n  - nested item\n"
                   "> a quote [[Wiki Page]]\n\n"
                   "```js\nconst x = '<div>'; // code\n```\n\n"
                   "| name | value |\n|:-----|------:|\n| a    | 1     |\n\n")
                   .arg(n);
    return out;
}

// The document shown in a text edit, laid out as the editor lays it out.
struct Highlighted {
    explicit Highlighted(qsizetype bytes) : doc(*view.document()) {
        view.resize(800, 600);
        view.show();
        view.setPlainText(markdown(bytes));
        QCoreApplication::processEvents();
        // The highlighting of an edit runs between the first and the last handler of the
        // document's change signal; Qt lays the edit out after it.
        QObject::connect(&doc, &QTextDocument::contentsChange, [this] { changeClock.start(); });
        layer = std::make_unique<MarkdownPresentationLayer>(&doc);
        QObject::connect(&doc, &QTextDocument::contentsChange,
                         [this] { highlightNs += changeClock.nsecsElapsed(); });
        settings = layer->settings();
        settings.highlighting = true;
        settings.characterLimit = doc.characterCount() + 1;
    }
    // A full pass: a changed colour re-highlights every block, and the document is laid out
    // again to its end.
    void fullPass() {
        settings.colors.heading = settings.colors.heading == QColor(1, 2, 3) ? QColor(3, 2, 1) : QColor(1, 2, 3);
        layer->refresh(settings, 0);
        (void)doc.documentLayout()->blockBoundingRect(doc.lastBlock());
    }
    void typeAndUndo(int at) {
        QTextCursor cursor(&doc);
        cursor.setPosition(at);
        cursor.insertText(QStringLiteral("x"));
        doc.undo();
    }
    QTextEdit view;
    QTextDocument& doc;
    QElapsedTimer changeClock;
    qint64 highlightNs = 0;
    std::unique_ptr<MarkdownPresentationLayer> layer;
    MarkdownPresentationLayer::Settings settings;
};

void BM_HighlightFullPass(benchmark::State& state) {
    ensureApplication();
    Highlighted h(qsizetype(state.range(0)) * 1024 * 1024);
    for (auto _ : state) h.fullPass();
    state.counters["blocks"] = double(h.doc.blockCount());
}
BENCHMARK(BM_HighlightFullPass)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_HighlightOneCharacterEdit(benchmark::State& state) {
    ensureApplication();
    Highlighted h(1024 * 1024);
    QElapsedTimer timer;
    timer.start();
    h.fullPass();
    const double fullMs = double(timer.nsecsElapsed()) / 1e6;
    const int middle = h.doc.characterCount() / 2;
    h.typeAndUndo(middle);  // the first edit after the pass is no different, but settles layout
    quint64 blocks = 0;
    double editMs = 0;
    for (auto _ : state) {
        const quint64 before = h.layer->highlightedBlockCount();
        h.highlightNs = 0;
        QTextCursor cursor(&h.doc);
        cursor.setPosition(middle);
        cursor.insertText(QStringLiteral("x"));
        editMs += double(h.highlightNs) / 1e6;
        blocks += h.layer->highlightedBlockCount() - before;
        state.PauseTiming();
        h.doc.undo();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["full_pass_ms"] = fullMs;
    state.counters["highlight_ms"] = editMs / n;
    state.counters["edit_share_pct"] = 100.0 * (editMs / n) / fullMs;
    state.counters["blocks_per_edit"] = double(blocks) / n;
}
BENCHMARK(BM_HighlightOneCharacterEdit)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The parts of an edit's highlighting that read the whole text: the text itself and the scan
// of what crosses lines.
void BM_HighlightStructureScan(benchmark::State& state) {
    const QString text = markdown(1024 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(MarkdownSyntaxSpans::structure(text));
}
BENCHMARK(BM_HighlightStructureScan)->Unit(benchmark::kMillisecond);

void BM_HighlightDocumentText(benchmark::State& state) {
    ensureApplication();
    QTextDocument doc;
    doc.setPlainText(markdown(1024 * 1024));
    for (auto _ : state) benchmark::DoNotOptimize(QTextEditAdapter::documentText(doc));
}
BENCHMARK(BM_HighlightDocumentText)->Unit(benchmark::kMillisecond);

}  // namespace
