#pragma once
// Paginated PDF from the print page. The page is laid out in a hidden web view as wide as the
// page's content area; the preview page script packs the content into whole page boxes (one
// printed page each), one step per call so each page laid out is reported; a check of every
// box passes content that grew past a box's edge on to the next box; Chromium prints the boxes
// with the page size and margins; and the PDF is finished in process with qpdf, page by page
// off the main thread (each finished page is reported): document information, links, named
// destinations, outline, header and footer bands and the exact page size.
//
// Every step runs on the main thread and asynchronously, carrying the request's operation id:
// a newer request or a cancellation drops the older one at its next step. Each wait has a
// bound (the load, each page-script evaluation, the image wait); a page that exceeds one
// fails the request. The last PDF is kept, so saving right after the preview with the same
// arguments writes the same bytes without laying the document out again.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/pdf/PageSize.h"
#include "platform/core/VTError.h"

class MarkdownDocument;
class VTPDFExportPhaseTimer;
namespace platform {
class WebView;
}

inline constexpr const char* kHTMLToPDFGeneratorErrorDomain = "HTMLToPDFGenerator";

class HTMLToPDFGenerator : public QObject {
    Q_OBJECT
  public:
    // (current, total); the total encodes the phase (0 layout starting, negative while laying
    // out, positive once the page count is known).
    using Progress = std::function<void(qint64 current, qint64 total)>;
    using DataCompletion = std::function<void(const QByteArray& pdf, const VTError& error)>;
    using ResultCompletion = std::function<void(bool ok, const VTError& error)>;

    struct Bounds {
        int loadMs = 30000;
        int evaluationMs = 10000;
        int imagesMs = 30000;
        int postLoadDelayMs = 2000;  // after the page reports ready, as the page expects
    };

    explicit HTMLToPDFGenerator(QObject* parent = nullptr);
    ~HTMLToPDFGenerator() override;

    void generatePDFDataForPreview(const QString& html, const QSizeF& pageSize,
                                   const VTPDFMargins& margins, const QString& title,
                                   MarkdownDocument* document, Progress progress,
                                   DataCompletion completion);
    // Writes the PDF atomically (the old file stays on failure).
    void generatePDF(const QString& html, const QSizeF& pageSize, const VTPDFMargins& margins,
                     const QString& title, const QString& outputPath, MarkdownDocument* document,
                     Progress progress, ResultCompletion completion);
    // Prints with the print dialog the last generated PDF (the previewed pages), whatever the
    // request brings, on paper of the request's page size; without one, a PDF made for the
    // request. A cancelled dialog completes with false and a null error.
    void printPDFWithHTML(const QString& html, const QSizeF& pageSize, const VTPDFMargins& margins,
                          const QString& title, MarkdownDocument* document, Progress progress,
                          ResultCompletion completion);
    void printExistingPDFData(const QByteArray& pdf, const QSizeF& pageSize, const VTPDFMargins& margins,
                              const QString& title, ResultCompletion completion);
    // Drops the running request (its completion is not called) and deletes its view.
    void cancelGeneration();
    void performCleanupAndCancel();

    // Cache.
    static QString pdfHTMLDigestForString(const QString& html);
    static bool pageSizeMatches(const QSizeF& a, const QSizeF& b);
    // Each side within 0.5 pt; margins that were all zero match only zero margins.
    static bool marginsMatch(const VTPDFMargins& requested, const VTPDFMargins& cached);
    bool canReuseCachedPDFData(const QSizeF& pageSize, const VTPDFMargins& margins,
                               const QString& title, const QString& html) const;
    void recordGeneratedPDFCache(const QByteArray& pdf, const QSizeF& pageSize,
                                 const VTPDFMargins& margins, const QString& title,
                                 const QString& html);
    void invalidateGeneratedPDFCache();
    QByteArray lastGeneratedPDFData() const { return m_cachedPDF; }

    bool isCancelledThreadSafe() const { return m_cancelled; }
    void setCancelledThreadSafe(bool cancelled) { m_cancelled = cancelled; }
    quint64 currentOperationID() const { return m_currentOperationID; }
    double paginationPageHeight() const { return m_paginationPageHeight; }
    platform::WebView* webView() const;
    void setBounds(const Bounds& bounds) { m_bounds = bounds; }
    const Bounds& bounds() const { return m_bounds; }

    // The progress entry points; the page reaches them as CocoaProgress.
    // Any report of the page's own progress: an evaluation waiting for the page waits on
    // while the page reports.
    void pageSignalled() { ++m_pageSignals; }
    void paginationStarted();
    void layoutProgress(qint64 current, qint64 estimatedTotal);
    void finishingLayoutProgress(qint64 step, qint64 totalSteps, qint64 subProgress = 0);
    void paginationCompleted(qint64 pages);
    // Turns the event loop briefly so the progress display paints: longer on every 8th layout
    // step and every 32nd finishing step (1000 and above), the shortest otherwise.
    void flushProgressUIWithStep(qint64 step);

