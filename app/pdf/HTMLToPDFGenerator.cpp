/*
 * Turns an HTML page into PDF data through a hidden web view, one request at a time. A request
 * loads the page, waits for math and pictures, lets the page's script pack the content into page
 * boxes, prints them with Chromium while a worker draws the bands, and joins both on another
 * worker. The steps are callbacks that start one another, and alive() ends the chain for a request
 * that was superseded, cancelled or has failed. The view belongs to the current request and goes
 * with it; the finished bytes stay cached for a matching export.
 */
#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/VTPDFPictures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QRegularExpression>
#include "platform/ui/ScreenFit.h"
#include "platform/core/SaveFile.h"
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/pdf/VTPDFExportPhaseTimer.h"
#include "app/pdf/VTPDFGeneratorHooks.h"
#include "app/pdf/VTPDFHeaderFooter.h"
#include "app/pdf/VTPDFOutlineBuilder.h"
#include "app/pdf/VTPDFPostProcessor.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/PrintStyles.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"

namespace {

// The export layer's answers (VTPDFGeneratorHooks).
bool scriptedExportRunning() {
    // The hook is optional; without one the export counts as not scripted.
    const auto running = VTPDFGeneratorHooks::current().isScriptedExportRunning;
    return running && running();
}

void scriptedExportLog(const QString& message) {
    if (const auto log = VTPDFGeneratorHooks::current().appleScriptLog) log(message);
}

QString exportWindowTitle(const MarkdownDocument* document) {
    const auto title = VTPDFGeneratorHooks::current().titleFieldText;
    return title ? title(document) : QString();
}

VTError generatorError(int code, const QString& message) {
    return VTError(QString::fromLatin1(kHTMLToPDFGeneratorErrorDomain), code, message);
}

using platform::defaults;

// Turns the event loop until `until` holds, waking at least every `sliceMs` to look again.
void runEventLoopInSlices(const std::function<bool()>& until, int sliceMs) {
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    while (!until()) {
        // The timer has no slot. Its firing is merely an event that ends the blocking wait below,
        // so a condition that changes without any event is still noticed.
        slice.start(sliceMs);
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Turns the event loop for `ms`, handling whatever comes meanwhile.
void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Whatever runs in this nested loop may cancel the request or destroy the generator, so a
    // caller has to check both before it touches them again.
    loop.exec();
}

// The fallback applies only to a key that was never set; a stored false wins over a fallback of
// true.
bool setting(const char* key, bool fallback) {
    const QVariant v = defaults().objectForKey(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? defaults().boolForKey(QString::fromLatin1(key)) : fallback;
}

// The page's side of CocoaProgress: events of the page script, forwarded from a world the
// page cannot reach, so the page gets nothing but these four calls.
class ProgressBridge : public QObject {
    Q_OBJECT
  public:
    // A child of the generator, so the plain pointer kept here is not used beyond the generator's
    // life. The view's end deletes the bridge earlier, through a connection made when the request
    // starts.
    explicit ProgressBridge(HTMLToPDFGenerator* generator) : QObject(generator), m_generator(generator) {}
    Q_INVOKABLE void report(const QString& json) {
        // The messages are tiny arrays, so a longer text is dropped before any parsing.
        if (json.size() > 256) return;
        // The message is an array with its kind first, then numbers: ["layout",3,12] becomes
        // layoutProgress(3, 12) and reaches the caller as 3 of -12. Anything else is ignored.
        const QJsonArray a = QJsonDocument::fromJson(json.toUtf8()).array();
        if (a.isEmpty() || !a.at(0).isString()) return;
        const QString kind = a.at(0).toString();
        // Told before the kind is looked at, so a message of an unknown kind also counts as a sign
        // of life for the time bound in evaluate().
        m_generator->pageSignalled();
        // A missing element reads as 0. The clamp comes before the conversion because turning a
        // double outside the range of the integer type into one is undefined.
        const auto n = [&a](int i) { return qint64(std::clamp(a.at(i).toDouble(), -1e9, 1e9)); };
        if (kind == QLatin1String("started")) m_generator->paginationStarted();
        else if (kind == QLatin1String("layout")) m_generator->layoutProgress(n(1), n(2));
        else if (kind == QLatin1String("finishing"))
            m_generator->finishingLayoutProgress(n(1), n(2), 0);
        else if (kind == QLatin1String("done")) m_generator->paginationCompleted(n(1));
    }

  private:
    HTMLToPDFGenerator* m_generator;
};

// Builds the script that forwards the page's progress events. Events can come before the channel
// is connected, so up to 64 wait in a queue and are delivered in order once the bridge is there;
// further ones are dropped. If the channel library cannot be read the result is empty and the
// export simply runs without these reports.
QString progressWorldScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QStringLiteral("(function(){\n") + QString::fromUtf8(file.readAll()) +
           QStringLiteral(
               "\nif (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n"
               "var bridge = null, queue = [];\n"
               "new QWebChannel(qt.webChannelTransport, function(channel) {\n"
               "  bridge = channel.objects.CocoaProgress || null;\n"
               "  if (bridge) queue.splice(0).forEach(function(d) { bridge.report(d); });\n"
               "});\n"
               "document.addEventListener('vantrypdfprogress', function(e) {\n"
               "  var d = typeof e.detail === 'string' ? e.detail : '';\n"
               "  if (!d) return;\n"
               "  if (bridge) bridge.report(d); else if (queue.length < 64) queue.push(d);\n"
               "});\n"
               "})();\n");
}

// The reset that lays html and body out edge to edge (the print page's own style comes after).
const char* const kResetStyle =
    "<style>html, body { box-sizing: border-box !important; margin: 0 !important; padding: 0 "
    "!important; } ::-webkit-scrollbar { display: none !important; }</style>";

// Clears margins and padding through inline styles on html, body and the wrapper. A page with the
// custom preview class keeps its wrapper as it is, since that layout belongs to the user's
// stylesheet. The returned text is not evaluated.
const char* const kLayoutResetScript =
    "(function(){var els=[document.documentElement,document.body];"
    "var custom=document.body&&document.body.classList.contains('vtcustompreview');"
    "if(!custom){var w=document.getElementById('wrapper');if(w)els.push(w);}"
    "els.forEach(function(el){if(!el)return;el.style.margin='0';el.style.padding='0';"
    "el.style.boxSizing='border-box';});"
    "return custom?'CSS reset complete (custom preview \u2014 #wrapper layout preserved)':'CSS reset complete';})();";

// A script that gives nothing back yields an empty string. The callers compare with a fixed word
// or convert to a number, so an empty answer counts as no or as 0.
QString stringAnswer(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return QString();
    return v.toString();
}

bool customStylesheetInUse(const MarkdownDocument* document, const QString& html) {
    if (document) {
        const QString css = VTPreviewStyleState::of(*document).cssPath();
        const QString bundle = platform::ResourceLocator::resourcesFolder();
        if (!css.isEmpty() && (bundle.isEmpty() || !css.startsWith(bundle + QLatin1Char('/'))))
            return true;
    }
    return !html.isEmpty() && (html.contains(QLatin1String("<style id=\"primaryCSS\"")) ||
                               html.contains(QLatin1String("vtcustompreview")));
}

// The preview's own base folder comes first, so relative pictures resolve as they do on screen.
// Otherwise the document's base URL is used, reduced to the containing folder when it names a
// file. A base that is not local gives an empty string, which callers must handle.
QString documentBaseFolder(MarkdownDocument* document) {
    if (!document) return QString();
    if (auto* window = dynamic_cast<VTPreviewWindow*>(document->documentWindow()))
        if (VTPageBridge* bridge = window->bridge()) return bridge->getBaseURL();
    const QUrl base = document->baseURL();
    if (base.isLocalFile()) {
        const QFileInfo info(base.toLocalFile());
        return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    }
    return QString();
}

// The text returned here is placed into a script as an expression, not as a quoted string, so it
// has to be something like false that JavaScript can read as it stands.
QString criticModeForDocument(MarkdownDocument* document) {
    if (!document || !VTDocumentSettings::of(*document).processCriticMarkup()) return QStringLiteral("false");
    if (auto* window = dynamic_cast<VTPreviewWindow*>(document->documentWindow()))
        if (VTPageBridge* bridge = window->bridge())
            return bridge->getWebViewValueForKey(QStringLiteral("criticMode"));
    return QStringLiteral("false");
}

}  // namespace

// Rewrites media queries so that one medium's rules apply in all circumstances and the other's in
// none. With screen kept, "screen and (min-width: 600px)" becomes "all and (min-width: 600px)",
// and "print" becomes "not all". Any value of keep other than print drops the print rules. Media
// queries inside linked sheets are not in this text and are handled later by a page script.
QString VTPDFRewriteMediaQueries(const QString& html, const QString& keep) {
    const QString drop = keep == QLatin1String("print") ? QStringLiteral("screen") : QStringLiteral("print");
    const QRegularExpression dropType(QStringLiteral("(^|\\s)%1(\\s|$)").arg(drop),
                                      QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression keepType(QStringLiteral("(^|\\s)%1(?=\\s|$)").arg(keep),
                                      QRegularExpression::CaseInsensitiveOption);
    // Each comma-separated query is judged by itself, so "screen, print" with print kept becomes
    // "not all, all" and still applies.
    auto rewriteList = [&](const QString& list) {
        QStringList out;
        for (const QString& q : list.split(QLatin1Char(','))) {
            QString t = q.trimmed();
            if (t.contains(dropType)) t = QStringLiteral("not all");
            else t.replace(keepType, QStringLiteral("\\1all"));
            out << t;
        }
        return out.join(QStringLiteral(", "));
    };
    // @media preludes inside style elements.
    static const QRegularExpression styleBlock(QStringLiteral("(<style\\b[^>]*>)(.*?)(</style>)"),
                                               QRegularExpression::CaseInsensitiveOption |
                                                   QRegularExpression::DotMatchesEverythingOption);
    // The prelude ends at the brace. A semicolon is excluded so that a match cannot run on from
    // one statement into the next rule.
    static const QRegularExpression mediaRule(QStringLiteral("@media\\s+([^{;]+)\\{"),
                                              QRegularExpression::CaseInsensitiveOption);
    // The back reference asks for the same quote at both ends, so single and double quoted
    // attributes are both found and keep their quotes.
    static const QRegularExpression mediaAttr(
        QStringLiteral("(<(?:link|style)\\b[^>]*\\bmedia\\s*=\\s*)([\"'])([^\"']*)\\2"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(html.size() + 64);
    // Marks the end of what has been copied so far. Text between the matches goes over unchanged,
    // and the rest after the last match is added behind the loop; the inner loop does the same for
    // the CSS.
    qsizetype last = 0;
    auto it = styleBlock.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(last, m.capturedStart() - last);
        QString css = m.captured(2);
        QString rewritten;
        qsizetype cssLast = 0;
        auto mit = mediaRule.globalMatch(css);
        while (mit.hasNext()) {
            const QRegularExpressionMatch mm = mit.next();
            rewritten += QStringView(css).mid(cssLast, mm.capturedStart() - cssLast);
            rewritten += QStringLiteral("@media ") + rewriteList(mm.captured(1)) + QStringLiteral(" {");
            cssLast = mm.capturedEnd();
        }
        rewritten += QStringView(css).mid(cssLast);
        out += m.captured(1) + rewritten + m.captured(3);
        last = m.capturedEnd();
    }
    out += QStringView(html).mid(last);
    // The second pass reads the output of the first, so a style element with a media attribute has
    // both its inner rules and its attribute rewritten.
    QString result;
    last = 0;
    auto ait = mediaAttr.globalMatch(out);
    while (ait.hasNext()) {
        const QRegularExpressionMatch m = ait.next();
        result += QStringView(out).mid(last, m.capturedStart() - last);
        result += m.captured(1) + m.captured(2) + rewriteList(m.captured(3)) + m.captured(2);
        last = m.capturedEnd();
    }
    result += QStringView(out).mid(last);
    return result;
}

// All that one export knows. Callbacks on the main thread share ownership of it while workers hold
// it weakly, so a dropped request is not kept alive by work still running. Once finished is set,
// alive() is false for it for good.
struct HTMLToPDFGenerator::Request {
    quint64 operationID = 0;
    // A layout pass run on a caller's page instead of the request's own view.
    bool onCallerView = false;
    QPointer<platform::WebView> callerView;
    QString html;
    QSizeF pageSize;
    VTPDFMargins margins;
    QString title;
    QPointer<MarkdownDocument> document;
    // The pointer above turns null when the document closes. This flag still remembers that there
    // was one, which decides between real bands and the fallback labels.
    bool hadDocument = false;
    Progress progress;
    DataCompletion completion;
    std::shared_ptr<VTPDFExportPhaseTimer> timer;
    bool finished = false;
    bool screenplay = false;
    VTPDFBandSetup bands;
    double headerHeight = 0, footerHeight = 0;
    // Lengths in this structure are points; the page script measures in CSS pixels, so values are
    // converted on each crossing.
    double contentWidth = 0;    // points
    double contentHeight = 0;   // points, the printable area between the bands
    double pageHeight = 0;      // H, the box height in points
    double topMargin = 0, bottomMargin = 0;  // what the printed page keeps free
    int pageCount = 0;
    // The page script's answer with links, anchors and headings. It is kept from readPackedPages()
    // until postProcess() turns the positions into PDF coordinates.
    QJsonObject packed;
    // One entry per page, page n at index n - 1. An empty vector means that no overlays are drawn
    // at all, as with screenplays.
    std::vector<VTPDFExpandedSlots> slots;
    qint64 renderStartMs = 0;
    // Rendering: Chromium's print and the band overlays (made meanwhile off the main thread)
    // meet before the pages are finished, also off the main thread; the flag stops the
    // workers of a request that was dropped.
    bool printed = false, bandsReady = false;
    // Both results and their flags are touched on the main thread only, so they need no lock.
    // Whichever arrives second starts postProcess().
    QByteArray printedPDF, bandsPDF;
    std::vector<bool> pagesWithBands;
    // Shared with the workers in its own right, so they can read it even after the request itself
    // is gone.
    std::shared_ptr<std::atomic_bool> stopWorkers = std::make_shared<std::atomic_bool>(false);
};

// The state of one stepped pagination, shared by the chain of callbacks. The stride and the buffer
// are in CSS pixels, and the stride may be replaced by the one the page measures.
struct HTMLToPDFGenerator::SteppedPagination {
    qint64 steps = 0;
    qint64 limit = 50000;
    qint64 estimate = 1;
    qint64 lastLayoutPage = 0;
    double stride = 0;
    double buffer = 0;
    bool begun = false;
};

HTMLToPDFGenerator::HTMLToPDFGenerator(QObject* parent) : QObject(parent) {}

HTMLToPDFGenerator::~HTMLToPDFGenerator() {
    // The flags are set before the view goes, so a callback that its destruction sets off finds a
    // request that is no longer alive.
    m_cancelled = true;
    if (m_request) {
        m_request->finished = true;
        m_request->stopWorkers->store(true);
    }
    m_request.reset();
    // A view still held goes now (finishing steps have already let theirs go), so it never
    // outlives the engine's profile waiting for an event loop that has ended.
    m_view.reset();
    // Views that the event loop has already deleted have become null here, and deleting null does
    // nothing.
    for (const QPointer<platform::WebView>& view : m_droppedViews) delete view.data();
}

platform::WebView* HTMLToPDFGenerator::webView() const { return m_view.get(); }

// ---- Cache ----

QString HTMLToPDFGenerator::pdfHTMLDigestForString(const QString& html) {
    // The text length stands before the hash, so the digest of three characters begins with "3:".
    // Empty text has no digest, which canReuseCachedPDFData() treats as matching nothing.
    const QByteArray bytes = html.toUtf8();
    if (bytes.isEmpty()) return QString();
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("%1:%2").arg(html.size()).arg(QString::fromLatin1(hash));
}

bool HTMLToPDFGenerator::pageSizeMatches(const QSizeF& a, const QSizeF& b) {
    // One point of slack in each direction: 612 by 792 matches 612.5 by 791.2 but not 612 by 794.
    return std::abs(a.width() - b.width()) <= 1.0 && std::abs(a.height() - b.height()) <= 1.0;
}

bool HTMLToPDFGenerator::marginsMatch(const VTPDFMargins& r, const VTPDFMargins& c) {
    // Zero margins are compared exactly. With the tolerance of half a point, a request for 0.4
    // would otherwise be given a page printed edge to edge.
    const bool cachedZero = c.top == 0 && c.left == 0 && c.bottom == 0 && c.right == 0;
    if (cachedZero) return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
    return std::abs(r.top - c.top) <= 0.5 && std::abs(r.left - c.left) <= 0.5 &&
           std::abs(r.bottom - c.bottom) <= 0.5 && std::abs(r.right - c.right) <= 0.5;
}

// Compares against the size and margins of the last request, which are those of the cached PDF as
// long as there is one: a new request empties the cache before it changes them. The digest comes
// last because hashing the whole page costs the most.
bool HTMLToPDFGenerator::canReuseCachedPDFData(const QSizeF& pageSize, const VTPDFMargins& margins,
                                               const QString& title, const QString& html) const {
    if (m_cachedPDF.isEmpty()) return false;
    if (!pageSizeMatches(pageSize, m_lastPageSize)) return false;
    if (!marginsMatch(margins, m_lastMargins)) return false;
    if (m_cachedTitle != title) return false;
    const QString digest = pdfHTMLDigestForString(html);
    return !digest.isEmpty() && digest == m_cachedDigest;
}

void HTMLToPDFGenerator::recordGeneratedPDFCache(const QByteArray& pdf, const QSizeF& pageSize,
                                                 const VTPDFMargins& margins, const QString& title,
                                                 const QString& html) {
    // An empty result must not leave the previous PDF in place under the new request's settings.
    if (pdf.isEmpty()) {
        invalidateGeneratedPDFCache();
        return;
    }
    m_cachedPDF = pdf;
    m_cachedPageCount = VTPDFPageCount(pdf);
    m_lastPageSize = pageSize;
    m_lastMargins = margins;
    m_cachedTitle = title;
    m_cachedDigest = pdfHTMLDigestForString(html);
    DDLogDebug(QStringLiteral("🔍 [DEBUG] Cached PDF data for reuse (%1 bytes, digest %2)")
                   .arg(pdf.size())
                   .arg(m_cachedDigest));
}

void HTMLToPDFGenerator::invalidateGeneratedPDFCache() {
    // The last page size and margins stay, since the next request compares itself with them to see
    // whether the layout changed.
    m_cachedPDF.clear();
    m_cachedPageCount = 0;
    m_cachedTitle.clear();
    m_cachedDigest.clear();
}

// ---- Progress ----

void HTMLToPDFGenerator::report(const RequestPtr& r, qint64 current, qint64 total) {
    // The total carries the kind of progress. Zero means unknown, a positive total counts real
    // pages, and a negative one is an estimate. Totals just below -100000 stand for the finishing
    // steps of the layout and those just below -300000 for the pass that repairs page breaks. A
    // receiver has to tell these ranges apart before it shows a number.
    if (r && alive(r) && r->progress) r->progress(current, total);
}

void HTMLToPDFGenerator::paginationStarted() {
    DDLogDebug(QStringLiteral("🔍 [PROGRESS] Pagination started - showing indeterminate progress"));
    report(m_request, 0, 0);
}

void HTMLToPDFGenerator::layoutProgress(qint64 current, qint64 estimatedTotal) {
    // A total of zero would read as the unknown state, so it is left out. The sign is forced to
    // negative whatever the page sent: 3 of 12 is reported as 3 of -12.
    if (estimatedTotal != 0) report(m_request, current, -std::abs(estimatedTotal));
}

void HTMLToPDFGenerator::finishingLayoutProgress(qint64 step, qint64 totalSteps, qint64 sub) {
    // Step and part share one number. Step 4 with part 25 becomes 4025, and a total of 15 steps
    // becomes -100015. The part stops at 999 so that it cannot spill into the next step; without a
    // part the plain step is sent.
    if (step < 1) step = 0;
    const qint64 current = sub < 1 ? step : step * 1000 + std::min<qint64>(sub, 999);
    if (totalSteps > 0) report(m_request, current, -(100000 + totalSteps));
}

void HTMLToPDFGenerator::paginationCompleted(qint64 pages) {
    DDLogDebug(QStringLiteral("🔍 [PROGRESS] Pagination completed with %1 pages - updating "
                              "progress indicator")
                   .arg(pages));
    // The positive total marks the count as final instead of estimated.
    report(m_request, 1, pages);
}

// Gives the display a moment between steps. In the layout every eighth step gets 20 ms and the
// others 2 ms. The finishing steps, for which the caller adds 1000, get 8 ms at multiples of 32
// and otherwise 1 ms. The event loop runs meanwhile, so the caller must check afterwards that it
// still exists.
void HTMLToPDFGenerator::flushProgressUIWithStep(qint64 step) {
    int ms = 1;
    if (step < 1000)
        ms = step % 8 == 0 ? 20 : 2;
    else if (step % 32 == 0)
        ms = 8;
    runEventLoopFor(ms);
}

// ---- Screenplay layout ----

namespace {

// Selectors scoped to the screenplay print page: each written for both body forms.
QString scoped(const QStringList& selectors) {
    // Writes each selector once per body form: "p" becomes "body.vtprinting.fountain
    // p,body.vtprinting.vtstyle--fountain p". An empty selector stands for the body itself.
    QStringList out;
    for (const char* body : {"body.vtprinting.fountain", "body.vtprinting.vtstyle--fountain"})
        for (const QString& selector : selectors)
            out << (selector.isEmpty() ? QLatin1String(body) : QLatin1String(body) + u' ' + selector);
    return out.join(u',');
}

QString fountainPDFLayoutStyle() {
    const auto rule = [](const QStringList& selectors, const char* declarations) {
        return scoped(selectors) + u'{' + QLatin1String(declarations) + u'}';
    };
    // The widths are fixed in pixels and marked important, so they hold against the page's own
    // stylesheet. The rules go in as one text, later ones overriding earlier ones of equal weight.
    QString css = QStringLiteral("html{-webkit-text-size-adjust:none;text-size-adjust:none}");
    css += rule({QString(), "#wrapper", "article", "section", "p", ".dialogue", ".character",
                 ".lyrics", ".action", ".scene-heading", ".parenthetical"},
                "font-family:Courier,'Courier New',monospace!important;font-size:12px!important;"
                "line-height:12px!important;-webkit-text-size-adjust:none;text-size-adjust:none");
    css += rule({"#wrapper", "article"}, "width:468px!important;margin:0!important");
    // Width and left padding add up to the wrapper's width: 415.16 + 52.84 = 468. Changing one of
    // the three means changing the others.
    css += rule({"section"}, "width:415.16px!important;padding-left:52.84px!important;"
                             "position:relative;left:-15.1px;margin-left:auto!important;"
                             "margin-right:auto!important");
    css += rule({"p", "h1", "h2", "h3", "h4", "h5", "h6"},
                "padding-left:7.55px!important;padding-right:7.55px!important");
    const char* centred = "margin-left:auto!important;margin-right:auto!important;";
    css += rule({".character"}, "width:151px!important") + scoped({".character"}) + u'{' +
           QLatin1String(centred) + u'}';
    css += rule({".dialogue"}, "width:234px!important;padding-right:37.74px!important") +
           scoped({".dialogue"}) + u'{' + QLatin1String(centred) + u'}';
    css += rule({".parenthetical"}, "width:188.71px!important") + scoped({".parenthetical"}) +
           u'{' + QLatin1String(centred) + u'}';
    css += rule({".lyrics"}, "width:344.21px!important;font-style:italic!important") +
           scoped({".lyrics"}) + u'{' + QLatin1String(centred) + u'}';
    css += rule({".dual-dialogue-left", ".dual-dialogue-right"},
                "width:172.1px!important;max-width:48%!important");
    css += rule({".scene-heading"}, "padding-right:30.19px!important");
    css += rule({".character", ".section-heading", ".dialogue + .action", ".dialogue + .lyrics",
                 ".parenthetical + .action"},
                "margin-top:12px!important");
    // The element takes no room itself; all that remains of it is the break before it. Both the
    // current and the older property are given.
    css += rule({".page-break"}, "height:0!important;margin:0!important;padding:0!important;"
                                 "break-before:page;page-break-before:always");
    css += rule({".print-header", ".print-footer"}, "display:none!important");
    return css;
}

}  // namespace

void HTMLToPDFGenerator::applyFountainPDFLayoutFixToWebView(platform::WebView* view,
                                                            std::function<void(double)> done) {
    // The callback is answered in this case too, so a caller waiting for the height is not left
    // hanging.
    if (!view) {
        if (done) done(0);
        return;
    }
    // Replaces an earlier style element of the same id, so repeated calls do not pile up. Reading
    // offsetHeight makes the page lay out before its height is returned. The CSS becomes a script
    // literal by writing it as a JSON array of one string and cutting off the two brackets, which
    // leaves the text quoted and escaped.
    const QString script = QStringLiteral(
        "(function(){try{var old=document.getElementById('vt-fountain-pdf-layout-fix');"
        "if(old)old.remove();var s=document.createElement('style');"
        "s.id='vt-fountain-pdf-layout-fix';s.textContent=%1;document.head.appendChild(s);"
        "document.querySelectorAll('.print-header,.print-footer').forEach(function(e){e.remove();});"
        "void document.body.offsetHeight;return document.body.scrollHeight;}catch(e){return 0;}})();")
                               .arg(QString::fromUtf8(
                                   QJsonDocument(QJsonArray{fountainPDFLayoutStyle()})
                                       .toJson(QJsonDocument::Compact))
                                        .mid(1)
                                        .chopped(1));
    // If the view is gone by the time the answer comes, the height is reported as 0, the same
    // value as for a script error.
    QPointer<platform::WebView> guard(view);
    view->runJavaScript(script, [guard, done](const QVariant& height) {
        if (done) done(guard ? height.toDouble() : 0);
    });
}

// ---- Lifecycle ----

bool HTMLToPDFGenerator::alive(const RequestPtr& r) const {
    // The test that guards each continuation. A request counts while it is unfinished, has the
    // current operation number and nothing was cancelled; a pass on a caller's view also needs
    // that view, the main request its own. Asynchronous steps must ask again, because the answer
    // can change whenever the event loop turns.
    if (!r || r->finished || r->operationID != m_currentOperationID || m_cancelled) return false;
    if (r->onCallerView) return !r->callerView.isNull();
    return r == m_request && m_view;
}

HTMLToPDFGenerator::RequestPtr HTMLToPDFGenerator::passRequestForView(platform::WebView* view, quint64 operationID,
                                                                      std::shared_ptr<VTPDFExportPhaseTimer> phaseTimer) {
    if (!view) return nullptr;
    // When the view is the generator's own and the operation is the running one, the pass joins
    // that request, so a failure ends the export as well.
    if (m_request && view == m_view.get() && m_request->operationID == operationID) return m_request;
    // For a foreign view a bare request is made. It has no completion and no progress receiver, so
    // a failure is only logged and marked, and the generator's own view stays untouched.
    auto r = std::make_shared<Request>();
    r->onCallerView = true;
    r->callerView = view;
    r->operationID = operationID;
    r->timer = std::move(phaseTimer);
    return r;
}


std::optional<QVariant> HTMLToPDFGenerator::evaluateBlocking(const RequestPtr& r, const QString& script) {
    // The answer lives on the heap because it may arrive after this function has returned. An
    // empty result means that the request was dropped while waiting, which callers must tell apart
    // from an empty answer.
    auto answer = std::make_shared<std::optional<QVariant>>();
    evaluate(r, script, [answer](const QVariant& value) { *answer = value; });
    // The evaluation's own bound fails the request, which ends the wait too.
    runEventLoopInSlices([this, r, answer] { return answer->has_value() || !alive(r); }, 50);
    return *answer;
}

void HTMLToPDFGenerator::dropView() {
    if (!m_view) return;
    // Loading is stopped at once, while the deletion has to wait for the event loop: this can be
    // called from within one of the view's own callbacks.
    m_view->stop();
    // Its pending script answers die with it; deleting later lets a running callback end.
    platform::WebView* view = m_view.release();
    view->hide();
    view->deleteLater();
    // Clears out views that are already deleted, so the list holds no more than those still
    // waiting. The destructor deletes whatever remains in it.
    std::erase_if(m_droppedViews, [](const QPointer<platform::WebView>& v) { return v.isNull(); });
    m_droppedViews.emplace_back(view);
    m_progressBridge = nullptr;
}

void HTMLToPDFGenerator::fail(const RequestPtr& r, const VTError& error) {
    // A request fails once. Several time bounds and answers may end up here, and the first one
    // decides.
    if (!r || r->finished) return;
    r->finished = true;
    r->stopWorkers->store(true);
    if (r->timer) r->timer->logFailedWithReason(error.message);
    DDLogWarn(QStringLiteral("🔍 [PDF] Operation %1 failed: %2").arg(r->operationID).arg(error.message));
    // Taken out of the request and called last, because the receiver may start another export or
    // destroy the generator. Nothing of this object may be used after that call.
    DataCompletion completion = std::move(r->completion);
    // A pass on a caller's view can fail without ending the generator's own export.
    if (r == m_request) {
        m_request.reset();
        dropView();
    }
    if (completion) completion(QByteArray(), error);
}

void HTMLToPDFGenerator::finish(const RequestPtr& r, const QByteArray& pdf) {
    // Expects the current request; finishRendering() reaches this only after alive() has agreed.
    // As in fail(), the completion runs after all state is cleared, so it can start the next
    // export.
    r->finished = true;
    r->stopWorkers->store(true);
    DataCompletion completion = std::move(r->completion);
    m_request.reset();
    dropView();
    if (completion) completion(pdf, VTError());
}

// Ends the export without calling its completion; whoever cancels has to update the caller. The
// new operation number keeps old callbacks dead even after the next request clears the cancelled
// flag.
void HTMLToPDFGenerator::cancelGeneration() {
    m_cancelled = true;
    if (m_phaseTimer) m_phaseTimer->logCancelled();
    ++m_currentOperationID;
    // Asks the page to give up its pagination job before the view is dropped. It goes straight to
    // the view because nobody waits for the answer. A page script without the abort function has
    // its job state cleared by hand.
    if (m_view)
        m_view->runJavaScript(QStringLiteral(
            "(function(){try{if(window.Vantry&&Vantry.print){if(typeof Vantry.print."
            "abortPaginateJob==='function'){Vantry.print.abortPaginateJob();}else{Vantry.print."
            "_paginateJob=null;Vantry.print._imagePaginationActive=false;}}}catch(e){}return 'ok';})();"));
    if (m_request) {
        m_request->finished = true;
        m_request->stopWorkers->store(true);
    }
    m_request.reset();
    dropView();
}

// The quieter form: it neither logs nor speaks to the page and leaves the operation number alone.
// The completion is not called here either.
void HTMLToPDFGenerator::performCleanupAndCancel() {
    m_cancelled = true;
    if (m_request) m_request->stopWorkers->store(true);
    if (m_request) m_request->finished = true;
    m_request.reset();
    dropView();
}

void HTMLToPDFGenerator::evaluate(const RequestPtr& r, const QString& script,
                                  std::function<void(const QVariant&)> next) {
    // Runs a script and passes its answer on at most once, and only while the request is alive.
    // For a dropped request the continuation is silently left out, so nothing that must happen in
    // all cases may depend on it.
    if (!alive(r)) return;
    auto answered = std::make_shared<bool>(false);
    QPointer<HTMLToPDFGenerator> self(this);
    // The bound counts from the page's last report of its own progress: a page still laying
    // out on a loaded machine is waited for (up to ten bounds), a page that went silent fails.
    auto watch = std::make_shared<std::function<void(quint64, int)>>();
    *watch = [self, r, answered, weak = std::weak_ptr<std::function<void(quint64, int)>>(watch)](quint64 seen,
                                                                                               int rounds) {
        // The function refers to itself weakly, and the waiting timer holds the strong reference.
        // Once the answer has come or the request is dropped, no new timer starts and the whole
        // goes away.
        if (*answered || !self || !self->alive(r)) return;
        // Each round in which the page's counter moved earns another wait, at most ten after the
        // first. With a bound of 30 s, a page silent throughout fails after 30 s, while one that
        // keeps reporting gets the further rounds.
        if (self->m_pageSignals != seen && rounds < 10) {
            const quint64 now = self->m_pageSignals;
            if (auto again = weak.lock())
                QTimer::singleShot(self->m_bounds.evaluationMs, self, [again, now, rounds] { (*again)(now, rounds + 1); });
            return;
        }
        *answered = true;
        self->fail(r, generatorError(8, QStringLiteral("The page script did not answer within %1 s.")
                                            .arg(self->m_bounds.evaluationMs / 1000.0)));
    };
    const quint64 start = m_pageSignals;
    QTimer::singleShot(m_bounds.evaluationMs, this, [watch, start] { (*watch)(start, 0); });
    // alive() has just confirmed that the view chosen here exists.
    platform::WebView* view = r->onCallerView ? r->callerView.data() : m_view.get();
    view->runJavaScript(script, [self, r, answered, next](const QVariant& value) {
        if (*answered) return;
        *answered = true;
        if (!self || !self->alive(r)) return;
        next(value);
    });
}

// ---- Requests ----

void HTMLToPDFGenerator::generatePDF(const QString& html, const QSizeF& pageSize,
                                     const VTPDFMargins& margins, const QString& title,
                                     const QString& outputPath, MarkdownDocument* document,
                                     Progress progress, ResultCompletion completion) {
    // Holds the path by value, since for a fresh PDF it runs long after this call has returned.
    // Opening, a complete write and the commit must all succeed; a short write counts as a
    // failure. An error object without an error tests as false, so its negation is the success
    // flag.
    auto write = [outputPath](const QByteArray& pdf) -> VTError {
        platform::SaveFile file(outputPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
            return VTError(QStringLiteral("NSCocoaErrorDomain"), 512,
                           QStringLiteral("The PDF could not be written to %1: %2")
                               .arg(outputPath, file.errorString()));
        return VTError();
    };
    if (canReuseCachedPDFData(pageSize, margins, title, html)) {
        DDLogDebug(QStringLiteral("🔍 [DEBUG] Writing cached PDF to disk (%1 bytes) — skipping "
                                  "repagination")
                       .arg(m_cachedPDF.size()));
        // Progress goes straight to the end. An unreadable page count is shown as one page,
        // because a total of zero would mean unknown.
        const qint64 n = m_cachedPageCount > 0 ? m_cachedPageCount : 1;
        if (progress) progress(n, n);
        const VTError error = write(m_cachedPDF);
        if (completion) completion(!error, error);
        return;
    }
    // The completion is copied into the wrapper while progress is handed over, as it is not needed
    // here again.
    generatePDFDataForPreview(html, pageSize, margins, title, document, std::move(progress),
                              [write, completion](const QByteArray& pdf, const VTError& error) {
                                  // No data means that the export failed, so nothing is written
                                  // and the reason is passed on. A file already at the path is
                                  // left as it was.
                                  if (pdf.isEmpty()) {
                                      if (completion) completion(false, error);
                                      return;
                                  }
                                  const VTError written = write(pdf);
                                  if (completion) completion(!written, written);
                              });
}

void HTMLToPDFGenerator::generatePDFDataForPreview(const QString& html, const QSizeF& pageSize,
                                                   const VTPDFMargins& margins,
                                                   const QString& title,
                                                   MarkdownDocument* document, Progress progress,
                                                   DataCompletion completion) {
    auto r = std::make_shared<Request>();
    // From here on, callbacks of earlier requests fail the comparison in alive().
    r->operationID = ++m_currentOperationID;
    r->timer = VTPDFExportPhaseTimer::timerWithOperationID(r->operationID);
    m_phaseTimer = r->timer;
    r->timer->beginPhase(QStringLiteral("Setup / WebView create"));
    // The earlier request ends without its completion being called. It has to be marked before its
    // view is dropped and before the cancelled flag is cleared, so that nothing of it can revive.
    if (m_request) {  // superseded
        m_request->finished = true;
        m_request->stopWorkers->store(true);
    }
    dropView();
    // The cached PDF goes before the last size and margins are overwritten below; those two are
    // what the cache is later compared with.
    invalidateGeneratedPDFCache();
    m_cancelled = false;
    r->document = document;
    r->hadDocument = document != nullptr;
    r->progress = std::move(progress);
    r->completion = std::move(completion);
    r->pageSize = pageSize;
    r->margins = margins;
    r->title = title;
    m_request = r;

    // Written as a negated condition so that a size that is not a number is refused too. The
    // completion is then called before this function returns.
    if (!(pageSize.width() > 0 && pageSize.height() > 0)) {
        fail(r, generatorError(2, QStringLiteral("Failed to create WebView.")));
        return;
    }

    // Bands and layout.
    r->screenplay = VTShouldSuppressVantryPDFHeadersAndFooters(document);
    // The band heights have to be known first, because they are added to the margins and so
    // determine the room for the text.
    r->bands = VTReadPDFBandSetup(document, exportWindowTitle(document));
    r->headerHeight = r->bands.headerHeight;
    r->footerHeight = r->bands.footerHeight;

    // A different size, margin or band height means a different layout. The kept HTML is then
    // forgotten, so it cannot be printed again for a layout it was not made for.
    bool changed = false;
    if (m_lastPageSize.width() > 0 && m_lastPageSize.height() > 0 &&
        !pageSizeMatches(pageSize, m_lastPageSize)) {
        DDLogDebug(QStringLiteral("🔍 [DEBUG] Operation %1: Page size changed from %2x%3 to %4x%5 - "
                                  "will reload fresh HTML")
                       .arg(r->operationID)
                       .arg(m_lastPageSize.width(), 0, 'f', 1)
                       .arg(m_lastPageSize.height(), 0, 'f', 1)
                       .arg(pageSize.width(), 0, 'f', 1)
                       .arg(pageSize.height(), 0, 'f', 1));
        changed = true;
    }
    if (!marginsMatch(margins, m_lastMargins)) changed = true;
    // Band heights are compared only when the previous request had bands.
    if ((m_lastHeaderHeight > 0 || m_lastFooterHeight > 0) &&
        (std::abs(r->headerHeight - m_lastHeaderHeight) > 0.5 ||
         std::abs(r->footerHeight - m_lastFooterHeight) > 0.5))
        changed = true;
    m_lastHeaderHeight = r->headerHeight;
    m_lastFooterHeight = r->footerHeight;
    if (changed) {
        m_originalHTML.clear();
        m_paginationPageHeight = 0;
        invalidateGeneratedPDFCache();
    }
    m_lastPageSize = pageSize;
    m_lastMargins = margins;
    // A caller may pass empty HTML to print the kept page again, which works as long as the layout
    // did not change above. This text, before any rewriting, is also the one the cache digest is
    // made from.
    if (!html.isEmpty()) m_originalHTML = html;
    QString page = m_originalHTML.isEmpty() ? html : m_originalHTML;
    r->html = page;

    // Geometry in points: screenplays keep 145 pt of the page free, other pages their margins.
    r->topMargin = r->screenplay ? 72 : margins.top + r->headerHeight;
    r->bottomMargin = r->screenplay ? 73 : margins.bottom + r->footerHeight;
    r->contentWidth = pageSize.width() - margins.left - margins.right;
    r->contentHeight = pageSize.height() - r->topMargin - r->bottomMargin;
    // Margins that eat up the page are refused here, before a view is created that could not lay
    // anything out.
    if (!(r->contentWidth > 10 && r->contentHeight > 10)) {
        fail(r, generatorError(2, QStringLiteral("Failed to create WebView.")));
        return;
    }

    // Chromium prints with print media; a page meant to look like the screen keeps its
    // screen rules instead, and the hidden view lays out with the same rules either way.
    QString keep;
    // The order decides: a screenplay uses the screen rules whatever the settings say, then a
    // custom stylesheet does, and only other pages print with print rules.
    if (r->screenplay) {
        keep = QStringLiteral("screen");
        DDLogDebug(QStringLiteral("[PDF] Fountain export: using screen media style"));
    } else if (customStylesheetInUse(document, page)) {
        keep = QStringLiteral("screen");
        DDLogDebug(QStringLiteral("[PDF] Custom preview CSS: using screen media style (layout "
                                  "matches preview)"));
    } else if (setting("forcePrintMediaInHiddenWebView", true)) {
        keep = QStringLiteral("print");
        DDLogDebug(QStringLiteral("[PDF] Forcing WebView media style: print"));
    } else {
        keep = QStringLiteral("print");  // Chromium prints print rules whatever the view shows
        DDLogDebug(QStringLiteral("[PDF] Using default media style (screen) for hidden WebView"));
    }
    r->bands.suppressed = r->bands.suppressed || r->screenplay;
    page = VTPDFRewriteMediaQueries(page, keep);
    // Placed directly behind the opening head tag and therefore ahead of the page's own styles. A
    // head tag written with attributes is not matched.
    page.replace(QLatin1String("<head>"), QLatin1String("<head>") + QString::fromLatin1(kResetStyle));
    r->html = page;

    m_view = std::make_unique<platform::WebView>();
    // The document's page, printed: it never goes anywhere else (its own scripts run here).
    m_view->setNavigationPolicy([](const platform::WebView::NavigationRequest& r) { return r.ownLoad; });
    // Confined like the preview: the application's page script runs in its own world there,
    // and so do the readiness and layout calls below.
    VTPageBridge::prepareDocumentView(*m_view);
    // Both calls come before the load, so that the page's scripts find their settings when they
    // start.
    if (document) VTPageBridge::updateDocumentView(*m_view, *document);
    platform::keepOffScreen(m_view.get());  // lays the page out, never over the user's windows
    // A bare page lays out at width 0: the view is sized and shown before it loads.
    m_view->resize(int(std::lround(VTCSSPixelsFromPoints(r->contentWidth))),
                   int(std::lround(VTCSSPixelsFromPoints(r->contentHeight))));
    m_view->show();
    m_progressBridge = new ProgressBridge(this);
    // The bridge belongs to the generator, which may serve many exports. Without this link one
    // bridge per export would remain until the generator goes.
    connect(m_view.get(), &QObject::destroyed, m_progressBridge, &QObject::deleteLater);
    if (QWebEnginePage* p = m_view->page()) {
        // A child of the view, so it ends together with the page it serves.
        auto* channel = new QWebChannel(m_view.get());
        channel->registerObject(QStringLiteral("CocoaProgress"), m_progressBridge);
        p->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
        QWebEngineScript script;
        script.setName(QStringLiteral("vantry-pdf-progress"));
        script.setSourceCode(progressWorldScript());
        // The listener has to be there before the page's own scripts run, or their first events
        // would be lost.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // This has to be the world the channel was set for above, since the transport object
        // exists only there.
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        p->scripts().insert(script);
    }
    r->timer->endPhase();
    r->timer->beginPhase(QStringLiteral("WebView HTML load"));

    QPointer<HTMLToPDFGenerator> self(this);
    // Three things can end the loading: the view's signal, the picture timer and the load bound.
    // The first sets this flag and the others then do nothing, so onLoaded() is reached once at
    // most.
    auto loaded = std::make_shared<bool>(false);
    connect(m_view.get(), &platform::WebView::loadFinished, this, [self, r, loaded](bool ok) {
        if (*loaded || !self) return;
        *loaded = true;
        self->onLoaded(r, ok);
    });
    // A parsed page that waits only for pictures that never come is printed without them once
    // their time is up; a page that is not even parsed by then gets until the load bound.
    QTimer::singleShot(std::min(m_bounds.imagesMs, m_bounds.loadMs), this, [self, r, loaded] {
        // The smaller of the two bounds is used for this timer, so the picture check does not come
        // later than the load bound.
        if (*loaded || !self || !self->alive(r) || !self->m_view) return;
        // Only "interactive" means that the page is parsed and waits for resources. While it is
        // still loading the load bound decides, and when it is complete the view's signal is about
        // to come. The state may have changed during the question, hence the repeated checks.
        self->m_view->runJavaScript(QStringLiteral("document.readyState"), [self, r, loaded](const QVariant& state) {
            if (*loaded || !self || !self->alive(r) || state.toString() != QLatin1String("interactive")) return;
            *loaded = true;
            DDLogWarn(QStringLiteral("[PDF] Resources of the page did not arrive within %1 s; printing without them")
                          .arg(self->m_bounds.imagesMs / 1000.0));
            // The flag is set already, so a load signal caused by stopping is ignored.
            self->m_view->stop();
            self->onLoaded(r, true);
        });
    });
    QTimer::singleShot(m_bounds.loadMs, this, [self, r, loaded] {
        if (*loaded || !self || !self->alive(r)) return;
        *loaded = true;
        self->fail(r, generatorError(4, QStringLiteral("HTML loading failed: the page did not load "
                                                       "within %1 s.")
                                            .arg(self->m_bounds.loadMs / 1000.0)));
    });
    QString base = documentBaseFolder(document);
    if (base.isEmpty()) base = platform::ResourceLocator::resourcesFolder();
    // Relative addresses resolve against the last slash: with the base /docs/a the picture p.png
    // would be looked for in /docs instead of /docs/a.
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    if (scriptedExportRunning())
        scriptedExportLog(
            QStringLiteral("HTMLToPDFGenerator: loadHTMLString (%1 bytes)").arg(page.toUtf8().size()));
    m_view->loadHtml(page, QUrl::fromLocalFile(base));
}

void HTMLToPDFGenerator::onLoaded(const RequestPtr& r, bool ok) {
    // Does not use alive(), because a cancelled request that gets this far still has to be
    // answered, and that happens just below.
    if (!r || r->finished || r != m_request || r->operationID != m_currentOperationID) return;
    if (m_cancelled) {
        DDLogDebug(QStringLiteral("🔍 [DEBUG] PDF generation cancelled during WebView load completion"));
        r->finished = true;
        r->timer->logCancelled();
        DataCompletion completion = std::move(r->completion);
        m_request.reset();
        dropView();
        if (completion) completion(QByteArray(), generatorError(6, QStringLiteral("PDF generation was cancelled.")));
        return;
    }
    // Both a failed load and a missing view end here.
    if (!ok || !m_view) {
        DDLogError(QStringLiteral("WebView failed to load: the page could not be loaded"));
        fail(r, generatorError(5, QStringLiteral("WebView not available after load.")));
        return;
    }
    r->timer->endPhase();
    r->timer->beginPhase(QStringLiteral("Post-load delay / math wait"));
    const QString reset = r->screenplay ? MultiMarkdown::fountainPDFLayoutResetJavaScript()
                                        : QString::fromUtf8(kLayoutResetScript);
    // Asks for the one function the rest of the work depends on: the screenplay paginator or the
    // packing of ordinary pages. The answer is the text true or false, so an empty answer counts
    // as not ready.
    const QString readiness =
        r->screenplay
            ? QStringLiteral("(typeof Vantry !== 'undefined' && typeof Vantry.print !== 'undefined' "
                             "&& typeof Vantry.print.paginateFountainDocument === 'function') ? "
                             "'true' : 'false'")
            : QStringLiteral("(typeof Vantry !== 'undefined' && typeof Vantry.print !== 'undefined' "
                             "&& typeof Vantry.print.buildPdfPackedPages === 'function') ? 'true' "
                             ": 'false'");
    evaluate(r, reset, [this, r, readiness](const QVariant&) {
        evaluate(r, readiness, [this, r, readiness](const QVariant& answer) {
            if (scriptedExportRunning())
                scriptedExportLog(
                    QStringLiteral("HTMLToPDFGenerator: Vantry.print ready=%1").arg(stringAnswer(answer)));
            // Shared by the two places that give up, the first check and the one after the
            // paginator was added.
            auto notReady = [this, r] {
                fail(r, generatorError(
                            1, r->screenplay
                                   ? QStringLiteral("Vantry.print.paginateFountainDocument is not "
                                                    "available in the WebView.")
                                   : QStringLiteral("Vantry.print.buildPdfPackedPages is not "
                                                    "available in the WebView.")));
            };
            if (stringAnswer(answer) == QLatin1String("true")) {
                afterReady(r);
                return;
            }
            // A screenplay gets a second chance: the application brings the paginator as a script,
            // runs it in the page and asks again. An ordinary page has no such substitute and
            // fails at the first no.
            const QString paginator = MultiMarkdown::fountainPDFPaginationJavaScript();
            if (!r->screenplay || paginator.isEmpty()) {
                notReady();
                return;
            }
            evaluate(r, paginator, [this, r, readiness, notReady](const QVariant&) {
                evaluate(r, readiness, [this, r, notReady](const QVariant& again) {
                    if (stringAnswer(again) == QLatin1String("true")) afterReady(r);
                    else notReady();
                });
            });
        });
    });
}

void HTMLToPDFGenerator::afterReady(const RequestPtr& r) {
    // Gives late scripts of the page a moment to run: 50 ms for a screenplay, 150 ms in a scripted
    // export and otherwise the configured delay.
    const int delay = r->screenplay ? 50
                      : scriptedExportRunning() ? 150
                                                                           : m_bounds.postLoadDelayMs;
    QPointer<HTMLToPDFGenerator> self(this);
    QTimer::singleShot(delay, this, [self, r] {
        if (!self || !self->alive(r)) return;
        // With either math library switched on, formulas may still change the height of the text,
        // so the page breaks have to wait for them. Screenplays skip this wait.
        const bool math = setting("includeMathJax", false) || setting("includeKatex", false);
        if (r->screenplay || !math) self->withholdOutsidePictures(r);
        else self->waitForMath(r, 0);
    });
}

void HTMLToPDFGenerator::waitForMath(const RequestPtr& r, int attempt) {
    evaluate(r,
             QStringLiteral("(function(){try{return !!(window.Vantry&&Vantry.main&&Vantry.main."
                            "initted&&Vantry.main.initted.math)?'true':'false';}catch(e){return "
                            "'false';}})();"),
             [this, r, attempt](const QVariant& answer) {
                 // Asks again every 100 ms and goes on regardless after attempt 51, that is after
                 // a good five seconds. A page without working math is printed as it stands
                 // instead of failing.
                 if (stringAnswer(answer) == QLatin1String("true") || attempt > 50) {
                     withholdOutsidePictures(r);
                     return;
                 }
                 QPointer<HTMLToPDFGenerator> self(this);
                 QTimer::singleShot(100, this, [self, r, attempt] {
                     if (self && self->alive(r)) self->waitForMath(r, attempt + 1);
                 });
             });
}

// The view shows pictures from anywhere on the disk, as the preview does; the PDF carries only
// the document's own, the others become their descriptions before anything is laid out.
void HTMLToPDFGenerator::withholdOutsidePictures(const RequestPtr& r) {
    if (r->screenplay) {  // a screenplay shows no pictures
        prepare(r);
        return;
    }
    // The document may have closed since the request began; the folder is then empty and the check
    // still runs.
    MarkdownDocument* document = r->document.data();
    const QString folder = documentBaseFolder(document);
    evaluate(r, VTPDFPictures::listingScript(), [this, r, folder](const QVariant& answer) {
        const QString listed = stringAnswer(answer);
        // The list has to be a JSON array. Any other answer ends the export, because pictures that
        // could not be checked must not reach the PDF.
        if (!listed.startsWith(u'[')) {
            fail(r, generatorError(1, QStringLiteral("The page's pictures could not be checked before printing.")));
            return;
        }
        QStringList leftOut;
        const QString refused = VTPDFPictures::refusedAddresses(listed, folder, &leftOut);
        // The usual case: each picture may stay and the page is left unchanged.
        if (leftOut.isEmpty()) {
            prepare(r);
            return;
        }
        evaluate(r, VTPDFPictures::withholdingScript(refused), [this, r, leftOut](const QVariant& done) {
            // As above, the export ends rather than printing pictures that should have been left
            // out.
            if (stringAnswer(done) == QLatin1String("failed")) {
                fail(r, generatorError(1, QStringLiteral("Pictures from outside the document's folder could not be "
                                                         "left out of the PDF.")));
                return;
            }
            DDLogWarn(QStringLiteral("[PDF] %1 picture(s) from outside the document's folder printed as their "
                                     "descriptions")
                          .arg(leftOut.size()));
            // The exporting window says so and names them (a scripted export is not held up).
            if (MarkdownDocument* document = r->document.data())
                document->updateStatusMessage(VTPDFPictures::leftOutMessage(), VTPDFPictures::leftOutDetails(leftOut));
            prepare(r);
        });
    });
}

void HTMLToPDFGenerator::prepare(const RequestPtr& r) {
    r->timer->endPhase();
    r->timer->beginPhase(QStringLiteral("Print preparation"));
    // Cleared until measurePageHeight() has the height for this request.
    m_paginationPageHeight = 0;
    DDLogDebug(QStringLiteral("🔍 [DEBUG] Operation %1: contentRect.size.height: %2 (pageSize.height: "
                              "%3, margins: %4, headerHeight: %5, footerHeight: %6)")
                   .arg(r->operationID)
                   .arg(r->contentHeight, 0, 'f', 1)
                   .arg(r->pageSize.height(), 0, 'f', 1)
                   .arg(r->margins.top + r->margins.bottom, 0, 'f', 1)
                   .arg(r->headerHeight, 0, 'f', 1)
                   .arg(r->footerHeight, 0, 'f', 1));
    // The scripts are collected in the order in which they run, one after the other, each waiting
    // for the answer of the one before. Most catch their own errors and answer regardless, so a
    // missing page function skips that step without stopping the export.
    QStringList scripts;
    MarkdownDocument* document = r->document.data();
    if (r->screenplay) {
        const double px = 11.346;  // the screenplay print size
        if (setting("exportShowComments", false))
            scripts << MultiMarkdown::fountainPDFExpandCommentsForExportJavaScript();
        scripts << MultiMarkdown::fountainPDFLayoutResetJavaScript()
                << MultiMarkdown::fountainPDFApplyExportFontSizeJavaScript(document ? px : 12.0);
    } else {
        // A screenplay document overrides the font size whatever the setting says; without a
        // document there is no override.
        const bool override =
            document && (document->isFountainDocument() || setting("overrideBaseFontSize", true));
        if (override) {
            long points = long(defaults().integerForKey(QStringLiteral("defaultPrintFontSize")));
            // A key that was never set reads as the number 0, so its absence is checked separately
            // and gives 10 points.
            if (!defaults().objectForKey(QStringLiteral("defaultPrintFontSize")).isValid()) points = 10;
            scripts << VTExportFontSize::applyJavaScriptWithPoints(points, true);
        } else {
            // Removes an override that the page may have brought along from the preview.
            scripts << QStringLiteral("(function(){var el=document.getElementById('vt-font-size-"
                                      "override');if(el){el.remove();}return 'font override "
                                      "cleared';})();");
        }
        scripts << QStringLiteral("(function(){try{Vantry.print.preparePrintOperation(true,%1);}catch(e){}return 'ok';})();")
                       .arg(criticModeForDocument(document));
        // Comments are spread out before the page is measured and packed, since they take up room
        // in the text.
        if (setting("exportShowComments", false))
            scripts << QStringLiteral(
                "(function(){if(document.body){document.body.classList.add('vtexportcomments');"
                "document.body.classList.remove('vtshowcomments');}if(window.Vantry&&Vantry.print&&"
                "typeof Vantry.print.expandCommentsForExport==='function'){Vantry.print."
                "expandCommentsForExport();}return 'export-comments';})();");
        // The hidden view lays out with the rules the PDF prints with (linked sheets too).
        scripts << QStringLiteral("(function(){try{return String(Vantry.print.applyPdfMedia(%1));}catch(e){return '0';}})();")
                       .arg(customStylesheetInUse(document, r->html) ? QStringLiteral("'screen'")
                                                                     : QStringLiteral("'print'"));
        // The page script's packing puts each note at the foot of its page when asked.
        scripts << QStringLiteral("(function(){if(window.Vantry&&Vantry.config){Vantry.config."
                                  "footnotesAtPageBottom=%1;}return 'ok';})();")
                       .arg(setting("footnotesAtPageBottom", false) ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // The class is set or removed explicitly, so the state the page arrived with does not matter.
    scripts << (setting("includeReadingHighlightsInPrint", true)
                    ? QStringLiteral("document.body.classList.remove('vt-hide-reading-highlights');")
                    : QStringLiteral("document.body.classList.add('vt-hide-reading-highlights');"));
    // Comes last, so that the pagination starts afresh after the font, medium and comment changes
    // made by the scripts above.
    scripts << QStringLiteral(
        "(function(){try{if(window.Vantry&&Vantry.print&&typeof Vantry.print.resetPagination==="
        "'function'){Vantry.print.resetPagination(true);}document.body.classList.remove('has-logo');"
        "if(window.Vantry&&Vantry.print&&typeof Vantry.print.refreshHeaderFooterFontPreferences==="
        "'function'){Vantry.print.refreshHeaderFooterFontPreferences();}}catch(e){}return 'reset "
        "complete';})();");
    // The step holds itself only weakly (a strong hold would be a cycle that never goes): the
    // pending answer's callback keeps it while the chain runs.
    auto step = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> weakStep = step;
    *step = [this, r, scripts, weakStep](int i) {
        // Past the last script the chain leaves for the measuring step.
        if (i >= scripts.size()) {
            measurePageHeight(r);
            return;
        }
        // Turns the weak reference into a strong one for as long as the answer is pending; the
        // callback below carries it on to the next step.
        const auto held = weakStep.lock();
        if (!held) return;
        evaluate(r, scripts.at(i), [held, i](const QVariant&) { (*held)(i + 1); });
    };
    (*step)(0);
}

void HTMLToPDFGenerator::measurePageHeight(const RequestPtr& r) {
    // Works out the height of a page box. It is the printable height less one line of text, so a
    // printable height of 608 points with a line of 24 pixels, which is 18 points, gives boxes of
    // 590.
    const double C = r->contentHeight;
    // Shared by the direct case and the measured one. From here screenplays go to their own
    // paginator and other pages first wait for their pictures.
    auto done = [this, r](double H) {
        r->pageHeight = H;
        m_paginationPageHeight = H;
        DDLogDebug(QStringLiteral("🔍 [DEBUG] Operation %1: paginationPageHeight=%2 webView.height=%3")
                       .arg(r->operationID)
                       .arg(H, 0, 'f', 1)
                       .arg(m_view ? m_view->height() : 0));
        r->timer->endPhase();
        if (r->screenplay) paginateScreenplay(r);
        else {
            r->timer->beginPhase(QStringLiteral("Image wait"));
            waitForImages(r, QDateTime::currentMSecsSinceEpoch(), 0);
        }
    };
    // Screenplays have a fixed line grid and very low pages have no line to spare, so both use the
    // full height.
    if (r->screenplay || C <= 128) {
        done(C);
        return;
    }
    // A line height given as a word is not a number. It is then taken as one and a half times the
    // font size, so 16 pixels give 24; a font size that cannot be used either counts as 13, which
    // gives 20.
    evaluate(r,
             QStringLiteral("(function(){var el=document.querySelector('#wrapper p')||document.body;"
                            "var cs=getComputedStyle(el);var lh=parseFloat(cs.lineHeight);if(!(lh>8)){"
                            "var fs=parseFloat(cs.fontSize);if(!(fs>8))fs=13;lh=fs*1.5;}return "
                            "Math.ceil(lh);})();"),
             [done, C](const QVariant& answer) {
                 double lineHeight = answer.toDouble();
                 // Values outside 18 to 40 pixels are taken for a special paragraph or a failed
                 // script and replaced by 24. The allowance therefore stays between 13.5 and 30
                 // points.
                 if (lineHeight < 18 || lineHeight > 40) lineHeight = 24;
                 // The allowance keeps a box clear of the page's bottom edge whatever Chromium
                 // rounds.
                 done(C - VTPointsFromCSSPixels(lineHeight));
             });
}

void HTMLToPDFGenerator::waitForImages(const RequestPtr& r, qint64 startedMs, int polls) {
    // Asks the page script how many pictures are still loading and counts them in the wrapper if
    // that fails. Pictures need their size before the page breaks are set, or the content would
    // shift afterwards.
    evaluate(r,
             QStringLiteral("(function(){try{return Vantry.print.pendingImageCount();}catch(e){"
                            "var n=0;document.querySelectorAll('#wrapper img').forEach(function(i){"
                            "if(!i.complete)n++;});return n;}})();"),
             [this, r, startedMs, polls](const QVariant& answer) {
                 const long pending = long(answer.toDouble());
                 if (pending <= 0) {
                     DDLogDebug(QStringLiteral("🔍 [DEBUG] Operation %1: all export images ready for "
                                               "pagination")
                                    .arg(r->operationID));
                     paginate(r);
                     return;
                 }
                 // The time runs from the first question, across all rounds. When it is up the
                 // export goes on without the missing pictures instead of failing.
                 if (QDateTime::currentMSecsSinceEpoch() - startedMs >= m_bounds.imagesMs) {
                     DDLogWarn(QStringLiteral("🔍 [DEBUG] Operation %1: proceeding with %2 images still "
                                              "loading after %3s")
                                   .arg(r->operationID)
                                   .arg(pending)
                                   .arg(m_bounds.imagesMs / 1000));
                     paginate(r);
                     return;
                 }
                 // Rounds are at least 50 ms apart, so logging each twentieth gives no more than
                 // about one line a second.
                 if (polls % 20 == 0)
                     DDLogDebug(QStringLiteral("🔍 [DEBUG] Operation %1: waiting for %2 images before "
                                               "pagination")
                                    .arg(r->operationID)
                                    .arg(pending));
                 QPointer<HTMLToPDFGenerator> self(this);
                 QTimer::singleShot(50, this, [self, r, startedMs, polls] {
                     if (self && self->alive(r)) self->waitForImages(r, startedMs, polls + 1);
                 });
             });
}

void HTMLToPDFGenerator::paginate(const RequestPtr& r) {
    r->timer->endPhase();
    r->timer->beginPhase(QStringLiteral("JavaScript pagination"));
    // The page measures in CSS pixels; the buffer is the line allowance kept below each box.
    const double A = VTCSSPixelsFromPoints(r->pageHeight);
    const double B = VTCSSPixelsFromPoints(std::max(0.0, r->contentHeight - r->pageHeight));
    paginationStarted();
    runAsyncSteppedPaginateEntireDocument(r, B, A, [this, r, B](qint64 pages) {
        // Zero is the signal for a failed pagination; the smallest real result is one page.
        if (pages < 1) {
            fail(r, generatorError(9, QStringLiteral("Pagination failed in the page.")));
            return;
        }
        // Read again instead of using the value from above, because the stepping may have replaced
        // the height with the stride the page measured.
        const double stride = VTCSSPixelsFromPoints(r->pageHeight);
        runAsyncPostPaginationPdfClipPass(r, B, stride, pages, [this, r](qint64 repairs) {
            if (repairs > 0)
                DDLogDebug(QStringLiteral("🔍 [PDF] Operation %1: %2 page breaks repaired")
                               .arg(r->operationID)
                               .arg(repairs));
            readPackedPages(r);
        });
    });
}

void HTMLToPDFGenerator::runAsyncSteppedPaginateEntireDocument(const RequestPtr& r, double paginationBuffer,
                                                               double contentAreaHeight,
                                                               std::function<void(qint64)> done) {
    if (!done) return;
    // A request that is dead at the start is answered with 0, whereas one dropped while the steps
    // run gets no answer at all.
    if (!alive(r)) {
        done(0);
        return;
    }
    auto s = std::make_shared<SteppedPagination>();
    s->stride = contentAreaHeight;
    s->buffer = paginationBuffer;
    steppedPaginationStep(r, s, std::move(done));
}

void HTMLToPDFGenerator::steppedPaginationStep(const RequestPtr& r, std::shared_ptr<SteppedPagination> s,
                                               std::function<void(qint64)> done) {
    // A dropped request ends here: its canceller has already answered for it.
    if (!alive(r)) return;
    // A brake against a page script that never reports an end. What has been laid out so far is
    // kept if it makes at least two pages; a single page cannot be told from a pagination that got
    // nowhere and counts as failed.
    if (s->steps >= s->limit) {
        DDLogError(QStringLiteral("🔍 [DEBUG] Operation %1: stepped pagination hit step limit (%2 steps, "
                                  "~%3 pages, last layout page %4)")
                       .arg(r->operationID)
                       .arg(s->steps)
                       .arg(s->estimate)
                       .arg(s->lastLayoutPage));
        evaluate(r,
                 QStringLiteral("(function(){try{var j=Vantry.print._paginateJob;var a=Number(Vantry.print."
                                "getContentPageCount(%1))||0;var b=j?(Number(j.layoutPageCount)||Number(j."
                                "currentPage)||0):0;return String(Math.max(a,b));}catch(e){return '0';}})();")
                     .arg(s->stride, 0, 'f', 3),
                 [r, s, done](const QVariant& answer) {
                     // Takes the larger of the page's count and the last page seen here, since a
                     // failed question answers 0.
                     const qint64 pages = std::max<qint64>(qint64(stringAnswer(answer).toDouble()), s->lastLayoutPage);
                     if (pages >= 2)
                         DDLogWarn(QStringLiteral("🔍 [DEBUG] Operation %1: salvaging %2 pages after step limit")
                                       .arg(r->operationID)
                                       .arg(pages));
                     done(pages >= 2 ? pages : 0);
                 });
        return;
    }
    // The first round only starts the job in the page; the steps follow in later rounds.
    if (!s->begun) {
        s->begun = true;
        evaluate(r,
                 QStringLiteral("(function(){ try { return String(Vantry.print.beginPaginateEntireDocument(%1,%2)); "
                                "} catch(e) { return '-1'; } })();")
                     .arg(s->buffer, 0, 'f', 3)
                     .arg(s->stride, 0, 'f', 3),
                 [this, self = QPointer<HTMLToPDFGenerator>(this), r, s, done](const QVariant& answer) {
                     // The answer is an estimate and the measured stride, divided by a bar, such
                     // as 12|800.5. Missing parts read as 0, and the estimate is then raised to 1.
                     const QStringList parts = stringAnswer(answer).split(QLatin1Char('|'));
                     s->estimate = std::max<qint64>(1, qint64(parts.value(0).toDouble()));
                     // Long documents get more steps: 1000 estimated pages allow 250000, while up
                     // to 200 pages the limit stays at 50000.
                     s->limit = std::max<qint64>(50000, 250 * s->estimate);
                     const double measured = parts.value(1).toDouble();
                     // If the page really uses another stride by more than half a pixel, that one
                     // counts from here on. It is written back to the request as well, because the
                     // clip pass takes its stride from there.
                     if (measured > 0 && std::abs(measured - s->stride) > 0.5) {
                         DDLogDebug(QStringLiteral("🔍 [DEBUG] Operation %1: measured pagination stride %2 "
                                                   "(requested %3)")
                                        .arg(r->operationID)
                                        .arg(measured, 0, 'f', 1)
                                        .arg(s->stride, 0, 'f', 1));
                         s->stride = measured;
                         r->pageHeight = VTPointsFromCSSPixels(measured);
                         m_paginationPageHeight = r->pageHeight;
                     }
                     report(r, 0, -s->estimate);
                     flushProgressUIWithStep(0);
                     // The display's turn may have closed the window that owns us.
                     if (!self) return;
                     steppedPaginationStep(r, s, done);
                 });
        return;
    }
    // Does one piece of the layout and learns what comes next: "continue:" with the page being
    // worked on, "finalize:" with step and part, "done:" with the page count, or "error". The work
    // is cut up so that progress can be shown and a cancellation can take effect in between.
    evaluate(r,
             QStringLiteral("(function(){ try { return Vantry.print.stepPaginateEntireDocument(); } catch(e) { "
                            "return 'error'; } })();"),
             [this, self = QPointer<HTMLToPDFGenerator>(this), r, s, done](const QVariant& value) {
                 const QString answer = stringAnswer(value);
                 ++s->steps;
                 // The added 1000 selects the shorter pauses of the finishing steps.
                 flushProgressUIWithStep(s->steps + (answer.startsWith(QLatin1String("finalize:")) ? 1000 : 0));
                 // The display's turn may have seen the request dropped, or the window that
                 // owns us closed.
                 if (!self || !alive(r)) return;
                 if (answer.isEmpty() || answer == QLatin1String("error")) {
                     DDLogError(QStringLiteral("🔍 [DEBUG] Operation %1: stepped pagination failed at step %2")
                                    .arg(r->operationID)
                                    .arg(s->steps));
                     done(0);
                     return;
                 }
                 if (answer.startsWith(QLatin1String("continue:"))) {
                     // The number names the page now being filled, so one page fewer is complete:
                     // "continue:17" means 16 finished pages.
                     const qint64 e = std::max<qint64>(1, answer.mid(9).toLongLong());
                     s->lastLayoutPage = std::max(s->lastLayoutPage, e - 1);
                     const qint64 L = std::max(e, s->estimate);
                     // Asks for a new estimate after each eighth finished page, or as soon as the
                     // layout has passed the old one. "continue:17" does so because 16 is
                     // divisible by 8. In between, the known estimate is used without another
                     // round trip to the page.
                     if ((e - 1) % 8 == 0 || e > s->estimate) {
                         evaluate(r,
                                  QStringLiteral("(function(){ try { return String(Vantry.print.getEstimatedPageCount(%1)); "
                                                 "} catch(e) { return '0'; } })();")
                                      .arg(s->stride, 0, 'f', 3),
                                  [this, r, s, done, e, L](const QVariant& estimate) {
                                      qint64 total = L;
                                      const qint64 v = qint64(stringAnswer(estimate).toDouble());
                                      if (v > 0) {
                                          s->estimate = std::max(s->estimate, v);
                                          // The shown total follows the fresh estimate even
                                          // downwards, but not below the current page. The stored
                                          // estimate only grows: with 40 stored and 30 answered on
                                          // page 17, the total shown is 30 while 40 is kept.
                                          total = std::max(e, v);
                                      }
                                      report(r, e - 1, -total);
                                      steppedPaginationStep(r, s, done);
                                  });
                         return;
                     }
                     report(r, e - 1, -L);
                 } else if (answer.startsWith(QLatin1String("finalize:"))) {
                     // "finalize:4:25" is step 4, part 25 of 15 steps and is reported as 4025 of
                     // -100015.
                     const QStringList parts = answer.mid(9).split(QLatin1Char(':'));
                     finishingLayoutProgress(parts.value(0).toLongLong(), 15, parts.value(1).toLongLong());
                 } else if (answer.startsWith(QLatin1String("done:"))) {
                     const qint64 pages = std::max<qint64>(1, answer.mid(5).toLongLong());
                     // The timer changes phase here, so the question below already counts towards
                     // the clip pass.
                     if (r->timer) {
                         r->timer->endPhase();
                         r->timer->beginPhase(QStringLiteral("Post-pagination clip"));
                     }
                     // The offsets are for the log only, yet the chain goes on from their answer,
                     // so the clip pass starts when the page is idle again.
                     evaluate(r,
                              QStringLiteral("(function(){ try { return Vantry.print.dumpPaginationOffsets(200, %1); } "
                                             "catch(e) { return 'dump-error: ' + e.message; } })();")
                                  .arg(s->stride, 0, 'f', 3),
                              [r, done, pages](const QVariant& dump) {
                                  DDLogDebug(QStringLiteral("🔍 [DEBUG] Operation %1: pagination offsets %2")
                                                 .arg(r->operationID)
                                                 .arg(stringAnswer(dump).left(4000)));
                                  done(pages);
                              });
                     return;
                 }
                 steppedPaginationStep(r, s, done);
             });
}

// Walks through the finished pages, scrolls to each and lets the page script repair content cut by
// the page edge. The number of repairs goes to the caller. A request dropped on the way gets no
// answer, as with the stepping.
void HTMLToPDFGenerator::runAsyncPostPaginationPdfClipPass(const RequestPtr& r, double paginationBuffer,
                                                           double contentAreaHeight, qint64 pageCount,
                                                           std::function<void(qint64)> done) {
    if (!done) return;
    if (!alive(r) || contentAreaHeight <= 0 || pageCount < 1) {
        done(0);
        return;
    }
    // The number of repairs adds up over all passes and is the result handed to the caller at the
    // end.
    struct Pass {
        qint64 pass = 0, index = 0, pages = 0, repairs = 0;
    };
    auto state = std::make_shared<Pass>();
    state->pages = pageCount;
    const double A = contentAreaHeight, B = paginationBuffer;
    auto step = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakStep = step;
    // Returns the page to its top before the result is handed on, since the passes leave it
    // scrolled to wherever they ended.
    auto finished = [this, r, done, state] {
        evaluate(r, QStringLiteral("window.scrollTo(0, 0); 'ok';"), [done, state](const QVariant&) { done(state->repairs); });
    };
    *step = [this, r, state, A, B, weakStep, finished] {
        const auto held = weakStep.lock();
        if (!held || !alive(r)) return;
        // Page index 3 at a stride of 800 scrolls to 2400. Scrolling and repair share one script,
        // so nothing can move the page between them.
        evaluate(r,
                 QStringLiteral("(function(){ window.scrollTo(0, %1); try { return String(Vantry.print."
                                "repairPdfSliceAtCurrentViewport(%2,%3,%4)); } catch(e) { return '0'; } })();")
                     .arg(double(state->index) * A, 0, 'f', 3)
                     .arg(state->index)
                     .arg(A, 0, 'f', 3)
                     .arg(B, 0, 'f', 3),
                 [this, r, state, A, held, finished](const QVariant& answer) {
                     // An answer that is not a number reads as 0, and a negative one does not
                     // reduce the sum.
                     state->repairs += std::max<qint64>(0, qint64(stringAnswer(answer).toDouble()));
                     ++state->index;
                     // With 12 pages the total is -300012, which marks the progress as belonging
                     // to this pass.
                     report(r, state->index, -(300000 + state->pages));
                     if (state->index < state->pages) {
                         (*held)();
                         return;
                     }
                     ++state->pass;
                     state->index = 0;
                     // A repair can push content on and cut something on a later page, hence
                     // further passes. There are four at most, and none follows a first pass
                     // without repairs.
                     if (state->repairs == 0 || state->pass >= 4) {
                         finished();
                         return;
                     }
                     // Repairs can add pages, so the count is taken again. It only goes up, and a
                     // failed question returns the old count.
                     evaluate(r,
                              QStringLiteral("(function(){ try { return String(Vantry.print.getContentPageCount(%1)); "
                                             "} catch(e){ return '%2'; } })();")
                                  .arg(A, 0, 'f', 3)
                                  .arg(state->pages),
                              [state, held](const QVariant& count) {
                                  state->pages = std::max(state->pages, qint64(stringAnswer(count).toDouble()));
                                  (*held)();
                              });
                 });
    };
    // The pass holds its step until it ends (the pending answer's callback keeps it).
    (*step)();
}

// The same work on a view supplied by the caller. A missing view is answered with 0 at once;
// otherwise the operation number has to be the current one, or the pass counts as dropped from the
// start.
void HTMLToPDFGenerator::runAsyncSteppedPaginateEntireDocument(platform::WebView* view, double paginationBuffer,
                                                               double contentAreaHeight,
                                                               std::shared_ptr<VTPDFExportPhaseTimer> phaseTimer,
                                                               quint64 operationID,
                                                               std::function<void(qint64)> completion) {
    if (!completion) return;
    const RequestPtr r = passRequestForView(view, operationID, std::move(phaseTimer));
    if (!r) {
        completion(0);
        return;
    }
    runAsyncSteppedPaginateEntireDocument(r, paginationBuffer, contentAreaHeight, std::move(completion));
}

void HTMLToPDFGenerator::runAsyncPostPaginationPdfClipPass(platform::WebView* view, double paginationBuffer,
                                                           double contentAreaHeight, qint64 pageCount,
                                                           std::shared_ptr<VTPDFExportPhaseTimer> phaseTimer,
                                                           std::function<void(qint64)> completion) {
    if (!completion) return;
    const RequestPtr r = passRequestForView(view, m_currentOperationID, std::move(phaseTimer));
    if (!r) {
        completion(0);
        return;
    }
    runAsyncPostPaginationPdfClipPass(r, paginationBuffer, contentAreaHeight, pageCount, std::move(completion));
}

// The waiting form. The event loop keeps turning inside this call, so other events, even a
// cancellation, are handled before it returns; a dropped pass gives 0.
qint64 HTMLToPDFGenerator::runSteppedPaginateEntireDocument(platform::WebView* view, double paginationBuffer,
                                                            double contentAreaHeight) {
    const RequestPtr r = passRequestForView(view, m_currentOperationID, m_phaseTimer);
    if (!r) return 0;
    // On the heap, because the callback may outlive this call.
    auto pages = std::make_shared<std::optional<qint64>>();
    runAsyncSteppedPaginateEntireDocument(r, paginationBuffer, contentAreaHeight,
                                          [pages](qint64 n) { *pages = n; });
    // A dropped pass never answers: its cancellation or its failure ends the wait.
    runEventLoopInSlices([this, r, pages] { return pages->has_value() || !alive(r); }, 50);
    return pages->value_or(0);
}

// The waiting form of the clip pass, with the same scripts but its own loop. It makes at most four
// passes and stops after the first one that repairs nothing. If the request is dropped, the
// repairs made up to then are returned and the page stays where it was scrolled.
qint64 HTMLToPDFGenerator::runPostPaginationPdfClipPass(platform::WebView* view, double paginationBuffer,
                                                        double contentAreaHeight, qint64 pageCount) {
    const RequestPtr r = passRequestForView(view, m_currentOperationID, m_phaseTimer);
    if (!r || contentAreaHeight <= 0 || pageCount < 1) return 0;
    const double A = contentAreaHeight, B = paginationBuffer;
    qint64 pages = pageCount, total = 0;
    for (int pass = 0; pass < 4; ++pass) {
        qint64 repairs = 0;
        for (qint64 i = 0; i < pages; ++i) {
            // Cancelled: the repairs so far, where the page stands.
            if (!alive(r)) return total + repairs;
            if (!evaluateBlocking(r, QStringLiteral("window.scrollTo(0, %1); 'ok';").arg(double(i) * A, 0, 'f', 3)))
                return total + repairs;
            runEventLoopFor(10);  // the scrolled page settles
            const std::optional<QVariant> answer = evaluateBlocking(
                r, QStringLiteral("(function(){ try { return String(Vantry.print.repairPdfSliceAtCurrentViewport(%1,%2,%3)); "
                                  "} catch(e) { return '0'; } })();")
                       .arg(i)
                       .arg(A, 0, 'f', 3)
                       .arg(B, 0, 'f', 3));
            if (!answer) return total + repairs;
            repairs += std::max<qint64>(0, qint64(stringAnswer(*answer).toDouble()));
        }
        total += repairs;
        if (repairs == 0) break;
        const std::optional<QVariant> count = evaluateBlocking(
            r, QStringLiteral("(function(){ try { return String(Vantry.print.getContentPageCount(%1)); } catch(e){ "
                              "return '%2'; } })();")
                   .arg(A, 0, 'f', 3)
                   .arg(pages));
        if (!count) return total;
        // Takes the larger count, so pages added by the repairs are visited in the next pass.
        pages = std::max(pages, qint64(stringAnswer(*count).toDouble()));
    }
    evaluateBlocking(r, QStringLiteral("window.scrollTo(0, 0); 'ok';"));
    return total;
}

void HTMLToPDFGenerator::readPackedPages(const RequestPtr& r) {
    // Fetches the result of the packing as JSON text. A script error is packed into the same form,
    // so both kinds of failure are recognised in one place below.
    evaluate(r,
             QStringLiteral("(function(){try{return String(Vantry.print.packedPagesResult());}catch(e){return "
                            "JSON.stringify({error:String(e)});}})();"),
             [this, r](const QVariant& answer) {
                 const QString text = stringAnswer(answer);
                 const QJsonObject packed = QJsonDocument::fromJson(text.toUtf8()).object();
                 // Text that cannot be parsed gives an empty object, which lacks "pages" and so
                 // fails as well. The message then shows the first 200 characters of what came
                 // back.
                 if (packed.contains(QLatin1String("error")) || !packed.contains(QLatin1String("pages"))) {
                     fail(r, generatorError(9, QStringLiteral("Pagination failed in the page: %1")
                                                   .arg(packed.value(QLatin1String("error")).toString(text.left(200)))));
                     return;
                 }
                 r->packed = packed;
                 r->pageCount = std::max(1, packed.value(QLatin1String("pages")).toInt());
                 DDLogDebug(QStringLiteral("🔍 [PDF] packDiag=%1").arg(QString::fromUtf8(
                     QJsonDocument(QJsonObject{{QStringLiteral("pages"), r->pageCount},
                                               {QStringLiteral("clipped"), packed.value(QLatin1String("clipped"))},
                                               {QStringLiteral("stride"), packed.value(QLatin1String("stride"))}})
                         .toJson(QJsonDocument::Compact))));
                 if (setting("debugMode", false)) {
                     // In debug mode the whole answer is also written to the private temporary
                     // folder, replacing the one before. If the file cannot be opened the export
                     // goes on.
                     QFile lock(QDir(platform::privateTempFolder()).filePath(QStringLiteral("vantry-pdf-lock.json")));
                     if (lock.open(QIODevice::WriteOnly | QIODevice::Truncate)) lock.write(text.toUtf8());
                 }
                 r->timer->endPhase();
                 r->timer->beginPhase(QStringLiteral("Link finalization"));
                 // The page is told the final count before expandSlots() has it fill in the header
                 // and footer variables.
                 evaluate(r, QStringLiteral("Vantry.print.info.pageCount = %1;").arg(r->pageCount),
                          [this, r](const QVariant&) {
                              report(r, 1, r->pageCount);
                              expandSlots(r);
                          });
             });
}

void HTMLToPDFGenerator::paginateScreenplay(const RequestPtr& r) {
    r->timer->beginPhase(QStringLiteral("JavaScript pagination"));
    // A screenplay's boxes take the full printable height, with no line held back.
    const double stridePx = VTCSSPixelsFromPoints(r->pageHeight);
    // Packs the screenplay in one go and fixes each box to the page height. All boxes but the last
    // force a break after them; one behind the last would print an empty page. The count comes
    // from the boxes, then from the paginator, and is at least 1.
    evaluate(r,
             QStringLiteral("(function(){try{var n=Number(Vantry.print.paginateFountainDocument(%1))"
                            "||0;var box=document.getElementById('vt-pdf-packed-pages');var pages=box?"
                            "box.querySelectorAll('.vt-pdf-packed-page'):[];for(var i=0;i<pages.length;"
                            "i++){var p=pages[i];p.style.height='%1px';p.style.overflow='hidden';"
                            "p.style.breakAfter=i+1<pages.length?'page':'auto';p.style.breakInside="
                            "'avoid';}return String(Math.max(1,pages.length||n));}catch(e){return "
                            "'1';}})();")
                 .arg(stridePx, 0, 'f', 3),
             [this, r](const QVariant& answer) {
                 r->pageCount = std::max(1, int(stringAnswer(answer).toDouble()));
                 r->timer->endPhase();
                 r->timer->beginPhase(QStringLiteral("Link finalization"));
                 report(r, 1, r->pageCount);
                 // Goes straight to printing without filling the slots, so a screenplay gets no
                 // bands.
                 print(r);
             });
}

void HTMLToPDFGenerator::expandSlots(const RequestPtr& r) {
    // Filled before any early exit: print() takes a non-empty vector as the sign that overlays are
    // to be drawn, including the fallback labels.
    r->slots.assign(size_t(r->pageCount), VTPDFExpandedSlots{});
    if (!r->hadDocument) {
        print(r);  // pages without a document get the fallback labels
        return;
    }
    std::vector<int> pages;
    // Only pages that show a header or footer are sent to the page script, which keeps the script
    // short for long documents.
    if (!r->bands.suppressed && r->bands.enabled)
        for (int n = 1; n <= r->pageCount; ++n)
            if (r->bands.headerOnPage(n) || r->bands.footerOnPage(n)) pages.push_back(n);
    if (pages.empty()) {
        print(r);
        return;
    }
    evaluate(r, VTPDFSlotExpansionScript(r->bands, r->pageCount, pages),
             [this, r, pages](const QVariant& answer) {
                 const QJsonDocument json = QJsonDocument::fromJson(stringAnswer(answer).toUtf8());
                 const QJsonArray rows = json.array();
                 if (!json.isArray())
                     DDLogWarn(QStringLiteral("Header and footer variables could not be expanded: %1")
                                   .arg(json.object().value(QLatin1String("error")).toString()));
                 for (size_t k = 0; k < pages.size(); ++k) {
                     // The rows follow the order of the pages asked for, not the page numbers:
                     // with pages 2 and 3, row 0 belongs to page 2 and goes to index 1. Missing
                     // rows or cells become empty texts, so a failed expansion still prints.
                     const QJsonArray row = k < size_t(rows.size()) ? rows.at(qsizetype(k)).toArray() : QJsonArray();
                     VTPDFExpandedSlots& slots = r->slots[size_t(pages[k] - 1)];
                     for (int s = 0; s < 6; ++s) slots[size_t(s)] = row.at(s).toString();
                 }
                 print(r);
             });
}

void HTMLToPDFGenerator::print(const RequestPtr& r) {
    r->timer->endPhase();
    r->timer->beginPhase(QStringLiteral("PDF rendering"));
    r->renderStartMs = QDateTime::currentMSecsSinceEpoch();
    // The exact match keeps the requested size instead of letting a nearby standard size take its
    // place. The margins include the bands, so the printable area is the one the page was laid out
    // for.
    const QPageSize size(r->pageSize, QPageSize::Point, QString(), QPageSize::ExactMatch);
    const QPageLayout layout(size, QPageLayout::Portrait,
                             QMarginsF(r->margins.left, r->topMargin, r->margins.right, r->bottomMargin),
                             QPageLayout::Point);
    QPointer<HTMLToPDFGenerator> self(this);

    // The band overlays do not depend on the printed pages: they are drawn while Chromium prints.
    r->bandsReady = true;
    if (!r->screenplay && !r->slots.empty()) {
        // Set before the worker starts and while still on the main thread, so the print answer
        // cannot mistake the bands for finished.
        r->bandsReady = false;
        // The worker gets copies of all it needs. It must not read the request itself, which the
        // main thread goes on changing.
        const bool hadDocument = r->hadDocument;
        const VTPDFBandSetup bands = r->bands;
        const QSizeF pageSize = r->pageSize;
        const VTPDFMargins margins = r->margins;
        const std::vector<VTPDFExpandedSlots> slots = r->slots;
        const QString title = r->title;
        const int pageCount = r->pageCount;
        // Weak, so that a worker still busy does not keep a dropped request and its data in
        // memory.
        const std::weak_ptr<Request> weak = r;
        QThreadPool::globalInstance()->start([self, weak, hadDocument, bands, pageSize, margins, slots, title,
                                              pageCount, stop = r->stopWorkers] {
            // The request may have been dropped while the work waited in the pool's queue.
            if (stop->load()) return;
            std::vector<bool> drawn;
            QByteArray pdf;
            if (hadDocument) {
                pdf = VTPDFRenderBands(bands, pageSize, margins, slots, &drawn);
            } else {
                // Without a document the labels come from the title and the page numbers, and each
                // page counts as having one.
                pdf = VTPDFRenderFallbackLabels(pageSize, margins, title, pageCount);
                drawn.assign(size_t(pageCount), true);
            }
            // Hands the result back to the main thread. The application object is the receiver
            // because the generator may be gone by now; whether it is can only be checked over
            // there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, weak, pdf, drawn] {
                    const RequestPtr r = weak.lock();
                    if (!self || !r || !self->alive(r)) return;
                    r->bandsPDF = pdf;
                    r->pagesWithBands = drawn;
                    r->bandsReady = true;
                    if (r->printed) self->postProcess(r);
                },
                Qt::QueuedConnection);
        });
    }

    auto answered = std::make_shared<bool>(false);
    // Long documents get half a second per page: 200 pages allow 100 s, unless the load bound is
    // longer.
    const int bound = std::max(m_bounds.loadMs, 500 * r->pageCount);
    QTimer::singleShot(bound, this, [self, r, answered, bound] {
        if (*answered || !self || !self->alive(r)) return;
        *answered = true;
        self->fail(r, generatorError(7, QStringLiteral("PDF rendering did not finish within %1 s.")
                                            .arg(bound / 1000.0)));
    });
    m_view->printToPdf(layout, [self, r, answered](const QByteArray& bytes) {
        if (*answered) return;
        *answered = true;
        if (!self || !self->alive(r)) return;
        // Empty data is how a failed print shows itself here.
        if (bytes.isEmpty()) {
            self->fail(r, generatorError(7, QStringLiteral("PDF rendering did not produce data.")));
            return;
        }
        r->printedPDF = bytes;
        r->printed = true;
        if (r->bandsReady) self->postProcess(r);
    });
}

void HTMLToPDFGenerator::postProcess(const RequestPtr& r) {
    // PDF coordinates start at the bottom left and grow upwards, while the page script measures
    // down from the top of the content area. Positions are therefore subtracted from contentTop,
    // which is 700 on a page 792 high with 92 kept free above.
    const double PH = r->pageSize.height();
    const double L = r->margins.left;
    const double contentTop = PH - r->topMargin;
    const double contentBottom = r->bottomMargin;
    VTPDFPostProcessInput in;
    in.printedPDF = r->printedPDF;
    in.pageSize = r->pageSize;
    in.title = r->title;
    // The document's own author first, as its title comes from its metadata.
    // An author over several lines is one line of names, as every other export writes it.
    in.author = r->document ? r->document->renderTexts().metaValue(QStringLiteral("author"), QString()) : QString();
    // Splits at line breaks, including the Unicode line and paragraph separators, trims each part
    // and drops the empty ones. "One", a blank line and " Two " become "One, Two".
    in.author = in.author.split(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+")), Qt::SkipEmptyParts)
                    .replaceInStrings(QRegularExpression(QStringLiteral("^\\s+|\\s+$")), QString())
                    .filter(QRegularExpression(QStringLiteral("\\S")))
                    .join(QStringLiteral(", "));
    // The name from the settings stands in only when the document names no author.
    if (in.author.isEmpty()) in.author = defaults().stringForKey(QStringLiteral("pdfAuthor"));

    const QJsonArray links = r->packed.value(QLatin1String("links")).toArray();
    const QJsonArray anchors = r->packed.value(QLatin1String("anchors")).toArray();
    // One entry per page. The page script's lists are read by the same index, and a list that is
    // too short gives an empty array for the missing pages.
    in.pages.resize(size_t(r->pageCount));
    for (int i = 0; i < r->pageCount; ++i) {
        VTPDFPageMarks& marks = in.pages[size_t(i)];
        for (const QJsonValue& v : links.at(i).toArray()) {
            const QJsonObject o = v.toObject();
            const double w = VTPointsFromCSSPixels(o.value(QLatin1String("width")).toDouble());
            const double h = VTPointsFromCSSPixels(o.value(QLatin1String("height")).toDouble());
            // Boxes without an area cannot be clicked, and the negated form also drops values that
            // are not numbers.
            if (!(w > 0 && h > 0)) continue;
            double x = L + VTPointsFromCSSPixels(o.value(QLatin1String("x")).toDouble());
            // The rectangle starts at its lower edge, so the height is subtracted too: 30 points
            // down and 12 high on a contentTop of 700 gives 658.
            double y = contentTop - VTPointsFromCSSPixels(o.value(QLatin1String("y")).toDouble()) - h;
            // A box that sticks out of the content area is moved inside it.
            x = std::clamp(x, L, std::max(L, L + r->contentWidth - w));
            // The upper limit is raised to at least the lower one, because clamp requires that
            // order. A link taller than the content area would break it otherwise; it ends up at
            // the bottom edge, as one that is too wide starts at the left.
            y = std::clamp(y, contentBottom, std::max(contentBottom, contentTop - h));
            VTPDFPlacedLink link;
            link.rect = QRectF(x, y, w, h);
            link.action = VTPDFActionForLink(o.value(QLatin1String("href")).toString(),
                                             o.value(QLatin1String("target")).toString(),
                                             o.value(QLatin1String("isInternal")).toBool());
            // Addresses that lead to no action are left out here instead of becoming dead areas in
            // the PDF.
            if (link.action.kind != VTPDFLinkAction::Kind::None) marks.links.push_back(link);
        }
        for (const QJsonValue& v : anchors.at(i).toArray()) {
            const QJsonObject o = v.toObject();
            const QString name = VTPDFDestinationNameForAnchorID(o.value(QLatin1String("id")).toString());
            const double x = o.value(QLatin1String("x")).toDouble(), y = o.value(QLatin1String("y")).toDouble();
            // Anchors without a usable name or with a negative position are passed over.
            if (name.isEmpty() || x < 0 || y < 0) continue;
            // A destination is a point at the top of its element, so unlike a link no height is
            // subtracted.
            marks.destinations.push_back(
                {name, QPointF(L + VTPointsFromCSSPixels(x), contentTop - VTPointsFromCSSPixels(y))});
        }
    }
    QJsonArray headings;
    for (const QJsonValue& v : r->packed.value(QLatin1String("headings")).toArray()) {
        QJsonObject o = v.toObject();
        // Only the two positions are converted to points; the other members go to the outline
        // builder as the page script wrote them.
        o.insert(QStringLiteral("x"), VTPointsFromCSSPixels(o.value(QLatin1String("x")).toDouble()));
        o.insert(QStringLiteral("y"), VTPointsFromCSSPixels(o.value(QLatin1String("y")).toDouble()));
        headings.append(o);
    }
    in.outline = VTPDFOutlineBuilder::outlineForHeadings(headings, contentTop, contentBottom, L,
                                                         r->pageCount);
    in.bandsPDF = r->bandsPDF;
    in.pagesWithBands = r->pagesWithBands;
    // The input keeps its own references to the bytes. Letting go of these means that the worker's
    // input decides how long the large data stays in memory.
    r->printedPDF.clear();
    r->bandsPDF.clear();

    // The pages are finished off the main thread; each finished page is reported on the main
    // thread while the request is still current, and a dropped request stops the worker at
    // its next page.
    QPointer<HTMLToPDFGenerator> self(this);
    const std::weak_ptr<Request> weak = r;
    const std::shared_ptr<std::atomic_bool> stop = r->stopWorkers;
    // Called on the worker thread after each page. Returning false ends the work, while progress
    // is sent over to the main thread, where report() asks alive() once more.
    in.pageFinished = [self, weak, stop](int n, int total) {
        if (stop->load()) return false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, weak, n, total] {
                const RequestPtr r = weak.lock();
                if (self && r) self->report(r, n, total);
            },
            Qt::QueuedConnection);
        return true;
    };
    // The input is moved into the worker, so nothing below may use it, and the main thread no
    // longer shares it.
    QThreadPool::globalInstance()->start([self, weak, in = std::move(in), stop] {
        VTResult<VTPDFPostProcessResult> done = VTPDFPostProcess(in);
        // A request dropped during the work posts no result.
        if (stop->load()) return;
        QByteArray pdf;
        int pages = 0;
        VTError error;
        if (done) {
            pdf = done.value->pdf;
            pages = done.value->pageCount;
        } else {
            error = done.error;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, weak, pdf, pages, error] {
                const RequestPtr r = weak.lock();
                // Only a request that is still current gets its result; the generator is checked
                // first, as it may have been destroyed meanwhile.
                if (self && r && self->alive(r)) self->finishRendering(r, pdf, pages, error);
            },
            Qt::QueuedConnection);
    });
}

void HTMLToPDFGenerator::finishRendering(const RequestPtr& r, const QByteArray& pdf, int n, const VTError& error) {
    // Empty data is a failure even when no error came with it; a general one is then supplied, so
    // the completion does not see an empty result without a reason.
    if (pdf.isEmpty()) {
        fail(r, error ? error : generatorError(7, QStringLiteral("PDF rendering did not produce data.")));
        return;
    }
    // A difference is logged but accepted. The summary then uses the number of pages really
    // printed.
    if (n != r->pageCount)
        DDLogWarn(QStringLiteral("🔍 [PDF] Printed %1 pages for %2 page boxes").arg(n).arg(r->pageCount));
    // Stored under the HTML as the caller gave it, not the rewritten text, because that is what a
    // later request is compared with. It also has to come before finish(): the completion may
    // start a new request, whose emptied cache would otherwise be filled again with this PDF.
    recordGeneratedPDFCache(pdf, r->pageSize, r->margins, r->title, m_originalHTML);
    r->timer->logRenderSummaryWithPageCount(
        n, double(QDateTime::currentMSecsSinceEpoch() - r->renderStartMs) / 1000.0);
    r->timer->logComplete();
    // The last step, since the completion it calls may destroy this object.
    finish(r, pdf);
}

#include "HTMLToPDFGenerator.moc"
