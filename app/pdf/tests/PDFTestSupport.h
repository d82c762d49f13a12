/*
 * Supports a round trip: build a print page, run it through the generator while the event loop is
 * served, write the bytes to a scratch file and read them back with command-line tools. The run
 * records collect what the callbacks deliver, so a test can inspect result, error and progress
 * together. Tools that cannot run yield empty text instead of an error, which the reading helpers
 * pass on as empty or negative results. PrintToFile and SilentServer stand in for a print dialog
 * and a stalled network.
 */
#pragma once
// What the generator tests share: print pages with the shipped page script, a run of the
// generator with a bounded wait, and poppler's and qpdf's tools to read the PDFs back.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include <QPrinter>

#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/VTPDFPrinting.h"
#include "platform/core/ResourceLocator.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace pdftest {

// Slashes are exempt from the percent-encoding so the path keeps its structure, while a space
// becomes %20 and a quote %22, which cannot end the src attribute early. The encoded form is plain
// ASCII, so fromLatin1 loses nothing.
inline QString pageScriptTag() {
    const QString path = platform::ResourceLocator::resourcePath("vantry.min", "js");
    return QStringLiteral("<script type=\"text/x-vantry-world\" id=\"mainJS\" src=\"%1\"></script>")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(path, "/")));
}

// A print page as the print page builder makes it, around `body`.
inline QString printPage(const QString& body, bool withScript = true, const QString& head = {}) {
    return QStringLiteral("<!DOCTYPE html>  <html lang=\"US\"><head><meta charset=\"utf-8\">"
                          "<style>body{font-family:'Liberation Serif',serif;font-size:12pt}</style>") +
           head + QStringLiteral("</head><body class=\"vtprinting bandw firstload\">  <div id=\"wrapper\">") +
           body + QStringLiteral("</div>    ") + (withScript ? pageScriptTag() : QString()) +
           QStringLiteral("</body></html>");
}

// If the wait runs out, finished stays false and pdf stays empty, so check finished before the
// rest. Progress keeps the (current, total) pairs in order of arrival.
struct GenerationRun {
    bool finished = false;
    QByteArray pdf;
    VTError error;
    std::vector<std::pair<qint64, qint64>> progress;
};

// Only the delay after loading is shortened; the other bounds keep the generator's defaults.
inline HTMLToPDFGenerator::Bounds testBounds() {
    HTMLToPDFGenerator::Bounds b;
    b.postLoadDelayMs = 100;
    return b;
}

inline GenerationRun generate(HTMLToPDFGenerator& g, const QString& html, QSizeF size, VTPDFMargins margins,
                    const QString& title, MarkdownDocument* document = nullptr) {
    GenerationRun run;
    g.generatePDFDataForPreview(
        html, size, margins, title, document,
        [&run](qint64 c, qint64 t) { run.progress.emplace_back(c, t); },
        [&run](const QByteArray& pdf, const VTError& error) {
            run.pdf = pdf;
            run.error = error;
            // Set last, so the result and the error are in place once the wait sees it.
            run.finished = true;
        });
    testsupport::waitUntil([&run] { return run.finished; }, std::chrono::seconds(90));
    return run;
}

struct FileGenerationRun {
    bool finished = false;
    bool ok = false;
    VTError error;
    std::vector<std::pair<qint64, qint64>> progress;
};

// The counterpart of generate for output written straight to path: success arrives as a flag, and
// no bytes are handed back.
inline FileGenerationRun generateFile(HTMLToPDFGenerator& g, const QString& html, QSizeF size,
                            VTPDFMargins margins, const QString& title, const QString& path,
                            MarkdownDocument* document = nullptr) {
    FileGenerationRun run;
    g.generatePDF(html, size, margins, title, path, document,
                  [&run](qint64 c, qint64 t) { run.progress.emplace_back(c, t); },
                  [&run](bool ok, const VTError& error) {
                      run.ok = ok;
                      run.error = error;
                      run.finished = true;
                  });
    testsupport::waitUntil([&run] { return run.finished; }, std::chrono::seconds(90));
    return run;
}

// Returns standard output alone. The exit code is not looked at, so a tool that fails shows up as
// empty or short text.
inline QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // Also false when the program could not be started. On a timeout the QProcess destructor kills
    // the program that is still running.
    if (!p.waitForFinished(testsupport::kEndsWithinMillis)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString save(const QByteArray& pdf, const QString& name = "out.pdf") {
    return testsupport::writeFile(QDir(testsupport::scratchDir("pdf")).filePath(name), pdf);
}

inline QString pageText(const QString& path, int page) {
    // Pages count from 1; giving the same number as first and last selects one page, and the final
    // "-" sends the text to standard output.
    return tool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), "-layout", path, "-"});
}

// The uncompressed objects of the PDF, as text (qpdf's QDF form).
inline QString objectsText(const QString& path) {
    // The expanded copy lands beside the input: out.pdf gives out.pdf.qdf. Reading it as Latin-1
    // maps each byte to one character, so binary streams cannot break the decoding.
    const QString out = path + ".qdf";
    tool("qpdf", {"--qdf", "--object-streams=disable", path, out});
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Words with their boxes on one page: (word, xMin, yMin, xMax, yMax), y from the top.
struct Word {
    QString text;
    double xMin, yMin, xMax, yMax;
};
inline std::vector<Word> words(const QString& path, int page) {
    const QString html = tool("pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page), path, "-"});
    std::vector<Word> out;
    // Groups 1 to 4 are the box and group 5 the word, in the attribute order pdftotext writes. The
    // numbers allow no minus sign, so a word starting off the page is skipped, and entities such
    // as &amp; stay undecoded.
    static const QRegularExpression re(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    auto it = re.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                       m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return out;
}

// The print dialog answers "print into this PDF file" (optionally with its own choices).
struct PrintToFile {
    QString path;
    int runs = 0;
    std::function<void(QPrinter&)> choose;
    explicit PrintToFile(QString p, std::function<void(QPrinter&)> choices = {})
        : path(std::move(p)), choose(std::move(choices)) {
        // The runner is global and captures this object, so keep the object in place and in scope
        // until printing is over; its destructor removes the runner.
        VTSetPrintPanelRunner([this](QPrinter& printer, QWidget*) {
            ++runs;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            // Runs after the format and file name are set, so a test's choices can override both.
            if (choose) choose(printer);
            return true;
        });
    }
    ~PrintToFile() { VTSetPrintPanelRunner(nullptr); }
};

// The fonts a PDF embeds (pdffonts' rows) and the pictures it holds (pdfimages' rows).
inline int fontCount(const QString& path) {
    // Two heading lines come before the rows: five lines mean three fonts. Without any output the
    // result is -2, so a tool that did not run cannot pass for a count of 0.
    return int(tool("pdffonts", {path}).split('\n', Qt::SkipEmptyParts).size()) - 2;
}
inline int imageCount(const QString& path) {
    return int(tool("pdfimages", {"-list", path}).split('\n', Qt::SkipEmptyParts).size()) - 2;
}

// Accepts connections and never answers: a page with an image from it never finishes loading.
class SilentServer : public QTcpServer {
  public:
    // No port is named, so the system picks a free one and url() reads it back once listening has
    // begun.
    SilentServer() {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) m_held.push_back(s);
        });
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }

  private:
    // Not deleted here: the server is the parent of its sockets and destroys them with itself.
    std::vector<QTcpSocket*> m_held;
};

}  // namespace pdftest
