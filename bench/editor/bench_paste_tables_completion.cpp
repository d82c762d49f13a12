// Link completion, table editing and HTML paste on generated documents. Per-key behaviours run
// at the end of a 1 MB and a 250 KB document, interleaved in one run, and report the time of
// one key on each and their ratio (linear work stays near 4, the limit is 5). HTML paste
// converts a 1 MB and a 4 MB fragment (limit 5 as well).
#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "MarkdownEditing/HTMLPaste.h"
#include "MarkdownEditing/ReferenceLinkCompletion.h"
#include "MarkdownEditing/TableEditingOperations.h"

using namespace MarkdownEditing;

namespace {

// A Markdown document of about the given size (prose, lists, tasks, quotes, fences, references,
// footnotes and tables), ending with a pipe table.
QString makeDocument(qsizetype targetBytes) {
    const QStringList pieces = {
        "## A section\n\n",
        "Some prose with *emphasis*, `code`, a [reference][ref] and a footnote[^n]. It goes on "
        "for a while, as prose does, with [[wiki links]] and {++additions++}.\n\n",
        "- an item\n  - a nested item\n- [ ] a task\n1. numbered\n\n",
        "> a quote\n> over two lines\n\n",
        "```swift\nlet x = [1, 2, 3] // [not][a link]\n```\n\n",
        "| Name | Qty |\n| ---- | --- |\n| a    | 1   |\n\n",
        "[ref]: https://example.org\n[^n]: The note.\n\n",
    };
    const QString chunk = pieces.join(QString());
    QString doc;
    while (doc.size() < targetBytes) doc += chunk;
    doc += "| Item | Count | Note |\n| ---- | ----- | ---- |\n";
    for (int k = 0; k < 20; ++k) doc += "| item | 12    | some |\n";
    doc += "| last | 3     | here |";
    return doc;
}

QString makeHTML(qsizetype targetBytes) {
    const QString unit =
        "<h2>Heading</h2><p>Some <b>bold</b>, <i>italic</i> and <a href=\"https://x.org/a b\">a "
        "link</a> &amp; more.</p><ul><li>one</li><li>two <code>x`y</code><ul><li>three</li>"
        "</ul></li></ul><blockquote><p>quoted</p></blockquote><table><tr><th>a</th><th>b</th>"
        "</tr><tr><td>1</td><td>2|3</td></tr></table><pre><code class=\"language-c\">int x;\n"
        "</code></pre><div><span>loose text</span></div>\n";
    QString html;
    while (html.size() < targetBytes) html += unit;
    return html;
}

double secondsOf(const std::function<void()>& fn, int repeats) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeats;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times one call on the small and the large input, interleaved, and reports both and their
// ratio as counters (milliseconds).
void compare(benchmark::State& state, const std::function<void()>& small,
             const std::function<void()>& large, int repeats) {
    std::vector<double> smalls, larges;
    for (auto _ : state) {
        smalls.push_back(secondsOf(small, repeats));
        larges.push_back(secondsOf(large, repeats));
    }
    const double s = median(smalls), l = median(larges);
    state.counters["small_ms"] = s * 1e3;
    state.counters["large_ms"] = l * 1e3;
    state.counters["ratio"] = l / s;
    if (l / s > 5.0) state.SkipWithError("the large input takes more than 5x the small one");
}

struct Documents {
    QString small = makeDocument(250 << 10);
    QString large = makeDocument(1 << 20);
};

const Documents& documents() {
    static const Documents docs;
    return docs;
}

// A caret inside the first cell of the last table row ("| la|st | ...").
EditingContext inLastRow(const QString& doc) {
    const qsizetype lastLine = doc.lastIndexOf(u'\n') + 1;
    return EditingContext(doc, TextRange(lastLine + 4, 0));
}

void BM_CompletionContextAfterAKey(benchmark::State& state) {
    const QString small = documents().small + "\nSee [text][lab";
    const QString large = documents().large + "\nSee [text][lab";
    compare(state,
            [&] { benchmark::DoNotOptimize(ReferenceLinkCompletion::context(small, small.size())); },
            [&] { benchmark::DoNotOptimize(ReferenceLinkCompletion::context(large, large.size())); },
            20);
}
BENCHMARK(BM_CompletionContextAfterAKey)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_TableReturnAtTheEnd(benchmark::State& state) {
    const EditingContext small = inLastRow(documents().small);
    const EditingContext large = inLastRow(documents().large);
    compare(state, [&] { benchmark::DoNotOptimize(TableEditing::returnEdit(small)); },
            [&] { benchmark::DoNotOptimize(TableEditing::returnEdit(large)); }, 20);
}
BENCHMARK(BM_TableReturnAtTheEnd)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_TableTabAtTheEnd(benchmark::State& state) {
    const EditingContext small = inLastRow(documents().small);
    const EditingContext large = inLastRow(documents().large);
    compare(state, [&] { benchmark::DoNotOptimize(TableEditing::tabEdit(small, false)); },
            [&] { benchmark::DoNotOptimize(TableEditing::tabEdit(large, false)); }, 20);
}
BENCHMARK(BM_TableTabAtTheEnd)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_HTMLPaste(benchmark::State& state) {
    const QString html = makeHTML(state.range(0) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(HTMLPaste::markdown(html, "-"));
    state.SetBytesProcessed(int64_t(state.iterations()) * html.size() * 2);
}
BENCHMARK(BM_HTMLPaste)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_HTMLPasteLinearity(benchmark::State& state) {
    const QString one = makeHTML(1 << 20);
    const QString four = makeHTML(4 << 20);
    compare(state, [&] { benchmark::DoNotOptimize(HTMLPaste::markdown(one, "-")); },
            [&] { benchmark::DoNotOptimize(HTMLPaste::markdown(four, "-")); }, 1);
}
BENCHMARK(BM_HTMLPasteLinearity)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
