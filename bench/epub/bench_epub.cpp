// EPUB export of generated pages of 1 MB and 4 MB with 20 local images (headings with ids,
// paragraphs with inline markup, entities, line breaks, tables, check boxes). Reports MB/s per
// size and, at the end, the 4 MB / 1 MB time ratio: a linear export stays near 4 (limit 5).
#include "app/epub_docx/VTEPUBGenerator.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

void makeImages() {
    for (int i = 0; i < 20; ++i) {
        QImage pic(64, 48, QImage::Format_RGB32);
        pic.fill(QColor::fromHsv(i * 17, 200, 200));
        // Twenty different pictures of one name, so each gets a name of its own in the book.
        QDir().mkpath(folder().filePath(QStringLiteral("img%1").arg(i)));
        pic.save(folder().filePath(QStringLiteral("img%1/figure.png").arg(i)), "PNG");
    }
}

QString makePage(qsizetype targetBytes) {
    QString body;
    int n = 0;
    while (body.size() < targetBytes) {
        ++n;
        const QString id = QString::number(n);
        body += QStringLiteral("<h2 id=\"s%1\">Section %1</h2>\n").arg(id);
        body += QStringLiteral(
                    "<p>Some <em>prose</em> with <strong>bold</strong>, <code>code</code>, a "
                    "<a href=\"https://example.org/page%1.html?a=1&b=2\">link</a> &mdash; it goes on&hellip; "
                    "with &quot;quotes&quot; &amp; dashes,<br>a break and <span style=\"color: #336699\">colour</span>.</p>\n")
                    .arg(id);
        body += QStringLiteral("<ul><li><input type=\"checkbox\" checked disabled> done</li><li>second <b>item</b></li></ul>\n");
        body += QStringLiteral("<table><colgroup><col><col></colgroup><thead><tr><th>Name</th><th>Value</th></tr></thead>"
                               "<tbody><tr><td>alpha</td><td>1</td></tr></tbody></table>\n");
    }
    // 20 images spread over the page.
    QString withImages;
    const qsizetype step = body.size() / 21;
    for (int i = 0; i < 20; ++i) {
        withImages += body.mid(i * step, step);
        withImages += QStringLiteral("<p><img src=\"img%1/figure.png\" alt=\"Figure %1\"></p>\n").arg(i);
    }
    withImages += body.mid(20 * step);
    return QStringLiteral("<html><head><style>p { margin: 0; }</style></head><body>") + withImages + QStringLiteral("</body></html>");
}

const QString& page(int megabytes) {
    static const QString one = makePage(1 << 20);
    static const QString four = makePage(4 << 20);
    return megabytes == 1 ? one : four;
}

bool exportPage(const QString& html) {
    QVariantMap options = VTEPUBGenerator::defaultOptions();
    options.insert(QStringLiteral("baseDir"), folder().path());
    options.insert(QStringLiteral("validateXHTML"), true);
    // The check boxes keep their bare "disabled", so the repair runs as well.
    options.insert(QStringLiteral("autoFixXHTML"), true);
    options.insert(QStringLiteral("generateDefaultCover"), false);
    const QVariantMap metadata{{QStringLiteral("title"), QStringLiteral("Bench")},
                               {QStringLiteral("creator"), QStringLiteral("Bench")},
                               {QStringLiteral("language"), QStringLiteral("en")}};
    VTEPUBError error;
    const bool ok = VTEPUBGenerator::generateEPUBFromHTML(html, metadata, std::nullopt, folder().filePath("bench.epub"), options, &error);
    if (!ok) std::fprintf(stderr, "export failed: %s\n", qPrintable(error.message));
    return ok;
}

void BM_EPUB(benchmark::State& state) {
    const QString& html = page(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(exportPage(html));
    state.SetBytesProcessed(int64_t(state.iterations()) * html.toUtf8().size());
}
BENCHMARK(BM_EPUB)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double seconds(const QString& html) {
    const auto t0 = std::chrono::steady_clock::now();
    exportPage(html);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Settings, caches and the working folders go to throw-away folders, never the user's.
    QTemporaryDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        setenv(var, home.path().toUtf8().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    makeImages();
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
    const double mb1 = page(1).toUtf8().size() / 1048576.0, mb4 = page(4).toUtf8().size() / 1048576.0;
    std::printf("EPUB export with 20 images, median of 5: 1 MB %.1f ms (%.2f MB/s); 4 MB %.1f ms (%.2f MB/s); "
                "4 MB / 1 MB time: %.2fx (limit 5x)\n",
                t1 * 1e3, mb1 / t1, t4 * 1e3, mb4 / t4, t4 / t1);
    return t4 / t1 <= 5.0 ? 0 : 3;
}
