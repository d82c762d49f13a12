/*
 * Searches a web page, marks the matches in it and draws their positions over the vertical
 * scrollbar. A search asks the engine's own find first; a hit starts a chain of short page-script
 * steps (Clear, Traverse, Match, Highlight) in which each answer names the step that follows. The
 * match positions are then read in batches and handed to a strip widget laid over the view's right
 * edge. Every chain start and page load raises m_generation, and answers that belong to an older
 * number are dropped. The search field drives this through searchFor(), clearSearch() and
 * blurSearch().
 */
#include "app/preview/VFWebView.h"

#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyle>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <cmath>

#include "app/document/JSStringEscaping.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"

namespace {

// Read once in the constructor and written by both text size methods, so the zoom outlives the
// view.
const QString kTextSizeKey = QStringLiteral("VFHighlightedWebViewTextSizeMultiplier");

// Read on first use and kept. If the resource is missing, the error is logged once and the empty
// source is kept; find calls then get no answer, and runStep() gives up after one retry.
const QString& findScriptSource() {
    static const QString source = [] {
        auto bytes = platform::ResourceLocator::readResource(QStringLiteral("vffind"), QStringLiteral("js"));
        if (!bytes) {
            DDLogError(QStringLiteral("Find in page: the page script vffind.js is missing"));
            return QString();
        }
        return QString::fromUtf8(*bytes.value);
    }();
    return source;
}

// Quotes and escapes a string for the script calls, so that a quote or line break in a query
// cannot end the literal early.
QString literal(const QString& s) {
    return VTNSString::jsonStringLiteral(s);
}

}  // namespace

// ---- VFSearchQuery ----

VFSearchQuery::VFSearchQuery(const QString& query, bool caseSensitive)
    : m_query(query),
      m_regex(QRegularExpression::escape(query), QRegularExpression::CaseInsensitiveOption),
      m_caseSensitive(caseSensitive) {}

// The comparison is one-sided: without case sensitivity, the other query is the wildcard pattern
// and this one the plain text. If the other is "a*c", this query "abc" is equal to it, but with
// the roles swapped the two differ. Queries of different case sensitivity are never equal.
bool VFSearchQuery::isEqualTo(const VFSearchQuery* other) const {
    if (!other || other->m_caseSensitive != m_caseSensitive) return false;
    if (m_caseSensitive) return m_query == other->m_query;
    // "*" and "?" are the only wildcards; every other character stands for itself.
    QString source;
    for (const QChar c : other->m_query) {
        if (c == QLatin1Char('*')) source += QStringLiteral(".*");
        else if (c == QLatin1Char('?')) source += QLatin1Char('.');
        else source += QRegularExpression::escape(QString(c));
    }
    // The pattern must cover the whole query, not just a part of it, and its wildcards match line
    // breaks too.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(source),
                                     QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(m_query).hasMatch();
}

// ---- VFScrollbarHighlighter ----

VFScrollbarHighlighter::VFScrollbarHighlighter(VFWebView* view, PageInfo info)
    : QWidget(view), m_parentView(view), m_info(std::move(info)) {
    // The strip lies on top of the scrollbar, so mouse events have to pass through for the bar to
    // stay usable.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    relayout();
}

VFScrollbarHighlighter* VFScrollbarHighlighter::highlighterWithWebView(VFWebView* view,
                                                                       const PageInfo& info) {
    // Callers must expect null: a page without a vertical scrollbar gets no strip. A strip that is
    // made belongs to the view, as its parent.
    if (!view || !info.hasVerticalScroller || view->width() <= 0) return nullptr;
    auto* h = new VFScrollbarHighlighter(view, info);
    h->show();
    h->raise();
    return h;
}

