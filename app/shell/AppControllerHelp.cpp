// The help actions of the delegate: the Markdown reference and keyboard shortcuts panels (each
// a small window with a web view over a page of the resources), the built-in help window and
// the help book; and the run-time localisation of the shortcuts page.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>
#include <QWidget>

#include "app/document/VTLocalizedStrings.h"
#include "app/shell/AppController.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Workspace.h"

namespace {

// One row of the shortcuts page's text table. Both pointers refer to string literals that live as
// long as the program, so nothing is owned or freed. The bytes are UTF-8, because some texts hold
// signs such as ⌘ or →, and readers must decode them with QString::fromUtf8.
struct KeyText {
    // Must equal the value of the page's data-l10n-key attribute exactly, case included. The
    // localiser ends a key at the first double quote and passes over keys longer than 128
    // characters, so a key has to stay within both limits.
    const char* key;
    // Plain text, not HTML: escapeHTML is applied when the text goes into the page, so quotes and
    // ampersands are written here as they should be read.
    const char* english;
};

// A page element whose key has no row here keeps the text written in the page. Row order becomes
// the order of VTKBShortcutsKeys. Keys should be unique: a repeated one would appear twice in that
// list, while the hash of English texts would keep the later row alone.
const KeyText kKeyTexts[] = {
    {"kbs.panelTitle", "Keyboard Shortcuts"},
    {"kbs.header.function", "Function"},
    {"kbs.header.shortcut", "Shortcut"},
    {"kbs.nav.application", "Application"},
    {"kbs.nav.dingusEditor", "Dingus Editor"},
    {"kbs.nav.previewNav", "Preview Nav"},
    {"kbs.nav.quickToggles", "Quick Toggles"},
    {"kbs.nav.readingMode", "Reading Mode"},
    {"kbs.nav.tocNav", "TOC Nav"},
    {"kbs.caption.autoscroll", "Autoscroll"},
    {"kbs.caption.bookmarking", "Bookmarking"},
    {"kbs.caption.misc", "Misc"},
    {"kbs.caption.navigation", "Navigation"},
    {"kbs.caption.proofreading", "Proofreading"},
    {"kbs.caption.readingMode", "Reading Mode"},
    {"kbs.caption.search", "Search"},
    {"kbs.caption.tableOfContents", "Table of Contents"},
    {"kbs.action.clipboardPreview", "Clipboard Preview"},
    {"kbs.action.close", "Close"},
    {"kbs.action.closeAll", "Close All"},
    {"kbs.action.collapseAllSections", "Collapse All Sections"},
    {"kbs.action.copy", "Copy"},
    {"kbs.action.copyHTMLSource", "Copy HTML Source"},
    {"kbs.action.copyMarkdown", "Copy Markdown"},
    {"kbs.action.copyRichText", "Copy Rich Text"},
    {"kbs.action.cut", "Cut"},
    {"kbs.action.darkMode", "High Contrast"},
    {"kbs.action.decreaseTextSize", "Decrease Text Size"},
    {"kbs.action.detailedStatistics", "Detailed Statistics"},
    {"kbs.action.documentStatistics", "Document Statistics"},
    {"kbs.action.expandAllSections", "Expand All Sections"},
    {"kbs.action.export", "Export"},
    {"kbs.action.extractFromURL", "Extract from URL"},
    {"kbs.action.filterScrivenerDocuments", "Filter Scrivener Documents"},
    {"kbs.action.findInPreview", "Find in Preview"},
    {"kbs.action.findNext", "Find Next"},
    {"kbs.action.findPrevious", "Find Previous"},
    {"kbs.action.floatingStatistics", "Floating Statistics"},
    {"kbs.action.fullScreen", "Full Screen"},
    {"kbs.action.gearMenu", "Gear Menu"},
    {"kbs.action.highlightKeywords", "Highlight Keywords"},
    {"kbs.action.highlightMarkupErrors", "Highlight Markup Errors"},
    {"kbs.action.historyBack", "History Back"},
    {"kbs.action.historyForward", "History Forward"},
    {"kbs.action.increaseTextSize", "Increase Text Size"},
    {"kbs.action.keepOnTop", "Keep Window on Top"},
    {"kbs.action.keywordDrawer", "Keyword Drawer"},
    {"kbs.action.manageStyles", "Manage Styles"},
    {"kbs.action.markReviewedAndNext", "Mark Reviewed and Open Next"},
    {"kbs.action.minimize", "Minimize"},
    {"kbs.action.newFile", "New File"},
    {"kbs.action.nextTab", "Next Tab"},
    {"kbs.action.open", "Open"},
    {"kbs.action.openInEditor", "Open in Editor"},
    {"kbs.action.paste", "Paste"},
    {"kbs.action.previewClipboard", "Preview Clipboard"},
    {"kbs.action.previousTab", "Previous Tab"},
    {"kbs.action.print", "Print"},
    {"kbs.action.quickOpen", "Quick Open"},
    {"kbs.action.readabilityStatistics", "Readability Statistics"},
    {"kbs.action.redo", "Redo"},
    {"kbs.action.reloadPreview", "Reload Preview"},
    {"kbs.action.reopenLast", "Reopen Last Document"},
    {"kbs.action.resetTextSize", "Reset Text Size"},
    {"kbs.action.revealInFinder", "Reveal in Finder"},
    {"kbs.action.saveClipboardPreview", "Save Clipboard Preview"},
    {"kbs.action.saveDOCX", "Save DOCX"},
    {"kbs.action.saveHTML", "Save HTML"},
    {"kbs.action.savePDF", "Save PDF"},
    {"kbs.action.savePDFPaginated", "Save PDF (Paginated)"},
    {"kbs.action.saveRTF", "Save RTF"},
    {"kbs.action.selectAll", "Select All"},
    {"kbs.action.selectBuiltinStyle", "Select Builtin Style"},
    {"kbs.action.selectCustomStyle", "Select Custom Style"},
    {"kbs.action.selectTab", "Select Tab (if ⌘ 1–9 is set to tabs in Settings)"},
    {"kbs.action.settings", "Settings"},
    {"kbs.action.showCommentsAndFootnotes", "Show Comments and Footnotes"},
    {"kbs.action.showIncludedFileBoundaries", "Show Boundaries of Included Files"},
    {"kbs.action.showKeyboardShortcuts", "Show Keyboard Shortcuts"},
    {"kbs.action.showMarkdownReference", "Show Markdown Reference"},
    {"kbs.action.showStatusBars", "Show Status Bars"},
    {"kbs.action.showTitleBars", "Show Title Bars"},
    {"kbs.action.styleStealer", "Style Stealer"},
    {"kbs.action.toggleCustomProcessor", "Toggle Custom Processor"},
    {"kbs.action.toggleFountainScrivenerComments", "Toggle Fountain and Scrivener Comments"},
    {"kbs.action.toggleSourceView", "Toggle Source View"},
    {"kbs.action.toggleTOC", "Toggle Table of Contents"},
    {"kbs.action.undo", "Undo"},
    {"kbs.action.useSelectionForFind", "Use Selection for Find"},
    {"kbs.action.validateURLs", "Validate URLs"},
    {"kbs.action.visualizeWordRepetition", "Visualize Word Repetition"},
    {"kbs.action.dingus.bold", "Bold"},
    {"kbs.action.dingus.contractSelection", "Contract Selection"},
    {"kbs.action.dingus.cycleListMarker", "Cycle List Marker"},
    {"kbs.action.dingus.expandSelection", "Expand selection (word → delimiters → sentence → paragraph → block → document)"},
    {"kbs.action.dingus.findNext", "Find Next"},
    {"kbs.action.dingus.findPrevious", "Find Previous"},
    {"kbs.action.dingus.indent", "Indent"},
    {"kbs.action.dingus.indentTab", "Indent (Tab)"},
    {"kbs.action.dingus.insertLink", "Insert Link"},
    {"kbs.action.dingus.italic", "Italic"},
    {"kbs.action.dingus.magicFootnote", "Magic footnote: insert [^n] at caret and append matching [^n]: definition at end of document; jump between marker and definition when caret is on existing footnote"},
    {"kbs.action.dingus.magicReferenceLink", "Magic Reference Link"},
    {"kbs.action.dingus.moveParagraphDown", "Move Paragraph Down"},
    {"kbs.action.dingus.moveParagraphUp", "Move Paragraph Up"},
    {"kbs.action.dingus.open", "Open"},
    {"kbs.action.dingus.openInVantry", "Open Dingus in Vantry"},
    {"kbs.action.dingus.outdent", "Outdent"},
    {"kbs.action.dingus.outdentShiftTab", "Outdent (Shift-Tab)"},
    {"kbs.action.dingus.save", "Save"},
    {"kbs.action.dingus.saveAs", "Save As"},
    {"kbs.action.dingus.showFindBar", "Show Find Bar"},
    {"kbs.action.dingus.toggleOutputPane", "Toggle Output Pane"},
    {"kbs.action.previewNav.addNextBookmark", "Add Next Bookmark"},
    {"kbs.action.previewNav.autoscroll", "Autoscroll"},
    {"kbs.action.previewNav.bookmarkNearestHeadline", "Bookmark Nearest Headline"},
    {"kbs.action.previewNav.bookmarkScrollPosition", "Bookmark Scroll Position"},
    {"kbs.action.previewNav.closeOverlayDeselect", "Close Overlay or Deselect"},
    {"kbs.action.previewNav.criticMarkupNextPrev", "Next or Previous CriticMarkup Edit"},
    {"kbs.action.previewNav.cycleCommentsFootnotes", "Cycle Comments Footnotes"},
    {"kbs.action.previewNav.cycleEditMarkers", "Cycle Edit Markers"},
    {"kbs.action.previewNav.displayIncludedFilename", "Display Included Filename"},
    {"kbs.action.previewNav.displayMiniMap", "Display Mini Map"},
    {"kbs.action.previewNav.focusVisibleSection", "Focus Visible Section"},
    {"kbs.action.previewNav.historyBackForward", "History Back or Forward"},
    {"kbs.action.previewNav.jumpToBottom", "Jump to Bottom"},
    {"kbs.action.previewNav.jumpToTop", "Jump to Top"},
    {"kbs.action.previewNav.navigateAllHeaders", "Navigate All Headers"},
    {"kbs.action.previewNav.navigateAllHighlights", "Navigate All Highlights"},
    {"kbs.action.previewNav.navigateH1H2Headers", "Navigate H1 and H2 Headers"},
    {"kbs.action.previewNav.navigateTargetHighlights", "Navigate Target Highlights"},
    {"kbs.action.previewNav.nextPrevBookmarkNumeric", "Next or Previous Bookmark (Numeric)"},
    {"kbs.action.previewNav.nextPrevBookmarkPageOrder", "Next or Previous Bookmark (Page Order)"},
    {"kbs.action.previewNav.openFastSwitcher", "Open \"Fast Switcher\""},
    {"kbs.action.previewNav.reverseAutoscroll", "Reverse Autoscroll"},
    {"kbs.action.previewNav.scrollDownUp", "Scroll Down or Up"},
    {"kbs.action.previewNav.scrollFaster", "Scroll Faster"},
    {"kbs.action.previewNav.scrollToBookmark", "Scroll to Bookmark"},
    {"kbs.action.previewNav.showHideHelpHUD", "Show or Hide This Help"},
    {"kbs.action.previewNav.slowSpeedAutoscroll", "Slow Speed Autoscroll"},
    {"kbs.action.previewNav.zoomOverviewToggle", "Zoom Overview Toggle"},
    {"kbs.action.quickToggles.criticMarkupAlways", "Always Process CriticMarkup"},
    {"kbs.action.quickToggles.idsOnHeadlines", "IDs on Headlines"},
    {"kbs.action.quickToggles.processInsideHTML", "Process Markdown inside HTML"},
    {"kbs.action.quickToggles.retainLineBreaks", "Retain Line Breaks"},
    {"kbs.action.quickToggles.scrollToFirstEdit", "Scroll to First Edit"},
    {"kbs.action.quickToggles.showDiffMarkers", "Show Diff Markers"},
    {"kbs.action.quickToggles.smartTypography", "Smart Typography"},
    {"kbs.action.quickToggles.stripMMDMetadata", "Strip MultiMarkdown Metadata"},
    {"kbs.action.quickToggles.stripYAML", "Strip YAML Front Matter"},
    {"kbs.action.tocNav.clearSearchDismissTOC", "Clear Search or Dismiss TOC"},
    {"kbs.action.tocNav.openTOC", "Open TOC"},
    {"kbs.action.tocNav.openTOCQuickSearch", "Open TOC with Quick Search"},
    {"kbs.action.tocNav.openTOCSearchFocused", "Open TOC with Search Focused"},
    {"kbs.action.tocNav.scrollToSelection", "Scroll to Selection"},
    {"kbs.action.tocNav.selectFirstNextItem", "Select First or Next Item"},
    {"kbs.action.tocNav.selectFirstSearchResult", "Select First Search Result"},
    {"kbs.action.tocNav.selectPreviousItem", "Select Previous Item"},
    {"kbs.hud.addBookmark", "Add Bookmark"},
    {"kbs.hud.addNumberedBookmark", "Add Numbered Bookmark"},
    {"kbs.hud.advancedStatisticsFloating", "Advanced Statistics Floating"},
    {"kbs.hud.advancedStatisticsOverlay", "Advanced Statistics Overlay"},
    {"kbs.hud.autoscroll", "Autoscroll"},
    {"kbs.hud.basicStatisticsDrawer", "Basic Statistics Drawer"},
    {"kbs.hud.bookmarkNearestHeadline", "Bookmark Nearest Headline"},
    {"kbs.hud.clearAllBookmarks", "Clear All Bookmarks"},
    {"kbs.hud.clearFocusedBookmark", "Clear Focused Bookmark"},
    {"kbs.hud.closeOverlayDeselect", "Close Overlay or Deselect"},
    {"kbs.hud.cssElementSearch", "CSS Element Search"},
    {"kbs.hud.cycleCommentsFootnotes", "Cycle Comments Footnotes"},
    {"kbs.hud.cycleEditMarkers", "Cycle Edit Markers"},
    {"kbs.hud.editCurrentFile", "Edit Current File"},
    {"kbs.hud.editVisibleIncludedFile", "Edit Visible Included File"},
    {"kbs.hud.goToNextError", "Go to Next Error"},
    {"kbs.hud.goToPreviousError", "Go to Previous Error"},
    {"kbs.hud.navigateAllHeaders", "Navigate All Headers"},
    {"kbs.hud.navigateAllHighlights", "Navigate All Highlights"},
    {"kbs.hud.navigateH1H2Headers", "Navigate H1 and H2 Headers"},
    {"kbs.hud.navigateTargetHighlights", "Navigate Target Highlights"},
    {"kbs.hud.nextPrevBookmarkNumeric", "Next or Previous Bookmark (Numeric)"},
    {"kbs.hud.nextPrevBookmarkPageOrder", "Next or Previous Bookmark (Page Order)"},
    {"kbs.hud.openFastSwitcher", "Open \"Fast Switcher\""},
    {"kbs.hud.openGearMenu", "Open Gear Menu"},
    {"kbs.hud.playPauseAutoscroll", "Play or Pause Autoscroll"},
    {"kbs.hud.quickActionsPalette", "Quick Actions Palette"},
    {"kbs.hud.readabilityStatisticsDrawer", "Readability Statistics Drawer"},
    {"kbs.hud.readingComment", "Reading Comment"},
    {"kbs.hud.readingHighlight", "Reading Highlight"},
    {"kbs.hud.readingNextPrevUnit", "Reading Mode: Next or Previous Unit"},
    {"kbs.hud.regexSearch", "Regex Search"},
    {"kbs.hud.revealCurrentFile", "Reveal Current File"},
    {"kbs.hud.reverseAutoscroll", "Reverse Autoscroll"},
    {"kbs.hud.scrollDownUp", "Scroll Down or Up"},
    {"kbs.hud.scrollFaster", "Scroll Faster"},
    {"kbs.hud.search", "Search"},
    {"kbs.hud.searchNextPrevious", "Search Next or Previous"},
    {"kbs.hud.showCommentsSidebar", "Show Comments Sidebar"},
    {"kbs.hud.showGrammarWithSpelling", "Show Grammar with Spelling"},
    {"kbs.hud.showHideComments", "Show or Hide Comments"},
    {"kbs.hud.showSpellingErrors", "Show Spelling Errors"},
    {"kbs.hud.showStyleManager", "Show Style Manager"},
    {"kbs.hud.showStyleStealer", "Show Style Stealer"},
    {"kbs.hud.slowSpeedAutoscroll", "Slow Speed Autoscroll"},
    {"kbs.hud.tocOpenQuickSearch", "Open TOC with Quick Search"},
    {"kbs.hud.tocScrollToSelection", "TOC: Scroll to Selection"},
    {"kbs.hud.tocSelectFirstNext", "TOC: Select First or Next Item"},
    {"kbs.hud.tocSelectFirstSearch", "TOC: Select First Search Result"},
    {"kbs.hud.toggleDiffMarkers", "Toggle Diff Markers"},
    {"kbs.hud.toggleReadingMode", "Toggle Reading Mode"},
    {"kbs.hud.toggleSpeedRead", "Toggle Speed Read"},
    {"kbs.hud.validateExternalLinks", "Validate External Links"},
};

// Makes plain text fit for element content and for quoted attribute values. It looks at each
// character of the input once and appends to a separate string, so the ampersands it adds are not
// escaped again: a<b becomes a&lt;b, not a&amp;lt;b. Characters outside the five cases, surrogate
// halves included, pass through unchanged.
QString escapeHTML(const QString& text) {
    QString out;
    // The input length is a lower bound, as each character yields at least one; escapes beyond
    // that just make the string grow.
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
            case '&': out += QLatin1String("&amp;"); break;
            case '<': out += QLatin1String("&lt;"); break;
            case '>': out += QLatin1String("&gt;"); break;
            case '"': out += QLatin1String("&quot;"); break;
            // The numeric form is used because the named &apos; is not part of HTML 4.
            case '\'': out += QLatin1String("&#39;"); break;
            default: out += c;
        }
    }
    return out;
}

