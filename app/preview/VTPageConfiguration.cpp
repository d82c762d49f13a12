// The page configuration: the settings and document state the page script reads at once
// ("getAllPreferences"), with the keyboard-help, tip, reading and teleprompter texts.
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTProofingSwitches.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPageCommands.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/Metadata.h"
#include "app/processing/PrintStyles.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"

namespace {

// "closeAll" -> "Close All", "saveHTML" -> "Save HTML".
QString wordsOf(const QString& name) {
    // A space goes before a capital that follows a lowercase letter, or that follows anything else
    // but has a lowercase letter after it. In "copyHTMLSource" the H comes after y, the T, M and L
    // get no space, and the S is followed by o, which gives "Copy HTML Source". Digits have no
    // case, so "navigateH1H2Headers" gives "Navigate H1H2 Headers".
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // The i > 0 test must come first to keep name.at(i - 1) in range, and i + 1 is checked
        // before looking past the last letter. A plural after capitals also splits: "validateURLs"
        // gives "Validate UR Ls", so that key takes its text from the fixed table further down.
        const bool boundary = i > 0 && c.isUpper() &&
                              (name.at(i - 1).isLower() ||
                               (i + 1 < name.size() && name.at(i + 1).isLower()));
        if (boundary) out += u' ';
        out += i == 0 ? c.toUpper() : c;
    }
    return out;
}

// A run of keys that share a prefix. The prefix carries its closing dot, so prefix plus name is
// the whole key, and it points at a string literal that lives as long as the program.
struct ShortcutGroup {
    const char* prefix;
    QStringList names;
};

