/*
 * Builds a find bar and web view as an overlay on the source view and keeps page, query and
 * visibility in step. A new source or new colours rebuild the whole page through updateSourceHTML,
 * which either loads at once or marks the load as deferred until the bar opens. A page load resets
 * the find state, so the query is parked in m_pendingQuery and applied when loadFinished arrives.
 * User typing skips that path and goes straight to the web view and the delegate. The flag
 * m_findBarVisible decides between these paths, so it has to be set before a load is started.
 */
#include "app/preview/VTSourceViewSearchController.h"

#include <QApplication>
#include <QColor>
#include <QColorSpace>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/preview/VFWebView.h"
#include "platform/ui/AppearanceSource.h"

// ---- VTSourceViewAppearance ----

bool VTSourceViewAppearance::isDarkAppearance(std::optional<bool> dark) {
    // An explicit value wins; the shared appearance source is asked only when there is none.
    if (dark) return *dark;
    return platform::AppearanceSource::shared().isDark();
}

QString VTSourceViewAppearance::schemeNameForAppearance(std::optional<bool> dark) {
    return isDarkAppearance(dark) ? QStringLiteral("PageSchemePreviewDark")
                                  : QStringLiteral("PageSchemePreview");
}

// ---- VTSourceViewSearchController ----

namespace {

QPushButton* navigationButton(QWidget* parent, QStyle::StandardPixmap icon) {
    auto* b = new QPushButton(parent);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setFixedSize(24, 22);
    return b;
}

}  // namespace

VTSourceViewSearchController::VTSourceViewSearchController(QWidget* container,
                                                           QWidget* legacyScrollView,
                                                           QObject* parent)
    : QObject(parent), m_container(container), m_legacyScrollView(legacyScrollView) {
    if (m_legacyScrollView) m_legacyScrollView->show();
    m_host = new QWidget(container);
    // The host sits in no layout of the container, so its size is copied here and again in
    // eventFilter on each resize of the container.
    m_host->setGeometry(container ? container->rect() : QRect());
    if (container) container->installEventFilter(this);
    auto* column = new QVBoxLayout(m_host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new QWidget(m_host);
    m_bar->setAutoFillBackground(true);
    m_bar->setBackgroundRole(QPalette::Window);
    // The bar is collapsed by height, while visibility is switched on the host;
    // showFindBarWithQuery gives it kBarHeight and hideFindBar sets it back to 0.
    m_bar->setFixedHeight(0);
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    m_field = new QLineEdit(m_bar);
    m_field->setPlaceholderText(QStringLiteral("Find in source"));
    m_field->setMinimumWidth(220);
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    m_previous = navigationButton(m_bar, QStyle::SP_ArrowLeft);
    m_next = navigationButton(m_bar, QStyle::SP_ArrowRight);
    m_cancel = new QPushButton(QStringLiteral("✕"), m_bar);
    m_cancel->setFixedSize(24, 22);
    m_cancel->setToolTip(QStringLiteral("Close Find (Esc)"));
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(m_previous, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(m_next, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_webView = new VFWebView(m_host);
    m_webView->setSearchBar(m_field);
    m_webView->setSearchBarView(m_bar);
    m_webView->setContainerView(m_host);
    column->addWidget(m_bar);
    column->addWidget(m_webView, 1);
    m_host->hide();

    connect(m_previous, &QPushButton::clicked, this, [this] { findPrevious(); });
    connect(m_next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { hideFindBar(); });
    // textEdited reports edits by the user but not setText or clear, so filling the field on
    // opening and emptying it on closing do not reach the delegate through this path.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        applyLiveSearchQuery(text);
        persistFindString(text);
    });
    connect(m_webView, &platform::WebView::loadFinished, this, [this](bool) {
        // Every finished load starts with a clean find state; a query waiting for the page
        // goes in after that reset, so it is not lost to it.
        m_webView->didStartProvisionalLoad();
        // The exchange empties the pending query, so a later load that finishes without one does
        // not bring back an old search. The bar may also have been closed while the page was
        // loading, hence the visibility test that follows.
        const QString pending = std::exchange(m_pendingQuery, QString());
        if (m_findBarVisible && !pending.isEmpty()) applyLiveSearchQuery(pending);
    });
}

VTSourceViewSearchController::~VTSourceViewSearchController() {
    // The container is not owned and may already be gone; the QPointer is null in that case.
    if (m_container) m_container->removeEventFilter(this);
}

// Resizes are observed and still passed on, so the container handles them as usual. Escape in the
// field is consumed, which keeps it from also acting on the surrounding window.
bool VTSourceViewSearchController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_container && event->type() == QEvent::Resize)
        m_host->setGeometry(m_container->rect());
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        hideFindBar();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool VTSourceViewSearchController::hasLongLines(const QString& source) {
    // No line can be longer than the whole text, so short sources skip the scan.
    if (source.size() <= kLongLineLimit) return false;
    qsizetype run = 0;
    for (const QChar c : source) {
        const char16_t u = c.unicode();
        // Any of these line or paragraph breaks ends a run, and CR LF simply resets it twice. A
        // run of exactly 8000 characters is still short; the 8001st returns true without reading
        // the rest.
        if (u == '\n' || u == '\r' || u == 0x85 || u == 0x2028 || u == 0x2029 || u == 0x0B ||
            u == 0x0C) {
            run = 0;
            continue;
        }
        if (++run > kLongLineLimit) return true;
    }
    return false;
}