// Reads a page of the resources; "" when it is missing or unreadable.
QString readPage(const QString& path) {
    // Stops before QFile is asked to open a file with no name, which would only log a warning and
    // fail.
    if (path.isEmpty()) return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // Malformed UTF-8 does not fail here: the decoder puts replacement characters in its place, so
    // a damaged page still gives text.
    return QString::fromUtf8(file.readAll());
}

// A small floating panel holding one web view.
QWidget* makePanel(const QString& title, platform::WebView** view) {
    // The panel has no parent, so no other widget deletes it; whoever calls this must. The layout
    // and the web view are its children and go with it.
    auto* panel = new QWidget(nullptr, Qt::Tool);
    // Closing the panel only hides it. The object stays alive behind the pointer the controller
    // holds, until the next opening replaces it and deletes it explicitly.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setWindowTitle(title);
    auto* layout = new QVBoxLayout(panel);
    // Without this the style's default margins would leave a frame around the page.
    layout->setContentsMargins(0, 0, 0, 0);
    *view = new platform::WebView(panel);
    // The layout keeps the view at the full size of the panel when the user resizes it.
    layout->addWidget(*view);
    return panel;
}

}  // namespace

// The list is built on the first call and kept until the program ends, so the returned reference
// stays valid. Initialisation of a function's static is thread-safe in C++11 and later, so
// concurrent first calls build it once.
const QStringList& VTKBShortcutsKeys() {
    static const QStringList keys = [] {
        QStringList list;
        for (const KeyText& entry : kKeyTexts) list << QString::fromUtf8(entry.key);
        return list;
    }();
    return keys;
}