// Names repeat between groups, as "findNext" does under "kbs.action." and "kbs.action.dingus.", so
// only the prefix keeps their keys apart. Changing a name changes both the key looked up in the
// "KBShortcuts" table and the English words derived from it.
const QList<ShortcutGroup>& shortcutGroups() {
    // Built on the first call and then kept, so the returned reference stays valid.
    static const QList<ShortcutGroup> groups = {
        {"kbs.action.",
         {"clipboardPreview", "close", "closeAll", "collapseAllSections", "copy", "copyHTMLSource",
          "copyMarkdown", "copyRichText", "cut", "darkMode", "decreaseTextSize",
          "detailedStatistics", "documentStatistics", "expandAllSections", "export",
          "extractFromURL", "filterScrivenerDocuments", "findInPreview", "findNext",
          "findPrevious", "floatingStatistics", "fullScreen", "gearMenu", "highlightKeywords",
          "highlightMarkupErrors", "historyBack", "historyForward", "increaseTextSize",
          "keepOnTop", "keywordDrawer", "manageStyles", "markReviewedAndNext", "minimize",
          "newFile", "nextTab", "open", "openInEditor", "paste", "previewClipboard",
          "previousTab", "print", "quickOpen", "readabilityStatistics", "redo", "reloadPreview",
          "reopenLast", "resetTextSize", "revealInFinder", "saveClipboardPreview", "saveDOCX",
          "saveHTML", "savePDF", "savePDFPaginated", "saveRTF", "selectAll", "selectBuiltinStyle",
          "selectCustomStyle", "selectTab", "settings", "showCommentsAndFootnotes",
          "showIncludedFileBoundaries", "showKeyboardShortcuts", "showMarkdownReference",
          "showStatusBars", "showTitleBars", "styleStealer", "toggleCustomProcessor",
          "toggleFountainScrivenerComments", "toggleSourceView", "toggleTOC", "undo",
          "useSelectionForFind", "validateURLs", "visualizeWordRepetition"}},
        {"kbs.action.dingus.",
         {"bold", "contractSelection", "cycleListMarker", "expandSelection", "findNext",
          "findPrevious", "indent", "indentTab", "insertLink", "italic", "magicFootnote",
          "magicReferenceLink", "moveParagraphDown", "moveParagraphUp", "open", "openInVantry",
          "outdent", "outdentShiftTab", "save", "saveAs", "showFindBar", "toggleOutputPane"}},
        {"kbs.action.previewNav.",
         {"addNextBookmark", "autoscroll", "bookmarkNearestHeadline", "bookmarkScrollPosition",
          "closeOverlayDeselect", "criticMarkupNextPrev", "cycleCommentsFootnotes",
          "cycleEditMarkers", "displayIncludedFilename", "displayMiniMap", "focusVisibleSection",
          "historyBackForward", "jumpToBottom", "jumpToTop", "navigateAllHeaders",
          "navigateAllHighlights", "navigateH1H2Headers", "navigateTargetHighlights",
          "nextPrevBookmarkNumeric", "nextPrevBookmarkPageOrder", "openFastSwitcher",
          "reverseAutoscroll", "scrollDownUp", "scrollFaster", "scrollToBookmark",
          "showHideHelpHUD", "slowSpeedAutoscroll", "zoomOverviewToggle"}},
        {"kbs.action.quickToggles.",
         {"criticMarkupAlways", "idsOnHeadlines", "processInsideHTML", "retainLineBreaks",
          "scrollToFirstEdit", "showDiffMarkers", "smartTypography", "stripMMDMetadata",
          "stripYAML"}},
        {"kbs.action.tocNav.",
         {"clearSearchDismissTOC", "openTOC", "openTOCQuickSearch", "openTOCSearchFocused",
          "scrollToSelection", "selectFirstNextItem", "selectFirstSearchResult",
          "selectPreviousItem"}},
        {"kbs.caption.",
         {"autoscroll", "bookmarking", "misc", "navigation", "proofreading", "readingMode",
          "search", "tableOfContents"}},
        {"kbs.header.", {"function", "shortcut"}},
        {"kbs.hud.",
         {"addBookmark", "addNumberedBookmark", "advancedStatisticsFloating",
          "advancedStatisticsOverlay", "autoscroll", "basicStatisticsDrawer",
          "bookmarkNearestHeadline", "clearAllBookmarks", "clearFocusedBookmark",
          "closeOverlayDeselect", "cssElementSearch", "cycleCommentsFootnotes", "cycleEditMarkers",
          "editCurrentFile", "editVisibleIncludedFile", "goToNextError", "goToPreviousError",
          "navigateAllHeaders", "navigateAllHighlights", "navigateH1H2Headers",
          "navigateTargetHighlights", "nextPrevBookmarkNumeric", "nextPrevBookmarkPageOrder",
          "openFastSwitcher", "openGearMenu", "playPauseAutoscroll", "quickActionsPalette",
          "readabilityStatisticsDrawer", "readingComment", "readingHighlight",
          "readingNextPrevUnit", "regexSearch", "revealCurrentFile", "reverseAutoscroll",
          "scrollDownUp", "scrollFaster", "search", "searchNextPrevious", "showCommentsSidebar",
          "showGrammarWithSpelling", "showHideComments", "showSpellingErrors",
          "showStyleManager", "showStyleStealer", "slowSpeedAutoscroll", "tocOpenQuickSearch",
          "tocScrollToSelection", "tocSelectFirstNext", "tocSelectFirstSearch",
          "toggleDiffMarkers", "toggleReadingMode", "toggleSpeedRead", "validateExternalLinks"}},
        {"kbs.nav.",
         {"application", "dingusEditor", "previewNav", "quickToggles", "readingMode", "tocNav"}},
        {"kbs.", {"panelTitle"}}};
    return groups;
}

}  // namespace

namespace vtpreview {

// The 211 keyboard-help keys in order with their English texts.
const QList<QPair<QString, QString>>& keyboardShortcutTexts() {
    // The lambda runs once, on the first call, and its list is kept for later calls.
    static const QList<QPair<QString, QString>> texts = [] {
        // Fixed texts that win over the derived words. Without them "toggleTOC" would read "Toggle
        // TOC" and "savePDFPaginated" would read "Save PDF Paginated". An entry takes effect only
        // if the groups above also produce its key.
        static const QHash<QString, QString> telling = {
            {"kbs.panelTitle", "Keyboard Shortcuts"},
            {"kbs.header.function", "Function"},
            {"kbs.header.shortcut", "Shortcut"},
            {"kbs.nav.previewNav", "Preview Nav"},
            {"kbs.action.selectTab", "Select Tab (if ⌘ 1–9 is set to tabs in Settings)"},
            {"kbs.action.dingus.expandSelection",
             "Expand selection (word → delimiters → sentence → paragraph → block → document)"},
            {"kbs.action.dingus.openInVantry", "Open Dingus in Vantry"},
            {"kbs.hud.search", "Search"},
            {"kbs.action.saveHTML", "Save HTML"},
            {"kbs.action.savePDF", "Save PDF"},
            {"kbs.action.saveRTF", "Save RTF"},
            {"kbs.action.saveDOCX", "Save DOCX"},
            {"kbs.action.savePDFPaginated", "Save Paginated PDF"},
            {"kbs.action.copyHTMLSource", "Copy HTML Source"},
            {"kbs.action.toggleTOC", "Toggle Table of Contents"},
            {"kbs.action.validateURLs", "Validate URLs"},
            {"kbs.action.quickOpen", "Quick Open"},
            {"kbs.caption.tableOfContents", "Table of Contents"},
            {"kbs.nav.tocNav", "Table of Contents"},
            {"kbs.nav.dingusEditor", "Dingus Editor"}};
        QList<QPair<QString, QString>> list;
        // The groups are walked rather than the hash, because QHash keeps no dependable order.
        for (const ShortcutGroup& group : shortcutGroups()) {
            for (const QString& name : group.names) {
                const QString key = QString::fromLatin1(group.prefix) + name;
                // The derived words are the default for a key the hash lacks:
                // "kbs.action.closeAll" has no entry there and gets "Close All".
                list << qMakePair(key, telling.value(key, wordsOf(name)));
            }
        }
        return list;
    }();
    return texts;
}

}  // namespace vtpreview

