// The watch list: a whole rebuild for a document with 1,000 includes whose page shows 1,000
// local images, and image collection from 1 MB and 4 MB pages (which must scale linearly).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "platform/core/FileWatcher.h"

namespace {

// Both the images on disk and the references in the big pages are numbered below this count, so a
// page may only name pictures 0 to kFiles - 1.
constexpr int kFiles = 1000;

// Makes the parent folder first, because opening a QFile for writing does not create missing
// folders.
void writeText(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// A folder with the document, its includes and its images.
struct Project {
    QTemporaryDir dir;
    QString main;
    QStringList includes;
    QString page;  // the rendered page, one image per paragraph
    Project() {
        main = dir.filePath("main.md");
        writeText(main, "# Main\n");
        for (int i = 0; i < kFiles; ++i) {
            includes << dir.filePath(QString("chapters/ch%1.md").arg(i));
            writeText(includes.last(), "Chapter text.\n");
            writeText(dir.filePath(QString("images/pic%1.png").arg(i)), "png");
        }
        page = "<div id=\"wrapper\">\n";
        // The pattern holds %1 twice and one arg() call fills both: i = 7 gives "Paragraph 7." and
        // images/pic7.png. The sources are relative to the folder of main.md, while the includes
        // are absolute paths.
        for (int i = 0; i < kFiles; ++i)
            page +=
                QString("<p>Paragraph %1.</p>\n<p><img src=\"images/pic%1.png\" alt=\"\"></p>\n")
                    .arg(i);
        page += "</div>\n";
    }
};

// A page of about `megabytes` MB of prose with an image reference (of three kinds, all to
// existing files) every couple of kilobytes.
QString bigPage(int megabytes) {
    const QString prose = QStringLiteral(
        "<p>The quick brown fox jumps over the lazy dog, again and again, while the preview "
        "keeps watching every file the page shows and every file the text includes.</p>\n");
    QString text;
    // The shift turns megabytes into characters: 1 gives 1,048,576. The size is tested before each
    // round, so the page may run over by part of one round. A round adds roughly 2,000 characters,
    // so 1 MB takes a little over 500 rounds and 4 MB over 2,000, which is why the picture numbers
    // below need the remainder by kFiles.
    const qsizetype target = qsizetype(megabytes) << 20;
    for (int i = 0; text.size() < target; ++i) {
        for (int j = 0; j < 12; ++j) text += prose;
        // Rounds 0, 1 and 2 write an img tag, a Markdown image and a srcset with two candidates,
        // so three rounds name four paths.
        switch (i % 3) {
            case 0:
                text += QString("<img src=\"images/pic%1.png\">\n").arg(i % kFiles);
                break;
            case 1:
                text += QString("![figure](images/pic%1.png)\n").arg(i % kFiles);
                break;
            default:
                text += QString("<source srcset=\"images/pic%1.png 2x, images/pic%2.png 1x\">\n")
                            .arg(i % kFiles)
                            .arg((i + 1) % kFiles);
        }
    }
    return text;
}

// The first call writes 2,001 files (the document, 1,000 chapters, 1,000 pictures) and later calls
// return the same project. Fetch it before a timed loop starts.
Project& project() {
    static Project* p = new Project;
    return *p;
}

// The caller owns the document and deletes it.
MarkdownDocument* documentFor(const Project& p) {
    auto* document = new MarkdownDocument;
    document->setFileURL(QUrl::fromLocalFile(p.main));
    document->setBaseURL(QUrl::fromLocalFile(p.main));
    document->setOriginalFileLocation(p.main);
    VTPreviewStyleState::of(*document).setCssPath("");
    return document;
}

void BM_RebuildWatchList(benchmark::State& state) {
    Project& p = project();
    MarkdownDocument* document = documentFor(p);
    for (auto _ : state) {
        document->setIncludedFiles(p.includes);
        document->renderTexts().setHtml(p.page);
        document->watch().startMonitoringFile();
        benchmark::DoNotOptimize(document->watch().fileWatcher()->watchedPaths().size());
    }
    // Read after the loop, so the report shows how many paths were watched and a faster run that
    // watches fewer files stands out.
    state.counters["watched"] = double(document->watch().fileWatcher()->watchedPaths().size());
    delete document;
}
BENCHMARK(BM_RebuildWatchList)->Unit(benchmark::kMillisecond);

// Times a single pass in seconds. The result list is freed only after the return value is
// computed, so its clean-up is not counted here, whereas the loop in BM_CollectImages includes it.
double collectSeconds(MarkdownDocument& document, const QString& page, const QString& base) {
    QElapsedTimer timer;
    timer.start();
    QStringList found;
    document.watch().collectImagePathsFromContent(page, base, &found);
    benchmark::DoNotOptimize(found.size());
    return timer.nsecsElapsed() / 1e9;
}

void BM_CollectImages(benchmark::State& state) {
    Project& p = project();
    MarkdownDocument* document = documentFor(p);
    // The argument is the page size in megabytes. The page is built outside the loop, so only
    // collection is timed.
    const QString page = bigPage(int(state.range(0)));
    for (auto _ : state) {
        QStringList found;
        document->watch().collectImagePathsFromContent(page, p.dir.path(), &found);
        benchmark::DoNotOptimize(found.size());
    }
    // A QString holds two bytes per character, so a page of about 1 million characters counts as
    // about 2 MB for each iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * page.size() * 2);
    delete document;
}
BENCHMARK(BM_CollectImages)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Takes a copy, so the caller's vector keeps its order. The vector must not be empty; seven values
// give v[3], and an even count gives the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Settings and caches go to throw-away folders, never the user's.
    QTemporaryDir home;
    // Set before the application object and the documents exist, so that no path is looked up
    // under the old values.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        setenv(variable, home.path().toUtf8().constData(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Interleaved runs, so that a busy machine slows both sizes alike.
    Project& p = project();
    MarkdownDocument* document = documentFor(p);
    const QString one = bigPage(1), four = bigPage(4);
    std::vector<double> ones, fours;
    for (int i = 0; i < 7; ++i) {
        ones.push_back(collectSeconds(*document, one, p.dir.path()));
        fours.push_back(collectSeconds(*document, four, p.dir.path()));
    }
    const double t1 = median(ones), t4 = median(fours);
    std::printf(
        "image collection, median of 7: 1 MB %.1f ms; 4 MB %.1f ms; 4 MB / 1 MB time: "
        "%.2fx (limit 5x)\n",
        t1 * 1e3, t4 * 1e3, t4 / t1);
    delete document;
    // Linear work gives a ratio near 4 and quadratic work one near 16, so 5 leaves some room for
    // noise. Exit code 3 tells a failed ratio from the 1 returned for bad arguments.
    return t4 / t1 <= 5.0 ? 0 : 3;
}
