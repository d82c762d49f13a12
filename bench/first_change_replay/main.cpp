// Replays the first-change marker stage over saves dumped from a render (a folder of .bin files,
// one per call, in order), each document with its own kept page text, and writes every marked
// page to an output folder: the pages of two builds are compared byte for byte, and the stage
// alone is profiled (callgrind --toggle-collect=VTPlaceFirstChangeMarkers*).
// Run: bench_first_change_replay <dumps> <out> [rounds]
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <map>
#include <memory>

#include "app/document/VTDiffMarkerDocument.h"
#include "app/pipeline/VTFirstChangeMarker.h"
#include "app/pipeline/VTSourcePositionMapping.h"

namespace {

// Holds a document's state in plain fields: each getter returns its field and each setter only
// stores. What the stage sets can therefore be read straight from the fields afterwards, the
// marked page from page among them. Being plain values, a whole document can be copied by
// assignment, which the replay relies on.
struct ReplayDocument : VTDiffMarkerDocument {
    bool html_ = false, scrivener = false, rtf = false, pdfImport = false, streaming = false;
    bool highlight = false, pendingStyle = false, includedChanged = false, firstLoad = false;
    bool cancelled = false;
    quint64 watchGeneration = 0, scrivenerGeneration = 0;
    QString source, page, old2, lastDiff, lastProcessed, old, compiled, lastCompiled, priorCompile;

    bool isHTML() const override { return html_; }
    bool isScrivenerDocument() const override { return scrivener; }
    bool isRTFDocument() const override { return rtf; }
    bool isPDFImportDocument() const override { return pdfImport; }
    bool isStreamingPreviewDocument() const override { return streaming; }
    bool highlightRepeats() const override { return highlight; }
    bool pendingStyleFullHTMLLoad() const override { return pendingStyle; }
    bool includedFileChanged() const override { return includedChanged; }
    bool veryFirstLoad() const override { return firstLoad; }
    quint64 watchReloadGeneration() const override { return watchGeneration; }
    quint64 scrivenerPreviewProcessGeneration() const override { return scrivenerGeneration; }
    bool isCurrentProcessorOperationCancelled() const override { return cancelled; }
    QString sourceText() const override { return source; }
    QString html() const override { return page; }
    void setHtml(const QString& h) override { page = h; }
    QString oldText2() const override { return old2; }
    void setOldText2(const QString& t) override { old2 = t; }
    QString lastDiffHTML() const override { return lastDiff; }
    void setLastDiffHTML(const QString& h) override { lastDiff = h; }
    QString lastProcessedSourceTextForDiff() const override { return lastProcessed; }
    void setLastProcessedSourceTextForDiff(const QString& t) override { lastProcessed = t; }
    QString oldText() const override { return old; }
    void setOldText(const QString& t) override { old = t; }
    QString scrivenerCompiledMarkdownForDiff() const override { return compiled; }
    QString lastScrivenerCompiledMarkdownForDiff() const override { return lastCompiled; }
    void setLastScrivenerCompiledMarkdownForDiff(const QString& t) override { lastCompiled = t; }
    QString scrivenerPriorCompileForDiff() const override { return priorCompile; }
    void setScrivenerPriorCompileForDiff(const QString& t) override { priorCompile = t; }
};

// One recorded call: which document it belonged to, that document's state going in, and the inputs
// of the render. The kept page text is not in the dump; the replay supplies it.
struct Save {
    quint64 document = 0;
    ReplayDocument doc;
    VTFirstChangeRender render;
};

// The order of the fields is the file format. The dump has no names or markers, so a field moved,
// added or given another type here makes all that follow it read wrongly, unless the dumps are
// written the same way.
bool readSave(const QString& path, Save& s) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QDataStream in(&f);
    ReplayDocument& d = s.doc;
    in >> s.document >> d.html_ >> d.scrivener >> d.rtf >> d.pdfImport >> d.streaming >>
        d.highlight >> d.pendingStyle >> d.includedChanged >> d.firstLoad >> d.watchGeneration >>
        d.scrivenerGeneration >> d.cancelled >> d.source >> d.page >> d.old2 >> d.lastDiff >>
        d.lastProcessed >> d.old >> d.compiled >> d.lastCompiled >> d.priorCompile;
    VTFirstChangeRender& r = s.render;
    in >> r.processedSource >> r.preDeckText >> r.savedWatchReloadGeneration >>
        r.savedScrivenerGeneration >> r.cancelledBeforeProcessor >> r.settings.showDiffs >>
        r.settings.showEditMarker >> r.settings.reverseDiffOrder;
    // One check at the end is enough, because QDataStream keeps its first error through later
    // reads. A file that is too short fails here; extra bytes after the last field go unnoticed.
    return in.status() == QDataStream::Ok;
}

}  // namespace

