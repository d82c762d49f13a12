/*
 * Builds the map of fallback settings in memory from literals, constants of the processor front
 * end and four values handed in by the caller. VTRegisteredDefaultsTable() fills the map from top
 * to bottom through small typed helpers, so the helper chosen for a key decides the type its
 * reader gets. VTRegisteredDefaultsForLaunch() then lays that table over the front end's own map.
 * Neither function keeps state or stores a setting, so equal inputs give an equal table.
 */
#include "app/shell/VTRegisteredDefaults.h"

#include <QStringList>

#include "app/processing/BuiltinProcessors.h"
#include "app/processing/OstrelVantry.h"

namespace {

// The command search path of custom processors and rule commands.
constexpr const char* kDefaultCommandPath = "/usr/local/bin:/usr/bin:/bin";

}  // namespace

// The map holds one value per key, so inserting a key a second time silently replaces the first
// value and leaves the map one entry short. The header publishes the size as
// kVTRegisteredDefaultsCount, which has to change together with any key added or removed here.
QVariantMap VTRegisteredDefaultsTable(const VTRegisteredDefaultsInputs& inputs) {
    QVariantMap d;
    auto B = [&d](const char* key, bool value) { d.insert(QLatin1String(key), value); };
    auto I = [&d](const char* key, qint64 value) { d.insert(QLatin1String(key), value); };
    auto D = [&d](const char* key, double value) { d.insert(QLatin1String(key), value); };
    auto S = [&d](const char* key, const QString& value) { d.insert(QLatin1String(key), value); };
    // Registers an empty list instead of leaving the key out, so a reader gets a list with no
    // items and not an invalid variant.
    auto L = [&d](const char* key) { d.insert(QLatin1String(key), QVariantList()); };

    // Application, windows and opening.
    B("firstRun", true);
    B("restoreWindowsOnLaunch", true);
    B("showQuickOverviewOnLaunch", true);
    B("showOpenDialogOnActivation", true);
    // This is the word NO, not a bool. QVariant::toBool() counts any text except an empty one, "0"
    // and "false" as true, so it would turn NO into true; a reader has to compare the text.
    S("showOpenDialogIfNeeded", "NO");
    B("terminateAfterLastWindowClosed", false);
    I("documentTabbingMode", 1);
    B("useCommandNumberForStyles", true);
    I("externalOpenBehavior", 0);
    I("mdLinkBehavior", 0);
    // The value is a word as well, although the key reads like a switch. "ask" is neither yes nor
    // no, so a bool could not hold it.
    S("openMDLinksInNewWindow", "ask");
    B("openLinksInBackground", false);
    B("openNewFilesInEditor", true);
    B("openFileInFinderWithoutAsking", false);
    B("neverOpenFileInFinder", false);
    B("disablePopover", false);
    B("raiseWindowOnUpdate", false);
    B("bringUpdatedDocumentToFront", false);
    B("returnFocusToPreviousAppOnUpdate", false);
    S("alphaLevel", "0.75");
    B("transparentInBackground", false);
    B("toolbarHidden", false);
    B("titlebarHidden", false);
    B("showFullPathInWindowTitle", false);
    B("swapCommandE", false);
    B("useSystemFindPasteboard", true);
    B("warnAboutFileSize", true);
    B("permissionGranted", false);
    B("prefsMigratedFromSandbox", false);
    B("prefsDirty", false);
    S("processorRules", "");
    B("cacheBuster", false);
    L("helpBookmarks");
    B("debugMode", false);
    I("debugLevel", 3);
    B("WebKitDeveloperExtras", false);
    // Page script sent in by URL ("do") runs only when the user turns this on.
    B("allowURLScriptCommands", false);

    // Preview display.
    S("textZoom", "1.0f");
    S("previewBaseFontSize", "");
    I("fakeTextZoom", 0);
    B("detectRTL", false);
    B("inverseColors", false);
    B("darkModeMatchSystem", false);
    I("defaultPreviewStyle", 0);
    B("showStylePicker", true);
    B("showWordCount", true);
    B("showSelectionWordCount", true);
    B("statusBarShowsCharacterCount", false);
    B("scrollToEdit", true);
    B("showEditMarker", true);
    B("showDiffs", true);
    B("reverseDiffOrder", false);
    B("enableMiniMap", true);
    B("syncPreviewToSourceScroll", true);
    B("showCurrentHeaderInPreview", false);
    B("showHeaderLinkIcons", false);
    B("TOCTracksPosition", false);
    B("collapsibleHeadlines", false);
    B("requireCmdToCollapse", false);
    B("includeFootnotesInSidebar", true);
    B("limitTextWidth", false);
    I("limitTextWidthPixels", 900);
    B("fixHeightInMultiColumn", true);
    B("showPageBreaksInPreview", false);
    B("minimalJavaScript", false);
    B("snapSelectionToWords", false);
    B("cacheRemoteImages", false);
    B("hashTextIsTag", false);
    B("styleHashTags", false);
    B("validateLinksOnLoad", false);
    B("showOnlyInvalidLinks", false);
    L("outlineModeExtensions");
    B("outlineModeDefaultAPA", false);

    // Custom stylesheet and scripts.
    B("hasCustomCSSPath", false);
    // A list of records, each with a path and a name, here with a single entry. The slash is added
    // at this place, so the folder is expected without one at its end: a folder "/data/Custom CSS
    // Styles" gives "/data/Custom CSS Styles/Custom Example.css". Nothing here checks that the
    // file exists.
    d.insert(QStringLiteral("customCSS"),
             QVariantList{QVariantMap{{QStringLiteral("path"), inputs.customStylesFolder + QStringLiteral("/Custom Example.css")},
                                      {QStringLiteral("name"), QStringLiteral("Custom CSS Example")}}});
    B("trackCustomCSS", true);
    B("hasLocalJSPath", false);
    L("localJS");

    // Processor and processing switches.
    S("defaultProcessor", "MultiMarkdown");
    // This flag, the next one and the defaultProcessor text above state the same choice three
    // times. They agree on MultiMarkdown, and changing only one of them would register defaults
    // that contradict each other.
    B("isMultiMarkdownDefault", true);
    B("isOstrelDefault", false);
    B("useCustomMarkdownProcessor", false);
    S("customMarkdownProcessor", "");
    S("customProcessorArguments", "");
    B("customProcessorDefault", false);
    B("useCustomPreprocessor", false);
    S("customPreprocessor", "");
    S("customPreprocessorArguments", "");
    B("customPreprocessorDefault", false);
    // A render's budget: seconds one conversion may take, and MB for the parser and the text.
    D(MultiMarkdown::kRenderTimeBudgetKey, MultiMarkdown::kDefaultRenderTimeBudgetSeconds);
    // Key and value both come from MultiMarkdown, as with the time budget above, so the registered
    // default cannot drift from the constants declared there.
    I(MultiMarkdown::kRenderMemoryBudgetKey, MultiMarkdown::kDefaultRenderMemoryBudgetMB);
    // The variables are stored as a nested map under one key, so a user's stored envVars value
    // takes the place of the whole map, PATH included. "$HOME" is registered as those five
    // characters; nothing in this table expands it.
    d.insert(QStringLiteral("envVars"), QVariantMap{{QStringLiteral("PATH"), QString::fromLatin1(kDefaultCommandPath)},
                                                 {QStringLiteral("PWD"), QStringLiteral("$HOME")}});
    B("compatMode", false);
    B("randomFootnoteIDs", false);
    B("noSmartyPants", false);
    B("noLabels", false);
    B("githubNewlines", false);
    B("footnoteBrackets", true);
    B("convertGithubEmoji", true);
    B("resolveHookBookmarks", true);
    S("wikiLinkDefaultExtension", "md");
    B("processHTMLFiles", true);
    B("previewHTMLFilesOnly", true);
    B("removeMetadataForPreview", false);
    B("removeYAMLHeaders", false);
    B("convertYAMLToMMD", false);
    // The ostrelOpt keys belong to the options that the front end may register too. At launch the
    // value in this table replaces the front end's, so a changed default has to be changed here to
    // take effect.
    B("ostrelOptTables", true);
    B("ostrelOptFootnotes", true);
    B("ostrelOptDefinitionLists", true);
    B("ostrelOptSupSub", true);
    B("ostrelOptStrikethrough", true);
    B("ostrelOptAutolink", true);
    B("ostrelOptDivs", true);
    B("ostrelOptSpans", true);
    B("ostrelOptGridTables", false);
    B("ostrelOptRelaxedTables", false);
    B("ostrelOptPerCellAlignment", true);
    B("ostrelOptAlphaLists", true);
    B("ostrelOptMixedListMarkers", true);
    B("ostrelOptImageCaptions", true);
    B("ostrelOptTitleCaptionsOnly", false);
    B("ostrelOptMetadataTransforms", true);
    B("ostrelOptMarkdownInHTML", true);
    B("ostrelOptARIA", false);
    B("ostrelOptHeaderAnchors", false);
    B("ostrelOptMMDHeaderIds", true);
    B("ostrelOptEmojiAutocorrect", true);
    B("ostrelOptIndices", true);
    B("ostrelOptSuppressIndex", false);
    B("ostrelOptWikiLinks", false);
    B("ostrelOptWikiSanitize", false);
    B("ostrelOptPyCallouts", false);
    B("ostrelOptQuartoCallouts", false);
    S("ostrelOptCSLPath", "");
    S("ostrelOptMetaFilePath", "");
    L("ostrelOptBibliographyPaths");
    L("ostrelOptConcordancePaths");

    // Source conversions and markup before processing.
    B("convertFencedCodeBlocks", true);
    B("convertGithubCheckboxes", true);
    B("taskCheckboxEditDontAsk", false);
    L("taskCheckboxEditAllowedPaths");
    B("convertAdditionalSyntax", true);
    B("treatAdditionalSyntaxAsCritic", false);
    B("convertUnderscoreSyntax", false);
    B("convertPlusPageBreaks", false);
    B("convertSlashComments", false);
    B("removeIAWriterAnnotations", false);
    B("iaWriterCompatibility", true);
    B("bookTxtIsLeanpub", false);
    B("summaryMdIsGitBook", false);
    B("resolveDocCImages", true);
    B("resolveDarkImageVariants", true);
    B("shouldLoadCritic", false);
    B("shouldDetectCritic", true);
    B("showComments", false);

    // Code, mathematics and diagrams.
    B("syntaxHighlight", true);
    S("defaultSyntaxStyle", "github");
    // Text again, with the same trap as showOpenDialogIfNeeded: toBool() on "NO" gives true.
    S("syntaxHighlightOnlyLang", "NO");
    B("syntaxLineNumbers", false);
    B("codeIsPoetry", false);
    B("codeCanWrap", true);
    B("alwaysWrapCode", false);
    B("includeMathJax", false);
    B("includeKatex", false);
    B("mathNumberEquations", false);
    I("mathNumberEquationsSide", 0);
    B("mathNumberEquationsAMSOnly", false);
    S("defaultMathJaxConfig", "TeX-AMS-MML_HTMLorMML");
    S("additionalMathJaxConfig", "");
    I("mathJaxSource", 0);
    // Although the key speaks of a CDN, the default is whatever base the caller passes in, which
    // the header describes as the copy among the resources. It depends on where the application is
    // installed, so it cannot be a literal.
    S("mathJaxCDNBase", inputs.mathJaxBase);
    S("mathJaxComponent", "tex-chtml.js");
    B("mathJaxEnablePhysics", false);
    B("mathJaxEnableMhchem", false);
    B("mathJaxEnableBraket", false);
    B("mathJaxEnableBoldsymbol", false);
    B("includeMermaid", true);
    B("panZoomMermaid", true);
    B("renderFencedSVG", true);
    B("embediThoughtsAsMermaid", true);
    B("embedFerventMindAsMermaid", true);
    B("embedOPMLAsMermaid", false);
    B("embedBikeAsMermaid", true);
    B("embedTreeOutlinerAsMermaid", false);
    I("treeOutlinerHeadingLevel", 2);
    B("includeOmniOutlinerAsMermaid", false);

    // Source kinds and importers.
    S("folderPreviewExtensions", "DEPRECATED");
    // The list lives under this separate Array key, while the older text key above holds only the
    // marker DEPRECATED. Entries are lower-case and carry no leading dot, and a new one should
    // have the same form. The literals become QString values inside a QVariantList, so
    // toStringList() can convert the whole.
    d.insert(QStringLiteral("folderPreviewExtensionsArray"),
             QVariantList{"md", "markdown", "txt", "mdown", "opml", "docx", "textbundle", "biked",
                          "textpack", "scriv", "itmz", "fvmd", "mindnode", "fountain", "highland"});
    B("scrivenerHeaders", true);
    B("scrivenerCompileMetadata", true);
    B("scrivenerAssumeMarkdown", true);
    I("scrivenerLineBreaks", 2);
    B("openScrivener", false);
    B("vpNoteTitles", false);
    B("openVoodooPad", false);
    B("meNoteTitles", false);
    B("quorlinInlineLinks", false);

    // Proofing, statistics, reading and presentation.
    S("avoidWords", inputs.avoidWords);
    // The text is passed on as received, without splitting or trimming. Even a null string
    // registers the key, because a QVariant made from a null QString is still valid.
    S("alternateWords", inputs.alternateWords);
    S("highlightWords", "");
    B("alwaysHighlightNewDocuments", false);
    B("autoHighlight", false);
    B("isProofing", false);
    B("shouldHighlightMarkupErrors", false);
    I("minimumRepeats", 3);
    B("enableAfterTheDeadline", false);
    B("enableSpellChecker", false);
    B("shouldCheckSpelling", false);
    B("shouldCheckGrammar", false);
    B("analyzeReadability", true);
    B("excludeBlockQuotesFromCounts", false);
    B("excludeFootnotesFromCounts", false);
    B("excludeVerbatimFromCounts", false);
    B("excludeCaptionsFromCounts", false);
    I("readingSpeed", 200);
    I("autoScrollWPM", 200);
    I("speedReadWPM", 350);
    B("syncSpeedReadWithScrollPosition", false);
    B("showReadingHighlightsWhenIdle", true);
    S("readingHighlightSignature", "");
    B("includeReadingHighlightsInPrint", true);
    S("deckDefaultTheme", "standard");
    S("deckDefaultAppearance", "auto");

    // Print, page layout, headers and footers.
    I("leftPrintMargin", 30);
    I("rightPrintMargin", 30);
    I("topPrintMargin", 30);
    I("bottomPrintMargin", 20);
    S("printPageSize", "A4");
    D("printCustomPageWidth", 8.5);
    D("printCustomPageHeight", 11.0);
    I("pageNumberOffset", 0);
    B("hrIsPageBreak", false);
    B("h1IsPageBreak", false);
    B("firstH1IsPageBreak", false);
    B("h2IsPageBreak", false);
    B("allowPageBreakInCode", true);
    B("breakBeforeFootnotes", false);
    B("footnotesAtPageBottom", false);
    B("generateTOC", true);
    B("printTOC", false);
    B("breakAfterTOC", false);
    I("toctype1", 2);
    I("toctype2", 2);
    I("toctype3", 2);
    I("toctype4", 2);
    I("toctype5", 2);
    I("toctype6", 2);
    B("suppressPrintLinks", false);
    B("hrefAfterLinkTextforPrint", false);
    B("autoHyphenate", false);
    B("fixWidows", false);
    B("fixOrphans", false);
    B("printBackgrounds", false);
    B("overrideBaseFontSize", true);
    I("defaultPrintFontSize", 10);
    S("printHeaderTopLeft", "");
    S("printHeaderTopCenter", "");
    S("printHeaderTopRight", "");
    S("printHeaderBottomLeft", "");
    S("printHeaderBottomCenter", "");
    S("printHeaderBottomRight", "");
    S("headerSpacing", "20.0");
    S("headerFooterFont", "Helvetica");
    I("headerFooterFontSize", 10);
    S("headerFooterFontColor", "#000000");
    B("printBorderBelowHeader", false);
    B("printBorderAboveFooter", false);
    S("headerFooterDateFormat", "%m-%d-%Y");
    S("headerFooterTimeFormat", "%I:%M %p");
    B("printHeaderFirstPage", false);
    B("printFooterFirstPage", false);
    B("useFirstH1AsPrintTitle", true);
    B("includeHeadersAndFootersInExport", true);

    // Export.
    I("lastExportFormat", 1);
    B("includeSyntaxHighlightInExport", false);
    B("includeMathJaxInExport", false);
    B("includeKatexInExport", false);
    B("embedImagesInExport", false);
    B("bundleDeckAssetsInExport", false);
    B("downloadRemoteImages", false);
    B("copyImagesToFolder", true);
    B("includePreviewTemplateInOutput", true);
    I("previewTemplateToInclude", 0);
    B("convertTrackChanges", true);
    B("docxAddBlankLines", true);
    I("criticExportType", 0);
    B("wrapMarkdown", false);
    I("wrapMarkdownWidth", 60);
    B("exportMarkdownLinksInline", true);
    B("exportShowComments", false);
    B("embedImagesInHTMLCopy", false);
    B("revealSavedFileInFinder", false);
    I("continuousPDFOutputWidth", 800);
    B("continuousPDFUseCurrentWindow", false);
    I("pdfExportQuality", 1);
    I("lastSelectedDOCXStyle", 0);
    S("epubAuthor", "");
    B("validateXHTML", true);
    B("autoFixXHTML", true);

    return d;
}

QVariantMap VTRegisteredDefaultsForLaunch(const VTRegisteredDefaultsInputs& inputs) {
    // The processor front end's own defaults are the same keys with the same values; merging
    // them keeps one registration even if either side grows a key first.
    QVariantMap merged = OstrelVantry::registeredDefaults();
    // Kept in a local so that both iterators of the loop walk the same map; calling the function
    // once for each iterator would pair iterators of two different temporaries.
    const QVariantMap table = VTRegisteredDefaultsTable(inputs);
    // Inserting replaces, so the table wins for a shared key and a key found on one side only
    // survives. With a=1, b=2 from the front end and b=3, c=4 in the table, the result is a=1,
    // b=3, c=4.
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) merged.insert(it.key(), it.value());
    return merged;
}
