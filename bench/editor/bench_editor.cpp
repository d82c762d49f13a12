// The editing behaviours on the typing path, on a generated Markdown document of 256 KB and
// of 1 MB (lists, fences, tables, HTML and prose), with the caret in the middle and at the
// end. A key that scans the text costs about as much more on the larger document as one
// plain pass over it does (LinearBaseline); the others cost the same on both.
#include <benchmark/benchmark.h>

#include <QString>
#include <functional>

#include "MarkdownEditing/CharacterPairing.h"
#include "MarkdownEditing/HTMLTagClosing.h"
#include "MarkdownEditing/IndentBehavior.h"
#include "MarkdownEditing/NewlineBehavior.h"
#include "MarkdownEditing/SemanticSelection.h"

using namespace MarkdownEditing;

namespace {

QString document(qsizetype size) {
    QString block;
    QString out;
    out.reserve(size + 1024);
    for (int n = 0; out.size() < size; ++n) {
        block = QStringLiteral(
                    "# Section %1\n\n"
                    "Some prose with *emphasis*, `code` and a [link](http://example.com). "
                    "Another sentence here! And a third one?\n"
                    "The paragraph goes on over a soft-wrapped second line.\n\n"
                    "- item one\n- item two\n  - nested item\n    more text\n"
                    "1. first\n2. second\n3. third\n\n"
                    "```js\nconst x = '<div>'; // code\nif (a < b) { run(); }\n```\n\n"
                    "| name | value |\n|:-----|------:|\n| a    | 1     |\n| b    | 22    |\n\n"
                    "<div class=\"note\"><p>HTML block</p></div>\n\n")
                    .arg(n);
        out += block;
    }
    return out;
}

// The document with `line` in the middle (or at the end) and the caret at `caretInLine`
// units into it (-1: at its end).
EditingContext contextWith(qsizetype size, bool atEnd, const QString& line,
                           qsizetype caretInLine = -1, qsizetype selected = 0) {
    const QString doc = document(size);
    qsizetype split = doc.size();
    if (!atEnd) {
        split = doc.indexOf(u'\n', doc.size() / 2);
        split = split < 0 ? doc.size() : split + 1;
    }
    const QString text = doc.left(split) + line + (atEnd ? QString() : u'\n' + doc.mid(split));
    const qsizetype caret = split + (caretInLine < 0 ? line.size() : caretInLine);
    MarkdownEditingStyle style;
    style.indentMode = MarkdownEditingStyle::IndentMode::spaces(2);
    return EditingContext(text, TextRange(caret, selected), style);
}

qsizetype sizeOf(const benchmark::State& state) {
    return qsizetype(state.range(0)) * 1024;
}

bool atEndOf(const benchmark::State& state) {
    return state.range(1) != 0;
}

void run(benchmark::State& state, const EditingContext& ctx,
         const std::function<bool(const EditingContext&)>& key) {
    for (auto _ : state) benchmark::DoNotOptimize(key(ctx));
    state.SetLabel(atEndOf(state) ? "end" : "middle");
}

void Return(benchmark::State& state) {
    const NewlineBehavior::Options options{true, true, true, true, true, true};
    run(state, contextWith(sizeOf(state), atEndOf(state), "  - a list item"),
        [&](const EditingContext& c) { return NewlineBehavior::edit(c, options).has_value(); });
}

// At the end of an opening fence line: the fence lines above are counted from the top.
void ReturnAfterFence(benchmark::State& state) {
    const NewlineBehavior::Options options{true, true, true, true, true, true};
    run(state, contextWith(sizeOf(state), atEndOf(state), "```python"),
        [&](const EditingContext& c) { return NewlineBehavior::edit(c, options).has_value(); });
}

void PairedCharacter(benchmark::State& state) {
    const CharacterPairing::Options options(true, true, true, true, true, true);
    run(state, contextWith(sizeOf(state), atEndOf(state), "Some prose "),
        [&](const EditingContext& c) {
            return CharacterPairing::edit(QStringLiteral("("), c, options).has_value();
        });
}

void TagClosing(benchmark::State& state) {
    run(state, contextWith(sizeOf(state), atEndOf(state), "<section><p>text<"),
        [](const EditingContext& c) {
            return HTMLTagClosing::edit(QStringLiteral("/"), c).has_value();
        });
}

void Tab(benchmark::State& state) {
    run(state, contextWith(sizeOf(state), atEndOf(state), "  - a list item", 6),
        [](const EditingContext& c) { return IndentBehavior::edit(c, false, true).has_value(); });
}

void ShiftTab(benchmark::State& state) {
    run(state, contextWith(sizeOf(state), atEndOf(state), "  - a list item", 6),
        [](const EditingContext& c) { return IndentBehavior::edit(c, true, true).has_value(); });
}

// From the word "with" to the parentheses: the level that scans the line for pairs, code
// spans and table cells, and walks the text for fenced code above it.
void ExpandSelection(benchmark::State& state) {
    run(state, contextWith(sizeOf(state), atEndOf(state), "A line (with some words) here.", 8, 4),
        [](const EditingContext& c) {
            const auto next = SemanticSelection::expand(c);
            return next && next->second == SemanticSelection::Level::delimiter;
        });
}

// In a table cell: pairs stop at the cell's pipes, which needs the fence state of the row.
void ExpandSelectionInTable(benchmark::State& state) {
    run(state, contextWith(sizeOf(state), atEndOf(state), "| a (cell text) | b |", 6, 4),
        [](const EditingContext& c) {
            const auto next = SemanticSelection::expand(c);
            return next && next->second == SemanticSelection::Level::delimiter;
        });
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int end : {0, 1})
        for (int kb : {256, 1024}) b->Args({kb, end});
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(Return)->Apply(sizes);
BENCHMARK(ReturnAfterFence)->Apply(sizes);
BENCHMARK(PairedCharacter)->Apply(sizes);
BENCHMARK(TagClosing)->Apply(sizes);
BENCHMARK(Tab)->Apply(sizes);
BENCHMARK(ShiftTab)->Apply(sizes);
BENCHMARK(ExpandSelection)->Apply(sizes);
BENCHMARK(ExpandSelectionInTable)->Apply(sizes);

BENCHMARK_MAIN();
namespace {

// One plain pass over the text: the ratio the machine itself shows between the two sizes
// (caches favour the smaller document), to read the ratios above against.
void LinearBaseline(benchmark::State& state) {
    const QString doc = document(sizeOf(state));
    for (auto _ : state) {
        unsigned sum = 0;
        for (QChar c : doc) sum += c.unicode();
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(LinearBaseline)->Apply(sizes);
