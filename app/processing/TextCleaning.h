#pragma once
// Markdown cleaned for export, and rendered CriticMarkup HTML turned back into CriticMarkup.
#include <QString>

namespace VTNSString {

// Straight quotes, no stray control characters, headings followed by a blank line, aligned
// tables, lists set off by blank lines, no empty links, at most one blank line in a row and
// reference definitions set apart; code blocks and spans are left as they are. A null text
// gives "".
QString stringByCleaningMarkdown(const QString& text);

// The CriticMarkup renderer's HTML (additions, deletions, substitutions, highlights and
// comments) back in CriticMarkup notation; escaped comment text in attributes is decoded.
QString stringByReversingCriticMarkupRendering(const QString& text);

// Links without text ("[](u)", "[][3]") removed; empty images stay.
QString VTRemoveEmptyMarkdownLinks(const QString& text);
// A blank line before and after every run of reference definition lines.
QString VTSeparateReferenceDefinitions(const QString& text);
// "[id]: url" indented by at most three blanks.
bool VTIsReferenceDefinitionLine(const QString& line);

}  // namespace VTNSString
