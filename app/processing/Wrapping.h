#pragma once
// Laying text out: hard-wrapping Markdown for export, and shortening a text to a drawn width.
#include <QFont>
#include <QString>

namespace VTNSString {

// Lines longer than `width` broken at the last blank before the limit (inside a word when
// there is none). Fenced code, table rows, inline and reference links and blanks inside code
// spans are never broken. Every output line ends with "\n".
QString markdownStringByWrappingAtWidth(const QString& text, qsizetype width);

// The text when it fits maxWidth points drawn in the font; otherwise the longest start that
// fits beside "…", its last character replaced by "…". Never splits a surrogate pair.
QString truncateWithEllipsis(const QString& text, float maxWidth, const QFont& font);

}  // namespace VTNSString
