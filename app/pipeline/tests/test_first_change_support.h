/*
 * Builds HTML preview pages and supplies an in-memory document and a log recorder for tests of the
 * first-change marker. A test fills the fields of the fake document, hands it to the code under
 * test, then reads the same fields back to see what was stored. The log recorder swaps itself into
 * the process-wide logger for as long as it lives, so log output can be checked while the object
 * is in scope. Document state belongs to each fake, but logger state is shared by the whole
 * process, so two recorders must not overlap.
 */
#pragma once
// Shared pieces of the first-change marker tests: a document stand-in, page building and a
// log line collector.
#include "app/pipeline/VTFirstChangeMarker.h"

#include "platform/core/Log.h"
#include "tests/support/QtPrinters.h"

#include <QMutex>
#include <QStringList>

#include <memory>
#include <ostream>

namespace firstchange {

inline QString q(const char* s) {
    return QString::fromUtf8(s);
}

// Leaves the body element open on purpose, since page() appends the closing tags. A different head
// passed to page() has to end inside an open body too.
inline const QString kHead = QStringLiteral(
    "<html><head><style id=\"vt-diff-marker-css\">ins.diff-marker{}</style></head>"
    "<body class=\"showDiffMarkers\">");

// A preview page as the page builder lays it out.
inline QString page(const QString& body, const QString& head = kHead) {
    return head + QStringLiteral("\n<div id=\"wrapper\">\n") + body +
           QStringLiteral("\n<!-- ##END VANTRY WRAPPER## -->\n</div></body></html>");
}

// Every setter only stores its argument, with no signal or derived update, so a field changes only
// when the test or the code under test writes it. Inside this struct the field page hides the free
// function page(), and html() returns that field while html_ is the flag behind isHTML().
struct FakeDocument : VTDiffMarkerDocument {
    bool html_ = false, scrivener = false, rtf = false, pdfImport = false, streaming = false;
    bool highlight = false, pendingStyle = false, includedChanged = false, firstLoad = false;
    bool cancelled = false;
    quint64 watchGeneration = 1, scrivenerGeneration = 1;
    QString source, page, old2, lastDiff, lastProcessed, old, compiled, lastCompiled, priorCompile;
    // Not owned and null by default. No override exposes it, so a test that wants it used must
    // pass it on itself.
    VTKeptWrapperPageText* keptPageText = nullptr;  // handed to the stage with each render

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
    // Overwrites the input page, so a test that compares before and after needs its own copy of
    // the original.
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

// Collects every log line written while it lives.
class LogCapture {
  public:
    // The collector is installed before logging is configured at Debug level, so the first line
    // let through already reaches it.
    LogCapture() : m_formatter(std::make_shared<Collector>()) {
        platform::log::setConsoleEnabled(false);
        platform::log::setFormatter(m_formatter);
        platform::log::configure(true, platform::log::Level::Debug);
    }
    // Undoes the setup in reverse order. It sets fixed values instead of restoring saved ones, so
    // ending an inner capture would also end an outer one.
    ~LogCapture() {
        platform::log::configure(false, platform::log::Level::Info);
        platform::log::setFormatter(nullptr);
    }
    // Returns a snapshot taken under the collector's lock, because another thread may be logging.
    // Lines added later do not appear in it.
    QStringList lines() const {
        QMutexLocker lock(&m_formatter->mutex);
        return m_formatter->lines;
    }
    bool contains(const QString& text) const {
        for (const QString& line : lines())
            if (line.contains(text)) return true;
        return false;
    }

  private:
    struct Collector : platform::log::Formatter {
        QMutex mutex;
        QStringList lines;
        // Stores the bare text without the newline, so tests match the message itself, while the
        // logger still receives a terminated line.
        QString formatLogMessage(const platform::log::Message& m) override {
            QMutexLocker lock(&mutex);
            lines.append(m.text);
            return m.text + QLatin1Char('\n');
        }
    };
    std::shared_ptr<Collector> m_formatter;
};

}  // namespace firstchange
