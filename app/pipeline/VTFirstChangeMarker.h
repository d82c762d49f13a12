#pragma once
// First-change markers: after every render the new preview page is compared with the previous
// one and numbered <ins class="diff-marker"> elements are put where it changed, so the page
// script can scroll to the first of them and draw badges in the margin.
#include "app/document/VTDiffMarkerDocument.h"
#include "app/pipeline/VTSourcePositionMapping.h"
#include "app/pipeline/VTTextDiff.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The settings that choose one marker or several (user defaults, read at every render).
struct VTDiffMarkerSettings {
    bool showDiffs = true;          // a marker for every stretch of changes
    bool showEditMarker = true;     // with showDiffs off: one marker, at the last change
    bool reverseDiffOrder = false;  // with a single marker: the last change, not the first

    // Reads "showDiffs", "showEditMarker" and "reverseDiffOrder"; boolForKey gets each key and
    // its registered default and answers with the stored value.
    static VTDiffMarkerSettings read(
        const std::function<bool(const QString& key, bool defaultValue)>& boolForKey);
};

// What one render hands to the marker stage besides the document.
struct VTFirstChangeRender {
    QString processedSource;  // the clean text just before the processor call
    QString preDeckText;      // the text before deck processing replaced it; null when off
    quint64 savedWatchReloadGeneration = 0;  // watch reload generation at the render's start
    quint64 savedScrivenerGeneration = 0;    // Scrivener import generation at the render's start
    bool cancelledBeforeProcessor = false;
    // The render enters or leaves slide-deck mode or a highlight mode: the page changes its
    // form, not its text, and nothing in it is marked as changed.
    bool deckSwitched = false;
    VTDiffMarkerSettings settings;
    // The preview's equality of two page heads that ignores cache-busting "?123" queries in
    // href and src values. When unset, only equal texts count as equal.
    std::function<bool(const QString&, const QString&)> htmlEqualIgnoringCacheBusting;
    // The document's page text of its last mapped wrapper; when unset, the render thread's.
    VTKeptWrapperPageText* keptPageText = nullptr;
};

// What the stage did, for the caller's logging and for tests.
struct VTFirstChangeOutcome {
    bool ran = false;
    bool sourceChanged = false;
    // Whether the wrapper changed, when the stage had to compare the wrappers.
    std::optional<bool> wrapperChanged;
    QList<qsizetype> markerPositions;  // in the new inner part, before insertion, ascending
};

// Marker number k: <ins class="diff-marker" data-counter="k">ZERO WIDTH SPACE</ins>.
QString VTDiffMarkerString(qsizetype counter);

// Divides a page into before / opening tag and the white space after it / inner part / after
// (from the end comment on). Outputs are null strings when it fails.
bool VTSplitVantryHTMLForDiff(const QString& html, QString* before, QString* inner,
                              QString* after = nullptr, QString* opening = nullptr);

// Wrapper HTML with volatile details (comments, ids, white space between tags, cache-busting
// numbers, image sizes, file-URL folders of images) removed, for equality tests only.
QString VTNormalizedHTMLForDiffComparison(const QString& html);

// One replacement made by the footnote neutralisation, in both texts' positions.
struct VTTextReplacement {
    qsizetype outputStart = 0;
    qsizetype outputLength = 0;
    qsizetype inputStart = 0;
    qsizetype inputLength = 0;
};

// Footnote numbers ("fn:3", "fnref:3") and random identifiers made alike in two renders.
// replacements (optional) receives the replacements that changed the text's length.
QString VTNeutralizedFootnoteIdentifiers(const QString& html,
                                         QList<VTTextReplacement>* replacements = nullptr);
// A position in the neutralised text carried back to the text before neutralisation.
qsizetype VTPositionBeforeNeutralization(qsizetype position,
                                         const QList<VTTextReplacement>& replacements);

QString VTNeutralizedScrivenerAssetPaths(const QString& text);
QString VTNormalizedSourceForStreamingComparison(const QString& text);
QString VTNormalizedSourceForStreamingDiff(const QString& text);
QString VTNormalizedMarkdownImagePaths(const QString& text);
QString VTNormalizedImagePath(const QString& target);

// Character diff of oldText into newText, or nothing when both are large and too dissimilar
// for a character diff to be worth its cost.
DiffRuns VTBoundedDiff(const VTTextDiffer& differ, const QString& oldText, const QString& newText);
// Whether VTBoundedDiff of the two pages' compactions (VTCompactHTMLWithIndexMap) would refuse,
// told from parts of them; false when the parts do not tell (the whole pages are compared then).
// neutralized: of the pages' neutralized forms (VTNeutralizedFootnoteIdentifiers), told from the
// pages as they stand, only the parts neutralized.
bool VTCompactDiffRefusedFromParts(const QString& oldHTML, const QString& newHTML, bool neutralized = false);

// New-text positions of the first qualifying run of every stretch of changes. comments: the new
// text's comment ranges when the caller has them (VTHTMLCommentRanges of it).
QList<qsizetype> VTSourceChangeRunStarts(const DiffRuns& runs, const QString& newText,
                                         bool excludeImages,
                                         const QList<VTRange>* comments = nullptr);
// New-text position of the first (or last) qualifying run.
std::optional<qsizetype> VTSourceChangePoint(const DiffRuns& runs, const QString& newText,
                                             bool lastChange, bool excludeImages,
                                             const QList<VTRange>* comments = nullptr);
// Markdown images followed by HTML img tags.
QList<VTRange> VTMarkdownImageRanges(const QString& text);

// Page positions where two neutralised wrappers differ, carried back to positions in the new
// wrapper as delivered (before neutralisation).
QList<qsizetype> VTHTMLLevelChangePositions(const VTTextDiffer& differ,
                                            const QString& oldNeutralized,
                                            const QString& newNeutralized,
                                            const QList<VTTextReplacement>& newReplacements);

// Inserts the marker once, at index or at the nearest place where it cannot break the HTML:
// never inside a tag, an entity, a character's surrogate pair, or a pre, style or open script
// element.
QString stringBySafelyInsertingDiffMarker(const QString& marker, const QString& html,
                                          qsizetype index);

// Appends inner to out with markers 1, 2, ... put in at the given places (ascending, in inner
// before any marker), as one stringBySafelyInsertingDiffMarker after another would put them,
// each at its place plus the length of the markers before it.
void VTAppendWithDiffMarkers(QString& out, QStringView inner, const QList<qsizetype>& markers);

// The stage (after post-processing): compares this render with the previous one, puts the
// markers into the document's html and moves the page baselines on.
VTFirstChangeOutcome VTPlaceFirstChangeMarkers(VTDiffMarkerDocument& document,
                                               const VTFirstChangeRender& render);

// Lets go of the last kept wrapper the stage remembers a fact about (a page-sized text),
// once the documents that rendered it are closed.
void VTForgetKeptWrapperFacts();

// Moves the source baselines on for the next render, unless this render was superseded or
// cancelled (then false). Runs after the stage, also when the stage was skipped.
bool VTUpdateFirstChangeBaselines(VTDiffMarkerDocument& document,
                                  const VTFirstChangeRender& render);
