#pragma once
// What the outline and mind-map readers share: label cleaning and Mermaid escaping, the node
// texts, the frame of a mind-map block and the assembly of output lines.
#include <QString>
#include <QStringList>

// The text without spaces, tabs and other horizontal spaces at its ends (line ends stay).
QString string_trimmed_of_whitespace(const QString& text);

// A title tidied for a node: trimmed, backquotes dropped, unmatched closing brackets at the end
// removed, runs of spaces made single. May be empty.
QString VTCleanOutlineLabel(const QString& text);

// The text with every character Mermaid reads as syntax replaced by an HTML entity.
QString VTEscapeMermaidLabel(const QString& text);

namespace outlines {

// The escaping of VTEscapeMermaidLabel without its last step ("/" stays).
QString escapeMermaidLabelKeepingSlashes(const QString& text);
// Only the entity replacements of the characters "&" ... "|" (no "$" or "/").
QString escapeMermaidLabelCharacters(const QString& text);

// "(label)" with the cleaned, escaped title, quoted when it holds brackets; "(unnamed)" stands
// in for an empty title.
QString roundedNodeText(const QString& title);
// The OmniOutliner form: "/" kept, also quoted when the label holds a full stop.
QString roundedNodeTextForOmniOutliner(const QString& title);
// The cleaned, escaped, maybe quoted title between the shape's delimiters (both may be empty).
QString standardNodeText(const QString& title, const QString& open, const QString& close);

// The first lines of a mind-map block, "```mermaid" to "mindmap".
QStringList mindMapFrame();
inline constexpr const char* kMindMapFence = "```";
// The blocks returned for a map or outline without any topic.
QString emptyMapBlock();
QString emptyOutlineBlock();

// Lines joined with "\n" and ended by one "\n".
QString joinedLines(const QStringList& lines);
// Appends an empty line unless the list is empty or already ends with one.
void addBlankLineIfNeeded(QStringList& lines);

// A title or text of a source made safe in Markdown: "<" and "&" as entities, so it shows as
// typed and never becomes live HTML.
QString markdownText(const QString& text);

// The file name without its extension.
QString baseNameOfPath(const QString& path);
// "[name](file URL)\n" for a file the reader could not turn into an outline.
QString linkLine(const QString& displayName, const QString& path);

// A string of n spaces.
inline QString spaces(int n) { return QString(qMax(0, n), QLatin1Char(' ')); }

// Readers stop descending below this depth: sources from outside may nest without bound.
inline constexpr int kMaxOutlineDepth = 2000;

// Why the last read on this thread could not give the whole outline ("" when it could): a
// reader that stopped at kMaxOutlineDepth above items it did not write, or a file too large to
// read. The importers then fail with it rather than show the outline with items missing.
QString readRefusal();
void noteReadRefusal(const QString& why);
void clearReadRefusal();
// The reason a reader notes when it stops at kMaxOutlineDepth.
void noteLeftOutDeepItems();

// The largest file an outline reader takes: its element tree or value tree needs about twenty
// times the file. True, with the refusal noted, for data larger than that.
inline constexpr qsizetype kMaxOutlineFileSize = 64 * 1024 * 1024;
bool refusedAsTooLarge(qsizetype bytes);

}  // namespace outlines
