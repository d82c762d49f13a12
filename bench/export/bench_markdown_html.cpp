// Markdown and HTML export of a 1 MB and a 4 MB document whose text references 50 local images
// (HTML: full page with the template, images embedded). A linear export takes about four
// times as long at 4 MB (limit 5x).
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

#include "app/document/MarkdownDocument.h"
#include "app/export/MarkdownExportController.h"
#include "platform/core/UserDefaults.h"

namespace {

// One folder for the images, the documents' paths and the exported files, so that the relative
// image names in the text lead to files beside the document.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// The images are written on the first call only; the texts of both sizes refer to the same 50
// files.
QString makeText(qsizetype targetBytes) {
    static bool imagesWritten = false;
    if (!imagesWritten) {
        QImage image(64, 64, QImage::Format_RGB32);
        for (int i = 0; i < 50; ++i) {
            // The largest red value is 49 * 5 = 245, within the 255 a colour channel can hold.
            image.fill(QColor(i * 5, 100, 200));
            image.save(folder().filePath(QStringLiteral("img%1.png").arg(i)), "PNG");
        }
        imagesWritten = true;
    }
    QString text;
    int n = 0;
    while (text.size() < targetBytes) {
        ++n;
        text += QStringLiteral("<h2>Section %1</h2>\n<p>Some prose with <em>emphasis</em>, a "
                               "<a href=\"https://example.org/%1\">link</a>, math \\\\(x^%1\\\\) and "
                               "<code>code</code>. It goes on for a while, as prose does.</p>\n")
                    .arg(n);
        // Every 40th section brings an image: section 40 names img1, section 1960 img49 and
        // section 2000 img0 again, so all 50 have been used by then.
        if (n % 40 == 0) text += QStringLiteral("<p><img src=\"img%1.png\" alt=\"x\"></p>\n").arg((n / 40) % 50);
    }
    return text;
}

// Each document is made when first asked for and then shared by both benchmarks. Only 1 and 4 are
// meant as sizes: every number but 1 uses the second slot, and the first such call decides how
// long its text is.
MarkdownDocument& document(int megabytes) {
    static MarkdownDocument* one = nullptr;
    static MarkdownDocument* four = nullptr;
    // A reference to the pointer, so that the assignment below fills the static itself and the
    // next call finds the document.
    MarkdownDocument*& slot = megabytes == 1 ? one : four;
    if (!slot) {
        slot = new MarkdownDocument;
        // No file is written at this path here. It gives the document a name and a place next to
        // the images.
        const QString path = folder().filePath(QStringLiteral("doc%1.md").arg(megabytes));
        slot->setFileURL(QUrl::fromLocalFile(path));
        slot->setBaseURL(QUrl::fromLocalFile(path));
        slot->setOrigDoc(path);
        slot->setText(makeText(qsizetype(megabytes) << 20));
    }
    return *slot;
}

void BM_MarkdownExport(benchmark::State& state) {
    MarkdownDocument& doc = document(int(state.range(0)));
    const QUrl target = QUrl::fromLocalFile(folder().filePath("out/bench.md"));
    // The output folder must exist before the first export; mkpath also succeeds when it is
    // already there.
    QDir().mkpath(folder().filePath("out"));
    for (auto _ : state) {
        VTError error;
        benchmark::DoNotOptimize(MarkdownExportController::sharedController().exportMarkdownFromDocument(doc, target, &error));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.text().size());
}
BENCHMARK(BM_MarkdownExport)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_HTMLExport(benchmark::State& state) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    // Both settings are made before the timed loop and belong to the shared defaults, not to this
    // document. Nothing here sets them back.
    d.setBool(true, "includePreviewTemplateInOutput");
    d.setBool(true, "embedImagesInExport");
    MarkdownDocument& doc = document(int(state.range(0)));
    const QUrl target = QUrl::fromLocalFile(folder().filePath("out/bench.html"));
    QDir().mkpath(folder().filePath("out"));
    for (auto _ : state) {
        VTError error;
        benchmark::DoNotOptimize(MarkdownExportController::sharedController().exportHTMLFromDocument(doc, target, &error));
    }
    // The text is plain ASCII, so its count of UTF-16 units is also its count of bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.text().size());
}
BENCHMARK(BM_HTMLExport)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
