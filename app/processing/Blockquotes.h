#pragma once
// Keeping a blockquote whose paragraphs are separated by single blank lines together as one
// quotation, and the line tests behind it.
#include <QString>

namespace VTNSString {

// A single blank line between two quoted paragraphs becomes a quoted empty line (">"), and a
// list item that directly continues a quotation gets "> ". Two blank lines, headings, rules,
// indented code and fences end a quotation; a callout ("> [!NOTE]") is never merged with a
// following quotation. Text of fewer than two lines comes back unchanged.
QString stringByJoiningLooseBlockquoteParagraphs(const QString& text);

bool vt_lineIsFence(const QString& line);
bool vt_lineIsBlockquote(const QString& line);
bool vt_lineIsCalloutStart(const QString& line);
bool vt_lineIsBlank(const QString& line);
bool vt_lineIsHeading(const QString& line);
bool vt_lineIsRule(const QString& line);
bool vt_lineIsList(const QString& line);
// ">" for the blank line, keeping its "\r".
QString vt_quoteContinuationForBlank(const QString& blankLine);
// A blockquote line unchanged; any other as "> " + line (its "\r" kept at the end).
QString vt_quotePrefixedListLine(const QString& line);

}  // namespace VTNSString