void VFScrollbarHighlighter::relayout() {
    if (!m_parentView) return;
    // Some styles report a very thin scrollbar; the minimum of 8 pixels keeps the marks visible.
    const int extent = std::max(8, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const int horizontal = m_info.hasHorizontalScroller ? extent : 0;
    // The height of a horizontal scrollbar is taken off, so the marks scale to the vertical track
    // alone.
    const int h = std::max(0, m_parentView->height() - horizontal);
    setGeometry(m_parentView->width() - extent, 0, extent, h);
    m_rects = calculatePositions(m_info.tops, m_info.documentHeight, extent, h);
    update();
}

// Maps each match's top in the document to a bar two pixels high in the strip. With a document
// height of 1000, a strip of 200 and a top of 500, y is 100, then 99 after the clamp, and the bar
// starts at row 200 - 99 - 2 = 99. A document or strip without height yields no marks.
QList<QRect> VFScrollbarHighlighter::calculatePositions(const QList<double>& tops,
                                                       double documentHeight, int width,
                                                       int height) {
    QList<QRect> kept;
    if (documentHeight <= 0 || height <= 0) return kept;
    for (double top : tops) {
        // Placed as measured from the bottom, then turned into y-down coordinates.
        long y = std::lround(float(height - top / documentHeight * height));
        // Keeps bars off both ends of the strip. At a height of 200, a top of 0 gives y = 200,
        // clamped to 196 and drawn at row 2; a top of 1000 gives y = 0, raised to 1 and drawn at
        // row 197.
        y = y < 3 ? 1 : std::min<long>(y, height - 3) - 1;
        const QRect r(0, int(height - y - 2), width, 2);
        bool overlaps = false;
        // Of matches that land on the same pixels, the first in the list is kept. As kept bars
        // never overlap, their number is bounded by the strip's height, however many matches there
        // are.
        for (const QRect& k : kept)
            if (k.intersects(r)) {
                overlaps = true;
                break;
            }
        if (!overlaps) kept << r;
    }
    return kept;
}

void VFScrollbarHighlighter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (const QRect& r : m_rects) p.fillRect(r, markColor());
}

// ---- VFWebView ----

VFWebView::VFWebView(QWidget* parent) : platform::WebView(parent) {
    // Spaces out the batches of a step that answered "more"; each timeout runs the one step left
    // in m_nextStep.
    m_workerTimer.setSingleShot(true);
    m_workerTimer.setInterval(kBatchDelayMs);
    connect(&m_workerTimer, &QTimer::timeout, this, [this] { runStep(m_nextStep); });
    m_liveResizeTimer.setSingleShot(true);
    m_liveResizeTimer.setInterval(250);
    connect(&m_liveResizeTimer, &QTimer::timeout, this, [this] { viewDidEndLiveResize(); });
    connect(this, &platform::WebView::loadStarted, this, [this] { didStartProvisionalLoad(); });

    const double multiplier =
        platform::UserDefaults::standardUserDefaults().doubleForKey(kTextSizeKey);
    // A stored value of zero or less is ignored and the view keeps its default zoom.
    if (multiplier > 0) setZoomFactor(multiplier);
    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<VFWebView> self(this);
    // The notification is not tied to one view: every VFWebView alive notes that a search field
    // has the focus.
    m_focusToken = center.addObserver(kSearchDidFocusNotification, [self](const platform::Notification&) {
        if (self) self->m_searchFocused = true;
    });
    m_blurToken = center.addObserver(kSearchDidBlurNotification, [self](const platform::Notification&) {
        if (self) self->m_searchFocused = false;
    });
}

VFWebView::~VFWebView() {
    // Answers of the page still on their way arrive while the engine's page is torn down,
    // after this object's members are gone.
    *m_alive = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(m_focusToken);
    center.removeObserver(m_blurToken);
    invalidateTimers();
}

// The first call for a page carries the whole find script in front of it; later calls send only
// themselves. m_scriptInPage is set before the page has answered, so it is an assumption that
// runStep() takes back when an answer comes out empty.
void VFWebView::runFindScript(const QString& call, std::function<void(const QVariant&)> done) {
    QString script;
    if (!m_scriptInPage) {
        script = findScriptSource() + QLatin1Char('\n');
        m_scriptInPage = true;
    }
    script += call;
    // The application world keeps the find script's globals apart from those of the page's own
    // scripts.
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                          [alive = m_alive, done = std::move(done)](const QVariant& result) {
                              // The shared flag is tested before the callback because callbacks
                              // capture the view itself, which may be gone by the time the answer
                              // arrives.
                              if (!*alive) return;
                              if (done) done(result);
                          });
}

void VFWebView::focusSearch() {
    if (!m_searchBar) return;
    // Undoes the slide in blurSearch(), which parks the bar just above the view: a bar 30 pixels
    // high sits at y = -32 until it is moved back to 0.
    if (m_searchBarView && m_searchBarView->y() < 0) m_searchBarView->move(m_searchBarView->x(), 0);
    m_searchBar->setFocus(Qt::OtherFocusReason);
}

