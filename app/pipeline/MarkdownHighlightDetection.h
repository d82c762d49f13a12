#pragma once
// Highlight ("==text=="), deletion ("~~text~~") and underline ("~text~") syntax of other editors,
// found outside code and turned into "mark", "del" and "u" elements before the Markdown
// processor runs, or, for review, into CriticMarkup ("{==text==}", "{--text--}"). CriticMarkup
// substitutions are never touched. Ranges are UTF-16 positions in the text; everything is pure
// and runs on the calling thread.
#include <QList>
#include <QString>

#include "app/pipeline/VTSourcePositionMapping.h"

namespace MarkdownHighlightDetection {

// A range whose location is negative stands for "not found".
inline constexpr qsizetype kNotFound = -1;

// "==...==" highlights outside code blocks.
QList<VTRange> rangesOfMarkdownHighlights(const QString& text);
// "~~...~~" deletions outside code blocks and code spans.
QList<VTRange> rangesOfMarkdownDeletions(const QString& text);
// "~...~" underlines outside code blocks, HTML tags, link destinations, reference definitions
// and URLs.
QList<VTRange> rangesOfMarkdownUnderlines(const QString& text);
// Matches of the pattern ("." matching line breaks), searched line by line outside fenced and
// indented code; each line is matched as if it were the whole text.
QList<VTRange> rangesForPattern(const QString& text, const QString& pattern);
// Matches of the pattern inside the range; empty for a not-found range or one that ends beyond
// the text.
QList<VTRange> rangesForPattern(const QString& text, const QString& pattern, const VTRange& range);

// Highlights and deletions as HTML, or as CriticMarkup when the "treatAdditionalSyntaxAsCritic"
// setting is on.
QString stringByReplacingHighlightsWithHTML(const QString& text);
// Underlines as "u" elements.
QString stringByReplacingUnderlinesWithHTML(const QString& text);

// True when a non-empty line of the text starts with more than three spaces.
bool isParagraphIndented(const QString& text);
// Each non-blank line wrapped in the element; blank lines stay line breaks.
QString wrapTextWithHTML(const QString& text, const QString& tag);

}  // namespace MarkdownHighlightDetection
