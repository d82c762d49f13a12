#pragma once
// The document window: the preview (platform::WebView with the page script's window.Cocoa
// bridge), the HTML source on a second tab, a status bar with the loading indicator, and the
// loading page shown until the first render. It decides, for every rendered page, between an
// in-place update of the loaded page (the page script replaces the content, scroll position
// and page state stay) and a full load, and finishes each full load (zoom, scroll, style,
// large-file warning). Everything runs on the main thread.
//
// The render operation hands its page in through updatePreviewWindow() (after storing it in
// the document's html) or the document's loadHTMLInPreview, which comes here first.
#include <QFuture>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <vector>

#include "VTBodySegments.h"
#include "app/document/VTDocumentServices.h"

class MarkdownDocument;
class QLabel;
class RKSyntaxView;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QJsonArray;
class VTPageBridge;
class VTStylePopupButton;
class QAction;
class DocumentStatePageBridge;
class QToolButton;
class VTStatusMessageField;
class VTWindowChrome;

namespace platform {
class WebView;
}

class VTPreviewWindow : public QMainWindow, public VTDocumentWindow {
    Q_OBJECT
  public:
    explicit VTPreviewWindow(MarkdownDocument* document, QWidget* parent = nullptr);
    ~VTPreviewWindow() override;

    // The window of a document, or null.
    static VTPreviewWindow* forDocument(const MarkdownDocument* document);
    // The window factory of the document controller and the documents' neighbours.
    static void install();
    // Opens the file through the document controller; its window, or null.
    static VTPreviewWindow* open(const QString& path);

    MarkdownDocument* document() const;
    platform::WebView* webView() const { return m_view; }
    RKSyntaxView* sourceView() const {
        syncSourceView();
        return m_source;
    }
    VTPageBridge* bridge() const { return m_bridge; }
    QProgressBar* loader() const { return m_loader; }
    bool sourceTabShown() const;
    void switchTabs();
    // Title bar, status bar, drawer, heading bar, window levels and menus (VTWindowChrome).
    VTWindowChrome* chrome() const { return m_chrome; }
    VTStatusMessageField* statusField() const { return m_status; }
    QToolButton* tabSwitcher() const { return m_tabSwitcher; }

    // ---- VTDocumentWindow ----
    platform::WebView* previewWebView() override { return m_view; }
    QWidget* windowWidget() override { return this; }
    void setDocumentTitle(const QString& title) override;
    void setExportEnabled(bool enabled) override;
    void updateCurrentHeaderBarVisibility() override;
    void toolbarVisibilityChanged() override;
    void updateTessaryStatusIndicator() override;
    void handleWindowVisibilityOnFileUpdate() override;
    void showStatusMessage(const QString& message, const QString& verboseMessage) override;
    void colorStatusMessage(const QString& color) override;
    void stopSpinner() override;
    bool loadHTMLInPreview(QString& html, QUrl& baseURL) override;

    // ---- Page load and in-place update ----
    // The render's entry point: the document's html goes to the page. Always true.
    bool updatePreviewWindow() override;
    // A page is on its way in: a full load has started and not yet finished.
    bool isPreviewLoading() const;
    // Decides and performs the full or in-place load of the page.
    void loadHTMLInPreview(const QString& html);
    void storeScrollPoint();
    // {"bar": 1, 2 or "both", "amount": number}.
    void setProgress(const QVariantMap& progress);
    void updateBaseURL(const QUrl& url);
    // Bounded waits, for scripting callers only (they turn the event loop).
    bool waitForPreviewContentLoadedWithTimeout(double seconds);
    void waitForPreviewReadyForExportWithTimeout(double seconds, std::function<void(bool)> done);
    QString oldHTML() const { return m_oldHTML; }
    // The document's flag (a style change asks for a full load).
    bool pendingStyleFullHTMLLoad() const;
    void setPendingStyleFullHTMLLoad(bool v);
    bool savedAtBottom() const { return m_savedAtBottom; }
    bool hasSavedOrigin() const { return m_hasSavedOrigin; }
    QPointF savedOrigin() const { return m_savedOrigin; }
    // Another file is shown in this window: it starts at its top, not where the last one was.
    void clearSavedScrollOrigin() {
        m_hasSavedOrigin = true;
        m_savedOrigin = QPointF();
        m_savedAtBottom = false;
    }
    // A window reopened from the last session: its first page scrolls to where the reader was.
    void restoreScrollOrigin(const QPointF& origin);
    // Where the reader is: the place a load on its way in will scroll to, else the page's last
    // report of its scroll position.
    QPointF readingPosition() const;
    // What the last decision did, for diagnostics and tests.
    enum class LastLoad { None, Nothing, InPlace, Full };
    LastLoad lastLoad() const { return m_lastLoad; }
    // The last update's script; one that sends the whole body without that body's text (kept,
    // it was a page-sized copy: the text goes percent-encoded), its size as sent apart.
    QString lastUpdateScript() const { return m_lastUpdateScript; }
    qsizetype lastUpdateScriptSize() const { return m_lastUpdateScriptSize; }
    // The bytes the window keeps of its pages for the updates in place (texts, their pieces,
    // the work made ahead), each buffer counted once however many hold it.
    qsizetype keptPageBytes() const;
    QUrl lastLoadURL() const { return m_lastLoadURL; }

