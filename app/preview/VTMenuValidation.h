#pragma once
// Which commands of the document window's menus are enabled, checked or hidden for a
// document. The table works on a snapshot of the document (State); questions about the page
// are answered from the page's last state report, never by waiting for the page, and count
// as true only for an exact "true" (a page that has not loaded answers nothing).
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class MarkdownDocument;
class QAction;
class QMenu;
class VTPreviewWindow;

namespace VTMenuValidation {

// The page queries of the table, as the page script evaluates them.
extern const char* const kSpeedReadQuery;
extern const char* const kHorizontalQuery;
extern const char* const kReadingModeQuery;
extern const char* const kBookModeQuery;
extern const char* const kSelectionQuery;

struct State {
    bool isHTML = false;
    bool hasWebView = false;
    bool showComments = false;
    bool scrollToEditEnabled = false;
    bool followingVoice = false;
    bool teleprompterActive = false;
    bool deckActive = false;
    QStringList deckThemeIDs;          // in menu-tag order (tag 1 is the first)
    QString canonicalDeckTheme;        // "" for none
    QStringList deckAppearanceValues;
    QString canonicalDeckAppearance;
    bool includeChartVisible = false;
    bool hasCopyableMarkdown = false;
    int readingHighlightCount = 0;
    bool isFolder = false;
    bool isScrivener = false;
    bool isDuver = false;
    bool isRTF = false;
    bool isPDFImport = false;
    bool isFountain = false;
    bool fileOrBaseIsFileURL = false;
    bool scrivenerFilterPanelVisible = false;
    bool intelligenceMenuVisible = false;
    bool hasIntelligenceText = false;
    bool canOpenAlternateView = false;
    bool reviewModeActive = false;
    bool supportsFolderReview = false;
    bool isWordDocument = false;
    bool hasFileURL = false;
    bool spellingShowing = false;
    bool grammarShowing = false;
    bool proofing = false;
    bool tempKeywordsPanelOpen = false;
    // The page's answer to a query ("" when the page has not said).
    std::function<QString(const QString& query)> pageQuery;
};

struct Result {
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<bool> hidden;
    // openInEditor: the Word editor choice menu becomes the item's submenu.
    std::optional<bool> wordEditorSubmenu;
    bool known = false;  // the action is one of the table's
};

// The row for the action ("toggleSpeedRead:" ...) and the item's tag.
Result validate(const QString& action, int tag, const State& state);
// The snapshot of a document and its window.
State stateForDocument(MarkdownDocument* document, VTPreviewWindow* window);
// Applies the table to every item of the menu (and its submenus) whose "vtAction" property
// names a row; items of other actions are left as they are.
void validateMenu(QMenu* menu, const State& state);
// Validates the menu each time it is about to show.
void installOnMenu(QMenu* menu, std::function<State()> state);
// Adds what a subsystem above puts into every snapshot (the state of its panels and modes),
// run in the order added once the document's own fields are in. The subsystems add theirs
// from the program's start.
void addStateReporter(void (*reporter)(MarkdownDocument& document, State& state));

}  // namespace VTMenuValidation
