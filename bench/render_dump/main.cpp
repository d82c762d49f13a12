// Renders the save bench's edit cases with no window, first open then a few saves, and writes
// each render's page to a folder: a fixed input for instruction counts (callgrind) and for
// comparing the pages of two builds byte for byte.
//   bench_render_dump <footnote|definition|alternating|top> <saves> [output folder]
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <memory>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTRenderTexts.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/Log.h"

namespace {

// The same texts as the save-to-preview bench's cases.
QString caseMarkdown(const QString& kind, int revision) {
    const bool footnote = kind == QLatin1String("footnote");
    const bool definition = kind == QLatin1String("definition");
    const bool alternating = kind == QLatin1String("alternating");
    // Whether the marker at this place carries the current revision. The footnote and definition
    // cases change other parts of the text, so their markers all stay "steady"; a kind that
    // matches no case gives the same text at every revision.
    const auto rev = [&](int at) {
        if (alternating) return at == (revision % 2 == 0 ? 0 : 2);
        return kind == QLatin1String("top") && at == 0;
    };
    const auto marker = [&](int at) {
        QString text = rev(at) ? QStringLiteral("rev%1x").arg(revision) : QStringLiteral("steady");
        // The other end keeps what the save before wrote, so one marker changes per save: revision
        // 3 has rev2x at the top and rev3x at the end, revision 4 has rev4x at the top and still
        // rev3x at the end.
        if (alternating && !rev(at) && revision > 0 && (at == 0 || at == 2))
            text = QStringLiteral("rev%1x").arg(revision - 1);
        return QStringLiteral("Marker %1 [here](https://example.org/m%1%2) steady.\n\n").arg(at).arg(text);
    };
    QString t = QStringLiteral("Title: Save benchmark\n\n") + marker(0);
    // Revision 3 refers to new0, new1 and new2 ahead of all sections, so each save adds one note
    // before the sections' own and shifts their numbers by one.
    if (footnote) {
        t += QStringLiteral("Inserted notes [here](https://example.org/rev%1x)").arg(revision);
        for (int k = 0; k < revision; ++k) t += QStringLiteral(" [^new%1]").arg(k);
        t += QStringLiteral(".\n\n");
        for (int k = 0; k < revision; ++k) t += QStringLiteral("[^new%1]: Inserted note %1.\n\n").arg(k);
    }
    const qsizetype bytes = 1024 * 1024;
    QString sections;
    bool middlePlaced = false;
    // Whole sections are added until the size is reached, so the text ends slightly above 1 MB. It
    // is all ASCII, so characters and UTF-8 bytes count the same.
    for (int i = 1; sections.size() < bytes; ++i) {
        const QString n = QString::number(i);
        sections += "## Section " + n + " with *emphasis*\n\n";
        sections += "A paragraph with **strong** words, `code`, a [shared link][shared], a note[^s" + n +
                    "] and more. It goes on -- with dashes... as prose does,\nover a second line.\n\n";
        sections += "[^s" + n + "]: The note of section " + n + ".\n\n";
        sections += "- item one\n- item *two*\n\n> A quote.\n\n";
        sections += "| Name | Value |\n|:-----|------:|\n| a" + n + " | " + n + " |\n\n";
        // The flag keeps the marker to one place; without it, every section past the half would be
        // followed by another.
        if (!middlePlaced && sections.size() > bytes / 2) {
            sections += marker(1);
            middlePlaced = true;
        }
    }
    t += sections + marker(2);
    // Every section links to this one definition, so in the definition case a single changed line
    // alters links all over the page.
    t += QStringLiteral("[shared]: https://example.org/%1\n")
             .arg(definition ? QStringLiteral("rev%1x").arg(revision) : QStringLiteral("steady"));
    return t;
}

// Turns the log into a completion signal: the render loop in main waits for this count to rise.
// The message texts must match exactly, or that wait never ends. The count is atomic, so messages
// logged from another thread are counted correctly.
struct Finished : platform::log::Formatter {
    std::atomic<int> count{0};
    QString formatLogMessage(const platform::log::Message& m) override {
        if (m.text == QLatin1String("Finished processor operation") ||
            m.text == QLatin1String("Cancelled load"))
            ++count;
        return QString();
    }
};

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <footnote|definition|alternating|top> <saves> [folder]\n", argv[0]);
        return 2;
    }
    char root[] = "/tmp/vantry-dump-XXXXXX";
    if (!mkdtemp(root)) return 1;
    // Set before the application and its services start, so that nothing reads the user's own
    // folders first.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QByteArray(root) + "/" + name);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MultiMarkdown::VTInstallProcessorServices();
    MarkdownDocument::setServices(std::make_shared<VTDocumentServices>());
    auto finished = std::make_shared<Finished>();
    platform::log::setConsoleEnabled(false);
    platform::log::setFormatter(finished);
    platform::log::configure(true, platform::log::Level::Info);

    const QString kind = QString::fromLocal8Bit(argv[1]);
    // Text that is not a number gives 0, so only the first open is rendered.
    const int saves = QString::fromLocal8Bit(argv[2]).toInt();
    const QString out = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (!out.isEmpty()) QDir().mkpath(out);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.md"));
    writeBytes(path, caseMarkdown(kind, 0).toUtf8());
    MarkdownDocument doc;
    if (!doc.readFromURL(QUrl::fromLocalFile(path))) return 1;
    // Revision 0 is already on disk and stands for the first open, so 3 saves make 4 renders, with
    // pages such as top-0.html to top-3.html.
    for (int revision = 0; revision <= saves; ++revision) {
        if (revision > 0) writeBytes(path, caseMarkdown(kind, revision).toUtf8());
        // Read before the load starts, so that a render that finishes during the call is still
        // noticed.
        const int before = finished->count;
        doc.loadFromBaseURL();
        while (finished->count <= before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // processEvents() does not deliver deferred deletes, and no event loop runs here to do
            // it, so objects given to deleteLater() would pile up over the renders.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (!out.isEmpty())
            writeBytes(QStringLiteral("%1/%2-%3.html").arg(out, kind).arg(revision),
                       doc.renderTexts().html().toUtf8());
    }
    doc.close();
    return 0;
}
