// Edits and moves at many cursors in the 1 MB document: the engine alone, and one key through
// the controller into the real view (the engine, one edit block, the undo entries). 1,000
// cursors against 100 in the same run shows the growth; each edit is undone outside the
// timing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "MarkdownEditing/MarkdownTextView.h"
#include "MarkdownEditing/MultiCursorEngine.h"
#include "MarkdownEditing/QTextEditAdapter.h"

using namespace MarkdownEditing;

namespace {

// Returns the one application of the process. Qt allows a single instance, so one that already
// exists is reused, and otherwise the first call creates it.
QApplication& multiCursorApplication() {
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are static
    // rather than locals.
    static int argc = 1;
    static char name[] = "bench_editor";
    static char* argv[] = {name, nullptr};
    if (qApp) return *qobject_cast<QApplication*>(qApp);
    static std::unique_ptr<QApplication> app = [] {
        // Qt reads the platform name while the application is constructed, so it has to be set
        // before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

QString megabyteDocument() {
    QString out;
    const qsizetype size = 1024 * 1024;
    out.reserve(size + 256);
    for (int n = 0; out.size() < size; ++n)
        out += QStringLiteral("Line %1 of prose with *emphasis* and `code` here.\n").arg(n);
    return out;
}

// n carets spread evenly over the lines, in the middle of each chosen line.
QList<MultiCursor> spreadCarets(const QString& text, int n) {
    // The first line has no newline before it, so its start is entered by hand.
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == u'\n') starts.append(i + 1);
    QList<MultiCursor> cursors;
    // About 20,000 line starts give a step of 199 for 100 carets and 19 for 1,000. The division
    // rounds down, so the loop also stops at n. With fewer lines than n the step is 1 and fewer
    // carets come back.
    const qsizetype step = std::max<qsizetype>(1, starts.size() / n);
    // A text ending in a newline has its last start at text.size(), and the clamp keeps that caret
    // inside the text.
    for (qsizetype line = 0; line < starts.size() && cursors.size() < n; line += step)
        cursors.append(MultiCursor::caret(std::min(text.size(), starts.at(line) + 10)));
    return cursors;
}

void EngineInsertAtCursors(benchmark::State& state) {
    const QString text = megabyteDocument();
    const QList<MultiCursor> cursors = spreadCarets(text, int(state.range(0)));
    for (auto _ : state) {
        MultiCursorChange change = MultiCursorEngine::insert(QStringLiteral("x"), cursors, 0, text);
        benchmark::DoNotOptimize(change);
    }
    state.SetLabel(std::to_string(state.range(0)) + " cursors, 1 MB");
}

struct ViewFixture {
    ViewFixture() {
        // Highlighting is off so that its work does not count towards the cost of a key.
        view.configuration()->setEnabled(MarkdownEditingFeature::syntaxHighlighting, false);
        view.resize(800, 600);
        view.show();
        text = megabyteDocument();
        view.setPlainText(text);
        // Handles the pending show and layout events here, not inside the first timed key.
        QCoreApplication::processEvents();
    }
    QApplication& app = multiCursorApplication();  // before the view
    MarkdownTextView view;
    QString text;
};

void ViewInsertAtCursors(benchmark::State& state) {
    ViewFixture f;
    const QList<MultiCursor> cursors = spreadCarets(f.text, int(state.range(0)));
    MarkdownEditingController& controller = f.view.markdownController();
    int failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        controller.setCursors(cursors, 0);
        state.ResumeTiming();
        // Refused inserts are counted, since they would otherwise pass for fast ones.
        if (!controller.multiCursorInsert(QStringLiteral("x"))) ++failed;
        state.PauseTiming();
        controller.endMultiCursorBurst();
        // The undo brings back the text the caret positions were computed from, so the same list
        // fits the next iteration.
        f.view.undo();
        state.ResumeTiming();
    }
    state.counters["failed"] = failed;
    state.SetLabel(std::to_string(state.range(0)) + " cursors, 1 MB");
}

void ViewMoveCursors(benchmark::State& state) {
    ViewFixture f;
    const QList<MultiCursor> cursors = spreadCarets(f.text, int(state.range(0)));
    MarkdownEditingController& controller = f.view.markdownController();
    for (auto _ : state) {
        state.PauseTiming();
        // Each move starts from the same carets; otherwise they would drift towards the end of the
        // text. A move changes no text, so nothing is undone.
        controller.setCursors(cursors, 0);
        state.ResumeTiming();
        controller.multiCursorMove(MultiCursorMove::wordRight);
    }
    state.SetLabel(std::to_string(state.range(0)) + " cursors, word right, 1 MB");
}

}  // namespace

// The argument is the number of cursors: ten times as many should take about ten times as long if
// the work per cursor is constant.
BENCHMARK(EngineInsertAtCursors)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(ViewInsertAtCursors)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(ViewMoveCursors)->Arg(1000)->Unit(benchmark::kMillisecond);