void VFWebView::clearSearch() {
    if (m_searchBar) m_searchBar->clear();
    // With the field now empty, this takes the empty-text path of searchFor() and removes the
    // marks.
    nextResult();
}

void VFWebView::blurSearch() {
    platform::NotificationCenter::defaultCenter().post(kSearchDidBlurNotification);
    if (m_searchBarView) m_searchBarView->move(m_searchBarView->x(), -(m_searchBarView->height() + 2));
    setFocus(Qt::OtherFocusReason);
    // Leaving the field also steps to the next match, or clears the marks if the field is empty.
    nextResult();
}

void VFWebView::nextRegexResult() {
    const QString text = m_searchBar ? m_searchBar->text() : QString();
    if (text.isEmpty()) {
        dropQueryAndClear();
        return;
    }
    m_query = VFSearchQuery(text, false);
    m_hasQuery = true;
    m_useRegex = true;
    invalidateTimers();
    removeScrollHighlighter();
    // The same bookkeeping as startClearingHighlights(), with another first step.
    ++m_generation;
    ++m_chainsStarted;
    m_chainRunning = true;
    m_freshChain = true;
    // Over the page text already collected: straight to matching.
    runStep(Step::Match);
}

void VFWebView::nextResult() {
    searchFor(m_searchBar ? m_searchBar->text() : QString(), true, false, true);
}

void VFWebView::prevResult() {
    searchFor(m_searchBar ? m_searchBar->text() : QString(), false, false, true);
}

// Moves to the next or previous match with the engine's find; the marks are a separate matter, set
// or cleared once the result is in. The callback gets false for an empty text, and is not called
// if the view is destroyed before the engine answers.
void VFWebView::searchFor(const QString& text, bool forward, bool caseSensitive, bool,
                          std::function<void(bool)> done) {
    if (text.isEmpty()) {
        dropQueryAndClear();
        // Searching for an empty string makes the engine drop its own find highlight.
        page()->findText(QString());
        if (done) done(false);
        return;
    }
    QWebEnginePage::FindFlags flags;
    if (!forward) flags |= QWebEnginePage::FindBackward;
    if (caseSensitive) flags |= QWebEnginePage::FindCaseSensitively;
    QPointer<VFWebView> self(this);
    const VFSearchQuery query(text, caseSensitive);
    page()->findText(text, flags, [self, alive = m_alive, query, done](const QWebEngineFindTextResult& result) {
        if (!*alive || !self) return;
        const bool found = result.numberOfMatches() > 0;
        if (found) self->highlightQuery(query);
        else self->dropQueryAndClear();
        if (done) done(found);
    });
}

void VFWebView::highlightQuery(const QString& text, bool caseSensitive) {
    highlightQuery(VFSearchQuery(text, caseSensitive));
}

void VFWebView::highlightQuery(const VFSearchQuery& query) {
    // Stepping through matches of the same query comes through here each time; returning early
    // keeps the existing marks instead of rebuilding them on every step.
    if (m_hasQuery && query.isEqualTo(&m_query)) return;
    m_query = query;
    m_hasQuery = true;
    m_useRegex = false;
    startClearingHighlights();
}

// Dropping the query still runs a chain: with no query the Clear step gets an empty text, and it
// is the page script that has to take the old marks away.
void VFWebView::dropQueryAndClear() {
    m_hasQuery = false;
    m_query = VFSearchQuery();
    startClearingHighlights();
}

void VFWebView::startClearingHighlights() {
    removeScrollHighlighter();
    // The timer has to stop before the new chain begins. runStep() reads m_generation when it
    // starts, so a leftover timeout would run an old step under the new number and its answer
    // would be accepted.
    invalidateTimers();
    ++m_generation;
    ++m_chainsStarted;
    m_chainRunning = true;
    m_freshChain = true;
    runStep(Step::Clear);
}

void VFWebView::invalidateTimers() {
    m_workerTimer.stop();
}

// Turns tabs and every kind of space, such as U+00A0, into a plain space and leaves line breaks as
// they are. Each character is replaced by exactly one, so the length and all offsets into the text
// stay valid.
QString VFWebView::normalizeWhitespaces(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029 || u == 0x0B || u == 0x0C ||
            u == 0x85)
            continue;
        if (u == '\t' || c.category() == QChar::Separator_Space) c = QLatin1Char(' ');
    }
    return out;
}

void VFWebView::clearSelection() {
    runFindScript(QStringLiteral("__vfFind.clearSelection()"), {});
}