// Builds one JSON object and returns it as text. QJsonObject::insert replaces a key that is
// already present, so the order matters: the copied preferences go in first, and the inserts after
// them add to or override them. It also works with no document or no window, and the values that
// depend on those then become false, empty or a default.
QString VTPageBridge::getAllPrefs() const {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    QJsonObject config;
    // This loop has to stay ahead of the other inserts, or a raw preference would overwrite a
    // value worked out below.
    for (const QString& key : copiedPreferenceKeys()) {
        const QVariant value = d.objectForKey(key);
        // An unset preference is sent as false, so the page finds each copied key present.
        config.insert(key, value.isValid() ? QJsonValue::fromVariant(value) : QJsonValue(false));
    }
    MarkdownDocument* doc = m_document;
    // Stays empty without a document. The metadata is parsed from the document's text again on
    // each call.
    const auto metadata = doc ? MultiMarkdown::extractMetaDataFromString(doc->text())
                              : std::optional<MultiMarkdown::MetadataDictionary>();
    // Answers an empty string when there is no metadata, so callers need no check of their own.
    const auto meta = [&metadata](const char* key) {
        return metadata ? metadata->value(QString::fromLatin1(key)) : QString();
    };
    // Overrides a "syntaxHighlight" value the loop may have copied; when "codeIsPoetry" is off,
    // the copied value stands.
    if (d.boolForKey(QStringLiteral("codeIsPoetry"))) config.insert("syntaxHighlight", false);
    const QString script = platform::ResourceLocator::resourcePath(QStringLiteral("vantry.min"),
                                                                   QStringLiteral("js"));
    // The page gets the folder that holds the script, not the script's own path. A failed lookup
    // gives an empty string instead of passing an empty path through QFileInfo.
    config.insert("bundlePath", script.isEmpty() ? QString("") : QFileInfo(script).absolutePath());
    // Goes in as a JSON number even if the preference is stored as another type.
    config.insert("limitTextWidthPixels", qint64(d.integerForKey(QStringLiteral("limitTextWidthPixels"))));
    // Sent as text, and as an empty string when unset, where the copying loop would have sent
    // false.
    config.insert("previewBaseFontSize", d.objectForKey(QStringLiteral("previewBaseFontSize")).isValid()
                                             ? d.stringForKey(QStringLiteral("previewBaseFontSize"))
                                             : QString(""));
    // The key is the English text itself, so a lookup that answers with its key still reads
    // properly.
    config.insert("bookContentsLabel", vtlocalized::localizedStringFromTable("Contents", "SpecialWindows"));
    config.insert("bookContentsTooltip",
                  vtlocalized::localizedStringFromTable("Table of contents", "SpecialWindows"));
    config.insert("bookCoverTitle", meta("title"));
    // An author named in the document's metadata wins over the "epubAuthor" preference.
    const QString author = meta("author");
    config.insert("bookAuthor", !author.isEmpty() ? author : d.stringForKey(QStringLiteral("epubAuthor")));
    // The name is sought in three steps: the part before "__" of a transient file, the file name
    // without its last extension, then the display name. "Notes__1.vttransient" gives "Notes", and
    // "my.notes.md" gives "my.notes".
    QString bookFilename;
    if (doc && !doc->originalFileLocation().isEmpty()) {
        const QString name = QFileInfo(doc->originalFileLocation()).fileName();
        const QStringList parts = name.split(QStringLiteral("__"));
        // The first part must not be empty: "__1.vttransient" splits into "" and "1.vttransient",
        // so it falls through to the base name "__1".
        if (name.endsWith(QLatin1String(".vttransient")) && parts.size() >= 2 && !parts[0].isEmpty())
            bookFilename = parts[0];
        else
            bookFilename = QFileInfo(name).completeBaseName();
    }
    // Reached with an empty name when the document has no original location, or when nothing
    // stands before the last dot, as in ".md".
    if (bookFilename.isEmpty() && doc) bookFilename = doc->displayName();
    config.insert("bookFilename", bookFilename);
    config.insert("bookEndLabel", vtlocalized::localizedStringFromTable("The End", "SpecialWindows"));
    const QString extraMath = d.stringForKey(QStringLiteral("additionalMathJaxConfig"));
    // When the preference is unset, nothing is inserted here and whatever the loop left under this
    // key remains.
    if (d.objectForKey(QStringLiteral("additionalMathJaxConfig")).isValid()) {
        // MathJax configuration is JavaScript, where curly quotes can't delimit a string. Double
        // and single curly quotes, opening and closing, become their straight forms, and the ends
        // are trimmed.
        QString straight = extraMath;
        straight.replace(QChar(0x201C), u'"').replace(QChar(0x201D), u'"');
        straight.replace(QChar(0x2018), u'\'').replace(QChar(0x2019), u'\'');
        config.insert("additionalMathJaxConfig", straight.trimmed());
    }
    // A Scrivener document passes the hard refresh flag on only during its very first load; other
    // documents pass it on whenever it is set.
    const bool hard =
        doc && doc->flags().hardRefresh() && (!doc->isScrivenerDocument() || doc->veryFirstLoad());
    config.insert("hardRefresh", hard);
    // Depends on the kind of document alone, not on the flag, so a Scrivener document in its first
    // load can send true for both this and "hardRefresh".
    config.insert("ignoreHardRefresh",
                  doc && (doc->isScrivenerDocument() || doc->isRTFDocument() || doc->isPDFImportDocument()));
    // This value and the scope below are fixed, so a stored preference under either name has no
    // effect on the page.
    config.insert("highlightRepeats", false);
    config.insert("wordRepeatScope", QStringLiteral("doc"));
    // The test of doc comes first here and in the lines like it, because of() needs a document to
    // refer to; without one the answer is false.
    config.insert("shouldProcessCriticMarkup", doc && VTDocumentSettings::of(*doc).processCriticMarkup());
    config.insert("shouldShowCriticToolbar", doc && doc->shouldShowCriticToolbar());
    // Reports the include chart state held by the document's page commands, the same state the
    // context menu shows as a check mark.
    config.insert("shouldShowIncludesChart", doc && VTPageCommands::of(*doc).showingIncludeChart());
    config.insert("currentStyle", doc ? VTPreviewStyleState::of(*doc).cssPath() : QString(""));
    const QString syntax = d.stringForKey(QStringLiteral("defaultSyntaxStyle"));
    // An unset or empty preference selects "github", so the page is not sent an empty style name.
    config.insert("syntaxStyle", syntax.isEmpty() ? QStringLiteral("github") : syntax);
    // The scroll state belongs to the window, not the document, so it needs its own null check.
    config.insert("savedAtBottom", m_window ? m_window->savedAtBottom() : false);
    const QUrl base = doc ? doc->baseURL() : QUrl();
    config.insert("baseURL", base.isEmpty() ? QString("") : base.path());
    config.insert("documentFilePath", doc ? doc->filePath() : QString(""));
    config.insert("documentStateURL", doc && !doc->fileURL().isEmpty() ? doc->fileURL().toString() : QString(""));
    config.insert("showComments", doc && VTProofingSwitches::of(*doc).showComments());
    config.insert("includeFootnotesInSidebar", d.boolForKey(QStringLiteral("includeFootnotesInSidebar")));
    config.insert("dimLinks", doc && VTProofingSwitches::of(*doc).dimLinks());
    // Fixed for the page, whatever the preferences hold.
    config.insert("outlineStyle", QStringLiteral("none"));
    // Takes an answer equal to the key as a missing translation and uses the English fallback, so
    // the page doesn't show "stats.selection.word" as a label.
    const auto stat = [](const char* key, const char* fallback) {
        const QString text = vtlocalized::localizedStringFromTable(QString::fromLatin1(key), "Statistics");
        return text == QLatin1String(key) ? QString::fromUtf8(fallback) : text;
    };
    config.insert("statsSelectionWordLabel", stat("stats.selection.word", "Word:"));
    config.insert("statsSelectionCharLabel", stat("stats.selection.char", "Char:"));
    config.insert("statsSelectionSentLabel", stat("stats.selection.sent", "Sent:"));

    // These are the names the page uses. The lookup adds "tip." in front, so "focused" is
    // translated as "tip.focused" but sent as "focused"; a new tip needs its entry under the
    // prefixed key.
    static const char* const tipKeys[] = {
        "commentsHidden", "linksDimmed", "focused", "zoomedOut", "syntaxHighlightDisabledSize",
        "mathJaxConfigError", "includeMarkersPending", "noIncludeBoundaries", "noBookmark",
        "enableMiniMapInSettings", "miniMapDisabledLargeDoc", "noBookmarksOrMinimap",
        "noEditMarkers", "noBookmarkSpots", "invalidBookmarkNumber", "miniMapDisabledShortDoc",
        "minimapCreateError", "miniMapDisabled", "recentEditMarker", "bookmarkNumber"};
    QJsonObject tips;
    for (const char* key : tipKeys)
        tips.insert(key, VTLocalizedTipString(QStringLiteral("tip.") + QLatin1String(key)));
    // The tips are nested under one key, so their short names can't collide with preference names.
    config.insert("tips", tips);

    QJsonObject shortcuts;
    // QJsonObject keeps its keys sorted, so the order of the text list is lost here and the page
    // can't rely on it.
    for (const auto& [key, english] : vtpreview::keyboardShortcutTexts()) {
        const QString text = vtlocalized::localizedStringFromTable(key, "KBShortcuts");
        // With no translation for "kbs.action.closeAll" the lookup gives the key back, and the
        // page gets "Close All".
        shortcuts.insert(key, text == key ? english : text);
    }
    config.insert("kbShortcuts", shortcuts);

    // Each pair holds the page's name first and the translation key second. Renaming the first
    // changes what the page reads; renaming the second changes only the lookup.
    static const char* const readingKeys[][2] = {
        {"focusMode", "rm.js.focusMode"},       {"exportHighlights", "rm.js.exportHighlights"},
        {"autoHighlight", "rm.js.autoHighlight"}, {"readingTools", "rm.js.readingTools"},
        {"highlight", "rm.js.highlight"},       {"removeHighlight", "rm.js.removeHighlight"},
        {"addComment", "rm.js.addComment"}};
    QJsonObject reading;
    for (const auto& entry : readingKeys)
        reading.insert(entry[0], reading_mode_localized_string(QString::fromLatin1(entry[1])));
    config.insert("readingModeL10n", reading);

    // Pairs as above. They are written out because the two names don't follow one pattern:
    // "followStop" comes from "tp.follow.stop", but "stopRecording" from "tp.js.stopRecording".
    static const char* const teleprompterKeys[][2] = {
        {"name", "tp.name"},           {"follow", "tp.follow"},
        {"followStop", "tp.follow.stop"}, {"play", "tp.js.play"},
        {"pause", "tp.js.pause"},       {"rewind", "tp.js.rewind"},
        {"record", "tp.js.record"},     {"stopRecording", "tp.js.stopRecording"},
        {"recordingPaused", "tp.js.recordingPaused"}, {"exit", "tp.js.exit"},
        {"slower", "tp.js.slower"},     {"faster", "tp.js.faster"},
        {"elapsed", "tp.js.elapsed"}};
    QJsonObject teleprompter;
    for (const auto& entry : teleprompterKeys)
        teleprompter.insert(entry[0], teleprompter_localized_string(QString::fromLatin1(entry[1])));
    config.insert("teleprompterL10n", teleprompter);

    // The proofing switches supply these two values, so they follow the state of this document.
    config.insert("shouldCheckSpelling", doc && VTProofingSwitches::of(*doc).spellingShowing());
    config.insert("shouldCheckGrammar", doc && VTProofingSwitches::of(*doc).grammarShowing());
    // Fountain documents have print styles of their own and ignore the chosen style sheet. Others
    // get styles for the current CSS path, which is empty when there is no document.
    config.insert("printStyles",
                  doc && doc->isFountainDocument()
                      ? MultiMarkdown::printStylesForFountainDocument()
                      : MultiMarkdown::printStylesForCSSPath(
                            doc ? VTPreviewStyleState::of(*doc).cssPath() : QString()));
    // toJson gives UTF-8 bytes, so they must be decoded as UTF-8 for translated texts to survive.
    // The compact form has no line breaks between its elements.
    return QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
}