// The same table as a hash, for lookup by key; also built once, on first use. It has no order, so
// code that needs the table's order must use VTKBShortcutsKeys.
const QHash<QString, QString>& VTKBShortcutsEnglishTexts() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const KeyText& entry : kKeyTexts)
            t.insert(QString::fromUtf8(entry.key), QString::fromUtf8(entry.english));
        return t;
    }();
    return table;
}

// Both the page's elements and the panel's title get their text here, from the same string table.
// The result is plain text: it can go into a window title as it is, but must pass through
// escapeHTML before it goes into the page.
QString VTKBShortcutsLocalizedString(const QString& key) {
    return vtlocalized::lookup(key, QStringLiteral("KBShortcuts"), VTKBShortcutsEnglishTexts());
}

// One pass over the page: at each `data-l10n-key="K"` of a known key, the start tag's end, the
// element's text up to the next tag and that tag, when it is a closing one. The searches for
// the next ">" and "<" only move forward, so a damaged or huge page takes linear time.
QString VTLocalizeKBShortcutsHTMLText(const QString& html) {
    // Returns before a translation is looked up for each key in the table, which would be wasted
    // on an empty page.
    if (html.isEmpty()) return html;
    // Every known key is translated and escaped once, up front, so a key that occurs several times
    // in the page costs just a hash lookup. The hash is local and rebuilt on each call, unlike the
    // static key list.
    QHash<QString, QString> texts;
    for (const QString& key : VTKBShortcutsKeys()) texts.insert(key, escapeHTML(VTKBShortcutsLocalizedString(key)));
    // The opening quote is part of the marker, so the key starts right after it. An attribute
    // written with single quotes or with spaces around the equals sign does not match, and its
    // element keeps its text.
    static const QString marker = QStringLiteral("data-l10n-key=\"");
    const qsizetype n = html.size();
    // The start value -2 is below every position, so the first request for each character does a
    // real search.
    qsizetype nextGt = -2, nextLt = -2;  // memoised positions (-1: none left)
    // Gives the first c at or after from. It is right only while the from values used with one
    // memo never decrease: a remembered position at or past from is then still the first one. With
    // 40 remembered, a request from 25 returns 40 without a search, and one from 41 searches
    // again. Each character searched for needs its own memo.
    auto findFrom = [&](QChar c, qsizetype from, qsizetype& memo) {
        if (memo == -1) return qsizetype(-1);
        if (memo >= from) return memo;
        memo = html.indexOf(c, from);
        return memo;
    };
    QString out;
    // Leaves room for translations that are longer than the English: a page of 8000 characters
    // reserves 9000. A larger result still works, at the cost of a reallocation.
    out.reserve(n + n / 8);
    // Everything in html before this index has been dealt with: it is either in out already or was
    // replaced by a translation. It never passes the marker being examined.
    qsizetype copied = 0;
    qsizetype at = html.indexOf(marker);
    while (at >= 0) {
        const qsizetype keyStart = at + marker.size();
        const qsizetype quote = html.indexOf(u'"', keyStart);
        // The default when an element is not translated: go on just behind its marker, so that
        // marked elements nested inside it are still found. It is greater than at, so the loop
        // always advances.
        qsizetype resume = keyStart;
        // The first test rejects both an empty key and a missing quote, for which indexOf gives
        // -1. The limit of 128 keeps a stray quote far down the page from causing a long copy for
        // each marker.
        if (quote > keyStart && quote - keyStart <= 128) {
            const QString key = html.mid(keyStart, quote - keyStart);
            auto found = texts.constFind(key);
            const qsizetype gt = findFrom(u'>', quote + 1, nextGt);
            // An unknown key, or a start tag that never ends, leaves this part of the page as it
            // was.
            if (found != texts.cend() && gt >= 0) {
                const qsizetype lt = findFrom(u'<', gt + 1, nextLt);
                // The text is replaced only if the next tag is a closing one with a name. So
                // Copy</td> qualifies, but <b>Copy</b></td> does not, as replacing up to <b> would
                // put the translation in front of the old text. The test against n comes first
                // because at() must not be given an index past the end.
                if (lt >= 0 && lt + 2 < n && html.at(lt + 1) == u'/' && html.at(lt + 2) != u'>') {
                    // Nothing has been written yet, so a closing tag without its ">" still leaves
                    // the element unchanged.
                    const qsizetype close = findFrom(u'>', lt + 2, nextGt);
                    if (close >= 0) {
                        // Takes the untouched text since the last replacement, start tag included.
                        // For <td data-l10n-key="kbs.action.cut">Cut</td> at the start of a page,
                        // keyStart is 19, quote 33, gt 34, lt 38 and close 42: characters 0 to 34
                        // are copied, the translation follows, and the old "Cut" at 35 to 37 is
                        // dropped.
                        out += QStringView(html).mid(copied, gt + 1 - copied);
                        out += found.value();
                        // Set to the start of the closing tag, not its end: the tag goes out with
                        // the next piece copied or with the tail.
                        copied = lt;
                        resume = close + 1;
                    }
                }
            }
        }
        at = html.indexOf(marker, resume);
    }
    // The rest after the last replacement. When nothing was replaced, copied is still 0 and the
    // page comes back whole.
    out += QStringView(html).mid(copied);
    return out;
}