QString VTSourceViewSearchController::hexString(const QColor& color) {
    if (!color.isValid()) return QStringLiteral("#ffffff");
    const QColor rgb = color.toRgb();
    // Clamping keeps a component within two hexadecimal digits even if the colour lies outside the
    // usual range. For example 0.5 gives 127.5, rounds to 128 and is written as 80; 0 is padded to
    // 00.
    auto component = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return QStringLiteral("#%1%2%3")
        .arg(component(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString VTSourceViewSearchController::wrappedSourceDocumentHTML() const {
    QString escaped = m_sourceHTML;
    // The ampersand has to be replaced first. Done last, it would turn the &lt; made from a < into
    // &amp;lt;, and the page would show the entity instead of the character.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    // A long source is shown in blocks of whole lines: a change inside one (a highlighted
    // match) then lays out that block again, not the whole text, and a block's last line
    // break starts no line of its own, so the text looks as it would in one piece.
    if (escaped.size() > kSourceBlockLength) {
        QString blocks;
        // The 40 extra characters per block cover the 35 of the opening and closing span tags, so
        // the string seldom has to grow while it is built.
        blocks.reserve(escaped.size() + escaped.size() / kSourceBlockLength * 40);
        // A line break right after the pre's start tag is dropped by the parser, as before.
        qsizetype from = escaped.startsWith(QLatin1Char('\n')) ? 1 : 0;
        if (from) blocks += QLatin1Char('\n');
        while (from < escaped.size()) {
            // The search starts a full block length ahead, so a block ends at the first line break
            // at or after that point. With from at 0 and a line break at 16500, the block is
            // characters 0 to 16500 and the next starts at 16501. Cutting after a line break also
            // means that an entity is never split. Without a further line break the rest becomes
            // one block, however long. Lengths here count escaped characters.
            const qsizetype newline = escaped.indexOf(QLatin1Char('\n'), from + kSourceBlockLength);
            const qsizetype to = newline < 0 ? escaped.size() : newline + 1;
            blocks += QLatin1String("<span style=\"display:block\">");
            blocks += QStringView(escaped).mid(from, to - from);
            blocks += QLatin1String("</span>");
            from = to;
        }
        escaped = std::move(blocks);
    }
    // Line length is judged on the raw source, the same test updateSourceHTML uses, so entities
    // added by escaping cannot make a line count as long.
    const QString wrapping = hasLongLines(m_sourceHTML)
                                 ? QStringLiteral("white-space:pre;")
                                 : QStringLiteral("white-space:pre-wrap;word-wrap:break-word;");
    // Only the head goes through arg; the source is appended afterwards, so a %1 in the user's
    // text is not taken for a placeholder.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;"
                          "padding:0;background:%1;color:%2;} pre{margin:0;padding:20px;font:14px "
                          "Menlo,Monaco,monospace;%3}</style></head><body><pre id=\"vt-source\">")
               .arg(m_backgroundHex, m_textHex, wrapping) +
           escaped + QStringLiteral("</pre></body></html>");
}

// Starts the load and leaves the search to the loadFinished handler, since highlighting now would
// be lost with the page being replaced. The pending query is set before loadHtml so that it is in
// place whenever the load finishes. With the bar hidden it is emptied, which also drops a query
// left from an earlier load.
void VTSourceViewSearchController::loadSourceHTMLNow() {
    m_deferredSourceLoad = false;
    const QString remembered = m_field->text();
    m_webView->didStartProvisionalLoad();
    m_pendingQuery = m_findBarVisible ? remembered : QString();
    m_webView->loadHtml(wrappedSourceDocumentHTML(), QUrl());
}

void VTSourceViewSearchController::updateSourceHTML(const QString& source) {
    m_sourceHTML = source;
    // The source is stored in either case, so a deferred load later uses the newest text. Until
    // then the web view keeps whatever page it had. An open bar forces the load at once, because
    // the user is looking at the page.
    if (!m_findBarVisible && hasLongLines(m_sourceHTML)) {
        m_deferredSourceLoad = true;
        return;
    }
    loadSourceHTMLNow();
}

void VTSourceViewSearchController::updateAppearanceWithBackgroundColor(const QColor& background,
                                                                       const QColor& text) {
    m_backgroundHex = hexString(background);
    m_textHex = hexString(text);
    // The colours are written into the page's style, so a change needs a rebuilt page. A null
    // source skips this; an empty but non-null one does not.
    if (!m_sourceHTML.isNull()) updateSourceHTML(m_sourceHTML);
}

void VTSourceViewSearchController::persistFindString(const QString& text) {
    // The delegate is a plain pointer that is not owned, so it must outlive this controller or be
    // cleared with setDelegate.
    if (m_delegate) m_delegate->sourceViewSearchControllerDidUpdateFindString(this, text);
}

void VTSourceViewSearchController::applyLiveSearchQuery(const QString& text) {
    if (!text.isEmpty()) m_webView->highlightQuery(VFSearchQuery(text, false));
    else m_webView->dropQueryAndClear();
}

void VTSourceViewSearchController::refocusSearchField() {
    if (!m_field->window() || !m_field->window()->isVisible()) return;
    // The selection is read before setFocus, which may change it, and put back afterwards. Start
    // and length are limited to the text: with 3 characters, a selection from 1 can cover at most
    // 2. Without a selection selectionStart is -1 and the cursor goes to the end.
    const int start = m_field->selectionStart();
    const int length = m_field->selectionLength();
    m_field->setFocus(Qt::OtherFocusReason);
    const int size = int(m_field->text().size());
    if (start >= 0) m_field->setSelection(std::min(start, size), std::min(length, size - std::min(start, size)));
    else m_field->setCursorPosition(size);
}

// Shows either the overlay or the plain source view. The flag is set first, and raise puts the
// host above its siblings in the container.
void VTSourceViewSearchController::setFindBarVisible(bool visible) {
    m_findBarVisible = visible;
    m_host->setVisible(visible);
    if (m_legacyScrollView) m_legacyScrollView->setVisible(!visible);
    if (visible) m_host->raise();
}

void VTSourceViewSearchController::showFindBarWithQuery(const QString& query) {
    // With the bar already open the query argument is ignored: what the user typed stays and is
    // selected, ready to be replaced.
    if (m_findBarVisible) {
        refocusSearchField();
        if (!m_field->text().isEmpty()) m_field->selectAll();
        return;
    }
    setFindBarVisible(true);
    m_bar->setFixedHeight(kBarHeight);
    if (m_host->layout()) m_host->layout()->activate();
    m_field->setText(query);
    // loadSourceHTMLNow reads both the visibility flag and the field's text to choose the pending
    // query, so both are set above. A page that is already loaded takes the query directly.
    if (m_deferredSourceLoad) loadSourceHTMLNow();
    else if (!query.isEmpty()) applyLiveSearchQuery(query);
    refocusSearchField();
    if (m_field->window() && m_field->window()->isVisible() && !query.isEmpty()) m_field->selectAll();
}

void VTSourceViewSearchController::hideFindBar() {
    if (!m_findBarVisible) return;
    // Saved before the field is cleared, so the delegate receives the last search text and not an
    // empty one.
    persistFindString(m_field->text());
    setFindBarVisible(false);
    m_bar->setFixedHeight(0);
    m_field->clear();
    // The query goes with the bar: clearing alone would highlight it again.
    m_webView->dropQueryAndClear();
    if (m_host->layout()) m_host->layout()->activate();
    if (m_legacyScrollView && m_legacyScrollView->window()) m_legacyScrollView->setFocus(Qt::OtherFocusReason);
}

// With the bar hidden this opens it and does not step; stepping starts with the next call. The
// focus goes back to the field afterwards so typing can continue. findPrevious works the same way.
void VTSourceViewSearchController::findNext() {
    if (!m_findBarVisible) {
        showFindBarWithQuery(m_field->text());
        return;
    }
    m_webView->nextResult();
    refocusSearchField();
}

void VTSourceViewSearchController::findPrevious() {
    if (!m_findBarVisible) {
        showFindBarWithQuery(m_field->text());
        return;
    }
    m_webView->prevResult();
    refocusSearchField();
}

void VTSourceViewSearchController::scrollToPlainText(const QString& text) {
    // Text taken from the preview may carry surrounding white space that would spoil a match; text
    // of nothing else starts no search.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    m_webView->searchFor(trimmed, true, false, false);
}
