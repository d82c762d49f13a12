#pragma once
// Hard-wrapping Markdown for export; shortening a text to a drawn width (TextTruncation.h,
// in the document layer where the shared views use it) comes with it.
#include <QString>

#include "app/document/TextTruncation.h"

namespace VTNSString {

// Lines longer than `width` broken at the last blank before the limit (inside a word when
// there is none). Fenced code, table rows, inline and reference links and blanks inside code
// spans are never broken. Every output line ends with "\n".
QString markdownStringByWrappingAtWidth(const QString& text, qsizetype width);

}  // namespace VTNSString