    // The layout passes run on a caller's loaded and prepared print page (the generator's own
    // view during a request takes that request's progress). Buffer and height are CSS pixels.
    // The asynchronous forms end when `operationID` is no longer current or the generator is
    // cancelled (0 pages, or the repairs so far).
    void runAsyncSteppedPaginateEntireDocument(platform::WebView* view, double paginationBuffer,
                                               double contentAreaHeight,
                                               std::shared_ptr<VTPDFExportPhaseTimer> phaseTimer,
                                               quint64 operationID, std::function<void(qint64 pages)> completion);
    void runAsyncPostPaginationPdfClipPass(platform::WebView* view, double paginationBuffer,
                                           double contentAreaHeight, qint64 pageCount,
                                           std::shared_ptr<VTPDFExportPhaseTimer> phaseTimer,
                                           std::function<void(qint64 repairs)> completion);
    // The blocking forms hold the caller until they end, turning the event loop meanwhile,
    // with the generator's phase timer and current operation id. The first returns the page
    // count (0 on failure or cancellation); the second the repairs, the ones made so far when
    // cancelled, after passes that stop at the first one that repaired nothing (at most 4).
    qint64 runSteppedPaginateEntireDocument(platform::WebView* view, double paginationBuffer,
                                            double contentAreaHeight);
    qint64 runPostPaginationPdfClipPass(platform::WebView* view, double paginationBuffer,
                                        double contentAreaHeight, qint64 pageCount);

    // The screenplay page style for print pages of Fountain scripts (Courier 12 px on the
    // screenplay's own column widths, page breaks forced, the print header and footer taken
    // out), put into the page shown by `view`; `done` gets the body's scroll height after
    // layout, 0 without a view or a page that does not answer.
    static void applyFountainPDFLayoutFixToWebView(platform::WebView* view,
                                                   std::function<void(double height)> done);

  private:
    struct Request;
    using RequestPtr = std::shared_ptr<Request>;
    bool alive(const RequestPtr& r) const;
    RequestPtr passRequestForView(platform::WebView* view, quint64 operationID,
                                  std::shared_ptr<VTPDFExportPhaseTimer> phaseTimer);
    std::optional<QVariant> evaluateBlocking(const RequestPtr& r, const QString& script);
    void fail(const RequestPtr& r, const VTError& error);
    void finish(const RequestPtr& r, const QByteArray& pdf);
    void evaluate(const RequestPtr& r, const QString& script, std::function<void(const QVariant&)> next);
    void report(const RequestPtr& r, qint64 current, qint64 total);
    void dropView();
    void onLoaded(const RequestPtr& r, bool ok);
    void afterReady(const RequestPtr& r);
    void waitForMath(const RequestPtr& r, int attempt);
    void withholdOutsidePictures(const RequestPtr& r);
    void prepare(const RequestPtr& r);
    void measurePageHeight(const RequestPtr& r);
    void waitForImages(const RequestPtr& r, qint64 startedMs, int polls);
    void paginate(const RequestPtr& r);
    // The page script lays the document out one step per call; `done` gets the page count, 0
    // when the page failed. Buffer and height are CSS pixels of the page.
    struct SteppedPagination;
    void runAsyncSteppedPaginateEntireDocument(const RequestPtr& r, double paginationBuffer,
                                               double contentAreaHeight,
                                               std::function<void(qint64)> done);
    void steppedPaginationStep(const RequestPtr& r, std::shared_ptr<SteppedPagination> s,
                               std::function<void(qint64)> done);
    // Every page box is checked (and repaired) once a pass, at most 4 passes; `done` gets the
    // number of repairs.
    void runAsyncPostPaginationPdfClipPass(const RequestPtr& r, double paginationBuffer,
                                           double contentAreaHeight, qint64 pageCount,
                                           std::function<void(qint64)> done);
    void readPackedPages(const RequestPtr& r);
    void paginateScreenplay(const RequestPtr& r);
    void expandSlots(const RequestPtr& r);
    void print(const RequestPtr& r);
    void postProcess(const RequestPtr& r);
    void finishRendering(const RequestPtr& r, const QByteArray& pdf, int pageCount, const VTError& error);

    Bounds m_bounds;
    quint64 m_pageSignals = 0;
    quint64 m_currentOperationID = 0;
    bool m_cancelled = false;  // every step runs on the main thread
    RequestPtr m_request;
    std::unique_ptr<platform::WebView> m_view;
    // Views let go while their callbacks may still run: deleted later, or with the generator.
    std::vector<QPointer<platform::WebView>> m_droppedViews;
    QObject* m_progressBridge = nullptr;
    std::shared_ptr<VTPDFExportPhaseTimer> m_phaseTimer;

    // Layout of the last request (also the cache key).
    QSizeF m_lastPageSize;
    VTPDFMargins m_lastMargins;
    double m_lastHeaderHeight = 0, m_lastFooterHeight = 0;
    QString m_originalHTML;
    double m_paginationPageHeight = 0;

    QByteArray m_cachedPDF;
    int m_cachedPageCount = 0;
    QString m_cachedTitle;
    QString m_cachedDigest;
};

// Media rules of the print page's inline style sheets and link/style media attributes, as
// print shows them (`keep` "print") or as the screen shows them (`keep` "screen"): the kept
// type becomes "all", queries of the other type never match.
QString VTPDFRewriteMediaQueries(const QString& html, const QString& keep);
