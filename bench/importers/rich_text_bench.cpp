// Rich text: generated HTML through the HTML-to-Markdown converter and generated RTF through the
// whole RTF conversion chain, at 1 and 4 MB each (the 4 MB run should stay within 5x of 1 MB).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/web_import/HTMLToMarkdownConverter.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"

namespace {

// The size is counted in UTF-16 units. All the text is ASCII, with other characters written as
// entities, so that equals the number of bytes it would take as UTF-8.
QString html(qsizetype size) {
    QString out;
    // A full section is added in each round, so tags are never cut off in the middle and the input
    // ends just past the target.
    for (int n = 1; out.size() < size; ++n) {
        const QString k = QString::number(n);
        out += QStringLiteral("<h2>Section ") + k + QStringLiteral("</h2>\n<p>The <em>harbour</em> lights came "
               "on one by one, &amp; the <strong>boats</strong> knocked against the quay&nbsp;again. "
               "<a href=\"https://example.org/") + k + QStringLiteral("\">More</a></p>\n"
               "<ul><li>first</li><li>second<ol><li>a</li><li>b</li></ol></li></ul>\n"
               "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>\n"
               "<pre class=\"language-js\"><code>let x = 1 &lt; 2;</code></pre>\n<p>Line<br>break</p>\n");
    }
    return out;
}

QByteArray rtf(qsizetype size) {
    // The brace opened here encloses the whole document and is closed only by the return
    // statement.
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0 Helvetica;}\\f0\\fs24 ";
    for (int n = 1; out.size() < size; ++n) {
        const QByteArray k = QByteArray::number(n);
        // The text mixes the two ways RTF writes characters beyond ASCII: a hex byte in the
        // declared code page, as in the quotes 93 and 94, and a Unicode number, 233 for the
        // accented e, followed by a question mark as the fallback for older readers.
        out += "\\fs36 Section " + k + "\\par\\fs24 The {\\i harbour} lights came on, \\'93one\\'94 by "
               "one, and the {\\b boats} knocked caf\\u233 ? against the quay.\\line Again.\\par "
               "{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/" + k + "\"}}{\\fldrslt More}}\\par"
               "\\pard\\ls1 {\\listtext \\'95 }item\\par\\pard "
               "\\trowd\\pard\\intbl A\\cell B\\cell\\row\\pard\\par\n";
    }
    return out + "}";
}

void BM_MarkdownFromHTML(benchmark::State& state) {
    // range(0) is a 64-bit value, so the product is computed without overflow; 4 gives 4,194,304.
    const QString input = html(state.range(0) * 1024 * 1024);
    for (auto _ : state) {
        HTMLToMarkdownConverter converter;
        benchmark::DoNotOptimize(converter.markdownFromHTML(input));
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}

void BM_ConvertRTFAtPath(benchmark::State& state) {
    // The folder and all that the conversion leaves in it are deleted when the function returns,
    // after the loop.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.rtf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const QByteArray input = rtf(state.range(0) * 1024 * 1024);
    file.write(input);
    // Closing flushes the buffered bytes; the importer opens the file by its path and would
    // otherwise see it incomplete.
    file.close();
    const QString assets = dir.filePath(QStringLiteral("assets"));
    for (auto _ : state) {
        // A fresh importer for each pass keeps its state from adding up, while the assets folder
        // stays the same for all passes.
        ScrivenerImporter importer;
        benchmark::DoNotOptimize(
            importer.convertRTFAtPath(path, assets, assets, false, nullptr, QString(), QString()));
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}

}  // namespace

BENCHMARK(BM_MarkdownFromHTML)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertRTFAtPath)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
