// One render of a large document, from loadFromBaseURL to the completion callback on the main
// thread, at 1 MB and 4 MB (the processors bench text plus 20 included chapters), beside its
// stages measured alone in the same run: bare cmark-gfm on the same text, the include
// expansion, and the processor front end's page. The 4 MB render should take at most five
// times the 1 MB one.
#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentServices.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/VTPreviewPageForText.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/mmd/SegmentCache.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "bench/BareCmarkGfm.h"
#include "bench/ReferenceLikeDocument.h"
#include "bench/SaveBenchDocument.h"

namespace {

QByteArray benchText(qsizetype size) {
    QByteArray t = "Title: Benchmark\nAuthor: Vantry\nBase Header Level: 1\n\n";
    for (int i = 1; t.size() < size; ++i) {
        const QByteArray n = QByteArray::number(i);
        t += "## Section " + n + " with *emphasis* and \"quotes\"\n\n";
        t += "A paragraph with **strong** words, `code`, a [link](https://example.org/" + n +
             ") and a note[^n" + n +
             "]. It goes on -- with dashes... and an apostrophe's use, as prose does,\n"
             "over a second line with _more_ emphasis and an ![inline](img.png) image.\n\n";
        t += "- item one\n- item *two*\n  - nested item\n\n> A quote with a second\n> line.\n\n";
        t += "[Table " + n + "]\n| Name | Value | Note |\n|:-----|------:|:----:|\n| a" + n +
             " | " + n + " | x |\n| b | 2 | y |\n\n";
        t += "```python\ndef f(x):\n    return x * " + n + "\n```\n\n";
        t += "[^n" + n + "]: Footnote " + n + " text.\n\n";
    }
    return t;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// The main document is most of the size; 20 chapters of 1/40 of it each are included.
struct Project {
    QTemporaryDir dir;
    QString mainPath;
    QByteArray expanded;  // the whole text with every chapter in place (for cmark)

    explicit Project(qsizetype size) {
        const qsizetype chapterSize = size / 40;
        QByteArray main = benchText(size / 2);
        expanded = main;
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("chapters/c%1.md").arg(i);
            const QByteArray chapter = benchText(chapterSize);
            writeBytes(dir.filePath(name), chapter);
            main += "\n{{" + name.toUtf8() + "}}\n\n";
            expanded += "\n" + chapter + "\n";
        }
        mainPath = dir.filePath("main.md");
        writeBytes(mainPath, main);
    }
};

Project& project(qsizetype size) {
    static std::map<qsizetype, std::unique_ptr<Project>> projects;
    auto& p = projects[size];
    if (!p) p = std::make_unique<Project>(size);
    return *p;
}

void waitFor(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Counts the clean-up callbacks (one per render whose body ran).
struct EnsureCounter : platform::log::Formatter {
    std::atomic<int> ensures{0};
    QString formatLogMessage(const platform::log::Message& m) override {
        if (m.text == QLatin1String("Finished processor operation") ||
            m.text == QLatin1String("Cancelled load"))
            ++ensures;
        return QString();
    }
};

std::shared_ptr<EnsureCounter> counter() {
    static std::shared_ptr<EnsureCounter> c = [] {
        auto made = std::make_shared<EnsureCounter>();
        platform::log::setConsoleEnabled(false);
        platform::log::setFormatter(made);
        platform::log::configure(true, platform::log::Level::Info);
        return made;
    }();
    return c;
}

void BM_WholeRender(benchmark::State& state) {
    Project& p = project(state.range(0) * 1024 * 1024);
    auto ensures = counter();
    MarkdownDocument doc;
    if (!doc.readFromURL(QUrl::fromLocalFile(p.mainPath))) {
        state.SkipWithError("cannot open the document");
        return;
    }
    qsizetype htmlSize = 0;
    for (auto _ : state) {
        doc.setVeryFirstLoad(true);
        const int before = ensures->ensures;
        doc.loadFromBaseURL();
        waitFor([&] { return ensures->ensures > before; });
        htmlSize = doc.renderTexts().html().size();
    }
    state.counters["html_chars"] = double(htmlSize);
    state.SetBytesProcessed(int64_t(state.iterations()) * p.expanded.size());
    doc.close();
}
BENCHMARK(BM_WholeRender)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save bench's text rendered again after its first paragraph changed, with no window: the
// render's own part of each save there (render_ms less the window's update), beside bare
// cmark-gfm on the same text as that bench runs it. The default processor, as there.
void BM_SaveRender(benchmark::State& state) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QVariant processor = defaults.objectForKey(QStringLiteral("defaultProcessor"));
    defaults.removeObjectForKey(QStringLiteral("defaultProcessor"));
    auto ensures = counter();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.md"));
    int revision = 0;
    writeBytes(path, saveBenchMarkdown(revision).toUtf8());
    MarkdownDocument doc;
    if (!doc.readFromURL(QUrl::fromLocalFile(path))) {
        state.SkipWithError("cannot open the document");
        return;
    }
    const auto render = [&] {
        const int before = ensures->ensures;
        doc.loadFromBaseURL();
        waitFor([&] { return ensures->ensures > before; });
    };
    render();
    for (auto _ : state) {
        state.PauseTiming();
        writeBytes(path, saveBenchMarkdown(++revision).toUtf8());
        state.ResumeTiming();
        render();
    }
    doc.close();
    if (processor.isValid()) defaults.setObject(processor, QStringLiteral("defaultProcessor"));
}
BENCHMARK(BM_SaveRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// The small document (the reference-like text, 217 KB) rendered with the default processor
// and no window: the render's own part of the save bench's small-document saves. `cold` times
// the first render of a freshly opened document (each iteration opens it anew, with the
// converter's cache of text parts emptied, as for a text never shown before); otherwise a
// save at the marker named, from the second render on. Bare cmark-gfm on the same text runs in
// the same iteration (`cmark_ms`, `ratio_to_cmark`: the medians).
void BM_SmallDocumentRender(benchmark::State& state) {
    const bool cold = state.range(0) < 0;
    const auto marker = ReferenceMarker(cold ? 0 : state.range(0));
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QVariant processor = defaults.objectForKey(QStringLiteral("defaultProcessor"));
    defaults.removeObjectForKey(QStringLiteral("defaultProcessor"));
    auto ensures = counter();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reference.md"));
    int revision = 0;
    writeBytes(path, referenceLikeEditMarkdown(marker, revision).toUtf8());
    const auto render = [&](MarkdownDocument& doc) {
        const int before = ensures->ensures;
        doc.loadFromBaseURL();
        waitFor([&] { return ensures->ensures > before; });
    };
    std::unique_ptr<MarkdownDocument> doc;
    const auto open = [&] {
        if (doc) doc->close();
        doc = std::make_unique<MarkdownDocument>();
        if (!doc->readFromURL(QUrl::fromLocalFile(path))) std::abort();
    };
    open();
    if (!cold) render(*doc);
    std::vector<double> rendered, bare;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray text = referenceLikeEditMarkdown(marker, ++revision).toUtf8();
        writeBytes(path, text);
        if (cold) {
            // A text opened for the first time: nothing of it converted before.
            open();
            mmd::detail::clearSegmentCache();
        }
        {
            QElapsedTimer t;
            t.start();
            benchmark::DoNotOptimize(saveBenchBareCmarkGfm(text));
            bare.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        render(*doc);
        rendered.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    doc->close();
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["render_ms"] = median(rendered);
    state.counters["cmark_ms"] = median(bare);
    state.counters["ratio_to_cmark"] = median(bare) > 0 ? median(rendered) / median(bare) : 0;
    if (processor.isValid()) defaults.setObject(processor, QStringLiteral("defaultProcessor"));
}
BENCHMARK(BM_SmallDocumentRender)->ArgName("marker")->Arg(-1)->Arg(0)->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_SaveBareCmarkGfm(benchmark::State& state) {
    const QByteArray text = saveBenchMarkdown(1).toUtf8();
    for (auto _ : state) benchmark::DoNotOptimize(saveBenchBareCmarkGfm(text));
}
BENCHMARK(BM_SaveBareCmarkGfm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StageIncludes(benchmark::State& state) {
    Project& p = project(state.range(0) * 1024 * 1024);
    MarkdownDocument doc;
    doc.readFromURL(QUrl::fromLocalFile(p.mainPath));
    QFile file(p.mainPath);
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    for (auto _ : state) {
        VTIncludeState::of(doc).setFileLoadCount({});
        VTDocumentIncludes includes(doc, doc.includeSourceFacts(), doc.includeServices());
        benchmark::DoNotOptimize(includes.insertIncludedFiles(text, QUrl(), true));
    }
    doc.close();
}
BENCHMARK(BM_StageIncludes)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_StageFrontEnd(benchmark::State& state) {
    Project& p = project(state.range(0) * 1024 * 1024);
    MarkdownDocument doc;
    doc.readFromURL(QUrl::fromLocalFile(p.mainPath));
    const QString text = QString::fromUtf8(p.expanded);
    for (auto _ : state) {
        VTProcessingEnvironment env;
        benchmark::DoNotOptimize(
            VTPreviewPageForText::of(doc).vt_previewHTMLForMarkdown(text, QString(), QString(),
                                                                    QStringLiteral("t"), env));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * p.expanded.size());
    doc.close();
}
BENCHMARK(BM_StageFrontEnd)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_BareCmarkGfm(benchmark::State& state) {
    const QByteArray& text = project(state.range(0) * 1024 * 1024).expanded;
    cmark_gfm_core_extensions_ensure_registered();
    cmark_syntax_extension* table = cmark_find_syntax_extension("table");
    const int options = CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;
    for (auto _ : state) {
        cmark_parser* parser = cmark_parser_new(options);
        if (table) cmark_parser_attach_syntax_extension(parser, table);
        cmark_parser_feed(parser, text.constData(), size_t(text.size()));
        cmark_node* root = cmark_parser_finish(parser);
        char* html = cmark_render_html(root, options, cmark_parser_get_syntax_extensions(parser));
        benchmark::DoNotOptimize(html);
        free(html);
        cmark_node_free(root);
        cmark_parser_free(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_BareCmarkGfm)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The same library call as the CommonMark processor makes (its extensions and options), with
// none of the front end's passes around it: the fair floor for the front end.
void BM_BareCmarkGfmAsConfigured(benchmark::State& state) {
    const QByteArray& text = project(state.range(0) * 1024 * 1024).expanded;
    cmark_gfm_core_extensions_ensure_registered();
    const int parseOptions = CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_SMART | CMARK_OPT_GITHUB_PRE_LANG |
                             CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE | (1 << 20) | (1 << 21);
    const int renderOptions = parseOptions | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;
    for (auto _ : state) {
        cmark_parser* parser = cmark_parser_new(parseOptions);
        for (const char* name : {"table", "autolink", "strikethrough"})
            if (cmark_syntax_extension* e = cmark_find_syntax_extension(name))
                cmark_parser_attach_syntax_extension(parser, e);
        cmark_parser_feed(parser, text.constData(), size_t(text.size()));
        cmark_node* root = cmark_parser_finish(parser);
        char* html = cmark_render_html(root, renderOptions, cmark_parser_get_syntax_extensions(parser));
        benchmark::DoNotOptimize(html);
        free(html);
        cmark_node_free(root);
        cmark_parser_free(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_BareCmarkGfmAsConfigured)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MultiMarkdown::VTInstallProcessorServices();
    MarkdownDocument::setServices(std::make_shared<VTDocumentServices>());
    platform::UserDefaults::standardUserDefaults().setObject(QStringLiteral("CommonMark (GFM)"),
                                                             QStringLiteral("defaultProcessor"));
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