// A page that cannot be read gives the same empty result as an empty file; the shortcuts panel
// then opens with no content and reports no error.
QString VTLocalizeKBShortcutsHTML(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return QString();
    const QString text = QString::fromUtf8(file.readAll());
    return VTLocalizeKBShortcutsHTMLText(text);
}

// ---------------------------------------------------------------------------------------------
// The panels

void AppController::showMarkdownHelp() {
    // Each opening makes a new panel and puts the old one away.
    if (m_guidePanel) {
        // Hidden at once because deleteLater acts only when control is back in the event loop;
        // otherwise the old panel would stay on screen next to the new one for a while.
        m_guidePanel->hide();
        m_guidePanel->deleteLater();
    }
    platform::WebView* view = nullptr;
    QWidget* panel = makePanel(QStringLiteral("Markdown Reference"), &view);
    m_guidePanel = panel;
    m_guideView = view;
    const QString path = platform::ResourceLocator::resourcePath(QStringLiteral("MarkdownOverview"),
                                                                 QStringLiteral("html"));
    const QString page = readPage(path);
    // The base URL is the page's folder, against which its relative links, styles and images
    // resolve. The slash at the end is needed: relative resolution drops what follows the last
    // slash, so without it style.css would be sought one folder too high.
    view->loadHtml(page, path.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(path).absolutePath() + u'/'));
    panel->setMinimumSize(650, 500);
    if (panel->width() < 650) panel->resize(650, panel->height() < 500 ? 500 : panel->height());
    panel->show();
    // Showing a window does not by itself bring it to the front or give it the keyboard, hence the
    // two further calls.
    panel->raise();
    panel->activateWindow();
}

