// RTF and ODT output of generated pages of 1 MB and 4 MB with 20 images (data URLs, as the
// export's page holds them): HTML into the rich-text model, then the writer. A linear
// conversion takes about four times as long at 4 MB (limit 5x).
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/export/RTFConversion.h"

namespace {

// The colours stay in range up to the last image: i = 19 gives red 228 and blue 105. Base64 is
// pure ASCII, so reading it as Latin-1 loses nothing.
QString imageURL(int i) {
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(QColor(i * 12, 90, 200 - i * 5));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

QString makeRichPage(qsizetype targetBytes) {
    QStringList images;
    for (int i = 0; i < 20; ++i) images << imageURL(i);
    QString body;
    int n = 0;
    // The images sit in the middle of twenty equal stretches. At 1 MB a stretch is 52428
    // characters, the first image is due at 26214 and the last at 1022346, before the text ends.
    // The lower bound of 1 covers targets under 20.
    const qsizetype every = std::max<qsizetype>(1, targetBytes / 20);
    qsizetype nextImage = every / 2;
    int placed = 0;
    while (body.size() < targetBytes) {
        ++n;
        body += QStringLiteral("<h2>Section %1</h2>\n<p>Some <em>prose</em> with <strong>bold</strong>, a "
                               "<a href=\"https://example.org/%1\">link</a>, <span style=\"color:#336699\">colour"
                               "</span> and more words, as prose goes on for a while.</p>\n"
                               "<ul><li>first</li><li>second <b>item</b></li></ul>\n"
                               "<table><tr><td>a%1</td><td>b</td></tr></table>\n")
                    .arg(n);
        // At most one image goes in per section. Both sizes get the same 20, so only the text
        // grows between 1 MB and 4 MB.
        if (placed < 20 && body.size() >= nextImage) {
            body += QStringLiteral("<p><img src=\"%1\"></p>\n").arg(images.at(placed++));
            nextImage += every;
        }
    }
    return QStringLiteral("<html><head><title>Bench</title></head><body>") + body + QStringLiteral("</body></html>");
}

// Kept as UTF-8 because the converter is given bytes; the change of encoding happens once, outside
// the timed loops.
const QByteArray& richPage(int megabytes) {
    static const QByteArray one = makeRichPage(1 << 20).toUtf8();
    static const QByteArray four = makeRichPage(4 << 20).toUtf8();
    return megabytes == 1 ? one : four;
}

// Shared body of the RTF and ODT benchmarks, which differ only in the format name they pass.
void convert(benchmark::State& state, const char* format) {
    const QByteArray& page = richPage(int(state.range(0)));
    for (auto _ : state) {
        VTError error;
        const std::optional<QString> path = NSString_RTF::rtfFromWebArchive(page, QString::fromLatin1(format), &error);
        // A result without a path is a failed conversion. Otherwise the file is deleted at once,
        // so that repeated iterations do not fill the disk; the deletion is part of the measured
        // time.
        if (!path) state.SkipWithError(qPrintable(error.message));
        else QFile::remove(*path);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page.size());
}

void BM_RTFExport(benchmark::State& state) { convert(state, "rtf"); }
void BM_ODTExport(benchmark::State& state) { convert(state, "odt"); }
BENCHMARK(BM_RTFExport)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ODTExport)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
