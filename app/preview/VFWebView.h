#pragma once
// Find in page for a web view: next and previous go through the engine's own page search,
// and every match of the current query is wrapped in a highlight span by a page script of
// ours (resources/vffind.js, in an isolated script world) in small batches: clearing 100
// nodes, walking 500, highlighting 100 per batch, 10 ms apart, so long pages stay
// responsive; the user's selection survives the rewriting. Marks beside the vertical scroll
// bar show where the matches are. Used by the HTML source find bar and the help window.
// Main thread only.
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/core/NotificationCenter.h"
#include "platform/ui/WebView.h"

// A query: its text, a pattern form, and case sensitivity.
class VFSearchQuery {
  public:
    VFSearchQuery() = default;
    VFSearchQuery(const QString& query, bool caseSensitive);
    static VFSearchQuery searchQueryWithQuery(const QString& query, bool caseSensitive) {
        return VFSearchQuery(query, caseSensitive);
    }
    const QString& query() const { return m_query; }
    // The pattern form: the text as a literal, case-insensitive pattern.
    const QRegularExpression& regexQuery() const { return m_regex; }
    bool isCaseSensitive() const { return m_caseSensitive; }
    // No for no query or another case flag; case-sensitive: equal texts; otherwise this text
    // matches the other's as a case-insensitive wildcard pattern ("*" any run, "?" any one).
    bool isEqualTo(const VFSearchQuery* other) const;

  private:
    QString m_query;
    QRegularExpression m_regex;
    bool m_caseSensitive = false;
};

class VFWebView;

// The marks beside the vertical scroll bar: one 2-point line per match, none overlapping.
class VFScrollbarHighlighter : public QWidget {
    Q_OBJECT
  public:
    struct PageInfo {
        double documentHeight = 0;
        bool hasVerticalScroller = false;
        bool hasHorizontalScroller = false;
        QList<double> tops;  // document-relative tops of the matches
    };
    // Null when the page has no vertical scroll bar.
    static VFScrollbarHighlighter* highlighterWithWebView(VFWebView* view, const PageInfo& info);
    // The kept rectangles (view coordinates, y down) for a strip of W × H.
    static QList<QRect> calculatePositions(const QList<double>& tops, double documentHeight,
                                           int width, int height);
    QList<QRect> highlightRects() const { return m_rects; }
    static QColor markColor() { return QColor::fromRgbF(1.0f, 0.8667f, 0.0f, 1.0f); }
    void relayout();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VFScrollbarHighlighter(VFWebView* view, PageInfo info);
    QPointer<VFWebView> m_parentView;
    PageInfo m_info;
    QList<QRect> m_rects;
};

class VFWebView : public platform::WebView {
    Q_OBJECT
  public:
    static constexpr int kBatchDelayMs = 10;

    explicit VFWebView(QWidget* parent = nullptr);
    ~VFWebView() override;

    // Outlets set by the owner.
    void setSearchBar(QLineEdit* field) { m_searchBar = field; }
    void setSearchBarView(QWidget* view) { m_searchBarView = view; }
    void setContainerView(QWidget* view) { m_containerView = view; }
    QLineEdit* searchBar() const { return m_searchBar; }

    void focusSearch();
    void endSearch() { blurSearch(); }
    void clearSearch();
    void blurSearch();
    void nextRegexResult();
    void nextResult();
    void prevResult();
    // The engine's page search (it selects and reveals the match), then the highlighting of
    // every match. `done` gets whether a match was found. Chromium's search always wraps.
    void searchFor(const QString& text, bool forward, bool caseSensitive, bool wrap,
                   std::function<void(bool found)> done = {});
    void highlightQuery(const QString& text, bool caseSensitive);
    void highlightQuery(const VFSearchQuery& query);
    // Drops the query and clears every highlight.
    void dropQueryAndClear();
    void startClearingHighlights();
    void invalidateTimers();
    static QString normalizeWhitespaces(const QString& text);
    void clearSelection();
    bool maintainsInactiveSelection() const { return true; }
    // A page load began or ended: forget every find state without touching the page.
    void didStartProvisionalLoad();
    void makeTextLarger();
    void makeTextSmaller();
    bool searchFocused() const { return m_searchFocused; }
    const VFSearchQuery* currentQuery() const { return m_hasQuery ? &m_query : nullptr; }
    VFScrollbarHighlighter* scrollHighlighter() const { return m_scrollHighlighter; }
    // The chain of the current query has finished (or nothing is running).
    bool highlightingIdle() const { return !m_chainRunning; }
    // How many highlight chains have started (for tests: a repeated query starts none).
    int chainsStarted() const { return m_chainsStarted; }
    // Runs script in the find script's world (the script is put there first when needed).
    void runFindScript(const QString& call, std::function<void(const QVariant&)> done);

  Q_SIGNALS:
    void highlightingFinished();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    enum class Step { Clear, Traverse, Match, Highlight };
    void schedule(Step step);
    void runStep(Step step);
    void finishChain();
    void readMarks(bool first);
    void removeScrollHighlighter();
    void viewDidEndLiveResize();

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QTimer m_workerTimer;
    Step m_nextStep = Step::Clear;
    quint64 m_generation = 0;
    VFSearchQuery m_query;
    bool m_hasQuery = false;
    bool m_useRegex = false;
    bool m_chainRunning = false;
    int m_chainsStarted = 0;
    bool m_freshChain = false;  // the next step starts a chain
    bool m_scriptInPage = false;
    bool m_retried = false;
    QPointer<VFScrollbarHighlighter> m_scrollHighlighter;
    VFScrollbarHighlighter::PageInfo m_pendingMarks;  // tops read so far for the marks
    bool m_searchFocused = false;
    QPointer<QLineEdit> m_searchBar;
    QPointer<QWidget> m_searchBarView;
    QPointer<QWidget> m_containerView;
    QTimer m_liveResizeTimer;
    platform::NotificationCenter::Token m_focusToken = 0;
    platform::NotificationCenter::Token m_blurToken = 0;
};

// A text field that drives a VFWebView: typing searches live, Return hides the bar, Escape
// clears the text (and the highlights) or, when empty, hides the bar.
class VFSearchField : public QLineEdit {
    Q_OBJECT
  public:
    explicit VFSearchField(QWidget* parent = nullptr);
    VFWebView* webView() const { return m_webView; }
    void setWebView(VFWebView* view) { m_webView = view; }
    void focusAndSelect();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPointer<VFWebView> m_webView;
};

// A small search field that fades itself out when Escape is released.
class VFQuickSearchField : public QLineEdit {
    Q_OBJECT
  public:
    explicit VFQuickSearchField(QWidget* parent = nullptr);
    void hideSearchField();

  protected:
    void keyReleaseEvent(QKeyEvent* event) override;
};

// The notifications every find field posts (no sender).
inline const QString kSearchDidFocusNotification = QStringLiteral("searchDidFocusNotification");
inline const QString kSearchDidBlurNotification = QStringLiteral("searchDidBlurNotification");