// Returns 2 for missing arguments, 1 for a dump that cannot be read and 0 after a full replay.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <dumps> <out> [rounds]\n", argv[0]);
        return 2;
    }
    const QDir dumps(QString::fromLocal8Bit(argv[1]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    // A third argument that is not a number counts as 0: the dumps are read, but no round runs and
    // no page is written.
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    QDir().mkpath(out);
    // The names are sorted as text, and this order is the replay order. Numbers in them need
    // leading zeros, since 10.bin comes before 9.bin.
    const QStringList files = dumps.entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    // All dumps are read before the first round, so file reading stays out of the replay loop and
    // a bad dump stops the run before any page is written.
    std::vector<Save> saves(size_t(files.size()));
    for (qsizetype k = 0; k < files.size(); ++k)
        if (!readSave(dumps.filePath(files[k]), saves[size_t(k)])) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(files[k]));
            return 1;
        }
    for (int round = 0; round < rounds; ++round) {
        // Each document goes on from its previous save, as in the app: the baselines the stage
        // kept (the very strings, so that what the stage remembers of them holds), and its page
        // text, brought up to the kept wrapper between saves as the idle work does.
        struct Replayed {
            // The document as the stage left it after its latest save, the source of the baselines
            // for the next one.
            ReplayDocument doc;
            std::unique_ptr<VTKeptWrapperPageText> pageText;
        };
        // Made anew in each round, so every round starts from the dumped baselines and repeats the
        // same sequence. The key keeps mixed saves apart: in the order A, B, A the third save goes
        // on from the first.
        std::map<quint64, Replayed> documents;
        for (size_t k = 0; k < saves.size(); ++k) {
            // A copy, because the stage changes the document and the next round needs the save as
            // it was read.
            Save s = saves[k];
            // Must be asked before the next line, where operator[] inserts a missing entry and
            // would make every document look seen.
            const bool seen = documents.count(s.document) > 0;
            Replayed& replayed = documents[s.document];
            if (!replayed.pageText) replayed.pageText = std::make_unique<VTKeptWrapperPageText>();
            // The first save of a document keeps the baselines from its dump. Later ones take
            // these six texts from the replay, while the source, the page, the compiled text and
            // the flags still come from their own dump.
            if (seen) {
                const ReplayDocument& before = replayed.doc;
                s.doc.old2 = before.old2;
                s.doc.lastDiff = before.lastDiff;
                s.doc.lastProcessed = before.lastProcessed;
                s.doc.old = before.old;
                s.doc.lastCompiled = before.lastCompiled;
                s.doc.priorCompile = before.priorCompile;
            }
            // Done before the stage runs and after the baselines are carried over, so it works on
            // the old2 this save will use. An empty one leaves the page text untouched.
            if (!s.doc.old2.isEmpty()) replayed.pageText->bringUpTo(s.doc.old2);
            // A borrowed pointer: the map entry owns the page text and outlives both calls below.
            s.render.keptPageText = replayed.pageText.get();
            // Both calls share s.doc and s.render, so the second sees what the first has set.
            VTPlaceFirstChangeMarkers(s.doc, s.render);
            VTUpdateFirstChangeBaselines(s.doc, s.render);
            // Only the first round writes pages; further rounds just repeat the stage for
            // profiling. The name is the position in the sorted list, not the dump's own name: k =
            // 7 gives 00007.html.
            if (round == 0) {
                QFile f(QStringLiteral("%1/%2.html").arg(out).arg(k, 5, 10, QLatin1Char('0')));
                f.open(QIODevice::WriteOnly);
                f.write(s.doc.page.toUtf8());
            }
            // Stored after both calls, so that the next save of this document finds the updated
            // baselines.
            replayed.doc = s.doc;
        }
    }
    return 0;
}
