// DOCX export of pages with pictures: per megabyte of text 30 local images and 5 SVG
// diagrams in their containers (rasterised here). Compare the 4 MB time with the 1 MB time:
// a linear export stays near 4 (limit 5).
#include "app/epub_docx/VTWordConverter.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The folder and its 30 files are made on the first call and stay until the program ends, because
// both statics are initialised once. The benchmark makes that call ahead of its timed loop, so
// drawing and saving the images is not measured.
const QTemporaryDir& pictureFolder() {
    static QTemporaryDir dir;
    static const bool made = [] {
        for (int i = 0; i < 30; ++i) {
            QImage image(320, 200, QImage::Format_RGB32);
            // The hue goes up in steps of 12: i = 29 gives 348, still inside the 0 to 359 that
            // fromHsv takes.
            image.fill(QColor::fromHsv(i * 12, 200, 200));
            image.save(dir.filePath(QStringLiteral("pic%1.png").arg(i)), "PNG");
        }
        return true;
    }();
    (void)made;
    return dir;
}

// The single arg fills both the id and the "Start" label, so no two diagrams of a page are alike.
// The percent sign of the width is followed by a quote, not a digit, and is left as it is.
QString diagram(int n) {
    return QStringLiteral(
               "<div class=\"diagram-container\"><svg id=\"mermaid-%1\" viewBox=\"0 0 400 300\" width=\"100%\">"
               "<rect x=\"10\" y=\"10\" width=\"120\" height=\"60\" fill=\"#eef\" stroke=\"#336\"/>"
               "<rect x=\"260\" y=\"200\" width=\"120\" height=\"60\" fill=\"#efe\" stroke=\"#363\"/>"
               "<path d=\"M130 40 L260 230\" stroke=\"#000\" fill=\"none\"/>"
               "<text x=\"20\" y=\"45\">Start %1</text><text x=\"270\" y=\"235\">End</text></svg>"
               "<button class=\"diagram-zoom-btn diagram-zoom-in\">+</button></div>\n")
        .arg(n);
}

QString makePage(int megabytes) {
    const qsizetype target = qsizetype(megabytes) << 20;
    const int images = 30 * megabytes, diagrams = 5 * megabytes;
    QString body;
    int n = 0, placedImages = 0, placedDiagrams = 0;
    while (body.size() < target) {
        ++n;
        body += QStringLiteral("<h2>Section %1</h2>\n<p>Prose with <em>emphasis</em>, <strong>bold</strong> and a "
                               "<a href=\"https://example.org/%1\">link</a>; it goes on for a while as prose does, "
                               "sentence after sentence, so the page has its weight.</p>\n")
                    .arg(n);
        // Spread the pictures evenly through the text.
        const double done = double(body.size()) / double(target);
        // The share of pictures placed follows the share of text written: of 30 images, number 16
        // waits until half the target is passed. The count check is needed because the last
        // section can push the share above 1. At 4 MB the 120 images go through the 30 files four
        // times.
        while (placedImages < images && placedImages < done * images)
            body += QStringLiteral("<p><img src=\"pic%1.png\" alt=\"\"></p>\n").arg(placedImages++ % 30);
        while (placedDiagrams < diagrams && placedDiagrams < done * diagrams) body += diagram(placedDiagrams++);
    }
    return QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>");
}

void BM_DOCXWithPictures(benchmark::State& state) {
    const int megabytes = int(state.range(0));
    const QString html = makePage(megabytes);
    const QString base = pictureFolder().path();
    QTemporaryDir out;
    for (auto _ : state) {
        VTError error;
        const bool ok = VTWordConverter::convertHTMLToWord(html, std::nullopt, out.filePath("p.docx"), {}, &error, base, {});
        if (!ok) state.SkipWithError(qPrintable(error.message));
        benchmark::DoNotOptimize(ok);
    }
    // Only the HTML counts as bytes processed; the size of the picture files is not in the rate.
    state.SetBytesProcessed(int64_t(state.iterations()) * html.toUtf8().size());
}
BENCHMARK(BM_DOCXWithPictures)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
