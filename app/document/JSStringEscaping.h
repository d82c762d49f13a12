#pragma once
// Text made safe to place inside a JavaScript string literal of a page script.
#include <QString>

namespace VTNSString {

// The text as the inside of a JavaScript string literal of any quote kind (', " or `): quotes,
// backslashes, "$", line breaks, U+2028, U+2029, other control characters and "<" (so neither
// "</script>" nor "<!--" can end or bend the script element) are escaped.
QString escapedJSString(const QString& text);
// A JSON string literal of the text, safe anywhere in page script (line breaks included).
QString jsonStringLiteral(const QString& text);
// "\" and "'" escaped for a single-quoted script string (nothing else).
QString jsEscapedPath(const QString& path);

}  // namespace VTNSString