void VFWebView::didStartProvisionalLoad() {
    invalidateTimers();
    removeScrollHighlighter();
    m_hasQuery = false;
    m_query = VFSearchQuery();
    // Answers still on their way from the old page are now outdated. The chain they belonged to
    // ends without highlightingFinished().
    ++m_generation;
    m_chainRunning = false;
    // The page's own state goes with the page; a page still shown forgets it too.
    if (m_scriptInPage && !isLoading()) runFindScript(QStringLiteral("__vfFind.reset()"), {});
    else m_scriptInPage = false;
}

void VFWebView::makeTextLarger() {
    // Each step is a factor of 1.2 (1.0, 1.2, 1.44), held within the engine's zoom range of 0.25
    // to 5.0: from 4.5 the next step would be 5.4 and stops at 5.0.
    setZoomFactor(std::min(5.0, zoomFactor() * 1.2));
    // The zoom is read back from the view, so what is stored is the value in effect.
    platform::UserDefaults::standardUserDefaults().setDouble(zoomFactor(), kTextSizeKey);
}

void VFWebView::makeTextSmaller() {
    setZoomFactor(std::max(0.25, zoomFactor() / 1.2));
    platform::UserDefaults::standardUserDefaults().setDouble(zoomFactor(), kTextSizeKey);
}

// Only one step can wait at a time; scheduling again replaces it and restarts the delay.
void VFWebView::schedule(Step step) {
    m_nextStep = step;
    m_workerTimer.start();
}

void VFWebView::runStep(Step step) {
    // Remembered now and compared when the answer arrives, since a new query or page may have come
    // in between.
    const quint64 generation = m_generation;
    QString call;
    switch (step) {
        case Step::Clear: {
            // Without a query the text is empty, so the step only clears.
            const QString text = m_hasQuery ? m_query.query() : QString();
            call = QStringLiteral("__vfFind.clearStep(%1, %2, %3)")
                       .arg(literal(text), m_query.isCaseSensitive() ? "true" : "false",
                            m_useRegex ? literal(m_query.regexQuery().pattern()) : QStringLiteral("null"));
            break;
        }
        case Step::Traverse: call = QStringLiteral("__vfFind.traverseStep()"); break;
        case Step::Match:
            call = QStringLiteral("__vfFind.matchStep(%1)").arg(m_useRegex ? "true" : "false");
            break;
        case Step::Highlight: call = QStringLiteral("__vfFind.highlightStep()"); break;
    }
    // Joined with the comma operator, so fresh() runs first but the answer is still that of the
    // step. Only the first step of a chain gets this prefix.
    if (m_freshChain) call.prepend(QStringLiteral("__vfFind.fresh(), "));
    m_freshChain = false;
    runFindScript(call, [this, generation, step](const QVariant& result) {
        if (generation != m_generation) return;  // a newer query took over
        const QString answer = result.toString();
        // Any real answer renews the right to one retry, so the limit applies to empty answers in
        // a row, not to the whole chain.
        if (!answer.isEmpty()) m_retried = false;
        if (answer.isEmpty()) {
            // No find script in the page (a new page replaced it): put it in and try again
            // once; a page that refuses script ends the chain.
            m_scriptInPage = false;
            if (!m_retried) {
                m_retried = true;
                // A later step relies on what earlier steps left in the page, which is lost with
                // the script, so the chain restarts from Clear.
                if (step == Step::Clear) runStep(Step::Clear);
                else startClearingHighlights();
                return;
            }
            m_chainRunning = false;
            Q_EMIT highlightingFinished();
            return;
        }
        // "more" repeats the same step after the batch delay, leaving the page time for other
        // work, while a step's name runs that step at once. Any other answer ends the chain: after
        // Highlight the marks are read, after an earlier step there is nothing to show and the
        // strip stays away.
        if (answer == QLatin1String("more")) schedule(step);
        else if (answer == QLatin1String("traverse")) runStep(Step::Traverse);
        else if (answer == QLatin1String("match")) runStep(Step::Match);
        else if (answer == QLatin1String("highlight")) runStep(Step::Highlight);
        else if (step == Step::Highlight) finishChain();
        else {
            m_chainRunning = false;
            Q_EMIT highlightingFinished();
        }
    });
}

void VFWebView::finishChain() {
    // Discards positions left by a reading that a newer query or page load cut short.
    m_pendingMarks = VFScrollbarHighlighter::PageInfo();
    readMarks(true);
}

