// Outline import: generated OPML outlines of 1 and 4 MB (topics three levels deep, titles
// with characters that need escaping) read into the Markdown list and the Mermaid mind map.
// Bytes of OPML per second are reported.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

#include "app/importers/Outlines/VTiThoughtsConverter.h"

namespace {

// Each round adds one whole chapter: 1 chapter, 8 sections and 32 points, 41 topics in all. The
// size is tested only between chapters, so the text ends up slightly over the target.
QByteArray opml(qsizetype bytes) {
    QByteArray text = "<?xml version=\"1.0\"?><opml version=\"2.0\"><head><title>Bench</title></head><body>";
    int n = 0;
    while (text.size() < bytes) {
        const QByteArray i = QByteArray::number(n++);
        // The ampersand must be written as an entity, or the attribute would not be well-formed
        // XML. The brackets and the dollar sign below are plain in XML but can have a meaning in
        // Markdown.
        text += "<outline text=\"Chapter " + i + " (draft) &amp; notes\">";
        for (int j = 0; j < 8; ++j) {
            text += "<outline text=\"Section " + QByteArray::number(j) + " [" + i + "] costs $5 / month\">";
            for (int k = 0; k < 4; ++k) text += "<outline text=\"Point " + QByteArray::number(k) + " of a longer list\"/>";
            text += "</outline>";
        }
        text += "</outline>";
    }
    return text + "</body></opml>";
}

// The name carries the process id and the size, so both benchmarks use the same path for the same
// size. An existing file is taken as it is; each benchmark removes its file at the end, and the
// next call writes it again.
QString fixture(qsizetype bytes) {
    const QString path = QDir::temp().filePath(QStringLiteral("vantry-outline-bench-%1-%2.opml").arg(getpid()).arg(bytes));
    if (!QFile::exists(path)) {
        QFile file(path);
        // The file is closed when it leaves this block, so its content is flushed before the path
        // is handed back.
        if (file.open(QIODevice::WriteOnly)) file.write(opml(bytes));
    }
    return path;
}

void BM_OPMLToMarkdown(benchmark::State& state) {
    const QString path = fixture(state.range(0));
    // The last argument picks the output: false gives the list here, true the mind map in the
    // other benchmark. The file is read again in each pass, so reading is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(VTiThoughtsConverter::markdownFromOPMLFile(path, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    QFile::remove(path);
}

void BM_OPMLToMindMap(benchmark::State& state) {
    const QString path = fixture(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(VTiThoughtsConverter::markdownFromOPMLFile(path, true));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    QFile::remove(path);
}

}  // namespace

// These arguments are already bytes, so the benchmarks use range(0) without shifting it.
BENCHMARK(BM_OPMLToMarkdown)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OPMLToMindMap)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
