/*
 * Sets the enabled, checked and visible state of menu items from a snapshot of the document, taken
 * each time the menu is about to open. stateForDocument fills the snapshot and lets registered
 * reporters add to it; validate turns an action name, a tag and that snapshot into a Result
 * without touching any menu; validateMenu applies the results through the submenus. Questions
 * about the page go through the snapshot's pageQuery, which looks answers up in the page state
 * held by the window's bridge.
 */
#include "app/pipeline/VTScrollToEdit.h"
#include "app/preview/VTMenuValidation.h"
#include "app/pipeline/VTDeckSource.h"

#include <QAction>
#include <QMenu>
#include <mutex>
#include <vector>

#include "app/document/VTDeckRenderState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTProofingSwitches.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPageCommands.h"
#include "app/preview/VTPreviewWindow.h"

namespace VTMenuValidation {

// The text of a query is also the key under which its answer is looked up in the page state, so
// the side that fills in the answers must use exactly the same text. The answers are the strings
// 'true' and 'false', which pageTrue compares.
const char* const kSpeedReadQuery =
    "(Vantry.speedread && Vantry.speedread.active && Vantry.speedread.active()) ? 'true' : 'false'";
const char* const kHorizontalQuery =
    "(window.Vantry&&Vantry.util&&Vantry.util.isHorizontal&&Vantry.util.isHorizontal())?'true':'false'";
const char* const kReadingModeQuery =
    "(window.Vantry&&Vantry.readingmode&&Vantry.readingmode.active&&Vantry.readingmode.active())?'true':'false'";
// Here active is read as a value, whereas the queries above call it as a function.
const char* const kBookModeQuery = "(window.Vantry&&Vantry.pager&&Vantry.pager.active)?'true':'false'";
// Answered from the page state's own selection field instead of the table of query answers.
const char* const kSelectionQuery =
    "window.getSelection ? window.getSelection().toString().trim() : ''";

namespace {

// No callback, no valid page state and no recorded answer all count as false.
bool pageTrue(const State& s, const char* query) {
    return s.pageQuery && s.pageQuery(QString::fromLatin1(query)) == QLatin1String("true");
}

// The ID at position tag - 1, or "" for a tag outside the list.
QString idAtTag(const QStringList& ids, int tag) {
    // Tags count from 1, so tag 2 gives ids.at(1). An item without a tag property arrives as 0 and
    // gets "".
    if (tag < 1 || tag > ids.size()) return QString();
    return ids.at(tag - 1);
}

}  // namespace

// Names are compared exactly, with the trailing colon. A branch sets checked or hidden only where
// it has a say in them; left unset, they tell validateMenu to leave that side of the item alone. A
// branch that does not set enabled keeps the initial value of Result.
Result validate(const QString& action, int tag, const State& s) {
    Result r;
    r.known = true;
    const bool notHTML = !s.isHTML;
    const auto is = [&](const char* name) { return action == QLatin1String(name); };
    if (is("toggleShowComments:")) {
        r.checked = s.showComments;
        r.enabled = notHTML;
    } else if (is("toggleSpeedRead:")) {
        r.checked = pageTrue(s, kSpeedReadQuery);
        r.enabled = notHTML;
    } else if (is("toggleScrollToEditForWindow:")) {
        r.checked = s.scrollToEditEnabled;
    } else if (is("toggleFollowVoice:")) {
        r.checked = s.followingVoice;
        r.enabled = s.hasWebView;
    } else if (is("toggleTeleprompter:")) {
        r.checked = s.teleprompterActive;
        r.enabled = notHTML && s.hasWebView && !pageTrue(s, kHorizontalQuery);
    } else if (is("toggleDeck:")) {
        r.checked = s.deckActive;
        r.enabled = notHTML && s.hasWebView;
    } else if (is("presentDeck:")) {
        r.enabled = s.deckActive;
    } else if (is("deckTheme:")) {
        // The items of this submenu share one action and differ by tag, so the mark lands on the
        // one whose ID equals the current pick.
        r.checked = idAtTag(s.deckThemeIDs, tag) == s.canonicalDeckTheme;
        r.enabled = s.deckActive && notHTML;
    } else if (is("deckAppearance:")) {
        r.checked = idAtTag(s.deckAppearanceValues, tag) == s.canonicalDeckAppearance;
        r.enabled = s.deckActive && notHTML;
    } else if (is("toggleReadingMode:")) {
        r.checked = pageTrue(s, kReadingModeQuery);
        r.enabled = notHTML;
    } else if (is("toggleBookMode:")) {
        r.checked = pageTrue(s, kBookModeQuery);
        r.enabled = notHTML && !s.isFountain;
    } else if (is("toggleIncludesChart:")) {
        r.checked = s.includeChartVisible;
        r.enabled = notHTML && s.hasWebView;
    } else if (is("copyHighlightsAsCriticMarkup:") || is("importReadingHighlights:")) {
        r.enabled = notHTML;
    } else if (is("copyMarkdown:")) {
        r.enabled = s.hasCopyableMarkdown;
    } else if (is("exportReadingHighlights:")) {
        r.enabled = notHTML && s.readingHighlightCount > 0;
    } else if (is("injectHighlightsIntoDocument:")) {
        // Each excluded kind vetoes the command by itself, and the location must be a local file
        // too; for a document without a file URL the base URL is judged.
        r.enabled = notHTML && !s.isFolder && !s.isScrivener && !s.isDuver && !s.isRTF &&
                    !s.isPDFImport && s.fileOrBaseIsFileURL;
    } else if (is("speedReadFaster:") || is("speedReadSlower:") || is("toggleSpeedReadPause:")) {
        r.enabled = pageTrue(s, kSpeedReadQuery);
    } else if (is("startSpeedReadFromSelection:")) {
        // Calling an empty std::function throws, and a snapshot made without a document has no
        // pageQuery, so it is tested first.
        r.enabled = notHTML && s.pageQuery &&
                    !s.pageQuery(QString::fromLatin1(kSelectionQuery)).isEmpty();
    } else if (is("toggleScrivenerFilterPanel:")) {
        r.checked = s.isScrivener && s.scrivenerFilterPanelVisible;
        r.enabled = s.isScrivener;
    } else if (is("showDocumentIntelligencePanel:")) {
        // Set in both cases, so an item hidden at one opening appears again once the condition
        // holds.
        r.hidden = !s.intelligenceMenuVisible;
        r.enabled = s.intelligenceMenuVisible && notHTML && s.hasIntelligenceText;
    } else if (is("openAlternateView:")) {
        r.enabled = s.canOpenAlternateView;
    } else if (is("vt_toggleFolderReviewFromContextMenu:")) {
        r.checked = s.reviewModeActive;
        r.enabled = s.supportsFolderReview;
    } else if (is("openInEditor:")) {
        // validateMenu does not apply this flag; it reaches only a caller that reads the Result
        // itself.
        r.wordEditorSubmenu = s.isWordDocument;
    } else if (is("vt_toggleSpellingFromMenu:")) {
        r.checked = s.spellingShowing;
        r.enabled = notHTML && s.hasWebView;
    } else if (is("vt_toggleGrammarFromMenu:")) {
        r.checked = s.grammarShowing;
        r.enabled = notHTML && s.hasWebView;
    } else if (is("nextSpellingError:") || is("prevSpellingError:")) {
        r.enabled = notHTML && s.hasWebView && s.spellingShowing;
    } else if (is("toggleProofing:")) {
        r.checked = s.proofing;
        r.enabled = notHTML && s.hasWebView;
    } else if (is("checkWordRepetition:") || is("highlightAvoidWords:")) {
        r.enabled = notHTML && s.hasWebView;
    } else if (is("showTempKeywords:")) {
        r.checked = s.tempKeywordsPanelOpen;
        r.enabled = notHTML;
    } else if (is("vt_toggleManualTessaryRuleFromMenu:") || is("vt_setPinnedTessaryRuleFromMenu:") ||
               is("vt_clearPinnedTessaryRule:")) {
        r.enabled = s.hasFileURL;
    } else {
        // Clears the flag set at the top, and validateMenu then leaves the item as it found it.
        r.known = false;
    }
    return r;
}

namespace {

std::mutex& stateReportersMutex() {
    static std::mutex m;
    return m;
}

// A static inside a function exists from its first use, so reporters can register during static
// initialisation in any order of files.
std::vector<void (*)(MarkdownDocument&, State&)>& stateReporters() {
    static std::vector<void (*)(MarkdownDocument&, State&)> reporters;
    return reporters;
}

}  // namespace

// Reporters are kept for the life of the program and run in the order they were added; adding the
// same one twice runs it twice.
void addStateReporter(void (*reporter)(MarkdownDocument& document, State& state)) {
    if (!reporter) return;
    std::lock_guard lock(stateReportersMutex());
    stateReporters().push_back(reporter);
}

State stateForDocument(MarkdownDocument* doc, VTPreviewWindow* window) {
    State s;
    // Without a document the snapshot keeps its initial values and has no pageQuery.
    if (!doc) return s;
    s.isHTML = doc->isHTML();
    s.hasWebView = doc->webView() != nullptr;
    s.showComments = VTProofingSwitches::of(*doc).showComments();
    s.scrollToEditEnabled = VTScrollToEdit::of(*doc).scrollToEditEnabled();
    s.includeChartVisible = VTPageCommands::of(*doc).showingIncludeChart();
    s.hasCopyableMarkdown = !doc->text().isEmpty() || !doc->renderTexts().html().isEmpty();
    s.isFolder = doc->isFolder();
    s.isScrivener = doc->isScrivenerDocument();
    s.isDuver = doc->kind().isDuverDocument;
    s.isRTF = doc->isRTFDocument();
    s.isPDFImport = doc->isPDFImportDocument();
    s.isFountain = doc->isFountainDocument();
    const QUrl target = !doc->fileURL().isEmpty() ? doc->fileURL() : doc->baseURL();
    s.fileOrBaseIsFileURL = target.isLocalFile();
    s.canOpenAlternateView = VTDocumentViews::of(*doc).canOpenAlternateView();
    s.reviewModeActive = MarkdownDocument::services()->isReviewModeActive(*doc);
    s.isWordDocument = doc->kind().isDOCXDocument;
    s.hasFileURL = !doc->fileURL().isEmpty();
    s.spellingShowing = VTProofingSwitches::of(*doc).spellingShowing();
    s.grammarShowing = VTProofingSwitches::of(*doc).grammarShowing();
    s.proofing = VTDocumentSettings::of(*doc).proofing();
    s.deckActive = VTDeckRenderState::of(*doc).deckActive();
    s.deckThemeIDs = VTDeckSource::themeIDs();
    // Both picks are brought to their canonical form, since validate compares them with the listed
    // IDs by plain equality.
    s.canonicalDeckTheme =
        VTDeckSource::canonicalThemeID(VTDocumentWindowState::of(*doc).deckThemePick());
    s.deckAppearanceValues = VTDeckSource::appearanceValues();
    s.canonicalDeckAppearance =
        VTDeckSource::canonicalAppearance(VTDocumentWindowState::of(*doc).deckAppearancePick());
    std::vector<void (*)(MarkdownDocument&, State&)> reporters;
    {
        std::lock_guard lock(stateReportersMutex());
        // The list is copied so that no reporter runs under the lock; one that called
        // addStateReporter would otherwise block on the mutex its own thread holds.
        reporters = stateReporters();
    }
    // Reporters run after the fields above are filled, so they can read or override them, but
    // before pageQuery is set.
    for (auto reporter : reporters) reporter(*doc, s);
    // The snapshot can outlive the window, so the callback holds a guarded pointer and answers ""
    // once the window is gone.
    QPointer<VTPreviewWindow> w(window);
    s.pageQuery = [w](const QString& query) -> QString {
        if (!w || !w->bridge()) return QString();
        const VTPageState page = w->bridge()->pageState();
        if (!page.valid) return QString();
        if (query == QLatin1String(kSelectionQuery)) return page.selection.trimmed();
        // A query without a recorded answer yields an invalid variant, which reads as "".
        return page.queries.value(query).toString();
    };
    return s;
}

void validateMenu(QMenu* menu, const State& state) {
    if (!menu) return;
    for (QAction* item : menu->actions()) {
        // Submenus are handled before the item's own action is looked at, so those under an item
        // without an action are still reached. The comparison keeps a menu holding its own action
        // from recursing forever.
        if (item->menu() && item->menu() != menu) validateMenu(item->menu(), state);
        const QString action = item->property("vtAction").toString();
        if (action.isEmpty()) continue;
        const Result r = validate(action, item->property("tag").toInt(), state);
        if (!r.known) continue;
        item->setEnabled(r.enabled);
        if (r.checked) {
            // A check mark shows only on a checkable action. Setting it here emits toggled() but
            // not triggered(), so a command connected to triggered() does not run.
            item->setCheckable(true);
            item->setChecked(*r.checked);
        }
        // The value is inverted because Result says hidden while the action takes visible.
        if (r.hidden) item->setVisible(!*r.hidden);
    }
}

void installOnMenu(QMenu* menu, std::function<State()> state) {
    if (!menu || !state) return;
    // The snapshot is taken afresh at each opening. Slots run in the order they were connected, so
    // one that fills the menu on aboutToShow must be connected earlier for its items to be
    // validated. With the menu as context the connection ends with it.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, state] { validateMenu(menu, state()); });
}

}  // namespace VTMenuValidation
