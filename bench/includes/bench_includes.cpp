// Include expansion of a render: the Markdown pass of file includes and the code-include pass
// over a main document of 1 MB with 50 file includes of 20 KB each (one code include per ten),
// and over four times that (4 MB, 200 includes). Reports the time per size and, at the end,
// the 4x / 1x time ratio: linear expansion stays near 4 (limit 5).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/document/MarkdownDocument.h"
#include "app/pipeline/DocumentIncludes.h"

namespace {

const QString kProse =
    "Some *prose* with **bold**, `code`, a [link](https://example.org/page.html) and an image "
    "![alt](images/picture.png). It goes on for a while, as prose does, with \"quotes\" and "
    "a footnote reference[^n].\n\n";

QString repeatedTo(const QString& piece, qsizetype bytes) {
    QString text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

void writeText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
}

// A folder with the main document and its included chapters; `scale` 1 is 1 MB and 50 includes.
struct Project {
    QTemporaryDir dir;
    QString mainPath;
    QString text;
    qsizetype totalSize = 0;

    explicit Project(int scale) {
        const int includes = 50 * scale;
        const QString chapter = "## Chapter\n\n" + repeatedTo(kProse, 20 * 1024) +
                                "```\nnot ![an image](in/code.png)\n```\n";
        for (int i = 0; i < includes; ++i)
            writeText(dir.filePath(QString("chapters/ch%1.md").arg(i)), chapter);
        writeText(dir.filePath("chapters/images/picture.png"), "png");
        writeText(dir.filePath("code/listing.py"), repeatedTo("print('<x>' & y)\n", 20 * 1024));
        const QString filler = repeatedTo(kProse, (qsizetype(scale) << 20) / includes);
        for (int i = 0; i < includes; ++i) {
            text += filler;
            text += i % 10 == 9 ? QString("<<[Listing](code/listing.py)\n\n")
                                : QString("<<[chapters/ch%1.md]\n\n").arg(i);
        }
        mainPath = dir.filePath("main.md");
        writeText(mainPath, text);
        totalSize = text.size() + qsizetype(includes) * chapter.size();
    }
};

QString expand(const Project& project) {
    MarkdownDocument document;
    document.setBaseURL(QUrl::fromLocalFile(project.mainPath));
    document.setFileURL(QUrl::fromLocalFile(project.mainPath));
    VTIncludeSourceFacts facts;
    facts.text = project.text;
    VTDocumentIncludes includes(document, facts);
    const QString expanded = includes.insertIncludedFiles(project.text, QUrl(), true);
    return includes.insertIncludedCode(expanded, QUrl());
}

void BM_IncludeExpansion(benchmark::State& state) {
    const Project project(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(expand(project));
    state.SetBytesProcessed(int64_t(state.iterations()) * project.totalSize * 2);
}
BENCHMARK(BM_IncludeExpansion)
    ->Name("include_expansion")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

double seconds(const Project& project) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(expand(project));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Settings and caches go to throw-away folders, never the user's.
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        setenv(variable, home.path().toUtf8().constData(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Interleaved runs, so that a busy machine slows both sizes alike.
    const Project one(1), four(4);
    std::vector<double> ones, fours;
    for (int i = 0; i < 7; ++i) {
        ones.push_back(seconds(one));
        fours.push_back(seconds(four));
    }
    const double t1 = median(ones), t4 = median(fours);
    std::printf(
        "include expansion, median of 7: 1x (%.1f MB, 50 includes) %.1f ms; 4x (%.1f MB, 200 "
        "includes) %.1f ms; 4x / 1x time: %.2fx (limit 5x)\n",
        one.totalSize / 1048576.0, t1 * 1e3, four.totalSize / 1048576.0, t4 * 1e3, t4 / t1);
    return t4 / t1 <= 5.0 ? 0 : 3;
}