// Uses the same replacement steps as showMarkdownHelp. As the page is read and localised anew at
// each opening, an already open panel keeps its texts until this is called again.
void AppController::showKeyboardShortcuts() {
    if (m_kbShortcutsPanel) {
        m_kbShortcutsPanel->hide();
        m_kbShortcutsPanel->deleteLater();
    }
    platform::WebView* view = nullptr;
    QWidget* panel = makePanel(QString(), &view);
    m_kbShortcutsPanel = panel;
    m_kbShortcutsView = view;
    const QString path = platform::ResourceLocator::resourcePath(QStringLiteral("KBShortcuts"),
                                                                 QStringLiteral("html"));
    view->loadHtml(VTLocalizeKBShortcutsHTML(path),
                   path.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(path).absolutePath() + u'/'));
    // The panel was made with an empty title; the one set here comes from the same key table as
    // the page's texts.
    panel->setWindowTitle(VTKBShortcutsLocalizedString(QStringLiteral("kbs.panelTitle")));
    // Maximum and minimum have the same width, which fixes it at 410, while the height can be
    // changed between 480 and 1280. The initial 640 has to lie within that range.
    panel->setMaximumSize(410, 1280);
    panel->setMinimumSize(410, 480);
    panel->resize(410, 640);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// The hook is optional; where none is installed, the help book takes the place of the internal
