// DOCX export of generated HTML pages of 1 MB and 4 MB (headings, paragraphs with inline
// formatting and links, nested lists, tables, footnotes). Reports MB/s per size and, at the
// end, the 4 MB / 1 MB time ratio: a linear export stays near 4 (limit 5).
#include "app/epub_docx/VTWordConverter.h"

#include <QGuiApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The length is checked against the body alone. The notes are gathered apart and put behind it, so
// the finished page is longer than the target. Section 7 refers to fn:7 and its note points back
// to fnref:7, so each reference has its note.
QString makePage(qsizetype targetBytes) {
    QString body;
    QString notes;
    int n = 0;
    while (body.size() < targetBytes) {
        ++n;
        const QString id = QString::number(n);
        body += QStringLiteral("<h2>Section %1</h2>\n").arg(id);
        body += QStringLiteral(
                    "<p>Some <em>prose</em> with <strong>bold</strong>, <code>code</code>, a "
                    "<a href=\"https://example.org/page%1.html\">link</a> and a note"
                    "<sup><a href=\"#fn:%1\" id=\"fnref:%1\">%1</a></sup>. It goes on for a while, as prose does, "
                    "with &quot;quotes&quot; &amp; dashes and <span style=\"color: #336699\">colour</span>.</p>\n")
                    .arg(id);
        body += QStringLiteral("<ul><li>first item</li><li>second <b>item</b><ol><li>nested one</li>"
                               "<li>nested two</li></ol></li><li>third</li></ul>\n");
        body += QStringLiteral("<table><thead><tr><th>Name</th><th>Value</th><th>Note</th></tr></thead><tbody>"
                               "<tr><td>alpha</td><td>1</td><td>first</td></tr>"
                               "<tr><td>beta</td><td colspan=\"2\">spans two</td></tr></tbody></table>\n");
        body += QStringLiteral("<blockquote><p>A quoted line with <em>emphasis</em>.</p></blockquote>\n");
        notes += QStringLiteral("<li id=\"fn:%1\">Footnote number %1 with some text. "
                                "<a href=\"#fnref:%1\" class=\"footnote-backref\">&#8617;</a></li>\n")
                     .arg(id);
    }
    return QStringLiteral("<html><body>") + body + QStringLiteral("<div class=\"footnotes\"><hr><ol>") + notes +
           QStringLiteral("</ol></div></body></html>");
}

// The first call makes both pages, whichever size is asked for, and they are kept to the end, so
// the references stay valid. Any number other than 1 gives the 4 MB page.
const QString& page(int megabytes) {
    static const QString one = makePage(1 << 20);
    static const QString four = makePage(4 << 20);
    return megabytes == 1 ? one : four;
}

// Every export goes to the same path, in a folder that is removed when the program ends.
QString outputPath() {
    static QTemporaryDir dir;
    return dir.filePath("bench.docx");
}

// The generated pages hold no images, so the argument that carries the picture folder in the
// picture benchmark stays empty here.
bool exportPage(const QString& html) {
    VTError error;
    const bool ok = VTWordConverter::convertHTMLToWord(html, std::nullopt, outputPath(), {}, &error, {}, {});
    if (!ok) std::fprintf(stderr, "export failed: %s\n", qPrintable(error.message));
    return ok;
}

void BM_Export(benchmark::State& state) {
    const QString& html = page(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(exportPage(html));
    state.SetBytesProcessed(int64_t(state.iterations()) * html.toUtf8().size());
}
BENCHMARK(BM_Export)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Times one export by the wall clock, the writing of the file included. The caller's page(...) is
// evaluated before the clock starts, so making the page is never part of the time. A steady clock
// is not moved by changes to the system time.
double seconds(const QString& html) {
    const auto t0 = std::chrono::steady_clock::now();
    exportPage(html);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes its own copy, so sorting leaves the caller's list in order. Five values give index 2, the
// middle one; an even count would give the upper of the two middle ones. The list must not be
// empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Settings, caches and the package folders go to throw-away folders, never the user's.
    QTemporaryDir home;
    // The last argument of setenv makes it replace values that are already set. This has to come
    // before the application object and the first export, so that both see the new folders.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        setenv(var, home.path().toUtf8().constData(), 1);
    // The rich-text benchmarks lay text out: a GUI application, offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform in this constructor, so the variable must be set by now. The object is
    // declared after the temporary home and is therefore destroyed before that folder is removed.
    QGuiApplication app(argc, argv);
    // Initialize takes the flags it knows out of argv; what is left over is reported by the next
    // call and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Interleaved runs, so that a busy machine slows both sizes alike.
    std::vector<double> ones, fours;
    for (int i = 0; i < 5; ++i) {
        ones.push_back(seconds(page(1)));
        fours.push_back(seconds(page(4)));
    }
    const double t1 = median(ones), t4 = median(fours);
    // The real sizes are measured for the rates, since the footnotes make each page larger than
    // its nominal 1 or 4 MB.
    const double mb1 = page(1).toUtf8().size() / 1048576.0, mb4 = page(4).toUtf8().size() / 1048576.0;
    std::printf("DOCX export, median of 5: 1 MB %.1f ms (%.2f MB/s); 4 MB %.1f ms (%.2f MB/s); "
                "4 MB / 1 MB time: %.2fx (limit 5x)\n",
                t1 * 1e3, mb1 / t1, t4 * 1e3, mb4 / t4, t4 / t1);
    // The exit status rests on these medians alone, not on the registered benchmarks: 100 ms and
    // 430 ms give 4.3 and status 0, 100 ms and 520 ms give 5.2 and status 3.
    return t4 / t1 <= 5.0 ? 0 : 3;
}
