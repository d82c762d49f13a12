#pragma once
// The editing rules of the classic Markdown editor view, as pure functions over a text and a
// selection. Each answers one edit (or none: the view then does its default action); the view
// asks its permission and applies the edit as one undo step. Positions are UTF-16 units.
//
// These rules are the classic view's own and differ on purpose from the editing module's: a
// tab is the default indent unit, numbering is keyed by the exact indent string, "_" marks
// italics and a carriage return counts as a gremlin.
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace VTClassicEditing {

struct Range {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool isEmpty() const { return length == 0; }
    bool operator==(const Range&) const = default;
};

// Replace `range` (of the text before) by `replacement`, then select `selection` (of the text
// after). An empty range with an empty replacement only moves the selection.
struct Edit {
    Range range;
    QString replacement;
    Range selection;
    bool movesOnly() const { return range.length == 0 && replacement.isEmpty(); }
};

// A key's answer: whether the view takes the key, and the edit it makes (if any).
struct KeyAnswer {
    bool consumed = false;
    std::optional<Edit> edit;
    // The key counts as taken only when the view makes the edit.
    bool takenOnlyWithEdit = false;
};

// The text after an edit.
QString applied(const QString& text, const Edit& edit);

// ---- lines and characters ----
bool isWhitespace(QChar c);            // spaces and tabs, no line breaks
bool isWhitespaceOrNewline(QChar c);
bool isAlphanumeric(QChar c);          // letters, marks and digits; never a surrogate unit
// The line holding `position`, its terminator included.
Range lineRange(const QString& text, qsizetype position);
// The lines touched by a range, from the first line's start to the last line's end.
Range lineRangeOf(const QString& text, Range range);
bool isBlank(QStringView text);

// ---- highlighting passes (display only) ----
// Whole lines (terminators included) of indented code, blank lines inside a block included.
std::vector<Range> indentedCodeLines(const QString& text);
// Positions of bracket pairs opened inside `window`, each pair on one line.
std::vector<qsizetype> matchedBracketPositions(const QString& text, Range window);
// Quoted strings (double quotes first, then apostrophes) opened inside `window`.
std::vector<Range> quotedStrings(const QString& text, Range window);
bool isGremlin(QChar c);
std::vector<qsizetype> gremlinPositions(const QString& text, Range window);
// The window restyled after an edit of `changed`: 200 before its lines, up to 400 after.
Range editWindow(const QString& text, Range changed);

// ---- emphasis and wrapping ----
std::optional<Edit> toggleEmphasis(const QString& text, Range selection, bool bold);
std::optional<Edit> wrapSelection(const QString& text, Range selection, const QString& prefix,
                                  const QString& suffix);
Edit insertPair(Range selection, const QString& prefix, const QString& suffix);
// Command-K: "[text]()" around the selection, or "[]()".
Edit inlineLink(const QString& text, Range selection);

// ---- selection units ----
Range wordRange(const QString& text, qsizetype location);
Range sentenceRange(const QString& text, qsizetype location);
Range blockRange(const QString& text, qsizetype location);
bool fencedCodeRanges(const QString& text, qsizetype location, Range* inner, Range* outer);
Range indentedCodeBlockRange(const QString& text, qsizetype location);
Range nonblankRunRange(const QString& text, qsizetype location);
bool innermostDelimiter(const QString& text, qsizetype location, Range* inner, Range* outer);
Range selectionRangeForLevel(const QString& text, int level, qsizetype location);
std::optional<Range> previousUnitRange(const QString& text, int level, Range current);
std::optional<Range> nextUnitRange(const QString& text, int level, Range current);

// The expansion ladder's remembered state.
struct Ladder {
    int index = 0;
    qsizetype baseLocation = 0;
};
// The new selection (the ladder is updated in place); none when nothing changes.
std::optional<Range> expandSelection(const QString& text, Range selection, Ladder& ladder);
std::optional<Range> shrinkSelection(const QString& text, Range selection, Ladder& ladder);
std::optional<Range> extendSelectionInScope(const QString& text, Range selection, int level,
                                            qsizetype baseLocation, bool right);

// ---- paragraph moves (caret or selection only) ----
enum class ParagraphMove { toBeginning, toEnd, toBeginningExtending, toEndExtending };
Range paragraphMove(const QString& text, Range selection, ParagraphMove move);

// ---- references and footnotes (F6, F7) ----
bool inExcludedContext(const QString& text, qsizetype location);
int highestNumber(const QString& text, bool footnotes);
QString leadingNewlinesForAppend(const QString& text);
KeyAnswer referenceLinkKey(const QString& text, Range selection);
KeyAnswer footnoteKey(const QString& text, Range selection);

// ---- typing, Return, paste ----
// The typed character's edit; none: the view inserts it as usual.
std::optional<Edit> typedCharacter(const QString& text, Range range, QChar typed);
// Return; none: an ordinary line break.
std::optional<Edit> returnKey(const QString& text, Range selection);
// Paste of plain text (`url`: a URL the clipboard offers as such); none: an ordinary paste.
std::optional<Edit> pasteEdit(const QString& text, Range selection, const QString& pasted,
                              const QString& url = {});
std::optional<QString> transformedListFromPaste(const QString& text, const QString& pasted,
                                                Range target);
int indentUnitSize(const QString& indent);
struct IndentStyle {
    int width = 4;
    bool useTabs = true;
    QString unit() const { return useTabs ? QStringLiteral("\t") : QString(width, u' '); }
};
IndentStyle detectIndentStyle(const QString& text, qsizetype location);
int nextNumberedListIndex(const QString& indent, const QString& text, qsizetype location);
QString preferredUnorderedBullet(const QString& indent, const QString& text, qsizetype location);

// ---- indentation, markers, line moves, renumbering ----
std::optional<Edit> tabIndent(const QString& text, Range selection, bool outdent);
std::optional<Edit> indentSelectedLines(const QString& text, Range selection, bool outdent);
std::optional<Edit> cycleListMarker(const QString& text, Range selection);
std::optional<Edit> moveLineUp(const QString& text, Range selection);
std::optional<Edit> moveLineDown(const QString& text, Range selection);
// Every numbered list counted from its first number; fenced code is left as it is. The
// selection is carried through the change.
std::optional<Edit> renumberNumberedLists(const QString& text, Range selection);

}  // namespace VTClassicEditing