// The matches' tops come in steps of a bounded size, one page task each, so a page with many
// matches is never held up by one long read.
void VFWebView::readMarks(bool first) {
    const quint64 generation = m_generation;
    runFindScript(QStringLiteral("__vfFind.marksStep(%1)").arg(first ? "true" : "false"),
                  [this, generation, first](const QVariant& result) {
        if (generation != m_generation) return;
        // An answer that is not valid JSON gives an empty object. It adds no positions and has no
        // "more", so the reading ends with what has been collected.
        const QJsonObject o = QJsonDocument::fromJson(result.toString().toUtf8()).object();
        VFScrollbarHighlighter::PageInfo& info = m_pendingMarks;
        // Document height and scrollbars come from the first batch alone; later batches only
        // append tops.
        if (first) {
            info.documentHeight = o.value("docHeight").toDouble();
            info.hasVerticalScroller = o.value("hasVerticalScroller").toBool();
            info.hasHorizontalScroller = o.value("hasHorizontalScroller").toBool();
        }
        for (const QJsonValue& v : o.value("tops").toArray()) info.tops << v.toDouble();
        if (o.value("more").toBool()) {
            readMarks(false);
            return;
        }
        // The strip is built only once all batches are in, so the marks appear together. It may be
        // null, which resizeEvent() and removeScrollHighlighter() allow for.
        removeScrollHighlighter();
        m_scrollHighlighter = VFScrollbarHighlighter::highlighterWithWebView(this, info);
        m_pendingMarks = VFScrollbarHighlighter::PageInfo();
        m_chainRunning = false;
        Q_EMIT highlightingFinished();
    });
}

void VFWebView::removeScrollHighlighter() {
    if (m_scrollHighlighter) {
        // Hidden at once, because deleteLater() leaves the widget alive until control returns to
        // the event loop.
        m_scrollHighlighter->hide();
        m_scrollHighlighter->deleteLater();
    }
    m_scrollHighlighter = nullptr;
}

void VFWebView::resizeEvent(QResizeEvent* event) {
    platform::WebView::resizeEvent(event);
    // The marks are rescaled from the positions already read, without asking the page again.
    if (m_scrollHighlighter) m_scrollHighlighter->relayout();
    // Each resize restarts the timer, so the resize counts as ended after 250 ms without another.
    m_liveResizeTimer.start();
}

void VFWebView::viewDidEndLiveResize() {
    // Without this test every resize would pull a hidden search bar into view and take the focus.
    if (!m_searchFocused) return;
    blurSearch();
    focusSearch();
}

// ---- VFSearchField ----

VFSearchField::VFSearchField(QWidget* parent) : QLineEdit(parent) {
    // textEdited fires for the user's typing but not for clear(), so clearSearch() does not set
    // off a second search through here.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_webView) return;
        m_webView->searchFor(text, true, false, true);
        m_webView->focusSearch();
    });
}

void VFSearchField::focusAndSelect() {
    if (m_webView) m_webView->focusSearch();
    // Selecting has to come after focusing, because focusInEvent() moves the cursor to the end and
    // drops the selection.
    selectAll();
}

void VFSearchField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    end(false);
    platform::NotificationCenter::defaultCenter().post(kSearchDidFocusNotification);
}

void VFSearchField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return leaves the field, and through blurSearch() it also steps to the next match.
            if (m_webView) m_webView->blurSearch();
            return;
        case Qt::Key_Escape:
            if (m_webView) {
                // The first Escape empties the field and the second leaves it.
                if (!text().isEmpty()) m_webView->clearSearch();
                else m_webView->blurSearch();
            }
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

// ---- VFQuickSearchField ----

VFQuickSearchField::VFQuickSearchField(QWidget* parent) : QLineEdit(parent) {}

// Escape fades the field out over 250 ms and then hides it; other keys are handled as usual.
void VFQuickSearchField::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QLineEdit::keyReleaseEvent(event);
        return;
    }
    clearFocus();
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(250);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // Hiding waits for the end of the fade, or the field would vanish at once.
    connect(fade, &QPropertyAnimation::finished, this, &VFQuickSearchField::hideSearchField);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VFQuickSearchField::hideSearchField() {
    hide();
    // The effect is left at opacity 0; without removing it the field would be invisible the next
    // time it is shown. The widget owns the effect and deletes it here.
    setGraphicsEffect(nullptr);
}