    // ---- Finished load ----
    void webViewDidFinishLoad(bool ok);
    void pageProcessStopped();
    bool didWarnFileSize() const { return m_didWarnFileSize; }
    // The large-file sheet; replaceable for tests (the default shows a modal message box).
    using FileSizeWarning = std::function<bool(VTPreviewWindow&, const QString& fileName)>;
    static void setFileSizeWarningForTesting(FileSizeWarning warning);
    // A large page is served with the start of its body and gets the rest after its first
    // frame. For tests: the rest held in the page until something there needs the whole text
    // (find, export, print, a link into it, a save), or the page served whole, or its rest's
    // text served a few seconds late (as on a slow machine).
    enum class LargePageServing { ByItsStart, ByItsStartHeld, Whole, ByItsStartRestLate };
    static void setLargePageServingForTesting(LargePageServing serving);

    // ---- Appearance ----
    void updateHighContrast();
    void themeChangedOnMainThread();
    void applySourceViewAppearanceAndHighlight(bool highlight);

    // ---- Page configuration, spinner and zoom ----
    void startSpinner();
    void stopSpinnerOnMain();
    QString textZoomLevel() const;
    void setTextZoomLevel(const QString& level);

    // ---- Bridge commands that need the window ----
    void syncFromPreviewToSource();
    void handlePreviewElementFound(const QString& text);
    void hideWebViewScrollbar(bool hide);
    void hideWebViewScrollbarWithTimeout(int seconds);
    bool scrollbarsHidden() const { return m_scrollbarsHidden; }
    void flushDocumentStateQueue();
    // Links the page asked to check (http and https only).
    void validateLinks(const QJsonArray& links);

    // ---- Resource filter ----
    static bool isProblematicURL(const QUrl& url);
    static bool isProblematicImageURL(const QUrl& url);
    static bool isImageURL(const QUrl& url);
    static bool isImageSafeToProcess(const QUrl& url);
    // The request filter of the preview: false cancels the request.
    static bool allowRequest(const QUrl& url);
    static QString stripHTMLTags(const QString& text);
    static QString findSignificantElementInText(const QString& html);

    // ---- Style controls (VTPreviewWindowStyle.cpp) ----
    // The style popup of the status bar and the Preview menu's outline items.
    VTStylePopupButton* stylePopup() const { return m_stylePopup; }
    QAction* outlineModeItem(int tag) const;
    // The preview tab in front, the style popup shown as "showStylePicker" says.
    void showPreviewTab();

    // The loading page a new window shows first.
    static QString loadingPageHTML();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void placeNewWindow();
    friend class VTWindowChrome;
    // What the render asks of preview windows; once, with the first window.
    static void installRenderServices();
    void fullLoad(const QString& page, const QUrl& url, bool oldIsLoadingPage,
                  bool stylesheetChanged, bool scriptsChanged);
    void runScript(const QString& script);
    // A while after the last render of a large page, the memory its work freed goes back.
    void releaseFreedMemorySoon(qsizetype pageChars);
    void windowDidResignKey();
    void windowDidBecomeKey();
    void windowWillClose();
    // The converted or transient copy in the watcher cache goes with its window.
    void removeTemporaryCopyOnClose();
    void setUpStyleControls();
    void saveStyleStateOnClose();

