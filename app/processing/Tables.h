#pragma once
// Markdown pipe tables: delimited text (CSV, TSV, ...) turned into a padded table, and the pipe
// tables of a Markdown text re-aligned.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace VTNSString {

// The delimited text as a MultiMarkdown table (header centred, cells left-aligned, an optional
// "[caption]" line), framed by three line feeds on each side; the text itself when it has no
// data rows.
QString markdownTableWithCaption(const QString& text, const QString& caption = QString());

// Every pipe table of the text (a bar line followed by an alignment line) re-aligned; other
// lines are left exactly as they were.
QString stringByCleaningMarkdownTables(const QString& text);

// One table block re-aligned: cells trimmed and padded to their column width, the alignment
// row rebuilt with its colons. The block unchanged when it is not a table that can be cleaned.
// An escaped bar ("\|") and bars inside code spans are cell text.
QString cleanedMarkdownTableFromBlock(const QString& block);

}  // namespace VTNSString

namespace VTArrayAdditions {

// Each value (a string, trimmed, or any value's string form) padded to the cell width of its
// column: w + 6 characters for a width w when the text fits. "left" (or a null alignment) pads
// on the right, "right" on the left, any other name centres. Missing widths count as 0.
QStringList padValuesToWidths(const QVariantList& values, const QList<int>& widths,
                              const QString& alignment);

}  // namespace VTArrayAdditions