// help.
void AppController::showVantryInternalHelp() {
    if (m_services.showInternalHelp)
        m_services.showInternalHelp();
    else
        showVantryHelp();
}

// Only builds the URL and does not check that the page exists. fromLocalFile does the encoding, so
// the space in the folder name is written plainly.
QUrl AppController::vantryHelpURL() {
    return QUrl::fromLocalFile(platform::ResourceLocator::resourcesFolder() +
                               QStringLiteral("/Vantry Help.help/Overview.html"));
}

// Tries three ways in order and stops at the first that works: the desktop's handler, the built-in
// help window, then a log entry and a beep.
void AppController::showVantryHelp() {
    const QUrl url = vantryHelpURL();
    // The desktop's program for HTML pages shows the help book; where there is none, or it is
    // Vantry itself, the built-in help window shows the same page.
    const QString handler = platform::Workspace::defaultApplicationForFile(url.toLocalFile()).id;
    // Compares the start of the handler's id without regard to case, so ids such as Vantry or
    // vantry.desktop both count as this program.
    const bool ours = handler.startsWith(QLatin1String("vantry"), Qt::CaseInsensitive);
    // The order of the tests matters: openURL has an effect and must come last, after the handler
    // is known to be another program. If it fails, control goes on to the built-in window.
    if (!handler.isEmpty() && !ours && platform::Workspace::openURL(url)) return;
    if (m_services.openHelpToPage) {
        // The window takes a page name, not a path: Overview.html is passed as Overview.
        m_services.openHelpToPage(QFileInfo(url.toLocalFile()).completeBaseName());
        return;
    }
    DDLogWarn(QStringLiteral("[AppController] Could not open the help book at %1").arg(url.toString()));
    beep();
}

// The view belongs to the panel, so callers must not delete it, nor hold it across a call of
// showKeyboardShortcuts, which puts a new view in its place.
platform::WebView* AppController::kbShortcutsView() const {
    return m_kbShortcutsView.data();
}
