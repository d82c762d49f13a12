// One key typed through the real Markdown text view (offscreen): the key event, the chord
// walk, the context read from the document, character pairing and the edit block that
// applies it, then the link-completion check. The same document of 250 KB and of 1 MB, the
// caret in the middle; each typed "(" is undone outside the timing, so the size stays put.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <memory>

#include "MarkdownEditing/MarkdownTextView.h"

using namespace MarkdownEditing;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_editor";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

QString document(qsizetype size) {
    QString out;
    out.reserve(size + 1024);
    for (int n = 0; out.size() < size; ++n)
        out += QStringLiteral(
                   "# Section %1\n\n"
                   "Some prose with *emphasis*, `code` and a [link](http://example.com). "
                   "Another sentence here! And a third one?\nType here: \n\n"
                   "- item one\n- item two\n  - nested item\n"
                   "1. first\n2. second\n\n"
                   "```js\nconst x = '<div>'; // code\n```\n\n"
                   "| name | value |\n|:-----|------:|\n| a    | 1     |\n\n")
                   .arg(n);
    return out;
}

// Types `key` at the caret of a view holding the document and undoes it outside the timing.
void typeInView(benchmark::State& state, int keyCode, const QString& key, qsizetype grows) {
    application();
    MarkdownTextView view;
    view.configuration()->setEnabled(MarkdownEditingFeature::syntaxHighlighting, false);
    view.resize(800, 600);
    view.show();
    const QString text = document(qsizetype(state.range(0)) * 1024);
    view.setPlainText(text);
    // After "Type here: " in the middle: pairing answers there.
    qsizetype caret = text.indexOf(QStringLiteral("Type here: "), text.size() / 2);
    caret += 11;
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(int(caret));
    view.setTextCursor(cursor);
    QCoreApplication::processEvents();

    int unpaired = 0;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, keyCode, Qt::NoModifier, key);
        QApplication::sendEvent(&view, &press);
        state.PauseTiming();
        if (view.document()->characterCount() != text.size() + 1 + grows) ++unpaired;
        view.undo();
        view.setTextCursor(cursor);
        state.ResumeTiming();
    }
    state.counters["unpaired"] = unpaired;
    state.SetLabel(std::to_string(state.range(0)) + " KB");
}

void TypedKeyInView(benchmark::State& state) {
    typeInView(state, Qt::Key_ParenLeft, QStringLiteral("("), 2);  // paired: "()"
}

// The baseline: a letter no behaviour answers, inserted by QTextEdit itself (its own
// relayout of the blocks below the change is most of either key's cost).
void PlainKeyInView(benchmark::State& state) {
    typeInView(state, Qt::Key_X, QStringLiteral("x"), 1);
}

}  // namespace

BENCHMARK(TypedKeyInView)->Arg(250)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainKeyInView)->Arg(250)->Arg(1024)->Unit(benchmark::kMicrosecond);