    QPointer<MarkdownDocument> m_document;
    platform::WebView* m_view = nullptr;
    RKSyntaxView* m_source = nullptr;
    QString m_sourceScheme;                // the scheme loaded into the source view
    mutable QString m_styledScheme;        // the scheme its text was coloured with ("": none)
    // The HTML source tab is filled when it is shown: a large page's text costs the main
    // thread a good part of a save to lay out, for a tab most never open.
    mutable QString m_pendingSource;
    mutable bool m_sourceStale = false;
    // The text at the preview's centre at the last scroll's end, for the source view once shown.
    QString m_sourceSyncText;
    void syncSourceView() const;
    qsizetype sourceLength() const;
    QStackedWidget* m_stack = nullptr;
    VTStatusMessageField* m_status = nullptr;
    QToolButton* m_tabSwitcher = nullptr;
    VTWindowChrome* m_chrome = nullptr;
    QProgressBar* m_loader = nullptr;
    VTPageBridge* m_bridge = nullptr;
    DocumentStatePageBridge* m_stateBridge = nullptr;
    class StateHost;
    StateHost* m_stateHost = nullptr;

    QString m_oldHTML;
    // What the head of the page last compared says (its stylesheets and scripts), with that page.
    struct HeadFacts {
        QString page;
        QString stylesheets;
        QStringList scripts;
    };
    HeadFacts m_oldHead;
    bool m_hasSavedOrigin = false;
    QPointF m_savedOrigin;
    bool m_savedAtBottom = false;
    // The saved origin is a restored one: kept until a document page (not the loading page)
    // has loaded.
    bool m_restoringOrigin = false;
    bool m_didWarnFileSize = false;
    bool m_didAutoInitialRefresh = false;
    bool m_scrollbarsHidden = false;
    bool m_closed = false;
    bool m_inFullLoad = false;
    bool m_awaitingLoadFinish = false;
    // The notice of a stopped page was put in and no page has loaded since.
    bool m_stopNoticeComing = false;
    quint64 m_inverseColorsToken = 0;
    bool m_wasFullScreen = false;
    LastLoad m_lastLoad = LastLoad::None;
    QString m_lastUpdateScript;
    qsizetype m_lastUpdateScriptSize = 0;
    // What the page's wrapper content was last made from, cut into pieces, so that a save sends
    // only the pieces it changed. The generation names that content: 0 is the page as loaded.
    // The body is a stretch of the page it came with (held, not copied).
    QString m_pageBodyOwner;
    qsizetype m_pageBodyStart = 0;
    qsizetype m_pageBodyLength = 0;
    // A page served with only the start of its body: the whole page, until the rest is sent.
    QString m_farPage;
    qsizetype m_farBodyLength = 0;
    qsizetype m_farFirstPart = 0;
    // The start went in <vt-group> runs, as the whole page will hold it.
    bool m_farStartGrouped = false;
    quint64 m_farSentGeneration = 0;
    // Names the page each full load serves (a note in it), so that only the page served by its
    // start takes its rest, and the end of a load counts for the page it shows.
    quint64 m_farServedPage = 0;
    // The served page whose end of load the window has taken.
    quint64 m_finishedPage = 0;
    // One run of the rest: the length of its text as the update's source (in the rest's text),
    // the top-level nodes before it and those it adds, and whether it holds a first-change marker.
    struct FarRun {
        qsizetype length = 0;
        qsizetype from = 0;
        qsizetype add = 0;
        bool marked = false;
    };
    // The whole body's pieces (not safe when its start was not cut where they are, or was
    // served grouped while the whole is too small for groups), the runs and their text (UTF-8).
    struct FarWork {
        VTBodySegments all;
        std::vector<FarRun> runs;
        QByteArray text;
    };
    QFuture<FarWork> m_farWork;
    bool m_serveWholeOnce = false;
    // While a page served by its start may still take its rest in: the bodies of the
    // generations whose start the page may hold (the last few), so that a save that changes what
    // is still to come is answered with the saved text's rest from where the page's content ends.
    struct FarBody {
        quint64 generation = 0;
        QString owner;
        qsizetype start = 0;
        qsizetype length = 0;
        VTBodySegments segments;
    };
    std::vector<FarBody> m_farBodies;
    // askNow: whether the page still has its rest to come is asked now (else by the caller,
    // askWhetherRestToCome); the bodies go when it has not.
    void keepFarBody(bool askNow);
    void askWhetherRestToCome();
    // The page holds `at`'s from top-level nodes of the body of generation `at`'s on, its rest
    // dropped for the save of `generation`: the patch of what it holds and the saved text's rest
    // from there. False when that cannot be made (the whole body then goes).
    bool sendRestAnew(quint64 generation, const QJsonObject& at);
    // That answer's parts, for a script: the patch of what the page holds ("null": nothing to
    // change; a null string: no answer can be made), the rest's address quoted, its runs; made
    // on the saved body and its pieces. reachingRest: only for a save that changes something
    // past what the page holds (a save within it is patched in ahead of the rest, which is kept).
    struct RestAnew {
        QString prefix;
        QString url;
        QString list;
    };
    RestAnew restAnew(quint64 generation, const QJsonObject& at, QStringView body, const VTBodySegments& all,
                      bool reachingRest);
    // What the page said it held (of a page served by its start, its rest still to come) as
    // the render of the save under way began: the update then comes with the answer restAnew
    // makes from it, instead of a patch of the whole text the page would drop. Taken by the
    // save's update (empty: nothing said).
    QJsonObject m_heldAtRender;
    // groupStarts: VTGroupStartsOfBody of body and all (the caller may need it too).
    static std::vector<FarRun> farRunsOfBody(QStringView body, const VTBodySegments& all,
                                             const std::vector<bool>& groupStarts, qsizetype piece,
                                             qsizetype nodes, bool grouped, QString& text);
    static FarWork farWorkOfBody(QStringView body, VTBodySegments all, const VTBodySegments& start, bool grouped);
    // all by value: it may be the window's own pieces, which the start replaces.
    void holdFarPart(qsizetype firstPart, const VTBodySegments& start, VTBodySegments all);
    // Asks the page, a few times a second for a while, whether the page served by its start has
    // loaded, and sends the rest then: the end of its load may have gone unreported.
    void awaitServedPage(int attempts);
    // The end of a full load taken once the page it served shows (asked now, then a few times a
    // second for a while): a load started while another came in may have its end reported as
    // the other's, or not at all.
    void confirmServedPage(bool ok, int attempts);
    void pageDidFinishLoad(bool ok);
    void pageCameIn();
    // False when the page had to be loaded anew, whole.
    bool sendFarPart();
    // The rest's text served to the page (late, for tests that serve it so).
    QUrl servePagePartOnce(const QString& name, const QByteArray& text);
    QStringView pageBody() const {
        return QStringView(m_pageBodyOwner).sliced(m_pageBodyStart, m_pageBodyLength);
    }
    bool holdsLoadingPageMarks(const QString& old) const;
    VTBodySegments m_pageSegments;
    // Counts the page's pieces as they are made anew (whatever was made from them names them so).
    quint64 m_pageSegmentsMade = 0;
    bool m_pageBodyKnown = false;
    // Where the first-change markers of the page's body stand, the pieces of the body without
    // them and the patch that takes them out, made on a worker once an update has gone (the
    // next save begins with it, and the page is busy with the update meanwhile). Made from the
    // body and pieces named. The body without its markers is made again from their places by
    // the save that needs it: kept, it was a second copy of a large body all the while.
    struct UnmarkWork {
        bool made = false;
        QString owner;
        qsizetype start = 0;
        qsizetype length = 0;
        quint64 segmentsMade = 0;
        std::vector<std::pair<qsizetype, qsizetype>> markers;  // (start, length) in the body; none: unmarked
        VTBodyCommonEnds ends;
        VTBodySegments markerlessSegments;
        VTBodyPatch unmark;
        // Of the pieces the next save compares from: the markerless body's, else the body's.
        std::vector<std::size_t> fingerprints;
    };
    QFuture<UnmarkWork> m_unmarkWork;
    void startUnmarkWork();
    // The page was loaded without the diagram renderer (its body named no diagram).
    bool m_servedWithoutDiagrams = false;
    static bool mentionsDiagrams(QStringView body);
    quint64 m_pageGeneration = 0;
    quint64 m_lastGeneration = 0;
    QUrl m_lastLoadURL;
    QString m_textZoomLevel = QStringLiteral("1.000000");
    VTStylePopupButton* m_stylePopup = nullptr;
    QAction* m_outlineItems[3] = {nullptr, nullptr, nullptr};
};
